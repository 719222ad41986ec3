// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// One-cell edits streamed through a sheet: the workbook the model's store and save would make,
// with every other row kept as written.
#include "xlsx/error.h"
#include "xlsx/limits.h"
#include "xlsx/storecell.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/typedcell.h"
#include "xlsx/workbook.h"
#include "xlsx/zipreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace {

using namespace xlsx;

// Runs storeCell on packages built in memory or read from test data, and holds its result against
// storedByModel, which reads the whole workbook, stores the cell and saves. The two archives need
// not match byte for byte, so cellsOf turns each into a map of values and styles for comparison.
// For edits meant to be streamed, the sheet text outside the edited row and the dimension must
// also stay identical. The remaining tests cover the dimension, a sheet of 60,000 rows, workbooks
// whose edit goes through the model, and the two kinds of refusal: an empty result and a thrown
// Error.
const char *const kSheet = "xl/worksheets/sheet1.xml";

// An absent part yields the text "<missing>" instead of a failure, so two packages that both lack
// a part compare as equal.
std::string partOf(const std::string &bytes, const std::string &name)
{
    ZipReader zip(bytes);
    const std::size_t index = zip.find(name);
    return index == ZipReader::npos ? std::string("<missing>")
                                    : zip.readAll(index, ReadLimits::kStreamedPartBytes);
}

// Gives the expected result for a streamed edit. With no name the first sheet is edited; a given
// name must exist in the book, because the found pointer is used at once.
std::string storedByModel(const std::string &bytes, std::optional<std::string_view> name, std::uint32_t row,
                          std::uint32_t column, const std::optional<CellValue> &value)
{
    Workbook book = Workbook::read(bytes);
    Sheet *sheet = name ? book.findSheet(*name) : &book.sheet(0);
    sheet->store(row, column, value);
    return book.save();
}

// Every stored cell of every sheet with its value, bold flag and borders, as the model reads them.
using Cells = std::map<std::tuple<std::size_t, std::uint32_t, std::uint32_t>,
                       std::pair<std::optional<CellValue>, std::tuple<bool, int, int, int, int>>>;
// Both maps must have the same keys, so a stored cell without a value (key present, value nullopt)
// differs from a cell that is not stored at all. Rows and columns in the key count from 0.
Cells cellsOf(const std::string &bytes)
{
    const Workbook book = Workbook::read(bytes);
    Cells cells;
    for (std::size_t i = 0; i < book.sheetCount(); ++i) {
        const Sheet &sheet = book.sheet(i);
        sheet.forEachCell([&](std::uint32_t r, std::uint32_t c) {
            // Borders are turned into ints so that the tuple compares them as plain numbers along
            // with the bold flag.
            const CellStyle s = sheet.cellStyle(r, c);
            cells[{i, r, c}] = {sheet.valueAt(r, c),
                                {s.bold, int(s.top), int(s.bottom), int(s.left), int(s.right)}};
        });
    }
    return cells;
}

// The sheet's text without the element of one row (1-based number) and without its dimension.
std::string withoutRowAndDimension(std::string text, std::uint32_t number)
{
    // The dimension goes first, because erasing it shifts the text and the row's position is
    // looked up only afterwards.
    if (const std::size_t at = text.find("<dimension"); at != std::string::npos)
        text.erase(at, text.find('>', at) + 1 - at);
    // The closing quote is part of the search, so row 1 does not match row 10 or 100.
    const std::size_t at = text.find("<row r=\"" + std::to_string(number) + "\"");
    // A row that the edit creates is absent from the text before the edit. That text then comes
    // back whole, which is what the edited text without its new row must equal.
    if (at == std::string::npos)
        return text;
    const std::size_t tagEnd = text.find('>', at);
    // A self-closing row ends at its own tag. For row 5 of oneSheetBook, searching for "</row>"
    // instead would run on to the end of row 7 and hide changes there. The 6 is the length of
    // "</row>".
    const std::size_t end = text[tagEnd - 1] == '/' ? tagEnd + 1 : text.find("</row>", at) + 6;
    text.erase(at, end - at);
    return text;
}

// One sheet with a dimension, a date format (style 1), a row with a span hint and height, a
// self-closing row, a self-closing styled cell and texts kept inline.
std::string oneSheetBook()
{
    test::Book book;
    book.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>";
    book.sheetData =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c><c r=\"B1\"><v>1</v></c>"
        "<c r=\"D1\" s=\"1\"><v>45717</v></c></row>"
        "<row r=\"3\" spans=\"1:4\" ht=\"20\" customHeight=\"1\"><c r=\"B3\"><v>2</v></c></row>"
        "<row r=\"5\"/>"
        "<row r=\"7\"><c r=\"C7\" s=\"1\"/></row>";
    test::Parts parts = test::bookParts(book);
    std::string &sheet = parts[kSheet];
    // The sheet is a reference into parts, so the dimension inserted here is in the package when
    // it is zipped.
    sheet.insert(sheet.find("<sheetData>"), "<dimension ref=\"A1:D7\"/>");
    return test::zipParts(parts);
}

// One edit: the cell is in A1 notation, and a value of nullopt empties it.
struct Case
{
    const char *name;
    const char *cell;
    std::optional<CellValue> value;
};

// The cells are chosen against the rows of oneSheetBook: B1 exists, C1 falls between B1 and D1, A3
// comes before the row's first cell B3, row 2 lies between rows 1 and 3, and row 5 has no content
// to insert into. The text for C1 mixes markup characters with "_x0041_", which would read back as
// "A" if its underscore were not escaped.
const Case kStreamedCases[] = {
    {"replaces a number", "B1", CellValue(std::int64_t(42))},
    {"inserts a text between cells", "C1", CellValue(std::string("x & <y> _x0041_\t"))},
    {"a number into a date cell takes General", "D1", CellValue(2.5)},
    {"a date in a new row between rows", "A2", CellValue(Date{2025, 3, 1})},
    {"a text before the cells of a row with a span hint", "A3", CellValue(std::string("front"))},
    {"fills a self-closing row", "B5", CellValue(true)},
    {"replaces a self-closing styled cell", "C7", CellValue(std::int64_t(-7))},
    {"a new row past the dimension", "Z100", CellValue(std::string("far"))},
    {"empties a cell", "A1", std::nullopt},
    {"an infinite number becomes an error", "B3", CellValue(std::numeric_limits<double>::infinity())},
    {"a time", "B1", CellValue(Time{14, 30, 5})},
    {"a date and time", "E3", CellValue(DateTime{2024, 2, 29, 23, 59, 58, 500, 0})},
};

// Carries no state; it exists to attach the Case parameter to the test.
class StreamedStore : public ::testing::TestWithParam<Case>
{
};

TEST_P(StreamedStore, makesTheModelsWorkbookAndKeepsTheOtherRows)
{
    const Case &c = GetParam();
    const std::string bytes = oneSheetBook();
    // Positions count from 0 while row numbers in the sheet text count from 1, hence the + 1 in
    // the text comparison below. Z100 is row 99, column 25.
    const CellPosition at = *parseCellReference(c.cell);
    const std::optional<std::string> streamed = storeCell(bytes, std::nullopt, at.row, at.column, c.value);
    ASSERT_TRUE(streamed);
    // Values and styles are compared through the model, since the two ways of saving may write
    // different bytes for the same cells.
    EXPECT_EQ(cellsOf(*streamed), cellsOf(storedByModel(bytes, std::nullopt, at.row, at.column, c.value)));
    EXPECT_EQ(withoutRowAndDimension(partOf(*streamed, kSheet), at.row + 1),
              withoutRowAndDimension(partOf(bytes, kSheet), at.row + 1));
    // Holds for the text cases too, so a streamed text must not be added to the shared string
    // table.
    EXPECT_EQ(partOf(*streamed, "xl/sharedStrings.xml"), partOf(bytes, "xl/sharedStrings.xml"));
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamedStore, ::testing::ValuesIn(kStreamedCases),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             std::string name = param.param.name;
                             for (char &ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(StoreCell, dimensionGrowsToTheNewCell)
{
    // Row 99, column 25 is Z100, so the range grows from A1:D7 to A1:Z100 on both axes.
    const std::string saved = *storeCell(oneSheetBook(), std::nullopt, 99, 25, CellValue(std::int64_t(1)));
    EXPECT_NE(partOf(saved, kSheet).find("<dimension ref=\"A1:Z100\"/>"), std::string::npos);
    // B2 needs a new row, yet lies inside A1:D7, so the dimension must stay as it was.
    const std::string inside = *storeCell(oneSheetBook(), std::nullopt, 1, 1, CellValue(std::int64_t(1)));
    EXPECT_NE(partOf(inside, kSheet).find("<dimension ref=\"A1:D7\"/>"), std::string::npos);
}

// A large sheet streams through in many blocks; the edited row sits in the middle of one.
TEST(StoreCell, largeSheetKeepsEveryOtherByte)
{
    Workbook book = Workbook::createNew();
    Sheet &sheet = book.sheet(0);
    for (std::uint32_t r = 0; r < 60'000; ++r) {
        sheet.setText(r, 0, "Товар " + std::to_string(r));
        for (std::uint32_t c = 1; c < 6; ++c)
            sheet.setNumber(r, c, r * 0.25 + c);
    }
    const std::string bytes = book.save();
    // The typed text "12,5" becomes the real number 12.5, which is what is looked for after the
    // save.
    const std::optional<std::string> streamed = storeCell(bytes, std::nullopt, 31'337, 3, textToCell("12,5"));
    ASSERT_TRUE(streamed);
    // Row index 31,337 is written as row 31338 in the sheet text.
    EXPECT_EQ(withoutRowAndDimension(partOf(*streamed, kSheet), 31'338),
              withoutRowAndDimension(partOf(bytes, kSheet), 31'338));
    const Workbook again = Workbook::read(*streamed);
    EXPECT_EQ(again.sheet(0).valueAt(31'337, 3), CellValue(12.5));
    // Row 31,335 gives 7836.75. The row next to the edit, 31,336, would give exactly 7837, and a
    // whole number reads back as an integer, which is a different kind of CellValue.
    EXPECT_EQ(again.sheet(0).valueAt(31'335, 3), CellValue(31'335 * 0.25 + 3));
    EXPECT_EQ(again.sheet(0).rowCount(), 60'000u);
}

// What a streamed edit cannot do as the model does goes through the model: the result is the same.
TEST(StoreCell, otherWorkbooksGoThroughTheModel)
{
    // Builds a package around the given rows; the extra text carries elements such as mergeCells.
    const auto withSheetData = [](const std::string &sheetData, const std::string &extra = {}) {
        test::Book book;
        book.sheetData = sheetData;
        book.sheetExtra = extra;
        return test::bookBytes(book);
    };
    const std::string producers = std::string(XLSX_TESTDATA) + "/";
    const struct
    {
        const char *name;
        std::string bytes;
        const char *cell;
        std::optional<CellValue> value;
    } cases[] = {
        {"a formula in the sheet", withSheetData("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c></row>"),
         "B1", CellValue(std::int64_t(3))},
        {"a formula stored", withSheetData("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>"), "B1",
         CellValue(Formula{"A1*2"})},
        {"into a merged range",
         withSheetData("<row r=\"9\"><c r=\"A9\"><v>2</v></c></row>",
                       "<mergeCells count=\"1\"><mergeCell ref=\"A9:B10\"/></mergeCells>"),
         "B10", CellValue(std::int64_t(5))},
        {"rows without numbers", withSheetData("<row><c><v>2</v></c></row>"), "C3", CellValue(true)},
        {"openpyxl", test::readFile(producers + "openpyxl.xlsx"), "B2", CellValue(std::int64_t(11))},
        {"XlsxWriter", test::readFile(producers + "xlsxwriter.xlsx"), "H9", CellValue(std::string("new"))},
        {"LibreOffice", test::readFile(producers + "libreoffice.xlsx"), "D2", CellValue(Date{2026, 12, 31})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CellPosition at = *parseCellReference(c.cell);
        // The same call as for streamed edits: the caller is not told which way the edit went, so
        // the test compares results alone and makes no claim about untouched bytes.
        const std::optional<std::string> saved = storeCell(c.bytes, std::nullopt, at.row, at.column, c.value);
        ASSERT_TRUE(saved);
        EXPECT_EQ(cellsOf(*saved), cellsOf(storedByModel(c.bytes, std::nullopt, at.row, at.column, c.value)));
    }
}

TEST(StoreCell, namedSheetAndRefusals)
{
    const std::string bytes = test::readFile(std::string(XLSX_TESTDATA) + "/openpyxl.xlsx");
    const Workbook book = Workbook::read(bytes);
    const std::string second = book.sheet(1).name();
    const std::optional<std::string> saved = storeCell(bytes, second, 0, 0, CellValue(std::int64_t(9)));
    ASSERT_TRUE(saved);
    EXPECT_EQ(Workbook::read(*saved).sheet(1).valueAt(0, 0), CellValue(std::int64_t(9)));
    // An unknown sheet name gives an empty optional, whereas bad input below throws.
    EXPECT_FALSE(storeCell(bytes, std::string_view("No such sheet"), 0, 0, std::nullopt));
    // Rows count from 0, so kMaxRows is the first index past the sheet. It is refused even though
    // the edit would merely empty a cell.
    EXPECT_THROW((void)storeCell(oneSheetBook(), std::nullopt, kMaxRows, 0, std::nullopt), Error);
    // The byte 0xFF cannot occur in UTF-8, so the text is refused before it can reach the XML.
    EXPECT_THROW((void)storeCell(oneSheetBook(), std::nullopt, 0, 0, CellValue(std::string("\xFF"))), Error);
    EXPECT_THROW((void)storeCell("not a workbook", std::nullopt, 0, 0, std::nullopt), Error);
}

} // namespace
