// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/calculation.h"
#include "app/calculation/readers.h"
#include "app/calculation/tests/testprint.h"
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "xlsx/error.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestWorkbooks;
using Calculation::ReportRow;

Q_DECLARE_METATYPE(TestWorkbooks::Rows)
Q_DECLARE_METATYPE(TestWorkbooks::Producer)
Q_DECLARE_METATYPE(QList<ReportRow>)

// The whole calculation from real workbooks, as the page and korvane-calc run it.
class TestCalculation : public QObject
{
    Q_OBJECT

private slots:
    void runCalculation_data();
    void runCalculation();
    void failureOfTheFirstUnreadableWorkbook_data();
    void failureOfTheFirstUnreadableWorkbook();
};

void TestCalculation::runCalculation_data()
{
    QTest::addColumn<Rows>("akt");
    QTest::addColumn<Rows>("leftover");
    QTest::addColumn<Rows>("menu");
    QTest::addColumn<QList<ReportRow>>("expectedRows");
    QTest::addColumn<QStringList>("expectedNotInMenu");
    QTest::addColumn<Producer>("producer");

    // Every case with workbooks from two producers.
    const auto row = [](const char *name, const Rows &akt, const Rows &leftover, const Rows &menu,
                        const QList<ReportRow> &rows, const QStringList &notInMenu) {
        QTest::addRow("%s, openpyxl", name)
            << akt << leftover << menu << rows << notInMenu << Producer::Openpyxl;
        QTest::addRow("%s, XlsxWriter", name)
            << akt << leftover << menu << rows << notInMenu << Producer::XlsxWriter;
    };
    const Rows burgerMenu{{u"Menu"_s, u"Bun"_s, u"Beef"_s}, {u"BURGER"_s, 1, 0.15}};
    const Rows sales{{u"Item"_s, u"Qty"_s}, {u"Burger"_s, 10}, {u" burger"_s, 2}, {u"Tea"_s, 3}};
    row("names matched across workbooks, the last of two rows receives", sales,
        Rows{{u"Product"_s}, {u"beef "_s, 1, 0, 0}, {u"Salt"_s, 5, 5, 0}, {u"BEEF"_s, 2, 0.5, 1}}, burgerMenu,
        {{u"beef"_s, 1, 0, 0, 0},
         {u"Salt"_s, 5, 0, 0, 5},
         {u"BEEF"_s, 2, 1, 0.0 + 0.15 * 10 + 0.15 * 2, 0.5},
         {u"Bun"_s, 0, 0, 12, 0}},
        {u"Tea"_s});
    row("empty Menu leaves the Leftover rows as they are", sales, Rows{{u"Product"_s}, {u"Beef"_s, 1, 2, 3}},
        Rows{}, {{u"Beef"_s, 1, 3, 0, 2}}, {u"Burger"_s, u"burger"_s, u"Tea"_s});
    row("empty Leftover gives the Menu products", sales, Rows{}, burgerMenu,
        {{u"Bun"_s, 0, 0, 12, 0}, {u"Beef"_s, 0, 0, 0.0 + 0.15 * 10 + 0.15 * 2, 0}}, {u"Tea"_s});
    row("a number as product name matches its text", Rows{{u"Item"_s}, {u"Pie"_s, 2}},
        Rows{{u"Product"_s}, {u"12"_s, 1, 1, 1}}, Rows{{u"Menu"_s, 12}, {u"Pie"_s, 0.5}},
        {{u"12"_s, 1, 1, 1, 1}}, {});
}

void TestCalculation::runCalculation()
{
    QFETCH(Rows, akt);
    QFETCH(Rows, leftover);
    QFETCH(Rows, menu);
    QFETCH(QList<ReportRow>, expectedRows);
    QFETCH(QStringList, expectedNotInMenu);
    QFETCH(Producer, producer);

    const QByteArray aktBytes = workbook(akt, producer);
    const QByteArray leftoverBytes = workbook(leftover, producer);
    const QByteArray menuBytes = workbook(menu, producer);
    const Calculation::CalculationResult result =
        Calculation::runCalculation(Calculation::bytesView(aktBytes), Calculation::bytesView(leftoverBytes),
                                    Calculation::bytesView(menuBytes), Shell::englishTexts());
    QCOMPARE(result.rows, expectedRows);
    QCOMPARE(result.notInMenuItems, expectedNotInMenu);

    const QJsonArray sheets = dump(result.report)[u"sheets"_s].toArray();
    QCOMPARE(sheets.size(), expectedNotInMenu.isEmpty() ? 1 : 2);
    // Header plus six cells per report row.
    QCOMPARE(sheets[0][u"cells"_s].toArray().size(), 6 * (expectedRows.size() + 1));

    // Reading the three workbooks at once gives the same result.
    const Calculation::CalculationResult atOnce = Calculation::runCalculation(
        Calculation::bytesView(aktBytes), Calculation::bytesView(leftoverBytes),
        Calculation::bytesView(menuBytes), Shell::englishTexts(), Calculation::Reading::AllAtOnce);
    QCOMPARE(atOnce.rows, result.rows);
    QCOMPARE(atOnce.notInMenuItems, result.notInMenuItems);
    QVERIFY(atOnce.aktQuantities == result.aktQuantities);
    QCOMPARE(atOnce.findings, result.findings);
    QCOMPARE(dump(atOnce.report), dump(result.report));
}

void TestCalculation::failureOfTheFirstUnreadableWorkbook_data()
{
    QTest::addColumn<bool>("aktBroken");
    QTest::addColumn<bool>("leftoverBroken");
    QTest::addColumn<bool>("menuBroken");
    QTest::newRow("Akt") << true << false << false;
    QTest::newRow("Leftover") << false << true << false;
    QTest::newRow("Menu") << false << false << true;
    QTest::newRow("Leftover and Menu") << false << true << true;
    QTest::newRow("all three") << true << true << true;
}

// Both ways of reading fail with the description of the first unreadable workbook in the order
// Akt, Leftover, Menu.
void TestCalculation::failureOfTheFirstUnreadableWorkbook()
{
    QFETCH(bool, aktBroken);
    QFETCH(bool, leftoverBroken);
    QFETCH(bool, menuBroken);
    const QByteArray good = workbook(Rows{{u"Name"_s, u"Qty"_s}, {u"Tea"_s, 1}}, Producer::Openpyxl);
    // Not an archive at all, and an archive cut short: two different descriptions.
    const QByteArray notArchive = "plain text";
    const QByteArray cutShort = good.left(good.size() / 2);
    const QByteArray akt = aktBroken ? notArchive : good;
    const QByteArray leftover = leftoverBroken ? cutShort : good;
    const QByteArray menu = menuBroken ? notArchive : good;
    const auto failure = [&](Calculation::Reading reading) {
        try {
            (void)Calculation::runCalculation(Calculation::bytesView(akt), Calculation::bytesView(leftover),
                                              Calculation::bytesView(menu), Shell::englishTexts(), reading);
        } catch (const xlsx::Error &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    const QString oneAfterAnother = failure(Calculation::Reading::OneAfterAnother);
    QVERIFY(!oneAfterAnother.isEmpty());
    QCOMPARE(failure(Calculation::Reading::AllAtOnce), oneAfterAnother);
}

QTEST_GUILESS_MAIN(TestCalculation)
#include "tst_calculation.moc"
