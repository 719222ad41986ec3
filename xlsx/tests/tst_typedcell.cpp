// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// What a text typed into a cell becomes.
#include "xlsx/typedcell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace xlsx;

// Checks textToCell against a table of typed texts, each paired with the value it must become or
// nullopt for an empty cell. The small helper functions build the expected values, and the test
// compares presence, then kind, then value, because later steps dereference what earlier ones have
// established.
struct TypedCase
{
    const char *name;
    std::string typed;
    std::optional<CellValue> expected;
};

// Lets a failing case print its name instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const TypedCase &c)
{
    return out << c.name;
}

std::optional<CellValue> text(std::string s)
{
    return CellValue(std::move(s));
}

std::optional<CellValue> integer(std::int64_t v)
{
    return CellValue(v);
}

std::optional<CellValue> real(double v)
{
    return CellValue(v);
}

// The expected text has no leading equals sign, as a Formula keeps the expression alone.
std::optional<CellValue> formula(std::string s)
{
    return CellValue(Formula{std::move(s)});
}

class TextToCellTest : public ::testing::TestWithParam<TypedCase>
{
};

TEST_P(TextToCellTest, storedValue)
{
    const TypedCase &c = GetParam();
    const std::optional<CellValue> got = textToCell(c.typed);
    // Must stop the test on a mismatch: the code below dereferences both optionals whenever got
    // has a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
        // Tells an integer 12 from a real 12.0, and makes the std::get on the expected value below
        // valid.
        ASSERT_EQ(got->index(), c.expected->index()) << "kind differs";
        if (const double *d = std::get_if<double>(&*got)) {
            // Compared bit for bit, so that -0.0 and 0.0 are told apart.
            EXPECT_EQ(std::signbit(*d), std::signbit(std::get<double>(*c.expected)));
        }
        EXPECT_EQ(*got, *c.expected);
    }
}

// The rows pin down choices that are easy to upset. An unsigned leading zero before another digit
// keeps a code such as 007 as text, while a sign makes -07 a number. Hexadecimal needs a sign. One
// past the largest 64-bit integer becomes a real, 1e400 overflows and stays text, and 1e-400
// underflows to 0. Surrounding blanks are dropped for numbers and formulas but kept for text.
const TypedCase kCases[] = {
    {"whole number", "12", integer(12)},
    {"decimal comma", "1,5", real(1.5)},
    {"decimal point", "1.5", real(1.5)},
    {"zero comma", "0,25", real(0.25)},
    {"zero point", "0.5", real(0.5)},
    {"leading zeros keep text", "007", text("007")},
    {"code with zero", "0123", text("0123")},
    {"double zero", "00", text("00")},
    {"zero alone", "0", integer(0)},
    {"signed leading zero is a number", "-07", integer(-7)},
    {"plus sign", "+5", integer(5)},
    {"formula", "=SUM(A1:A3)", formula("SUM(A1:A3)")},
    {"formula trimmed", "  =A1+B1 ", formula("A1+B1")},
    {"equals alone", "=", text("=")},
    {"equals alone keeps spaces", " = ", text(" = ")},
    {"grouped number is text", "1,234.5", text("1,234.5")},
    {"spaces kept around text", " abc ", text(" abc ")},
    {"only spaces", "   ", std::nullopt},
    {"nothing", "", std::nullopt},
    {"tabs and no-break spaces", "\t\xC2\xA0 \xE3\x80\x80", std::nullopt},
    {"number trimmed of a no-break space",
     "\xC2\xA0"
     "42\xE2\x80\xAF",
     integer(42)},
    {"spaced number", " 3,25 ", real(3.25)},
    {"largest integer", "9223372036854775807", integer(std::numeric_limits<std::int64_t>::max())},
    {"smallest integer", "-9223372036854775808", integer(std::numeric_limits<std::int64_t>::min())},
    {"past 64 bits is real", "9223372036854775808", real(9223372036854775808.0)},
    {"signed hexadecimal", "+0x1F", integer(31)},
    {"negative hexadecimal", "-0Xff", integer(-255)},
    {"hexadecimal needs a sign", "0x1F", text("0x1F")},
    {"hexadecimal beyond 64 bits", "-0x1FFFFFFFFFFFFFFFF", text("-0x1FFFFFFFFFFFFFFFF")},
    {"exponent", "1e3", real(1000.0)},
    {"exponent with comma", "2,5E-1", real(0.25)},
    {"point first", ".5", real(0.5)},
    {"comma first", ",5", real(0.5)},
    {"trailing point", "7.", real(7.0)},
    {"negative zero", "-0", integer(0)},
    {"negative real zero", "-0.0", real(-0.0)},
    {"too large is text", "1e400", text("1e400")},
    {"too small is zero", "1e-400", real(0.0)},
    {"infinity is text", "Infinity", text("Infinity")},
    {"not a number is text", "NaN", text("NaN")},
    {"two commas", "1,2,3", text("1,2,3")},
    {"sign alone", "-", text("-")},
    {"words", "Картофель", text("Картофель")},
    {"inner space", "1 000", text("1 000")},
};

// No name generator is given, so the tests are numbered by their place in the table and inserting
// a row renumbers the later ones.
INSTANTIATE_TEST_SUITE_P(Typed, TextToCellTest, ::testing::ValuesIn(kCases));

} // namespace
