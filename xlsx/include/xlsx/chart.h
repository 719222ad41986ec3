// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellref.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// A bar chart of one series whose categories and values are cells of the sheet it is drawn on.
// The cached texts and numbers are what a reader shows before it recalculates; they must be the
// cells' own. UTF-8 throughout.
struct BarChart
{
    std::string title; // none when empty
    CellPosition seriesNameCell;
    std::string seriesName;
    CellRange categoryCells; // one column
    std::vector<std::string> categories;
    CellRange valueCells; // one column, as many cells as categoryCells
    std::vector<double> values;
    bool horizontal = true;        // bars grow sideways, the first category on top
    std::string colour = "C0504D"; // RRGGBB of the bars
    CellRange anchor;              // the cells the chart covers
};

// The workbook with the chart drawn on sheet `sheetIndex` (0 = the first), as a drawing part and
// a chart part of its own. Meant for a workbook just written by Workbook::save(): the sheet must
// have no drawing yet. Throws xlsx::Error.
[[nodiscard]] std::string addBarChart(std::string_view workbookBytes, std::size_t sheetIndex,
                                      const BarChart &chart);

} // namespace xlsx
