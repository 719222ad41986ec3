// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellvalue.h"

#include <QString>

#include <optional>

namespace Editor {

// What a cell field shows for a stored value: "" for nothing, "=" and the formula, a real number
// as the shortest decimal that reads back to it ("0.018", "2.5", "3"), an integer's digits, the plain text,
// "true"/"false", a date as "2026-03-15T00:00:00.000Z", a time as "14:30:05", a date-time in the same ISO
// form (three more digits when it has microseconds).
[[nodiscard]] QString cellText(const std::optional<xlsx::CellValue> &value);

// The text of a cell copied by (rows, columns): a formula's relative references move with it, as
// they do when a block is copied within a spreadsheet; any other text stays as it is.
[[nodiscard]] QString shiftedCellText(const QString &text, int rows, int columns);

// The letters of a column: 0 -> "A", 26 -> "AA", 702 -> "AAA".
[[nodiscard]] QString columnName(int column);

} // namespace Editor
