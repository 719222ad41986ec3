// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/records.h"

#include <QList>

namespace Calculation {

// What the differences of the rows with a price cost, summed in report-row order from the
// unrounded values.
struct ValueTotals
{
    double shortage = 0; // the negative values
    double surplus = 0;  // the positive values
    double net = 0;      // shortage + surplus
    qsizetype withoutPrice = 0;

    friend bool operator==(const ValueTotals &, const ValueTotals &) = default;
};

[[nodiscard]] ValueTotals valueTotals(const QList<ReportRow> &rows);

// How many of the largest shortages the report and the page show.
inline constexpr qsizetype LargestShortageCount = 10;

// The positions of the rows whose difference value is below 0 as the report rounds it, most
// negative first, at most `limit`; equal values keep report-row order.
[[nodiscard]] QList<qsizetype> largestShortages(const QList<ReportRow> &rows,
                                                qsizetype limit = LargestShortageCount);

} // namespace Calculation
