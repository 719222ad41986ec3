// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/dates.h"
#include "xlsx/fail.h"
#include "xlsx/formulashift.h"
#include "xlsx/limits.h"
#include "xlsx/numbertext.h"
#include "xlsx/sheetparser.h"
#include "xlsx/sheetpieces.h"
#include "xlsx/workbookdata.h"
#include "xlsx/xmlreader.h"
#include "xlsx/xmlwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace xlsx {

namespace {

// Turns the bytes of an xlsx package into a WorkbookData model: styles and shared strings first,
// then the sheet list, then each sheet's cells, which are checked against the tables read before
// them. A sink takes the parse events and fills rows, while texts, looks and leftover attributes
// go into workbook tables that cells refer to by 32-bit index. A big sheet may be parsed in pieces
// with tables of their own, whose indexes the joiner renumbers on the way into the workbook.
// Either way finish() must follow the parse, or the last row's gathered cells would stay out of
// the model.
std::string_view attributeIn(const std::vector<XmlAttributeCopy> &attributes, std::string_view name)
{
    for (const auto &a : attributes) {
        if (a.name == name)
            return a.raw;
    }
    // An absent attribute and an empty one look the same to the caller.
    return {};
}

// Marks a text a piece read inline: its index counts in the piece's own table until it is joined.
constexpr std::uint8_t kPieceText = 2;

// What a piece read apart cannot know (a formula shared from an earlier row, a text the sheet's
// table may already hold): it is read as a stream instead.
struct NotForAPiece
{
};

// The cell that spells out a shared formula. Its position is kept because later cells of the group
// get their text by shifting this one by their distance from it.
struct SharedMaster
{
    std::string text;
    std::uint32_t row, column;
};

// Fills one sheet from the parser's events. Rows stay sorted by number and cells by column even if
// the input is not, with a short path for input that arrives in order.
class ModelSink final : public SheetSink
{
public:
    ModelSink(WorkbookData &book, SheetData &sheet, std::uint64_t &cellCount)
        : ModelSink(book, book, sheet, cellCount, false)
    {
    }
    // `rules`: the workbook whose styles and string table the cells are read by; `book`: where the
    // tables of what is read go (the piece's own for a piece).
    ModelSink(const WorkbookData &rules, WorkbookData &book, SheetData &sheet, std::uint64_t &cellCount,
              bool piece)
        : m_rules(rules), m_book(book), m_sheet(sheet), m_cellCount(cellCount), m_piece(piece)
    {
    }

    // Picks the cell's kind from its type attribute, a formula taking precedence over any type. A
    // cell without a usable value keeps the default kind but is still placed, so its look
    // survives.
    void cell(const ParsedCell &in) override
    {
        // The counter is a reference shared by the sheets of a workbook, so the limit holds for
        // their sum. A piece counts from zero on its own and join() adds its count.
        if (++m_cellCount > ReadLimits::kCells)
            failLimit(Failure::TooManyCells, m_sheet.part,
                      "More than " + std::to_string(ReadLimits::kCells) + " cells.", ReadLimits::kCells);
        ModelCell out;
        out.column = static_cast<std::uint16_t>(in.column);
        // In a piece this index points into the piece's own looks table and has no meaning for the
        // workbook until join() maps it.
        out.look = m_book.lookOf({in.style, m_book.keepAttributes(in.extraAttributes)});
        const auto where = [&] { return cellReference(in.row, in.column); };
        if (in.hasFormula) {
            if (m_piece)
                throw NotForAPiece();
            FormulaEntry entry;
            const auto attributes = parseRawAttributes(in.formulaAttributes);
            if (attributeIn(attributes, "t") == "shared") {
                const std::string si(attributeIn(attributes, "si"));
                if (!in.formula.empty()) {
                    // Kept for the cells that follow with the same si and an empty formula. A
                    // second text under the same si replaces the first from here on.
                    m_shared[si] = {std::string(in.formula), in.row, in.column};
                    entry.text = std::string(in.formula);
                } else if (const auto it = m_shared.find(si); it != m_shared.end()) {
                    // A master at row 1, column 2 and a cell at row 4, column 2 give a shift of 3
                    // rows and 0 columns. The signed casts let a cell above or left of its master
                    // give a negative shift instead of a wrapped one.
                    entry.text =
                        shiftFormula(it->second.text, static_cast<std::int64_t>(in.row) - it->second.row,
                                     static_cast<std::int64_t>(in.column) - it->second.column);
                }
            } else {
                entry.text = std::string(in.formula);
                // Formulas that are not shared keep their attributes as written. A shared one
                // drops them, since each of its cells now holds a full text and no longer depends
                // on the group.
                entry.attributes = std::string(in.formulaAttributes);
            }
            out.kind = ModelKind::Formula;
            out.index = static_cast<std::uint32_t>(m_book.formulas.size());
            m_book.formulas.push_back(std::move(entry));
            ++m_book.formulaCells;
        } else if (in.type == "e") {
            if (m_piece)
                throw NotForAPiece();
            out.kind = ModelKind::Error;
            out.index = m_book.addString(in.value);
        } else if (in.type == "s") {
            if (in.hasValue) {
                // The whole value must be digits: an empty value or "12x" fails the check on the
                // error code or on the end pointer.
                std::uint64_t index = 0;
                const auto [ptr, ec] =
                    std::from_chars(in.value.data(), in.value.data() + in.value.size(), index);
                if (ec != std::errc() || ptr != in.value.data() + in.value.size())
                    failCorrupted(Failure::BadCell, m_sheet.part,
                                  where() + ": a malformed shared-string index", where());
                // Checked against the rules workbook, because a piece has no shared strings of its
                // own. The stored index therefore already suits the workbook and join() leaves it
                // alone.
                if (index >= m_rules.strings.items.size())
                    failCorrupted(Failure::MissingSharedString, m_sheet.part,
                                  where() + ": shared-string index " + std::to_string(index) +
                                      " out of range",
                                  where());
                out.kind = ModelKind::Text;
                out.index = static_cast<std::uint32_t>(index);
            }
        } else if (in.type == "inlineStr" || in.type == "str") {
            if (in.hasInline || in.hasValue) {
                // Kept as written (CR LF too), so that an untouched cell is written back the same.
                std::string text(in.hasInline ? in.inlineText : in.value);
                // Just the text of a plain value is decoded here; inline text is taken as the
                // parser hands it over.
                if (!in.hasInline)
                    decodeEscapes(text);
                out.kind = ModelKind::Text;
                out.index = m_book.appendString(text);
                // This index counts from the start of the piece's own added texts, so it needs the
                // flag, unlike a shared-string index, which has the same kind.
                if (m_piece)
                    out.flags = kPieceText;
            }
        } else if (in.type == "b") {
            if (in.hasValue) {
                if (in.value != "0" && in.value != "1" && in.value != "true" && in.value != "false")
                    failCorrupted(Failure::BadCell, m_sheet.part, where() + ": a malformed boolean", where());
                out.kind = ModelKind::Boolean;
                out.boolean = in.value == "1" || in.value == "true";
            }
        } else if (in.type == "d") {
            if (in.hasValue && !in.value.empty()) {
                const auto serial = parseIsoDateTime(in.value);
                if (!serial)
                    failCorrupted(Failure::BadCell, m_sheet.part, where() + ": a malformed date", where());
                out.real = *serial;
                out.flags = kStoredAsIsoDate;
                // A serial below 1 has no day part and is a time. Otherwise the length decides:
                // "2024-01-31" has ten characters and is a date, anything else a date with time.
                out.kind = *serial < 1             ? ModelKind::Time
                           : in.value.size() == 10 ? ModelKind::Date
                                                   : ModelKind::DateTime;
            }
        } else if (in.hasValue && in.value.find_first_not_of(" \t\n") != std::string_view::npos) {
            // Any type not handled above is read as a number. A value of blanks alone never gets
            // here and counts as no value.
            const auto number = parseStoredNumber(in.value);
            if (!number)
                failCorrupted(Failure::BadCell, m_sheet.part, where() + ": a malformed number", where());
            // A date is stored as a plain number, so the cell's number format alone tells the two
            // apart. The format comes from the rules workbook, which is why the styles must be
            // loaded before any sheet.
            const FormatClass format = m_rules.styles.table().classOf(in.style);
            const double v = number->value;
            if (isDateOrTime(format)) {
                out.real = v;
                const FormatClass reading = dateReadingOf(v, format);
                out.kind = reading == FormatClass::Time   ? ModelKind::Time
                           : reading == FormatClass::Date ? ModelKind::Date
                                                          : ModelKind::DateTime;
            } else if (number->wholeLiteral && std::fabs(v) < 9.2e18) {
                // The bound of 9.2e18 lies just under 2^63, about 9.223e18, so the cast cannot
                // overflow. Larger whole numbers stay Real.
                out.kind = ModelKind::Integer;
                out.integer = static_cast<std::int64_t>(v);
            } else {
                out.kind = ModelKind::Real;
                out.real = v;
            }
        }
        place(in.row, out);
    }

    void row(std::uint32_t r, std::string_view extra) override
    {
        // Creates the row's entry even if no cell follows, so its attributes are kept. Such a row
        // does not raise rowCount, which place() alone does.
        rowEntry(r).attributes = m_book.keepAttributes(extra);
    }

    void mergedRange(const CellRange &range) override
    {
        if (m_sheet.merges.size() >= ReadLimits::kMergedRanges)
            failLimit(Failure::TooManyMergedRanges, m_sheet.part,
                      "More than " + std::to_string(ReadLimits::kMergedRanges) + " merged ranges.",
                      ReadLimits::kMergedRanges);
        m_sheet.merges.push_back(range);
    }

    // Splits a column entry into what the model uses, the range and the width, and the rest, which
    // is kept as attribute text. The range is left out of that text because first and last already
    // hold it.
    void columns(std::uint32_t first, std::uint32_t last, std::string_view raw) override
    {
        ColumnSpec spec;
        spec.first = first;
        spec.last = last;
        for (const auto &a : parseRawAttributes(raw)) {
            if (a.name == "min" || a.name == "max")
                continue;
            if (a.name == "width") {
                double w = 0;
                const auto [ptr, ec] = std::from_chars(a.raw.data(), a.raw.data() + a.raw.size(), w);
                // A width that does not parse, or parses to infinity or NaN, leaves the spec's
                // default width.
                if (ec == std::errc() && std::isfinite(w))
                    spec.width = w;
                continue;
            }
            spec.attributes += ' ' + a.name + "=\"" + a.raw + '"';
        }
        // Keeps the list ascending and without overlaps. After an entry for 1 to 5, one for 4 to 8
        // is dropped whole, not cut down to 6 to 8.
        if (!m_sheet.columns.empty() && m_sheet.columns.back().last >= first)
            return; // overlapping entries: the first one stands
        m_sheet.columns.push_back(std::move(spec));
    }

    void rootElement(std::string_view name, std::uint64_t startEnd) override
    {
        m_sheet.rootName = std::string(name);
        m_sheet.rootStartEnd = startEnd;
    }

    void topLevel(std::string_view name, std::uint64_t begin, std::uint64_t end) override
    {
        // The name "/" stands for the end of the root element, and just its start offset is kept.
        // Other names are recorded with both offsets.
        if (name == "/")
            m_sheet.rootEnd = begin;
        else
            m_sheet.topLevel.push_back({std::string(name), begin, end});
    }

    // Ends the last row; called once the sheet is parsed.
    void finish() { settle(); }

private:
    // The cells of the last row gather in one reused vector and go to the row in one block of
    // their exact size: a million rows of six cells would otherwise each grow and shrink theirs.
    void settle()
    {
        if (m_pending.empty())
            return;
        ModelCell *slots = m_sheet.cellSlots(m_pending.size());
        std::copy(m_pending.begin(), m_pending.end(), slots);
        // m_pendingRow is a position in rows, not a row number. It stays right because rowEntry()
        // settles before it inserts a row in the middle, which would move the later ones.
        m_sheet.rows[m_pendingRow].cells =
            RowCells::borrowing(slots, static_cast<std::uint32_t>(m_pending.size()));
        m_pending.clear();
    }

    // Finds or creates the entry for row r, keeping rows sorted and free of duplicates. The
    // reference holds until the next row is added, which may move the vector's contents.
    ModelRow &rowEntry(std::uint32_t r)
    {
        auto &rows = m_sheet.rows;
        if (rows.empty() || rows.back().row < r) {
            // Gathered cells belong to the row that is last now. Left pending, they would be taken
            // for cells of the new row by the column test in place().
            settle();
            rows.emplace_back();
            rows.back().row = r;
            return rows.back();
        }
        if (rows.back().row == r)
            return rows.back();
        settle();
        auto it = std::lower_bound(rows.begin(), rows.end(), r,
                                   [](const ModelRow &x, std::uint32_t v) { return x.row < v; });
        if (it == rows.end() || it->row != r) {
            it = rows.insert(it, ModelRow());
            it->row = r;
        }
        return *it;
    }

    // Gathers the cell if it continues the last row in column order, else puts it into the row
    // directly. For columns 0, 2, 1 the first two gather; the third forces them into the row and
    // is inserted between them. From then on the row has cells, so its further ones take the
    // direct path too.
    void place(std::uint32_t r, const ModelCell &cell)
    {
        ModelRow &row = rowEntry(r);
        const bool last = &row == &m_sheet.rows.back();
        if (last && row.cells.empty() && (m_pending.empty() || m_pending.back().column < cell.column)) {
            // Cells in order, as every producer writes them.
            m_pendingRow = m_sheet.rows.size() - 1;
            m_pending.push_back(cell);
        } else {
            settle();
            place(row.cells, cell);
        }
        // Row and column numbers count from 0, so the extent is one more than the highest seen.
        m_sheet.rowCount = std::max(m_sheet.rowCount, r + 1);
        m_sheet.columnCount = std::max<std::uint32_t>(m_sheet.columnCount, cell.column + 1U);
    }

    static void place(RowCells &cells, const ModelCell &cell)
    {
        if (cells.empty() || cells.back().column < cell.column) {
            cells.push_back(cell);
        } else {
            auto it = std::lower_bound(cells.begin(), cells.end(), cell.column,
                                       [](const ModelCell &c, std::uint32_t v) { return c.column < v; });
            // A column given twice in one row keeps the later cell.
            if (it != cells.end() && it->column == cell.column)
                *it = cell;
            else
                cells.insert(it, cell);
        }
    }

    const WorkbookData &m_rules;
    WorkbookData &m_book;
    SheetData &m_sheet;
    std::uint64_t &m_cellCount;
    bool m_piece;
    std::map<std::string, SharedMaster> m_shared;
    std::vector<ModelCell> m_pending;
    std::size_t m_pendingRow = 0;
};

// A large sheet's rows read in pieces on several threads, each into a model of its own, and joined
// to the sheet in order: the cells move as they are, their looks, attributes and texts into the
// workbook's tables.
class ModelJoiner final : public PieceJoiner
{
public:
    // The sink is bound to the workbook itself, so whatever is read as a stream needs no
    // renumbering.
    ModelJoiner(WorkbookData &book, SheetData &sheet, std::uint64_t &cellCount)
        : m_book(book), m_sheet(sheet), m_cellCount(cellCount), m_sink(book, sheet, cellCount)
    {
    }

    SheetSink &sheetSink() override { return m_sink; }
    // While it is filled, a piece reads the workbook's styles and shared strings, and join()
    // changes neither of them.
    std::unique_ptr<Piece> piece() override { return std::make_unique<ModelPiece>(m_book); }

    // Adds one piece behind the rows already there; pieces must come in sheet order and from
    // piece(). Every reason to return false is tested before the workbook or the sheet is changed,
    // so a refusal leaves both as they were.
    bool join(Piece &joined) override
    {
        auto &piece = static_cast<ModelPiece &>(joined);
        piece.modelSink.finish();
        auto &rows = piece.sheet.rows;
        const std::size_t texts = m_book.strings.items.size() + m_book.addedStrings.size();
        if ((!rows.empty() && !m_sheet.rows.empty() && rows.front().row <= m_sheet.rows.back().row) ||
            m_cellCount + piece.cells > ReadLimits::kCells ||
            texts + piece.book.addedStrings.size() >= 0xFFFFFFF0u)
            return false;
        // Cells still gathering belong to the current last row and must reach it before other rows
        // are pushed behind it.
        m_sink.finish();
        std::vector<std::uint32_t> extras(piece.book.extraAttributes.size());
        // Entry 0 means no attributes in every table, so it maps to itself and the loop starts at
        // 1. The looks below follow the same rule, and need this map finished first because a look
        // holds an attribute index.
        for (std::size_t i = 1; i < extras.size(); ++i)
            extras[i] = m_book.keepAttributes(piece.book.extraAttributes[i]);
        std::vector<std::uint32_t> looks(piece.book.looks.size());
        for (std::size_t i = 1; i < looks.size(); ++i)
            looks[i] = m_book.lookOf({piece.book.looks[i].style, extras[piece.book.looks[i].extra]});
        // The count was taken before the append, so it is the index of the piece's first text.
        // With 300 shared and 20 added texts, the piece's text 4 becomes 324.
        const auto base = static_cast<std::uint32_t>(texts);
        m_book.addedStrings.append(piece.book.addedStrings);
        m_book.lastTyped.sheet = nullptr;
        for (ModelRow &r : rows) {
            r.attributes = extras[r.attributes];
            for (ModelCell &c : r.cells) {
                c.look = looks[c.look];
                if (c.flags & kPieceText) {
                    c.index += base;
                    // Clearing the mark matters: it has done its work, and the index now counts in
                    // the workbook's table.
                    c.flags = 0;
                }
            }
            if (r.cells.borrowed()) {
                // Into the sheet's blocks: a piece's own hold much room it did not use.
                ModelCell *slots = m_sheet.cellSlots(r.cells.size());
                std::copy(r.cells.begin(), r.cells.end(), slots);
                r.cells = RowCells::borrowing(slots, static_cast<std::uint32_t>(r.cells.size()));
            }
            m_sheet.rows.push_back(std::move(r));
        }
        m_sheet.rowCount = std::max(m_sheet.rowCount, piece.sheet.rowCount);
        m_sheet.columnCount = std::max(m_sheet.columnCount, piece.sheet.columnCount);
        m_cellCount += piece.cells;
        return true;
    }

    void finish() { m_sink.finish(); }

private:
    // The sink holds references to the three members above it, so it is declared last and they are
    // constructed first.
    struct ModelPiece final : Piece
    {
        explicit ModelPiece(const WorkbookData &rules) : modelSink(rules, book, sheet, cells, true) {}
        SheetSink &sink() override { return modelSink; }

        WorkbookData book;
        SheetData sheet;
        std::uint64_t cells = 0;
        ModelSink modelSink;
    };

    WorkbookData &m_book;
    SheetData &m_sheet;
    std::uint64_t &m_cellCount;
    ModelSink m_sink;
};

void readWorkbookDetails(WorkbookData &book)
{
    MemorySource source(book.package.workbookXml);
    XmlReader xml(source, book.package.workbookPart);
    std::size_t sheetIndex = 0;
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token != XmlReader::Token::Start)
            continue;
        if (xml.depth() == 2 && xml.localName() == "calcPr") {
            for (const XmlAttribute &a : xml.attributes())
                book.calcAttributes.push_back({std::string(a.name), std::string(a.raw)});
        }
        // Depth 3 is a sheet element inside the list under the root. The index moves on for each
        // one, worksheet or not, to keep step with the package's list, which must be in the same
        // order.
        if (xml.depth() == 3 && xml.localName() == "sheet" && sheetIndex < book.package.sheets.size()) {
            const SheetEntry &entry = book.package.sheets[sheetIndex++];
            if (!entry.worksheet)
                continue;
            auto data = std::make_unique<SheetData>();
            data->name = entry.name;
            data->part = entry.part;
            data->relationshipId = entry.relationshipId;
            for (const XmlAttribute &a : xml.attributes()) {
                if (a.name != "name")
                    data->entryAttributes.push_back({std::string(a.name), std::string(a.raw)});
            }
            book.sheets.push_back(std::make_unique<Sheet>(book, std::move(data)));
        }
    }
}

} // namespace

// Returns the index of an equal text added through here before, or adds it. Indexes continue after
// the shared strings: with 300 of those, the first added text gets 300.
std::uint32_t WorkbookData::addString(std::string_view text)
{
    lastTyped.sheet = nullptr; // the text handed out may now be shared
    if (const auto it = addedIndex.find(text); it != addedIndex.end())
        return it->second;
    if (strings.items.size() + addedStrings.size() >= 0xFFFFFFF0u)
        failArgument("Too many texts in one workbook.");
    addedStrings.push_back(text);
    const auto index = static_cast<std::uint32_t>(strings.items.size() + addedStrings.size() - 1);
    // The key is made from the stored text, so it does not depend on the caller's buffer.
    addedIndex.emplace(addedStrings[addedStrings.size() - 1], index);
    return index;
}

// Typing again into the cell that last added a text overwrites that text in place, so a run of
// edits does not leave one entry per step. This needs proof that no other cell holds the index: it
// must be the one remembered in lastTyped, which any other addition clears, and it must not be a
// shared string. If the new text is already indexed, that entry is used instead.
std::uint32_t WorkbookData::retypeString(const SheetData &sheet, std::uint32_t row, std::uint32_t column,
                                         std::optional<std::uint32_t> held, std::string_view text)
{
    const bool retyped = held && lastTyped.sheet == &sheet && lastTyped.row == row &&
                         lastTyped.column == column && lastTyped.index == *held &&
                         *held >= strings.items.size() &&
                         *held - strings.items.size() < addedStrings.size() && !addedIndex.count(text);
    if (retyped) {
        const std::size_t slot = *held - strings.items.size();
        // The old text is the key, so it must leave the index before the slot is overwritten.
        addedIndex.erase(addedStrings[slot]);
        addedStrings.replace(slot, text);
        addedIndex.emplace(addedStrings[slot], *held);
        return *held;
    }
    const std::size_t before = addedStrings.size();
    const std::uint32_t index = addString(text);
    // Remembered just when a new entry was made; an entry found by addString() may have other
    // holders.
    if (addedStrings.size() > before)
        lastTyped = {&sheet, row, column, index};
    return index;
}

// Adds a text without looking for an equal one or entering it in addedIndex, so duplicates get
// separate entries and addString() will not find them.
std::uint32_t WorkbookData::appendString(std::string_view text)
{
    lastTyped.sheet = nullptr;
    if (strings.items.size() + addedStrings.size() >= 0xFFFFFFF0u)
        failArgument("Too many texts in one workbook.");
    addedStrings.push_back(text);
    return static_cast<std::uint32_t>(strings.items.size() + addedStrings.size() - 1);
}

// Hands out room for count cells that the caller must fill, as new blocks are not initialised.
// Blocks are never resized, so rows can borrow their slots for as long as the sheet keeps the
// blocks.
ModelCell *SheetData::cellSlots(std::size_t count)
{
    // Blocks grow with what is read, so that a piece of a sheet holds little room unused.
    constexpr std::size_t kFirstBlockCells = 1 << 10, kBlockCells = 1 << 16;
    if (cellBlockLeft < count) {
        // Sizes double from 1024 cells to 65536 at the seventh block and stay there. A request
        // that is larger still gets a block of its own size, and what was left in the previous
        // block goes unused.
        const std::size_t grown =
            std::min(kBlockCells, kFirstBlockCells << std::min<std::size_t>(cellBlocks.size(), 6));
        const std::size_t size = std::max(grown, count);
        cellBlocks.push_back(std::make_unique_for_overwrite<ModelCell[]>(size));
        cellNext = cellBlocks.back().get();
        cellBlockLeft = size;
    }
    ModelCell *const at = cellNext;
    cellNext += count;
    cellBlockLeft -= count;
    return at;
}

// Gives equal looks one index, with 0 for the default look. Plain styles are answered from a
// direct table, where 0 means not yet known; that is unambiguous because the default look never
// enters it.
std::uint32_t WorkbookData::lookOf(CellLook look)
{
    // Most cells carry a style alone, of the few a style part lists.
    constexpr std::uint32_t kPlainStyles = 1 << 16;
    const bool plain = look.extra == 0 && look.style < kPlainStyles;
    if (plain && look.style < plainLooks.size() && plainLooks[look.style] != 0)
        return plainLooks[look.style];
    if (look == CellLook{})
        return 0;
    // Style in the high half and attributes in the low half make the key unique for each pair.
    const std::uint64_t key = (std::uint64_t(look.style) << 32) | look.extra;
    auto [it, added] = lookIndex.try_emplace(key, static_cast<std::uint32_t>(looks.size()));
    if (added)
        looks.push_back(look);
    if (plain) {
        if (look.style >= plainLooks.size())
            plainLooks.resize(look.style + 1, 0);
        plainLooks[look.style] = it->second;
    }
    return it->second;
}

// Stores each distinct attribute text once; 0 is kept for the empty text.
std::uint32_t WorkbookData::keepAttributes(std::string_view raw)
{
    if (raw.empty())
        return 0;
    if (const auto it = extraIndex.find(raw); it != extraIndex.end())
        return it->second;
    extraAttributes.emplace_back(raw);
    const auto index = static_cast<std::uint32_t>(extraAttributes.size() - 1);
    extraIndex.emplace(extraAttributes.back(), index);
    return index;
}

std::unique_ptr<WorkbookData> readWorkbookData(std::string bytes)
{
    // Parsing on several threads pays off only when there is much to parse.
    return readWorkbookData(std::move(bytes), 1u << 20);
}

// The order matters: styles and shared strings must be in place before any sheet is parsed, and
// the sheet list before the loop over it. A sheet whose compressed size reaches piecesFrom may be
// read in pieces.
std::unique_ptr<WorkbookData> readWorkbookData(std::string bytes, std::uint64_t piecesFrom)
{
    auto book = std::make_unique<WorkbookData>();
    book->original = std::move(bytes);
    book->zip = std::make_unique<ZipReader>(book->original);
    ZipReader &zip = *book->zip;
    book->package = readPackage(zip);
    if (!book->package.stylesPart.empty()) {
        const std::size_t index = zip.find(book->package.stylesPart);
        if (index == ZipReader::npos)
            failCorrupted(Failure::MissingPart, book->package.stylesPart, "the style part is missing");
        book->styles = StylePart(zip.readAll(index, ReadLimits::kSmallPartBytes), book->package.stylesPart);
    } else {
        book->styles = StylePart({}, "xl/styles.xml");
    }
    if (!book->package.sharedStringsPart.empty()) {
        const std::size_t index = zip.find(book->package.sharedStringsPart);
        if (index == ZipReader::npos)
            failCorrupted(Failure::MissingPart, book->package.sharedStringsPart,
                          "the shared-string part is missing");
        const auto source = zip.openStreamed(index, ReadLimits::kStreamedPartBytes);
        readSharedStrings(*source, book->package.sharedStringsPart, book->strings);
    }
    readWorkbookDetails(*book);
    std::uint64_t cells = 0;
    for (const auto &sheet : book->sheets) {
        SheetData &data = sheetData(*sheet);
        // A sheet without a part name is reported as missing, just like one whose part is not in
        // the package.
        const std::size_t index = data.part.empty() ? ZipReader::npos : zip.find(data.part);
        if (index == ZipReader::npos)
            failCorrupted(Failure::MissingPart, data.part, "the worksheet \"" + data.name + "\" is missing",
                          data.name);
        // A new joiner for each sheet keeps shared formulas of one sheet from being matched with
        // those of another.
        ModelJoiner joiner(*book, data, cells);
        if (zip.compressedSize(index) >= piecesFrom && !zip.readsAlone()) {
            parseSheetInPieces(zip.open(index, ReadLimits::kStreamedPartBytes), data.part, joiner);
        } else {
            const auto source = zip.openStreamed(index, ReadLimits::kStreamedPartBytes);
            parseSheet(*source, data.part, joiner.sheetSink());
        }
        joiner.finish();
    }
    return book;
}

// Reads the template into the sheet given. Looks and texts go to a scratch workbook that ends with
// this call, so the template must not rely on entries there.
void readSheetTemplate(SheetData &sheet)
{
    MemorySource source(sheet.templateXml);
    WorkbookData scratch;
    std::uint64_t cells = 0;
    ModelSink sink(scratch, sheet, cells);
    parseSheet(source, "new sheet", sink);
    sink.finish();
}

} // namespace xlsx
