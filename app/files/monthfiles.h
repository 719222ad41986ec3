// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QDate>
#include <QString>

#include <array>

namespace Core {
struct AppTexts;
}

namespace Files {

// The month that `today` falls in, as its first day: only year and month count.
[[nodiscard]] QDate monthOf(QDate today);

// The months of the "Other month" menu, in its order: two months back, one back, one ahead.
[[nodiscard]] std::array<QDate, 3> otherMonths(QDate today);

// "New file for March 2026" / "Новый файл за март 2026".
[[nodiscard]] QString newFileLabel(const Core::AppTexts &texts, QDate month);

} // namespace Files
