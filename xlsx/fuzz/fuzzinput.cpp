// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/fuzz/fuzzinput.h"

#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/storecell.h"
#include "xlsx/workbook.h"
#include "xlsx/zipwriter.h"

#include <optional>
#include <string>
#include <string_view>

namespace xlsx::fuzz {

namespace {

// Puts one input through four separate passes: reading it as a grid, checking it, editing it
// through the Workbook model with a save and a second read, and comparing one edit made by the
// model with the same edit made by storeCell. runOne decides whether the bytes go in as they are
// or are first packed by wrap into a small workbook. Each pass has its own try block, so an Error
// in one does not keep the next from running, while a difference between the two edits traps.
std::string wrap(std::string_view sheet, std::string_view strings)
{
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    ZipWriter zip;
    zip.add("[Content_Types].xml",
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>", 1);
    zip.add("_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"a\" Type=\"" +
                rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
            1);
    zip.add("xl/workbook.xml",
            "<workbook xmlns:r=\"" + rel +
                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"a\"/></sheets></workbook>",
            1);
    zip.add("xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"a\" Type=\"" +
                rel +
                "/worksheet\" Target=\"s.xml\"/>"
                "<Relationship Id=\"b\" Type=\"" +
                rel +
                "/sharedStrings\" Target=\"t.xml\"/>"
                "<Relationship Id=\"c\" Type=\"" +
                rel + "/styles\" Target=\"y.xml\"/></Relationships>",
            1);
    // Style indexes 0 to 3 exist here, so a sheet under test can reach a plain format, two
    // built-in number formats and the custom "yyyy" one.
    zip.add("xl/y.xml",
            "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\"/></numFmts><fonts><font/>"
            "</fonts><borders><border/></borders><cellXfs><xf/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
            "<xf numFmtId=\"21\"/></cellXfs></styleSheet>",
            1);
    zip.add("xl/s.xml", std::string(sheet), 1);
    // Without given strings the table holds just "a": index 0 is found and index 1 is out of
    // range.
    zip.add("xl/t.xml", strings.empty() ? std::string("<sst><si><t>a</t></si></sst>") : std::string(strings),
            1);
    return zip.finish();
}

void exercise(std::string_view bytes)
{
    try {
        const SheetGrid grid = readFirstSheet(bytes);
        std::size_t seen = 0;
        // The cap counts visited positions, empty ones included, because a single cell far from A1
        // can span a huge grid.
        for (std::size_t r = 0; r < grid.rowCount() && seen < 10000; ++r) {
            for (std::size_t c = 0; c < grid.columnCount() && seen < 10000; ++c, ++seen) {
                const GridCell *cell = grid.cell(r, c);
                (void)cellText(cell);
                (void)cellNumber(cell);
            }
        }
    } catch (const Error &) {
    }
    try {
        checkWorkbook(bytes);
    } catch (const Error &) {
    }
    try {
        Workbook book = Workbook::read(bytes);
        Sheet &sheet = book.sheet(0);
        if (sheet.rowCount() > 0)
            sheet.removeRow(0);
        sheet.insertColumn(1);
        sheet.store(2, 2, CellValue(std::string("x")));
        const std::string saved = book.save();
        Workbook again = Workbook::read(saved);
        (void)again.sheet(0).valueAt(2, 2);
    } catch (const Error &) {
    }
    // A one-cell edit streamed through the sheet must give what the model's edit gives.
    std::optional<std::optional<CellValue>> byModel;
    // The outer optional stays empty if the model's route throws; an empty inner one means that
    // the cell read back without a value.
    try {
        Workbook book = Workbook::read(bytes);
        book.sheet(0).store(2, 2, CellValue(std::string("x")));
        byModel = Workbook::read(book.save()).sheet(0).valueAt(2, 2);
    } catch (const Error &) {
    }
    try {
        const std::optional<std::string> stored =
            storeCell(std::string(bytes), std::nullopt, 2, 2, CellValue(std::string("x")));
        // Compared only if the model succeeded; after a failure there, either outcome of storeCell
        // is accepted.
        if (byModel && (!stored || Workbook::read(*stored).sheet(0).valueAt(2, 2) != *byModel))
            __builtin_trap();
    } catch (const Error &) {
        // An Error from storeCell, or from reading its result, is also a difference once the model
        // has managed the edit.
        if (byModel)
            __builtin_trap();
    }
}

} // namespace

void runOne(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    if (!input.empty() && input.front() == 'X') {
        const std::string_view rest = input.substr(1);
        // "Xab", NUL, "cd" gives the sheet "ab" and the strings "cd". Without a NUL, find returns
        // npos and substr takes the whole rest as the sheet.
        const std::size_t nul = rest.find('\0');
        const std::string_view sheet = rest.substr(0, nul);
        const std::string_view strings =
            nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
        exercise(wrap(sheet, strings));
    } else {
        exercise(input);
    }
}

} // namespace xlsx::fuzz
