// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QDate>
#include <QString>

namespace Service {

// Cleans a typed or composed name so that the service accepts it (letters, numbers, blanks and
// "_ . , - ( )"); at most 145 code units and always ends in ".xlsx".
[[nodiscard]] QString safeFileName(const QString &name);

// "Akt 2026-03.xlsx" for the category "akt", "Leftover 2026-03.xlsx" for any other.
[[nodiscard]] QString monthFileName(const QString &category, QDate month);

// The blank template of a category: "akt.xlsx", "ostatok.xlsx", "menu.xlsx".
[[nodiscard]] QString templateName(const QString &category);

} // namespace Service
