// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/tests/testpackage.h"

#include "xlsx/zipwriter.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace xlsx::test {

// Parts is a sorted map, so the entries go in by name: "[Content_Types].xml", then "_rels/.rels",
// then those under "xl/". The same parts thus always arrive in the same order.
std::string zipParts(const Parts &parts, int level)
{
    ZipWriter zip;
    for (const auto &[name, content] : parts)
        zip.add(name, content, level);
    return zip.finish();
}

// The fragments of the book go in as they stand, without escaping, so the caller has to write
// "&amp;" for an ampersand. A test can still change, add or drop entries of the returned map
// before zipParts packs it.
Parts bookParts(const Book &book)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    Parts parts;
    parts["[Content_Types].xml"] =
        decl +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/xl/sharedStrings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
        "</Types>";
    parts["_rels/.rels"] =
        decl +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    parts["xl/workbook.xml"] =
        decl + "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\">" + book.workbookPr +
        "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // Targets are relative to "xl/". The id rId1 has to match the r:id of the sheet in
    // workbook.xml, or the sheet can't be found.
    parts["xl/_rels/workbook.xml.rels"] =
        decl +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
        rel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" +
        rel +
        "/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"" +
        rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    // The one font, fill and border make index 0 valid for each, which is what an xf without those
    // ids refers to. An empty numFmts leaves that element out.
    parts["xl/styles.xml"] =
        decl + "<styleSheet xmlns=\"" + main + "\">" + book.numFmts +
        "<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"1\"><fill/></fills>"
        "<borders count=\"1\"><border/></borders><cellXfs>" +
        book.cellXfs + "</cellXfs></styleSheet>";
    // A string's position in the vector is the index that a cell with t="s" stores. The part is
    // written even without strings, because the content types and the relationships name it.
    std::string sst = decl + "<sst xmlns=\"" + main + "\">";
    for (const std::string &si : book.sharedStrings)
        sst += "<si>" + si + "</si>";
    sst += "</sst>";
    parts["xl/sharedStrings.xml"] = sst;
    parts["xl/worksheets/sheet1.xml"] = decl + "<worksheet xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                        "\"><sheetData>" + book.sheetData + "</sheetData>" + book.sheetExtra +
                                        "</worksheet>";
    return parts;
}

// Packs at the default level 0 of zipParts.
std::string bookBytes(const Book &book)
{
    return zipParts(bookParts(book));
}

// Binary mode keeps line ends as they are on Windows. A file that can't be opened gives an empty
// string, as an empty file does.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces a file already there; the stream is flushed and closed when it goes out of scope.
void writeFile(const std::string &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace xlsx::test
