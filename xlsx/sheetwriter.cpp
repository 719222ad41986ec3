// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/sheetwriter.h"

#include "xlsx/bytesource.h"
#include "xlsx/dates.h"
#include "xlsx/fail.h"
#include "xlsx/followchanges.h"
#include "xlsx/limits.h"
#include "xlsx/numbertext.h"
#include "xlsx/xmlreader.h"
#include "xlsx/xmlsplice.h"
#include "xlsx/xmlwriter.h"
#include "xlsx/zipwriter.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace xlsx {

namespace {

using namespace std::string_view_literals;

// Writes a worksheet part by streaming the original bytes through and replacing only the elements
// that the model holds. writeSheet first turns the sheet's top-level elements into a list of byte
// ranges to replace or insert at, sorts them, then walks the original once from front to back,
// copying what lies between them. SheetWriter renders the replacements from the const workbook and
// sheet, and large cell tables go through helper threads whose text the calling thread appends in
// row order. Output is gathered in the stream's text, which is flushed as rows and copied blocks
// are added. newSheetXml stands apart and builds a whole part for a sheet without cells.
class SheetWriter
{
public:
    SheetWriter(const WorkbookData &book, const SheetData &sheet) : m_book(book), m_sheet(sheet) {}

    void sheetData(ZipPartStream &stream, const std::string &p) const
    {
        std::string &out = stream.text();
        out += '<';
        out += p;
        out += "sheetData>"sv;
        if (!renderedAside(stream, p)) {
            // Column letters found so far, kept across rows so that each column's letters are
            // worked out once.
            std::vector<std::string> letters;
            for (const ModelRow &r : m_sheet.rows) {
                if (appendRow(out, r, p, letters))
                    stream.flush();
            }
        }
        out += "</"sv;
        out += p;
        out += "sheetData>"sv;
    }

    // The bounding box of the rows that have cells; rows with attributes alone do not widen it.
    // Only the first and last cell of a row are looked at, so a row's cells must be in ascending
    // column order.
    std::string dimension(const std::string &p) const
    {
        std::uint32_t firstRow = kMaxRows, lastRow = 0, firstColumn = kMaxColumns, lastColumn = 0;
        for (const ModelRow &r : m_sheet.rows) {
            if (r.cells.empty())
                continue;
            firstRow = std::min(firstRow, r.row);
            lastRow = std::max(lastRow, r.row);
            firstColumn = std::min<std::uint32_t>(firstColumn, r.cells.front().column);
            lastColumn = std::max<std::uint32_t>(lastColumn, r.cells.back().column);
        }
        // The starting value is still there, so no row had a cell, and A1 stands for the empty
        // sheet.
        if (firstRow == kMaxRows)
            return "<" + p + "dimension ref=\"A1\"/>";
        return "<" + p + "dimension ref=\"" +
               rangeReference({{firstRow, firstColumn}, {lastRow, lastColumn}}) + "\"/>";
    }

    // Column bounds are zero-based and inclusive in the model and one-based in the file: first 0
    // and last 2 become min 1 and max 3. No columns gives no text at all, since the format does
    // not allow an empty cols element.
    std::string columns(const std::string &p) const
    {
        if (m_sheet.columns.empty())
            return {};
        std::string out = "<" + p + "cols>";
        for (const ColumnSpec &c : m_sheet.columns) {
            out += "<" + p + "col min=\"" + std::to_string(c.first + 1) + "\" max=\"" +
                   std::to_string(c.last + 1) + '"';
            std::string attributes = c.attributes;
            if (c.width) {
                out += " width=\"" + numberForXml(*c.width) + '"';
                // A second attribute of the same name would make the XML ill-formed, so the mark
                // is added only when the kept attributes lack it.
                if (attributes.find("customWidth") == std::string::npos)
                    attributes += " customWidth=\"1\"";
            }
            out += attributes + "/>";
        }
        out += "</" + p + "cols>";
        return out;
    }

    // As with columns, an empty list yields no element, so a mergeCells element of the original
    // disappears once the last merge is gone.
    std::string merges(const std::string &p) const
    {
        if (m_sheet.merges.empty())
            return {};
        std::string out = "<" + p + "mergeCells count=\"" + std::to_string(m_sheet.merges.size()) + "\">";
        for (const CellRange &m : m_sheet.merges)
            out += "<" + p + "mergeCell ref=\"" + rangeReference(m) + "\"/>";
        out += "</" + p + "mergeCells>";
        return out;
    }

private:
    // A large sheet's rows are written as text on helper threads, in batches handed on in order,
    // so that the writing keeps up with the packers. Every row ends where it would have, so the
    // part comes out the same to the byte.
    static constexpr std::size_t kBatchCells = 16384;
    // 65536, below which the rows are written on the calling thread alone.
    static constexpr std::size_t kAsideCells = 4 * kBatchCells;
    static constexpr unsigned kWriters = 4;
    // Eight batches at most are being written or waiting, which bounds the memory held when the
    // calling thread falls behind.
    static constexpr std::size_t kBatchesAhead = 2 * kWriters;

    // A slot of the ring. The writer that took the batch uses it without the lock until it sets
    // ready; from then on it belongs to the calling thread, until that clears ready and raises
    // taken.
    struct Batch
    {
        std::size_t first = 0, end = 0; // rows
        std::string text;
        std::vector<std::size_t> rowEnds; // in text, after each row written
        bool ready = false;
        std::exception_ptr error;
    };

    // Writes the rows on helper threads; false when the sheet is too small or no thread starts.
    bool renderedAside(ZipPartStream &stream, const std::string &p) const
    {
        const std::vector<ModelRow> &rows = m_sheet.rows;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        std::size_t cells = 0, total = 0, first = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The extra one makes rows without cells count too. With 20 cells a row, each row
            // weighs 21, so a batch closes at its 781st row with 16401, and the sheet needs 3121
            // rows to reach the threshold.
            cells += rows[i].cells.size() + 1;
            // The last row closes a batch however small, so the half-open ranges cover all rows
            // without gaps.
            if (cells >= kBatchCells || i + 1 == rows.size()) {
                ranges.emplace_back(first, i + 1);
                total += cells;
                cells = 0;
                first = i + 1;
            }
        }
        if (total < kAsideCells)
            return false;

        std::vector<Batch> slots(kBatchesAhead);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t next = 0, taken = 0; // batches started, batches handed on
        bool stop = false;
        const auto work = [&] {
            std::vector<std::string> letters;
            std::unique_lock lock(mutex);
            for (;;) {
                // A batch may start only when its slot is free: batch 8 shares slot 0 with batch
                // 0, and 8 < taken + 8 holds only after batch 0 has been handed on.
                changed.wait(lock,
                             [&] { return stop || next == ranges.size() || next < taken + kBatchesAhead; });
                if (stop || next == ranges.size())
                    return;
                // Taken under the lock, so no two writers get the same batch.
                const std::size_t b = next++;
                Batch &batch = slots[b % kBatchesAhead];
                lock.unlock();
                // An exception leaving a thread's function would end the program, so it is stored
                // and rethrown on the calling thread when this batch's turn comes.
                try {
                    for (std::size_t r = ranges[b].first; r < ranges[b].second; ++r) {
                        if (appendRow(batch.text, rows[r], p, letters))
                            batch.rowEnds.push_back(batch.text.size());
                    }
                } catch (...) {
                    batch.error = std::current_exception();
                }
                lock.lock();
                // Set after a failure as well, or the calling thread would wait for this batch
                // forever.
                batch.ready = true;
                changed.notify_all();
            }
        };
        std::vector<std::thread> writers;
        // Must run on every way out once threads exist: they use this function's locals, and
        // destroying a thread that was not joined ends the program. A writer in the middle of a
        // batch completes it before it sees stop.
        const auto finish = [&] {
            {
                const std::lock_guard lock(mutex);
                stop = true;
            }
            changed.notify_all();
            for (std::thread &t : writers)
                t.join();
        };
        // One processor is left for the calling thread. An unknown count, reported as 0, gives 1
        // writer, 4 gives 3, and 16 is capped at 4.
        const unsigned count =
            std::min<unsigned>(std::max(2u, std::thread::hardware_concurrency()) - 1, kWriters);
        for (unsigned i = 0; i < count; ++i) {
            try {
                writers.emplace_back(work);
            } catch (const std::system_error &) {
                // The writers already started can do all the work, as batches are not assigned to
                // particular threads.
                break;
            }
        }
        // Nothing has been appended to the stream yet, so the caller can still write all rows
        // itself.
        if (writers.empty())
            return false;
        try {
            std::string &out = stream.text();
            for (std::size_t b = 0; b < ranges.size(); ++b) {
                Batch &batch = slots[b % kBatchesAhead];
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return batch.ready; });
                }
                if (batch.error)
                    std::rethrow_exception(batch.error);
                // Rows are appended one at a time with a flush after each, just as the
                // single-threaded loop does, so flushes fall at the same places in the text.
                std::size_t from = 0;
                for (const std::size_t end : batch.rowEnds) {
                    out.append(batch.text, from, end - from);
                    stream.flush();
                    from = end;
                }
                // The next writer of this slot appends to what it finds, so the slot must be empty
                // before taken lets it in.
                batch.text.clear();
                batch.rowEnds.clear();
                {
                    const std::lock_guard lock(mutex);
                    // Cleared in the same locked step that frees the slot; left set, it would make
                    // the calling thread take the slot for finished eight batches later.
                    batch.ready = false;
                    taken = b + 1;
                }
                changed.notify_all();
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
        return true;
    }

    // One row's XML; false for a row with nothing to write.
    bool appendRow(std::string &out, const ModelRow &r, const std::string &p,
                   std::vector<std::string> &letters) const
    {
        // Index 0 stands for no attributes. A row with attributes but no cells is still written,
        // as an element that closes itself.
        if (r.cells.empty() && r.attributes == 0)
            return false;
        char rowNumber[16];
        // Widened to 64 bits before the one is added, so the sum cannot wrap. Row 4 gives "5",
        // which serves both the row's own number and the end of each cell reference in it.
        const auto end =
            std::to_chars(rowNumber, rowNumber + sizeof rowNumber, static_cast<std::uint64_t>(r.row) + 1);
        const std::string_view number(rowNumber, static_cast<std::size_t>(end.ptr - rowNumber));
        out += '<';
        out += p;
        out += "row r=\""sv;
        out += number;
        out += '"';
        // Appended as it stands, so the stored text must bring its own leading space and escaping.
        out += m_book.extraAttributes[r.attributes];
        if (r.cells.empty()) {
            out += "/>"sv;
            return true;
        }
        out += '>';
        for (const ModelCell &c : r.cells) {
            if (letters.size() <= c.column)
                letters.resize(c.column + 1);
            // An empty entry means the letters are not worked out yet; columns that are skipped
            // over stay empty until a cell needs them.
            if (letters[c.column].empty())
                letters[c.column] = columnLetters(c.column);
            out += '<';
            out += p;
            out += "c r=\""sv;
            out += letters[c.column];
            out += number;
            out += '"';
            const CellLook &look = m_book.looks[c.look];
            // Style 0 is the format's default and is left out.
            if (look.style) {
                out += " s=\""sv;
                appendNumber(out, look.style);
                out += '"';
            }
            if (look.extra)
                out += m_book.extraAttributes[look.extra];
            appendValue(out, c, p);
        }
        out += "</"sv;
        out += p;
        out += "row>"sv;
        return true;
    }

    // Takes over with the cell's start tag still open, so that the type attribute can be added,
    // and must close the element in every case.
    void appendValue(std::string &out, const ModelCell &c, const std::string &p) const
    {
        // Without a type no t attribute is written, and the format then reads the value as a
        // number.
        const auto value = [&](std::string_view type, std::string_view v, bool escape) {
            if (!type.empty()) {
                out += " t=\""sv;
                out += type;
                out += '"';
            }
            out += "><"sv;
            out += p;
            out += "v>"sv;
            if (escape)
                appendEscaped(out, v);
            else
                out += v;
            out += "</"sv;
            out += p;
            out += "v></"sv;
            out += p;
            out += "c>"sv;
        };
        switch (c.kind) {
        case ModelKind::Empty:
            out += "/>"sv;
            return;
        // The value is the string's index in the shared string table, not the text.
        case ModelKind::Text: {
            char buffer[16];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, c.index);
            value("s", std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)), false);
            return;
        }
        case ModelKind::Error:
            value("e", m_book.text(c.index), true);
            return;
        case ModelKind::Integer: {
            char buffer[24];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, c.integer);
            value({}, std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)), false);
            return;
        }
        case ModelKind::Real:
            value({}, numberForXml(c.real), false);
            return;
        case ModelKind::Date:
        case ModelKind::Time:
        case ModelKind::DateTime:
            // A date flagged as ISO goes out as text of type d; others go out as the plain serial
            // number.
            if (c.flags & kStoredAsIsoDate) {
                std::string iso = isoDateTime(c.real);
                iso.pop_back(); // the part's dates carry no zone
                value("d", iso, false);
            } else {
                value({}, numberForXml(c.real), false);
            }
            return;
        case ModelKind::Boolean:
            value("b", c.boolean ? "1" : "0", false);
            return;
        case ModelKind::Formula: {
            // Without a stored result: the workbook is marked for recalculation when it opens.
            const FormulaEntry &f = m_book.formulas[c.index];
            out += "><"sv;
            out += p;
            out += 'f';
            out += f.attributes;
            out += '>';
            appendEscaped(out, f.text);
            out += "</"sv;
            out += p;
            out += "f></"sv;
            out += p;
            out += "c>"sv;
            return;
        }
        }
    }

    // Held by reference and read by several threads at once without a lock, so both must outlive
    // the writer and stay unchanged while it runs.
    const WorkbookData &m_book;
    const SheetData &m_sheet;
};

} // namespace

// The source must stand at the start of the part, since the element offsets are counted from there
// and it is read forward only.
void writeSheet(const WorkbookData &book, const SheetData &sheet, ByteSource &original, ZipPartStream &stream)
{
    const std::string p = prefixOf(sheet.rootName);
    SheetWriter writer(book, sheet);
    enum What
    {
        Dimension,
        Columns,
        Cells,
        Merges,
        Follow // kept as written, its places moved by the rows and columns inserted and removed
    };
    // A half-open byte range of the original. Equal begin and end mean an insertion that replaces
    // nothing.
    struct Place
    {
        std::uint64_t begin, end;
        What what;
    };
    std::vector<Place> places;
    bool hasCols = false, hasMerges = false, hasSheetData = false;
    std::uint64_t sheetDataBegin = 0;
    std::uint64_t mergeInsert = 0;
    // The schema fixes the order of a worksheet's children, so new elements go after the last one
    // present that must precede them.
    static const std::set<std::string_view> beforeMerges = {
        "sheetData",  "sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios",
        "autoFilter", "sortState",   "dataConsolidate", "customSheetViews"};
    static const std::set<std::string_view> beforeSheetData = {"sheetPr", "dimension", "sheetViews",
                                                               "sheetFormatPr", "cols"};
    // The extensions hold the formats, validations and sparklines of newer versions.
    static const std::set<std::string_view> followed = {"conditionalFormatting", "dataValidations",
                                                        "hyperlinks", "autoFilter", "extLst"};
    PlacesInXml sheetPlaces;
    sheetPlaces.onSheet = sheet.name;
    sheetPlaces.rangeAttributes = {"sqref", "ref"};
    sheetPlaces.formulaElements = {"formula", "formula1", "formula2", "f"};
    sheetPlaces.rangeElements = {"sqref"};
    sheetPlaces.anchoredElements = {"conditionalFormatting", "dataValidation", "sparkline"};
    std::uint64_t sheetDataInsert = 0;
    for (const TopLevelElement &e : sheet.topLevel) {
        if (e.name == "dimension") {
            places.push_back({e.begin, e.end, Dimension});
        } else if (e.name == "cols") {
            hasCols = true;
            places.push_back({e.begin, e.end, Columns});
        } else if (e.name == "sheetData") {
            hasSheetData = true;
            sheetDataBegin = e.begin;
            places.push_back({e.begin, e.end, Cells});
        } else if (e.name == "mergeCells") {
            hasMerges = true;
            places.push_back({e.begin, e.end, Merges});
        } else if (!book.structureChanges.empty() && followed.count(e.name)) {
            // When no rows or columns moved, these elements get no place and are copied through
            // byte for byte.
            places.push_back({e.begin, e.end, Follow});
        }
        if (beforeMerges.count(e.name))
            mergeInsert = e.end;
        if (beforeSheetData.count(e.name))
            sheetDataInsert = e.end;
    }
    if (!hasSheetData) {
        const std::uint64_t at = sheetDataInsert ? sheetDataInsert : sheet.rootStartEnd;
        sheetDataBegin = at;
        // Keeps the merges from being placed ahead of the cells.
        mergeInsert = std::max(mergeInsert, at);
        places.push_back({at, at, Cells});
    }
    if (!hasCols && !sheet.columns.empty())
        places.push_back({sheetDataBegin, sheetDataBegin, Columns});
    if (!hasMerges && !sheet.merges.empty())
        places.push_back({mergeInsert, mergeInsert, Merges});
    // An insertion at the start of a replaced range goes before it.
    std::stable_sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        // With sheetData at 900 to 5000, an insertion at 900 sorts first. The other way round,
        // position would already be 5000 and the loop below would skip the insertion.
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });

    std::string &out = stream.text();
    std::vector<char> block(64 * 1024);
    std::size_t have = 0, used = 0;
    std::uint64_t position = 0;
    std::string kept;
    // Copies (or skips, or keeps aside) the part's bytes up to the offset; to the end for npos.
    const auto advance = [&](std::uint64_t to, bool keep, bool aside = false) {
        while (position < to) {
            if (used == have) {
                have = original.read(block.data(), block.size());
                used = 0;
                if (have == 0) {
                    // Running out is expected only when copying to the end; before a known offset
                    // it means the bytes no longer match the recorded elements.
                    if (to != std::numeric_limits<std::uint64_t>::max())
                        failCorrupted(Failure::DamagedArchive, sheet.part,
                                      "the part changed while it was written");
                    return;
                }
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(have - used, to - position));
            if (aside) {
                kept.append(block.data() + used, n);
            } else if (keep) {
                out.append(block.data() + used, n);
                stream.flush();
            }
            used += n;
            position += n;
        }
    };
    for (const Place &place : places) {
        // Bytes already consumed cannot be read again, so a place that starts inside an earlier
        // one is dropped.
        if (place.begin < position)
            continue;
        advance(place.begin, true);
        kept.clear();
        // Consumes the replaced range without copying it to the output; only a Follow element is
        // kept, because its new text is made from the old.
        advance(place.end, false, place.what == Follow);
        switch (place.what) {
        case Dimension:
            out += writer.dimension(p);
            break;
        case Columns:
            out += writer.columns(p);
            break;
        case Cells:
            writer.sheetData(stream, p);
            break;
        case Merges:
            out += writer.merges(p);
            break;
        case Follow:
            out += followInXml(kept, sheetPlaces, book.structureChanges);
            break;
        }
    }
    // Copies what follows the last place, including the root's end tag.
    advance(std::numeric_limits<std::uint64_t>::max(), true);
}

std::string newSheetXml(bool selected)
{
    std::string out(kXmlDeclaration);
    out += "<worksheet xmlns=\"" + std::string(kMainNamespace) + "\" xmlns:r=\"" +
           std::string(kRelationshipNamespace) + "\"><dimension ref=\"A1\"/><sheetViews><sheetView " +
           (selected ? "tabSelected=\"1\" " : "") +
           "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
           "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/></worksheet>";
    return out;
}

} // namespace xlsx
