// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Writing: new report workbooks, and loaded workbooks written back with their changes.
#include "xlsx/error.h"
#include "xlsx/followchanges.h"
#include "xlsx/limits.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/storecell.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/workbook.h"
#include "xlsx/workbookdata.h"
#include "xlsx/workbookwriter.h"
#include "xlsx/zipreader.h"
#include "xlsx/zipwriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

using namespace xlsx;
namespace fs = std::filesystem;

// Tests the writing side by saving workbooks and checking the result in three ways: read back
// through this layer, searched as raw part text, and read by an independent Python reader. New
// workbooks go through createNew, setters and save; loaded ones are read, changed and saved, with
// the untouched content expected to survive. Some tests drop below Workbook to drive the archive
// writer, the threaded reader and the XML reference rewriting directly. Several inputs are made
// large on purpose, so that work split into blocks or across threads is exercised. The Python
// tests share a temporary directory and are skipped when no interpreter is set.
const CellStyle kHeader{true, BorderLine::Medium, BorderLine::Medium, BorderLine::Medium, BorderLine::Medium};
// Differs from kHeader in the bold flag alone, so a mix-up of the two styles shows up there.
const CellStyle kBody{false, BorderLine::Medium, BorderLine::Medium, BorderLine::Medium, BorderLine::Medium};

std::string fixture(const std::string &name)
{
    return test::readFile(std::string(XLSX_TESTDATA) + "/" + name);
}

// Tests rely on the "<missing>" text to prove that a part is gone; a search within it also finds
// nothing, so absence checks pass for a part that was dropped.
std::string partOf(const std::string &bytes, const std::string &name)
{
    ZipReader zip(bytes);
    const std::size_t index = zip.find(name);
    return index == ZipReader::npos ? std::string("<missing>")
                                    : zip.readAll(index, ReadLimits::kStreamedPartBytes);
}

// The report as the calculation writes it.
Workbook reportBook()
{
    Workbook book = Workbook::createNew();
    Sheet &total = book.sheet(0);
    total.setName("Итого");
    const char *header[] = {"Продукт", "Начало", "Куплено", "Продано", "Конец", "Разница"};
    for (std::uint32_t c = 0; c < 6; ++c)
        total.setText(0, c, header[c], kHeader);
    total.setText(1, 0, "12", kBody); // a name that looks like a number stays text
    // The figures belong together: 2 - (10 + 5 - 12.35) is -0.65. Fractions and a negative number
    // make the formatting of reals matter.
    const double values[] = {10, 5, 12.35, 2, -0.65};
    for (std::uint32_t c = 0; c < 5; ++c)
        total.setNumber(1, c + 1, values[c], kBody);
    // Column 1 is left without a width, which lets the read-back check that no width is reported
    // for it.
    total.setColumnWidth(0, 25);
    Sheet &missing = book.addSheet("Нет в меню");
    missing.setText(0, 0, "Позиция", kHeader);
    missing.setText(0, 1, "Продано", kHeader);
    missing.setText(1, 0, "Pizza", kBody);
    missing.setNumber(1, 1, 3, kBody);
    missing.setColumnWidth(0, 25);
    return book;
}

TEST(Writer, reportReadsBack)
{
    const std::string bytes = reportBook().save();
    // The same bytes are checked through both readers: the grid for displayed texts and kinds, and
    // Workbook further down for names, styles and widths.
    const SheetGrid grid = readFirstSheet(bytes);
    ASSERT_EQ(grid.rowCount(), 2u);
    ASSERT_EQ(grid.columnCount(), 6u);
    EXPECT_EQ(cellText(grid.cell(0, 0)), "Продукт");
    EXPECT_EQ(cellText(grid.cell(1, 0)), "12");
    // The text alone cannot tell a stored "12" from the number 12, so the kind is checked as well.
    EXPECT_EQ(cellKind(grid.cell(1, 0)), GridCellKind::Text);
    EXPECT_EQ(cellText(grid.cell(1, 3)), "12.35");
    EXPECT_EQ(cellText(grid.cell(1, 5)), "-0.65");
    EXPECT_EQ(cellText(grid.cell(1, 1)), "10");

    const Workbook book = Workbook::read(bytes);
    ASSERT_EQ(book.sheetCount(), 2u);
    EXPECT_EQ(book.sheet(0).name(), "Итого");
    EXPECT_EQ(book.sheet(1).name(), "Нет в меню");
    const CellStyle head = book.sheet(0).cellStyle(0, 3);
    EXPECT_TRUE(head.bold);
    EXPECT_EQ(head.top, BorderLine::Medium);
    EXPECT_EQ(head.bottom, BorderLine::Medium);
    EXPECT_EQ(head.left, BorderLine::Medium);
    EXPECT_EQ(head.right, BorderLine::Medium);
    const CellStyle body = book.sheet(0).cellStyle(1, 3);
    EXPECT_FALSE(body.bold);
    EXPECT_EQ(body.left, BorderLine::Medium);
    EXPECT_EQ(book.sheet(0).columnWidth(0), 25.0);
    EXPECT_EQ(book.sheet(0).columnWidth(1), std::nullopt);
    EXPECT_EQ(book.sheet(1).valueAt(1, 1), CellValue(std::int64_t(3))); // a whole number reads as an integer
}

// A report whose sheet is packed in several pieces, each on a thread of its own.
Workbook largeReport(std::uint32_t rows)
{
    Workbook book = Workbook::createNew();
    Sheet &total = book.sheet(0);
    for (std::uint32_t r = 0; r < rows; ++r) {
        total.setText(r, 0, "Товар " + std::to_string(r), kBody);
        // Multiples of 0.25 are exact in binary, so the tests can compare them with plain equality
        // after a round trip.
        for (std::uint32_t c = 1; c < 6; ++c)
            total.setNumber(r, c, r * 0.25 + c, kBody);
    }
    return book;
}

TEST(Writer, largeSheetReadsBackWhole)
{
    constexpr std::uint32_t rows = 40'000;
    const std::string bytes = largeReport(rows).save();
    // Makes sure the sheet is over 4 MiB. If the rows were made fewer or shorter, the test could
    // pass without the sheet being packed in pieces.
    EXPECT_GT(partOf(bytes, "xl/worksheets/sheet1.xml").size(), std::size_t(4) << 20);
    const SheetGrid grid = readFirstSheet(bytes);
    ASSERT_EQ(grid.rowCount(), rows);
    ASSERT_EQ(grid.storedCellCount(), rows * 6u);
    // Samples rows to keep the test quick. The last one sampled is 39,880 (40 times 997), so the
    // final row is checked on its own below.
    for (std::uint32_t r = 0; r < rows; r += 997) {
        EXPECT_EQ(cellText(grid.cell(r, 0)), "Товар " + std::to_string(r));
        for (std::uint32_t c = 1; c < 6; ++c)
            EXPECT_EQ(cellNumber(grid.cell(r, c)), r * 0.25 + c) << r << " " << c;
    }
    EXPECT_EQ(cellText(grid.cell(rows - 1, 0)), "Товар " + std::to_string(rows - 1));
}

// Every kind of cell, with gaps: rows without cells, empty stored cells, wide and narrow rows.
void fillMixed(Sheet &sheet, std::uint32_t first, std::uint32_t end)
{
    for (std::uint32_t r = first; r < end; ++r) {
        // Leaves rows 3, 10, 17 and so on without cells. Tests that count written rows repeat this
        // condition and must change with it.
        if (r % 7 == 3)
            continue;
        // The kind depends on r % 5 and the gaps on r % 7, so the pattern repeats after 35 rows
        // and each kind appears next to a gap at some point.
        switch (r % 5) {
        case 0:
            sheet.setText(r, 0, "Товар <" + std::to_string(r) + "> & co", kBody);
            // Column 1 is skipped, leaving a gap between the two cells.
            sheet.setNumber(r, 2, r * 0.125, kHeader);
            break;
        case 1:
            sheet.store(r, 1, CellValue(std::int64_t(r) * 1000));
            sheet.store(r, 3, CellValue(r % 2 == 0));
            break;
        case 2:
            sheet.store(r, 0, CellValue(Formula{"B" + std::to_string(r) + "*2"}));
            // Months run from 1 to 12 and days from 1 to 28, so each date exists whatever the
            // month.
            sheet.store(r, 4, CellValue(Date{2024, 1 + int(r % 12), 1 + int(r % 28)}));
            break;
        case 3:
            // Stores a cell with no value and no style given; the row must be written although it
            // shows nothing.
            sheet.ensureCell(r, 5);
            break;
        default:
            // Makes a row far wider than its neighbours. Eighths are exact in binary, so these
            // numbers round-trip too.
            for (std::uint32_t c = 0; c < 40; ++c)
                sheet.setNumber(r, c, r + c / 8.0);
        }
    }
}

// The <row> elements of a sheet part, by their r.
std::map<std::string, std::string> rowElements(const std::string &xml)
{
    std::map<std::string, std::string> rows;
    // Kept beside the map because the map hides two things: a repeated row overwrites the earlier
    // one, and its string keys sort "10" before "2".
    std::vector<std::string> order;
    for (std::size_t at = xml.find("<row "); at != std::string::npos;) {
        const std::size_t next = xml.find("<row ", at + 1);
        // An element runs up to the next row or, for the last row, to the end of the sheet data.
        // Self-closing rows thus need no special case.
        const std::size_t end = next == std::string::npos ? xml.find("</sheetData>", at) : next;
        // Skips the 8 characters of the tag up to the opening quote, so r must be the first
        // attribute of the row.
        const std::size_t numberAt = at + 8;
        const std::string number = xml.substr(numberAt, xml.find('"', numberAt) - numberAt);
        order.push_back(number);
        rows[number] = xml.substr(at, end - at);
        at = next;
    }
    EXPECT_EQ(order.size(), rows.size()) << "a row written twice";
    // Compares by number, not as text. Equal neighbours would pass here; the size check above
    // catches those.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](const std::string &a, const std::string &b) {
        return std::stoul(a) < std::stoul(b);
    }));
    return rows;
}

// A large sheet's rows are written on several threads: each row comes out once, in order, as the
// same rows alone in a small sheet are written.
TEST(Writer, largeSheetWritesEveryRowAsASmallOneDoes)
{
    constexpr std::uint32_t rows = 30'000;
    Workbook large = Workbook::createNew();
    fillMixed(large.sheet(0), 0, rows);
    const std::string bytes = large.save();
    const auto written = rowElements(partOf(bytes, "xl/worksheets/sheet1.xml"));
    std::size_t withCells = 0;
    // Counts the rows that fillMixed does not skip. Of 30,000 rows 4,286 have r % 7 equal to 3,
    // leaving 25,714 to be written, those holding just an empty cell among them.
    for (std::uint32_t r = 0; r < rows; ++r)
        withCells += r % 7 != 3;
    EXPECT_EQ(written.size(), withCells);
    // Takes windows of 12 rows from the start, two places inside and the very end. Each holds all
    // five kinds apart from rows that fall into a gap.
    for (const std::uint32_t first : {0u, 4'093u, 17'001u, rows - 12}) {
        Workbook small = Workbook::createNew();
        fillMixed(small.sheet(0), 0, 12); // the same styles, made in the same order
        fillMixed(small.sheet(0), first, first + 12);
        for (const auto &[number, element] : rowElements(partOf(small.save(), "xl/worksheets/sheet1.xml"))) {
            // The elements compared include the 12 rows that were added for their styles, which
            // are rows of the large sheet as well.
            const auto it = written.find(number);
            ASSERT_NE(it, written.end()) << number;
            // The small sheet's shared-string indexes differ; the rest is the same.
            if (element.find("t=\"s\"") == std::string::npos) {
                EXPECT_EQ(it->second, element) << number;
            }
        }
    }
    // The rows picked below depend on fillMixed. With 30,000 rows, 29,995 holds a text, 29,999
    // forty numbers, 29,997 a formula, 29,988 an empty cell, and 29,998 is a gap. Changing the row
    // count means choosing them again.
    const Workbook back = Workbook::read(bytes);
    const Sheet &sheet = back.sheet(0);
    EXPECT_EQ(sheet.valueAt(0, 0), CellValue(std::string("Товар <0> & co")));
    EXPECT_EQ(sheet.valueAt(rows - 5, 0),
              CellValue(std::string("Товар <" + std::to_string(rows - 5) + "> & co")));
    EXPECT_EQ(sheet.valueAt(rows - 1, 39), CellValue(rows - 1 + 39 / 8.0));
    EXPECT_EQ(sheet.valueAt(rows - 3, 0), CellValue(Formula{"B" + std::to_string(rows - 3) + "*2"}));
    EXPECT_TRUE(sheet.hasCell(rows - 12, 5)); // an empty stored cell
    EXPECT_FALSE(sheet.hasCell(rows - 2, 5)); // a row left out
}

// The packed size zlib gives the text at its default level, as producers write their parts.
std::uint64_t zlibDefaultSize(const std::string &text)
{
    z_stream z{};
    // The negative window size asks zlib for raw deflate data without its own header and checksum,
    // the form that a ZIP entry holds. Otherwise those extra bytes would be counted in the
    // reference.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so the single call with Z_FINISH below can end the
    // stream without a loop.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    // zlib's counters are 32-bit here, so the text has to be shorter than 4 GiB.
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Read before deflateEnd releases the stream.
    const std::uint64_t size = z.total_out;
    deflateEnd(&z);
    return size;
}

// A saved workbook stays as small as its producer made it: an edited sheet packs within 3 % of
// zlib's default level on the same text, also when it is packed in several pieces.
TEST(Writer, editedSheetPacksAsTightlyAsItsProducer)
{
    const std::pair<std::string, std::string> books[] = {
        {"openpyxl", fixture("openpyxl.xlsx")},
        {"XlsxWriter", fixture("xlsxwriter.xlsx")},
        {"LibreOffice", fixture("libreoffice.xlsx")},
        {"large report", largeReport(60'000).save()},
    };
    for (const auto &[producer, bytes] : books) {
        SCOPED_TRACE(producer);
        Workbook book = Workbook::read(bytes);
        // The edit forces the first sheet to be packed anew. An unchanged workbook would keep the
        // bytes it came with, and nothing would be measured.
        book.sheet(0).store(2, 1, CellValue(std::int64_t(12345)));
        const std::string saved = book.save();
        ZipReader zip(saved);
        const std::size_t index = zip.find("xl/worksheets/sheet1.xml");
        ASSERT_NE(index, ZipReader::npos);
        const std::string text = zip.readAll(index, ReadLimits::kStreamedPartBytes);
        // The reference is made from the saved text itself, so differences in how the sheet is
        // worded do not count, just how tightly it is packed.
        const std::uint64_t reference = zlibDefaultSize(text);
        EXPECT_LE(double(zip.compressedSize(index)), 1.03 * double(reference))
            << zip.compressedSize(index) << " against " << reference << " for " << text.size() << " bytes";
    }
}

// An edited large sheet streams out in several blocks: the cells, the inserted merge and width
// and the part's own elements after the cells all survive.
TEST(Writer, largeEditedSheetKeepsItsTail)
{
    constexpr std::uint32_t rows = 40'000;
    // The report is saved and read first, because the test is about editing a loaded sheet, not
    // writing a new one.
    Workbook book = Workbook::read(largeReport(rows).save());
    Sheet &sheet = book.sheet(0);
    sheet.store(rows - 1, 2, CellValue(std::int64_t(-7)));
    // Leaves rows 40,000 to 40,004 without cells. The new row has index 40,005, which gives the
    // row count of rows + 6 expected below.
    sheet.store(rows + 5, 0, CellValue(std::string("после")));
    // The merge and the width belong on opposite sides of the cells in a sheet part: column widths
    // come before the sheet data and merges after it. Both ends of the stream are thus touched.
    sheet.mergeCells({{rows + 5, 0}, {rows + 5, 3}});
    sheet.setColumnWidth(0, 31.5);
    const std::string bytes = book.save();
    const std::string xml = partOf(bytes, "xl/worksheets/sheet1.xml");
    EXPECT_GT(xml.size(), std::size_t(4) << 20);
    // Page margins follow the sheet data, so finding them shows that the copy went on past the
    // last row.
    EXPECT_NE(xml.find("<pageMargins "), std::string::npos);
    // The part must end with the closing tag of 12 characters, with nothing cut off or added after
    // it.
    EXPECT_EQ(xml.compare(xml.size() - 12, 12, "</worksheet>"), 0);
    const Workbook again = Workbook::read(bytes);
    const Sheet &back = again.sheet(0);
    EXPECT_EQ(back.rowCount(), rows + 6);
    EXPECT_EQ(back.valueAt(rows - 1, 2), CellValue(std::int64_t(-7)));
    EXPECT_EQ(back.valueAt(rows - 1, 0), CellValue(std::string("Товар " + std::to_string(rows - 1))));
    EXPECT_EQ(back.valueAt(rows + 5, 0), CellValue(std::string("после")));
    ASSERT_EQ(back.mergedRanges().size(), 1u);
    EXPECT_EQ(back.mergedRanges()[0], (CellRange{{rows + 5, 0}, {rows + 5, 3}}));
    EXPECT_EQ(back.columnWidth(0), 31.5);
}

// Streamed parts of every size around the block size read back byte for byte (the reader checks
// each part's CRC), in the order they were added among the other parts.
// The same parts through the archive written here and, with its limits lowered, through libzip,
// which writes the archives past the plain format's reach.
TEST(Writer, partsReadBackExactlyThroughBothWriters)
{
    constexpr std::size_t block = ZipPartStream::kBlockSize;
    // Covers an empty part, a single byte, one byte to each side of the block boundary, and a part
    // of several blocks with a remainder.
    const std::vector<std::size_t> sizes = {0, 1, block - 1, block, block + 1, 3 * block + 12'345};
    // The same size gives the same text each time, so the expected content can be made again when
    // reading back. The scattered numbers keep it from being one repeated line that would pack to
    // almost nothing.
    const auto textOf = [](std::size_t size) {
        std::string text;
        text.reserve(size);
        for (std::uint64_t i = 0; text.size() < size; ++i)
            text += "<c r=\"A" + std::to_string(i * 2654435761u % 1'000'003) + "\"/>";
        // The loop overshoots, so the text is cut to the exact size, often inside a tag. That does
        // no harm, as these parts are never parsed as XML.
        text.resize(size);
        return text;
    };
    ZipWriter source;
    source.add("copied.xml", textOf(block + 99));
    const std::string sourceBytes = source.finish();
    // The archive for copy is built once and read again by each case below.
    ZipReader sourceZip(sourceBytes);

    const struct
    {
        const char *writer;
        // The first number limits the bytes and the second the entries. A byte limit of 0 or an
        // entry limit of 2 is passed by the nine parts written here.
        ZipWriter::PlainLimits limits;
        bool into = false; // the caller's buffer
    } cases[] = {{"plain", {}},
                 {"libzip by size", {0, 0xFFFF}},
                 {"libzip by entries", {0xF0000000u, 2}},
                 {"into the caller's buffer", {}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer);
        std::string buffer;
        // Growing the string may move it, so the callback returns the new address; a pointer from
        // an earlier call must not be used afterwards.
        const auto resize = [&](std::size_t size) {
            buffer.resize(size);
            return buffer.data();
        };
        ZipWriter zip = c.into ? ZipWriter(resize, c.limits) : ZipWriter(c.limits);
        zip.add("first.xml", "<a/>");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::string text = textOf(sizes[i]);
            // Small writes with a flush after each, then the rest in one write past a block.
            zip.addStreamed("part" + std::to_string(i) + ".xml", [&](ZipPartStream &stream) {
                // The small writes stop a little past half a block, so the single large write that
                // follows starts with a block partly filled. For the sizes 0 and 1 they cover the
                // whole text.
                const std::size_t small = std::min<std::size_t>(text.size(), block / 2 + 7);
                for (std::size_t at = 0; at < small; at += 1000) {
                    // The last small write is shortened so that it ends exactly at the point where
                    // the large write begins.
                    stream.text().append(text, at, std::min<std::size_t>(1000, small - at));
                    stream.flush();
                }
                // Appends from that point to the end. For the shortest parts nothing is left, and
                // the flush then has no new text to pass on.
                stream.text().append(text, small);
                stream.flush();
            });
        }
        zip.copy(sourceZip, 0);
        zip.add("last.xml", "<z/>");
        // finishInto reports whether the buffer holds a finished archive. If it does not, the
        // empty string makes the reading below fail instead of accepting a partial one.
        const std::string bytes = c.into ? (zip.finishInto() ? buffer : std::string()) : zip.finish();
        ZipReader back(bytes);
        // The order is fixed: first.xml at 0, the six streamed parts at 1 to 6, the copied part at
        // 7 and last.xml at 8.
        ASSERT_EQ(back.entryCount(), sizes.size() + 3);
        EXPECT_EQ(back.name(0), "first.xml");
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(back.name(i + 1), "part" + std::to_string(i) + ".xml");
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both texts, which can be
            // several blocks long; the size is enough to find the case.
            EXPECT_TRUE(back.readAll(i + 1, ReadLimits::kStreamedPartBytes) == textOf(sizes[i])) << sizes[i];
        }
        EXPECT_EQ(back.name(sizes.size() + 1), "copied.xml");
        EXPECT_TRUE(back.readAll(sizes.size() + 1, ReadLimits::kStreamedPartBytes) == textOf(block + 99));
        EXPECT_EQ(back.name(sizes.size() + 2), "last.xml");
        EXPECT_EQ(back.readAll(sizes.size() + 2, ReadLimits::kSmallPartBytes), "<z/>");
    }
}

// Past what the plain format holds, an archive written into the caller's buffer is refused, so
// that it can be written again through libzip: by size and by entries.
TEST(Writer, bufferPastThePlainFormatIsRefused)
{
    // The first pair trips on size: three local headers of 30 bytes, three directory records of 46
    // and the 22-byte end record already make 250, above the 200 allowed. The second trips on
    // entries, which shows that three parts against a limit of 3 are refused as well.
    for (const ZipWriter::PlainLimits limits :
         {ZipWriter::PlainLimits{200, 0xFFFF}, ZipWriter::PlainLimits{0xF0000000u, 3}}) {
        std::string buffer;
        ZipWriter zip(
            [&](std::size_t size) {
                buffer.resize(size);
                return buffer.data();
            },
            limits);
        zip.add("first.xml", "<a/>");
        zip.addStreamed("second.xml", [](ZipPartStream &stream) { stream.text().append(1000, 'x'); });
        zip.add("third.xml", "<c/>");
        // The refusal comes as a false result at the end; the parts before it are added without an
        // error.
        EXPECT_FALSE(zip.finishInto()) << limits.bytes;
    }
}

// A part whose writing fails midway is left out whole; the archive keeps the other parts, also
// when it is written into the caller's buffer.
TEST(Writer, streamedPartCutShortIsLeftOut)
{
    std::string buffer;
    ZipWriter into([&](std::size_t size) {
        buffer.resize(size);
        return buffer.data();
    });
    // A null pointer stands for the writer that collects its own output, made afresh inside the
    // loop. The cast gives the list a single element type to deduce.
    for (ZipWriter *writer : {static_cast<ZipWriter *>(nullptr), &into}) {
        ZipWriter collecting;
        ZipWriter &zip = writer ? *writer : collecting;
        zip.add("kept.xml", "<kept/>");
        // Five blocks are flushed before the throw, so part of the entry has probably been passed
        // on already and has to be taken back. The exception itself must still reach the caller.
        EXPECT_THROW(zip.addStreamed("broken.xml",
                                     [](ZipPartStream &stream) {
                                         for (int i = 0; i < 5; ++i) {
                                             stream.text().append(ZipPartStream::kBlockSize, 'x');
                                             stream.flush();
                                         }
                                         throw std::runtime_error("the source failed");
                                     }),
                     std::runtime_error);
        // Adding another part afterwards shows that the writer stays usable and that its later
        // offsets are right.
        zip.add("after.xml", "<after/>");
        const std::string bytes = writer ? (into.finishInto() ? buffer : std::string()) : zip.finish();
        ZipReader back(bytes);
        ASSERT_EQ(back.entryCount(), 2u);
        EXPECT_EQ(back.readAll(0, ReadLimits::kSmallPartBytes), "<kept/>");
        EXPECT_EQ(back.readAll(1, ReadLimits::kSmallPartBytes), "<after/>");
        if (writer) {
            // Nothing of it stays in the buffer: the archive is as long as one made without it.
            std::string plain;
            ZipWriter without([&](std::size_t size) {
                plain.resize(size);
                return plain.data();
            });
            // The comparison archive gets the same two parts in the same order, since names and
            // contents both affect its length.
            without.add("kept.xml", "<kept/>");
            without.add("after.xml", "<after/>");
            ASSERT_TRUE(without.finishInto());
            EXPECT_EQ(bytes.size(), plain.size());
        }
    }
}

TEST(Writer, headerOnlyReport)
{
    Workbook book = Workbook::createNew();
    book.sheet(0).setName("Total");
    book.sheet(0).setText(0, 0, "Product", kHeader);
    const Workbook again = Workbook::read(book.save());
    // A sheet with a heading and no data rows must keep its one row and not be taken for empty.
    EXPECT_EQ(again.sheetCount(), 1u);
    EXPECT_EQ(again.sheet(0).rowCount(), 1u);
}

TEST(Writer, cellTextsSurviveEscaping)
{
    // Each text needs its own care in XML: markup characters, blanks at the ends that need
    // xml:space, and characters such as 0x07 and U+FFFE that XML 1.0 forbids and the format writes
    // as _xHHHH_. The literal "_x0041_" would turn into "A" unless its own underscore is escaped.
    const std::vector<std::string> texts = {
        "<a & b>",  "tab\there",           "line\nbreak", "cr\r\nlf",    "_x0041_ kept",
        "bell\x07", "\"quoted\" 'single'", "  padded  ",  "ёлка 東京 🍔", "not\xEF\xBF\xBE xml\xEF\xBF\xBF"};
    Workbook book = Workbook::createNew();
    for (std::uint32_t i = 0; i < texts.size(); ++i)
        book.sheet(0).setText(i, 0, texts[i]);
    const Workbook again = Workbook::read(book.save());
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
        std::string expected = texts[i];
        // XML parsers turn CR LF into LF, so this one text is expected back changed.
        if (expected == "cr\r\nlf")
            expected = "cr\nlf"; // CR LF reads as LF
        EXPECT_EQ(again.sheet(0).valueAt(i, 0), CellValue(expected)) << i;
    }
}

TEST(Writer, numbersRoundTripExactly)
{
    // Picks values that break when too few digits are written: 0.1 and a third, the largest finite
    // double, and a very small one.
    const std::vector<double> numbers = {0.1,           1.0 / 3, -2.675, 1e-300, 1.7976931348623157e308,
                                         123456789.125, -0.0};
    Workbook book = Workbook::createNew();
    for (std::uint32_t i = 0; i < numbers.size(); ++i)
        book.sheet(0).setNumber(i, 0, numbers[i]);
    // Written to the row after the listed numbers, so the loop below does not reach it.
    book.sheet(0).setNumber(numbers.size(), 0, std::numeric_limits<double>::infinity());
    const Workbook again = Workbook::read(book.save());
    for (std::uint32_t i = 0; i < numbers.size(); ++i) {
        const auto v = again.sheet(0).valueAt(i, 0);
        ASSERT_TRUE(v.has_value());
        // A number written without a fraction reads back as an integer, so both kinds are accepted
        // and compared as doubles. The comparison treats -0.0 and 0.0 as equal.
        const double read = std::holds_alternative<double>(*v)
                                ? std::get<double>(*v)
                                : static_cast<double>(std::get<std::int64_t>(*v));
        EXPECT_EQ(read, numbers[i]) << i;
    }
    // A spreadsheet has no infinity: the cell shows the error a spreadsheet gives for it.
    EXPECT_EQ(again.sheet(0).valueAt(numbers.size(), 0), CellValue(std::string("#NUM!")));
}

TEST(Writer, unchangedWorkbookKeepsItsBytes)
{
    const std::string original = fixture("openpyxl.xlsx");
    // With no change made, the save must give back the input bytes themselves and not an
    // equivalent archive.
    EXPECT_EQ(Workbook::read(original).save(), original);
}

// A save into the caller's buffer, which grows as the archive is written, ends holding what save()
// gives: the same bytes for an unchanged workbook, the same parts for a changed one.
TEST(Writer, saveIntoTheCallersBuffer)
{
    const std::string original = fixture("openpyxl.xlsx");
    Workbook book = Workbook::read(original);
    // The same book serves both rounds, and the unchanged round has to come first because the
    // change stays in the book.
    for (const bool changed : {false, true}) {
        if (changed)
            book.sheet(0).store(2, 1, CellValue(std::string("changed")));
        std::string buffer;
        book.save([&](std::size_t size) {
            buffer.resize(size);
            return buffer.data();
        });
        const std::string saved = book.save();
        if (!changed) {
            EXPECT_EQ(buffer, original);
        }
        // Entries are compared by name and unpacked content, which also holds when the two
        // archives were packed differently.
        ZipReader into(buffer), whole(saved);
        ASSERT_EQ(into.entryCount(), whole.entryCount());
        for (std::size_t i = 0; i < whole.entryCount(); ++i) {
            EXPECT_EQ(into.name(i), whole.name(i));
            EXPECT_TRUE(into.readAll(i, ReadLimits::kStreamedPartBytes) ==
                        whole.readAll(i, ReadLimits::kStreamedPartBytes))
                << whole.name(i);
        }
    }
}

TEST(Writer, editKeepsEverythingElse)
{
    for (const char *name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "libreoffice.xlsx"}) {
        const std::string original = fixture(name);
        Workbook book = Workbook::read(original);
        book.sheet(0).store(1, 1, CellValue(std::int64_t(11)));
        const std::string saved = book.save();
        const Workbook again = Workbook::read(saved);
        // The source is read again as the reference, since book has been edited by now.
        const Workbook before = Workbook::read(original);
        ASSERT_EQ(again.sheetCount(), before.sheetCount());
        for (std::size_t s = 0; s < before.sheetCount(); ++s) {
            const Sheet &a = before.sheet(s);
            const Sheet &b = again.sheet(s);
            EXPECT_EQ(a.name(), b.name());
            EXPECT_EQ(a.rowCount(), b.rowCount()) << name;
            EXPECT_EQ(a.columnCount(), b.columnCount()) << name;
            for (std::uint32_t r = 0; r < a.rowCount(); ++r) {
                for (std::uint32_t c = 0; c < a.columnCount(); ++c) {
                    // B2 on the first sheet is the edited cell; it is checked by itself after the
                    // loops.
                    if (s == 0 && r == 1 && c == 1)
                        continue;
                    EXPECT_EQ(a.valueAt(r, c), b.valueAt(r, c)) << name << " " << cellReference(r, c);
                    EXPECT_EQ(a.cellStyle(r, c).bold, b.cellStyle(r, c).bold)
                        << name << " " << cellReference(r, c);
                    EXPECT_EQ(a.cellStyle(r, c).left, b.cellStyle(r, c).left)
                        << name << " " << cellReference(r, c);
                }
            }
            EXPECT_EQ(a.mergedRanges(), b.mergedRanges()) << name;
            EXPECT_EQ(a.columnWidth(0), b.columnWidth(0)) << name;
            EXPECT_EQ(a.columnWidth(5), b.columnWidth(5)) << name;
        }
        EXPECT_EQ(again.sheet(0).valueAt(1, 1), CellValue(std::int64_t(11)));
        // The untouched sheet is the same part, byte for byte; formulas carry no stale result and the
        // workbook asks to be recalculated when it opens.
        EXPECT_EQ(partOf(saved, "xl/worksheets/sheet2.xml"), partOf(original, "xl/worksheets/sheet2.xml"))
            << name;
        const std::string sheet = partOf(saved, "xl/worksheets/sheet1.xml");
        // The cell's end tag follows directly on the formula's, so no cached result is left
        // between them.
        EXPECT_NE(sheet.find(">B2*C2</f></c>"), std::string::npos) << name;
        EXPECT_NE(partOf(saved, "xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos) << name;
        // The workbook part is rewritten to ask for recalculation, and its defined name has to
        // survive that.
        EXPECT_NE(partOf(saved, "xl/workbook.xml").find("Quantities"), std::string::npos) << name;
    }
}

TEST(Writer, calculationChainGoesAfterAChange)
{
    test::Book content;
    // B1 carries the cached result 4, which is out of date as soon as A1 changes from 2 to 3.
    content.sheetData = "<row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\"><f>A1*2</f><v>4</v></c></row>";
    test::Parts parts = test::bookParts(content);
    parts["xl/calcChain.xml"] =
        "<calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><c r=\"B1\" "
        "i=\"1\"/></calcChain>";
    std::string &rels = parts["xl/_rels/workbook.xml.rels"];
    // A calculation chain is named in three places: the part, its relationship and its content
    // type. The test adds all three because a leftover in one would point to a part that is gone.
    rels.insert(rels.find("</Relationships>"),
                "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/"
                "officeDocument/2006/relationships/calcChain\" Target=\"calcChain.xml\"/>");
    std::string &types = parts["[Content_Types].xml"];
    types.insert(types.find("</Types>"), "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/"
                                         "vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>");
    Workbook book = Workbook::read(test::zipParts(parts));
    book.sheet(0).store(0, 0, CellValue(std::int64_t(3)));
    const std::string saved = book.save();
    EXPECT_EQ(partOf(saved, "xl/calcChain.xml"), "<missing>");
    EXPECT_EQ(partOf(saved, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
    EXPECT_EQ(partOf(saved, "[Content_Types].xml").find("calcChain"), std::string::npos);
    const std::string sheet = partOf(saved, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<c r=\"B1\"><f>A1*2</f></c>"), std::string::npos) << sheet;
    EXPECT_NE(partOf(saved, "xl/workbook.xml").find("<calcPr fullCalcOnLoad=\"1\"/>"), std::string::npos);
    // The formula text itself must stay, though its result was dropped.
    EXPECT_EQ(Workbook::read(saved).sheet(0).valueAt(0, 1), CellValue(Formula{"A1*2"}));
}

TEST(Writer, cellAttributesOfUntouchedCellsStay)
{
    test::Book content;
    // A1 holds an array formula with a cell attribute, and B1 a shared string with another. One is
    // left alone and the other overwritten, which shows the two rules side by side.
    content.sheetData =
        "<row r=\"1\"><c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1:A2\">SEQUENCE(2)</f><v>1</v></c>"
        "<c r=\"B1\" ph=\"1\" t=\"s\"><v>0</v></c></row>";
    content.sharedStrings = {"<t>x</t>"};
    Workbook book = Workbook::read(test::bookBytes(content));
    book.sheet(0).store(0, 1, CellValue(std::string("y")));
    // A store into a row that did not exist, so the sheet is rewritten with a new row while A1
    // stays untouched.
    book.sheet(0).store(3, 3, CellValue(true));
    const std::string sheet = partOf(book.save(), "xl/worksheets/sheet1.xml");
    // The attributes of both the cell and the formula remain, and just the cached value 1 is gone.
    EXPECT_NE(sheet.find("<c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1:A2\">SEQUENCE(2)</f></c>"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("<c r=\"B1\" t=\"s\">"), std::string::npos) << sheet; // a new value drops them

    // The book is changed again after a save. Inserting a row at the top moves the cell from A1 to
    // A2, and the array's own range must move with it, from A1:A2 to A2:A3.
    book.sheet(0).insertRow(0);
    const std::string moved = partOf(book.save(), "xl/worksheets/sheet1.xml");
    EXPECT_NE(moved.find("<c r=\"A2\" cm=\"1\"><f t=\"array\" ref=\"A2:A3\">SEQUENCE(2)</f></c>"),
              std::string::npos)
        << moved;
}

// What a cell carries besides its value is kept per cell through an edit elsewhere in the sheet:
// its style however large the number, its other attributes, and both together in any mix; cells
// and rows out of order come back in order.
struct KeptCellsCase
{
    const char *name;
    std::string sheetData;
    std::vector<std::string> written; // each found in the rewritten sheet
};

class KeptCellsTest : public ::testing::TestWithParam<KeptCellsCase>
{
};

TEST_P(KeptCellsTest, comeBackAsWritten)
{
    test::Book content;
    content.sheetData = GetParam().sheetData;
    // Defines two formats, while the cases use style numbers far beyond that. Such numbers are
    // expected back as they stand.
    content.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"0\"/>";
    Workbook book = Workbook::read(test::bookBytes(content));
    // A10 is outside the rows the cases use; storing there makes the sheet be written again
    // without touching the cells under test.
    book.sheet(0).store(9, 0, CellValue(std::int64_t(1)));
    const std::string saved = book.save();
    const std::string sheet = partOf(saved, "xl/worksheets/sheet1.xml");
    for (const std::string &cell : GetParam().written)
        EXPECT_NE(sheet.find(cell), std::string::npos) << cell << "\n" << sheet;
    // And once more from what was written.
    Workbook again = Workbook::read(saved);
    again.sheet(0).store(9, 1, CellValue(std::int64_t(2)));
    const std::string twice = partOf(again.save(), "xl/worksheets/sheet1.xml");
    for (const std::string &cell : GetParam().written)
        EXPECT_NE(twice.find(cell), std::string::npos) << cell << "\n" << twice;
}

// The style numbers straddle the 16-bit limit, 65535 and 65536, and reach the largest 32-bit
// value. The mixed case alternates cells with a style, an attribute, both or a large style, so
// details of one cell cannot slip to its neighbour unseen. XFD is the last column a sheet can
// have.
INSTANTIATE_TEST_SUITE_P(
    Cells, KeptCellsTest,
    ::testing::Values(
        KeptCellsCase{"stylesPastSixteenBits",
                      "<row r=\"1\"><c r=\"A1\" s=\"65535\"><v>1</v></c><c r=\"B1\" s=\"65536\"><v>2</v></c>"
                      "<c r=\"C1\" s=\"4294967295\"><v>3</v></c><c r=\"D1\" s=\"1\"><v>4</v></c></row>",
                      {"<c r=\"A1\" s=\"65535\"><v>1</v></c>", "<c r=\"B1\" s=\"65536\"><v>2</v></c>",
                       "<c r=\"C1\" s=\"4294967295\"><v>3</v></c>", "<c r=\"D1\" s=\"1\"><v>4</v></c>"}},
        KeptCellsCase{"styleAndAttributesInEveryMix",
                      "<row r=\"1\"><c r=\"A1\" s=\"1\" cm=\"1\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>2</v></c>"
                      "<c r=\"C1\" cm=\"1\"><v>3</v></c><c r=\"D1\" s=\"70000\" vm=\"2\"><v>4</v></c>"
                      "<c r=\"E1\" s=\"70000\"><v>5</v></c><c r=\"F1\" s=\"1\" cm=\"1\"><v>6</v></c></row>",
                      {"<c r=\"A1\" s=\"1\" cm=\"1\"><v>1</v></c>", "<c r=\"B1\" s=\"1\"><v>2</v></c>",
                       "<c r=\"C1\" cm=\"1\"><v>3</v></c>", "<c r=\"D1\" s=\"70000\" vm=\"2\"><v>4</v></c>",
                       "<c r=\"E1\" s=\"70000\"><v>5</v></c>", "<c r=\"F1\" s=\"1\" cm=\"1\"><v>6</v></c>"}},
        KeptCellsCase{
            "cellsAndRowsOutOfOrder",
            "<row r=\"3\"><c r=\"C3\" s=\"1\"><v>3</v></c><c r=\"A3\"><v>1</v></c><c r=\"B3\"><v>2</v>"
            "</c></row><row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"B2\"><v>5</v></c></row>",
            {"<row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"B2\"><v>5</v></c></row><row r=\"3\"><c "
             "r=\"A3\"><v>1</v></c><c r=\"B3\"><v>2</v></c><c r=\"C3\" s=\"1\"><v>3</v></c></row>"}},
        KeptCellsCase{"lastColumn",
                      "<row r=\"1\"><c r=\"XFC1\" s=\"1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>",
                      {"<c r=\"XFC1\" s=\"1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>"}}),
    [](const ::testing::TestParamInfo<KeptCellsCase> &c) { return std::string(c.param.name); });

// Rows read from a part keep their cells together in the sheet's blocks; storing into them, and
// moving, removing and adding rows and columns around them, changes each as it would any row.
TEST(Writer, rowsReadFromAPartChangeAsAnyRow)
{
    // Over the counts of the sheet as changed: read back, they count the stored cells only.
    const auto grid = [](const Sheet &sheet, const Sheet &counted) {
        // Writes rows ended by "/" and cells split by "|". A stored empty cell gives "." and an
        // absent one nothing, so the first row as read is "11||13|.": A1, no B1, C1 and an empty
        // D1.
        std::string out;
        for (std::uint32_t r = 0; r < counted.rowCount(); ++r) {
            for (std::uint32_t c = 0; c < counted.columnCount(); ++c) {
                const auto v = sheet.valueAt(r, c);
                out += c ? "|" : "";
                // Asks for an integer and throws on other kinds, so the cases below may store
                // whole numbers alone.
                out += !v ? (sheet.hasCell(r, c) ? "." : "") : std::to_string(std::get<std::int64_t>(*v));
            }
            out += '/';
        }
        return out;
    };
    test::Book content;
    content.sheetData =
        "<row r=\"1\"><c r=\"A1\"><v>11</v></c><c r=\"C1\"><v>13</v></c><c r=\"D1\"/></row>"
        "<row r=\"2\"><c r=\"A2\"><v>21</v></c><c r=\"B2\"><v>22</v></c><c r=\"C2\"><v>23</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><v>32</v></c><c r=\"C3\"><v>33</v></c></row>";
    const struct
    {
        const char *name;
        std::function<void(Sheet &)> change;
        const char *cells;
    } cases[] = {
        {"as read", [](Sheet &) {}, "11||13|./21|22|23|/|32|33|/"},
        {"a cell between", [](Sheet &s) { s.store(0, 1, CellValue(std::int64_t(12))); },
         "11|12|13|./21|22|23|/|32|33|/"},
        {"a cell before and after",
         [](Sheet &s) {
             // One cell goes before the row's first cell and one past the sheet's last column, so
             // the other rows gain a trailing empty column in the expected text.
             s.store(2, 0, CellValue(std::int64_t(31)));
             s.store(2, 4, CellValue(std::int64_t(35)));
         },
         "11||13|.|/21|22|23||/31|32|33||35/"},
        {"a value replaced", [](Sheet &s) { s.store(1, 1, CellValue(std::int64_t(9))); },
         "11||13|./21|9|23|/|32|33|/"},
        {"first column removed", [](Sheet &s) { s.removeColumn(0); }, "|13|.|/22|23||/32|33||/"},
        {"column inserted", [](Sheet &s) { s.insertColumn(1); }, "11|||13|./21||22|23|/||32|33|/"},
        {"rows moved",
         [](Sheet &s) {
             // The blank row put at index 1 becomes the top row once row 0 is removed. The sheet
             // still counts four rows, so the expected text ends with an empty one.
             s.insertRow(1);
             s.removeRow(0);
         },
         "|||/21|22|23|/|32|33|/|||/"},
        {"everything at once",
         [](Sheet &s) {
             // Order matters here. After column 1 is removed, the value 13 sits at column 1 and is
             // replaced by 7. The row inserted at the top then shifts everything down, so index 3
             // is the row that was third at the start.
             s.removeColumn(1);
             s.store(0, 1, CellValue(std::int64_t(7)));
             s.insertRow(0);
             s.store(0, 0, CellValue(std::int64_t(1)));
             s.store(3, 0, CellValue(std::int64_t(8)));
         },
         "1|||/11|7|.|/21|23||/8|33||/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Workbook book = Workbook::read(test::bookBytes(content));
        c.change(book.sheet(0));
        // Checked in memory first and again after a round trip, which tells a wrong change in the
        // model from a wrong write.
        EXPECT_EQ(grid(book.sheet(0), book.sheet(0)), c.cells);
        // Forces a rewrite for the case that changes nothing, which could otherwise return its
        // input.
        book.markAllChanged();
        EXPECT_EQ(grid(Workbook::read(book.save()).sheet(0), book.sheet(0)), c.cells);
    }
}

// A large sheet is read in pieces on several threads and joined: the model is the one a read on
// one thread makes, to the byte of what it writes. The sheet mixes what pieces keep (inline and
// shared texts, numbers, dates, styles past 16 bits, cell and row attributes, empty cells, cells
// out of order) with what sends a piece back to the stream (formulas, shared ones across pieces,
// errors).
TEST(Writer, sheetReadInPiecesIsTheSheetReadWhole)
{
    test::Book content;
    content.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>";
    // Fifty strings give the valid indexes 0 to 49, matching the r % 50 used for column D.
    for (int i = 0; i < 50; ++i)
        content.sharedStrings.push_back("<t>shared " + std::to_string(i) + "</t>");
    std::string &xml = content.sheetData;
    for (std::uint32_t r = 1; r <= 60'000; ++r) {
        const std::string n = std::to_string(r);
        xml += "<row r=\"" + n + "\"" + (r % 7 == 0 ? " ht=\"20\" customHeight=\"1\"" : "") + ">";
        // These rows list C before A, so their cells must be sorted by whoever reads them.
        if (r % 997 == 0) {
            xml += "<c r=\"C" + n + "\"><v>" + n + "</v></c><c r=\"A" + n +
                   "\" t=\"inlineStr\"><is><t>late " + n + "</t></is></c>";
        } else {
            // The remainder leaves at most 5,003 different texts over 60,000 rows, so the same
            // text turns up in far-apart pieces and must end as it would in a single read.
            xml += "<c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Product " + std::to_string(r * 7919 % 5003) +
                   "</t></is></c>";
            xml += "<c r=\"B" + n + "\" s=\"1\"><v>" + std::to_string(45000 + r % 365) + "</v></c>";
            // Every fifth row gets a style above 65,535 together with a cell attribute.
            xml += "<c r=\"C" + n + "\"" + (r % 5 == 0 ? " s=\"70000\" cm=\"1\"" : "") + "><v>" +
                   std::to_string(r * 0.25) + "</v></c>";
            xml += "<c r=\"D" + n + "\" t=\"s\"><v>" + std::to_string(r % 50) + "</v></c>";
            xml +=
                "<c r=\"E" + n + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c><c r=\"F" + n + "\"/>";
        }
        if (r == 1)
            xml += "<c r=\"G1\" s=\"3\" vm=\"1\"><v>1</v></c>"; // looks the pieces meet in another order
        // Puts an error value in rows 20,011 and 40,022, far enough apart to fall in different
        // parts of the sheet.
        if (r % 20'011 == 0)
            xml += "<c r=\"G" + n + "\" t=\"e\"><v>#N/A</v></c>";
        // Row 30,000 holds the shared formula's text. The rows at each further thousand up to
        // 40,000 carry just its number, so a piece that starts after row 30,000 cannot resolve
        // them alone.
        if (r == 30'000)
            xml +=
                "<c r=\"H" + n + "\"><f t=\"shared\" ref=\"H30000:H40000\" si=\"0\">C30000*2</f><v>1</v></c>";
        else if (r > 30'000 && r <= 40'000 && r % 1000 == 0)
            xml += "<c r=\"H" + n + "\"><f t=\"shared\" si=\"0\"/><v>1</v></c>";
        xml += "</row>";
    }
    const std::string bytes = test::bookBytes(content);
    // The argument decides how the sheet is read: the largest value keeps the read whole and 0 has
    // it done in pieces.
    const auto written = [&](std::uint64_t piecesFrom) {
        std::unique_ptr<WorkbookData> book = readWorkbookData(bytes, piecesFrom);
        // The data is used without the Workbook class, so both flags are set by hand; they mark
        // the book and its first sheet as needing to be written from the model.
        book->modified = true;
        sheetData(*book->sheets[0]).modified = true;
        const std::string saved = writeWorkbook(*book);
        // The string table is compared as well, because joining the pieces in another order would
        // number the texts differently.
        return std::make_pair(partOf(saved, "xl/worksheets/sheet1.xml"),
                              partOf(saved, "xl/sharedStrings.xml"));
    };
    const auto whole = written(std::numeric_limits<std::uint64_t>::max());
    const auto inPieces = written(0);
    EXPECT_GT(whole.first.size(), std::size_t(4) << 20);
    // A plain truth check avoids printing several megabytes when the texts differ.
    EXPECT_TRUE(inPieces.first == whole.first);
    EXPECT_TRUE(inPieces.second == whole.second);
    // The formula C30000*2 moves down 10,000 rows to become C40000*2. This makes sure the equality
    // above is not between two sheets that both lost it.
    EXPECT_NE(whole.first.find("<c r=\"H40000\"><f>C40000*2</f></c>"), std::string::npos);
}

// Rows that a piece cannot read alone, or cannot read at all, in a sheet of many pieces: the
// model in pieces fails as the model read whole does, or writes the same sheet.
TEST(Writer, sheetReadInPiecesFailsOrReadsAsTheSheetReadWhole)
{
    // Both ends are included, so rows(1, 3000), one odd row 3001 and rows(3002, 4000) number the
    // sheet without a gap.
    const auto rows = [](std::uint32_t first, std::uint32_t last) {
        std::string xml;
        for (std::uint32_t r = first; r <= last; ++r) {
            const std::string n = std::to_string(r);
            xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Product " + n +
                   "</t></is></c><c r=\"B" + n + "\" s=\"1\"><v>" + std::to_string(45000 + r % 365) +
                   "</v></c><c r=\"C" + n + "\"><v>" + std::to_string(r * 0.25) + "</v></c><c r=\"D" + n +
                   "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c><c r=\"E" + n + "\" t=\"b\"><v>" +
                   std::to_string(r % 2) + "</v></c></row>";
        }
        return xml;
    };
    struct Case
    {
        const char *name;
        std::string sheetData;
    };
    // Each odd row sits late, so that earlier pieces have been read when it is met. String index 3
    // is the first past the three strings, XFE is one column past the last, and a boolean of 2 is
    // neither 0 nor 1. The row without a number follows row 1500 and so takes 1501 by position.
    const Case cases[] = {
        {"aMalformedNumberLate",
         rows(1, 3000) + "<row r=\"3001\"><c r=\"C3001\"><v>1.2.3</v></c></row>" + rows(3002, 4000)},
        {"aMalformedBooleanLate",
         rows(1, 3000) + "<row r=\"3001\"><c r=\"E3001\" t=\"b\"><v>2</v></c></row>" + rows(3002, 4000)},
        {"aSharedStringOutOfRangeLate",
         rows(1, 3000) + "<row r=\"3001\"><c r=\"D3001\" t=\"s\"><v>3</v></c></row>" + rows(3002, 4000)},
        {"aCellPastTheSheetLate",
         rows(1, 3000) + "<row r=\"3001\"><c r=\"XFE3001\"><v>1</v></c></row>" + rows(3002, 4000)},
        {"rowsAgainAndOutOfOrder", rows(1, 2000) + rows(1000, 2500) + rows(3000, 4000) + rows(2600, 2900)},
        {"rowsWithoutNumbers",
         rows(1, 1500) + "<row><c t=\"inlineStr\"><is><t>unnumbered</t></is></c></row>" + rows(1502, 4000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::Book content;
        content.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>";
        content.sharedStrings = {"<t>one</t>", "<t>two</t>", "<t>three</t>"};
        content.sheetData = c.sheetData;
        const std::string bytes = test::bookBytes(content);
        // Turns success and failure into one comparable string. A failure includes its place and
        // message, so reading in pieces has to report the same spot as reading whole, not merely
        // fail too.
        const auto outcome = [&](std::uint64_t piecesFrom) -> std::string {
            try {
                std::unique_ptr<WorkbookData> book = readWorkbookData(bytes, piecesFrom);
                book->modified = true;
                sheetData(*book->sheets[0]).modified = true;
                const std::string saved = writeWorkbook(*book);
                return partOf(saved, "xl/worksheets/sheet1.xml") + partOf(saved, "xl/sharedStrings.xml");
            } catch (const Error &e) {
                return std::string("failure at ") + e.place() + ": " + e.what();
            }
        };
        const std::string whole = outcome(std::numeric_limits<std::uint64_t>::max());
        // Just the start of the expected outcome is printed, enough to show whether it was a
        // failure or a sheet.
        EXPECT_TRUE(outcome(0) == whole) << whole.substr(0, 200);
    }
}

// Texts read inline are kept in the workbook's own table: every length (their stored lengths take
// one to three bytes), empty ones and line breaks come back exactly, also when one is retyped.
TEST(Writer, inlineTextsOfEveryLengthComeBack)
{
    std::vector<std::string> texts;
    // The pairs 127 and 128, 16,383 and 16,384 lie on each side of 2^7 and 2^14, where a length
    // stored seven bits to a byte needs one more byte. 32,767 is the longest text a spreadsheet
    // cell takes.
    for (const std::size_t length : {0, 1, 127, 128, 16383, 16384, 32767})
        texts.push_back(std::string(length, 'x'));
    // Has 202 letters but 204 bytes, so counting letters where bytes are meant would cut off its
    // end.
    texts.push_back("\xD1\x8F" + std::string(200, 'y') + "\xD1\x8F"); // two-byte letters
    texts.push_back("line\nbreak & <tag>");
    test::Book content;
    content.sheetData = "<row r=\"1\">";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string escaped;
        // Escapes one character at a time, so the ampersand of an entity just written is not
        // escaped again.
        for (const char c : texts[i])
            escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        content.sheetData += "<c r=\"" + cellReference(0, static_cast<std::uint32_t>(i)) +
                             "\" t=\"inlineStr\"><is><t>" + escaped + "</t></is></c>";
    }
    content.sheetData += "</row>";
    Workbook book = Workbook::read(test::bookBytes(content));
    // Checked before any change as well, so a text lost in reading is told apart from one lost in
    // saving.
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(book.sheet(0).valueAt(0, static_cast<std::uint32_t>(i)), CellValue(texts[i])) << i;
    // A text typed key by key over the longest one, beside the others.
    for (const char *typed : {"P", "Po", "Pot"})
        book.sheet(0).store(1, 6, CellValue(std::string(typed)));
    const Workbook again = Workbook::read(book.save());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(again.sheet(0).valueAt(0, static_cast<std::uint32_t>(i)), CellValue(texts[i])) << i;
    // The typed text goes into row 1 beneath the longest text, which is in column 6 of row 0.
    // Three stores into the same cell must leave the last one.
    EXPECT_EQ(again.sheet(0).valueAt(1, 6), CellValue(std::string("Pot")));
}

// The string table as read gains the added texts at its end: the table's own entries (more than
// one block of the archive's packing) keep their places, and every text reads back.
TEST(Writer, largeStringTableGainsTextsAtItsEnd)
{
    constexpr std::uint32_t rows = 20'000;
    test::Book content;
    // String r is used by the cell in row r, so a shift in the table would show as a wrong text in
    // the sheet.
    for (std::uint32_t r = 0; r < rows; ++r) {
        content.sharedStrings.push_back("<t>Товар " + std::to_string(r) + " из таблицы</t>");
        content.sheetData += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) +
                             "\" t=\"s\"><v>" + std::to_string(r) + "</v></c></row>";
    }
    Workbook book = Workbook::read(test::bookBytes(content));
    for (std::uint32_t r = 0; r < rows; ++r)
        book.sheet(0).store(r, 1, CellValue("Новый " + std::to_string(r)));
    const std::string saved = book.save();
    // Confirms that the table really spans more than two blocks, which is the condition the test
    // is about.
    EXPECT_GT(partOf(saved, "xl/sharedStrings.xml").size(), 2 * ZipPartStream::kBlockSize);
    const SheetGrid grid = readFirstSheet(saved);
    ASSERT_EQ(grid.rowCount(), rows);
    for (std::uint32_t r = 0; r < rows; ++r) {
        // Stops at the first wrong text; a shifted table would otherwise report up to 40,000
        // failures.
        ASSERT_EQ(cellText(grid.cell(r, 0)), "Товар " + std::to_string(r) + " из таблицы") << r;
        ASSERT_EQ(cellText(grid.cell(r, 1)), "Новый " + std::to_string(r)) << r;
    }
    // The table's own entries keep their numbers: the sheet's untouched cells still name them.
    const std::string sheet = partOf(saved, "xl/worksheets/sheet1.xml");
    // Row 20,000 keeps index 19,999. If the table had been put in a new order and the cells
    // renumbered with it, the texts above would still match, but this would not.
    EXPECT_NE(sheet.find("<c r=\"A20000\" t=\"s\"><v>19999</v></c>"), std::string::npos);
}

TEST(Writer, prefixedPartsStayPrefixed)
{
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    test::Parts parts = test::bookParts(test::Book{});
    // There is no default namespace here, so an element added without the prefix would belong to
    // no namespace and readers would not recognise it.
    parts["xl/worksheets/sheet1.xml"] = "<x:worksheet xmlns:x=\"" + main +
                                        "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\">"
                                        "<x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    parts["xl/sharedStrings.xml"] =
        "<x:sst xmlns:x=\"" + main + "\" count=\"1\"><x:si><x:t>old</x:t></x:si></x:sst>";
    Workbook book = Workbook::read(test::zipParts(parts));
    book.sheet(0).store(1, 1, CellValue(std::string("new")));
    // The sheet has neither merges nor column widths, so both elements have to be created from
    // nothing, with the prefix.
    book.sheet(0).mergeCells(CellRange{{2, 0}, {3, 1}});
    book.sheet(0).setColumnWidth(1, 12);
    const std::string saved = book.save();
    // The new text comes last in the table, after the entry already there, and its elements carry
    // the prefix too.
    EXPECT_NE(partOf(saved, "xl/sharedStrings.xml")
                  .find("<x:si><x:t xml:space=\"preserve\">new</x:t></x:si></x:sst>"),
              std::string::npos);
    const Workbook again = Workbook::read(saved);
    EXPECT_EQ(again.sheet(0).valueAt(0, 0), CellValue(std::string("old")));
    EXPECT_EQ(again.sheet(0).valueAt(1, 1), CellValue(std::string("new")));
    EXPECT_EQ(again.sheet(0).mergedRanges().size(), 1u);
    EXPECT_EQ(again.sheet(0).columnWidth(1), 12.0);
    // Reads through the second reader as well, which has to accept the added elements by itself.
    EXPECT_EQ(cellText(readFirstSheet(saved).cell(1, 1)), "new");
}

TEST(Writer, stylesForAWorkbookWithoutStylePart)
{
    test::Parts parts = test::bookParts(test::Book{});
    parts.erase("xl/styles.xml");
    std::string &rels = parts["xl/_rels/workbook.xml.rels"];
    // Cuts out the relationship with the id rId2 through its closing "/>", whose length is the 2
    // added here. Part and relationship go together, so the save has to supply both.
    const std::size_t at = rels.find("<Relationship Id=\"rId2\"");
    rels.erase(at, rels.find("/>", at) + 2 - at);
    Workbook book = Workbook::read(test::zipParts(parts));
    book.sheet(0).setText(0, 0, "Head", kHeader);
    book.sheet(0).setNumber(1, 0, 2.5, kBody);
    const Workbook again = Workbook::read(book.save());
    // Bold and borders are read from different cells with different styles, so the new style list
    // must hold two distinct formats.
    EXPECT_TRUE(again.sheet(0).cellStyle(0, 0).bold);
    EXPECT_EQ(again.sheet(0).cellStyle(0, 0).top, BorderLine::Medium);
    EXPECT_FALSE(again.sheet(0).cellStyle(1, 0).bold);
    EXPECT_EQ(again.sheet(0).cellStyle(1, 0).bottom, BorderLine::Medium);
}

// A style part without the list a new format joins is damaged: the save says so and names the part.
TEST(Writer, stylePartWithoutFontListIsCorrupted)
{
    test::Parts parts = test::bookParts(test::Book{});
    std::string &styles = parts["xl/styles.xml"];
    const std::size_t begin = styles.find("<fonts");
    // Without the stop, a failed search would pass npos on to erase, which would throw and hide
    // the real cause.
    ASSERT_NE(begin, std::string::npos);
    // The 8 is the length of "</fonts>", so the whole list goes, tags included.
    styles.erase(begin, styles.find("</fonts>") + 8 - begin);
    Workbook book = Workbook::read(test::zipParts(parts));
    // The bold header needs a font of its own, which makes the save look for the list. Reading the
    // damaged part above must still succeed.
    book.sheet(0).setText(0, 0, "Head", kHeader);
    // Caught by hand instead of with EXPECT_THROW, because the kind, the failure and the part name
    // are checked as well.
    try {
        (void)book.save();
        FAIL() << "saved";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::Corrupted);
        EXPECT_EQ(e.failure(), Failure::WrongPart);
        EXPECT_EQ(e.part(), "xl/styles.xml");
        EXPECT_EQ(std::string(e.what()), kCorruptedMessage);
    }
}

TEST(Writer, sharedFormulasGetTheirOwnText)
{
    test::Book content;
    content.sheetData = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" "
                        "si=\"0\">A1*$C$1+SUM(A$1:A1)</f><v>1</v></c></row>"
                        "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>2</v></c></row>"
                        "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>3</v></c></row>";
    const Workbook book = Workbook::read(test::bookBytes(content));
    // B2 is one row below the formula's own cell, so relative rows move by one: A1 becomes A2 and
    // A$1:A1 becomes A$1:A2. Parts fixed with a dollar sign, such as $C$1, stay.
    EXPECT_EQ(book.sheet(0).valueAt(1, 1), CellValue(Formula{"A2*$C$1+SUM(A$1:A2)"}));
    EXPECT_EQ(book.sheet(0).valueAt(2, 1), CellValue(Formula{"A3*$C$1+SUM(A$1:A3)"}));
}

TEST(Writer, structuralChangeRoundTrip)
{
    Workbook book = Workbook::read(fixture("openpyxl.xlsx"));
    Sheet &data = book.sheet(0);
    // Each place moves down one row and right one column: the heading goes from A1 to B2 and the
    // merged range from A7:C8 to B8:D9.
    data.insertRow(0);
    data.insertColumn(0);
    const Workbook again = Workbook::read(book.save());
    const Sheet &moved = again.sheet(0);
    EXPECT_EQ(moved.valueAt(1, 1), CellValue(std::string("Name")));
    // This is the number that was in B2 of the source.
    EXPECT_EQ(moved.valueAt(2, 2), CellValue(std::int64_t(10)));
    ASSERT_EQ(moved.mergedRanges().size(), 1u);
    EXPECT_EQ(rangeReference(moved.mergedRanges()[0]), "B8:D9");
    EXPECT_NEAR(moved.columnWidth(1).value_or(0), 25, 1); // the width moved with its column
    EXPECT_TRUE(moved.cellStyle(1, 1).bold);
}

TEST(Writer, storingTakesTheDefaultFormatOfItsKind)
{
    Workbook book = Workbook::read(fixture("openpyxl.xlsx"));
    Sheet &data = book.sheet(0);
    data.store(1, 3, CellValue(std::int64_t(5)));      // was a date
    data.store(0, 0, CellValue(std::string("Title"))); // bold header keeps its font
    const Workbook again = Workbook::read(book.save());
    EXPECT_EQ(again.sheet(0).valueAt(1, 3), CellValue(std::int64_t(5)));
    EXPECT_TRUE(again.sheet(0).cellStyle(0, 0).bold);
    // The grid reader shows cells by their format, so a date format left on the cell would display
    // something other than "5".
    const SheetGrid grid = readFirstSheet(book.save());
    EXPECT_EQ(cellText(grid.cell(1, 3)), "5");
}

// Runs the independent reader; returns its JSON output.
nlohmann::json openpyxl(const std::string &arguments)
{
    // Each failure here gives a null value instead of an exception: no interpreter set, a pipe
    // that does not open, or a script that ends with an error. Callers therefore check for an
    // array or object before looking inside.
    const char *python = std::getenv("KORVANE_PYTHON3");
    if (!python || !*python)
        return nullptr;
    // The command goes through the shell as one string, so paths in the arguments must hold no
    // spaces or characters special to it.
    const std::string command =
        std::string(python) + " " + XLSX_TESTS_DIR + "/openpyxl_check.py " + arguments;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return nullptr;
    std::string output;
    char buffer[4096];
    // Reads until fread returns 0, as the output may be far longer than the buffer.
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // Closing the pipe waits for the script and gives its exit status, so it must happen before
    // the output is used.
    if (pclose(pipe) != 0)
        return nullptr;
    return nlohmann::json::parse(output);
}

class OpenpyxlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running, so the tests need no check of their
        // own.
        if (!std::getenv("KORVANE_PYTHON3"))
            GTEST_SKIP() << "KORVANE_PYTHON3 is not set";
        // The process id in the name keeps test processes running at the same time out of each
        // other's files.
        m_dir = fs::temp_directory_path() / ("korvane-xlsx-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // With the error code the removal does not throw, so a leftover directory cannot fail a
        // test. This also runs after a skip, when the path is still empty.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string path(const std::string &name) const { return (m_dir / name).string(); }
    fs::path m_dir;
};

TEST_F(OpenpyxlTest, readsTheReport)
{
    test::writeFile(path("report.xlsx"), reportBook().save());
    const nlohmann::json sheets = openpyxl("describe " + path("report.xlsx"));
    ASSERT_TRUE(sheets.is_array());
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]["name"], "Итого");
    EXPECT_EQ(sheets[1]["name"], "Нет в меню");
    const auto &cells = sheets[0]["cells"];
    // Two rows of six cells. The indexes used below assume they are listed row by row: 6 is A2, 9
    // is D2 and 11 is F2.
    ASSERT_EQ(cells.size(), 12u);
    for (const auto &cell : cells) {
        const std::string ref = cell["ref"];
        // A reference ending in 1 is in the heading row, as in "B1". This works because the sheet
        // has just two rows; row 11 would match too.
        EXPECT_EQ(cell["bold"], ref.back() == '1') << ref;
        EXPECT_EQ(cell["borders"], nlohmann::json::array({"medium", "medium", "medium", "medium"})) << ref;
        EXPECT_EQ(cell["format"], "General") << ref;
    }
    EXPECT_EQ(cells[0]["value"], "Продукт");
    EXPECT_EQ(cells[6]["value"], "12");
    EXPECT_EQ(cells[9]["value"], 12.35);
    EXPECT_EQ(cells[11]["value"], -0.65);
    EXPECT_EQ(sheets[0]["widths"]["A"], 25.0);
    EXPECT_EQ(sheets[1]["widths"]["A"], 25.0);
    // The second sheet is two cells wide, so index 3 is B2.
    EXPECT_EQ(sheets[1]["cells"][3]["value"], 3);
}

TEST_F(OpenpyxlTest, readsALargeSheet)
{
    constexpr std::uint32_t rows = 12'000;
    test::writeFile(path("large.xlsx"), largeReport(rows).save());
    const nlohmann::json sheets = openpyxl("describe " + path("large.xlsx"));
    ASSERT_TRUE(sheets.is_array());
    const auto &cells = sheets[0]["cells"];
    ASSERT_EQ(cells.size(), rows * 6u);
    EXPECT_EQ(cells[0]["value"], "Товар 0");
    // With six cells a row, 6 * (rows - 1) is the first cell of the last row and 6 * rows - 1 its
    // last, in column 5.
    EXPECT_EQ(cells[6 * (rows - 1)]["value"], "Товар " + std::to_string(rows - 1));
    EXPECT_EQ(cells[6 * rows - 1]["value"], (rows - 1) * 0.25 + 5);
}

// U+FFFE and U+FFFF cannot be written into XML as they are: the file stays well-formed for other
// readers. This one shows the escapes as written, as it does for control characters; this layer
// and spreadsheet programs read the characters back.
TEST_F(OpenpyxlTest, readsCharactersXmlCannotCarry)
{
    Workbook book = Workbook::createNew();
    // Combines both characters with the control character 0x01, so one cell shows all three
    // escapes.
    book.sheet(0).setText(0, 0, "a\xEF\xBF\xBE b\xEF\xBF\xBF c\x01");
    test::writeFile(path("odd.xlsx"), book.save());
    const nlohmann::json sheets = openpyxl("describe " + path("odd.xlsx"));
    ASSERT_TRUE(sheets.is_array());
    EXPECT_EQ(sheets[0]["cells"][0]["value"], "a_xFFFE_ b_xFFFF_ c_x0001_");
}

// Rows and columns inserted and removed move every other place the workbook names, as they move
// cells: defined names (a print area among them), conditional formats, validations, links, notes,
// the filter and a chart's ranges; a place whose cells went goes with them.
TEST_F(OpenpyxlTest, placesFollowInsertedAndRemovedRowsAndColumns)
{
    // One structural change with the places expected after it. A null link means that the cell
    // holding the link and the note was removed; noteRow then just names a row that must not
    // appear.
    struct Case
    {
        const char *what;
        std::function<void(Sheet &)> change;
        const char *prices, *rate, *format, *formatFormula, *validation, *validationFormula, *link, *filter,
            *printArea, *values, *categories;
        std::uint32_t noteRow;
        int chartRow, chartColumn; // from 0
    };
    // Before a change the prices are in B2:B4, the rate in E1, the linked cell is A3 and the chart
    // starts at row 1, column 6. A row inserted at index 2 lies inside the prices, so they grow to
    // B2:B5 and the link moves to A4, while the chart above stays. Removing the first row takes E1
    // away, which turns references to it into #REF!.
    const Case cases[] = {
        {"row above Cake", [](Sheet &s) { s.insertRow(2); }, "Prices!$B$2:$B$5", "Prices!$E$1", "B2:B5",
         "$E$1*2", "C2:C5", "$E$1*10", "A4", "A1:C5", "$A$1:$C$7", "'Prices'!$B$2:$B$5", "'Prices'!$A$2:$A$5",
         3, 1, 6},
        {"Cake's row removed", [](Sheet &s) { s.removeRow(2); }, "Prices!$B$2:$B$3", "Prices!$E$1", "B2:B3",
         "$E$1*2", "C2:C3", "$E$1*10", nullptr, "A1:C3", "$A$1:$C$5", "'Prices'!$B$2:$B$3",
         "'Prices'!$A$2:$A$3", 0, 1, 6},
        {"column left of Price", [](Sheet &s) { s.insertColumn(1); }, "Prices!$C$2:$C$4", "Prices!$F$1",
         "C2:C4", "$F$1*2", "D2:D4", "$F$1*10", "A3", "A1:D4", "$A$1:$D$6", "'Prices'!$C$2:$C$4",
         "'Prices'!$A$2:$A$4", 2, 1, 7},
        {"first row removed", [](Sheet &s) { s.removeRow(0); }, "Prices!$B$1:$B$3", "Prices!#REF!", "B1:B3",
         "#REF!*2", "C1:C3", "#REF!*10", "A2", "A1:C3", "$A$1:$C$5", "'Prices'!$B$1:$B$3",
         "'Prices'!$A$1:$A$3", 1, 0, 6},
    };
    for (const Case &c : cases) {
        Workbook book = Workbook::read(fixture("references.xlsx"));
        c.change(book.sheet(0));
        const std::string saved = book.save();
        test::writeFile(path("moved.xlsx"), saved);
        const nlohmann::json places = openpyxl("references " + path("moved.xlsx"));
        ASSERT_TRUE(places.is_object()) << c.what;
        EXPECT_EQ(places["names"]["Prices"], c.prices) << c.what;
        EXPECT_EQ(places["names"]["Rate"], c.rate) << c.what;
        const nlohmann::json &sheet = places["sheets"]["Prices"];
        // The expected value is put together as JSON text: a list of one format, itself a range
        // followed by a list of its formulas.
        EXPECT_EQ(sheet["formats"], nlohmann::json::parse(std::string("[[\"") + c.format + "\", [\"" +
                                                          c.formatFormula + "\"]]]"))
            << c.what;
        EXPECT_EQ(sheet["validations"], nlohmann::json::parse(std::string("[[\"") + c.validation +
                                                              "\", \"0\", \"" + c.validationFormula + "\"]]"))
            << c.what;
        // The link and the note sit on the same cell, so one helper serves both. An empty object
        // is expected when that cell is gone, not an entry without a place.
        const auto onLinkCell = [&](const char *text) {
            nlohmann::json expected = nlohmann::json::object();
            if (c.link)
                expected[c.link] = text;
            return expected;
        };
        EXPECT_EQ(sheet["links"], onLinkCell("https://example.com/cake")) << c.what;
        EXPECT_EQ(sheet["notes"], onLinkCell("Best seller")) << c.what;
        EXPECT_EQ(sheet["filter"], c.filter) << c.what;
        EXPECT_EQ(sheet["printArea"], nlohmann::json::array({c.printArea})) << c.what;
        EXPECT_EQ(sheet["charts"], nlohmann::json::array({nlohmann::json::array({c.values, c.categories})}))
            << c.what;
        // Chart positions count from 0 and move on their own axis alone: a new column takes 6 to 7
        // and leaves the row at 1.
        EXPECT_EQ(sheet["chartAnchors"],
                  nlohmann::json::array({nlohmann::json::array({c.chartRow, c.chartColumn})}))
            << c.what;
        // The note's box is anchored on its new row, or gone with its cell.
        ZipReader zip(saved);
        const std::string vml = zip.readAll(zip.find("xl/drawings/commentsDrawing1.vml"), 1 << 20);
        // Compares two truths: the row must be found when the note's cell remains and must not be
        // found when it was removed.
        EXPECT_EQ(vml.find("<ns2:Row>" + std::to_string(c.noteRow) + "</ns2:Row>") != std::string::npos,
                  c.link != nullptr)
            << c.what;
        EXPECT_EQ(vml.find("ObjectType=\"Note\"") != std::string::npos, c.link != nullptr) << c.what;
        // And this layer reads its own file back.
        EXPECT_NO_THROW(static_cast<void>(Workbook::read(saved))) << c.what;
    }
}

// The rewriting of the parts kept as written, on the shapes producers write.
TEST(Writer, placesInXmlFollowChanges)
{
    // The third field is an index from 0, so 2 means sheet row 3. The fourth is 1 for a row
    // inserted before it and -1 for that row removed.
    const std::vector<StructureChange> rowAbove3 = {{"Data", Axis::Rows, 2, 1}};
    const std::vector<StructureChange> row3Gone = {{"Data", Axis::Rows, 2, -1}};
    PlacesInXml sheet;
    // References without a sheet name are taken to belong to this sheet; without it, as in the
    // defined names below, a reference moves by the sheet it names.
    sheet.onSheet = "Data";
    sheet.rangeAttributes = {"sqref", "ref"};
    sheet.formulaElements = {"formula"};
    // A list keeps the ranges that stay; an element left without any goes with its content.
    EXPECT_EQ(
        followInXml("<x:dataValidation sqref=\"A3 B1:B5 C3\"><x:formula>$A$3&amp;\"a&lt;b\"</x:formula>"
                    "</x:dataValidation>",
                    sheet, row3Gone),
        "<x:dataValidation sqref=\"B1:B4\"><x:formula>#REF!&amp;\"a&lt;b\"</x:formula></x:dataValidation>");
    // The quotes around an attribute stay as they were, single ones included. The first link loses
    // its only cell and so disappears with its relationship id.
    EXPECT_EQ(followInXml("<hyperlinks><hyperlink ref=\"A3\" r:id=\"rId1\"/><hyperlink ref='A4' "
                          "display=\"x\"/></hyperlinks>",
                          sheet, row3Gone),
              "<hyperlinks><hyperlink ref='A3' display=\"x\"/></hyperlinks>");
    // The rule inside goes with its element, while the A3 in the XML comment is plain text and
    // must not be changed.
    EXPECT_EQ(followInXml("<conditionalFormatting sqref=\"A3\"><cfRule><formula>A3&gt;1</formula></cfRule>"
                          "</conditionalFormatting><!-- A3 --><autoFilter ref=\"A1:C4\"/>",
                          sheet, row3Gone),
              "<!-- A3 --><autoFilter ref=\"A1:C3\"/>");
    // Newer versions keep theirs in extensions, with the ranges as element text.
    PlacesInXml extensions = sheet;
    // Names are given without a prefix and match elements written with one, such as xm:f and
    // xm:sqref.
    extensions.formulaElements = {"f"};
    extensions.rangeElements = {"sqref"};
    // These elements depend on the range inside them. The first validation covers C3 alone, so it
    // goes whole, including its formula on another sheet, while the second keeps C2 and has C4:C9
    // moved to C3:C8.
    extensions.anchoredElements = {"dataValidation", "sparkline"};
    EXPECT_EQ(followInXml(
                  "<extLst><ext><x14:dataValidations><x14:dataValidation><x14:formula1><xm:f>Lists!$A$1:$A$5"
                  "</xm:f></x14:formula1><xm:sqref>C3</xm:sqref></x14:dataValidation><x14:dataValidation>"
                  "<xm:sqref>C2 C4:C9</xm:sqref></x14:dataValidation></x14:dataValidations>"
                  "<x14:sparkline><xm:f>Data!A4:E4</xm:f><xm:sqref>F4</xm:sqref></x14:sparkline>"
                  "</ext></extLst>",
                  extensions, row3Gone),
              "<extLst><ext><x14:dataValidations><x14:dataValidation><xm:sqref>C2 C3:C8</xm:sqref>"
              "</x14:dataValidation></x14:dataValidations><x14:sparkline><xm:f>Data!A3:E3</xm:f><xm:sqref>F3"
              "</xm:sqref></x14:sparkline></ext></extLst>");
    // References to other sheets move only with theirs; a sheet-less name moves only what it names.
    PlacesInXml names;
    // No sheet is set here, so Data!$A$3:$A$9 moves down one row while Other!$A$3 stays as it is.
    names.formulaElements = {"definedName"};
    EXPECT_EQ(
        followInXml("<definedName name=\"a\">Data!$A$3:$A$9,Other!$A$3</definedName>", names, rowAbove3),
        "<definedName name=\"a\">Data!$A$4:$A$10,Other!$A$3</definedName>");
    PlacesInXml notes;
    notes.onSheet = "Data";
    notes.rowElements = {"Row"};
    notes.columnElements = {"Column"};
    // The numbers in these elements count from 0: 2 is sheet row 3 and moves to 3, while 1 lies
    // above the new row. The column keeps its 2 because the change is on rows.
    EXPECT_EQ(followInXml("<x:Row>2</x:Row><x:Column>2</x:Column><x:Row>1</x:Row>", notes, rowAbove3),
              "<x:Row>3</x:Row><x:Column>2</x:Column><x:Row>1</x:Row>");
    notes.boxElements = {"Anchor"};
    // The eight numbers alternate between a place and an offset within it: left column, top row,
    // right column, bottom row. The inserted row moves the third from 2 to 3 and the seventh from
    // 6 to 7; the offsets and the line break stay.
    EXPECT_EQ(followInXml("<x:Anchor>\n    1, 15, 2, 10, 3, 15, 6, 4</x:Anchor>", notes, rowAbove3),
              "<x:Anchor>\n    1, 15, 3, 10, 3, 15, 7, 4</x:Anchor>");
    // The same box with a column inserted at the left edge: now the first and fifth numbers move,
    // from 1 to 2 and from 3 to 4.
    EXPECT_EQ(followInXml("<x:Anchor>\n    1, 15, 2, 10, 3, 15, 6, 4</x:Anchor>", notes,
                          {{"Data", Axis::Columns, 0, 1}}),
              "<x:Anchor>\n    2, 15, 2, 10, 4, 15, 6, 4</x:Anchor>");
    // Shape a names the removed row and goes whole. Shape b is on the row after it, so its number
    // drops from 3 to 2.
    notes.anchoredElements = {"shape"};
    EXPECT_EQ(
        followInXml("<xml><v:shape id=\"a\"><x:Row>2</x:Row></v:shape><v:shape id=\"b\"><x:Row>3</x:Row>"
                    "</v:shape></xml>",
                    notes, row3Gone),
        "<xml><v:shape id=\"b\"><x:Row>2</x:Row></v:shape></xml>");
}

// A one-cell edit streamed through a large sheet: openpyxl reads every row, the edit included.
TEST_F(OpenpyxlTest, readsALargeSheetAfterAStreamedEdit)
{
    constexpr std::uint32_t rows = 12'000;
    const std::optional<std::string> edited =
        storeCell(largeReport(rows).save(), std::nullopt, 7'000, 2, CellValue(std::string("edited")));
    ASSERT_TRUE(edited);
    test::writeFile(path("edited.xlsx"), *edited);
    const nlohmann::json sheets = openpyxl("describe " + path("edited.xlsx"));
    ASSERT_TRUE(sheets.is_array());
    const auto &cells = sheets[0]["cells"];
    ASSERT_EQ(cells.size(), rows * 6u);
    // Row 7,000 begins at index 6 * 7,000, and the edited cell is two further on. The neighbour
    // and the sheet's last cell are checked as well, since a badly joined row would shift or lose
    // what follows it.
    EXPECT_EQ(cells[6 * 7'000 + 2]["value"], "edited");
    EXPECT_EQ(cells[6 * 7'000 + 3]["value"], 7'000 * 0.25 + 3);
    EXPECT_EQ(cells[6 * rows - 1]["value"], (rows - 1) * 0.25 + 5);
}

TEST_F(OpenpyxlTest, seesNothingLostAfterAnEdit)
{
    for (const char *name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "libreoffice.xlsx"}) {
        Workbook book = Workbook::read(fixture(name));
        // Row 4, column 0 is A5, the cell named to the script below. With that place given, the
        // comparison must come back as an empty list.
        book.sheet(0).store(4, 0, CellValue(std::string("Соль")));
        test::writeFile(path("edited.xlsx"), book.save());
        const nlohmann::json diffs = openpyxl("compare " + std::string(XLSX_TESTDATA) + "/" + name + " " +
                                              path("edited.xlsx") + " Data A5");
        EXPECT_EQ(diffs, nlohmann::json::array()) << name;
    }
}

} // namespace
