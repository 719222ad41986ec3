// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The editing model: counts, storing, structural changes and merged ranges.
#include "xlsx/error.h"
#include "xlsx/workbook.h"
#include "xlsx/zipreader.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace xlsx;

// Checks what edits do to a workbook in memory and, in several tests, after it is saved and read
// back. A table runs one change on an empty or a filled sheet and compares the counts, the cells
// and the merged ranges; dump writes the cells as one line of text and uses textOf for each value.
// A second table calls adjustReferences directly, while the tests around it check limits, value
// kinds, the last column, renamed sheets and the string table. Each test builds its own workbook,
// so they share no state and may run in any order.
std::string textOf(const std::optional<CellValue> &v)
{
    if (!v)
        return "";
    if (const auto *s = std::get_if<std::string>(&*v))
        return *s;
    if (const auto *i = std::get_if<std::int64_t>(&*v))
        return std::to_string(*i);
    // Every kind other than text and integer ends here, so dump cannot tell two such values apart.
    // Tests of other kinds compare CellValue directly.
    return "?";
}

// Rows of the counted area, cells joined by "|"; "." marks an empty stored cell.
std::string dump(const Sheet &sheet)
{
    std::string out;
    for (std::uint32_t r = 0; r < sheet.rowCount(); ++r) {
        for (std::uint32_t c = 0; c < sheet.columnCount(); ++c) {
            // The separator goes before each column but the first, and the slash after each row.
            // One row without columns therefore gives "/" and a sheet without rows an empty
            // string.
            if (c)
                out += '|';
            const auto v = sheet.valueAt(r, c);
            out += v ? textOf(v) : sheet.hasCell(r, c) ? "." : "";
        }
        out += '/';
    }
    return out;
}

// A 3 x 2 sheet: a b / c d / e f.
void fill(Sheet &s)
{
    const char *texts[3][2] = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 2; ++c)
            s.store(r, c, CellValue(std::string(texts[r][c])));
}

// One change and the state expected after it. With filled the change meets the 3 x 2 sheet from
// fill, otherwise a new sheet whose counts are 0.
struct ModelCase
{
    const char *name;
    bool filled;
    std::function<void(Sheet &)> change;
    std::uint32_t rows, columns;
    const char *cells;
    // The ranges joined by a blank, such as "A1:B2". The default stands for no merged range, so
    // cases that do not merge leave it out.
    const char *merges = "";
};

std::ostream &operator<<(std::ostream &out, const ModelCase &c)
{
    return out << c.name;
}

class ModelTest : public ::testing::TestWithParam<ModelCase>
{
};

// The whole counted area is compared, not just the cells that were changed, so a change that
// disturbs a neighbour fails too.
TEST_P(ModelTest, countsAndCells)
{
    const ModelCase &c = GetParam();
    Workbook book = Workbook::createNew();
    Sheet &sheet = book.sheet(0);
    if (c.filled)
        fill(sheet);
    c.change(sheet);
    EXPECT_EQ(sheet.rowCount(), c.rows);
    EXPECT_EQ(sheet.columnCount(), c.columns);
    EXPECT_EQ(dump(sheet), c.cells);
    std::string merges;
    for (const CellRange &m : sheet.mergedRanges())
        merges += (merges.empty() ? "" : " ") + rangeReference(m);
    EXPECT_EQ(merges, c.merges);
}

// Both corners are zero-based {row, column} pairs and belong to the range. A row inserted at index
// 2 falls inside A2:B3 and makes it A2:B4; one inserted at index 0 moves it to A3:B4.
const CellRange kA1B2{{0, 0}, {1, 1}};
const CellRange kA2B3{{1, 0}, {2, 1}};

// Inserting adds one to the count, even below the last row or on an empty sheet. Removing takes
// one off only when the last counted row or column goes: without its middle row, a 3-row sheet
// still counts 3 and ends in an empty row. Removing past the count changes nothing. Merging leaves
// the covered cells their values, but a store to any of them goes to the top left one. A merged
// range shrinks with what is removed and disappears when its only row does.
INSTANTIATE_TEST_SUITE_P(
    Rules, ModelTest,
    ::testing::Values(
        ModelCase{"emptySheet", false, [](Sheet &) {}, 0, 0, ""},
        ModelCase{"storeGrowsCounts", false, [](Sheet &s) { s.store(2, 3, CellValue(std::int64_t(7))); }, 3, 4,
                  "|||/|||/|||7/"},
        ModelCase{"storeNothingKeepsEmptyCell", false, [](Sheet &s) { s.store(1, 1, std::nullopt); }, 2, 2, "|/|./"},
        ModelCase{"ensureCellGrowsCounts", false, [](Sheet &s) { s.ensureCell(1, 0); }, 2, 1, "/./"},
        ModelCase{"ensureKeepsValue", true, [](Sheet &s) { s.ensureCell(0, 0); }, 3, 2, "a|b/c|d/e|f/"},
        ModelCase{"insertRowBefore", true, [](Sheet &s) { s.insertRow(1); }, 4, 2, "a|b/|/c|d/e|f/"},
        ModelCase{"insertRowAtTop", true, [](Sheet &s) { s.insertRow(0); }, 4, 2, "|/a|b/c|d/e|f/"},
        ModelCase{"insertRowBelowAll", true, [](Sheet &s) { s.insertRow(3); }, 4, 2, "a|b/c|d/e|f/|/"},
        ModelCase{"insertRowOnEmptySheet", false, [](Sheet &s) { s.insertRow(0); }, 1, 0, "/"},
        ModelCase{"removeLastRow", true, [](Sheet &s) { s.removeRow(2); }, 2, 2, "a|b/c|d/"},
        ModelCase{"removeMiddleRowKeepsCount", true, [](Sheet &s) { s.removeRow(1); }, 3, 2, "a|b/e|f/|/"},
        ModelCase{"removeFirstRow", true, [](Sheet &s) { s.removeRow(0); }, 3, 2, "c|d/e|f/|/"},
        ModelCase{"removeRowPastCount", true, [](Sheet &s) { s.removeRow(3); }, 3, 2, "a|b/c|d/e|f/"},
        ModelCase{"removeRowOfEmptySheet", false, [](Sheet &s) { s.removeRow(0); }, 0, 0, ""},
        ModelCase{"removeRowTwiceAtEnd", true, [](Sheet &s) { s.removeRow(1); s.removeRow(2); }, 2, 2, "a|b/e|f/"},
        ModelCase{"insertColumnBefore", true, [](Sheet &s) { s.insertColumn(1); }, 3, 3, "a||b/c||d/e||f/"},
        ModelCase{"removeLastColumn", true, [](Sheet &s) { s.removeColumn(1); }, 3, 1, "a/c/e/"},
        ModelCase{"removeFirstColumnKeepsCount", true, [](Sheet &s) { s.removeColumn(0); }, 3, 2, "b|/d|/f|/"},
        ModelCase{"removeColumnPastCount", true, [](Sheet &s) { s.removeColumn(5); }, 3, 2, "a|b/c|d/e|f/"},
        ModelCase{"storeIntoMergedRangeGoesTopLeft", true,
                  [](Sheet &s) { s.mergeCells(kA1B2); s.store(1, 1, CellValue(std::string("x"))); }, 3, 2, "x|b/c|d/e|f/",
                  "A1:B2"},
        ModelCase{"mergeMovesDownWithRowAbove", true, [](Sheet &s) { s.mergeCells(kA2B3); s.insertRow(0); }, 4, 2,
                  "|/a|b/c|d/e|f/", "A3:B4"},
        ModelCase{"mergeGrowsWithRowInside", true, [](Sheet &s) { s.mergeCells(kA2B3); s.insertRow(2); }, 4, 2,
                  "a|b/c|d/|/e|f/", "A2:B4"},
        ModelCase{"mergeStaysWithRowBelow", true, [](Sheet &s) { s.mergeCells(kA1B2); s.insertRow(2); }, 4, 2,
                  "a|b/c|d/|/e|f/", "A1:B2"},
        ModelCase{"mergeShrinksWithRowInside", true,
                  [](Sheet &s) { s.mergeCells(CellRange{{0, 0}, {2, 0}}); s.removeRow(1); }, 3, 2, "a|b/e|f/|/", "A1:A2"},
        ModelCase{"mergeMovesUpWithRowAbove", true, [](Sheet &s) { s.mergeCells(kA2B3); s.removeRow(0); }, 3, 2,
                  "c|d/e|f/|/", "A1:B2"},
        ModelCase{"mergeBecomingOneCellGoes", true, [](Sheet &s) { s.mergeCells(kA1B2); s.removeRow(0); }, 3, 2,
                  "c|d/e|f/|/", "A1:B1"},
        ModelCase{"mergeInRemovedRowGoes", true,
                  [](Sheet &s) { s.mergeCells(CellRange{{1, 0}, {1, 1}}); s.removeRow(1); }, 3, 2, "a|b/e|f/|/"},
        ModelCase{"mergeMovesRightWithColumn", true, [](Sheet &s) { s.mergeCells(kA1B2); s.insertColumn(0); }, 3, 3,
                  "|a|b/|c|d/|e|f/", "B1:C2"},
        ModelCase{"mergeShrinksWithColumn", true, [](Sheet &s) { s.mergeCells(kA1B2); s.removeColumn(1); }, 3, 1,
                  "a/c/e/", "A1:A2"}),
    [](const ::testing::TestParamInfo<ModelCase> &p) { return std::string(p.param.name); });

TEST(Model, valueKinds)
{
    Workbook book = Workbook::createNew();
    Sheet &s = book.sheet(0);
    // One value of each kind. The integer is close to the lower end of 64 bits and would not fit
    // in 32.
    const std::vector<CellValue> values = {CellValue(std::string("text")),
                                           CellValue(std::int64_t(-9000000000000000000)),
                                           CellValue(0.1234),
                                           CellValue(Formula{"SUM(A1:A3)"}),
                                           CellValue(true),
                                           CellValue(Date{2026, 3, 15}),
                                           CellValue(Time{14, 30, 5}),
                                           CellValue(DateTime{2026, 3, 15, 14, 30, 5, 250, 0})};
    for (std::uint32_t i = 0; i < values.size(); ++i)
        s.store(i, 0, values[i]);
    for (std::uint32_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(s.valueAt(i, 0), values[i]) << i;
    // The same after writing and reading back.
    const Workbook again = Workbook::read(book.save());
    for (std::uint32_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(again.sheet(0).valueAt(i, 0), values[i]) << i;
}

TEST(Model, limits)
{
    Workbook book = Workbook::createNew();
    Sheet &s = book.sheet(0);
    // The bottom right cell, XFD1048576, with zero-based indexes. The refused inserts below depend
    // on it: they fail because this cell would have nowhere to go.
    EXPECT_NO_THROW(s.store(1048575, 16383, CellValue(std::int64_t(1))));
    EXPECT_EQ(s.rowCount(), 1048576u);
    EXPECT_EQ(s.columnCount(), 16384u);
    // True only for an Error of kind Argument. A call that succeeds and an Error of another kind
    // both give false.
    const auto refused = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const Error &e) {
            return e.kind() == ErrorKind::Argument;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { s.store(1048576, 0, CellValue(true)); }));
    EXPECT_TRUE(refused([&] { s.ensureCell(0, 16384); }));
    EXPECT_TRUE(refused([&] { s.insertRow(0); }));    // would push the last row off the sheet
    EXPECT_TRUE(refused([&] { s.insertColumn(0); })); // the same for the last column
    EXPECT_TRUE(refused([&] { s.setText(0, 0, "\xFF"); }));
    // 32768 characters is one too many; the 32767 accepted further down is the longest text a cell
    // takes. store has to apply the same limit as setText.
    EXPECT_TRUE(refused([&] { s.setText(0, 0, std::string(32768, 'x')); }));
    EXPECT_TRUE(refused([&] { s.store(0, 0, CellValue(std::string(32768, 'x'))); }));
    EXPECT_NO_THROW(s.setText(0, 1, std::string(32767, 'x')));
    EXPECT_TRUE(refused([&] { s.setName("a/b"); }));
    // The first sheet of a new workbook is called Sheet1, and names that differ only in case count
    // as the same.
    EXPECT_TRUE(refused([&] { (void)book.addSheet("SHEET1"); }));
    EXPECT_TRUE(refused([&] { s.setName(std::string(32, 'x')); }));
    // The refused calls must leave the sheet as it was: the corner cell has not moved or lost its
    // value.
    EXPECT_EQ(s.valueAt(1048575, 16383), CellValue(std::int64_t(1)));
}

// A cell of the last column moves left and right with the columns before it, and is written where
// it stands.
TEST(Model, lastColumnMoves)
{
    Workbook book = Workbook::createNew();
    Sheet &s = book.sheet(0);
    s.store(0, 16383, CellValue(std::string("XFD")));
    s.store(0, 16382, CellValue(std::int64_t(1)));
    // Both cells move one to the left, from indexes 16383 and 16382 to 16382 and 16381, which
    // leaves the last column empty.
    s.removeColumn(0);
    EXPECT_EQ(s.valueAt(0, 16382), CellValue(std::string("XFD")));
    EXPECT_EQ(s.valueAt(0, 16381), CellValue(std::int64_t(1)));
    EXPECT_FALSE(s.hasCell(0, 16383));
    // This insert is allowed because the last column is free again. Inserting at 16381 moves the
    // cell that stands there too, so both return to where they started.
    s.insertColumn(16381);
    EXPECT_EQ(s.valueAt(0, 16383), CellValue(std::string("XFD")));
    EXPECT_FALSE(s.hasCell(0, 16381));
    const Workbook again = Workbook::read(book.save());
    EXPECT_EQ(again.sheet(0).valueAt(0, 16383), CellValue(std::string("XFD")));
    EXPECT_EQ(again.sheet(0).valueAt(0, 16382), CellValue(std::int64_t(1)));
}

} // namespace

#include "xlsx/formulashift.h"

namespace {

// A formula before and after one row or column is inserted or removed on the sheet "Data".
struct AdjustCase
{
    const char *formula;
    // Whether the formula stands on the changed sheet itself. If not, a reference without a sheet
    // name means another sheet and stays as it is; only those that name Data follow.
    bool onSheet;
    xlsx::Axis axis;
    // Zero-based, so 2 is row 3 or column C. delta is 1 for an insert and -1 for a removal.
    std::uint32_t at;
    int delta;
    const char *expected;
};

class AdjustTest : public ::testing::TestWithParam<AdjustCase>
{
};

TEST_P(AdjustTest, referencesFollow)
{
    const AdjustCase &c = GetParam();
    EXPECT_EQ(xlsx::adjustReferences(c.formula, c.onSheet, "Data", c.axis, c.at, c.delta), c.expected)
        << c.formula;
}

using xlsx::Axis;
// A single reference to a removed row becomes #REF!, and so does one pushed past the last row. A
// range gives way at its ends instead: without row 3, A3:A10 becomes A3:A9, since the old row 4 is
// now row 3, and A1:A3 becomes A1:A2. Only a range with nothing left, like A3:C3, turns into
// #REF!. Quoted text, plain numbers and function names such as LOG10 look like references in part
// but must stay.
INSTANTIATE_TEST_SUITE_P(
    Formulas, AdjustTest,
    ::testing::Values(
        // Row 3 (index 2) inserted.
        AdjustCase{"A1+A3", true, Axis::Rows, 2, 1, "A1+A4"},
        AdjustCase{"SUM(B2:B10)", true, Axis::Rows, 2, 1, "SUM(B2:B11)"},
        AdjustCase{"SUM($B$3:$B$10)*2", true, Axis::Rows, 2, 1, "SUM($B$4:$B$11)*2"},
        AdjustCase{"A1+A3", false, Axis::Rows, 2, 1, "A1+A3"},
        AdjustCase{"Data!A3+Other!A3+'Data'!B5", false, Axis::Rows, 2, 1, "Data!A4+Other!A3+'Data'!B6"},
        AdjustCase{"Other!A3+A3", true, Axis::Rows, 2, 1, "Other!A3+A4"},
        AdjustCase{"\"A3\"&A3", true, Axis::Rows, 2, 1, "\"A3\"&A4"},
        AdjustCase{"SUM(3:5)+SUM(C:C)", true, Axis::Rows, 2, 1, "SUM(4:6)+SUM(C:C)"},
        AdjustCase{"Quantities*LOG10(A3)+TRUE", true, Axis::Rows, 2, 1, "Quantities*LOG10(A4)+TRUE"},
        AdjustCase{"1.5+3", true, Axis::Rows, 0, 1, "1.5+3"},
        AdjustCase{"A1048576", true, Axis::Rows, 0, 1, "#REF!"},
        // Row 3 (index 2) removed.
        AdjustCase{"A3", true, Axis::Rows, 2, -1, "#REF!"},
        AdjustCase{"A4+A2", true, Axis::Rows, 2, -1, "A3+A2"},
        AdjustCase{"SUM(A2:A10)", true, Axis::Rows, 2, -1, "SUM(A2:A9)"},
        AdjustCase{"SUM(A3:A10)", true, Axis::Rows, 2, -1, "SUM(A3:A9)"},
        AdjustCase{"SUM(A1:A3)", true, Axis::Rows, 2, -1, "SUM(A1:A2)"},
        AdjustCase{"SUM(A3:C3)", true, Axis::Rows, 2, -1, "SUM(#REF!)"},
        // Column B (index 1) inserted and removed.
        AdjustCase{"A1+B1+C1", true, Axis::Columns, 1, 1, "A1+C1+D1"},
        AdjustCase{"SUM(A1:C1)", true, Axis::Columns, 1, -1, "SUM(A1:B1)"},
        AdjustCase{"B7", true, Axis::Columns, 1, -1, "#REF!"},
        AdjustCase{"SUM(B:D)", true, Axis::Columns, 1, 1, "SUM(C:E)"}));

TEST(Model, formulasFollowARenamedSheet)
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    xlsx::Sheet &data = book.sheet(0);
    xlsx::Sheet &other = book.addSheet("Other");
    // Two spellings of the renamed sheet, one sheet whose name merely starts the same, and the
    // name inside quoted text. Only the first two may change.
    other.store(0, 0, xlsx::CellValue(xlsx::Formula{"Sheet1!A1+'Sheet1'!B2+Sheet10!A1+\"Sheet1!A1\""}));
    data.setName("Итог за март");
    EXPECT_EQ(other.valueAt(0, 0),
              xlsx::CellValue(xlsx::Formula{"'Итог за март'!A1+'Итог за март'!B2+Sheet10!A1+\"Sheet1!A1\""}));
    // The new name needs no quotes, so they go, also from the reference that was written with
    // quotes at first.
    data.setName("Plain");
    EXPECT_EQ(other.valueAt(0, 0),
              xlsx::CellValue(xlsx::Formula{"Plain!A1+Plain!B2+Sheet10!A1+\"Sheet1!A1\""}));
}

TEST(Model, formulasFollowStructuralChanges)
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    xlsx::Sheet &data = book.sheet(0);
    data.setName("Data");
    xlsx::Sheet &other = book.addSheet("Other");
    for (std::uint32_t r = 0; r < 3; ++r)
        data.store(r, 0, xlsx::CellValue(std::int64_t(r + 1)));
    data.store(3, 0, xlsx::CellValue(xlsx::Formula{"SUM(A1:A3)"}));
    other.store(0, 0, xlsx::CellValue(xlsx::Formula{"Data!A4*2"}));
    // The formula moves from A4 to A5 and its range grows to A1:A4, because the new row lies
    // inside it. The other sheet's reference follows to Data!A5.
    data.insertRow(1);
    EXPECT_EQ(data.valueAt(4, 0), xlsx::CellValue(xlsx::Formula{"SUM(A1:A4)"}));
    EXPECT_EQ(other.valueAt(0, 0), xlsx::CellValue(xlsx::Formula{"Data!A5*2"}));
    // Takes the first row out of A1:A4, which leaves A1:A3 and puts the formula back in A4. The
    // result is checked after saving and reading, so the file must hold the changed formulas too.
    data.removeRow(0);
    const xlsx::Workbook again = xlsx::Workbook::read(book.save());
    EXPECT_EQ(again.sheet(0).valueAt(3, 0), xlsx::CellValue(xlsx::Formula{"SUM(A1:A3)"}));
    EXPECT_EQ(again.sheet(1).valueAt(0, 0), xlsx::CellValue(xlsx::Formula{"Data!A4*2"}));
}

} // namespace

namespace {

// The texts of a saved workbook's string table, in order.
std::vector<std::string> stringTable(const std::string &saved)
{
    ZipReader zip(saved);
    const std::string xml = zip.readAll(zip.find("xl/sharedStrings.xml"), 1 << 20);
    std::vector<std::string> texts;
    // Searching for "<t" without the closing bracket also finds elements with attributes, and the
    // text starts after the next ">". Entities are not decoded, so this suits texts without
    // special characters.
    for (std::size_t at = xml.find("<t"); at != std::string::npos; at = xml.find("<t", at + 1)) {
        const std::size_t start = xml.find('>', at) + 1;
        texts.push_back(xml.substr(start, xml.find("</t>", start) - start));
    }
    return texts;
}

} // namespace

// A text typed key by key is stored at every key; only the last one is kept in the string table,
// and a text another cell shares is never changed under it.
TEST(Model, retypedTextReplacesItsPredecessor)
{
    Workbook book = Workbook::createNew();
    Sheet &sheet = book.sheet(0);
    for (const char *typed : {"P", "Po", "Pot"})
        sheet.store(0, 0, CellValue(std::string(typed)));
    sheet.store(0, 1, CellValue(std::string("Pot"))); // shares the text of A1
    // Pota must get an entry of its own, because B1 still uses Pot. Potato may then take the place
    // of Pota, which no other cell uses.
    for (const char *typed : {"Pota", "Potato"})
        sheet.store(0, 0, CellValue(std::string(typed)));
    EXPECT_EQ(textOf(sheet.valueAt(0, 1)), "Pot");
    EXPECT_EQ(textOf(sheet.valueAt(0, 0)), "Potato");
    // A cell moved by a row inserted above is another cell afterwards.
    sheet.store(1, 0, CellValue(std::string("x")));
    // The x moves from A2 to A3, and the next texts go into the new A2. If the cell were
    // remembered by its old position, y would overwrite the x.
    sheet.insertRow(1);
    for (const char *typed : {"y", "yo"})
        sheet.store(1, 0, CellValue(std::string(typed)));
    EXPECT_EQ(textOf(sheet.valueAt(2, 0)), "x");

    const std::string saved = book.save();
    EXPECT_EQ(dump(Workbook::read(saved).sheet(0)), dump(sheet));
    // The passing texts P, Po, Pota and y have left no entry behind, and the four that remain are
    // each in use by a cell.
    EXPECT_EQ(stringTable(saved), (std::vector<std::string>{"Pot", "Potato", "x", "yo"}));
}
