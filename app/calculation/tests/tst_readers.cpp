// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/readers.h"
#include "app/calculation/tests/testprint.h"
#include "app/calculation/tests/testworkbooks.h"
#include "xlsx/error.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestWorkbooks;
using Calculation::ReportRow;

namespace {

using Entries = QList<std::pair<QString, double>>;
using RecipeRows = QList<std::pair<QString, QList<double>>>;

// Copies the pairs out in the map's own iteration order, so the comparison in readAkt() checks the
// order of the names as well as their quantities.
Entries entries(const Calculation::AktQuantities &map)
{
    Entries result;
    for (const auto &entry : map)
        result.append(entry);
    return result;
}

// Expands each recipe with fullRecipe() first, so the expected rows can be written as plain lists
// holding one number per entry of recipeProducts, zeros included.
RecipeRows recipeRows(const Calculation::Menu &menu)
{
    RecipeRows result;
    for (const auto &[item, recipe] : menu.recipes)
        result.append({item, Calculation::fullRecipe(menu, recipe)});
    return result;
}

// The parameters follow the order of ReportRow (start, bought, end), not the column order of the
// sheet (start, end, bought). The quantity sold is fixed at 0, because the sheet read by
// readOstatok() gives none.
ReportRow row(const QString &name, double start, double bought, double end)
{
    return ReportRow{name, start, bought, 0, end};
}

// A second sheet with data, which no reader may look at.
QByteArray withLaterSheet(const Rows &first)
{
    // The second sheet has a header and well-formed rows, so a reader that went on to it would
    // return Burger 5 and Tea 1 where the tests expect an empty result.
    return workbookWithSheets(QList<SheetSpec>{
        {u"First"_s, first}, {u"Second"_s, {{u"Name"_s, u"Qty"_s}, {u"Burger"_s, 5}, {u"Tea"_s, 1}}}});
}

// Bytes that are a ZIP archive but no workbook.
QByteArray zipWithoutWorkbook()
{
    QProcess python;
    // The archive is built in memory and written through sys.stdout.buffer, because the text layer
    // of stdout takes no bytes.
    python.start(QStringLiteral(KORVANE_PYTHON3),
                 {u"-c"_s,
                  u"import io,sys,zipfile\nb=io.BytesIO()\nz=zipfile.ZipFile(b,'w')\n"
                  "z.writestr('hello.txt','hi')\nz.close()\nsys.stdout.buffer.write(b.getvalue())"_s});
    python.waitForFinished();
    return python.readAllStandardOutput();
}

} // namespace

// QTest::addColumn() and QFETCH move values by their meta type. The macro has to stand outside any
// namespace, so these lines come after the unnamed one is closed.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(RecipeRows)
Q_DECLARE_METATYPE(QList<ReportRow>)

class TestReaders : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data: the data slot fills the
    // table, then the other runs once for each row. Renaming one of a pair means renaming both.
    void normalisedName_data();
    void normalisedName();
    void readAkt_data();
    void readAkt();
    void readOstatok_data();
    void readOstatok();
    void readMenu_data();
    void readMenu();
    void unreadableBytes_data();
    void unreadableBytes();
};

void TestReaders::normalisedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Cyrillic, trimmed") << u"  Мука "_s << u"мука"_s;
    QTest::newRow("Latin") << u"FLOUR"_s << u"flour"_s;
    // Only the letter case changes. The two Cyrillic letters are not folded into one, so names
    // that differ in them stay different names.
    QTest::newRow("ё stays ё") << u"ЁЖИК"_s << u"ёжик"_s;
    QTest::newRow("е stays е") << u"ЕЖИК"_s << u"ежик"_s;
    QTest::newRow("inner double space kept") << u"Flour  A"_s << u"flour  a"_s;
    QTest::newRow("inner no-break space kept") << u"Flour\u00A0A"_s << u"flour\u00A0a"_s;
    // Both U+FEFF and the no-break space go at the ends, while the row above keeps the same space
    // inside a name. QString::trimmed() alone would leave U+FEFF in place.
    QTest::newRow("outer no-break space and mark trimmed") << u"\uFEFF\u00A0Sugar\u00A0"_s << u"sugar"_s;
    QTest::newRow("accented Latin") << u"CRÈME BRÛLÉE"_s << u"crème brûlée"_s;
    QTest::newRow("digits unchanged") << u"12"_s << u"12"_s;
}

void TestReaders::normalisedName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(Calculation::normalisedName(name), expected);
}

void TestReaders::readAkt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Entries>("expected");

    // The key is the trimmed name with its letter case: 2 + 3 = 5 for "Burger", while "burger"
    // keeps its own 1. Items of the menu differ here, as readMenu() lower-cases them.
    QTest::newRow("equal names after trimming are summed, letter case kept apart")
        << workbook({{u"Item"_s, u"Qty"_s}, {u"Burger"_s, 2}, {u" Burger "_s, 3}, {u"burger"_s, 1}})
        << Entries{{u"Burger"_s, 5}, {u"burger"_s, 1}};
    // A text counts only if the whole of it, trimmed, is a number; a comma may be the decimal
    // point. So "1.5 kg" gives 0 and not 1.5, and "1 500" gives 0 and not 1500. A row whose
    // quantity reads as 0 still keeps its entry, and negative numbers pass unchanged.
    QTest::newRow("quantities read by the number rule")
        << workbook({{u"Item"_s, u"Qty"_s},
                     {u"A"_s, u"1,5"_s},
                     {u"B"_s, u"1.5 kg"_s},
                     {u"C"_s, u"1 500"_s},
                     {u"D"_s, u"NaN"_s},
                     {u"E"_s},
                     {u"F"_s, formula(u"=1+1"_s)},
                     {u"G"_s, u" 2.5e1 "_s},
                     {u"H"_s, -4}})
        << Entries{{u"A"_s, 1.5}, {u"B"_s, 0}, {u"C"_s, 0},  {u"D"_s, 0},
                   {u"E"_s, 0},   {u"F"_s, 0}, {u"G"_s, 25}, {u"H"_s, -4}};
    // The first row is dropped by position even though it looks like data, so Burger 100 is lost.
    // Tea adds up only column B: 1 + 2 = 3, without the 50 beside it.
    QTest::newRow("header row ignored, rows without a name skipped, columns C on ignored")
        << workbook({{u"Burger"_s, 100},
                     {Cell(), 7},
                     {u"   "_s, 8},
                     {u"Tea"_s, 1, 50, u"note"_s},
                     {},
                     {u"Tea"_s, 2}})
        << Entries{{u"Tea"_s, 3}};
    // The number 12 and the text "12" must give the same key, without a decimal part, or the sum 3
    // + 1 = 4 would split into two entries.
    QTest::newRow("a whole number as name reads as its digits")
        << workbook({{u"Item"_s, u"Qty"_s}, {12, 3}, {u"12"_s, 1}}) << Entries{{u"12"_s, 4}};
    // The header is the first row of the sheet, not the first row with content; otherwise Soup
    // would be taken for the header and lost.
    QTest::newRow("an empty first row is still the header")
        << workbook({{}, {u"Soup"_s, 2}}) << Entries{{u"Soup"_s, 2}};
    QTest::newRow("empty first sheet, later sheets never read") << withLaterSheet({}) << Entries{};
}

void TestReaders::readAkt()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Entries, expected);
    // The view does not own the data, so the byte array has to stay alive and unchanged until the
    // reader returns.
    QCOMPARE(entries(Calculation::readAkt(Calculation::bytesView(bytes))), expected);
}

void TestReaders::readOstatok_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<ReportRow>>("expected");

    // Column C (2) goes to the end and column D (5) to bought, so the last two numbers swap places
    // between the sheet and row(). Column E is not read.
    QTest::newRow("B start, C end, D bought")
        << workbook({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s}, {u"Flour"_s, 10, 2, 5, u"ignored"_s}})
        << QList<ReportRow>{row(u"Flour"_s, 10, 5, 2)};
    // Nothing is summed or merged here, in contrast to readAkt(): three rows in give three rows
    // out, in sheet order.
    QTest::newRow("rows with the same name all kept, names trimmed")
        << workbook({{u"Product"_s}, {u"Flour"_s, 1, 2, 3}, {u"flour "_s, 4, 5, 6}, {u"Flour"_s, 7, 8, 9}})
        << QList<ReportRow>{row(u"Flour"_s, 1, 3, 2), row(u"flour"_s, 4, 6, 5), row(u"Flour"_s, 7, 9, 8)};
    QTest::newRow("a name alone gives zeros")
        << workbook({{u"Product"_s}, {u"Salt"_s}}) << QList<ReportRow>{row(u"Salt"_s, 0, 0, 0)};
    // "2,5" is the start, 2.5. "1 000" is no number because of its inner space, so the end is 0,
    // and "3" is the amount bought.
    QTest::newRow("rows without a name skipped, numbers as text read")
        << workbook({{u"Product"_s}, {Cell(), 1, 2, 3}, {u"Sugar"_s, u"2,5"_s, u"1 000"_s, u"3"_s}})
        << QList<ReportRow>{row(u"Sugar"_s, 2.5, 3, 0)};
    QTest::newRow("empty first sheet") << withLaterSheet({}) << QList<ReportRow>{};
}

void TestReaders::readOstatok()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<ReportRow>, expected);
    QCOMPARE(Calculation::readOstatok(Calculation::bytesView(bytes)), expected);
}

void TestReaders::readMenu_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // products lists the header names with repeats, recipeProducts has each name once, and the
    // numbers of a recipe line up with recipeProducts.
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QStringList>("recipeProducts");
    QTest::addColumn<RecipeRows>("recipes");

    // Cell A1 is not a product, whatever it says. Item names come out lower-cased, product names
    // only trimmed. Bread has no cells under Sugar and Salt, so both are 0.
    QTest::newRow("header from column B, short rows get 0")
        << workbook({{u"Menu"_s, u"Flour"_s, u" Sugar "_s, u"Salt"_s},
                     {u"Cake"_s, 0.5, u"0,2"_s},
                     {u"Bread"_s, 1}})
        << QStringList{u"Flour"_s, u"Sugar"_s, u"Salt"_s} << QStringList{u"Flour"_s, u"Sugar"_s, u"Salt"_s}
        << RecipeRows{{u"cake"_s, {0.5, 0.2, 0}}, {u"bread"_s, {1, 0, 0}}};
    // The 99 stands under the empty header cell and is dropped together with its column, which
    // moves the 3 of Salt up to the third place.
    QTest::newRow("an empty header cell leaves its column out in every row")
        << workbook({{Cell(), u"Flour"_s, u"Sugar"_s, Cell(), u"Salt"_s}, {u"Cake"_s, 1, 2, 99, 3}})
        << QStringList{u"Flour"_s, u"Sugar"_s, u"Salt"_s} << QStringList{u"Flour"_s, u"Sugar"_s, u"Salt"_s}
        << RecipeRows{{u"cake"_s, {1, 2, 3}}};
    // The rightmost Flour column decides even where its cell is empty: Cake takes 4 over 1, and
    // Pie gets 0 although the left column has 5.
    QTest::newRow("a repeated header: one entry with the rightmost quantity")
        << workbook({{Cell(), u"Flour"_s, u"Sugar"_s, u"Salt"_s, u"Flour"_s},
                     {u"Cake"_s, 1, 2, 3, 4},
                     {u"Pie"_s, 5}})
        << QStringList{u"Flour"_s, u"Sugar"_s, u"Salt"_s, u"Flour"_s}
        << QStringList{u"Flour"_s, u"Sugar"_s, u"Salt"_s}
        << RecipeRows{{u"cake"_s, {4, 2, 3}}, {u"pie"_s, {0, 0, 0}}};
    QTest::newRow("header names in two letter cases stay two products")
        << workbook({{Cell(), u"Flour"_s, u"flour"_s}, {u"Cake"_s, 1, 2}})
        << QStringList{u"Flour"_s, u"flour"_s} << QStringList{u"Flour"_s, u"flour"_s}
        << RecipeRows{{u"cake"_s, {1, 2}}};
    // " CAKE" normalises to "cake", so its 3 replaces the 1 and the item stays ahead of Pie. The
    // last row has no name and adds nothing.
    QTest::newRow("a later row of the same item replaces it at its place")
        << workbook({{Cell(), u"Flour"_s}, {u"Cake"_s, 1}, {u"Pie"_s, 2}, {u" CAKE"_s, 3}, {Cell(), 9}})
        << QStringList{u"Flour"_s} << QStringList{u"Flour"_s}
        << RecipeRows{{u"cake"_s, {3}}, {u"pie"_s, {2}}};
    QTest::newRow("quantities by the number rule")
        << workbook({{Cell(), u"A"_s, u"B"_s, u"C"_s, u"D"_s},
                     {u"Soup"_s, u"1.5 kg"_s, formula(u"=2*3"_s), error(u"#DIV/0!"_s), u"1e-3"_s}})
        << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s} << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s}
        << RecipeRows{{u"soup"_s, {0, 0, 0, 0.001}}};
    // The product lists come from the header alone, so they are filled even without a recipe.
    QTest::newRow("header only") << workbook({{u"Menu"_s, u"Flour"_s}}) << QStringList{u"Flour"_s}
                                 << QStringList{u"Flour"_s} << RecipeRows{};
    QTest::newRow("empty first sheet gives an empty Menu")
        << withLaterSheet({}) << QStringList{} << QStringList{} << RecipeRows{};
}

void TestReaders::readMenu()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, products);
    QFETCH(QStringList, recipeProducts);
    QFETCH(RecipeRows, recipes);
    const Calculation::Menu menu = Calculation::readMenu(Calculation::bytesView(bytes));
    QCOMPARE(menu.products, products);
    QCOMPARE(menu.recipeProducts, recipeProducts);
    QCOMPARE(recipeRows(menu), recipes);
}

void TestReaders::unreadableBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The kind is carried as an int, so the enum needs no meta type or printing support of its
    // own.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("descriptionStart");
    QTest::newRow("no ZIP archive") << QByteArray("name;qty\nBurger;2\n") << int(xlsx::ErrorKind::NotZip)
                                    << u"Excel format unsupported. Only .xlsx files are supported"_s;
    QTest::newRow("empty bytes") << QByteArray() << int(xlsx::ErrorKind::NotZip)
                                 << u"Excel format unsupported. Only .xlsx files are supported"_s;
    // These bytes open as an archive, so the failure comes from the later search for a workbook
    // and has a different kind.
    QTest::newRow("ZIP without a workbook")
        << zipWithoutWorkbook() << int(xlsx::ErrorKind::Corrupted) << u"Corrupted Excel file."_s;
}

void TestReaders::unreadableBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, descriptionStart);
    const std::string_view view = Calculation::bytesView(bytes);
    // The readers return different types. Wrapping each in a function without a result lets one
    // loop hold them all to the same errors.
    const std::function<void()> readers[] = {
        [&] { (void)Calculation::readAkt(view); },
        [&] { (void)Calculation::readOstatok(view); },
        [&] { (void)Calculation::readMenu(view); },
    };
    for (const auto &read : readers) {
        try {
            read();
            QFAIL("the reader did not fail");
        } catch (const xlsx::Error &e) {
            QCOMPARE(int(e.kind()), kind);
            // Only the start of the description is fixed, which leaves room for details after it.
            // The full text is passed on to show in a failure.
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(descriptionStart), e.what());
        }
    }
}

// The tests need no window system, so this main sets up a QCoreApplication only. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestReaders)
#include "tst_readers.moc"
