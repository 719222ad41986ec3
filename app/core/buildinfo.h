// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/core/buildnumber.h"

#include <QString>

namespace Core {

// The identity of this build: the number is sent with every service request and compared with the
// update feed; the version text is what people see (title bar, settings page).
inline constexpr int buildNumber = Korvane::buildNumber;

[[nodiscard]] inline QString buildNumberText()
{
    return QString::fromLatin1(Korvane::buildNumberText);
}

[[nodiscard]] inline QString versionText()
{
    return QString::fromLatin1(Korvane::versionText);
}

} // namespace Core
