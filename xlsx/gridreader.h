// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/griddata.h"
#include "xlsx/sheetparser.h"
#include "xlsx/styles.h"

#include <memory>
#include <string>

namespace xlsx {

// Turns the cells of a worksheet into grid cells by the reading rules: formulas over stored
// results, shared-string lookups, dates by number format. With store false it only checks.
class GridSink final : public SheetSink
{
public:
    // With deferStrings the shared-string table is still being read: indexes are kept and looked
    // up by resolveStrings() once it is complete.
    GridSink(GridData &data, const StyleTable &styles, bool date1904, std::string part, bool store,
             bool deferStrings = false);
    GridSink(const GridSink &) = delete;
    GridSink &operator=(const GridSink &) = delete;

    // A sink of the same rules for rows read apart into `piece`, to be joined in later.
    [[nodiscard]] std::unique_ptr<GridSink> pieceSink(GridData &piece) const;
    // Appends the rows a piece sink read, as if this sink had read them itself. False, with
    // nothing changed, when the result could differ: the rows must then be read here one by one.
    bool join(GridData &piece, const GridSink &pieceSink);

    void cell(const ParsedCell &cell) override;
    void mergedRange(const CellRange &range) override;
    // Sorts cells that came out of order and empties the covered cells of merged ranges.
    void finish();
    void resolveStrings();

private:
    void append(std::uint32_t row, const GridCell &cell);

    GridData &m_data;
    const SharedStrings *m_strings; // looked up in; a piece's are those of the sheet it joins
    const StyleTable &m_styles;
    bool m_date1904;
    std::string m_part;
    bool m_store;
    bool m_deferStrings;
    // The first cell with the highest shared-string index, named only if it is out of range.
    std::uint64_t m_maxIndex = 0;
    bool m_hasMaxIndex = false;
    std::uint32_t m_maxIndexRow = 0;
    std::uint32_t m_maxIndexColumn = 0;
    bool m_ordered = true;
    std::vector<std::uint32_t> m_cellRows; // the row of every cell, once out of order
    std::vector<CellRange> m_merged;
    std::uint64_t m_count = 0;
};

} // namespace xlsx
