// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// How the first sheet is found and laid out as a grid.
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/tests/testpackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace xlsx;

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Relationship types are made by appending to this, as in kRel + "/worksheet".
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Writes the grid as text, with a bar between cells and a newline after each row. A cell without a
// value leaves nothing between its bars, so "1||\n" is a row of three cells with only the first
// filled, and a grid without rows gives an empty string.
std::string cellsOf(const SheetGrid &grid)
{
    std::string out;
    for (std::size_t r = 0; r < grid.rowCount(); ++r) {
        // The width is the grid's, not the row's own, so the padding of short rows shows in the
        // text.
        for (std::size_t c = 0; c < grid.columnCount(); ++c)
            out += (c ? "|" : "") + cellText(grid.cell(r, c));
        out += "\n";
    }
    return out;
}

// Packs the rows into a whole workbook in memory and reads it through readFirstSheet, so each
// layout passes through the package as a file would. The extra markup carries what is not a row,
// such as merged ranges.
SheetGrid gridOf(const std::string &sheetData, const std::string &extra = {})
{
    test::Book book;
    book.sheetData = sheetData;
    book.sheetExtra = extra;
    return readFirstSheet(test::bookBytes(book));
}

// One sheet and the grid it must give, the latter in the notation of cellsOf. Both layout tests
// run on every case, so a new case checks the lookups and the visit of stored rows together.
struct LayoutCase
{
    const char *name;
    const char *sheetData;
    const char *extra;
    const char *grid;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutTest, grid)
{
    EXPECT_EQ(cellsOf(gridOf(GetParam().sheetData, GetParam().extra)), GetParam().grid);
}

// The visit of stored rows gives the same grid as the lookups, with rows ascending and cells in
// column order.
TEST_P(LayoutTest, storedRowsGiveTheSameGrid)
{
    const SheetGrid grid = gridOf(GetParam().sheetData, GetParam().extra);
    // Starts as a blank grid of full size. Positions that the visit does not reach stay empty,
    // which is how cellsOf shows a missing cell, so the two texts can be compared directly.
    std::vector<std::vector<std::string>> texts(grid.rowCount(),
                                                std::vector<std::string>(grid.columnCount()));
    std::size_t visited = 0;
    for (std::size_t i = 0; i < grid.storedRowCount(); ++i) {
        const std::size_t row = grid.storedRow(i);
        // This has to stop the test, because the row is used as an index into the texts below.
        ASSERT_LT(row, grid.rowCount());
        if (i > 0) {
            EXPECT_LT(grid.storedRow(i - 1), row);
        }
        const GridRowCells cells = grid.storedRowCells(i);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const std::size_t column = cells.column(k);
            ASSERT_LT(column, grid.columnCount());
            if (k > 0) {
                EXPECT_LT(cells.column(k - 1), column);
            }
            // These are pointers, so the visit and the lookup must lead to the very same cell, not
            // just to equal text.
            EXPECT_EQ(cells.cell(k), grid.cell(row, column));
            EXPECT_EQ(cells.at(column), cells.cell(k));
            texts[row][column] = cellText(cells.cell(k));
            ++visited;
        }
        // A column just past the grid's last one is answered with null.
        EXPECT_EQ(cells.at(grid.columnCount()), nullptr);
    }
    // No stored cell may be missed or counted twice. In duplicateLaterWins the ascending columns
    // leave room for a single visit in a grid one column wide, so the stored count must be 1
    // although the sheet lists two cells.
    EXPECT_EQ(visited, grid.storedCellCount());
    std::string out;
    for (const auto &row : texts) {
        for (std::size_t c = 0; c < row.size(); ++c)
            out += (c ? "|" : "") + row[c];
        out += "\n";
    }
    EXPECT_EQ(out, GetParam().grid);
}

// A cell without a reference follows the one before it: in cellsWithoutReference the first two
// take A and B, E1 jumps to the fifth column and the last lands in F, which gives "1|2|||5|6". A
// row without cells does not enlarge the grid, but an empty stored cell does: C3 alone makes it
// three by three. Cells covered by a merged range lose their text yet still count for the size,
// even when the top left cell is not stored.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        LayoutCase{"empty", "", "", ""},
        LayoutCase{"leadingRowAndColumnKept", "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row>", "", "|\n|1\n"},
        LayoutCase{"rowsPaddedToWidestRow",
                   "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"C2\"><v>3</v></c></row>",
                   "", "1||\n||3\n"},
        LayoutCase{"cellsWithoutReference",
                   "<row r=\"1\"><c><v>1</v></c><c><v>2</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>",
                   "", "1|2|||5|6\n"},
        LayoutCase{"rowsWithoutNumber", "<row><c><v>1</v></c></row><row><c><v>2</v></c></row>", "", "1\n2\n"},
        LayoutCase{"rowWithoutCellsCountsNothing",
                   "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"5\" ht=\"20\" customHeight=\"1\"/>",
                   "", "1\n"},
        LayoutCase{"emptyStoredCellsCount", "<row r=\"3\"><c r=\"C3\" s=\"0\"/></row>", "", "||\n||\n||\n"},
        LayoutCase{"outOfOrderSorted",
                   "<row r=\"2\"><c r=\"B2\"><v>4</v></c><c r=\"A2\"><v>3</v></c></row><row r=\"1\"><c "
                   "r=\"A1\"><v>1</v></c></row>",
                   "", "1|\n3|4\n"},
        LayoutCase{"duplicateLaterWins",
                   "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>", "", "2\n"},
        LayoutCase{"mergedRangeKeepsTopLeft",
                   "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
                   "<row r=\"2\"><c r=\"A2\"><v>3</v></c><c r=\"B2\"><v>4</v></c></row>",
                   "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>", "1|\n|\n"},
        LayoutCase{"mergedRangeWithoutTopLeftCell", "<row r=\"2\"><c r=\"B2\"><v>4</v></c></row>",
                   "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>", "|\n|\n"}),
    [](const ::testing::TestParamInfo<LayoutCase> &p) { return std::string(p.param.name); });

TEST(Reader, farCornersCostTwoCells)
{
    const SheetGrid grid = gridOf("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                  "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>");
    // These are the largest row and column the format allows; XFD is 24 * 676 + 6 * 26 + 4 =
    // 16384. The size follows from the outermost cells, while only the two stored ones are kept.
    EXPECT_EQ(grid.rowCount(), 1048576u);
    EXPECT_EQ(grid.columnCount(), 16384u);
    EXPECT_EQ(grid.storedCellCount(), 2u);
    EXPECT_EQ(cellText(grid.cell(1048575, 16383)), "2");
    // A position inside the grid without a stored cell and one far below its last row are both
    // answered with null.
    EXPECT_EQ(grid.cell(1048575, 16382), nullptr);
    EXPECT_EQ(grid.cell(2000000, 0), nullptr);
}

// A workbook whose sheets are listed "Second" then "First", with the parts named the other way
// round, every element written with a prefix and relationship targets in several forms.
test::Parts orderedBook(const std::string &firstTarget)
{
    test::Parts parts;
    // The content types are left empty, so what each part is has to come from the relationships.
    parts["[Content_Types].xml"] =
        kDecl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    parts["_rels/.rels"] =
        kDecl +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"R1\" Type=\"" +
        kRel + "/officeDocument\" Target=\"/book/main.xml\"/></Relationships>";
    // The chart sheet is listed first and must be passed over, since its relationship is not of
    // the worksheet type. The sheet ids run 3, 2, 1, against the listed order, so choosing by the
    // lowest id would give the wrong sheet.
    parts["book/main.xml"] = kDecl + "<x:workbook xmlns:x=\"" + kMain + "\" xmlns:rel=\"" + kRel +
                             "\"><x:sheets>"
                             "<x:sheet name=\"Chart\" sheetId=\"3\" rel:id=\"c1\"/>"
                             "<x:sheet name=\"Second\" sheetId=\"2\" rel:id=\"s2\"/><x:sheet name=\"First\" "
                             "sheetId=\"1\" rel:id=\"s1\"/>"
                             "</x:sheets></x:workbook>";
    // The relationship of "First" comes before that of "Second", so the order of these entries
    // must not decide either. The firstTarget argument belongs to "Second", the first worksheet in
    // the workbook's list.
    parts["book/_rels/main.xml.rels"] =
        kDecl +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"s1\" Type=\"" +
        kRel +
        "/worksheet\" Target=\"sheets/one.xml\"/>"
        "<Relationship Id=\"s2\" Type=\"" +
        kRel + "/worksheet\" Target=\"" + firstTarget +
        "\"/>"
        "<Relationship Id=\"c1\" Type=\"" +
        kRel +
        "/chartsheet\" Target=\"charts/c.xml\"/>"
        "<Relationship Id=\"t\" Type=\"" +
        kRel + "/sharedStrings\" Target=\"strings.xml\"/></Relationships>";
    parts["book/strings.xml"] =
        kDecl + "<x:sst xmlns:x=\"" + kMain + "\"><x:si><x:t>from two</x:t></x:si></x:sst>";
    // This sheet holds a plain 1 while two.xml points to the shared string "from two", so the text
    // of the grid tells which part was read.
    parts["book/sheets/one.xml"] =
        kDecl + "<worksheet xmlns=\"" + kMain +
        "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
    parts["book/sheets/two.xml"] = kDecl + "<x:worksheet xmlns:x=\"" + kMain +
                                   "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" "
                                   "t=\"s\"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    parts["book/charts/c.xml"] = kDecl + "<chartsheet xmlns=\"" + kMain + "\"/>";
    return parts;
}

TEST(Reader, firstListedWorksheetWhateverItsPartName)
{
    // All four forms lead to book/sheets/two.xml: relative to the workbook's folder, absolute from
    // the package root, with dot segments, and with %6F standing for the letter o.
    for (const std::string target :
         {"sheets/two.xml", "/book/sheets/two.xml", "../book/sheets/./two.xml", "sheets/tw%6F.xml"}) {
        const SheetGrid grid = readFirstSheet(test::zipParts(orderedBook(target)));
        EXPECT_EQ(cellsOf(grid), "from two\n") << target;
    }
}

TEST(Reader, laterSheetsNeverConsulted)
{
    test::Parts parts = orderedBook("sheets/two.xml");
    // The first worksheet is now empty while one.xml still has a cell, so a reader that moved on
    // to the next sheet would give a grid of one row.
    parts["book/sheets/two.xml"] = kDecl + "<worksheet xmlns=\"" + kMain + "\"><sheetData/></worksheet>";
    const SheetGrid grid = readFirstSheet(test::zipParts(parts));
    EXPECT_EQ(grid.rowCount(), 0u);
    EXPECT_EQ(grid.columnCount(), 0u);
}

TEST(Reader, checkWorkbookReadsEverySheet)
{
    test::Parts parts = orderedBook("sheets/two.xml");
    // The untouched workbook has to pass first, so that the failure below can only come from the
    // changed part.
    EXPECT_NO_THROW(checkWorkbook(test::zipParts(parts)));
    // The shared strings hold one item, so index 9 points nowhere. The fault sits in the second
    // worksheet: reading the first sheet does not meet it, checking the workbook does.
    parts["book/sheets/one.xml"] = kDecl + "<worksheet xmlns=\"" + kMain +
                                   "\"><sheetData><row><c t=\"s\"><v>9</v></c></row></sheetData></worksheet>";
    EXPECT_NO_THROW((void)readFirstSheet(test::zipParts(parts)));
    EXPECT_THROW(checkWorkbook(test::zipParts(parts)), Error);
}

} // namespace
