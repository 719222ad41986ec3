// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/readers.h"
#include "app/calculation/report.h"
#include "app/calculation/sales.h"
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "xlsx/sheetgrid.h"

#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;
using Calculation::ReportRow;

namespace {

// The four entries are equal, so a comparison with them does not depend on the order in which the
// sides are listed.
QJsonArray medium()
{
    return QJsonArray{u"medium"_s, u"medium"_s, u"medium"_s, u"medium"_s};
}

// What openpyxl reads back of one cell: its kind ("s" text, "n" number) and value.
struct ReadCell
{
    QString ref;
    QString type;
    // A JSON value keeps text and number apart, so "12" stored as text does not compare equal to
    // the number 12.
    QJsonValue value;
};

// The column letter is counted up from A, so index 0 gives A1 and index 5 gives F1. This holds for
// at most 26 columns.
QList<ReadCell> expectHeader(const QStringList &texts)
{
    QList<ReadCell> cells;
    for (qsizetype i = 0; i < texts.size(); ++i)
        cells.append({QString(QChar(char16_t(u'A' + i))) + u"1"_s, u"s"_s, texts[i]});
    return cells;
}

// Every stored cell of the sheet is one of `expected`, in order, with the report's style.
void compareSheet(const QJsonObject &sheet, const QString &title, const QList<ReadCell> &expected)
{
    QCOMPARE(sheet[u"title"_s].toString(), title);
    const QJsonArray cells = sheet[u"cells"_s].toArray();
    // The sizes are compared before the loop, as a mismatch returns here and keeps expected[i]
    // within its list.
    QCOMPARE(cells.size(), expected.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QJsonObject cell = cells[i].toObject();
        const QString ref = cell[u"ref"_s].toString();
        QCOMPARE(ref, expected[i].ref);
        QCOMPARE(cell[u"type"_s].toString(), expected[i].type);
        QCOMPARE(cell[u"value"_s], expected[i].value);
        // Only the header is bold. The length check separates row 1 from later rows that also end
        // in 1: "A1" has two characters, "A11" three.
        QCOMPARE(cell[u"bold"_s].toBool(), ref.endsWith(u"1"_s) && ref.size() == 2);
        QCOMPARE(cell[u"borders"_s].toArray(), medium());
        QCOMPARE(cell[u"format"_s].toString(), u"General"_s);
        QVERIFY(cell[u"fill"_s].isNull());
    }
    // The whole object is compared, so a width set on another column fails just as a wrong width
    // of column A does.
    QCOMPARE(sheet[u"widths"_s].toObject(), (QJsonObject{{u"A"_s, 25}}));
}

ReadCell text(const QString &ref, const QString &value)
{
    return {ref, u"s"_s, value};
}
ReadCell number(const QString &ref, double value)
{
    return {ref, u"n"_s, value};
}

// The archive with the times of its entries blanked: two reports written a moment apart compare
// by everything else.
QByteArray withoutTimes(QByteArray bytes)
{
    // Each "PK" is only a candidate, since the two letters can also occur in names or packed data;
    // the next two bytes decide. The bound of 16 bytes covers the furthest field touched, 4 bytes
    // at offset 12.
    for (qsizetype at = bytes.indexOf("PK"); at >= 0 && at + 16 <= bytes.size();
         at = bytes.indexOf("PK", at + 1)) {
        // Bytes 3 and 4 mark a local file header, with time and date at offset 10. Bytes 1 and 2
        // mark a central directory entry, which has them at offset 12. Four bytes replace four, so
        // the positions of everything else stay as they were.
        if (bytes[at + 2] == 3 && bytes[at + 3] == 4)
            bytes.replace(at + 10, 4, QByteArray(4, '\0'));
        else if (bytes[at + 2] == 1 && bytes[at + 3] == 2)
            bytes.replace(at + 12, 4, QByteArray(4, '\0'));
    }
    return bytes;
}

} // namespace

// Most checks write a report, read the stored cells back through TestWorkbooks::dump() and compare
// them with a list of expected cells. The last ones also hold a report begun as a ReportDraft
// against one written whole by makeReport().
class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void englishReportWithMissingItems();
    void russianReportWithoutMissingItems();
    void emptyReportHasOnlyTheHeader();
    void nonFiniteNumbersKeepTheWorkbookValid();
    void namesStayPlainText();
    void reportBegunFromTheLeftoverIsTheSame_data();
    void reportBegunFromTheLeftoverIsTheSame();
    void roundedToZeroIsStoredAsZero();
};

void TestReport::englishReportWithMissingItems()
{
    Calculation::AktQuantities akt;
    akt[u"Burger"_s] = 3;
    akt[u"Soup"_s] = 2.675;
    akt[u"12"_s] = 1;
    // The numbers are name, start, bought, sold, end. 0.125 is exact in binary, and the tie goes
    // away from zero: 0.13, and -0.13 for the negative. 1.005 is held slightly below its decimal
    // value, so it is stored as 1.0.
    const QList<ReportRow> rows{{u"Flour"_s, 10, 5, 12.345, 2}, {u"12"_s, 1.005, 0.125, -0.125, 0}};
    // Burger is in akt but not in the list of missing names, so it must not appear in the report.
    const QByteArray bytes = Calculation::makeReport(rows, {u"Soup"_s, u"12"_s}, akt, Core::englishTexts());

    const QJsonArray sheets = TestWorkbooks::dump(bytes)[u"sheets"_s].toArray();
    QCOMPARE(sheets.size(), 2);
    QList<ReadCell> total =
        expectHeader({u"Product"_s, u"Start"_s, u"Bought"_s, u"Sold"_s, u"End"_s, u"Difference"_s});
    // The difference comes from the unrounded values: 2 - (10 + 5 - 12.345) = -0.6549999999999994.
    total << text(u"A2"_s, u"Flour"_s) << number(u"B2"_s, 10) << number(u"C2"_s, 5) << number(u"D2"_s, 12.35)
          << number(u"E2"_s, 2) << number(u"F2"_s, -0.65);
    // A name that looks like a number stays text. The difference -1.255 is -1.25499... in binary,
    // so it stores -1.25.
    total << text(u"A3"_s, u"12"_s) << number(u"B3"_s, 1.0) << number(u"C3"_s, 0.13) << number(u"D3"_s, -0.13)
          << number(u"E3"_s, 0) << number(u"F3"_s, -1.25);
    compareSheet(sheets[0].toObject(), u"Total"_s, total);

    // The rows follow the list given to makeReport(), with the quantities looked up in akt. 2.675
    // is slightly less than that in binary, so it rounds to 2.67 and not 2.68.
    QList<ReadCell> missing = expectHeader({u"Item"_s, u"Sold"_s});
    missing << text(u"A2"_s, u"Soup"_s) << number(u"B2"_s, 2.67) << text(u"A3"_s, u"12"_s)
            << number(u"B3"_s, 1);
    compareSheet(sheets[1].toObject(), u"Not in Menu"_s, missing);
}

void TestReport::russianReportWithoutMissingItems()
{
    const QList<ReportRow> rows{{u"Мука"_s, 1, 2, 3, 4}};
    const QByteArray bytes = Calculation::makeReport(rows, {}, {}, Core::russianTexts());
    const QJsonArray sheets = TestWorkbooks::dump(bytes)[u"sheets"_s].toArray();
    // With no missing names the second sheet is left out altogether, not written empty.
    QCOMPARE(sheets.size(), 1);
    QList<ReadCell> total =
        expectHeader({u"Продукт"_s, u"Начало"_s, u"Куплено"_s, u"Продано"_s, u"Конец"_s, u"Разница"_s});
    // The difference is 4 - (1 + 2 - 3) = 4; the 3 sold is taken from the row as given.
    total << text(u"A2"_s, u"Мука"_s) << number(u"B2"_s, 1) << number(u"C2"_s, 2) << number(u"D2"_s, 3)
          << number(u"E2"_s, 4) << number(u"F2"_s, 4);
    compareSheet(sheets[0].toObject(), u"Итого"_s, total);

    Calculation::AktQuantities akt;
    akt[u"Чай"_s] = 1;
    // The same rows with one missing name bring the second sheet back, now with its Russian title
    // and header.
    const QJsonArray withMissing =
        TestWorkbooks::dump(Calculation::makeReport(rows, {u"Чай"_s}, akt, Core::russianTexts()))[u"sheets"_s]
            .toArray();
    QCOMPARE(withMissing.size(), 2);
    QList<ReadCell> missing = expectHeader({u"Позиция"_s, u"Продано"_s});
    missing << text(u"A2"_s, u"Чай"_s) << number(u"B2"_s, 1);
    compareSheet(withMissing[1].toObject(), u"Нет в меню"_s, missing);
}

void TestReport::emptyReportHasOnlyTheHeader()
{
    const QJsonArray sheets =
        TestWorkbooks::dump(Calculation::makeReport({}, {}, {}, Core::englishTexts()))[u"sheets"_s].toArray();
    QCOMPARE(sheets.size(), 1);
    // The first sheet and its header are written even when there is no row to put under them.
    compareSheet(sheets[0].toObject(), u"Total"_s,
                 expectHeader({u"Product"_s, u"Start"_s, u"Bought"_s, u"Sold"_s, u"End"_s, u"Difference"_s}));
}

void TestReport::nonFiniteNumbersKeepTheWorkbookValid()
{
    // A quantity typed as 1e999 reads as infinity; a workbook cannot store it as a number.
    const double inf = std::numeric_limits<double>::infinity();
    // The difference is 1 - (inf + inf - 0) = -inf, so one infinite input also reaches a
    // calculated column.
    const QList<ReportRow> rows{{u"Salt"_s, inf, inf, 0, 1}};
    const QJsonArray sheets =
        TestWorkbooks::dump(Calculation::makeReport(rows, {}, {}, Core::englishTexts()))[u"sheets"_s]
            .toArray();
    QList<ReadCell> total =
        expectHeader({u"Product"_s, u"Start"_s, u"Bought"_s, u"Sold"_s, u"End"_s, u"Difference"_s});
    // The infinite values are expected as text cells, while the finite numbers of the same row
    // stay numbers.
    total << text(u"A2"_s, u"Salt"_s) << text(u"B2"_s, u"inf"_s) << text(u"C2"_s, u"inf"_s)
          << number(u"D2"_s, 0) << number(u"E2"_s, 1) << text(u"F2"_s, u"-inf"_s);
    compareSheet(sheets[0].toObject(), u"Total"_s, total);
}

void TestReport::namesStayPlainText()
{
    // Names come from other people's workbooks: a leading "=" must not become a formula, and markup
    // or control characters must not break the file.
    const QStringList names{u"=1+2"_s, u"<b>&amp;\"'</b>"_s, u"Tab\there"_s, u"Ёжик 🍔"_s, u"bell\u0007"_s};
    QList<ReportRow> rows;
    for (const QString &name : names)
        rows.append({name, 1, 0, 0, 1});
    Calculation::AktQuantities akt;
    akt[u"=SUM(A1:A9)"_s] = 1;
    const QByteArray bytes = Calculation::makeReport(rows, {u"=SUM(A1:A9)"_s}, akt, Core::englishTexts());
    const QJsonArray sheets = TestWorkbooks::dump(bytes)[u"sheets"_s].toArray();
    const QJsonArray cells = sheets[0][u"cells"_s].toArray();
    // openpyxl shows a control character in its escaped form (_x0007_); our reader decodes it.
    const xlsx::SheetGrid grid = xlsx::readFirstSheet(Calculation::bytesView(bytes));
    // The grid counts rows from 0 with the header as row 0, so row names.size() holds the last
    // name, the one with the control character. The loop below leaves that name out.
    QCOMPARE(QString::fromStdString(xlsx::cellText(grid.cell(names.size(), 0))), names.last());
    for (qsizetype i = 0; i < names.size() - 1; ++i) {
        // The cells form one flat list, row after row with six to a row. Skipping the header, name
        // i stands at 6 * (i + 1): index 6 is A2, index 12 is A3.
        const QJsonObject cell = cells[6 * (i + 1)].toObject();
        QCOMPARE(cell[u"type"_s].toString(), u"s"_s);
        QCOMPARE(cell[u"value"_s].toString(), names[i]);
    }
    // The second sheet has two columns, so index 2 is the first cell after its header, A2.
    const QJsonObject missing = sheets[1][u"cells"_s].toArray()[2].toObject();
    QCOMPARE(missing[u"type"_s].toString(), u"s"_s);
    QCOMPARE(missing[u"value"_s].toString(), u"=SUM(A1:A9)"_s);
}

using SoldList = QList<std::pair<QString, double>>;

// The row is taken by value, so the caller's row keeps its own price.
ReportRow priced(ReportRow row, std::optional<double> price)
{
    row.price = price;
    return row;
}

void TestReport::reportBegunFromTheLeftoverIsTheSame_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<QList<ReportRow>>("leftover");
    QTest::addColumn<SoldList>("sold");
    QTest::addColumn<bool>("withPrices");
    QTest::addColumn<bool>("russian");
    // Salt has no stock at all, and Соль and Salt are separate products. The fourth number, sold,
    // is 0 throughout, because sales come in later through buildReport().
    const QList<ReportRow> stock{
        {u"Соль"_s, 2, 1.5, 0, 3}, {u"Salt"_s, 0, 0, 0, 0}, {u"Мука"_s, 10, 0, 0, 4.25}};
    const QList<ReportRow> pricedStock{priced(stock[0], 1.25), stock[1], priced(stock[2], 80)};
    // The sales of Мука match its stock exactly: 4.25 - (10 + 0 - 5.75) = 0. The sold name соль
    // differs in letter case from the Соль of the stock.
    QTest::newRow("sold from the Leftover")
        << stock << SoldList{{u"Мука"_s, 5.75}, {u"соль"_s, 0.5}} << false << false;
    // Сахар and Перец are not in the stock, and Salt sells 2 out of nothing, which gives a
    // difference of 0 - (0 + 0 - 2) = 2.
    QTest::newRow("sold beyond the Leftover")
        << stock << SoldList{{u"Сахар"_s, 1}, {u"Salt"_s, 2}, {u"Перец"_s, 0.125}} << false << true;
    QTest::newRow("infinite sales") << stock << SoldList{{u"Salt"_s, inf}, {u"Сахар"_s, 1}} << false << false;
    // Here the infinity is already in the stock, before any sale is known: the difference of Salt
    // is 2 - (inf + 1 - 0) = -inf.
    QTest::newRow("infinite stock") << QList<ReportRow>{{u"Salt"_s, inf, 1, 0, 2}, {u"Мука"_s, 1, 1, 0, 1}}
                                    << SoldList{{u"Мука"_s, 1}} << false << false;
    // The draft starts from an empty list, so the product rows can come only from the sales.
    QTest::newRow("no Leftover") << QList<ReportRow>{} << SoldList{{u"Сахар"_s, 3}} << false << true;
    // Prices are switched on for the report, yet Salt has none of its own and Сахар has no stock
    // row that could carry one.
    QTest::newRow("some prices") << pricedStock << SoldList{{u"Мука"_s, 5.75}, {u"Сахар"_s, 1}} << true
                                 << true;
    QTest::newRow("an infinite price") << QList<ReportRow>{priced(stock[0], inf), priced(stock[2], 3)}
                                       << SoldList{{u"Мука"_s, 1}} << true << false;
    // The price of 1e308 and the difference of about 1e10 are both finite, but their product is
    // beyond the largest double, about 1.8e308, and turns infinite.
    QTest::newRow("an infinite difference value")
        << QList<ReportRow>{priced(stock[0], 1e308), priced(stock[2], 3)} << SoldList{{u"Соль"_s, 1e10}}
        << true << false;
}

void TestReport::reportBegunFromTheLeftoverIsTheSame()
{
    QFETCH(QList<ReportRow>, leftover);
    QFETCH(SoldList, sold);
    QFETCH(bool, withPrices);
    QFETCH(bool, russian);
    const Core::AppTexts &texts = Core::textsFor(russian);
    // The draft and makeReport() must be given the same setting, or the two reports would not be
    // comparable.
    const auto prices = withPrices ? Calculation::Prices::Present : Calculation::Prices::Absent;
    Calculation::SoldMap soldMap;
    for (const auto &[product, quantity] : sold)
        soldMap[product] = quantity;
    const QList<ReportRow> rows = Calculation::buildReport(leftover, soldMap);
    Calculation::AktQuantities akt;
    akt[u"Пицца"_s] = 2;
    // One missing name makes both ways write the second sheet too, so the comparison covers it.
    const QStringList missing{u"Пицца"_s};
    // The draft sees only the Leftover, the texts and the price setting; the finished rows reach
    // it in finish().
    Calculation::ReportDraft draft(leftover, texts, prices);
    // finish() is called on an rvalue, so the draft is spent afterwards and must not be used
    // again.
    const QByteArray begun = std::move(draft).finish(rows, missing, akt, texts);
    // Apart from the entry times the archives must agree byte for byte, including the order and
    // packing of their entries.
    QCOMPARE(withoutTimes(begun), withoutTimes(Calculation::makeReport(rows, missing, akt, texts, prices)));
}

// A difference of -0.004 rounds to zero from below: the cell holds 0, not a negative zero that a
// spreadsheet may show as "-0", whether the report was begun from the Leftover or written whole;
// the screen's "0" for it is the report's own.
void TestReport::roundedToZeroIsStoredAsZero()
{
    // Milk gives 0.996 - 1 = -0.004, and with a price of 1 its value is -0.004 as well. Salt gives
    // 0.002 and reaches zero from above, without a price.
    const QList<ReportRow> leftover{priced({u"Milk"_s, 1, 0, 0, 0.996}, 1), {u"Salt"_s, 1, 0, 0, 1.002}};
    Calculation::SoldMap sold;
    sold[u"Milk"_s] = 0;
    const QList<ReportRow> rows = Calculation::buildReport(leftover, sold);
    const Core::AppTexts &texts = Core::englishTexts();
    Calculation::ReportDraft draft(leftover, texts, Calculation::Prices::Present);
    // The braced list keeps both byte arrays alive for the whole loop, so the reference stays
    // valid.
    for (const QByteArray &bytes :
         {Calculation::makeReport(rows, {}, {}, texts, Calculation::Prices::Present),
          std::move(draft).finish(rows, {}, {}, texts)}) {
        // The number texts of the first sheet as stored, "F2=0", for what a spreadsheet reads.
        QProcess python;
        // The script takes the digits straight from the XML. Once parsed as numbers, 0 and -0
        // compare equal and the sign would go unnoticed.
        python.start(QStringLiteral(KORVANE_PYTHON3),
                     {u"-c"_s, u"import io, re, sys, zipfile\n"
                               u"book = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))\n"
                               u"xml = book.read('xl/worksheets/sheet1.xml').decode()\n"
                               u"print(' '.join(a + '=' + b for a, b in "
                               u"re.findall(r'<c r=\"([A-Z]+[0-9]+)\"[^>]*><v>([^<]*)</v>', xml)))"_s});
        python.write(bytes);
        // The script reads its input to the end, so it cannot go on until this channel is closed;
        // without it the wait below would run out.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        const QStringList cells = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u' ');
        // Whole entries are compared, so "F2=-0" does not pass for "F2=0". F holds the difference
        // and H its value at the price.
        for (const QString &cell : {u"F2=0"_s, u"H2=0"_s, u"F3=0"_s})
            QVERIFY2(cells.contains(cell), qPrintable(cells.join(u' ')));
    }
}

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
