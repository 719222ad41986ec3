// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

namespace Service {

// The identity of this build: the number is sent with every service request and compared with the
// update feed; the version text is what people see (title bar, settings page).
inline constexpr int buildNumber = 13;

[[nodiscard]] inline QString buildNumberText()
{
    return QString::number(buildNumber);
}

[[nodiscard]] inline QString versionText()
{
    return QStringLiteral("v6.1");
}

} // namespace Service
