// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

namespace Core {
struct AppTexts;
}

namespace Settings {

// "Logged in as: anna", with " (Admin)" only for the role exactly "admin".
[[nodiscard]] QString accountText(const Core::AppTexts &texts, const QString &username, const QString &role);

} // namespace Settings
