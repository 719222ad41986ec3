// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/datacheck.h"
#include "app/calculation/readers.h"
#include "app/calculation/sales.h"
#include "app/calculation/tests/testprint.h"
#include "app/calculation/tests/testworkbooks.h"
#include "xlsx/sheetgrid.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestWorkbooks;
using Calculation::DataFinding;
using Calculation::FindingKind;
using Calculation::SourceWorkbook;
using Calculation::ZeroReason;

// Makes the type known to QMetaType, through which QTest keeps the values of data rows until
// QFETCH takes them out again.
Q_DECLARE_METATYPE(TestWorkbooks::Rows)
Q_DECLARE_METATYPE(Calculation::FindingKind)

namespace {

// Builds an expected finding for a cell whose content was read as 0. Row and column count from 0,
// as in the grid, and the printed name is derived from them: row 1, column 1 gives B2. Tests
// therefore state a position once and cannot disagree with themselves about it.
DataFinding zero(SourceWorkbook workbook, std::size_t row, std::size_t column, ZeroReason reason,
                 const QString &text)
{
    DataFinding f;
    f.kind = FindingKind::ReadAsZero;
    f.reason = reason;
    f.workbook = workbook;
    f.row = row;
    f.column = column;
    f.cell = Calculation::cellName(row, column);
    f.text = text;
    return f;
}

// Builds an expected finding that points from one cell to another, possibly in a different
// workbook. The first position is given as numbers and goes through zero(), while the second is
// given as a finished cell name such as A3, because a finding keeps only the name of the related
// cell.
DataFinding related(FindingKind kind, SourceWorkbook workbook, std::size_t row, std::size_t column,
                    const QString &text, SourceWorkbook otherWorkbook, const QString &otherCell,
                    const QString &otherText)
{
    // zero() also sets the kind to ReadAsZero, so the next assignment has to follow it. The reason
    // stays None, since nothing was read as 0 here.
    DataFinding f = zero(workbook, row, column, ZeroReason::None, text);
    f.kind = kind;
    f.relatedWorkbook = otherWorkbook;
    f.relatedCell = otherCell;
    f.relatedText = otherText;
    return f;
}

// Reads a cell back the way the xlsx reader shows it. Expected texts for formulas and error values
// come from here, so the test does not fix their wording itself.
QString textAt(const QByteArray &bytes, std::size_t row, std::size_t column)
{
    const xlsx::SheetGrid grid = xlsx::readFirstSheet(Calculation::bytesView(bytes));
    return QString::fromStdString(xlsx::cellText(grid.cell(row, column)));
}

} // namespace

// Checks the notes about doubtful input that the readers leave in a DataCheck while they read.
// Each test builds its workbooks in memory, passes the same check to the readers it needs and
// compares what findings() returns afterwards, the order included.
class TestDataCheck : public QObject
{
    Q_OBJECT

private slots:
    void cellName_data();
    void cellName();
    void oneOfEachFinding();
    void cleanWorkbooksGiveNoFindings();
    void monthOfFileName_data();
    void monthOfFileName();
    void wholeWorkbookFindings_data();
    void wholeWorkbookFindings();
};

// Columns count in base 26 without a zero digit, so the rows sit on the places where a letter is
// added: 25 is Z, 26 is AA, 51 is AZ. The last row is the bottom right cell of the largest xlsx
// sheet, index 1048575 and 16383.
void TestDataCheck::cellName_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    QTest::newRow("A1") << 0 << 0 << u"A1"_s;
    QTest::newRow("B17") << 16 << 1 << u"B17"_s;
    QTest::newRow("Z") << 0 << 25 << u"Z1"_s;
    QTest::newRow("AA") << 9 << 26 << u"AA10"_s;
    QTest::newRow("AZ") << 0 << 51 << u"AZ1"_s;
    QTest::newRow("XFD") << 1048575 << 16383 << u"XFD1048576"_s;
}

void TestDataCheck::cellName()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, expected);
    QCOMPARE(Calculation::cellName(std::size_t(row), std::size_t(column)), expected);
}

// Puts many kinds of doubtful cell into three workbooks at once, mixed with cells that must stay
// unmentioned, and compares the complete list. A new finding, a missing one or a changed order
// makes it fail, so an added input row usually shifts the positions used in the expected list.
void TestDataCheck::oneOfEachFinding()
{
    // Some rows are here to give no finding: Cola holds a real 0, the text "-0" of the second
    // Burger is a zero as well, and Coffee is absent from the Menu but resembles no name in it.
    // The near names differ from the Menu by ё for е, a doubled space or a no-break space.
    const QByteArray akt = workbook({{u"Item"_s, u"Qty"_s},
                                     {u"Burger"_s, u"2 шт"_s},
                                     {u"Tea"_s, u"1 000"_s},
                                     {u"Soup"_s, formula(u"=1+1"_s)},
                                     {u"Pie"_s, error(u"#N/A"_s)},
                                     {u"Ёжик"_s, 1},
                                     {u"Apple  pie"_s, 1},
                                     {u"Cola"_s, 0},
                                     {u"Juice"_s, u"abc"_s},
                                     {u"Water"_s, date(u"2025-03-01"_s)},
                                     {u"Milk"_s, boolean(true)},
                                     {u"Coffee"_s, 1},
                                     {u"Burger"_s, u"-0"_s},
                                     {u"Chicken\u00A0soup"_s, 2}});
    // Flour and flour differ only in case and count as a repeated name. Мёд is the near match for
    // the Мед of the Menu header, which shows that product names are compared across workbooks
    // too.
    const QByteArray leftover = workbook({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s},
                                          {u"Flour"_s, 1, 2, 3},
                                          {u"Sugar"_s, u"5 kg"_s, 0, 0},
                                          {u"flour"_s, 4, 5, 6},
                                          {u"Мёд"_s, 1, 1, 1}});
    // The header holds both kinds of double: bun differs from Bun in case, the third one repeats
    // it exactly, and each gets its own finding kind. Empty cells in the Cake row stand before the
    // formula so that it lands in column E, and they give no finding.
    const QByteArray menuBytes = workbook({{u"Menu"_s, u"Bun"_s, u"bun"_s, u"Bun"_s, u"Salt"_s, u"Мед"_s},
                                           {u"Burger"_s, 1, 0, 1, 0.01},
                                           {u"Ежик"_s, 1},
                                           {u"Apple pie"_s, 1},
                                           {u"burger"_s, 2},
                                           {u"Cake"_s, Cell(), Cell(), Cell(), formula(u"=B2*2"_s)},
                                           {u"Chicken soup"_s, 1}});

    // One check collects from all three readers. Near names can only be judged once the Menu and
    // the Leftover are both known, so findings() is asked after the last read.
    Calculation::DataCheck check;
    const auto aktQuantities = Calculation::readAkt(Calculation::bytesView(akt), &check);
    const auto rows = Calculation::readOstatok(Calculation::bytesView(leftover), &check);
    const auto menu = Calculation::readMenu(Calculation::bytesView(menuBytes), &check);
    // Names sold but absent from the Menu are worked out separately and handed to findings(),
    // which looks for a near name for them.
    const QStringList notInMenu = Calculation::findNotInMenu(aktQuantities, menu);

    // The check never changes what is read.
    QCOMPARE(aktQuantities, Calculation::readAkt(Calculation::bytesView(akt)));
    // Reading again without a check must give equal rows, so the pointer may only add notes and
    // not influence a value.
    QCOMPARE(rows, Calculation::readOstatok(Calculation::bytesView(leftover)));
    QCOMPARE(menu.recipes, Calculation::readMenu(Calculation::bytesView(menuBytes)).recipes);

    // The two formulas differ, =1+1 and =B2*2, yet their cell texts must be equal. That allows one
    // formulaText to serve both expected findings.
    const QString formulaText = textAt(akt, 3, 1);
    QCOMPARE(textAt(menuBytes, 5, 4), formulaText);
    const QString errorText = textAt(akt, 4, 1);
    const auto A = SourceWorkbook::Akt;
    const auto L = SourceWorkbook::Leftover;
    const auto M = SourceWorkbook::Menu;
    // Order matters: Akt, then Leftover, then Menu, and within a workbook by row and then column.
    // Repeated names point in different directions. For rows the earlier cell is reported and
    // names the later one, A2 to A4 for Flour, while for Menu products the later column is
    // reported and names B1.
    const QList<DataFinding> expected{
        zero(A, 1, 1, ZeroReason::Unit, u"2 шт"_s),
        zero(A, 2, 1, ZeroReason::DigitGroups, u"1 000"_s),
        zero(A, 3, 1, ZeroReason::Formula, formulaText),
        zero(A, 4, 1, ZeroReason::ErrorValue, errorText),
        related(FindingKind::DidYouMean, A, 5, 0, u"Ёжик"_s, M, u"A3"_s, u"Ежик"_s),
        related(FindingKind::DidYouMean, A, 6, 0, u"Apple  pie"_s, M, u"A4"_s, u"Apple pie"_s),
        zero(A, 8, 1, ZeroReason::Text, u"abc"_s),
        zero(A, 9, 1, ZeroReason::DateOrTime, u"2025-03-01T00:00:00.000Z"_s),
        zero(A, 10, 1, ZeroReason::Boolean, u"true"_s),
        related(FindingKind::DidYouMean, A, 13, 0, u"Chicken\u00A0soup"_s, M, u"A7"_s, u"Chicken soup"_s),
        related(FindingKind::RepeatedLeftoverName, L, 1, 0, u"Flour"_s, L, u"A4"_s, u"flour"_s),
        zero(L, 2, 1, ZeroReason::Unit, u"5 kg"_s),
        related(FindingKind::MenuProductCaseVariant, M, 0, 2, u"bun"_s, M, u"B1"_s, u"Bun"_s),
        related(FindingKind::RepeatedMenuProduct, M, 0, 3, u"Bun"_s, M, u"B1"_s, u"Bun"_s),
        related(FindingKind::ProductDidYouMean, M, 0, 5, u"Мед"_s, L, u"A5"_s, u"Мёд"_s),
        related(FindingKind::RepeatedMenuItem, M, 1, 0, u"Burger"_s, M, u"A5"_s, u"burger"_s),
        zero(M, 5, 4, ZeroReason::Formula, formulaText),
    };
    const QList<DataFinding> found = check.findings(notInMenu);
    // Elements are compared before the sizes, so a failure shows the first finding that differs
    // instead of two bare counts. The shorter length bounds the loop and keeps both indexes valid.
    for (qsizetype i = 0; i < std::min(found.size(), expected.size()); ++i)
        QCOMPARE(found[i], expected[i]);
    QCOMPARE(found.size(), expected.size());
}

// The counterpart of oneOfEachFinding: input that looks unusual but is understood must stay
// silent. Otherwise users would get notes about ordinary workbooks.
void TestDataCheck::cleanWorkbooksGiveNoFindings()
{
    // "1,5" is text with a decimal comma and reads as a number. Cola is not in the Menu, but
    // without a similar name there that alone is no finding.
    const QByteArray akt =
        workbook({{u"Item"_s, u"Qty"_s}, {u"Burger"_s, 2}, {u"Tea"_s, u"1,5"_s}, {u"Cola"_s, 0}});
    // The text "0.0" is a written zero, not an unreadable value. The Salt row ends after its name,
    // and missing quantities count as empty.
    const QByteArray leftover = workbook({{u"Product"_s}, {u"Bun"_s, 10, u"0.0"_s}, {u"Salt"_s}});
    // The top left cell is empty and the Tea row skips a product; neither is worth a note.
    const QByteArray menuBytes =
        workbook({{Cell(), u"Bun"_s, u"Salt"_s}, {u"Burger"_s, 1}, {u"Tea"_s, Cell(), 0}});
    Calculation::DataCheck check;
    const auto aktQuantities = Calculation::readAkt(Calculation::bytesView(akt), &check);
    (void)Calculation::readOstatok(Calculation::bytesView(leftover), &check);
    const auto menu = Calculation::readMenu(Calculation::bytesView(menuBytes), &check);
    QCOMPARE(check.findings(Calculation::findNotInMenu(aktQuantities, menu)), QList<DataFinding>{});
}

// A month counts when it stands alone as year and month. With two of them the last wins, so
// "2026-11 for 2026-12" gives 2026-12. Month 13, a full date such as 2026-03-05 and the digits
// inside 12026-01 give an empty string.
void TestDataCheck::monthOfFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("month");
    QTest::newRow("month file") << u"Akt 2027-01.xlsx"_s << u"2027-01"_s;
    QTest::newRow("Russian copy") << u"Остаток 2026-12 (копия).xlsx"_s << u"2026-12"_s;
    QTest::newRow("the last one counts") << u"Leftover 2026-11 for 2026-12.xlsx"_s << u"2026-12"_s;
    QTest::newRow("no month") << u"leftover.xlsx"_s << QString();
    QTest::newRow("month 13") << u"Akt 2026-13.xlsx"_s << QString();
    QTest::newRow("report date") << u"Report 2026-03-05 14-07-09.xlsx"_s << QString();
    QTest::newRow("longer number") << u"Akt 12026-01.xlsx"_s << QString();
}

void TestDataCheck::monthOfFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, month);
    QCOMPARE(Calculation::monthOfFileName(name), month);
}

// Rows about the workbook as a whole. MonthsDiffer needs a month in both names, so "akt.xlsx"
// beside a dated Leftover stays silent. NoSales covers a sheet with only a header, rows whose
// names are empty, and a sheet without any row.
void TestDataCheck::wholeWorkbookFindings_data()
{
    QTest::addColumn<Rows>("akt");
    QTest::addColumn<QString>("aktName");
    QTest::addColumn<QString>("leftoverName");
    QTest::addColumn<QList<FindingKind>>("kinds");
    const Rows sales{{u"Item"_s, u"Qty"_s}, {u"Burger"_s, u"2 kg"_s}};
    const Rows headerOnly{{u"Item"_s, u"Qty"_s}};
    using K = FindingKind;
    QTest::newRow("same month") << sales << u"Akt 2026-12.xlsx"_s << u"Leftover 2026-12.xlsx"_s
                                << QList<K>{K::ReadAsZero};
    QTest::newRow("months differ") << sales << u"Akt 2027-01.xlsx"_s << u"Leftover 2026-12.xlsx"_s
                                   << QList<K>{K::MonthsDiffer, K::ReadAsZero};
    QTest::newRow("a name without a month")
        << sales << u"akt.xlsx"_s << u"Leftover 2026-12.xlsx"_s << QList<K>{K::ReadAsZero};
    QTest::newRow("header only") << headerOnly << u"Akt 2026-12.xlsx"_s << u"Leftover 2026-12.xlsx"_s
                                 << QList<K>{K::NoSales};
    // Quantities without a name are no sales: an absent cell and an empty string in column A are
    // treated alike. Both file names are null here, which leaves the months uncompared.
    QTest::newRow("rows without names") << Rows{{u"Item"_s, u"Qty"_s}, {Cell(), 5}, {u""_s, 2}} << QString()
                                        << QString() << QList<K>{K::NoSales};
    QTest::newRow("an empty sheet") << Rows{} << u"Akt 2027-01.xlsx"_s << u"Leftover 2026-12.xlsx"_s
                                    << QList<K>{K::MonthsDiffer, K::NoSales};
}

// An Akt without sales and files of two months, said before the notes about single cells.
void TestDataCheck::wholeWorkbookFindings()
{
    QFETCH(Rows, akt);
    QFETCH(QString, aktName);
    QFETCH(QString, leftoverName);
    QFETCH(QList<FindingKind>, kinds);
    Calculation::DataCheck check;
    // The names are compared on the same check that readAkt fills next, so both kinds of note end
    // up in one list.
    check.compareMonths(aktName, leftoverName);
    // The workbook bytes are a temporary that lives until the end of this statement, so the view
    // of them is good for this call only.
    const auto quantities = Calculation::readAkt(Calculation::bytesView(workbook(akt)), &check);
    QList<FindingKind> found;
    for (const DataFinding &f : check.findings({}))
        found.append(f.kind);
    QCOMPARE(found, kinds);
    // NoSales must agree with the data: it is expected exactly when reading gave no quantities.
    QCOMPARE(quantities.isEmpty(), kinds.contains(FindingKind::NoSales));
}

// No widget is used, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestDataCheck)
#include "tst_datacheck.moc"
