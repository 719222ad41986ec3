// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/limits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace xlsx {

// One stored cell of a read sheet. Its layout belongs to this library; callers only pass pointers
// to cellText(), cellNumber() and cellKind().
struct GridCell;
struct GridData;

// The text of every formula and error cell: the same for all of them, and never a number.
inline constexpr std::string_view kFormulaPlaceholder = "#FORMULA";

enum class GridCellKind
{
    Empty,
    Text,
    Number,
    Date,
    Time,
    DateTime,
    Boolean,
    Formula,
    Error
};

// The stored cells of one row of a grid, in column order.
class GridRowCells
{
public:
    [[nodiscard]] std::size_t size() const { return m_end - m_first; }
    // The column of the i-th stored cell of the row.
    [[nodiscard]] std::size_t column(std::size_t i) const;
    [[nodiscard]] const GridCell *cell(std::size_t i) const;
    // The stored cell at a column of this row, or nullptr; looks only at the cells before it.
    [[nodiscard]] const GridCell *at(std::size_t column) const;

    GridRowCells(const GridData *data, std::size_t first, std::size_t end)
        : m_data(data), m_first(first), m_end(end)
    {
    }

private:
    const GridData *m_data;
    std::size_t m_first;
    std::size_t m_end;
};

// The first worksheet as a rectangular grid in meaning, stored sparsely.
// rowCount(): up to the last row holding a stored cell; columnCount(): up to the last column holding
// a stored cell anywhere in the sheet; 0 and 0 for a sheet without stored cells.
class SheetGrid
{
public:
    [[nodiscard]] std::size_t rowCount() const;
    [[nodiscard]] std::size_t columnCount() const;
    // nullptr for a position without a stored cell (also past the ends). Lookup is cheap: O(1) or
    // O(log n) per call, never a scan of the sheet.
    [[nodiscard]] const GridCell *cell(std::size_t row, std::size_t column) const;
    // How many cells are held: the stored cells of the sheet, never the positions of the grid.
    [[nodiscard]] std::size_t storedCellCount() const;

    // The rows that hold stored cells, ascending, for a visit that skips the empty positions:
    // storedRow(i) is the grid row of the i-th of them, storedRowCells(i) its cells.
    [[nodiscard]] std::size_t storedRowCount() const;
    [[nodiscard]] std::size_t storedRow(std::size_t i) const;
    [[nodiscard]] GridRowCells storedRowCells(std::size_t i) const;

    // An empty grid; readFirstSheet() makes the others.
    SheetGrid();
    explicit SheetGrid(std::shared_ptr<const GridData> data);

private:
    std::shared_ptr<const GridData> m_data;
};

// Reads the first worksheet (the leftmost tab) of a workbook. Throws xlsx::Error.
[[nodiscard]] SheetGrid readFirstSheet(std::string_view bytes);

// The cell's text, trimmed of Unicode white space, no-break space and BOM. "" for nullptr.
// UTF-8 in and out.
[[nodiscard]] std::string cellText(const GridCell *cell);

// cellText() without a copy where it can: a view of the stored text, or of `buffer` holding the
// text made for the cell. Valid while the grid and `buffer` are.
[[nodiscard]] std::string_view cellTextView(const GridCell *cell, std::string &buffer);

// cellText() read as a number with "," taken as "."; 0 for anything that is not, as a whole, a
// plain decimal number.
[[nodiscard]] double cellNumber(const GridCell *cell);

// The stored kind; GridCellKind::Empty for nullptr or a stored cell without a value.
[[nodiscard]] GridCellKind cellKind(const GridCell *cell);

// Opens the whole workbook and every worksheet, as the server's upload check does. Throws xlsx::Error,
// also when what it keeps of the styles and the shared strings would pass `memoryBudget` bytes.
// `between`, when given, is called on this thread after each block unpacked, and the whole check
// then runs on this thread alone (so that its processor time is this thread's); whatever it throws
// ends the check.
void checkWorkbook(std::string_view bytes, std::uint64_t memoryBudget = ReadLimits::kUnbudgeted,
                   const std::function<void()> &between = {});

} // namespace xlsx
