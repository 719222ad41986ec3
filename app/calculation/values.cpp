// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/values.h"

#include "app/calculation/numbertext.h"

#include <algorithm>
#include <utility>

namespace Calculation {

ValueTotals valueTotals(const QList<ReportRow> &rows)
{
    ValueTotals totals;
    for (const ReportRow &row : rows) {
        const std::optional<double> value = differenceValue(row);
        if (!value)
            ++totals.withoutPrice;
        else if (*value < 0)
            totals.shortage += *value;
        else if (*value > 0)
            totals.surplus += *value;
    }
    totals.net = totals.shortage + totals.surplus;
    return totals;
}

QList<qsizetype> largestShortages(const QList<ReportRow> &rows, qsizetype limit)
{
    QList<std::pair<double, qsizetype>> shortages;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const std::optional<double> value = differenceValue(rows.at(i));
        // What the report shows as 0 is no shortage: a difference of arithmetic noise times a
        // price would otherwise fill the list with zeros.
        if (value && reportRounded(*value) < 0)
            shortages.append({*value, i});
    }
    // (value, position) pairs: ties fall back to the position, so equal values keep report-row order.
    const qsizetype kept = std::min(limit, shortages.size());
    std::partial_sort(shortages.begin(), shortages.begin() + kept, shortages.end());
    QList<qsizetype> positions;
    positions.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        positions.append(shortages.at(i).second);
    return positions;
}

} // namespace Calculation
