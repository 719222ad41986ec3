// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <optional>

namespace WindowsHost {

// The user's "AppsUseLightTheme" value, or nothing when it cannot be read.
std::optional<unsigned long> appsUseLightTheme();

// Dark title bar when apps use the dark theme; unchanged when the value cannot be read.
// window is the top-level HWND.
void applySystemTheme(void *window);

// Whether a window message (an MSG*) says that the system colours or theme changed.
bool isSystemThemeChange(const void *message);

} // namespace WindowsHost
