// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"
#include "app/history/versionlines.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Table-driven checks of versionLine and versionFileName. Qt Test calls a slot ending in _data
// first, then runs the slot it is named after once per row, and that slot fetches the columns by
// name. The timestamp is fixed inside the test slots, so a row holds just the inputs that vary and
// the text expected.
class TestVersionLines : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void fileNames_data();
    void fileNames();
};

void TestVersionLines::lines_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("who");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("expected");
    // 100 bytes over 48 KB is less than half a kilobyte, so the size rounds down.
    QTest::newRow("kilobytes") << false << u"staff"_s << qint64(48 * 1024 + 100)
                               << u"2026-03-15 14:07  by staff  \u00B7 48 KB"_s;
    // A rest of 600 is more than half of 1024, so the size rounds up to 2.
    QTest::newRow("rounded up") << false << u"staff"_s << qint64(1024 + 600)
                                << u"2026-03-15 14:07  by staff  \u00B7 2 KB"_s;
    // 1023 is the largest size still written in bytes, and the empty name drops the author part.
    QTest::newRow("bytes, nobody named")
        << false << QString() << qint64(1023) << u"2026-03-15 14:07  \u00B7 1023 B"_s;
    QTest::newRow("megabytes") << false << u"boss"_s << qint64(1258291)
                               << u"2026-03-15 14:07  by boss  \u00B7 1.2 MB"_s;
    QTest::newRow("russian") << true << u"повар"_s << qint64(1258291)
                             << u"2026-03-15 14:07  \u2014 повар  \u00B7 1,2 МБ"_s;
    QTest::newRow("russian kilobytes")
        << true << u"staff"_s << qint64(5000) << u"2026-03-15 14:07  \u2014 staff  \u00B7 5 КБ"_s;
}

void TestVersionLines::lines()
{
    QFETCH(bool, russian);
    QFETCH(QString, who);
    QFETCH(qint64, size);
    QFETCH(QString, expected);
    // The 59 seconds must be cut off, not round 14:07 up to 14:08.
    const QDateTime when(QDate(2026, 3, 15), QTime(14, 7, 59));
    QCOMPARE(History::versionLine(Core::textsFor(russian), when, who, size), expected);
}

void TestVersionLines::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("xlsx") << u"Akt 2026-03.xlsx"_s << u"Akt 2026-03 (2026-03-15 14-07).xlsx"_s;
    QTest::newRow("capitals keep their case") << u"menu.XLSX"_s << u"menu (2026-03-15 14-07).XLSX"_s;
    QTest::newRow("no extension") << u"Akt"_s << u"Akt (2026-03-15 14-07).xlsx"_s;
}

void TestVersionLines::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(History::versionFileName(name, QDateTime(QDate(2026, 3, 15), QTime(14, 7))), expected);
}

QTEST_GUILESS_MAIN(TestVersionLines)
#include "tst_versionlines.moc"
