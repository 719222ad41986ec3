// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

namespace Shell {
struct AppTexts;
}

namespace Preferences {

// "Logged in as: anna", with " (Admin)" only for the role exactly "admin".
[[nodiscard]] QString accountText(const Shell::AppTexts &texts, const QString &username, const QString &role);

} // namespace Preferences
