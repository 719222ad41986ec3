// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "host/windows/systemtheme.h"

#include <dwmapi.h>
#include <windows.h>

#include <cwchar>

namespace WindowsHost {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD immersiveDarkModeAttribute = 20;
constexpr UINT dwmColorizationColorChanged = 0x0320; // WM_DWMCOLORIZATIONCOLORCHANGED

} // namespace

std::optional<unsigned long> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // RRF_RT_REG_DWORD makes the call fail for a value of another type, so a text value ends as
    // nothing instead of being misread as a number.
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

TitleBar titleBarFor(std::optional<unsigned long> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return TitleBar::unchanged;
    return *appsUseLightTheme == 0 ? TitleBar::dark : TitleBar::light;
}

AppliedTheme applySystemTheme(void *window)
{
    // Starts as unchanged with no status, so the early return below reports that the window
    // manager was never called.
    AppliedTheme applied;
    applied.titleBar = titleBarFor(appsUseLightTheme());
    if (applied.titleBar == TitleBar::unchanged)
        return applied;
    // The attribute is passed as a four-byte BOOL, not a C++ bool; the call gets its address and
    // size. Light is written out as FALSE, so a title bar that was dark earlier turns light again.
    const BOOL dark = applied.titleBar == TitleBar::dark ? TRUE : FALSE;
    applied.status =
        DwmSetWindowAttribute(static_cast<HWND>(window), immersiveDarkModeAttribute, &dark, sizeof(dark));
    return applied;
}

bool isSystemThemeChange(const void *message)
{
    const MSG *msg = static_cast<const MSG *>(message);
    // This message counts by its number alone. A setting change must also carry a name, and lParam
    // is tested for 0 before it is read as a string.
    if (msg->message == dwmColorizationColorChanged)
        return true;
    // Switching between light and dark apps arrives as a setting change named "ImmersiveColorSet".
    if (msg->message == WM_SETTINGCHANGE && msg->lParam != 0)
        return std::wcscmp(reinterpret_cast<const wchar_t *>(msg->lParam), L"ImmersiveColorSet") == 0;
    return false;
}

} // namespace WindowsHost
