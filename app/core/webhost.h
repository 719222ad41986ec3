// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

namespace Core {

// The product's web host as configured: the build-time value, or KORVANE_WEB_HOST from the
// environment when that is set and not blank. Usually a bare host name ("korvane.app"); a value
// with an explicit "http://" or "https://" scheme is kept as it is, so tests and the demo can
// point the program at a local server.
[[nodiscard]] QString webHostSetting();

// The host for people to read, without scheme or trailing "/" ("korvane.app", "127.0.0.1:8080").
[[nodiscard]] QString webHostName();

// Scheme and host without a trailing "/": "https://korvane.app", or the explicit origin given.
// The update feed, the packages and the web site live under it.
[[nodiscard]] QString webOrigin();

} // namespace Core
