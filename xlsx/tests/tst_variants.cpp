// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Packages as other producers write them: each reads to the same grid, and so does its save.
#include "xlsx/sheetgrid.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace xlsx;

// Builds one small package, lets each case alter its parts the way another producer might write
// them, and expects the same grid from reading it and from reading its save. The cases change
// namespaces, byte order marks, sheet order, part names or leave parts out. The two namespace
// strings here are also what the strict case searches for, so they must match the text that the
// package builder writes.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Mixes two shared strings, by index 0 and 1, with an inline text and a number, so a case that
// breaks any of these routes changes the grid.
const std::string kData =
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Qty</t>"
    "</is></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>3</v></c></row>";
const std::string kGrid = "Name|Qty\nBurger|3\n";

std::string cellsOf(const SheetGrid &grid)
{
    std::string out;
    for (std::size_t r = 0; r < grid.rowCount(); ++r) {
        for (std::size_t c = 0; c < grid.columnCount(); ++c)
            out += (c ? "|" : "") + cellText(grid.cell(r, c));
        out += "\n";
    }
    return out;
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes after the inserted text. This matters when the new text contains the old,
    // as with "<sheets>" below, where starting again at the same place would never end. The
    // searched text must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A case without its own grid expects kGrid.
struct VariantCase
{
    const char *name;
    std::function<void(test::Parts &)> change;
    std::string grid = kGrid;
};

std::ostream &operator<<(std::ostream &out, const VariantCase &c)
{
    return out << c.name;
}

class VariantTest : public ::testing::TestWithParam<VariantCase>
{
};

TEST_P(VariantTest, readsAndSavesTheSameGrid)
{
    test::Book book;
    book.sheetData = kData;
    // The second string is split into two runs and ends in a preserved space; the grid expects the
    // joined "Burger" without that space.
    book.sharedStrings = {"<t>Name</t>",
                          "<r><rPr><b/></rPr><t>Bur</t></r><r><t xml:space=\"preserve\">ger </t></r>"};
    test::Parts parts = test::bookParts(book);
    GetParam().change(parts);
    const std::string bytes = test::zipParts(parts);
    EXPECT_EQ(cellsOf(readFirstSheet(bytes)), GetParam().grid);
    Workbook workbook = Workbook::read(bytes);
    // Without this the save could hand back the bytes it was read from, and the second check would
    // repeat the first.
    workbook.markAllChanged();
    EXPECT_EQ(cellsOf(readFirstSheet(workbook.save())), GetParam().grid);
}

INSTANTIATE_TEST_SUITE_P(
    Producers, VariantTest,
    ::testing::Values(
        VariantCase{"strictNamespaces",
                    [](test::Parts &parts) {
                        // Both namespaces are replaced in every part, since elements and
                        // relationship types must agree on the strict form.
                        for (auto &[name, content] : parts) {
                            replaceAll(content, kMain, "http://purl.oclc.org/ooxml/spreadsheetml/main");
                            replaceAll(content, kRel,
                                       "http://purl.oclc.org/ooxml/officeDocument/relationships");
                        }
                    }},
        VariantCase{"byteOrderMarkOnEveryPart",
                    [](test::Parts &parts) {
                        for (auto &[name, content] : parts)
                            content = "\xEF\xBB\xBF" + content;
                    }},
        VariantCase{"hiddenSheetListedFirstIsTheFirstSheet",
                    [](test::Parts &parts) {
                        // The new sheet is put right after the opening tag, ahead of the existing
                        // one. The id rId9 links this entry to the relationship added next and
                        // through it to the part.
                        replaceAll(
                            parts["xl/workbook.xml"], "<sheets>",
                            "<sheets><sheet name=\"Hidden\" sheetId=\"2\" state=\"hidden\" r:id=\"rId9\"/>");
                        replaceAll(parts["xl/_rels/workbook.xml.rels"], "</Relationships>",
                                   "<Relationship Id=\"rId9\" Type=\"" + kRel +
                                       "/worksheet\" Target=\"worksheets/hidden.xml\"/></Relationships>");
                        parts["xl/worksheets/hidden.xml"] =
                            "<worksheet xmlns=\"" + kMain +
                            "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                            "<is><t>hidden</t></is></c></row></sheetData></worksheet>";
                    },
                    "hidden\n"},
        VariantCase{"noContentTypesNorPackageRelationships",
                    [](test::Parts &parts) {
                        // The workbook must then be found without the two parts that normally lead
                        // to it.
                        parts.erase("[Content_Types].xml");
                        parts.erase("_rels/.rels");
                    }},
        VariantCase{"stylesWithoutFormats",
                    [](test::Parts &parts) {
                        parts["xl/styles.xml"] = "<styleSheet xmlns=\"" + kMain + "\"/>";
                        // Style 7 points past an empty style list, and the cell must still read as
                        // the plain number 3.
                        replaceAll(parts["xl/worksheets/sheet1.xml"], "<c r=\"B2\">", "<c r=\"B2\" s=\"7\">");
                    }},
        VariantCase{"sheetPartNamedInCapitals",
                    [](test::Parts &parts) {
                        // The relationships still name the part in lower case, so finding it
                        // depends on ignoring case.
                        parts["XL/Worksheets/Sheet1.XML"] = parts["xl/worksheets/sheet1.xml"];
                        parts.erase("xl/worksheets/sheet1.xml");
                    }}),
    [](const ::testing::TestParamInfo<VariantCase> &p) { return std::string(p.param.name); });

} // namespace
