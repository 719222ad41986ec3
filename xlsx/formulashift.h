// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

// The formula as it reads when copied by (rows, columns): relative A1 references move, absolute
// parts ($A$1) stay, texts and quoted sheet names are left alone; a reference pushed off the
// sheet becomes #REF!. Used to give every cell of a shared formula its own text.
[[nodiscard]] std::string shiftFormula(std::string_view formula, std::int64_t rows, std::int64_t columns);

} // namespace xlsx

namespace xlsx {

enum class Axis
{
    Rows,
    Columns
};

// The formula after rows (or columns) of one sheet were inserted (delta +1: one before `at`) or
// removed (delta -1: the one at `at`), as a spreadsheet program rewrites it: references to that
// sheet at or past the place move, ranges across it grow or shrink, and a reference to a removed
// cell becomes #REF!. onChangedSheet: the formula is on that sheet, so its plain references are
// to it; references qualified with sheetName are to it from anywhere.
[[nodiscard]] std::string adjustReferences(std::string_view formula, bool onChangedSheet,
                                           std::string_view sheetName, Axis axis, std::uint32_t at,
                                           int delta);

} // namespace xlsx

namespace xlsx {

// The formula with references qualified by the sheet name `from` qualified by `to` instead.
[[nodiscard]] std::string renameSheetReferences(std::string_view formula, std::string_view from,
                                                std::string_view to);

} // namespace xlsx
