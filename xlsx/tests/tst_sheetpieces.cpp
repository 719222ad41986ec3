// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// A sheet read in pieces on several threads gives exactly the cells and the failures of the same
// sheet read as one stream, wherever the pieces and the unpacked blocks happen to break.
#include "xlsx/error.h"
#include "xlsx/fail.h"
#include "xlsx/griddata.h"
#include "xlsx/gridreader.h"
#include "xlsx/sheetgrid.h"
#include "xlsx/sheetparser.h"
#include "xlsx/sheetpieces.h"
#include "xlsx/styles.h"
#include "xlsx/tests/testpackage.h"
#include "xlsx/zipreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace xlsx;

// Ends with sheetData open, so rows can be appended directly and kTail closes the part. Cases that
// need something after the rows, or a part that breaks off, leave kTail out.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<dimension ref=\"A1\"/><sheetData>";
const std::string kTail = "</sheetData></worksheet>";

// Hands out the part a few bytes at a time, as an archive's blocks arrive; optionally fails, as
// a damaged archive does, once `failAt` bytes are out.
class TrickleSource final : public ByteSource
{
public:
    // The default failAt is the largest size there is, so a source made without it never fails.
    TrickleSource(std::string bytes, std::size_t step, std::size_t failAt = std::string::npos)
        : m_bytes(std::move(bytes)), m_step(step), m_failAt(failAt)
    {
    }

    std::size_t read(char *buffer, std::size_t size) override
    {
        // Fails only on the read after the last permitted byte, so everything before that point
        // has already been handed out. With failAt at 0 the very first read fails.
        if (m_pos >= m_failAt)
            failCorrupted(Failure::DamagedArchive, "xl/worksheets/sheet1.xml", "the part cannot be unpacked");
        // Once all bytes are out this is 0, which tells the reader that the part has ended.
        std::size_t n = std::min({size, m_step, m_bytes.size() - m_pos});
        // Keeps the block from running past the failing byte; the check above makes sure the
        // subtraction cannot wrap. With failAt 5000, steps of 1000 and a buffer at least that
        // large, five reads succeed and the sixth fails.
        if (m_failAt != std::string::npos)
            n = std::min(n, m_failAt - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    std::string m_bytes;
    std::size_t m_step;
    std::size_t m_failAt;
    std::size_t m_pos = 0;
};

// Built on first use and shared by all readings. Column C of mixedRows refers to style 1, so its
// serial numbers must be read as dates.
const StyleTable &styles()
{
    // Style 1 is a date.
    static const StyleTable table =
        readStyles("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs>"
                   "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>",
                   "xl/styles.xml");
    return table;
}

// How one reading is done; the defaults describe a plain stream. The tests fill it by position, so
// the order of the fields matters: adding or moving one silently changes what those lists mean.
struct Reading
{
    bool pieces = false;
    std::size_t pieceBytes = 0;
    unsigned helpers = 0;
    std::size_t step = 1 << 16;
    bool deferStrings = false;
    std::size_t failAt = std::string::npos;
};

// Every stored cell with its row, column, kind and text, then the grid's size; or the failure.
std::string outcome(const std::string &part, const Reading &how)
{
    GridData data;
    for (int i = 0; i < 4; ++i) {
        // Four shared strings, so indexes 0 to 3 are valid and match the r % 4 of mixedRows. The
        // case sharedStringOutOfRange relies on 4 being the first index past the end.
        static const std::string texts[] = {"apple", "pear", " plum ", "fig"};
        data.strings.items.push_back(texts[i]);
    }
    GridSink sink(data, styles(), false, "xl/worksheets/sheet1.xml", true, how.deferStrings);
    std::string out;
    try {
        auto source = std::make_unique<TrickleSource>(part, how.step, how.failAt);
        if (how.pieces)
            parseSheetInPieces(std::move(source), "xl/worksheets/sheet1.xml", sink,
                               {how.pieceBytes, how.helpers});
        else
            parseSheet(*source, "xl/worksheets/sheet1.xml", sink);
        // Both steps stay inside the try, so a failure that shows only after the last row, such as
        // a string index checked late, becomes part of the outcome as well.
        sink.finish();
        sink.resolveStrings();
    } catch (const Error &e) {
        // Kind, place and message all go into the text, so two readings agree only if they fail in
        // the same way at the same spot. Cells stored before the failure are left out.
        return std::string("failure ") + std::to_string(static_cast<int>(e.failure())) + " at " + e.place() +
               ": " + e.what();
    }
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
        // The cells of all rows lie in one sequence and a row knows only where its own begin. It
        // ends where the next row begins, or at the end of all cells for the last row.
        const std::size_t end = r + 1 < data.rows.size() ? data.rows[r + 1].first : data.cells.size();
        for (std::size_t c = data.rows[r].first; c < end; ++c) {
            const GridCell &cell = data.cells[c];
            out += std::to_string(data.rows[r].row) + ":" + std::to_string(cell.column) + " " +
                   std::to_string(cell.kind) + " " + cellText(&cell) + "\n";
        }
    }
    return out + std::to_string(data.rowCount) + " x " + std::to_string(data.columnCount);
}

// Rows of every kind of cell; row r differs from its neighbours so a lost or doubled row shows.
std::string mixedRows(std::size_t first, std::size_t count)
{
    // Row numbers run from first to first + count - 1. Row 3, for example, gets string index 3,
    // 3.25, the date serial 45003, a text ending in 3, the boolean 1, a formula on B3 and the text
    // "after 3".
    std::string out;
    for (std::size_t r = first; r < first + count; ++r) {
        const std::string n = std::to_string(r);
        out += "<row r=\"" + n + "\" spans=\"1:7\">";
        out += "<c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 4) + "</v></c>";
        out += "<c r=\"B" + n + "\"><v>" + n + ".25</v></c>";
        out += "<c r=\"C" + n + "\" s=\"1\"><v>" + std::to_string(45000 + r) + "</v></c>";
        // The entity and the line break inside the text must come out the same even when a block
        // or a piece ends in the middle of them.
        out += "<c r=\"D" + n + "\" t=\"inlineStr\"><is><t>a &amp; b\r\n" + n + "</t></is></c>";
        out += "<c r=\"E" + n + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>";
        // Only every third row has a formula in F, so neighbouring rows differ in length as well
        // as in values.
        if (r % 3 == 0)
            out += "<c r=\"F" + n + "\"><f>B" + n + "*2</f><v>1</v></c>";
        // This cell has no reference and takes the column after the one before it: G in row 3,
        // where F is filled, but F in row 4.
        out += "<c t=\"str\"><v>after " + n + "</v></c>";
        out += "</row>\n";
    }
    return out;
}

struct PieceCase
{
    const char *name;
    std::string part;
};

// Unnumbered rows take their number from the row before, which may lie in another piece: the last
// one in rowsAndCellsWithoutNumbers follows row 109 and so is row 110. A closing row tag inside a
// comment, CDATA or a processing instruction ends no row. In rowsOutOfOrderAndTwice rows 130 to
// 139 come a second time, after lower numbers.
std::vector<PieceCase> pieceCases()
{
    // Far longer than the piece sizes 1, 97 and 4096 used below, yet shorter than the largest,
    // 1048576.
    const std::string big(300'000, 'x');
    // Some failing cases carry a second fault further on, such as row 300 in malformedNumber, so a
    // later piece that fails sooner must not win over row 91. XFE is one column past the last,
    // XFD. In invalidUtf8 the byte C3 opens a sequence of two bytes that the bracket cannot
    // complete.
    return {
        {"mixedCells", kHead + mixedRows(1, 400) + kTail},
        {"rowsAndCellsWithoutNumbers",
         kHead + mixedRows(1, 50) +
             "<row><c><v>1</v></c><c><v>2</v></c></row><row/><row><c><v>3</v></c></row>" + mixedRows(60, 50) +
             "<row><c><v>4</v></c></row>" + kTail},
        {"rowEndsInsideCommentsAndCData",
         kHead + mixedRows(1, 40) +
             "<!-- </row> --><row r=\"41\"><c r=\"A41\" "
             "t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c></row>" +
             mixedRows(42, 40) + "<?pi </row>?>" + mixedRows(82, 40) + kTail},
        {"hugeCell", kHead + mixedRows(1, 30) + "<row r=\"31\"><c r=\"B31\" t=\"inlineStr\"><is><t>" + big +
                         "</t></is></c></row>" + mixedRows(32, 30) + kTail},
        {"rowsOutOfOrderAndTwice",
         kHead + mixedRows(100, 60) + mixedRows(1, 60) + mixedRows(130, 10) + kTail},
        {"mergedRangesAfterTheRows",
         kHead + mixedRows(1, 100) +
             "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A2:C40\"/></mergeCells></worksheet>"},
        {"prefixedNames",
         "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
         "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row><x:row r=\"2\"><x:c "
         "r=\"B2\"><x:v>2</x:v></x:c></x:row>"
         "</x:sheetData></x:worksheet>"},
        {"whitespaceAndTextBetweenRows",
         kHead + mixedRows(1, 20) + "  \n\t" + mixedRows(21, 20) + "stray" + mixedRows(41, 20) + kTail},
        // Failures: each must be the one, at the place, that the stream reports.
        {"closingTagThatDoesNotMatch", kHead + mixedRows(1, 90) +
                                           "<row r=\"91\"><c r=\"A91\"><v>1</v></x></row>" +
                                           mixedRows(92, 90) + kTail},
        {"invalidUtf8", kHead + mixedRows(1, 90) +
                            "<row r=\"91\"><c r=\"A91\" t=\"inlineStr\"><is><t>\xC3(</t></is></c></row>" +
                            mixedRows(92, 90) + kTail},
        {"malformedNumber", kHead + mixedRows(1, 90) + "<row r=\"91\"><c r=\"A91\"><v>1.2.3</v></c></row>" +
                                mixedRows(92, 90) + "<row r=\"300\"><c r=\"A300\"><v>x</v></c></row>" +
                                kTail},
        {"rowZero", kHead + mixedRows(1, 90) + "<row r=\"0\"/>" + mixedRows(92, 90) + kTail},
        {"cellPastTheSheet", kHead + mixedRows(1, 90) + "<row r=\"91\"><c r=\"XFE91\"><v>1</v></c></row>" +
                                 mixedRows(92, 90) + kTail},
        {"sharedStringOutOfRange",
         kHead + mixedRows(1, 90) + "<row r=\"91\"><c r=\"A91\" t=\"s\"><v>4</v></c></row>" +
             mixedRows(92, 90) + "<row r=\"200\"><c r=\"A200\" t=\"s\"><v>9</v></c></row>" +
             "<row r=\"201\"><c r=\"A201\" t=\"s\"><v>9</v></c></row>" + kTail},
        {"partEndsAfterARow", kHead + mixedRows(1, 90)},
        {"partEndsInsideARow", kHead + mixedRows(1, 90) + "<row r=\"91\"><c r=\"A91\"><v>1"},
        {"sheetDataClosedTwice", kHead + mixedRows(1, 90) + "</sheetData>" + mixedRows(91, 20) + kTail},
    };
}

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// PieceCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const PieceCase &c, std::ostream *out)
{
    *out << c.name;
}

class PieceTest : public ::testing::TestWithParam<PieceCase>
{
};

TEST_P(PieceTest, readsAsTheStreamDoes)
{
    const std::string &part = GetParam().part;
    // Shared strings are looked up either while the rows are read or afterwards, and each way is
    // compared with a stream read in the same way.
    for (const bool deferStrings : {false, true}) {
        // The reference is read once for each mode, without pieces and in blocks of 65536 bytes.
        // It may be a failure text, which the pieces then have to reproduce exactly.
        const std::string stream = outcome(part, {false, 0, 0, 1 << 16, deferStrings});
        // Pieces from smaller than a row to larger than the part, unpacked blocks from a few bytes
        // (rows and tags break across them) to many.
        struct Split
        {
            std::size_t pieceBytes;
            std::size_t step;
            unsigned helpers;
        };
        for (const Split split : {Split{1, 1000, 1}, Split{97, 7, 3}, Split{97, 1 << 16, 1},
                                  Split{4096, 1000, 3}, Split{4096, 7, 1}, Split{1 << 20, 1 << 16, 3}}) {
            SCOPED_TRACE("piece " + std::to_string(split.pieceBytes) + ", block " +
                         std::to_string(split.step) + ", helpers " + std::to_string(split.helpers) +
                         (deferStrings ? ", strings later" : ""));
            // Reading takes the helpers before the step, while Split lists the step before the
            // helpers, so the fields are passed by name here.
            EXPECT_EQ(outcome(part, {true, split.pieceBytes, split.helpers, split.step, deferStrings}),
                      stream);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, PieceTest, ::testing::ValuesIn(pieceCases()),
                         [](const auto &param) { return std::string(param.param.name); });

// A part that cannot be unpacked past some byte fails as the stream does: a fault in the rows
// before that byte is reported first, and otherwise the archive's failure.
TEST(Pieces, unpackFailureComesWhereTheStreamMeetsIt)
{
    const std::string good = kHead + mixedRows(1, 200) + kTail;
    // The only fault is in row 51, whose value is not a number. It lies past byte 5000 but in the
    // first half of the part, so the failing offsets below fall on both sides of it.
    const std::string bad = kHead + mixedRows(1, 50) + "<row r=\"51\"><c r=\"A51\"><v>z</v></c></row>" +
                            mixedRows(52, 150) + kTail;
    for (const std::string *part : {&good, &bad}) {
        // The offsets cover a part that fails at once, one that fails early in the rows, one
        // halfway, and one that breaks off inside the last closing tag, after every row is out. In
        // the bad part the archive's failure comes first at 5000, the malformed number at half the
        // size.
        for (const std::size_t failAt :
             {std::size_t(0), std::size_t(5000), part->size() / 2, part->size() - 3}) {
            const std::string stream = outcome(*part, {false, 0, 0, 1000, false, failAt});
            // Makes sure the reference really failed; otherwise two successful readings would
            // match and the test would prove nothing about failures.
            ASSERT_NE(stream.find("failure"), std::string::npos);
            for (const std::size_t pieceBytes : {std::size_t(300), std::size_t(4096)}) {
                SCOPED_TRACE(std::to_string(failAt) + " " + std::to_string(pieceBytes));
                EXPECT_EQ(outcome(*part, {true, pieceBytes, 2, 1000, false, failAt}), stream);
            }
        }
    }
}

// A workbook large enough to be read in pieces gives the grid that the stream gives.
TEST(Pieces, largeWorkbookReadsAsTheStreamDoes)
{
    test::Book book;
    std::string rows;
    // The starting value is fixed, so every run builds the same workbook.
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t r = 1; r <= 60'000; ++r) {
        const std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\">";
        for (const char column : {'A', 'B', 'C'}) {
            // Numbers that do not pack well, so the sheet part is large when packed.
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            rows +=
                std::string("<c r=\"") + column + n + "\"><v>" + std::to_string(x % 100'000'000) + "</v></c>";
        }
        // Odd rows refer to "two" and even rows to "one". With the three numbers this makes four
        // cells in each of the 60000 rows, the 240000 expected below.
        rows += "<c r=\"D" + n + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c></row>";
    }
    book.sheetData = rows;
    book.sharedStrings = {"<t>one</t>", "<t>two</t>"};
    const std::string bytes = test::bookBytes(book);
    ZipReader zip(bytes);
    const std::size_t index = zip.find("xl/worksheets/sheet1.xml");
    // The packed size is what counts here, at least 1048576 bytes. A smaller part would leave both
    // readings to the stream and the comparison would show nothing, so the test stops.
    ASSERT_GE(zip.compressedSize(index), 1u << 20) << "the sheet must be large enough to be read in pieces";

    // The grid under test comes the ordinary way, through the whole workbook. The rest rebuilds
    // the same sheet by hand with parseSheet, which reads it as one stream.
    const SheetGrid grid = readFirstSheet(bytes);
    GridData data;
    // Must list the same strings in the same order as the workbook's shared strings, since the
    // cells hold only indexes.
    data.strings.items = {"one", "two"};
    const StyleTable bookStyles =
        readStyles(zip.readAll(zip.find("xl/styles.xml"), ReadLimits::kSmallPartBytes), "xl/styles.xml");
    GridSink sink(data, bookStyles, false, "xl/worksheets/sheet1.xml", true);
    const auto source = zip.open(index, ReadLimits::kStreamedPartBytes);
    parseSheet(*source, "xl/worksheets/sheet1.xml", sink);
    sink.finish();
    // The data is moved out here, so the sink has to be finished before this and neither may be
    // used afterwards.
    const SheetGrid stream(std::make_shared<GridData>(std::move(data)));

    ASSERT_EQ(grid.storedCellCount(), 240'000u);
    // The loop below uses one index for both grids, so their row counts have to agree first.
    ASSERT_EQ(grid.storedRowCount(), stream.storedRowCount());
    EXPECT_EQ(grid.rowCount(), 60'000u);
    EXPECT_EQ(grid.columnCount(), 4u);
    for (std::size_t i = 0; i < grid.storedRowCount(); ++i) {
        // Assertions stop at the first difference, which keeps one shifted row from producing a
        // message for every cell after it.
        ASSERT_EQ(grid.storedRow(i), stream.storedRow(i));
        const GridRowCells a = grid.storedRowCells(i);
        const GridRowCells b = stream.storedRowCells(i);
        // Equal sizes come first, because k runs over the cells of one row and is used on both.
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            ASSERT_EQ(a.column(k), b.column(k));
            ASSERT_EQ(cellText(a.cell(k)), cellText(b.cell(k))) << "row " << grid.storedRow(i);
        }
    }
}

} // namespace
