// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx::test {

// Parts of a workbook by name; the archive is made from them as they stand.
using Parts = std::map<std::string, std::string>;

// level 9 packs as tightly as deflate can, as a zip bomb would.
[[nodiscard]] std::string zipParts(const Parts &parts, int level = 0);

// A workbook with one sheet holding sheetDataXml (the content of <sheetData>), and the given
// shared strings and cell formats (the content of <cellXfs>; numFmts as a whole element).
struct Book
{
    std::string sheetData;
    std::vector<std::string> sharedStrings; // raw <si> contents
    std::string numFmts;                    // "<numFmts>...</numFmts>" or empty
    std::string cellXfs = "<xf numFmtId=\"0\"/>";
    std::string workbookPr; // e.g. "<workbookPr date1904=\"1\"/>"
    std::string sheetExtra; // appended after </sheetData>, e.g. merged cells
};
[[nodiscard]] Parts bookParts(const Book &book);
[[nodiscard]] std::string bookBytes(const Book &book);

[[nodiscard]] std::string readFile(const std::string &path);
void writeFile(const std::string &path, std::string_view bytes);

} // namespace xlsx::test
