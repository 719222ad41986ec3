// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

// How the update screen opens the web site on Windows: Windows' own handler of web addresses, which
// starts the user's default browser, run as `rundll32 url.dll,FileProtocolHandler <address>`.
// Qt-free, so that the Windows layer's test checks that the system has both.

namespace Update::WebSiteCommand {

inline constexpr wchar_t program[] = L"rundll32.exe";
inline constexpr wchar_t library[] = L"url.dll";
inline constexpr char entry[] = "FileProtocolHandler";

// The first argument: the library and its entry, as rundll32 takes them.
inline constexpr wchar_t handler[] = L"url.dll,FileProtocolHandler";

} // namespace Update::WebSiteCommand
