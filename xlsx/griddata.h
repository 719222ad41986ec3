// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "xlsx/sharedstrings.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/stringarena.h"

namespace xlsx {

// 16 bytes per stored cell; its row is known from the row table of the grid.
struct GridCell
{
    union {
        double number;                // Number, Date, Time, DateTime (1900-based serial)
        const std::string_view *text; // Text
        bool boolean;                 // Boolean
    };
    std::uint32_t column;
    std::uint8_t kind; // a GridCellKind
    std::uint8_t flags; // kWholeLiteral for numbers written as whole numbers
};
static_assert(sizeof(GridCell) == 16);

inline constexpr std::uint8_t kWholeLiteral = 1;

struct GridRow
{
    std::uint32_t row;
    std::uint32_t first; // index of its first cell
};

struct GridData
{
    SharedStrings strings;
    StringArena inlineArena;
    std::deque<std::string_view> inlineTexts;
    std::vector<GridCell> cells; // by row, then column
    std::vector<GridRow> rows;   // rows holding cells, ascending
    std::size_t rowCount = 0;
    std::size_t columnCount = 0;
};

} // namespace xlsx
