// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <optional>

namespace WindowsHost {

enum class TitleBar
{
    unchanged,
    dark,
    light
};

// What applySystemTheme did: the title bar it asked for, and the window manager's answer (an
// HRESULT), which is nothing when it was not asked.
struct AppliedTheme
{
    TitleBar titleBar = TitleBar::unchanged;
    std::optional<long> status;
};

// The user's "AppsUseLightTheme" value, or nothing when it cannot be read as a 32-bit number.
std::optional<unsigned long> appsUseLightTheme();

// Dark for 0, light for any other value; unchanged when there is none.
TitleBar titleBarFor(std::optional<unsigned long> appsUseLightTheme);

// Dark title bar when apps use the dark theme; unchanged when the value cannot be read.
// window is the top-level HWND. A window manager that refuses leaves the title bar as it was.
AppliedTheme applySystemTheme(void *window);

// Whether a window message (an MSG*) says that the system colours or theme changed.
bool isSystemThemeChange(const void *message);

} // namespace WindowsHost
