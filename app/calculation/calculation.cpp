// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/calculation.h"

#include "app/calculation/readers.h"
#include "app/calculation/report.h"
#include "app/calculation/sales.h"

namespace Calculation {

CalculationResult runCalculation(std::string_view aktBytes, std::string_view leftoverBytes,
                                 std::string_view menuBytes, const Shell::AppTexts &texts)
{
    DataCheck check;
    CalculationResult result;
    result.aktQuantities = readAkt(aktBytes, &check);
    QList<ReportRow> leftover = readOstatok(leftoverBytes, &check);
    const Menu menu = readMenu(menuBytes, &check);
    const SoldMap sold = calculateSold(result.aktQuantities, menu);
    result.notInMenuItems = findNotInMenu(result.aktQuantities, menu);
    result.rows = buildReport(std::move(leftover), sold);
    result.report = makeReport(result.rows, result.notInMenuItems, result.aktQuantities, texts);
    result.findings = check.findings(result.notInMenuItems);
    return result;
}

} // namespace Calculation
