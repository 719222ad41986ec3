// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/datacheck.h"
#include "app/calculation/records.h"

#include <QTest>

// Readable values in QCOMPARE failures.
namespace Calculation {

// These overloads sit in the namespace of the types they print, where QtTest finds them by
// argument-dependent lookup. Doubles get 17 significant digits, enough to tell any two different
// values apart: 0.1 + 0.2 prints as 0.30000000000000004, not 0.3. The returned string is allocated
// by `QTest::toString()` and belongs to the caller.
inline char *toString(const ReportRow &row)
{
    return QTest::toString(
        QStringLiteral("{%1, start %2, bought %3, sold %4, end %5, price %6}")
            .arg(row.name)
            .arg(row.startQty, 0, 'g', 17)
            .arg(row.boughtQty, 0, 'g', 17)
            .arg(row.soldQty, 0, 'g', 17)
            .arg(row.endQty, 0, 'g', 17)
            .arg(row.price ? QString::number(*row.price, 'g', 17) : QStringLiteral("none")));
}

inline char *toString(const DataFinding &f)
{
    // The enums print as their integer values.
    return QTest::toString(QStringLiteral("{kind %1, reason %2, workbook %3, %4 '%5', related %6 %7 '%8'}")
                               .arg(int(f.kind))
                               .arg(int(f.reason))
                               .arg(int(f.workbook))
                               .arg(f.cell, f.text)
                               .arg(int(f.relatedWorkbook))
                               .arg(f.relatedCell, f.relatedText));
}

} // namespace Calculation
