// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/storecell.h"

#include "xlsx/bytesource.h"
#include "xlsx/cellref.h"
#include "xlsx/dates.h"
#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/numbertext.h"
#include "xlsx/package.h"
#include "xlsx/stylepart.h"
#include "xlsx/workbook.h"
#include "xlsx/workbookdata.h"
#include "xlsx/xmlreader.h"
#include "xlsx/xmlsplice.h"
#include "xlsx/xmlwriter.h"
#include "xlsx/zipreader.h"
#include "xlsx/zipwriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace xlsx {

namespace {

using namespace std::string_view_literals;

// The sheet holds something a streamed edit would have to understand as the model does.
struct NeedsModel
{
};

// The value as the sheet stores it. Formulas take the model: they ask for a recalculation.
struct StoredValue
{
    // The kind decides which field below counts; the others keep their defaults. Empty stands for
    // a cell without a value.
    ModelKind kind = ModelKind::Empty;
    std::string text; // Text, Error
    // Real, and the serial number of a Date, Time or DateTime
    double number = 0;
    std::int64_t integer = 0;
    bool boolean = false;
};

// Called before the archive is begun, so a value refused here costs no work on the sheet. A
// missing value is no error: it gives Empty, and newCell then writes a cell without content.
StoredValue storedValue(const std::optional<CellValue> &value, bool date1904)
{
    StoredValue out;
    if (!value)
        return out;
    switch (kindOf(*value)) {
    case CellKind::Text:
        out.kind = ModelKind::Text;
        out.text = std::get<std::string>(*value);
        checkCellText(out.text);
        break;
    case CellKind::Integer:
        out.kind = ModelKind::Integer;
        out.integer = std::get<std::int64_t>(*value);
        break;
    case CellKind::Real:
        out.number = std::get<double>(*value);
        // A number in the sheet can be neither infinite nor NaN, so such a value becomes an error
        // cell.
        if (std::isfinite(out.number)) {
            out.kind = ModelKind::Real;
        } else {
            out.kind = ModelKind::Error;
            out.text = "#NUM!";
        }
        break;
    case CellKind::Formula:
        throw NeedsModel{};
    case CellKind::Boolean:
        out.kind = ModelKind::Boolean;
        out.boolean = std::get<bool>(*value);
        break;
    case CellKind::Date:
        out.kind = ModelKind::Date;
        out.number = serialOf(std::get<Date>(*value));
        break;
    case CellKind::Time:
        out.kind = ModelKind::Time;
        out.number = serialOf(std::get<Time>(*value));
        break;
    case CellKind::DateTime:
        out.kind = ModelKind::DateTime;
        out.number = serialOf(std::get<DateTime>(*value));
        break;
    }
    // In a workbook on the 1904 calendar the same day has a number smaller by kDays1904. A Time
    // belongs to no day, so it is not shifted.
    if ((out.kind == ModelKind::Date || out.kind == ModelKind::DateTime) && date1904)
        out.number -= kDays1904;
    // Unlike a Real, a date that is not finite is refused and does not turn into an error cell.
    if ((out.kind == ModelKind::Date || out.kind == ModelKind::DateTime) && !std::isfinite(out.number))
        failArgument("The date lies outside the calendar a workbook can hold.");
    return out;
}

// Reads through to the XML reader and keeps what it read until it is copied on or dropped.
class KeepingSource final : public ByteSource
{
public:
    explicit KeepingSource(ByteSource &inner) : m_inner(inner) {}

    // The XML reader may read further than the token it is at. Those bytes are kept too, so
    // copying can lag behind the reader without losing anything.
    std::size_t read(char *buffer, std::size_t size) override
    {
        const std::size_t n = m_inner.read(buffer, size);
        // The used front is cut off only when it is over 1 MB and more than half of the string, so
        // a cut moves fewer bytes than it frees. m_position stays as it is: it belongs to the byte
        // at m_used, which becomes the byte at 0.
        if (m_used > m_kept.size() / 2 && m_used > (1u << 20)) {
            m_kept.erase(0, m_used);
            m_used = 0;
        }
        m_kept.append(buffer, n);
        return n;
    }

    [[nodiscard]] std::uint64_t position() const { return m_position; }

    // Reads what the XML reader left, such as white space after the root element.
    void drain()
    {
        char buffer[4096];
        while (read(buffer, sizeof buffer) > 0) {
        }
    }

    // The kept bytes up to the offset `to` of the part, appended to `out` or dropped.
    void take(std::uint64_t to, std::string *out)
    {
        // `to` must not lie before m_position, as the difference is unsigned. With m_position 100,
        // m_used 40 and 90 bytes kept, `to` = 130 takes min(30, 50) = 30 bytes and leaves m_used
        // 70 and m_position 130. An offset past the kept bytes takes all of them.
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - m_position, m_kept.size() - m_used));
        if (out)
            out->append(m_kept, m_used, n);
        m_used += n;
        m_position += n;
    }

private:
    ByteSource &m_inner;
    std::string m_kept;
    std::size_t m_used = 0;
    std::uint64_t m_position = 0; // the part's offset of m_kept[m_used]
};

// The whole text must be decimal digits: "12" gives 12, while "", "-1", "12a" and "4294967296",
// one past 32 bits, give nothing. from_chars alone would accept the 12 of "12a", hence the check
// of its end pointer.
std::optional<std::uint32_t> parseIndex(std::string_view text)
{
    std::uint32_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Streams one sheet part through with the cell stored.
class CellStore
{
public:
    // The styles and the part's name are held by reference and must outlive the object. Row and
    // column count from 0. An object serves for one write, since m_done is not reset.
    CellStore(StylePart &styles, const std::string &part, std::uint32_t row, std::uint32_t column,
              StoredValue value)
        : m_styles(styles), m_part(part), m_row(row), m_column(column), m_value(std::move(value))
    {
    }

    // One pass is enough because rows and cells must ascend: the first one at or past the target
    // settles the place. Bytes before an edit are copied, old ones skipped and new ones put
    // between. NeedsModel may be thrown after much has gone to the stream; storeStreamed then
    // abandons the whole archive.
    void write(ByteSource &original, ZipPartStream &stream)
    {
        KeepingSource kept(original);
        XmlReader xml(kept, m_part);
        std::string &out = stream.text();
        const auto copyTo = [&](std::uint64_t to) {
            kept.take(to, &out);
            stream.flush();
        };
        // The offsets are those of the part, and calls must come in ascending order, as the kept
        // source cannot go back.
        const auto replace = [&](std::uint64_t begin, std::uint64_t end, std::string_view with) {
            copyTo(begin);
            kept.take(end, nullptr);
            out += with;
        };
        bool inSheetData = false, inRow = false, inMerges = false, sheetDataSeen = false;
        bool replacing = false; // the cell being replaced has begun and not yet ended
        std::uint32_t replacedStyle = 0;
        // Signed and 64 bits wide, so that -1 comes before index 0 in the comparisons below.
        std::int64_t lastRow = -1, lastColumn = -1;
        for (;;) {
            const XmlReader::Token token = xml.next();
            if (token == XmlReader::Token::Eof)
                break;
            const std::size_t depth = xml.depth();
            const std::string_view local = xml.localName();
            if (token == XmlReader::Token::Start) {
                if (depth == 2 && local == "dimension") {
                    dimension(xml, replace);
                } else if (depth == 2 && local == "sheetData") {
                    sheetDataSeen = true;
                    // New elements take the prefix of sheetData: under x:sheetData they become
                    // x:row and x:c. It must be set before newRow or newCell is called.
                    m_prefix = prefixOf(xml.name());
                    if (xml.selfClosing()) {
                        // An empty list has no end tag to insert before, so it is opened into a
                        // pair around the new row.
                        replace(xml.tokenBegin(), xml.tokenEnd(),
                                "<" + m_prefix + "sheetData>" + newRow() + "</" + m_prefix + "sheetData>");
                        m_done = true;
                    } else {
                        inSheetData = true;
                    }
                } else if (depth == 2 && local == "mergeCells") {
                    inMerges = !xml.selfClosing();
                } else if (depth == 3 && inMerges && local == "mergeCell") {
                    const auto range = parseCellRange(xml.attribute("ref"));
                    // A range that cannot be read might cover the cell, so it goes to the model as
                    // well.
                    if (!range || range->contains(m_row, m_column))
                        throw NeedsModel{};
                } else if (depth == 3 && inSheetData && local == "row") {
                    const auto r = parseIndex(xml.attribute("r"));
                    // Rows must be numbered and strictly ascending: after r="5" (index 4) another
                    // r="5" gives 4 <= 4 and throws. Zero is refused first, since its index would
                    // wrap around.
                    if (!r || *r == 0 || std::int64_t(*r) - 1 <= lastRow)
                        throw NeedsModel{};
                    const std::uint32_t index = *r - 1;
                    lastRow = index;
                    if (!m_done && index == m_row) {
                        // The row's span hint would no longer hold.
                        const std::string start = rebuildStartTag(
                            xml.name(), parseRawAttributes(xml.rawAttributes()), {"spans"}, {}, false);
                        // The rebuilt start tag is an open one, so a row that had no cells needs
                        // an end tag added.
                        if (xml.selfClosing()) {
                            replace(xml.tokenBegin(), xml.tokenEnd(),
                                    start + newCell(0) + "</" + std::string(xml.name()) + ">");
                            m_done = true;
                        } else {
                            replace(xml.tokenBegin(), xml.tokenEnd(), start);
                            // Set for the target row alone; the cell references of other rows are
                            // not looked at.
                            inRow = true;
                            lastColumn = -1;
                        }
                    } else if (!m_done && index > m_row) {
                        // For target index 6 between r="5" and r="9", index 8 is the first above
                        // 6, so row 7 goes in front of row 9.
                        copyTo(xml.tokenBegin());
                        out += newRow();
                        m_done = true;
                    }
                } else if (depth == 4 && inRow && local == "c") {
                    const auto at = parseCellReference(xml.attribute("r"));
                    // This also holds for cells after the stored one, until the row ends, so a
                    // second cell in the same column is noticed.
                    if (!at || at->row != m_row || std::int64_t(at->column) <= lastColumn)
                        throw NeedsModel{};
                    lastColumn = at->column;
                    if (!m_done && at->column == m_column) {
                        std::uint32_t style = 0;
                        // A cell without the attribute has style 0.
                        if (xml.hasAttribute("s")) {
                            const auto s = parseIndex(xml.attribute("s"));
                            if (!s)
                                throw NeedsModel{};
                            style = *s;
                        }
                        copyTo(xml.tokenBegin());
                        if (xml.selfClosing()) {
                            kept.take(xml.tokenEnd(), nullptr);
                            out += newCell(style);
                            m_done = true;
                        } else {
                            // The old content is still to come as tokens, so the new cell waits
                            // for the end tag. A formula found in between still throws.
                            replacing = true;
                            replacedStyle = style;
                        }
                    } else if (!m_done && at->column > m_column) {
                        copyTo(xml.tokenBegin());
                        out += newCell(0);
                        m_done = true;
                    }
                } else if (inSheetData && local == "f") {
                    throw NeedsModel{}; // a formula's result would have to go
                }
            } else if (token == XmlReader::Token::End) {
                if (depth == 4 && replacing) {
                    // Copying stopped at the cell's start tag, so this drops the old cell from its
                    // start tag to its end tag in one go.
                    kept.take(xml.tokenEnd(), nullptr);
                    out += newCell(replacedStyle);
                    replacing = false;
                    m_done = true;
                } else if (depth == 3 && inRow && local == "row") {
                    inRow = false;
                    if (!m_done) {
                        // No cell at or right of the column was met, so the new one becomes the
                        // row's last.
                        copyTo(xml.tokenBegin());
                        out += newCell(0);
                        m_done = true;
                    }
                } else if (depth == 2 && inSheetData) {
                    inSheetData = false;
                    if (!m_done) {
                        // The target lies below the last row, or the list held no rows.
                        copyTo(xml.tokenBegin());
                        out += newRow();
                        m_done = true;
                    }
                } else if (depth == 2 && inMerges) {
                    inMerges = false;
                }
            }
            // Without this, a long stretch with no edit would pile up in memory. Inside a cell
            // being replaced it must not run, or the old content would reach the archive.
            if (!replacing && xml.tokenEnd() - kept.position() >= ZipPartStream::kBlockSize)
                copyTo(xml.tokenEnd());
        }
        if (!sheetDataSeen || !m_done)
            throw NeedsModel{};
        // take copies only what has been kept, so the rest of the part must be read first; the
        // largest offset then takes it all.
        kept.drain();
        copyTo(std::numeric_limits<std::uint64_t>::max());
    }

private:
    // Widens the stated range just enough: A1:C5 with the cell at row index 6 and column index 3
    // gives max(4, 6) and max(2, 3), so A1:D7. A range that already covers the cell is copied
    // unchanged.
    template <typename Replace> void dimension(const XmlReader &xml, const Replace &replace)
    {
        const auto range = parseCellRange(xml.attribute("ref"));
        if (range && range->contains(m_row, m_column))
            return;
        CellRange wider{{m_row, m_column}, {m_row, m_column}};
        if (range) {
            wider.first = {std::min(range->first.row, m_row), std::min(range->first.column, m_column)};
            wider.last = {std::max(range->last.row, m_row), std::max(range->last.column, m_column)};
        }
        replace(xml.tokenBegin(), xml.tokenEnd(),
                rebuildStartTag(xml.name(), parseRawAttributes(xml.rawAttributes()), {"ref"},
                                " ref=\"" + rangeReference(wider) + '"', xml.selfClosing()));
    }

    std::string newRow()
    {
        std::string out = "<" + m_prefix + "row r=\"";
        // The sheet counts rows from 1.
        appendNumber(out, std::uint64_t(m_row) + 1);
        out += "\">";
        out += newCell(0);
        out += "</" + m_prefix + "row>";
        return out;
    }

    // The stored cell; `style` is the one it had.
    std::string newCell(std::uint32_t style)
    {
        const std::string &p = m_prefix;
        // An emptied cell keeps its style as it was. A value takes the same style with the number
        // format of its kind, which may add a format to the style part while the sheet is being
        // written.
        if (m_value.kind != ModelKind::Empty)
            style = m_styles.withNumberFormat(style, defaultFormatOf(m_value.kind));
        std::string out = "<" + p + "c r=\"" + cellReference(m_row, m_column) + '"';
        if (style) {
            out += " s=\"";
            appendNumber(out, style);
            out += '"';
        }
        // Expects the cell's start tag still open: the type attribute, if there is one, goes in
        // before the tag is closed. Plain numbers need none.
        const auto number = [&](std::string_view type, std::string_view text) {
            if (!type.empty())
                out += " t=\"" + std::string(type) + '"';
            out += "><" + p + "v>";
            out += text;
            out += "</" + p + "v></" + p + "c>";
        };
        switch (m_value.kind) {
        case ModelKind::Empty:
            out += "/>";
            break;
        case ModelKind::Text:
            // The text goes inline into the cell, so the shared strings need no change. Without
            // xml:space, spaces at its ends could be lost.
            out += " t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">";
            appendEscaped(out, m_value.text, true);
            out += "</" + p + "t></" + p + "is></" + p + "c>";
            break;
        case ModelKind::Error: {
            std::string escaped;
            appendEscaped(escaped, m_value.text);
            number("e", escaped);
            break;
        }
        case ModelKind::Integer: {
            // The longest 64-bit integer takes 20 characters with its sign, so to_chars has room
            // enough.
            char buffer[24];
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, m_value.integer);
            number({}, std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
            break;
        }
        case ModelKind::Boolean:
            number("b", m_value.boolean ? "1" : "0");
            break;
        case ModelKind::Real:
        case ModelKind::Date:
        case ModelKind::Time:
        case ModelKind::DateTime:
            number({}, numberForXml(m_value.number));
            break;
        case ModelKind::Formula:
            // storedValue has already thrown for a formula; the case completes the switch.
            throw NeedsModel{};
        }
        return out;
    }

    StylePart &m_styles;
    const std::string &m_part;
    const std::uint32_t m_row, m_column;
    const StoredValue m_value;
    std::string m_prefix;
    // Set once the new cell is in the stream; from then on the tokens are only checked and copied.
    bool m_done = false;
};

// Makes part names comparable: "/xl/Worksheets/Sheet1.xml" and "xl/worksheets/sheet1.xml" come out
// equal. Only ASCII letters are folded.
std::string folded(std::string_view name)
{
    std::string out(name);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    while (!out.empty() && out.front() == '/')
        out.erase(0, 1);
    return out;
}

std::optional<std::string> storeStreamed(const std::string &bytes, const SheetEntry &sheet,
                                         const PackageInfo &package, ZipReader &zip, std::uint32_t row,
                                         std::uint32_t column, const std::optional<CellValue> &value)
{
    std::size_t stylesIndex = ZipReader::npos;
    std::string stylesXml;
    // Without a style part the text stays empty, and StylePart starts from its default styles.
    if (!package.stylesPart.empty()) {
        stylesIndex = zip.find(package.stylesPart);
        if (stylesIndex == ZipReader::npos)
            throw NeedsModel{};
        stylesXml = zip.readAll(stylesIndex, ReadLimits::kSmallPartBytes);
    }
    StylePart styles(std::move(stylesXml), package.stylesPart.empty() ? "xl/styles.xml" : package.stylesPart);
    CellStore store(styles, sheet.part, row, column, storedValue(value, package.date1904));

    // A reader of its own for what the save unpacks, as a save has.
    ZipReader source(bytes);
    ZipWriter out;
    const std::string part = folded(sheet.part);
    bool written = false;
    for (std::size_t i = 0; i < source.entryCount(); ++i) {
        // Only the first entry of that name is streamed, as the store can write once.
        if (folded(source.name(i)) == part && !written) {
            const auto original = source.openStreamed(i, ReadLimits::kStreamedPartBytes);
            out.addStreamed(source.name(i), [&](ZipPartStream &stream) { store.write(*original, stream); });
            written = true;
        } else {
            out.copy(source, i);
        }
    }
    if (!written)
        throw NeedsModel{};
    // Formats are asked for while the sheet streams, so the answer is known only after the loop. A
    // package with no style part would also need a relationship and a content type for it, so that
    // is left to the model.
    if (styles.changed()) {
        if (stylesIndex == ZipReader::npos)
            throw NeedsModel{};
        out.add(source.name(stylesIndex), styles.write());
    }
    return out.finish();
}

} // namespace

// Tries the streamed edit and falls back to loading the whole workbook. A sheet that is not found
// gives no result; a bad value is reported as an error and does not lead to the fallback.
std::optional<std::string> storeCell(const std::string &bytes, std::optional<std::string_view> sheetName,
                                     std::uint32_t row, std::uint32_t column,
                                     const std::optional<CellValue> &value)
{
    checkPosition(row, column);
    {
        ZipReader zip(bytes);
        const PackageInfo package = readPackage(zip);
        const SheetEntry *sheet = nullptr;
        std::size_t worksheets = 0;
        for (const SheetEntry &e : package.sheets) {
            if (!e.worksheet)
                continue;
            ++worksheets;
            // With no name given, the first worksheet is taken.
            if (!sheet && (sheetName ? e.name == *sheetName : true))
                sheet = &e;
        }
        if (!sheet)
            return std::nullopt;
        // Formulas elsewhere, and a calculation chain, would ask for a recalculation.
        const bool chain =
            std::any_of(package.workbookRelationships.begin(), package.workbookRelationships.end(),
                        [](const Relationship &r) { return hasRelationshipType(r, "calcChain"); });
        // The stream notices formulas only in the sheet it passes through, so a second worksheet
        // could hold some that depend on this cell.
        if (worksheets == 1 && !chain && !sheet->part.empty()) {
            try {
                // On NeedsModel the half-built archive is dropped, and the model starts from the
                // same unchanged bytes.
                return storeStreamed(bytes, *sheet, package, zip, row, column, value);
            } catch (const NeedsModel &) {
            }
        }
    }
    // The block above has ended, so its reader and package data are gone before the whole workbook
    // is loaded.
    Workbook book = Workbook::read(bytes);
    Sheet *sheet = sheetName ? book.findSheet(*sheetName) : &book.sheet(0);
    if (!sheet)
        return std::nullopt;
    sheet->store(row, column, value);
    return book.save();
}

} // namespace xlsx
