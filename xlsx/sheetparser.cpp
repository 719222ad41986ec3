// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/sheetparser.h"

#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/sharedstrings.h"
#include "xlsx/xmlreader.h"

#include <charconv>
#include <functional>

namespace xlsx {

namespace {

// Turns the XML of a worksheet part into calls on a SheetSink: cells, rows with extra attributes,
// merged ranges, column entries and the places of top-level elements. One token loop does the work
// for three entry points, which differ in where they start and whether they may stop. A whole
// parse starts at the root, a resumable one goes on from a RowBoundary, and a piece is parsed by
// itself from its first row. The loop recognises elements by depth: worksheet 1, its children 2,
// rows 3, cells 4 and cell contents from 5. The row and column counters it carries place cells
// that have no reference.
bool readUnsigned(std::string_view s, std::uint64_t &out)
{
    // Twelve digits at most keep the value far below the 64-bit limit, so it cannot overflow;
    // callers check their own narrower ranges.
    if (s.empty() || s.size() > 12)
        return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be digits: "12a" stops the conversion at "a" and is refused.
    return ec == std::errc() && ptr == s.data() + s.size();
}

[[noreturn]] void beyondSheet(const std::string &part, std::string where)
{
    failLimit(Failure::CellOutsideSheet, part,
              "A cell lies beyond row 1048576 or column XFD (" + where + ").", 0, where);
}

// Raw attributes without the named ones, re-joined with single spaces.
void otherAttributes(const XmlReader &xml, std::initializer_list<std::string_view> skip, std::string &out)
{
    out.clear();
    for (const XmlAttribute &a : xml.attributes()) {
        bool skipped = false;
        for (std::string_view s : skip) {
            if (a.name == s)
                skipped = true;
        }
        if (skipped)
            continue;
        // Each attribute brings its own leading space, so the result can be put straight after an
        // element name. Values stay raw, with their entities still escaped.
        out += ' ';
        out += a.name;
        out += "=\"";
        out += a.raw;
        out += '"';
    }
}

} // namespace

namespace {

// Reads tokens into the sink until the part ends, or until `stop` says so between two rows.
// Returns whether it stopped there; `at` is then where, and enough to go on.
template <typename Stop>
bool parseTokens(XmlReader &xml, const std::string &part, SheetSink &sink, RowBoundary &at, Stop stop,
                 bool inSheetData, bool firstRowNumbered)
{
    // These buffers live outside the loop so that their memory is reused from cell to cell. The
    // views in ParsedCell point into them, which is why a sink must copy what it wants to keep.
    std::string value, formula, formulaAttributes, inlineText, extra, rowExtra;
    ParsedCell cell;
    std::uint64_t currentRow = at.row;        // 1-based; 0 before the first row
    std::uint64_t nextColumn = at.nextColumn; // 0-based column for a cell without a reference
    bool inCell = false;
    bool inMergeCells = false;
    bool inCols = false;
    int textTarget = 0; // 1 value, 2 formula, 3 inline text
    std::size_t textDepth = 0;
    std::size_t phoneticDepth = 0;
    // After a resume the sheet data's start tag is not seen again, so its place comes from the
    // boundary and is still right when topLevel() reports the element at its end.
    std::uint64_t topBegin = at.sheetDataBegin;
    std::string scratch;
    // Set from the start for a parse that knows the rows before it; a separate piece has to earn
    // it with a numbered first row.
    bool numbered = !firstRowNumbered;

    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        const std::size_t depth = xml.depth();
        if (token == XmlReader::Token::Text) {
            // Text counts just when it stands directly in the element being collected, so the
            // white space between elements and the text of nested ones are dropped.
            if (textTarget && depth == textDepth) {
                std::string &target = textTarget == 1 ? value : textTarget == 2 ? formula : inlineText;
                xml.appendText(target);
                // The limit is on the joined text, not on one token: an inline string made of many
                // short runs is stopped too.
                if (target.size() > ReadLimits::kTokenBytes)
                    failLimit(Failure::TextTooLong, part, "A cell text is longer than 16 MB.",
                              ReadLimits::kTokenBytes >> 20);
            }
            continue;
        }
        const std::string_view name = xml.localName();
        if (token == XmlReader::Token::End) {
            if (textTarget && depth == textDepth)
                textTarget = 0;
            if (phoneticDepth && depth == phoneticDepth)
                phoneticDepth = 0;
            // The views are set at the closing tag, when the buffers have stopped growing; set
            // earlier, they could be left pointing at memory that a longer text has since
            // replaced.
            if (inCell && depth == 4) {
                inCell = false;
                cell.value = value;
                cell.formula = formula;
                cell.formulaAttributes = formulaAttributes;
                if (cell.hasInline) {
                    decodeEscapes(inlineText);
                    cell.inlineText = inlineText;
                }
                cell.extraAttributes = extra;
                sink.cell(cell);
            } else if (depth == 3 && inSheetData && stop(xml.tokenEnd())) {
                // The counters and the two open element names are saved with the offset, since a
                // later reader starts inside the sheet data and has not seen those tags.
                at = {xml.tokenEnd(), currentRow, nextColumn, topBegin, {xml.openName(1), xml.openName(2)}};
                return true;
            } else if (depth == 2) {
                // Clearing all three flags here keeps a row, mergeCell or col element under some
                // other parent from being taken for sheet content.
                inSheetData = inMergeCells = inCols = false;
                sink.topLevel(name, topBegin, xml.tokenEnd());
            } else if (depth == 1) {
                sink.topLevel("/", xml.tokenBegin(), xml.tokenEnd());
            }
            continue;
        }
        // A start tag.
        if (depth == 1) {
            if (name != "worksheet")
                xml.fail(Failure::WrongPart, "no worksheet element");
            sink.rootElement(xml.name(), xml.tokenEnd());
            continue;
        }
        if (depth == 2) {
            // Kept until the element closes, when topLevel() is given both its ends.
            topBegin = xml.tokenBegin();
            inSheetData = name == "sheetData";
            inMergeCells = name == "mergeCells";
            inCols = name == "cols";
            continue;
        }
        if (inSheetData) {
            if (depth == 3 && name == "row") {
                const std::string_view r = xml.attribute("r");
                if (!numbered) {
                    // A piece's row numbers must not depend on the rows before it.
                    if (r.empty())
                        xml.fail("a piece that starts with a row without a number");
                    numbered = true;
                }
                if (r.empty()) {
                    // A row without a number follows the last one seen: after row 7 it is row 8,
                    // and at the start of the sheet it is row 1.
                    ++currentRow;
                } else {
                    std::uint64_t n = 0;
                    if (!readUnsigned(r, n) || n == 0)
                        xml.fail(Failure::BadCell, "a row without a valid number");
                    currentRow = n;
                }
                if (currentRow > kMaxRows)
                    beyondSheet(part, "row " + std::to_string(currentRow));
                nextColumn = 0;
                // Compares counts first so that common rows skip building a string: r, spans and
                // ht make three attributes against two expected, so ht is passed on, while r and
                // spans alone make no call.
                if (xml.attributes().size() > (r.empty() ? 0u : 1u) + (xml.hasAttribute("spans") ? 1u : 0u)) {
                    otherAttributes(xml, {"r", "spans"}, rowExtra);
                    sink.row(static_cast<std::uint32_t>(currentRow - 1), rowExtra);
                }
            } else if (depth == 4 && name == "c") {
                if (!numbered)
                    xml.fail("a piece that starts with a cell outside a numbered row");
                if (currentRow == 0)
                    currentRow = 1; // a cell outside any row: be lenient
                inCell = true;
                cell = ParsedCell();
                value.clear();
                formula.clear();
                formulaAttributes.clear();
                inlineText.clear();
                extra.clear();
                std::size_t known = 0;
                bool hasReference = false;
                // Attributes may come in any order, so position and type are settled after the
                // loop.
                for (const XmlAttribute &a : xml.attributes()) {
                    if (a.name == "r") {
                        ++known;
                        hasReference = true;
                        const auto position = parseCellReference(a.raw);
                        if (!position) {
                            // Tell a reference past the sheet from a malformed one.
                            std::size_t digits = 0;
                            while (digits < a.raw.size() && !(a.raw[digits] >= '0' && a.raw[digits] <= '9'))
                                ++digits;
                            // Something before a first digit looks like a reference that is out of
                            // range: "XFE1" gives digits = 3 and is reported as beyond the sheet.
                            // "12" (digits = 0) and "ABC" (no digit at all) are malformed.
                            if (digits > 0 && digits < a.raw.size() && a.raw.size() <= 20)
                                beyondSheet(part, std::string(a.raw));
                            xml.fail(Failure::BadCell, "a cell with a malformed reference");
                        }
                        cell.row = position->row;
                        cell.column = position->column;
                        // The reference overrides the row element's number and moves both
                        // counters. After C5, currentRow is 5 and nextColumn goes from 2 to 3, so
                        // a following cell without a reference lands on D5.
                        currentRow = static_cast<std::uint64_t>(position->row) + 1;
                        nextColumn = position->column;
                        cell.hasValue = false;
                    } else if (a.name == "s") {
                        ++known;
                        std::uint64_t s = 0;
                        if (!readUnsigned(a.raw, s) || s > 0xFFFFFFFFu)
                            xml.fail(Failure::BadCell, "a cell with a malformed style");
                        cell.style = static_cast<std::uint32_t>(s);
                    } else if (a.name == "t") {
                        ++known;
                        cell.type = a.raw;
                    }
                }
                if (!hasReference) {
                    // Without a reference the counters give the place. They can stand one past the
                    // last column after a cell in XFD, hence the check here; a column from a
                    // reference was checked when it was parsed.
                    if (nextColumn >= kMaxColumns)
                        beyondSheet(part, "a cell after column XFD");
                    cell.row = static_cast<std::uint32_t>(currentRow - 1);
                    cell.column = static_cast<std::uint32_t>(nextColumn);
                }
                ++nextColumn;
                // The type is copied: the view dies with the tag.
                if (cell.type == "s")
                    cell.type = "s";
                else if (cell.type == "str")
                    cell.type = "str";
                else if (cell.type == "inlineStr")
                    cell.type = "inlineStr";
                else if (cell.type == "b")
                    cell.type = "b";
                else if (cell.type == "e")
                    cell.type = "e";
                else if (cell.type == "d")
                    cell.type = "d";
                else if (cell.type.empty() || cell.type == "n")
                    cell.type = {};
                else
                    xml.fail(Failure::BadCell, "a cell of unknown type");
                // Any attribute not counted in known makes the difference, so ordinary cells leave
                // extra empty at no cost.
                if (xml.attributes().size() > known)
                    otherAttributes(xml, {"r", "s", "t"}, extra);
            } else if (inCell && depth == 5) {
                if (name == "v") {
                    // Set by the tag itself, so a sink can tell an empty value element from one
                    // that is absent.
                    cell.hasValue = true;
                    textTarget = 1;
                    textDepth = depth;
                } else if (name == "f") {
                    cell.hasFormula = true;
                    textTarget = 2;
                    textDepth = depth;
                    // Copied into a buffer because the reader's view would not last until the cell
                    // is handed over at its closing tag.
                    formulaAttributes.assign(xml.rawAttributes());
                } else if (name == "is") {
                    cell.hasInline = true;
                }
            } else if (inCell && cell.hasInline && depth >= 6) {
                if (name == "rPh") {
                    // Holds the depth of the outermost phonetic run until that run closes; the t
                    // elements inside it are skipped, so the reading aid does not mix with the
                    // text.
                    if (!phoneticDepth)
                        phoneticDepth = depth;
                } else if (name == "t" && !phoneticDepth) {
                    // inlineText is cleared once per cell, not here, so the runs of a rich text
                    // join up: "Net" and " total" become "Net total".
                    textTarget = 3;
                    textDepth = depth;
                }
            }
            continue;
        }
        if (inMergeCells && depth == 3 && name == "mergeCell") {
            const auto range = parseCellRange(xml.decode(xml.attribute("ref"), scratch));
            if (!range)
                xml.fail(Failure::BadCell, "a merged range with a malformed reference");
            sink.mergedRange(*range);
        } else if (inCols && depth == 3 && name == "col") {
            std::uint64_t first = 0, last = 0;
            // Bounds are 1-based and inclusive, so 0 and a reversed range are refused.
            if (!readUnsigned(xml.attribute("min"), first) || !readUnsigned(xml.attribute("max"), last) ||
                first == 0 || last < first)
                xml.fail(Failure::BadCell, "a column entry with a malformed range");
            if (first > kMaxColumns)
                continue; // past the sheet: nothing to show or keep
            // A range that runs past the sheet is cut rather than refused. The raw attributes
            // passed below still hold the max as written, so a sink should take the range from the
            // two numbers.
            if (last > kMaxColumns)
                last = kMaxColumns;
            sink.columns(static_cast<std::uint32_t>(first - 1), static_cast<std::uint32_t>(last - 1),
                         xml.rawAttributes());
        }
    }
    // At the end of the part or piece just the counters are written back; parseRowPiece() sets the
    // offset itself.
    at.row = currentRow;
    at.nextColumn = nextColumn;
    return false;
}

} // namespace

void parseSheet(ByteSource &source, const std::string &part, SheetSink &sink)
{
    XmlReader xml(source, part);
    RowBoundary at;
    parseTokens(
        xml, part, sink, at, [](std::uint64_t) { return false; }, false, false);
}

bool parseSheetUntil(ByteSource &source, const std::string &part, SheetSink &sink, RowBoundary &at,
                     const std::function<bool(std::uint64_t)> &stop)
{
    // Offset 0 means nothing has been read, so the parse begins at the root element with no sheet
    // data open.
    if (at.offset == 0) {
        XmlReader xml(source, part);
        return parseTokens(xml, part, sink, at, stop, false, false);
    }
    // The reader is told which elements are already open, so depths count as in a whole parse and
    // the closing tags match. Source must supply the bytes from at.offset onwards.
    XmlReader xml(source, part, {at.offset, at.open, false});
    return parseTokens(xml, part, sink, at, stop, true, false);
}

RowBoundary parseRowPiece(std::string &bytes, std::uint64_t offset, const std::string &part, SheetSink &sink)
{
    // Read whole, a piece could hold a tag or text that the stream refuses as too long.
    if (bytes.size() >= ReadLimits::kTokenBytes)
        failLimit(Failure::TextTooLong, part, "A piece is too large to be read whole.", 0);
    const std::uint64_t end = offset + bytes.size();
    // No name can match ">": a piece that closes the sheet data fails, as it must.
    XmlReader xml(bytes, part, {offset, {">", ">"}, true});
    // The counters start from zero because the rows before the piece are unknown; requiring a
    // number on its first row is what keeps them from affecting any cell.
    RowBoundary at;
    at.offset = offset;
    parseTokens(
        xml, part, sink, at, [](std::uint64_t) { return false; }, true, true);
    // With the counters from the parse, this is where the next piece starts. The open names and
    // the sheet data's start stay unset, so a caller going on as a stream must keep those from its
    // earlier boundary.
    at.offset = end;
    return at;
}

} // namespace xlsx
