// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/numbertext.h"

#include <QTest>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// Two decimals from the exact decimal expansion of x, an exact half away from zero: the slow,
// obviously right reference.
std::string referenceTwoDecimals(double x)
{
    // 1100 decimals are enough for any finite double, since none needs more than 1074. The rest of
    // the buffer holds the sign, the point and the whole part, at most 16 digits for the values
    // tested here.
    std::string exact(1200, '\0');
    const auto end =
        std::to_chars(exact.data(), exact.data() + exact.size(), x, std::chars_format::fixed, 1100).ptr;
    exact.resize(std::size_t(end - exact.data()));
    const std::size_t point = exact.find('.');
    // Keeps everything up to the second decimal. Asking for decimals guarantees the point, so
    // find() succeeds.
    std::string kept = exact.substr(0, point + 3);
    // Because the expansion is exact, the third decimal alone decides. 2.675 is stored as
    // 2.67499..., its third decimal is 4 and it stays 2.67; 0.125 has a 5 and becomes 0.13. The
    // sign is separate text, so rounding up moves negative values away from zero too.
    if (exact[point + 3] >= '5') {
        std::size_t i = kept.size();
        // Carries from the last digit to the left: a 9 turns to 0 and passes the carry on, any
        // other digit takes it and ends the loop. If no digit takes it, i wraps around to the
        // largest value, which the test after the loop recognizes.
        while (i-- > 0) {
            if (kept[i] == '.' || kept[i] == '-')
                continue;
            if (kept[i] == '9') {
                kept[i] = '0';
                continue;
            }
            ++kept[i];
            break;
        }
        // For 9.999 the kept "9.99" has become "0.00", and the 1 put in front makes "10.00". With
        // a minus sign the digit goes behind it. The wrapped index is tested first so that it is
        // not used to read the string.
        if (i == std::size_t(-1) || kept[i] == '-') // every digit carried: one more digit in front
            kept.insert(kept[0] == '-' ? 1 : 0, 1, '1');
    }
    return kept;
}

} // namespace

// Covers the two roundings a report uses, the number stored in a cell and the text shown to a
// person. Chosen values fix the known corner cases, and a long run against the reference above
// looks for others.
class TestNumberText : public QObject
{
    Q_OBJECT

private slots:
    void reportRounded_data();
    void reportRounded();
    void showNumber_data();
    void showNumber();
    void roundingMatchesExactDecimalExpansion();
};

// Names say where the stored double lies, which decides the result: most decimal fractions are
// stored slightly off, while eighths such as 0.125 and 2.625 are exact halves and go away from
// zero.
void TestNumberText::reportRounded_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    QTest::newRow("2.675 lies just below the half") << 2.675 << 2.67;
    QTest::newRow("12.345 lies just above the half") << 12.345 << 12.35;
    QTest::newRow("1.005 lies below the half") << 1.005 << 1.0;
    QTest::newRow("exact half 0.125 away from zero") << 0.125 << 0.13;
    QTest::newRow("exact half -0.125 away from zero") << -0.125 << -0.13;
    QTest::newRow("exact half 2.625") << 2.625 << 2.63;
    QTest::newRow("exact half -7.875") << -7.875 << -7.88;
    QTest::newRow("exact half 0.375") << 0.375 << 0.38;
    // 12.345 is stored slightly above its written value, so the difference comes out as
    // -0.65499... and not -0.655. The correct result is therefore -0.65, although on paper it
    // would be -0.66.
    QTest::newRow("difference of the 12.345 row") << 2 - (10 + 5 - 12.345) << -0.65;
    QTest::newRow("whole stays") << 3.0 << 3.0;
    QTest::newRow("large whole stays") << 1e20 << 1e20;
    QTest::newRow("two decimals already") << 2.5 << 2.5;
    QTest::newRow("one third") << 1.0 / 3 << 0.33;
    QTest::newRow("0.005 lies above the half") << 0.005 << 0.01;
    QTest::newRow("0.015 lies below the half") << 0.015 << 0.01;
    QTest::newRow("tiny positive") << 1e-300 << 0.0;
    // The stored number keeps the minus sign of a zero; showNumber() drops it, as its own rows
    // require.
    QTest::newRow("tiny negative keeps its sign") << -1e-300 << -0.0;
    QTest::newRow("negative zero stays") << -0.0 << -0.0;
    QTest::newRow("carries into the units") << 9.999 << 10.0;
}

void TestNumberText::reportRounded()
{
    QFETCH(double, x);
    QFETCH(double, expected);
    // Exact, not fuzzy: the 17 significant digits tell every double apart, and the sign of zero.
    QCOMPARE(QString::number(Calculation::reportRounded(x), 'g', 17), QString::number(expected, 'g', 17));
}

// Whole values are written without decimals and others with exactly two, except that whatever
// rounds to zero is a plain 0.
void TestNumberText::showNumber_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << 3.0 << u"3"_s;
    QTest::newRow("whole negative") << -3.0 << u"-3"_s;
    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("zero") << 0.0 << u"0"_s;
    QTest::newRow("one decimal padded") << 2.5 << u"2.50"_s;
    // Float noise beside an exact 0 reads as the same 0, neither as "-0.00" nor as "0.00".
    QTest::newRow("small negative rounds to zero") << -0.004 << u"0"_s;
    QTest::newRow("small positive rounds to zero") << 0.004 << u"0"_s;
    // In doubles 0.1 + 0.2 is slightly more than 0.3, so the difference is about -5.6e-17 instead
    // of 0.
    QTest::newRow("noise below zero") << 0.3 - (0.1 + 0.2) << u"0"_s;
    QTest::newRow("noise of a difference") << 88.03 - (60 + 747.03 - 719) << u"0"_s;
    // The stored -0.005 lies just beyond the half, so it reaches the first hundredth, while -0.004
    // above does not.
    QTest::newRow("just enough for a hundredth") << -0.005 << u"-0.01"_s;
    QTest::newRow("minus a third") << -1.0 / 3 << u"-0.33"_s;
    QTest::newRow("a tenth") << 0.1 << u"0.10"_s;
    QTest::newRow("no digit grouping") << 1234.567 << u"1234.57"_s;
    QTest::newRow("exact half") << 0.125 << u"0.13"_s;
    QTest::newRow("below the half") << 2.675 << u"2.67"_s;
    QTest::newRow("large whole in digits") << 1e20 << u"100000000000000000000"_s;
    QTest::newRow("difference -0.0005") << -0.0005 << u"0"_s;
    QTest::newRow("one hundredth below zero") << -0.01 << u"-0.01"_s;
    QTest::newRow("hundredths of a large amount") << 9999999999999.99 << u"9999999999999.99"_s;
    QTest::newRow("large negative whole") << -9999999999999.0 << u"-9999999999999"_s;
    // Past 2^53 doubles are two apart here, so the odd number cannot be stored and becomes its
    // neighbour ending in 568. All digits of the stored value are expected, with no exponent.
    QTest::newRow("whole past the short form") << -12345678901234567.0 << u"-12345678901234568"_s;
    // Values that are not finite have no digits to round and are shown by name.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << u"inf"_s;
    QTest::newRow("undefined") << std::numeric_limits<double>::quiet_NaN() << u"nan"_s;
}

void TestNumberText::showNumber()
{
    QFETCH(double, x);
    QFETCH(QString, expected);
    QCOMPARE(Calculation::showNumber(x), expected);
}

void TestNumberText::roundingMatchesExactDecimalExpansion()
{
    // Near every boundary that matters: values typed with three decimals, exact eighths, their
    // neighbours one unit in the last place away, and plain random values.
    std::mt19937_64 random(20260331);
    std::uniform_int_distribution<long long> thousandths(-10'000'000, 10'000'000);
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    // Up to 1e15 neighbouring doubles are at most 0.125 apart, so a whole number from this range
    // plus 0.125 is still stored exactly and remains an exact half.
    std::uniform_real_distribution<double> large(1e12, 1e15);
    for (int i = 0; i < 20000; ++i) {
        const double typed = double(thousandths(random)) / 1000;
        const double eighth = double(thousandths(random)) / 8;
        const double hundredth = double(thousandths(random)) / 100;
        // Braces evaluate their elements from left to right, which keeps the draws from the
        // generator in a defined order. Each round checks twelve values.
        for (double x :
             {typed, eighth, hundredth, std::nextafter(hundredth, 0.0), std::nextafter(typed, 0.0),
              std::nextafter(typed, 1e9), std::nextafter(eighth, -1e9), std::nextafter(eighth, 1e9),
              any(random), large(random), std::round(large(random)) + 0.125,
              // a difference times a price, as the report values them
              (typed - hundredth) * (double(thousandths(random)) / 100)}) {
            // Whole values have no decimals to round; the data rows above cover them.
            if (std::trunc(x) == x)
                continue;
            const std::string expected = referenceTwoDecimals(x);
            QCOMPARE(QString::fromStdString(Calculation::twoDecimals(x)), QString::fromStdString(expected));
            // The reference text is read back to the nearest double, and reportRounded() must give
            // that very double. A text of "-0.00" yields a negative zero, so the sign is compared
            // too.
            double stored = 0;
            std::from_chars(expected.data(), expected.data() + expected.size(), stored);
            QCOMPARE(QString::number(Calculation::reportRounded(x), 'g', 17),
                     QString::number(stored, 'g', 17));
        }
    }
}

// Pure arithmetic and text: no application object is needed.
QTEST_APPLESS_MAIN(TestNumberText)
#include "tst_numbertext.moc"
