// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/gridreader.h"

#include "xlsx/dates.h"
#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/numbertext.h"
#include "xlsx/sharedstrings.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace xlsx {

namespace {

// Decodes parsed cells into compact grid cells and keeps them by row, then column. cell() picks
// the kind and value, and append() stores the result; while cells arrive in order the row table
// alone tells their rows, and the first one out of order switches to a row number per cell until
// finish() sorts. Rows can also be read by sinks from pieceSink() and added with join(), which has
// to happen before finish(), as must the last cell and merged range. Deferred shared-string
// indexes become pointers in resolveStrings(), once the table is complete.
GridCell makeCell(std::uint32_t column, GridCellKind kind)
{
    GridCell c;
    c.column = column;
    c.kind = static_cast<std::uint8_t>(kind);
    return c;
}

// The format alone does not settle the kind, as dateReadingOf also gets the serial; any answer but
// Time or Date counts as DateTime.
GridCellKind dateKind(double serial, FormatClass format)
{
    switch (dateReadingOf(serial, format)) {
    case FormatClass::Time:
        return GridCellKind::Time;
    case FormatClass::Date:
        return GridCellKind::Date;
    default:
        return GridCellKind::DateTime;
    }
}

} // namespace

GridSink::GridSink(GridData &data, const StyleTable &styles, bool date1904, std::string part, bool store,
                   bool deferStrings)
    : m_data(data), m_strings(&data.strings), m_styles(styles), m_date1904(date1904), m_part(std::move(part)),
      m_store(store), m_deferStrings(deferStrings)
{
}

std::unique_ptr<GridSink> GridSink::pieceSink(GridData &piece) const
{
    auto sink = std::make_unique<GridSink>(piece, m_styles, m_date1904, m_part, m_store, m_deferStrings);
    // The constructor pointed the new sink at the piece's own strings. Looking up in this sink's
    // table instead means that text pointers made in the piece still hold after join().
    sink->m_strings = m_strings;
    return sink;
}

void GridSink::resolveStrings()
{
    if (!m_deferStrings)
        return;
    const std::size_t count = m_data.strings.items.size();
    // Checking the highest index covers all the others. The flag is needed because m_maxIndex
    // starts at 0: an empty table with no shared-string cells would otherwise fail on 0 >= 0.
    if (m_maxIndex >= count && m_hasMaxIndex) {
        const std::string where = cellReference(m_maxIndexRow, m_maxIndexColumn);
        failCorrupted(Failure::MissingSharedString, m_part,
                      where + ": shared-string index " + std::to_string(m_maxIndex) + " out of range", where);
    }
    for (std::size_t i = 0; i < m_data.cells.size(); ++i) {
        GridCell &c = m_data.cells[i];
        if (c.flags & kSharedIndex) {
            // The index and the pointer share storage, so the index is read before the pointer
            // replaces it. Clearing the flag then keeps a second call from taking the pointer for
            // an index.
            c.text = &m_data.strings.items[c.index];
            c.flags = static_cast<std::uint8_t>(c.flags & ~kSharedIndex);
        }
    }
}

void GridSink::cell(const ParsedCell &in)
{
    // Counted before decoding, so empty cells and cells that are only checked use up the limit
    // too.
    if (++m_count > ReadLimits::kCells)
        failLimit(Failure::TooManyCells, m_part,
                  "More than " + std::to_string(ReadLimits::kCells) + " cells.", ReadLimits::kCells);
    // Branches that find no value leave the kind at Empty; such a cell is still appended and still
    // widens the grid.
    GridCell out = makeCell(in.column, GridCellKind::Empty);
    const auto where = [&] { return cellReference(in.row, in.column); };
    // Tested before the type, so a formula's stored result is not decoded and a malformed one
    // raises no failure.
    if (in.hasFormula) {
        out.kind = static_cast<std::uint8_t>(GridCellKind::Formula);
    } else if (in.type == "e") {
        out.kind = static_cast<std::uint8_t>(GridCellKind::Error);
    } else if (in.type == "s") {
        if (in.hasValue) {
            std::uint64_t index = 0;
            std::string_view v = in.value;
            // from_chars skips no leading blanks, hence the trimming: " 12\n" reads as 12. An
            // empty text, "-1", "12x" or a number too big for 64 bits fails below.
            while (!v.empty() && (v.front() == ' ' || v.front() == '\n'))
                v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\n'))
                v.remove_suffix(1);
            const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
            if (ec != std::errc() || ptr != v.data() + v.size())
                failCorrupted(Failure::BadCell, m_part, where() + ": a malformed shared-string index",
                              where());
            out.kind = static_cast<std::uint8_t>(GridCellKind::Text);
            if (m_deferStrings) {
                // The first cell with the highest index is the one to name when it is out of range.
                if (index > m_maxIndex || !m_hasMaxIndex) {
                    m_maxIndex = index;
                    m_hasMaxIndex = true;
                    m_maxIndexRow = in.row;
                    m_maxIndexColumn = in.column;
                }
                out.index = index;
                out.flags = kSharedIndex;
            } else {
                if (index >= m_strings->items.size())
                    failCorrupted(Failure::MissingSharedString, m_part,
                                  where() + ": shared-string index " + std::to_string(index) +
                                      " out of range",
                                  where());
                out.text = &m_strings->items[index];
            }
        }
    } else if (in.type == "inlineStr" || in.type == "str") {
        // Inline text wins when the cell has a plain value as well.
        if (in.hasInline || in.hasValue) {
            std::string text(in.hasInline ? in.inlineText : in.value);
            if (in.hasInline)
                joinCrLf(text);
            else
                finishCellText(text);
            out.kind = static_cast<std::uint8_t>(GridCellKind::Text);
            if (m_store) {
                InlineTexts &texts = *m_data.inlineTexts;
                // Adding at the end of a deque leaves its existing elements in place, so pointers
                // held by earlier cells stay valid; a vector could move them.
                texts.views.push_back(texts.arena.store(text));
                out.text = &texts.views.back();
            }
        }
    } else if (in.type == "b") {
        if (in.hasValue) {
            std::string_view v = in.value;
            if (v == "1" || v == "true")
                out.boolean = true;
            else if (v == "0" || v == "false")
                out.boolean = false;
            else
                failCorrupted(Failure::BadCell, m_part, where() + ": a malformed boolean", where());
            out.kind = static_cast<std::uint8_t>(GridCellKind::Boolean);
        }
    } else if (in.type == "d") {
        if (in.hasValue && !in.value.empty()) {
            const auto serial = parseIsoDateTime(in.value);
            if (!serial)
                failCorrupted(Failure::BadCell, m_part, where() + ": a malformed date", where());
            out.number = *serial;
            // Ten characters is the length of "2024-05-17", a date without a time; other lengths
            // are read as date-times.
            const bool dateOnly = in.value.size() == 10;
            out.kind = static_cast<std::uint8_t>(
                dateKind(*serial, dateOnly ? FormatClass::Date : FormatClass::DateTime));
        }
    } else if (in.hasValue) {
        // A value of nothing but blanks leaves the cell Empty instead of failing as a malformed
        // number.
        bool blank = true;
        for (char c : in.value) {
            if (c != ' ' && c != '\t' && c != '\n')
                blank = false;
        }
        if (!blank) {
            const auto number = parseStoredNumber(in.value);
            if (!number)
                failCorrupted(Failure::BadCell, m_part, where() + ": a malformed number", where());
            out.number = number->value;
            const FormatClass format = m_styles.classOf(in.style);
            if (isDateOrTime(format)) {
                double serial = number->value;
                // Serials below 1 hold a time of day and no date, so they are not shifted: 0.5
                // stays 0.5, while 1.5 gains kDays1904.
                if (m_date1904 && serial >= 1)
                    serial += kDays1904;
                out.number = serial;
                out.kind = static_cast<std::uint8_t>(dateKind(serial, format));
            } else {
                out.kind = static_cast<std::uint8_t>(GridCellKind::Number);
                // The double cannot tell how the number was written, so the flag keeps it.
                if (number->wholeLiteral)
                    out.flags = kWholeLiteral;
            }
        }
    }
    if (m_store)
        append(in.row, out);
}

void GridSink::append(std::uint32_t row, const GridCell &cell)
{
    auto &rows = m_data.rows;
    auto &cells = m_data.cells;
    if (m_ordered) {
        // In order means a higher row, or the same row with a higher column. A repeated position
        // counts as out of order too, which leaves it to finish() to drop the earlier cell.
        if (rows.empty() || row > rows.back().row) {
            rows.push_back({row, static_cast<std::uint32_t>(cells.size())});
        } else if (row != rows.back().row || cell.column <= cells.back().column) {
            // Out of order: from here on every cell carries its row, and finish() sorts.
            m_ordered = false;
            // Earlier cells get their rows from the row table: with rows starting at cells 0 and 3
            // and five cells stored, cells 0 to 2 take the first row and 3 to 4 the second.
            m_cellRows.resize(cells.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const std::size_t end = r + 1 < rows.size() ? rows[r + 1].first : cells.size();
                for (std::size_t i = rows[r].first; i < end; ++i)
                    m_cellRows[i] = rows[r].row;
            }
        }
    }
    // From the switch on, m_cellRows grows in step with cells and the row table is left as it is
    // until finish() rebuilds it.
    if (!m_ordered)
        m_cellRows.push_back(row);
    cells.push_back(cell);
    m_data.rowCount = std::max<std::size_t>(m_data.rowCount, static_cast<std::size_t>(row) + 1);
    m_data.columnCount = std::max<std::size_t>(m_data.columnCount, static_cast<std::size_t>(cell.column) + 1);
}

bool GridSink::join(GridData &piece, const GridSink &pieceSink)
{
    // Past the cell limit the join is refused, so that reading one by one fails at the very cell
    // that exceeds it.
    if (!m_ordered || !pieceSink.m_ordered || m_count + pieceSink.m_count > ReadLimits::kCells)
        return false;
    auto &rows = m_data.rows;
    auto &cells = m_data.cells;
    // An equal row is refused as well, since it would get two entries in the row table.
    if (!piece.rows.empty() && !rows.empty() && piece.rows[0].row <= rows.back().row)
        return false;
    m_count += pieceSink.m_count;
    // On a tie this sink's cell is kept, because it comes earlier in the sheet.
    if (pieceSink.m_hasMaxIndex && (pieceSink.m_maxIndex > m_maxIndex || !m_hasMaxIndex)) {
        m_maxIndex = pieceSink.m_maxIndex;
        m_hasMaxIndex = true;
        m_maxIndexRow = pieceSink.m_maxIndexRow;
        m_maxIndexColumn = pieceSink.m_maxIndexColumn;
    }
    if (!m_store)
        return true;
    // Taken before the cells are appended: after 100 cells, piece rows starting at 0 and 4 start
    // at 100 and 104.
    const auto first = static_cast<std::uint32_t>(cells.size());
    for (std::size_t r = 0; r < piece.rows.size(); ++r)
        rows.push_back({piece.rows[r].row, piece.rows[r].first + first});
    cells.append(piece.cells);
    m_data.rowCount = std::max(m_data.rowCount, piece.rowCount);
    m_data.columnCount = std::max(m_data.columnCount, piece.columnCount);
    // The joined cells point at the piece's views. Moving the owning pointer keeps those views
    // alive and in place, and leaves piece.inlineTexts null.
    if (!piece.inlineTexts->views.empty())
        m_data.joinedTexts.push_back(std::move(piece.inlineTexts));
    return true;
}

void GridSink::mergedRange(const CellRange &range)
{
    if (m_merged.size() >= ReadLimits::kMergedRanges)
        failLimit(Failure::TooManyMergedRanges, m_part,
                  "More than " + std::to_string(ReadLimits::kMergedRanges) + " merged ranges.",
                  ReadLimits::kMergedRanges);
    // Only collected here, as covered cells may still arrive; finish() applies the ranges.
    m_merged.push_back(range);
}

void GridSink::finish()
{
    if (!m_store)
        return;
    auto &cells = m_data.cells;
    auto &rows = m_data.rows;
    if (!m_ordered) {
        std::vector<std::uint32_t> order(cells.size());
        std::iota(order.begin(), order.end(), 0u);
        // Indexes are sorted, not cells, so that cells and m_cellRows stay matched. Stability
        // keeps cells at one position in arrival order, which makes the last of them the latest.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (m_cellRows[a] != m_cellRows[b])
                return m_cellRows[a] < m_cellRows[b];
            return cells[a].column < cells[b].column;
        });
        ChunkedVector<GridCell> sorted;
        rows.clear();
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::uint32_t i = order[k];
            // Of two cells at one position the later one in the part stands.
            if (k + 1 < order.size() && m_cellRows[order[k + 1]] == m_cellRows[i] &&
                cells[order[k + 1]].column == cells[i].column)
                continue;
            if (rows.empty() || rows.back().row != m_cellRows[i])
                rows.push_back({m_cellRows[i], static_cast<std::uint32_t>(sorted.size())});
            sorted.push_back(cells[i]);
        }
        cells.swap(sorted);
        m_cellRows.clear();
        m_cellRows.shrink_to_fit();
    }
    // Counts row visits over all ranges together, so many ranges over the same rows cannot make
    // the work grow without bound.
    std::uint64_t work = 0;
    for (const CellRange &range : m_merged) {
        // Searching the stored rows lets a tall range cost only the rows that hold cells.
        std::size_t r =
            lowerBound(rows, 0, rows.size(), range.first.row, [](const GridRow &x) { return x.row; });
        for (; r < rows.size() && rows[r].row <= range.last.row; ++r) {
            if (++work > 4 * ReadLimits::kCells)
                failLimit(Failure::MergedRangesOverlap, m_part, "Merged ranges overlap too much.", 0);
            const std::size_t end = r + 1 < rows.size() ? rows[r + 1].first : cells.size();
            std::size_t c = lowerBound(cells, rows[r].first, end, range.first.column,
                                       [](const GridCell &x) { return x.column; });
            for (; c < end && cells[c].column <= range.last.column; ++c) {
                // The top left cell keeps its value. If it is not stored, the others are emptied
                // all the same.
                if (rows[r].row == range.first.row && cells[c].column == range.first.column)
                    continue;
                cells[c].kind = static_cast<std::uint8_t>(GridCellKind::Empty);
                // Writing the number also overwrites a text pointer or index kept in the same
                // storage.
                cells[c].number = 0;
            }
        }
    }
}

} // namespace xlsx
