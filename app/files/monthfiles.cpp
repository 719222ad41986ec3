// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/files/monthfiles.h"

#include "app/core/apptexts.h"

namespace Files {

// Works out the months offered for new files and the label that names one.
QDate monthOf(QDate today)
{
    return QDate(today.year(), today.month(), 1);
}

std::array<QDate, 3> otherMonths(QDate today)
{
    // Counted from the first of the month: 31 January 2026 gives November, December and February.
    const QDate month = monthOf(today);
    return {month.addMonths(-2), month.addMonths(-1), month.addMonths(1)};
}

QString newFileLabel(const Core::AppTexts &texts, QDate month)
{
    return texts.newFileFor + u' ' + texts.monthName(month);
}

} // namespace Files
