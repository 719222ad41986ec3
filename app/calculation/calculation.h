// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/datacheck.h"
#include "app/calculation/records.h"
#include "app/calculation/report.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <string_view>

namespace Core {
struct AppTexts;
}

namespace Calculation {

struct CalculationResult
{
    AktQuantities aktQuantities;
    QList<ReportRow> rows;
    QStringList notInMenuItems;
    Prices prices = Prices::Absent; // whether the Leftover had a price column
    QByteArray report;              // the report workbook's bytes
    QList<DataFinding> findings;
};

enum class Reading
{
    OneAfterAnother, // on the calling thread, as the calculation page does
    AllAtOnce,       // each workbook, and then the report workbook, on a thread of its own, for a
                     // tool without a window
};

// The names of the Akt and Leftover files, for the data check's comparison of their months.
struct SourceNames
{
    QString akt;
    QString leftover;
};

// One whole calculation from the three downloaded workbooks: readAkt, readOstatok, readMenu,
// calculateSold, findNotInMenu, buildReport and makeReport in that order, with the data check
// beside them. Throws xlsx::Error when a workbook cannot be read; what() is the description for
// the user (with AllAtOnce, the failure of the first workbook in that order that fails). The result
// is the same either way.
[[nodiscard]] CalculationResult runCalculation(std::string_view aktBytes, std::string_view leftoverBytes,
                                               std::string_view menuBytes, const Core::AppTexts &texts,
                                               Reading reading = Reading::OneAfterAnother,
                                               const SourceNames &names = {});

} // namespace Calculation
