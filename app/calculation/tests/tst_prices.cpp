// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/calculation.h"
#include "app/calculation/readers.h"
#include "app/calculation/tests/testprint.h"
#include "app/calculation/tests/testworkbooks.h"
#include "app/calculation/values.h"
#include "app/core/apptexts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace TestWorkbooks;
using Calculation::ReportRow;

Q_DECLARE_METATYPE(TestWorkbooks::Rows)
Q_DECLARE_METATYPE(Calculation::Reading)

namespace {

// Builds the three workbooks and runs a whole calculation on them. The byte arrays have names
// because bytesView() gets views of them, and they must exist until runCalculation() returns.
Calculation::CalculationResult calculate(const Rows &akt, const Rows &leftover, const Rows &menu,
                                         const Core::AppTexts &texts,
                                         Calculation::Reading reading = Calculation::Reading::OneAfterAnother)
{
    const QByteArray a = workbook(akt);
    const QByteArray l = workbook(leftover);
    const QByteArray m = workbook(menu);
    return Calculation::runCalculation(Calculation::bytesView(a), Calculation::bytesView(l),
                                       Calculation::bytesView(m), texts, reading);
}

// Every part of the archive in its order, by name, with its unpacked bytes: what a spreadsheet
// program reads. How the parts are packed is the workbook writer's own affair.
QJsonArray partsOf(const QByteArray &archive)
{
    // Python's zipfile serves as an independent reader. The script prints a list of pairs, name
    // and content in hex, in the order of the archive's directory, so both the order and each byte
    // can be compared as JSON.
    QProcess python;
    python.start(QStringLiteral(KORVANE_PYTHON3),
                 {u"-c"_s, u"import io,json,sys,zipfile\n"
                           "z=zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))\n"
                           "print(json.dumps([[i.filename,z.read(i).hex()] for i in z.infolist()]))"_s});
    python.write(archive);
    // The script reads its input to the end, so it would wait until the timeout if the channel
    // stayed open.
    python.closeWriteChannel();
    // Any failure gives an empty array. A caller must check for that, because two failed runs
    // would otherwise look like two equal archives.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so the caller has to
// test the result.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonArray sheetsOf(const QByteArray &report)
{
    return dump(report)[u"sheets"_s].toArray();
}

// ref -> value of every stored cell of a sheet whose column is one of `columns`.
QJsonObject cellsIn(const QJsonValue &sheet, const QString &columns)
{
    // The column is judged by the first letter of the reference only, which is enough for sheets
    // that do not reach AA. Cells without a stored value are absent from the object, so comparing
    // whole objects also proves which cells are empty.
    QJsonObject cells;
    for (const QJsonValue cell : sheet[u"cells"_s].toArray()) {
        const QString ref = cell[u"ref"_s].toString();
        if (columns.contains(ref.at(0)))
            cells[ref] = cell[u"value"_s];
    }
    return cells;
}

// BURGER is sold as Burger, so the tests depend on dishes being matched without regard to case.
// Onion appears in no Leftover below and becomes a row that only the Menu names.
const Rows burgerMenu{
    {u"Menu"_s, u"Bun"_s, u"Beef"_s, u"Onion"_s}, {u"BURGER"_s, 1, 0.15, 0.02}, {u"Soup"_s, 0, 0.3, 0}};
// Tea is in no recipe: it uses up nothing.
const Rows sales{{u"Item"_s, u"Qty"_s}, {u"Burger"_s, 10}, {u"Tea"_s, 3}, {u"Soup"_s, 2}};

} // namespace

// Follows the optional price column from the Leftover sheet through values and totals to the
// finished report, and makes sure that a Leftover without one still gives the earlier report.
class TestPrices : public QObject
{
    Q_OBJECT

private slots:
    void readsThePriceColumn_data();
    void readsThePriceColumn();
    void valuesTotalsAndTheReport_data();
    void valuesTotalsAndTheReport();
    void largestShortages_data();
    void largestShortages();
    void withoutPricesTheReportIsUnchanged_data();
    void withoutPricesTheReportIsUnchanged();
};

// A price column is recognized by its header, in English or Russian, ignoring case and surrounding
// spaces, from column E onwards. An empty price is no price, whereas an unreadable one is a price
// of 0 with a note.
void TestPrices::readsThePriceColumn_data()
{
    QTest::addColumn<Rows>("leftover");
    QTest::addColumn<bool>("hasPrices");
    QTest::addColumn<QVariantList>("prices");     // one per row; an invalid QVariant for none
    QTest::addColumn<QStringList>("zeroCells");   // what the data check names as read as 0
    QTest::addColumn<QList<double>>("boughtQty"); // column D stays the purchases

    const QVariant none;
    // The four fixed columns; each case appends its own headers to them.
    const Row header{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s};
    // The 12 stands under Note, so it must not be taken for a price although it would read as one.
    QTest::newRow("no price column") << Rows{header + Row{u"Note"_s}, {u"Beef"_s, 3, 1, 2, u"12"_s}} << false
                                     << QVariantList{none} << QStringList{} << QList<double>{2};
    // A missing cell and one holding only a space are both treated as empty, without a note.
    QTest::newRow("Price in E, an empty cell has none")
        << Rows{header + Row{u"Price"_s},
                {u"Beef"_s, 3, 1, 2, 1.5},
                {u"Bun"_s, 1, 1, 1},
                {u"Salt"_s, 1, 1, 1, u" "_s}}
        << true << QVariantList{1.5, none, none} << QStringList{} << QList<double>{2, 1, 1};
    QTest::newRow("spaced capitals in G")
        << Rows{header + Row{u"Note"_s, u"Supplier"_s, u" ЦЕНА "_s}, {u"Beef"_s, 3, 1, 2, 7, u"x"_s, 2}}
        << true << QVariantList{2.0} << QStringList{} << QList<double>{2};
    QTest::newRow("two price columns, the first counts")
        << Rows{header + Row{u"цена"_s, u"Price"_s}, {u"Beef"_s, 3, 1, 2, 3, 4}} << true << QVariantList{3.0}
        << QStringList{} << QList<double>{2};
    // Column D means purchases whatever its header says, so the 2 below it is a quantity and no
    // prices are found.
    QTest::newRow("a price header in D is the purchases")
        << Rows{{u"Product"_s, u"Start"_s, u"End"_s, u"Price"_s}, {u"Beef"_s, 3, 1, 2}} << false
        << QVariantList{none} << QStringList{} << QList<double>{2};
    QTest::newRow("decimal comma as text") << Rows{header + Row{u"Price"_s}, {u"Beef"_s, 3, 1, 2, u"12,50"_s}}
                                           << true << QVariantList{12.5} << QStringList{} << QList<double>{2};
    // Beef and Bun get a price of 0, and their cells E2 and E3 are named. The last row has no
    // product name, so it is skipped as a whole and its unreadable price gives no note.
    QTest::newRow("formula and text count as 0 and are named")
        << Rows{header + Row{u"Price"_s},
                {u"Beef"_s, 3, 1, 2, formula(u"=2*3"_s)},
                {u"Bun"_s, 1, 1, 1, u"cheap"_s},
                {u""_s, 1, 1, 1, u"no name, not read"_s}}
        << true << QVariantList{0.0, 0.0} << QStringList{u"E2"_s, u"E3"_s} << QList<double>{2, 1};
}

void TestPrices::readsThePriceColumn()
{
    QFETCH(Rows, leftover);
    QFETCH(bool, hasPrices);
    QFETCH(QVariantList, prices);
    QFETCH(QStringList, zeroCells);
    QFETCH(QList<double>, boughtQty);

    Calculation::DataCheck check;
    const Calculation::LeftoverRows read =
        Calculation::readLeftover(Calculation::bytesView(workbook(leftover)), &check);
    QCOMPARE(read.hasPrices, hasPrices);
    // Sizes first: the loop below indexes the rows and the expected lists together.
    QCOMPARE(read.rows.size(), prices.size());
    for (qsizetype i = 0; i < prices.size(); ++i) {
        // An absent price and a price of 0 are different results, so presence is compared before
        // the value.
        QCOMPARE(read.rows[i].price.has_value(), prices[i].isValid());
        if (prices[i].isValid())
            QCOMPARE(*read.rows[i].price, prices[i].toDouble());
        QCOMPARE(read.rows[i].boughtQty, boughtQty[i]);
    }
    QStringList named;
    // Nothing but unreadable Leftover cells may be reported here; the cell names are then compared
    // in order.
    for (const Calculation::DataFinding &f : check.findings({})) {
        QCOMPARE(f.kind, Calculation::FindingKind::ReadAsZero);
        QCOMPARE(f.workbook, Calculation::SourceWorkbook::Leftover);
        named.append(f.cell);
    }
    QCOMPARE(named, zeroCells);
}

// The two rows vary language and reading mode together. Expected numbers are the same for both, so
// reading at once must not change a result.
void TestPrices::valuesTotalsAndTheReport_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<Calculation::Reading>("reading");
    QTest::newRow("English") << false << Calculation::Reading::OneAfterAnother;
    QTest::newRow("Russian, read at once") << true << Calculation::Reading::AllAtOnce;
}

// Values from the unrounded difference and price; a product that only the Menu names, a row with
// an empty price and a price read as 0 take no part in the shortage list.
void TestPrices::valuesTotalsAndTheReport()
{
    QFETCH(bool, russian);
    QFETCH(Calculation::Reading, reading);
    const Core::AppTexts &texts = Core::textsFor(russian);
    // Beef uses 0.15 * 10 + 0.3 * 2 = 2.1, so 3 + 1 - 2.1 = 1.9 should be left, and 0.5 gives
    // -1.4. Bun should have 20 - 10 = 10 left, and 4 gives -6. Milk is in no recipe, so its 3
    // surplus come from the counts alone.
    const Rows leftover{{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s, u"Price"_s},
                        {u"Beef"_s, 3, 0.5, 1, 12.5},              // -1.4 short
                        {u"Bun"_s, 20, 4, 0, u"0,2"_s},            // -6 short
                        {u"Salt"_s, 1, 1, 0},                      // no price
                        {u"Milk"_s, 2, 5, 0, 1},                   // +3
                        {u"Cheese"_s, 1, 0, 0, formula(u"=1"_s)}}; // price 0
    const Calculation::CalculationResult result = calculate(sales, leftover, burgerMenu, texts, reading);
    QCOMPARE(result.prices, Calculation::Prices::Present);
    // The five Leftover rows keep their order and Onion follows, as it is known from the Menu
    // only.
    QCOMPARE(result.rows.size(), 6);
    QCOMPARE(result.rows[5].name, u"Onion"_s);
    QVERIFY(!result.rows[5].price); // only in the Menu

    // Spelled out from the inputs instead of using the rounded -1.4: end minus (start plus bought
    // minus used), times the price. That gives -17.5 for Beef, and the next line -1.2 for Bun.
    const double beef = (0.5 - (3 + 1 - (0.0 + 0.15 * 10 + 0.3 * 2))) * 12.5;
    const double bun = (4.0 - (20 + 0 - 10)) * 0.2;
    QCOMPARE(*Calculation::differenceValue(result.rows[0]), beef);
    QCOMPARE(*Calculation::differenceValue(result.rows[1]), bun);
    const Calculation::ValueTotals totals = Calculation::valueTotals(result.rows);
    // Shortages and surpluses are summed apart, -18.7 and 3, and net is their sum, -15.7.
    QCOMPARE(totals.shortage, beef + bun);
    QCOMPARE(totals.surplus, 3.0);
    QCOMPARE(totals.net, beef + bun + 3.0);
    // Salt and Onion have no price. Cheese has one, although it was read as 0, and so is not
    // counted.
    QCOMPARE(totals.withoutPrice, 2);

    // The price read as 0 is named by the data check.
    QCOMPARE(result.findings.size(), 1);
    QCOMPARE(result.findings[0].cell, u"E6"_s);

    const QJsonArray sheets = sheetsOf(result.report);
    // The report itself, the items not in the Menu, and the summary that is added when prices are
    // present.
    QCOMPARE(sheets.size(), 3);
    QCOMPARE(sheets[1][u"title"_s].toString(), texts.notInMenu);
    // Rounded as every report number; empty for Salt (row 4) and Onion (row 7).
    const QJsonObject expectedTotal{{u"G1"_s, texts.price}, {u"H1"_s, texts.differenceValue},
                                    {u"G2"_s, 12.5},        {u"H2"_s, -17.5},
                                    {u"G3"_s, 0.2},         {u"H3"_s, -1.2},
                                    {u"G5"_s, 1},           {u"H5"_s, 3},
                                    {u"G6"_s, 0},           {u"H6"_s, 0}};
    QCOMPARE(cellsIn(sheets[0], u"GH"_s), expectedTotal);
    // A header and six products in six columns: the price columns leave the earlier ones
    // completely filled.
    QCOMPARE(cellsIn(sheets[0], u"ABCDEF"_s).size(), 6 * 7);

    const QJsonValue summary = sheets[2];
    const QString title = texts.summary;
    QCOMPARE(summary[u"title"_s].toString(), title);
    // Totals fill rows 1 to 4, the shortage list has its header in row 7 and begins in row 8.
    // Since all columns are compared, rows 5 and 6 must be empty, and Cheese, with a shortage
    // worth 0, must not be listed.
    const QJsonObject expectedSummary{{u"A1"_s, texts.shortageValue},
                                      {u"B1"_s, -18.7},
                                      {u"A2"_s, texts.surplusValue},
                                      {u"B2"_s, 3},
                                      {u"A3"_s, texts.netValue},
                                      {u"B3"_s, -15.7},
                                      {u"A4"_s, texts.productsWithoutPrice},
                                      {u"B4"_s, 2},
                                      {u"A7"_s, texts.product},
                                      {u"B7"_s, texts.differenceValue},
                                      {u"A8"_s, u"Beef"_s},
                                      {u"B8"_s, -17.5},
                                      {u"A9"_s, u"Bun"_s},
                                      {u"B9"_s, -1.2}};
    QCOMPARE(cellsIn(summary, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"_s), expectedSummary);
    for (const QJsonValue cell : summary[u"cells"_s].toArray()) {
        const QString ref = cell[u"ref"_s].toString();
        // References are known from the comparison above, so an ending of 7 can only mean the
        // header row. There both cells are text; elsewhere column A is text and column B holds
        // numbers.
        QCOMPARE(cell[u"bold"_s].toBool(), ref.endsWith(u'7'));
        QCOMPARE(cell[u"type"_s].toString(), ref.startsWith(u'A') || ref.endsWith(u'7') ? u"s"_s : u"n"_s);
        QCOMPARE(cell[u"borders"_s].toArray().first().toString(), u"medium"_s);
    }

    const QJsonArray charts = summary[u"charts"_s].toArray();
    QCOMPARE(charts.size(), 1);
    // A sheet title in a formula is put in quotes because it may contain spaces or letters outside
    // ASCII.
    const QString sheetRef = u"'"_s + title + u"'!"_s;
    // The chart refers to cells instead of carrying copies of the values. Its ranges must end with
    // the last listed shortage, row 9 for two products.
    const QJsonObject expectedChart{
        {u"kind"_s, u"barChart"_s},
        {u"barDir"_s, u"bar"_s},
        {u"title"_s, texts.largestShortages},
        {u"series"_s, QJsonArray{QJsonObject{{u"name"_s, QString(sheetRef + u"$B$7"_s)},
                                             {u"categories"_s, QString(sheetRef + u"$A$8:$A$9"_s)},
                                             {u"values"_s, QString(sheetRef + u"$B$8:$B$9"_s)}}}},
        {u"from"_s, QJsonArray{3, 6}},
        {u"to"_s, QJsonArray{9, 24}}};
    QCOMPARE(charts[0].toObject(), expectedChart);
    // Only the summary may have a chart.
    for (qsizetype i = 0; i < 2; ++i)
        QVERIFY(sheets[i][u"charts"_s].toArray().isEmpty());
}

// Expected numbers are positions in the report rows, not values. The first case sorts -3, -2, -1
// to 3, 5, 0 and leaves out zero, surplus and the row without a price.
void TestPrices::largestShortages_data()
{
    QTest::addColumn<QList<double>>("values"); // difference values; NaN for a row without a price
    QTest::addColumn<QList<qsizetype>>("expected");
    const double none = std::nan("");
    QTest::newRow("most negative first, no shortage left out")
        << QList<double>{-1, 0, 5, -3, none, -2} << QList<qsizetype>{3, 5, 0};
    // Both -5 come before both -2, and within each pair the earlier row is first, so the sort has
    // to be stable.
    QTest::newRow("equal values keep report-row order")
        << QList<double>{-2, -5, -2, -5} << QList<qsizetype>{1, 3, 0, 2};
    // Of twelve shortages the two smallest, at positions 0 and 1, fall away.
    QTest::newRow("at most ten") << QList<double>{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12}
                                 << QList<qsizetype>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    QTest::newRow("nothing short") << QList<double>{0, 1, none} << QList<qsizetype>{};
    // -0.004 would be printed as 0 and is left out, while -0.006 rounds to -0.01 and stays.
    QTest::newRow("what rounds to 0 is no shortage")
        << QList<double>{-1e-12, -0.004, -0.006} << QList<qsizetype>{2};
}

void TestPrices::largestShortages()
{
    QFETCH(QList<double>, values);
    QFETCH(QList<qsizetype>, expected);
    QList<ReportRow> rows;
    for (const double value : values) {
        // A difference of -1 times a price of -value gives the value.
        ReportRow row{u"p"_s, 1, 0, 0, 0};
        // NaN marks a row without a price here. It is unequal even to itself, so it takes isnan()
        // to find it. The price stays unset for such a row.
        if (!std::isnan(value))
            row.price = -value;
        rows.append(row);
    }
    QCOMPARE(Calculation::largestShortages(rows), expected);
}

void TestPrices::withoutPricesTheReportIsUnchanged_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("golden");
    QTest::newRow("English") << false << u"report-without-prices-en.xlsx"_s;
    QTest::newRow("Russian") << true << u"report-without-prices-ru.xlsx"_s;
}

// A Leftover without a price column gives the report the program wrote before prices existed:
// the same parts in the same order, each byte for byte. The kept reports were written from these
// same three workbooks; a deliberate change of the report writes them anew with korvane-calc.
void TestPrices::withoutPricesTheReportIsUnchanged()
{
    QFETCH(bool, russian);
    QFETCH(QString, golden);
    // The fifth column is a Note, which tells the reader that an additional column alone does not
    // bring in prices.
    const Rows leftover{{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s, u"Note"_s},
                        {u"Beef"_s, 3, 0.5, 1, u"counted twice"_s},
                        {u"Bun"_s, 20, 4, 0},
                        {u"Salt"_s, 1, 1, 0}};
    const Calculation::CalculationResult result =
        calculate(sales, leftover, burgerMenu, Core::textsFor(russian));
    QCOMPARE(result.prices, Calculation::Prices::Absent);
    // The kept report is looked up relative to the test's sources or build directory, so the
    // working directory does not matter.
    const QByteArray kept = fileBytes(QFINDTESTDATA(u"testdata/"_s + golden));
    // A missing file would give empty bytes; stopping here names the cause before the archives are
    // compared.
    QVERIFY(!kept.isEmpty());
    const QJsonArray keptParts = partsOf(kept);
    // partsOf() returns nothing on failure, and two empty results would be equal. Asking for a
    // minimum of parts keeps the last comparison meaningful.
    QVERIFY(keptParts.size() >= 5);
    QCOMPARE(partsOf(result.report), keptParts);
}

// No window is opened; a QCoreApplication is enough for the QProcess in partsOf().
QTEST_GUILESS_MAIN(TestPrices)
#include "tst_prices.moc"
