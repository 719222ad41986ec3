// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/sheetgrid.h"

#include "xlsx/dates.h"
#include "xlsx/fail.h"
#include "xlsx/griddata.h"
#include "xlsx/gridreader.h"
#include "xlsx/limits.h"
#include "xlsx/numbertext.h"
#include "xlsx/package.h"
#include "xlsx/sheetpieces.h"
#include "xlsx/utf8.h"
#include "xlsx/zipreader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

namespace xlsx {

namespace {

// Loads a workbook's first worksheet into a grid that can be queried by row and column, and turns
// its cells into text or numbers. Reading goes from the archive to the package, then the styles,
// then the shared strings and the sheet, whose parser feeds a GridSink that fills one GridData.
// SheetGrid shares that data read-only and finds cells by binary search, which relies on rows and
// the cells within a row being in ascending order. A second entry point reads all the worksheets
// under a memory budget and returns nothing, so a bad workbook shows as an exception.
StyleTable loadStyles(ZipReader &zip, const PackageInfo &package,
                      std::uint64_t memoryBudget = ReadLimits::kUnbudgeted)
{
    if (package.stylesPart.empty())
        return {};
    const std::size_t index = zip.find(package.stylesPart);
    if (index == ZipReader::npos)
        failCorrupted(Failure::MissingPart, package.stylesPart, "the style part is missing");
    // The smaller of the two limits applies to the unpacked part, so a tight budget stops the read
    // before the styles are parsed.
    return readStyles(zip.readAll(index, std::min(ReadLimits::kSmallPartBytes, memoryBudget)),
                      package.stylesPart, memoryBudget);
}

void loadStrings(ZipReader &zip, const PackageInfo &package, SharedStrings &out,
                 std::uint64_t memoryBudget = ReadLimits::kUnbudgeted)
{
    // A workbook may have no string table; out is then left as it was, whereas a table that is
    // named but absent from the archive is an error.
    if (package.sharedStringsPart.empty())
        return;
    const std::size_t index = zip.find(package.sharedStringsPart);
    if (index == ZipReader::npos)
        failCorrupted(Failure::MissingPart, package.sharedStringsPart, "the shared-string part is missing");
    const auto source = zip.openStreamed(index, ReadLimits::kStreamedPartBytes);
    readSharedStrings(*source, package.sharedStringsPart, out, memoryBudget);
}

void readSheetInto(ZipReader &zip, const SheetEntry &sheet, GridSink &sink)
{
    // A sheet entry without a part name takes the same path as a name the archive lacks, so both
    // end in the one error that names the sheet.
    const std::size_t index = sheet.part.empty() ? ZipReader::npos : zip.find(sheet.part);
    if (index == ZipReader::npos)
        failCorrupted(Failure::MissingPart, sheet.part, "the worksheet \"" + sheet.name + "\" is missing",
                      sheet.name);
    // Parsing on several threads pays off only when there is much to parse.
    if (zip.compressedSize(index) >= (1u << 20) && !zip.readsAlone()) {
        parseSheetInPieces(zip.open(index, ReadLimits::kStreamedPartBytes), sheet.part, sink);
    } else {
        const auto source = zip.openStreamed(index, ReadLimits::kStreamedPartBytes);
        parseSheet(*source, sheet.part, sink);
    }
    // Reached after either way of parsing, and skipped when one throws, so the sink is finished
    // just for a sheet read to its end.
    sink.finish();
}

const GridData &emptyData()
{
    // Stands in for the missing data of a default-constructed grid, so cell() can search it like
    // any other and find nothing.
    static const GridData data;
    return data;
}

} // namespace

SheetGrid::SheetGrid() = default;

SheetGrid::SheetGrid(std::shared_ptr<const GridData> data) : m_data(std::move(data)) {}

std::size_t SheetGrid::rowCount() const
{
    return m_data ? m_data->rowCount : 0;
}

std::size_t SheetGrid::columnCount() const
{
    return m_data ? m_data->columnCount : 0;
}

std::size_t SheetGrid::storedCellCount() const
{
    return m_data ? m_data->cells.size() : 0;
}

const GridCell *SheetGrid::cell(std::size_t row, std::size_t column) const
{
    const GridData &data = m_data ? *m_data : emptyData();
    const std::size_t r =
        lowerBound(data.rows, 0, data.rows.size(), row, [](const GridRow &x) { return x.row; });
    if (r == data.rows.size() || data.rows[r].row != row)
        return nullptr;
    const std::size_t first = data.rows[r].first;
    // A row's cells end where the next row's begin, and the last row's at the end of the array.
    // With first values 0, 3 and 7 and 9 cells in all, the middle row owns cells 3 to 6.
    const std::size_t end = r + 1 < data.rows.size() ? data.rows[r + 1].first : data.cells.size();
    const std::size_t c =
        lowerBound(data.cells, first, end, column, [](const GridCell &x) { return x.column; });
    // The search gives the first column not below the one asked for, so a gap in the row lands on
    // a later cell and has to be told apart here.
    if (c == end || data.cells[c].column != column)
        return nullptr;
    return &data.cells[c];
}

std::size_t SheetGrid::storedRowCount() const
{
    return m_data ? m_data->rows.size() : 0;
}

std::size_t SheetGrid::storedRow(std::size_t i) const
{
    // Here i is a position among the stored rows, not a sheet row number, and must be below
    // storedRowCount(), which is 0 for a grid without data.
    return m_data->rows[i].row;
}

GridRowCells SheetGrid::storedRowCells(std::size_t i) const
{
    const GridData &data = *m_data;
    const std::size_t end = i + 1 < data.rows.size() ? data.rows[i + 1].first : data.cells.size();
    // The result points into the grid's data without owning it, so it must not outlive the grids
    // that share that data.
    return {&data, data.rows[i].first, end};
}

std::size_t GridRowCells::column(std::size_t i) const
{
    return m_data->cells[m_first + i].column;
}

const GridCell *GridRowCells::cell(std::size_t i) const
{
    return &m_data->cells[m_first + i];
}

const GridCell *GridRowCells::at(std::size_t column) const
{
    for (std::size_t i = m_first; i < m_end; ++i) {
        const GridCell &c = m_data->cells[i];
        // Columns ascend, so the first one at or past the target settles the answer: in a row with
        // columns 1 and 4, asking for 3 stops at 4 and gives null.
        if (c.column >= column)
            return c.column == column ? &c : nullptr;
    }
    return nullptr;
}

SheetGrid readFirstSheet(std::string_view bytes)
{
    ZipReader zip(bytes);
    const PackageInfo package = readPackage(zip);
    const StyleTable styles = loadStyles(zip, package);
    auto data = std::make_shared<GridData>();
    const SheetEntry &sheet = package.sheets[package.firstWorksheet()];
    const std::size_t stringsIndex =
        package.sharedStringsPart.empty() ? ZipReader::npos : zip.find(package.sharedStringsPart);
    // A table that is named but not in the archive also takes this branch, where loadStrings()
    // reports it.
    if (stringsIndex == ZipReader::npos || zip.compressedSize(stringsIndex) < (256u << 10)) {
        loadStrings(zip, package, data->strings);
        GridSink sink(*data, styles, package.date1904, sheet.part, true);
        readSheetInto(zip, sheet, sink);
        return SheetGrid(std::move(data));
    }
    // A large string table is read on a thread of its own, beside the sheet, from a reader of its
    // own (an archive must not be read by two threads at once).
    ZipReader stringsZip(bytes, zip);
    std::exception_ptr stringsError;
    // The thread works on locals of this function by reference, so each way out below joins it
    // first. An exception must not leave the thread's function, as that would end the process; it
    // is kept and rethrown after the join.
    std::thread strings([&] {
        try {
            loadStrings(stringsZip, package, data->strings);
        } catch (...) {
            stringsError = std::current_exception();
        }
    });
    GridSink sink(*data, styles, package.date1904, sheet.part, true, true);
    try {
        readSheetInto(zip, sheet, sink);
    } catch (...) {
        // Destroying a thread that has not been joined calls std::terminate, so the join comes
        // before the rethrow. When both reads fail, the sheet's error is the one reported.
        strings.join();
        throw;
    }
    strings.join();
    if (stringsError)
        std::rethrow_exception(stringsError);
    // The cells were read while the table was still filling, so their texts are tied to it here,
    // after the join and the error check have shown it to be complete.
    sink.resolveStrings();
    return SheetGrid(std::move(data));
}

void checkWorkbook(std::string_view bytes, std::uint64_t memoryBudget, const std::function<void()> &between)
{
    ZipReader zip(bytes);
    if (between)
        zip.setBetweenBlocks(between);
    const PackageInfo package = readPackage(zip);
    const StyleTable styles = loadStyles(zip, package, memoryBudget);
    GridData data;
    // Styles and strings share one budget: of 100 MB with 10 MB kept by the styles, the strings
    // may use 90.
    loadStrings(zip, package, data.strings, memoryBudget - styles.keptBytes);
    for (const SheetEntry &sheet : package.sheets) {
        if (!sheet.worksheet)
            continue;
        GridSink sink(data, styles, package.date1904, sheet.part, false);
        readSheetInto(zip, sheet, sink);
    }
}

std::string cellText(const GridCell *cell)
{
    if (!cell)
        return {};
    switch (static_cast<GridCellKind>(cell->kind)) {
    case GridCellKind::Empty:
        return {};
    case GridCellKind::Text:
        return std::string(trimUnicodeSpace(*cell->text));
    case GridCellKind::Number:
        // The flag picks the form for whole numbers; other numbers get their shortest text.
        return (cell->flags & kWholeLiteral) ? integerText(cell->number) : shortestText(cell->number);
    case GridCellKind::Date:
    case GridCellKind::DateTime:
        return isoDateTime(cell->number);
    case GridCellKind::Time:
        return timeOfDay(cell->number);
    case GridCellKind::Boolean:
        return cell->boolean ? "true" : "false";
    case GridCellKind::Formula:
    case GridCellKind::Error:
        return std::string(kFormulaPlaceholder);
    }
    return {};
}

// Spares a copy for text cells, whose view points into the cell's own text and leaves buffer
// untouched. For other kinds the view is into buffer, so it lasts until buffer is changed or
// reused.
std::string_view cellTextView(const GridCell *cell, std::string &buffer)
{
    if (cell && static_cast<GridCellKind>(cell->kind) == GridCellKind::Text)
        return trimUnicodeSpace(*cell->text);
    buffer = cellText(cell);
    return buffer;
}

double cellNumber(const GridCell *cell)
{
    // A normal number's text is its shortest form, which reads back as the same double (zero,
    // subnormals and overflows take the long way, which knows their signs and limits).
    if (cell && static_cast<GridCellKind>(cell->kind) == GridCellKind::Number && std::isnormal(cell->number))
        return cell->number;
    std::string text = cellText(cell);
    // A decimal comma is accepted in text cells: "3,5" becomes "3.5" and reads as 3.5. Text that
    // does not parse counts as 0.
    std::replace(text.begin(), text.end(), ',', '.');
    return parseDecimal(text).value_or(0.0);
}

GridCellKind cellKind(const GridCell *cell)
{
    return cell ? static_cast<GridCellKind>(cell->kind) : GridCellKind::Empty;
}

} // namespace xlsx
