// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/chunkedvector.h"
#include "xlsx/sharedstrings.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/stringarena.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace xlsx {

// 16 bytes per stored cell; its row is known from the row table of the grid.
struct GridCell
{
    GridCell() : number(0), column(0), kind(0), flags(0) {}

    union {
        double number;                // Number, Date, Time, DateTime (1900-based serial)
        const std::string_view *text; // Text
        std::uint64_t index;          // Text with kSharedIndex: the shared string, until it is looked up
        bool boolean;                 // Boolean
    };
    std::uint32_t column;
    std::uint8_t kind;  // a GridCellKind
    std::uint8_t flags; // kWholeLiteral for numbers written as whole numbers
};
static_assert(sizeof(GridCell) == 16);

inline constexpr std::uint8_t kWholeLiteral = 1;
inline constexpr std::uint8_t kSharedIndex = 2;

struct GridRow
{
    std::uint32_t row = 0;
    std::uint32_t first = 0; // index of its first cell
};

// The first index in [first, last) whose key is not below the wanted one.
template <typename Container, typename Key>
std::size_t lowerBound(const Container &items, std::size_t first, std::size_t last, std::uint64_t wanted,
                       Key key)
{
    while (first < last) {
        const std::size_t middle = first + (last - first) / 2;
        if (key(items[middle]) < wanted)
            first = middle + 1;
        else
            last = middle;
    }
    return first;
}

// Texts written in the cells themselves; a cell points at its view, which never moves.
struct InlineTexts
{
    StringArena arena;
    std::deque<std::string_view> views;
};

struct GridData
{
    SharedStrings strings;
    std::unique_ptr<InlineTexts> inlineTexts = std::make_unique<InlineTexts>();
    std::vector<std::unique_ptr<InlineTexts>> joinedTexts; // of rows read apart and joined in
    ChunkedVector<GridCell> cells;                         // by row, then column
    ChunkedVector<GridRow> rows;                           // rows holding cells, ascending
    std::size_t rowCount = 0;
    std::size_t columnCount = 0;
};

} // namespace xlsx
