// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/calculation.h"
#include "app/calculation/readers.h"
#include "app/calculation/report.h"
#include "app/calculation/tests/testprint.h"
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/workbook.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestWorkbooks;
using Calculation::ReportRow;

// Runs the whole calculation on workbooks held in memory and checks both the returned result and
// the report file inside it. Qt Test feeds the rows of a _data slot one by one to the slot it
// belongs to; Rows, Producer and QList<ReportRow> are registered here so that they can be columns
// there. The three workbooks are passed in the order Akt, Leftover, Menu, and the runs are
// repeated with AllAtOnce reading, which must agree in results, findings and failures. Ordinary
// workbooks come from TestWorkbooks, overlong names from a package assembled by hand.
Q_DECLARE_METATYPE(TestWorkbooks::Rows)
Q_DECLARE_METATYPE(TestWorkbooks::Producer)
Q_DECLARE_METATYPE(QList<ReportRow>)

// The whole calculation from real workbooks, as the page and korvane-calc run it.
class TestCalculation : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots through the meta-object and pairs a test with its _data slot by
    // name, so the two have to be renamed together.
    void runCalculation_data();
    void runCalculation();
    void failureOfTheFirstUnreadableWorkbook_data();
    void failureOfTheFirstUnreadableWorkbook();
    void namesLongerThanACell_data();
    void namesLongerThanACell();
};

void TestCalculation::runCalculation_data()
{
    // QFETCH looks the columns up by these names, and the lambda below streams its values in just
    // this order.
    QTest::addColumn<Rows>("akt");
    QTest::addColumn<Rows>("leftover");
    QTest::addColumn<Rows>("menu");
    QTest::addColumn<QList<ReportRow>>("expectedRows");
    QTest::addColumn<QStringList>("expectedNotInMenu");
    QTest::addColumn<Producer>("producer");

    // Every case with workbooks from two producers.
    const auto row = [](const char *name, const Rows &akt, const Rows &leftover, const Rows &menu,
                        const QList<ReportRow> &rows, const QStringList &notInMenu) {
        // The producer is part of the row's name, so a failure tells whose file was read
        // differently.
        QTest::addRow("%s, openpyxl", name)
            << akt << leftover << menu << rows << notInMenu << Producer::Openpyxl;
        QTest::addRow("%s, XlsxWriter", name)
            << akt << leftover << menu << rows << notInMenu << Producer::XlsxWriter;
    };
    // A Menu row gives the amounts for one portion under the product names of the header: one
    // burger takes 1 Bun and 0.15 Beef.
    const Rows burgerMenu{{u"Menu"_s, u"Bun"_s, u"Beef"_s}, {u"BURGER"_s, 1, 0.15}};
    // The two burger rows differ from the Menu's BURGER in case and a leading space, yet count
    // together as 12 portions. Tea has no Menu row.
    const Rows sales{{u"Item"_s, u"Qty"_s}, {u"Burger"_s, 10}, {u" burger"_s, 2}, {u"Tea"_s, 3}};
    // Leftover input runs name, start, end, bought, but a ReportRow runs name, start, bought,
    // sold, end. Both beef rows stay and the 1.8 sold goes to the later one; Bun, absent from
    // Leftover, is appended with 12 sold. The sum is spelled out in the order of the sales rows,
    // because adding doubles in another order can round differently.
    row("names matched across workbooks, the last of two rows receives", sales,
        Rows{{u"Product"_s}, {u"beef "_s, 1, 0, 0}, {u"Salt"_s, 5, 5, 0}, {u"BEEF"_s, 2, 0.5, 1}}, burgerMenu,
        {{u"beef"_s, 1, 0, 0, 0},
         {u"Salt"_s, 5, 0, 0, 5},
         {u"BEEF"_s, 2, 1, 0.0 + 0.15 * 10 + 0.15 * 2, 0.5},
         {u"Bun"_s, 0, 0, 12, 0}},
        {u"Tea"_s});
    // Without a Menu nothing counts as sold and all three items are reported as missing from it.
    // Their names come back trimmed but with their case kept, so Burger and burger are two
    // entries.
    row("empty Menu leaves the Leftover rows as they are", sales, Rows{{u"Product"_s}, {u"Beef"_s, 1, 2, 3}},
        Rows{}, {{u"Beef"_s, 1, 3, 0, 2}}, {u"Burger"_s, u"burger"_s, u"Tea"_s});
    // The rows come from the Menu alone, in the order of its header, with start, bought and end at
    // 0.
    row("empty Leftover gives the Menu products", sales, Rows{}, burgerMenu,
        {{u"Bun"_s, 0, 0, 12, 0}, {u"Beef"_s, 0, 0, 0.0 + 0.15 * 10 + 0.15 * 2, 0}}, {u"Tea"_s});
    // The Menu header holds the number 12 and Leftover the text 12. Two pies at 0.5 give 1 sold on
    // that one row; had the names not matched, a second row would appear.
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
                                    Calculation::bytesView(menuBytes), Core::englishTexts());
    QCOMPARE(result.rows, expectedRows);
    QCOMPARE(result.notInMenuItems, expectedNotInMenu);

    // openpyxl reads the report back, so this check does not lean on our own reader. The second
    // sheet is there only when some Akt items had no Menu row.
    const QJsonArray sheets = dump(result.report)[u"sheets"_s].toArray();
    QCOMPARE(sheets.size(), expectedNotInMenu.isEmpty() ? 1 : 2);
    // Header plus six cells per report row.
    QCOMPARE(sheets[0][u"cells"_s].toArray().size(), 6 * (expectedRows.size() + 1));

    // Reading the three workbooks at once gives the same result.
    const Calculation::CalculationResult atOnce = Calculation::runCalculation(
        Calculation::bytesView(aktBytes), Calculation::bytesView(leftoverBytes),
        Calculation::bytesView(menuBytes), Core::englishTexts(), Calculation::Reading::AllAtOnce);
    QCOMPARE(atOnce.rows, result.rows);
    QCOMPARE(atOnce.notInMenuItems, result.notInMenuItems);
    QVERIFY(atOnce.aktQuantities == result.aktQuantities);
    QCOMPARE(atOnce.findings, result.findings);
    // Compares the contents of the two reports as dump lists them, not their raw bytes.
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
    // Leftover is cut short while Menu is plain text, so a run that reported Menu's failure
    // instead would give a different description.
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
    // Gives the description of the xlsx::Error that a run throws, or an empty string if the run
    // succeeds. Exceptions of other types are not caught here.
    const auto failure = [&](Calculation::Reading reading) {
        try {
            (void)Calculation::runCalculation(Calculation::bytesView(akt), Calculation::bytesView(leftover),
                                              Calculation::bytesView(menu), Core::englishTexts(), reading);
        } catch (const xlsx::Error &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };
    const QString oneAfterAnother = failure(Calculation::Reading::OneAfterAnother);
    // Two successful runs would both give an empty string and compare equal, so a failure has to
    // be certain first.
    QVERIFY(!oneAfterAnother.isEmpty());
    QCOMPARE(failure(Calculation::Reading::AllAtOnce), oneAfterAnother);
}

namespace {

// A one-sheet workbook whose rows are (text, number...) pairs as inline strings; crafted, since no
// spreadsheet program writes a cell text this long.
QByteArray craftedWorkbook(const QList<QStringList> &rows)
{
    xlsx::test::Book book;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        book.sheetData += "<row r=\"" + std::to_string(r + 1) + "\">";
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            // The letter is counted up from A, so a row can have at most 26 cells. Texts enter the
            // XML unescaped and must hold no & or <.
            const std::string ref = std::string(1, char('A' + c)) + std::to_string(r + 1);
            bool number = false;
            (void)rows[r][c].toDouble(&number);
            book.sheetData += number ? "<c r=\"" + ref + "\"><v>" + rows[r][c].toStdString() + "</v></c>"
                                     : "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" +
                                           rows[r][c].toStdString() + "</t></is></c>";
        }
        book.sheetData += "</row>";
    }
    const std::string bytes = xlsx::test::bookBytes(book);
    // The size is passed along because an archive can contain zero bytes, where a plain C string
    // would end.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

void TestCalculation::namesLongerThanACell_data()
{
    QTest::addColumn<QString>("where");  // Leftover, Menu or Akt
    QTest::addColumn<QString>("name");   // the long name
    QTest::addColumn<int>("keptLength"); // what the report cell holds
    QTest::addColumn<QString>("cell");   // where the data check places it
    const QString x40000(40000, u'x');
    // The emoji takes two UTF-16 units, at offsets 32766 and 32767. A cut at 32767 would keep half
    // of it, so the text must end one unit earlier.
    const QString surrogate = QString(32766, u'y') + u"😀"_s + QString(10, u'y');
    QTest::newRow("Leftover name") << u"Leftover"_s << x40000 << 32767 << u"A2"_s;
    QTest::newRow("cut before a surrogate pair") << u"Leftover"_s << surrogate << 32766 << u"A2"_s;
    QTest::newRow("Menu product of its own row") << u"Menu"_s << x40000 << 32767 << u"B1"_s;
    QTest::newRow("Akt item not in the Menu") << u"Akt"_s << x40000 << 32767 << u"A2"_s;
}

// A name the report cannot hold whole is cut there, the run goes on and the data check says so.
void TestCalculation::namesLongerThanACell()
{
    QFETCH(QString, where);
    QFETCH(QString, name);
    QFETCH(int, keptLength);
    QFETCH(QString, cell);
    // One workbook gets the long name and the others short ones that raise no finding, so the
    // single finding checked below can only be about the cut.
    const QByteArray akt =
        craftedWorkbook({{u"Item"_s, u"Qty"_s}, {where == u"Akt"_s ? name : u"Tea"_s, u"3"_s}});
    const QByteArray leftover = craftedWorkbook({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s},
                                                 {where == u"Leftover"_s ? name : u"Salt"_s, u"1"_s}});
    const QByteArray menu =
        craftedWorkbook({{u"Menu"_s, where == u"Menu"_s ? name : u"Salt"_s}, {u"Tea"_s, u"1"_s}});
    for (const auto reading : {Calculation::Reading::OneAfterAnother, Calculation::Reading::AllAtOnce}) {
        const Calculation::CalculationResult result =
            Calculation::runCalculation(Calculation::bytesView(akt), Calculation::bytesView(leftover),
                                        Calculation::bytesView(menu), Core::englishTexts(), reading);
        QCOMPARE(result.findings.size(), 1);
        const Calculation::DataFinding &f = result.findings[0];
        QCOMPARE(f.kind, Calculation::FindingKind::CutInReport);
        QCOMPARE(f.cell, cell);
        // The finding tells the full length, such as 40000, but quotes only the first 40
        // characters and an ellipsis.
        QCOMPARE(f.length, name.size());
        QCOMPARE(f.text, name.left(40) + u'…');

        // The report opens, and the cell holds the beginning of the name.
        xlsx::Workbook report =
            xlsx::Workbook::read(std::string(result.report.constData(), result.report.size()));
        const xlsx::Sheet &sheet = report.sheet(where == u"Akt"_s ? 1 : 0);
        // Rows count from 0 and the header is row 0. A Menu product follows the Leftover row for
        // Salt, hence 2.
        const std::size_t row = where == u"Menu"_s ? 2 : 1;
        const auto value = sheet.valueAt(std::uint32_t(row), 0);
        QVERIFY(value && std::holds_alternative<std::string>(*value));
        const QString kept = QString::fromStdString(std::get<std::string>(*value));
        QCOMPARE(kept.size(), keptLength);
        QCOMPARE(kept, name.left(keptLength));
    }
}

QTEST_GUILESS_MAIN(TestCalculation)
#include "tst_calculation.moc"
