// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The text and the number of every kind of stored cell, read from real workbooks.
#include "xlsx/numberformats.h"
#include "xlsx/numbertext.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>

namespace {

using namespace xlsx;

// Style 0 General, then one format each; custom formats from 164 on.
const char *const kNumFmts = "<numFmts count=\"8\">"
                             "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
                             "<numFmt numFmtId=\"165\" formatCode=\"[Red]0.00\"/>"
                             "<numFmt numFmtId=\"166\" formatCode=\"&quot;h&quot;0\"/>"
                             "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm\"/>"
                             "<numFmt numFmtId=\"168\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
                             "<numFmt numFmtId=\"169\" formatCode=\"#,##0.00\\ &quot;days&quot;\"/>"
                             "<numFmt numFmtId=\"170\" formatCode=\"[$-409]mmmm d, yyyy;@\"/>"
                             "<numFmt numFmtId=\"171\" formatCode=\"0.00E+00\"/>"
                             "</numFmts>";
// A cell's s attribute is a position in this list, counted from 0: s="4" is format 164, s="11" is
// 171 and s="12" the built-in 2. The cases below use these positions, so a new format belongs at
// the end; one put in the middle would shift the meaning of the cases after it.
const char *const kCellXfs =
    "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/><xf numFmtId=\"22\"/>"
    "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/>"
    "<xf numFmtId=\"168\"/><xf numFmtId=\"169\"/><xf numFmtId=\"170\"/><xf numFmtId=\"171\"/>"
    "<xf numFmtId=\"2\"/>";

// One workbook with a single cell, and what has to be read from it. The last two fields have
// defaults, so most cases stop at the kind; a case that sets date1904 has to give sharedString
// too, as nullptr if it has none.
struct CellCase
{
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char *name;
    // Both its type t and its style s matter. With s="7" the value 0.5 falls under "[h]:mm" and is
    // half a day, "12:00:00"; without a style the same value would be a plain number.
    const char *cell; // the <c> element at A1
    // The spelling of the stored number counts: "5.00" is expected as "5", but "1E+3" as "1000.0".
    // Text loses the white space around it, the no-break and ideographic spaces included.
    const char *text;
    // 0 wherever there is no numeric reading, as for dates, booleans, errors and formulas, so 0
    // alone doesn't tell a number. Text that spells a decimal does have one: "1,5" gives 1.5 and
    // stays of kind Text, while "1,234.5" and "1 000" give 0.
    double number;
    // What the cell holds comes before its stored value: a formula with the result 5 is expected
    // as Formula, with the placeholder for its text and no number.
    GridCellKind kind;
    // Null leaves the string table empty, which suits every cell that is not of type t="s".
    const char *sharedString = nullptr; // the <si> content of string 0
    // Counts days from 1904, which puts a serial 1462 days later than in the usual system: 43889
    // stands for 45351 there, which is 2024-02-29.
    bool date1904 = false;
};

// GoogleTest finds this operator through the type's namespace and prints the case's name with a
// failure; without it the struct would be shown as raw bytes.
std::ostream &operator<<(std::ostream &out, const CellCase &c)
{
    return out << c.name;
}

// Needs no set-up of its own; it only gives the test GetParam().
class CellTextTest : public ::testing::TestWithParam<CellCase>
{
};

// Builds the whole package for each case and reads it back through the public readers, so zip,
// relationships, styles and shared strings are all exercised along with the cell.
TEST_P(CellTextTest, textNumberAndKind)
{
    const CellCase &c = GetParam();
    test::Book book;
    book.sheetData = std::string("<row r=\"1\">") + c.cell + "</row>";
    // Every case gets the full set of formats, so a style index means the same in all of them.
    book.numFmts = kNumFmts;
    book.cellXfs = kCellXfs;
    if (c.sharedString)
        book.sharedStrings.push_back(c.sharedString);
    if (c.date1904)
        book.workbookPr = "<workbookPr date1904=\"1\"/>";
    const std::string bytes = test::bookBytes(book);
    const SheetGrid grid = readFirstSheet(bytes);
    // These are assertions that stop the test, because the checks below read through the cell
    // pointer. A stored cell without a value must count as well: the case emptyStored expects one
    // row and one column too.
    ASSERT_EQ(grid.rowCount(), 1u);
    ASSERT_EQ(grid.columnCount(), 1u);
    const GridCell *cell = grid.cell(0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cellText(cell), c.text);
    // Compared exactly, without a tolerance: the number read has to be the very double that the
    // compiler makes of the literal in the case.
    EXPECT_EQ(cellNumber(cell), c.number);
    EXPECT_EQ(cellKind(cell), c.kind);
    // The editor's reading of the same cell: a date or time there is no number either.
    if (c.kind == GridCellKind::Date || c.kind == GridCellKind::DateTime || c.kind == GridCellKind::Time) {
        // Reads the same bytes a second time through Workbook, whose values are a variant. The
        // value has to exist before it is dereferenced, hence the assertion; after that neither
        // number type may be the one held.
        const auto value = Workbook::read(bytes).sheet(0).valueAt(0, 0);
        ASSERT_TRUE(value.has_value());
        EXPECT_FALSE(std::holds_alternative<double>(*value) || std::holds_alternative<std::int64_t>(*value))
            << "read as a number by the editor";
    }
}

using K = GridCellKind;
// CellCase keeps bare pointers, so the placeholder needs an owner that outlives the cases. The
// c_str() of a temporary string would dangle by the time a test runs.
const std::string kPlaceholder(kFormulaPlaceholder);

// Serials count days, with the time as the fraction: 45717 is 2025-03-01, and .604166666666667 of
// a day is 14.5 hours, so 14:30. The 0.00000578704 in the milliseconds case times 86400 seconds is
// 0.5 s. Serial 2958465 is the last day of 9999; the day after takes a signed six-digit year, and
// 2957004 under the 1904 system reaches the same day, as 2957004 + 1462 = 2958466. A serial no
// calendar can hold gives "#DATE" and keeps the kind Date. Serial 0 in a date format has no day
// and is expected as a time.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CellTextTest,
    ::testing::Values(
        CellCase{"whole", "<c r=\"A1\"><v>5</v></c>", "5", 5, K::Number},
        CellCase{"wholeWithZeroFraction", "<c r=\"A1\"><v>5.00</v></c>", "5", 5, K::Number},
        CellCase{"negativeWhole", "<c r=\"A1\"><v>-12</v></c>", "-12", -12, K::Number},
        CellCase{"negativeZero", "<c r=\"A1\"><v>-0</v></c>", "0", 0, K::Number},
        CellCase{"largeWhole", "<c r=\"A1\"><v>123456789012</v></c>", "123456789012", 123456789012.0,
                 K::Number},
        CellCase{"fraction", "<c r=\"A1\"><v>2.5</v></c>", "2.5", 2.5, K::Number},
        CellCase{"tenth", "<c r=\"A1\"><v>0.1</v></c>", "0.1", 0.1, K::Number},
        CellCase{"exponentWhole", "<c r=\"A1\"><v>1E+3</v></c>", "1000.0", 1000, K::Number},
        CellCase{"longFraction", "<c r=\"A1\"><v>1.0000000000000002</v></c>", "1.0000000000000002",
                 1.0000000000000002, K::Number},
        CellCase{"hugeExponent", "<c r=\"A1\"><v>1E+16</v></c>", "10000000000000000.0", 1e16, K::Number},
        CellCase{"exponentPastTwenty", "<c r=\"A1\"><v>1e20</v></c>", "100000000000000000000.0", 1e20,
                 K::Number},
        CellCase{"largeWithFraction", "<c r=\"A1\"><v>1.5E+17</v></c>", "150000000000000000.0", 1.5e17,
                 K::Number},
        CellCase{"tinyFraction", "<c r=\"A1\"><v>0.00001</v></c>", "0.00001", 0.00001, K::Number},
        CellCase{"tinyExponent", "<c r=\"A1\"><v>-2.5E-7</v></c>", "-0.00000025", -2.5e-7, K::Number},
        CellCase{"binaryNoise", "<c r=\"A1\"><v>0.30000000000000004</v></c>", "0.30000000000000004",
                 0.30000000000000004, K::Number},
        CellCase{"numberFormatIgnored", "<c r=\"A1\" s=\"12\"><v>3</v></c>", "3", 3, K::Number},
        CellCase{"redCustomIsNumber", "<c r=\"A1\" s=\"5\"><v>2.25</v></c>", "2.25", 2.25, K::Number},
        CellCase{"quotedHIsNumber", "<c r=\"A1\" s=\"6\"><v>7</v></c>", "7", 7, K::Number},
        CellCase{"quotedDaysIsNumber", "<c r=\"A1\" s=\"9\"><v>7</v></c>", "7", 7, K::Number},
        CellCase{"scientificIsNumber", "<c r=\"A1\" s=\"11\"><v>7</v></c>", "7", 7, K::Number},
        CellCase{"builtinDate", "<c r=\"A1\" s=\"1\"><v>45717</v></c>", "2025-03-01T00:00:00.000Z", 0,
                 K::Date},
        CellCase{"builtinDateWithTime", "<c r=\"A1\" s=\"1\"><v>45717.604166666664</v></c>",
                 "2025-03-01T14:30:00.000Z", 0, K::Date},
        CellCase{"builtinDateTime", "<c r=\"A1\" s=\"3\"><v>45717.5</v></c>", "2025-03-01T12:00:00.000Z", 0,
                 K::DateTime},
        CellCase{"milliseconds", "<c r=\"A1\" s=\"3\"><v>45717.50000578704</v></c>",
                 "2025-03-01T12:00:00.500Z", 0, K::DateTime},
        CellCase{"builtinTime", "<c r=\"A1\" s=\"2\"><v>0.604166666666667</v></c>", "14:30:00", 0, K::Time},
        CellCase{"lastDayOf9999", "<c r=\"A1\" s=\"1\"><v>2958465</v></c>", "9999-12-31T00:00:00.000Z", 0,
                 K::Date},
        CellCase{"dateAfter9999", "<c r=\"A1\" s=\"1\"><v>2958466</v></c>", "+010000-01-01T00:00:00.000Z", 0,
                 K::Date},
        CellCase{"dateTimeAfter9999", "<c r=\"A1\" s=\"3\"><v>3000000.5</v></c>",
                 "+010113-09-19T12:00:00.000Z", 0, K::DateTime},
        CellCase{"datePastAnyCalendar", "<c r=\"A1\" s=\"1\"><v>1E+300</v></c>", "#DATE", 0, K::Date},
        CellCase{"lateDate1904", "<c r=\"A1\" s=\"1\"><v>2957004</v></c>", "+010000-01-01T00:00:00.000Z", 0,
                 K::Date, nullptr, true},
        CellCase{"zeroInDateFormat", "<c r=\"A1\" s=\"1\"><v>0</v></c>", "00:00:00", 0, K::Time},
        CellCase{"customDate", "<c r=\"A1\" s=\"4\"><v>45717</v></c>", "2025-03-01T00:00:00.000Z", 0,
                 K::Date},
        CellCase{"elapsedHours", "<c r=\"A1\" s=\"7\"><v>0.5</v></c>", "12:00:00", 0, K::Time},
        CellCase{"escapedDateTime", "<c r=\"A1\" s=\"8\"><v>45717.25</v></c>", "2025-03-01T06:00:00.000Z", 0,
                 K::DateTime},
        CellCase{"localeSection", "<c r=\"A1\" s=\"10\"><v>45717</v></c>", "2025-03-01T00:00:00.000Z", 0,
                 K::Date},
        CellCase{"date1904", "<c r=\"A1\" s=\"1\"><v>43889</v></c>", "2024-02-29T00:00:00.000Z", 0, K::Date,
                 nullptr, true},
        CellCase{"time1904", "<c r=\"A1\" s=\"2\"><v>0.25</v></c>", "06:00:00", 0, K::Time, nullptr, true},
        CellCase{"isoDateCell", "<c r=\"A1\" t=\"d\"><v>2025-03-01T14:30:00</v></c>",
                 "2025-03-01T14:30:00.000Z", 0, K::DateTime},
        CellCase{"true", "<c r=\"A1\" t=\"b\"><v>1</v></c>", "true", 0, K::Boolean},
        CellCase{"false", "<c r=\"A1\" t=\"b\"><v>0</v></c>", "false", 0, K::Boolean},
        CellCase{"error", "<c r=\"A1\" t=\"e\"><v>#DIV/0!</v></c>", kPlaceholder.c_str(), 0, K::Error},
        CellCase{"formulaWithNumber", "<c r=\"A1\"><f>B1*2</f><v>5</v></c>", kPlaceholder.c_str(), 0,
                 K::Formula},
        CellCase{"formulaWithText", "<c r=\"A1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>",
                 kPlaceholder.c_str(), 0, K::Formula},
        CellCase{"sharedFormulaChild", "<c r=\"A1\"><f t=\"shared\" si=\"0\"/><v>5</v></c>",
                 kPlaceholder.c_str(), 0, K::Formula},
        CellCase{"sharedString", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "Flour", 0, K::Text, "<t>Flour</t>"},
        CellCase{"sharedStringTrimmed", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "Мука", 0, K::Text,
                 "<t xml:space=\"preserve\">\u00A0 Мука\u3000\u2003</t>"},
        CellCase{"byteOrderMark", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "x", 0, K::Text,
                 "<t>\xEF\xBB\xBFx</t>"},
        CellCase{"richRuns", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "Bold and plain", 0, K::Text,
                 "<r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> and plain</t></r>"},
        CellCase{"phoneticLeftOut", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "東京", 0, K::Text,
                 "<t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh>"},
        CellCase{"crLfEntities", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "a\nb", 0, K::Text,
                 "<t>a&#13;&#10;b</t>"},
        CellCase{"crLfEscape", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "a\nb", 0, K::Text, "<t>a_x000D_\nb</t>"},
        CellCase{"escapedUnderscore", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "_x0041_", 0, K::Text,
                 "<t>_x005F_x0041_</t>"},
        CellCase{"entities", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "<a & 'b'>", 0, K::Text,
                 "<t>&lt;a &amp; &apos;b&apos;&gt;</t>"},
        CellCase{"cdata", "<c r=\"A1\" t=\"s\"><v>0</v></c>", "a<b", 0, K::Text, "<t><![CDATA[a<b]]></t>"},
        CellCase{"inlineString", "<c r=\"A1\" t=\"inlineStr\"><is><t> hi </t></is></c>", "hi", 0, K::Text},
        CellCase{"inlineRich", "<c r=\"A1\" t=\"inlineStr\"><is><r><t>a</t></r><r><t>b</t></r></is></c>",
                 "ab", 0, K::Text},
        CellCase{"stringWithoutFormula", "<c r=\"A1\" t=\"str\"><v>plain</v></c>", "plain", 0, K::Text},
        CellCase{"emptyStored", "<c r=\"A1\" s=\"1\"/>", "", 0, K::Empty},
        CellCase{"emptyValue", "<c r=\"A1\"><v></v></c>", "", 0, K::Empty},
        CellCase{"textDecimalComma", "<c r=\"A1\" t=\"inlineStr\"><is><t>1,5</t></is></c>", "1,5", 1.5,
                 K::Text},
        CellCase{"textDecimalPoint", "<c r=\"A1\" t=\"inlineStr\"><is><t>2.5</t></is></c>", "2.5", 2.5,
                 K::Text},
        CellCase{"textPlusSign", "<c r=\"A1\" t=\"inlineStr\"><is><t>+2</t></is></c>", "+2", 2, K::Text},
        CellCase{"textLeadingPoint", "<c r=\"A1\" t=\"inlineStr\"><is><t>.5</t></is></c>", ".5", 0.5,
                 K::Text},
        CellCase{"textTrailingPoint", "<c r=\"A1\" t=\"inlineStr\"><is><t>5.</t></is></c>", "5.", 5, K::Text},
        CellCase{"textExponent", "<c r=\"A1\" t=\"inlineStr\"><is><t>1e3</t></is></c>", "1e3", 1000, K::Text},
        CellCase{"textPaddedNumber", "<c r=\"A1\" t=\"inlineStr\"><is><t> 7 </t></is></c>", "7", 7, K::Text},
        CellCase{"textUnit", "<c r=\"A1\" t=\"inlineStr\"><is><t>2 kg</t></is></c>", "2 kg", 0, K::Text},
        CellCase{"textDigitGroups", "<c r=\"A1\" t=\"inlineStr\"><is><t>1 000</t></is></c>", "1 000", 0,
                 K::Text},
        CellCase{"textTwoPoints", "<c r=\"A1\" t=\"inlineStr\"><is><t>1,234.5</t></is></c>", "1,234.5", 0,
                 K::Text},
        CellCase{"textHex", "<c r=\"A1\" t=\"inlineStr\"><is><t>0x10</t></is></c>", "0x10", 0, K::Text},
        CellCase{"textNaN", "<c r=\"A1\" t=\"inlineStr\"><is><t>NaN</t></is></c>", "NaN", 0, K::Text},
        CellCase{"textInfinity", "<c r=\"A1\" t=\"inlineStr\"><is><t>Infinity</t></is></c>", "Infinity", 0,
                 K::Text},
        CellCase{"textOverflow", "<c r=\"A1\" t=\"inlineStr\"><is><t>1e999</t></is></c>", "1e999", 0,
                 K::Text},
        CellCase{"textBareExponent", "<c r=\"A1\" t=\"inlineStr\"><is><t>1e</t></is></c>", "1e", 0, K::Text},
        CellCase{"textSignOnly", "<c r=\"A1\" t=\"inlineStr\"><is><t>-</t></is></c>", "-", 0, K::Text},
        CellCase{"textPointOnly", "<c r=\"A1\" t=\"inlineStr\"><is><t>.</t></is></c>", ".", 0, K::Text}),
    [](const ::testing::TestParamInfo<CellCase> &p) { return std::string(p.param.name); });

// A null pointer has to read just like a stored cell without a value: compare the case
// emptyStored.
TEST(CellText, nullCellIsEmpty)
{
    EXPECT_EQ(cellText(nullptr), "");
    EXPECT_EQ(cellNumber(nullptr), 0);
    EXPECT_EQ(cellKind(nullptr), GridCellKind::Empty);
}

// The placeholder is the text of every formula cell above. Were it to parse as a decimal, a
// formula could pass for text that spells a number, so a change of its wording has to keep this
// true.
TEST(CellText, placeholderIsNoNumber)
{
    EXPECT_FALSE(parseDecimal(kFormulaPlaceholder).has_value());
}

// A number format code, and the class that decides whether a cell's value is read as a number, a
// date, a time or both.
struct FormatCase
{
    const char *code;
    FormatClass expected;
};

class FormatCodeTest : public ::testing::TestWithParam<FormatCase>
{
};

// The code is added to the message because these cases have no name generator: GoogleTest only
// numbers them, and the number alone doesn't say which code failed.
TEST_P(FormatCodeTest, classifies)
{
    EXPECT_EQ(classifyFormatCode(GetParam().code), GetParam().expected) << GetParam().code;
}

// Letters count as date parts only outside quotes, escapes and brackets such as colours or
// currencies: "day" in quotes, \h and [Red] leave a number. Upper and lower case are alike. The
// letter m depends on its neighbours: "mm" alone is a month and so a date, while in "mm:ss" and
// "h:mm" it is minutes. In brackets, [hh] and [mm] are elapsed time and do count. A text section
// after a semicolon, as in "d/m/yy h:mm;@", doesn't change the class.
INSTANTIATE_TEST_SUITE_P(
    Codes, FormatCodeTest,
    ::testing::Values(
        FormatCase{"General", FormatClass::Number}, FormatCase{"0.00", FormatClass::Number},
        FormatCase{"#,##0.00 \"kg\"", FormatClass::Number}, FormatCase{"[Red]-0.00", FormatClass::Number},
        FormatCase{"\"day\" 0", FormatClass::Number}, FormatCase{"0\\h", FormatClass::Number},
        FormatCase{"_(* #,##0_);_(* (#,##0)", FormatClass::Number},
        FormatCase{"[$$-409]#,##0.00", FormatClass::Number}, FormatCase{"0.0E+00", FormatClass::Number},
        FormatCase{"@", FormatClass::Number}, FormatCase{"d/m/yyyy", FormatClass::Date},
        FormatCase{"mmm-yy", FormatClass::Date}, FormatCase{"DD.MM.YYYY", FormatClass::Date},
        FormatCase{"[$-419]d mmmm yyyy", FormatClass::Date}, FormatCase{"mm", FormatClass::Date},
        FormatCase{"h:mm", FormatClass::Time}, FormatCase{"mm:ss", FormatClass::Time},
        FormatCase{"h:mm AM/PM", FormatClass::Time}, FormatCase{"[hh]:mm:ss", FormatClass::Time},
        FormatCase{"[mm]:ss", FormatClass::Time}, FormatCase{"yyyy-mm-dd hh:mm:ss", FormatClass::DateTime},
        FormatCase{"d/m/yy h:mm;@", FormatClass::DateTime}));

// shortestText gives the fewest digits that read back as the same double, written out without an
// exponent and with ".0" on whole numbers; integerText leaves the ".0" off.
TEST(NumberText, shortestAndIntegerForms)
{
    EXPECT_EQ(shortestText(1000.0), "1000.0");
    EXPECT_EQ(shortestText(-2.5), "-2.5");
    // Doubles of this size lie 16 apart, so the literal ending in 678 is stored as the value
    // ending in 680.
    EXPECT_EQ(shortestText(123456789012345678.0), "123456789012345680.0");
    EXPECT_EQ(shortestText(1e22), "10000000000000000000000.0");
    EXPECT_EQ(shortestText(0.0001), "0.0001");
    // The smallest double above zero: its one digit stands at the 324th decimal place, after 323
    // zeros. This and the next line mark the longest texts at either end of the range.
    EXPECT_EQ(shortestText(5e-324), "0." + std::string(323, '0') + "5");
    // The largest double has 309 digits before the point, so the text is checked by reading it
    // back instead of being spelled out.
    EXPECT_EQ(parseDecimal(shortestText(1.7976931348623157e308)), 1.7976931348623157e308);
    EXPECT_EQ(shortestText(1e15), "1000000000000000.0");
    // 1e20 is past the 64-bit integers, which end near 1.8e19, so a plain cast to one would not do
    // here.
    EXPECT_EQ(integerText(1e20), "100000000000000000000");
    EXPECT_EQ(integerText(-0.0), "0");
}

// Numbers in written sheets: the shortest text that reads back, in the shorter of the plain and
// the exponent form; the common amounts take a way of their own, which must agree.
TEST(NumberText, numbersForXml)
{
    // The lengths decide the form: 100000 has six characters and "1e+05" five, so the exponent
    // wins; 120000 has six against seven for "1.2e+05". On a tie the plain form is taken, as with
    // 1200000 and 0.001. Infinity can't be written as a number in a sheet and is expected as 0.
    const std::pair<double, const char *> cases[] = {{0.0, "0"},
                                                     {-0.0, "0"},
                                                     {5, "5"},
                                                     {-12, "-12"},
                                                     {100000, "1e+05"},
                                                     {120000, "120000"},
                                                     {1200000, "1200000"},
                                                     {12000000, "1.2e+07"},
                                                     {0.05, "0.05"},
                                                     {-0.5, "-0.5"},
                                                     {12.35, "12.35"},
                                                     {-0.65, "-0.65"},
                                                     {9999999999999.99, "9999999999999.99"},
                                                     {1e13, "1e+13"},
                                                     {0.001, "0.001"},
                                                     {1.0 / 3, "0.3333333333333333"},
                                                     {1e300, "1e+300"},
                                                     {std::numeric_limits<double>::infinity(), "0"}};
    for (const auto &[value, text] : cases)
        EXPECT_EQ(numberForXml(value), text) << value;
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937_64 random(31);
    for (int i = 0; i < 200000; ++i) {
        // Gives amounts with two decimals between about -1e13 and 1e13 once divided by 100. The
        // cast to a signed type comes before the subtraction; done in unsigned arithmetic, a small
        // remainder would wrap round to a huge number.
        const auto hundredths =
            static_cast<std::int64_t>(random() % 2'000'000'000'000'000ull) - 1'000'000'000'000'000;
        // A whole number below a million or so in size times 1 to 1e13, which yields many trailing
        // zeros: the values where the plain and the exponent form compete.
        const double scaled =
            static_cast<double>(static_cast<std::int64_t>(random() % 2'000'000) - 1'000'000) *
            std::pow(10.0, static_cast<int>(random() % 14));
        // The middle value is the double next to the amount on the side of zero. It looks almost
        // like an amount with two decimals but needs more digits, so a shortcut that merely rounds
        // to hundredths would be caught.
        for (double x : {static_cast<double>(hundredths) / 100,
                         std::nextafter(static_cast<double>(hundredths) / 100, 0.0), scaled}) {
            char buffer[64];
            // Without a format argument to_chars picks the shortest text that reads back, and the
            // plain form on a tie, which makes it the reference here. It writes no terminating
            // zero, so the string is cut at r.ptr.
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, x);
            std::string expected(buffer, r.ptr);
            // to_chars keeps the sign of a negative zero, while numberForXml is to write a bare 0.
            if (expected == "-0")
                expected = "0";
            // Stops at the first mismatch, as a systematic error could otherwise report up to
            // 600000 failures.
            ASSERT_EQ(numberForXml(x), expected) << x;
        }
    }
}

} // namespace
