// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/sales.h"
#include "app/calculation/tests/testprint.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using Calculation::AktQuantities;
using Calculation::Menu;
using Calculation::ReportRow;
using Calculation::SoldMap;

namespace {

using Entries = QList<std::pair<QString, double>>;

// Adds up the portions of entries with the same spelling, starting from the 0 that `result[name]`
// yields for a new name. Spellings that differ in letter case stay separate keys, which the tests
// of `findNotInMenu` depend on.
AktQuantities akt(const Entries &entries)
{
    AktQuantities result;
    for (const auto &[name, portions] : entries)
        result[name] = result[name] + portions;
    return result;
}

// Unlike akt(), a repeated name does not add up here: the later quantity replaces the earlier one.
SoldMap soldMap(const Entries &entries)
{
    SoldMap result;
    for (const auto &[name, quantity] : entries)
        result.insertOrAssign(name, quantity);
    return result;
}

// Turns the map into a list so that QCOMPARE checks the order of the products as well as their
// quantities. Elements of a list are compared with ==, so the doubles must match exactly and not
// just nearly.
Entries entries(const SoldMap &map)
{
    Entries result;
    for (const auto &entry : map)
        result.append(entry);
    return result;
}

// A Menu as readMenu builds it: `products` with duplicates, recipes keyed by normalised names.
Menu menu(const QStringList &products, const QList<std::pair<QString, QList<double>>> &rows)
{
    Menu m;
    m.products = products;
    for (const QString &p : products) {
        // The duplicate columns disappear here while `products` keeps them: Flour, Sugar, Flour
        // leaves Flour, Sugar in `recipeProducts`.
        if (!m.recipeProducts.contains(p))
            m.recipeProducts.append(p);
    }
    for (const auto &[item, quantities] : rows) {
        Calculation::Recipe recipe;
        for (qsizetype i = 0; i < quantities.size(); ++i) {
            // A zero is left out, but the others keep their position in the row: {0, 0, 0.2}
            // becomes the single pair {2, 0.2}.
            if (quantities[i] != 0)
                recipe.append({i, quantities[i]});
        }
        // Lower case is the lookup form, so "BURGER" is stored under "burger". Of two rows that
        // differ only in case, the later one stands.
        m.recipes.insertOrAssign(item.toLower(), recipe);
    }
    return m;
}

// The third number is the sold quantity, the one field buildReport() fills in: `row(u"Bun"_s, 0,
// 0, 12)` is a product without stock figures of which 12 were used.
ReportRow row(const QString &name, double start = 0, double bought = 0, double sold = 0, double end = 0)
{
    return ReportRow{name, start, bought, sold, end};
}

} // namespace

// Test columns are stored and fetched by meta type. The macro has to stand at global scope, hence
// after the unnamed namespace that holds `Entries`.
Q_DECLARE_METATYPE(Entries)
Q_DECLARE_METATYPE(Menu)
Q_DECLARE_METATYPE(QList<ReportRow>)

class TestSales : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, in this order. A slot ending in _data is not a
    // test itself: it fills the table, and the slot without the suffix then runs once per row.
    void calculateSold_data();
    void calculateSold();
    void findNotInMenu_data();
    void findNotInMenu();
    void buildReport_data();
    void buildReport();
    void wholeRunOnRecords();
    void infinitePortionsReachEveryProduct();
};

void TestSales::calculateSold_data()
{
    QTest::addColumn<Entries>("aktEntries");
    QTest::addColumn<Menu>("menuRecord");
    QTest::addColumn<Entries>("expected");

    const Menu burger = menu({u"Bun"_s, u"Beef"_s}, {{u"BURGER"_s, {1, 0.15}}});
    // The two spellings make 12 portions, hence 12 buns. The beef is written out step by step,
    // because 0.15 * 12 may round differently and the comparison is exact.
    QTest::newRow("names matched without letter case")
        << Entries{{u"Burger"_s, 10}, {u"burger"_s, 2}} << burger
        << Entries{{u"Bun"_s, 12}, {u"Beef"_s, 0.0 + 0.15 * 10 + 0.15 * 2}};
    // Soup has no recipe and is skipped, yet the Menu products still appear, each with 0.
    QTest::newRow("unknown item adds nothing")
        << Entries{{u"Soup"_s, 4}} << burger << Entries{{u"Bun"_s, 0}, {u"Beef"_s, 0}};
    QTest::newRow("product nobody uses stays with 0")
        << Entries{{u"Burger"_s, 1}} << menu({u"Bun"_s, u"Salt"_s}, {{u"Burger"_s, {2, 0}}})
        << Entries{{u"Bun"_s, 2}, {u"Salt"_s, 0}};
    // Two cakes take 2 * 0.5 = 1 flour and 2 * 0.25 = 0.5 sugar. The second Flour column neither
    // adds an entry nor moves the first.
    QTest::newRow("duplicate header product is one entry at its first place")
        << Entries{{u"Cake"_s, 2}} << menu({u"Flour"_s, u"Sugar"_s, u"Flour"_s}, {{u"Cake"_s, {0.5, 0.25}}})
        << Entries{{u"Flour"_s, 1}, {u"Sugar"_s, 0.5}};
    QTest::newRow("empty Menu gives an empty map") << Entries{{u"Burger"_s, 3}} << Menu{} << Entries{};
    // Summed in Akt order, the 1 is lost against 1e16; any other order would keep it.
    QTest::newRow("sums run in Akt order")
        << Entries{{u"A"_s, 1e16}, {u"B"_s, 1}, {u"C"_s, -1e16}}
        << menu({u"Salt"_s}, {{u"A"_s, {1}}, {u"B"_s, {1}}, {u"C"_s, {1}}}) << Entries{{u"Salt"_s, 0}};
    // The expected value repeats the rounding after each product and each sum. Regrouping the
    // terms or fusing a multiplication with its addition could change the last bits and fail this
    // row.
    QTest::newRow("one multiplication and one addition per step")
        << Entries{{u"Tea"_s, 3}, {u"Coffee"_s, 7}}
        << menu({u"Sugar"_s}, {{u"Tea"_s, {0.1}}, {u"Coffee"_s, {0.7}}})
        << Entries{{u"Sugar"_s, (0.0 + 0.1 * 3) + 0.7 * 7}};
}

void TestSales::calculateSold()
{
    QFETCH(Entries, aktEntries);
    QFETCH(Menu, menuRecord);
    QFETCH(Entries, expected);
    QCOMPARE(entries(Calculation::calculateSold(akt(aktEntries), menuRecord)), expected);
}

void TestSales::findNotInMenu_data()
{
    QTest::addColumn<Entries>("aktEntries");
    QTest::addColumn<Menu>("menuRecord");
    QTest::addColumn<QStringList>("expected");

    const Menu burger = menu({u"Bun"_s}, {{u"Burger"_s, {1}}});
    QTest::newRow("known in any letter case")
        << Entries{{u"BURGER"_s, 1}, {u"burger"_s, 1}} << burger << QStringList{};
    // akt() has already merged the two Tea entries, so Tea is listed once, at its first place.
    QTest::newRow("unknown items in Akt order, as written")
        << Entries{{u"Tea"_s, 1}, {u"Burger"_s, 1}, {u"Soup"_s, 2}, {u"Tea"_s, 1}} << burger
        << QStringList{u"Tea"_s, u"Soup"_s};
    QTest::newRow("case variants are two entries")
        << Entries{{u"Soup"_s, 1}, {u"soup"_s, 1}} << burger << QStringList{u"Soup"_s, u"soup"_s};
    // Lower-casing turns Ё into ё but not into е, so the recipe for Еж does not cover Ёж.
    QTest::newRow("ё is not е") << Entries{{u"Ёж"_s, 1}} << menu({u"Bun"_s}, {{u"Еж"_s, {1}}})
                                << QStringList{u"Ёж"_s};
    QTest::newRow("empty Menu lists every item")
        << Entries{{u"Tea"_s, 1}, {u"Soup"_s, 1}} << Menu{} << QStringList{u"Tea"_s, u"Soup"_s};
}

void TestSales::findNotInMenu()
{
    QFETCH(Entries, aktEntries);
    QFETCH(Menu, menuRecord);
    QFETCH(QStringList, expected);
    QCOMPARE(Calculation::findNotInMenu(akt(aktEntries), menuRecord), expected);
}

void TestSales::buildReport_data()
{
    QTest::addColumn<QList<ReportRow>>("leftover");
    QTest::addColumn<Entries>("sold");
    QTest::addColumn<QList<ReportRow>>("expected");

    // Both Flour rows match, but 7.5 goes to the third row alone; the first keeps its 0, so
    // nothing is counted twice.
    QTest::newRow("the last of two matching rows receives the quantity")
        << QList<ReportRow>{row(u"Flour"_s, 1, 2, 0, 3), row(u"Sugar"_s), row(u"Flour"_s, 4, 5, 0, 6)}
        << Entries{{u"Flour"_s, 7.5}}
        << QList<ReportRow>{row(u"Flour"_s, 1, 2, 0, 3), row(u"Sugar"_s), row(u"Flour"_s, 4, 5, 7.5, 6)};
    QTest::newRow("matched without letter case, Leftover name kept")
        << QList<ReportRow>{row(u"flour"_s, 1, 1, 0, 1)} << Entries{{u"Flour"_s, 2}}
        << QList<ReportRow>{row(u"flour"_s, 1, 1, 2, 1)};
    // Salt already has a row and stays in place. Sugar and Beef have none and follow in the order
    // of the sold map.
    QTest::newRow("missing products appended in header order")
        << QList<ReportRow>{row(u"Salt"_s, 1)} << Entries{{u"Sugar"_s, 1}, {u"Salt"_s, 0}, {u"Beef"_s, 2}}
        << QList<ReportRow>{row(u"Salt"_s, 1), row(u"Sugar"_s, 0, 0, 1), row(u"Beef"_s, 0, 0, 2)};
    QTest::newRow("empty Leftover gives the Menu products")
        << QList<ReportRow>{} << Entries{{u"Bun"_s, 12}, {u"Beef"_s, 0}}
        << QList<ReportRow>{row(u"Bun"_s, 0, 0, 12), row(u"Beef"_s)};
    QTest::newRow("empty Menu leaves the rows unchanged")
        << QList<ReportRow>{row(u"Salt"_s, 1, 2, 0, 3)} << Entries{}
        << QList<ReportRow>{row(u"Salt"_s, 1, 2, 0, 3)};
    // Both names lead to the FLOUR row, and the quantity is assigned, not added: the row ends with
    // 2, not 3.
    QTest::newRow("case variants share one row, the later quantity stands")
        << QList<ReportRow>{row(u"FLOUR"_s, 5)} << Entries{{u"Flour"_s, 1}, {u"flour"_s, 2}}
        << QList<ReportRow>{row(u"FLOUR"_s, 5, 0, 2)};
    // Flour is appended with 1; flour then finds that new row and overwrites it with 2 instead of
    // appending another.
    QTest::newRow("an appended row is found by later products")
        << QList<ReportRow>{row(u"Salt"_s)} << Entries{{u"Flour"_s, 1}, {u"flour"_s, 2}}
        << QList<ReportRow>{row(u"Salt"_s), row(u"Flour"_s, 0, 0, 2)};
    QTest::newRow("ё and е are different products")
        << QList<ReportRow>{row(u"Ёжевика"_s, 1)} << Entries{{u"Ежевика"_s, 3}}
        << QList<ReportRow>{row(u"Ёжевика"_s, 1), row(u"Ежевика"_s, 0, 0, 3)};
}

void TestSales::buildReport()
{
    QFETCH(QList<ReportRow>, leftover);
    QFETCH(Entries, sold);
    QFETCH(QList<ReportRow>, expected);
    QCOMPARE(Calculation::buildReport(leftover, soldMap(sold)), expected);
}

void TestSales::wholeRunOnRecords()
{
    const Menu m =
        menu({u"Bun"_s, u"Beef"_s, u"Flour"_s}, {{u"Burger"_s, {1, 0.15, 0}}, {u"Pie"_s, {0, 0, 0.2}}});
    // Burger and burger give 12 portions in total, Pie uses 5 * 0.2 = 1 flour, and Tea has no
    // recipe, so it shows up only in findNotInMenu().
    const AktQuantities sales = akt({{u"Burger"_s, 10}, {u"Pie"_s, 5}, {u"Tea"_s, 3}, {u"burger"_s, 2}});
    const QList<ReportRow> leftover{row(u"flour"_s, 2, 1, 0, 1.5), row(u"Beef"_s, 3, 0, 0, 1)};

    const QList<ReportRow> rows = Calculation::buildReport(leftover, Calculation::calculateSold(sales, m));
    // The leftover rows come first, in their own order and spelling; Bun has no leftover row and
    // is appended with 12 * 1 sold.
    QCOMPARE(rows, (QList<ReportRow>{row(u"flour"_s, 2, 1, 0.0 + 0.2 * 5, 1.5),
                                     row(u"Beef"_s, 3, 0, 0.0 + 0.15 * 10 + 0.15 * 2, 1),
                                     row(u"Bun"_s, 0, 0, 12)}));
    QCOMPARE(Calculation::findNotInMenu(sales, m), QStringList{u"Tea"_s});
    // The difference is the counted end less the expected stock: 1.5 - (2 + 1 - 1) = -0.5.
    QCOMPARE(Calculation::difference(rows[0]), 1.5 - (2 + 1 - 1.0));
}

void TestSales::infinitePortionsReachEveryProduct()
{
    // A quantity typed as 1e999 reads as infinity; 0 x infinity is undefined, also for a product
    // the item's row leaves empty.
    const Menu m = menu({u"Bun"_s, u"Salt"_s, u"Beef"_s}, {{u"Burger"_s, {1, 0, -2}}});
    // menu() drops the 0 for Salt from the recipe, so the NaN expected below cannot come from a
    // recipe entry. Bun gives 1 x infinity and Beef -2 x infinity, which keeps its sign.
    const SoldMap sold = Calculation::calculateSold(akt({{u"Burger"_s, qInf()}}), m);
    QCOMPARE(sold.keys(), (QStringList{u"Bun"_s, u"Salt"_s, u"Beef"_s}));
    QCOMPARE(sold.value(u"Bun"_s), qInf());
    QVERIFY(std::isnan(sold.value(u"Salt"_s)));
    QCOMPARE(sold.value(u"Beef"_s), -qInf());
}

// No application object is created: the tests only call calculation functions and need no event
// loop.
QTEST_APPLESS_MAIN(TestSales)
#include "tst_sales.moc"
