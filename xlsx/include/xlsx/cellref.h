// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// A position on a sheet, 0-based.
struct CellPosition
{
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    friend bool operator==(const CellPosition &, const CellPosition &) = default;
};

// A rectangle of cells, corners included.
struct CellRange
{
    CellPosition first;
    CellPosition last;
    friend bool operator==(const CellRange &, const CellRange &) = default;
    [[nodiscard]] bool contains(std::uint32_t row, std::uint32_t column) const
    {
        return row >= first.row && row <= last.row && column >= first.column && column <= last.column;
    }
};

// "A1", "$B$7", "XFD1048576"; nothing for text that is no reference or lies past the sheet.
[[nodiscard]] std::optional<CellPosition> parseCellReference(std::string_view text);
// "A1:C3" or a single "B2"; corners are put in order.
[[nodiscard]] std::optional<CellRange> parseCellRange(std::string_view text);
// Column letters only ("A", "XFD"): its index, or nothing.
[[nodiscard]] std::optional<std::uint32_t> parseColumnLetters(std::string_view text);

// 0 -> "A", 25 -> "Z", 26 -> "AA".
[[nodiscard]] std::string columnLetters(std::uint32_t column);
[[nodiscard]] std::string cellReference(std::uint32_t row, std::uint32_t column);
[[nodiscard]] std::string rangeReference(const CellRange &range);

} // namespace xlsx
