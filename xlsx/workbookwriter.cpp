// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/numbertext.h"
#include "xlsx/workbookdata.h"
#include "xlsx/xmlreader.h"
#include "xlsx/xmlwriter.h"
#include "xlsx/zipwriter.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

namespace xlsx {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr std::string_view kWorksheetContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kStylesContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr std::string_view kSharedStringsContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

void appendNumber(std::string &out, std::uint64_t n)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

// Replaces ranges of a text; the ranges must not overlap.
struct Splice
{
    std::uint64_t begin, end;
    std::string with;
};

std::string applySplices(std::string_view text, std::vector<Splice> splices)
{
    // An insertion at the start of a replaced range goes before it.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::string out;
    std::size_t reserve = text.size();
    for (const Splice &s : splices)
        reserve += s.with.size();
    out.reserve(reserve);
    std::uint64_t at = 0;
    for (const Splice &s : splices) {
        if (s.begin < at || s.end > text.size())
            continue;
        out.append(text.substr(at, s.begin - at));
        out += s.with;
        at = s.end;
    }
    out.append(text.substr(at));
    return out;
}

std::string prefixOf(std::string_view qualified)
{
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(qualified.substr(0, colon + 1));
}

std::string rebuildStartTag(std::string_view name, const std::vector<XmlAttributeCopy> &attributes,
                            std::initializer_list<std::string_view> drop, std::string_view extra,
                            bool selfClosing)
{
    std::string out = "<" + std::string(name);
    for (const auto &a : attributes) {
        if (std::find(drop.begin(), drop.end(), a.name) != drop.end())
            continue;
        out += ' ' + a.name + "=\"" + a.raw + '"';
    }
    out += extra;
    out += selfClosing ? "/>" : ">";
    return out;
}

// The start tag and end tag of the root element of a part.
struct RootPlaces
{
    std::string name;
    std::string rawAttributes;
    std::uint64_t startBegin = 0, startEnd = 0, endBegin = 0, endEnd = 0;
    bool selfClosing = false;
};

RootPlaces findRoot(std::string_view text, const std::string &part)
{
    MemorySource source(text);
    XmlReader xml(source, part);
    RootPlaces places;
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token == XmlReader::Token::Start && xml.depth() == 1) {
            places.name = std::string(xml.name());
            places.rawAttributes = std::string(xml.rawAttributes());
            places.startBegin = xml.tokenBegin();
            places.startEnd = xml.tokenEnd();
            places.selfClosing = xml.selfClosing();
        } else if (token == XmlReader::Token::End && xml.depth() == 1 && !xml.selfClosing()) {
            places.endBegin = xml.tokenBegin();
            places.endEnd = xml.tokenEnd();
        }
    }
    return places;
}

// --- worksheets --------------------------------------------------------------------------------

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
        std::vector<std::string> letters;
        std::string rowNumber;
        for (const ModelRow &r : m_sheet.rows) {
            if (r.cells.empty() && r.attributes == 0)
                continue;
            rowNumber.clear();
            appendNumber(rowNumber, static_cast<std::uint64_t>(r.row) + 1);
            out += '<';
            out += p;
            out += "row r=\""sv;
            out += rowNumber;
            out += '"';
            out += m_book.extraAttributes[r.attributes];
            if (r.cells.empty()) {
                out += "/>"sv;
                stream.flush();
                continue;
            }
            out += '>';
            for (const ModelCell &c : r.cells) {
                if (letters.size() <= c.column)
                    letters.resize(c.column + 1);
                if (letters[c.column].empty())
                    letters[c.column] = columnLetters(c.column);
                out += '<';
                out += p;
                out += "c r=\""sv;
                out += letters[c.column];
                out += rowNumber;
                out += '"';
                if (c.style) {
                    out += " s=\""sv;
                    appendNumber(out, c.style);
                    out += '"';
                }
                if (c.extra)
                    out += m_book.extraAttributes[c.extra];
                appendValue(out, c, p);
            }
            out += "</"sv;
            out += p;
            out += "row>"sv;
            stream.flush();
        }
        out += "</"sv;
        out += p;
        out += "sheetData>"sv;
    }

    std::string dimension(const std::string &p) const
    {
        std::uint32_t firstRow = kMaxRows, lastRow = 0, firstColumn = kMaxColumns, lastColumn = 0;
        for (const ModelRow &r : m_sheet.rows) {
            if (r.cells.empty())
                continue;
            firstRow = std::min(firstRow, r.row);
            lastRow = std::max(lastRow, r.row);
            firstColumn = std::min(firstColumn, r.cells.front().column);
            lastColumn = std::max(lastColumn, r.cells.back().column);
        }
        if (firstRow == kMaxRows)
            return "<" + p + "dimension ref=\"A1\"/>";
        return "<" + p + "dimension ref=\"" +
               rangeReference({{firstRow, firstColumn}, {lastRow, lastColumn}}) + "\"/>";
    }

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
                if (attributes.find("customWidth") == std::string::npos)
                    attributes += " customWidth=\"1\"";
            }
            out += attributes + "/>";
        }
        out += "</" + p + "cols>";
        return out;
    }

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
    void appendValue(std::string &out, const ModelCell &c, const std::string &p) const
    {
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

    const WorkbookData &m_book;
    const SheetData &m_sheet;
};

// The sheet's part with its cells, widths and merged ranges written anew and everything else
// copied as it stands, streamed from the part as read into the archive, so that neither is held whole.
void writeSheet(const WorkbookData &book, const SheetData &sheet, ByteSource &original, ZipPartStream &stream)
{
    const std::string p = prefixOf(sheet.rootName);
    SheetWriter writer(book, sheet);
    enum What
    {
        Dimension,
        Columns,
        Cells,
        Merges
    };
    struct Place
    {
        std::uint64_t begin, end;
        What what;
    };
    std::vector<Place> places;
    bool hasCols = false, hasMerges = false, hasSheetData = false;
    std::uint64_t sheetDataBegin = 0;
    std::uint64_t mergeInsert = 0;
    static const std::set<std::string_view> beforeMerges = {
        "sheetData",  "sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios",
        "autoFilter", "sortState",   "dataConsolidate", "customSheetViews"};
    static const std::set<std::string_view> beforeSheetData = {"sheetPr", "dimension", "sheetViews",
                                                               "sheetFormatPr", "cols"};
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
        }
        if (beforeMerges.count(e.name))
            mergeInsert = e.end;
        if (beforeSheetData.count(e.name))
            sheetDataInsert = e.end;
    }
    if (!hasSheetData) {
        const std::uint64_t at = sheetDataInsert ? sheetDataInsert : sheet.rootStartEnd;
        sheetDataBegin = at;
        mergeInsert = std::max(mergeInsert, at);
        places.push_back({at, at, Cells});
    }
    if (!hasCols && !sheet.columns.empty())
        places.push_back({sheetDataBegin, sheetDataBegin, Columns});
    if (!hasMerges && !sheet.merges.empty())
        places.push_back({mergeInsert, mergeInsert, Merges});
    // An insertion at the start of a replaced range goes before it.
    std::stable_sort(places.begin(), places.end(), [](const Place &a, const Place &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });

    std::string &out = stream.text();
    std::vector<char> block(64 * 1024);
    std::size_t have = 0, used = 0;
    std::uint64_t position = 0;
    // Copies (or skips) the part's bytes up to the offset; to the end for npos.
    const auto advance = [&](std::uint64_t to, bool keep) {
        while (position < to) {
            if (used == have) {
                have = original.read(block.data(), block.size());
                used = 0;
                if (have == 0) {
                    if (to != std::numeric_limits<std::uint64_t>::max())
                        failCorrupted(Failure::DamagedArchive, sheet.part,
                                      "the part changed while it was written");
                    return;
                }
            }
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(have - used, to - position));
            if (keep) {
                out.append(block.data() + used, n);
                stream.flush();
            }
            used += n;
            position += n;
        }
    };
    for (const Place &place : places) {
        if (place.begin < position)
            continue;
        advance(place.begin, true);
        advance(place.end, false);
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
        }
    }
    advance(std::numeric_limits<std::uint64_t>::max(), true);
}

// --- the other parts ---------------------------------------------------------------------------

struct ContentTypes
{
    std::vector<std::pair<std::string, std::string>> defaults;  // extension, type
    std::vector<std::pair<std::string, std::string>> overrides; // part name, type
};

ContentTypes readContentTypes(ZipReader &zip)
{
    ContentTypes types;
    const std::size_t index = zip.find("[Content_Types].xml");
    if (index == ZipReader::npos)
        return types;
    const std::string text = zip.readAll(index, ReadLimits::kSmallPartBytes);
    MemorySource source(text);
    XmlReader xml(source, "[Content_Types].xml");
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token != XmlReader::Token::Start || xml.depth() != 2)
            continue;
        if (xml.localName() == "Default")
            types.defaults.emplace_back(xml.attribute("Extension"), xml.attribute("ContentType"));
        else if (xml.localName() == "Override")
            types.overrides.emplace_back(xml.attribute("PartName"), xml.attribute("ContentType"));
    }
    return types;
}

std::string writeContentTypes(const ContentTypes &types)
{
    std::string out(kXmlDeclaration);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto &[extension, type] : types.defaults)
        out += "<Default Extension=\"" + extension + "\" ContentType=\"" + type + "\"/>";
    for (const auto &[part, type] : types.overrides)
        out += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
    out += "</Types>";
    return out;
}

std::string writeRelationships(const std::vector<Relationship> &relationships)
{
    std::string out(kXmlDeclaration);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship &r : relationships) {
        out += "<Relationship Id=\"";
        appendEscapedAttribute(out, r.id);
        out += "\" Type=\"";
        appendEscapedAttribute(out, r.type);
        out += "\" Target=\"";
        if (!r.external)
            out += '/';
        appendEscapedAttribute(out, r.target);
        out += '"';
        if (r.external)
            out += " TargetMode=\"External\"";
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

std::string writeSharedStrings(const WorkbookData &book, ZipReader &zip, std::string &part)
{
    const std::size_t total = book.strings.items.size() + book.addedStrings.size();
    std::string added;
    std::string p;
    std::string original;
    RootPlaces root;
    if (!book.package.sharedStringsPart.empty()) {
        original = zip.readAll(zip.find(book.package.sharedStringsPart), ReadLimits::kStreamedPartBytes);
        root = findRoot(original, part);
        p = prefixOf(root.name);
    }
    // The tags around each entry are made once; a report adds tens of thousands of entries.
    const std::string open = '<' + p + "si><" + p + "t xml:space=\"preserve\">";
    const std::string close = "</" + p + "t></" + p + "si>";
    const auto appendEntries = [&](std::string &out) {
        std::size_t size = 0;
        for (const std::string &s : book.addedStrings)
            size += s.size() + open.size() + close.size() + 8;
        out.reserve(out.size() + size + 256);
        for (const std::string &s : book.addedStrings) {
            out += open;
            appendEscaped(out, s, true);
            out += close;
        }
    };
    const std::string counts =
        " count=\"" + std::to_string(total) + "\" uniqueCount=\"" + std::to_string(total) + '"';
    if (original.empty()) {
        // A new table: the entries go straight into the part.
        std::string out(kXmlDeclaration);
        out += "<sst xmlns=\"" + std::string(kMainNamespace) + '"' + counts + '>';
        appendEntries(out);
        out += "</sst>";
        return out;
    }
    appendEntries(added);
    const std::string start = rebuildStartTag(root.name, parseRawAttributes(root.rawAttributes),
                                              {"count", "uniqueCount"}, counts, false);
    std::vector<Splice> splices;
    if (root.selfClosing) {
        splices.push_back({root.startBegin, root.startEnd, start + added + "</" + root.name + '>'});
    } else {
        splices.push_back({root.startBegin, root.startEnd, start});
        splices.push_back({root.endBegin, root.endBegin, added});
    }
    return applySplices(original, std::move(splices));
}

} // namespace

std::string defaultStylesXml()
{
    std::string out(kXmlDeclaration);
    out += "<styleSheet xmlns=\"" + std::string(kMainNamespace) +
           "\"><fonts count=\"1\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family "
           "val=\"2\"/>"
           "<scheme val=\"minor\"/></font></fonts><fills count=\"2\"><fill><patternFill "
           "patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
           "count=\"1\"><border><left/><right/>"
           "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
           "fontId=\"0\" "
           "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
           "fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle "
           "name=\"Normal\" "
           "xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs count=\"0\"/><tableStyles count=\"0\" "
           "defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return out;
}

namespace {

// Appends the new fonts, borders and cell formats to their lists in the style part.
std::string writeStyles(const WorkbookData &book)
{
    // A workbook without a style part was read with these default styles.
    const std::string base = book.stylesXml.empty() ? defaultStylesXml() : book.stylesXml;
    const StyleTable &styles = book.styles;
    std::vector<Splice> splices;
    const auto section = [&](const StyleTable::Section &place, const std::vector<std::string> &items,
                             std::size_t existing, std::string_view name) {
        if (items.empty())
            return;
        std::string joined;
        for (const std::string &item : items)
            joined += item;
        const std::string p = styles.prefix;
        const std::string count = " count=\"" + std::to_string(existing + items.size()) + '"';
        if (!place.present) {
            failArgument("The style part has no list of " + std::string(name) + ".");
        }
        const std::size_t nameEnd = place.name.size() + 1;
        const std::string_view startTag =
            std::string_view(base).substr(place.startBegin, place.startEnd - place.startBegin);
        std::string_view raw =
            startTag.substr(nameEnd, startTag.size() - nameEnd - (place.selfClosing ? 2 : 1));
        const std::string start =
            rebuildStartTag(place.name, parseRawAttributes(raw), {"count"}, count, false);
        if (place.selfClosing) {
            splices.push_back({place.startBegin, place.startEnd, start + joined + "</" + place.name + '>'});
        } else {
            splices.push_back({place.startBegin, place.startEnd, start});
            splices.push_back({place.endBegin, place.endBegin, joined});
        }
    };
    // Items were counted against the workbook's own lists when they were made.
    const std::size_t fonts = book.styles.boldFonts.size() - book.addedFonts.size();
    const std::size_t borders = book.styles.borders.size() - book.addedBorders.size();
    const std::size_t formats = book.styles.formats.size() - book.addedXfs.size();
    section(styles.fontList, book.addedFonts, fonts, "fonts");
    section(styles.borderList, book.addedBorders, borders, "borders");
    section(styles.formatList, book.addedXfs, formats, "cell formats");
    return applySplices(base, std::move(splices));
}

std::string writeWorkbookPart(const WorkbookData &book, bool recalculate)
{
    const PackageInfo &package = book.package;
    const std::string &text = package.workbookXml;
    const RootPlaces root = findRoot(text, package.workbookPart);
    const std::string p = prefixOf(root.name);
    std::vector<Splice> splices;
    if (book.sheetsChanged) {
        std::string sheets = "<" + p + "sheets>";
        std::size_t worksheet = 0;
        const auto entry = [&](const SheetData &s) {
            sheets += "<" + p + "sheet name=\"";
            appendEscapedAttribute(sheets, s.name);
            sheets += '"';
            for (const auto &a : s.entryAttributes)
                sheets += ' ' + a.name + "=\"" + a.raw + '"';
            sheets += "/>";
        };
        for (const SheetEntry &e : package.sheets) {
            if (e.worksheet) {
                if (worksheet < book.sheets.size())
                    entry(sheetData(*book.sheets[worksheet++]));
            } else {
                sheets += text.substr(e.begin, e.end - e.begin);
            }
        }
        for (; worksheet < book.sheets.size(); ++worksheet)
            entry(sheetData(*book.sheets[worksheet]));
        sheets += "</" + p + "sheets>";
        splices.push_back({package.sheetsBegin, package.sheetsEnd, sheets});
    }
    if (recalculate) {
        const std::string calc = rebuildStartTag(p + "calcPr", book.calcAttributes, {"fullCalcOnLoad"},
                                                 " fullCalcOnLoad=\"1\"", true);
        if (package.calcPrBegin || package.calcPrEnd)
            splices.push_back({package.calcPrBegin, package.calcPrEnd, calc});
        else
            splices.push_back({package.calcPrInsert, package.calcPrInsert, calc});
    }
    return applySplices(text, std::move(splices));
}

} // namespace

// --- styles made here --------------------------------------------------------------------------

std::uint32_t WorkbookData::styleFor(const CellStyle &style)
{
    const std::uint32_t key = (style.bold ? 1u : 0u) | static_cast<std::uint32_t>(style.top) << 1 |
                              static_cast<std::uint32_t>(style.bottom) << 3 |
                              static_cast<std::uint32_t>(style.left) << 5 |
                              static_cast<std::uint32_t>(style.right) << 7;
    if (key == 0)
        return 0;
    if (const auto it = styleIndex.find(key); it != styleIndex.end())
        return it->second;
    std::uint32_t font = 0;
    if (style.bold) {
        if (boldFont == 0xFFFFFFFFu) {
            boldFont = static_cast<std::uint32_t>(styles.boldFonts.size());
            addedFonts.push_back("<" + styles.prefix + "font><" + styles.prefix + "b/><" + styles.prefix +
                                 "sz val=\"11\"/><" + styles.prefix + "color theme=\"1\"/><" + styles.prefix +
                                 "name val=\"Calibri\"/><" + styles.prefix + "family val=\"2\"/><" +
                                 styles.prefix + "scheme val=\"minor\"/></" + styles.prefix + "font>");
            styles.boldFonts.push_back(true);
        }
        font = boldFont;
    }
    std::uint32_t border = 0;
    if (style.top != BorderLine::None || style.bottom != BorderLine::None || style.left != BorderLine::None ||
        style.right != BorderLine::None) {
        border = static_cast<std::uint32_t>(styles.borders.size());
        const auto edge = [&](std::string_view name, BorderLine line) {
            std::string out = "<" + styles.prefix + std::string(name);
            switch (line) {
            case BorderLine::None:
                return out + "/>";
            case BorderLine::Thin:
                return out + " style=\"thin\"/>";
            case BorderLine::Medium:
                return out + " style=\"medium\"/>";
            case BorderLine::Thick:
                return out + " style=\"thick\"/>";
            }
            return out + "/>";
        };
        addedBorders.push_back("<" + styles.prefix + "border>" + edge("left", style.left) +
                               edge("right", style.right) + edge("top", style.top) +
                               edge("bottom", style.bottom) + edge("diagonal", BorderLine::None) + "</" +
                               styles.prefix + "border>");
        styles.borders.push_back({style.left, style.right, style.top, style.bottom});
    }
    CellFormat format;
    format.fontId = font;
    format.borderId = border;
    format.xml = "<" + styles.prefix + "xf numFmtId=\"0\" fontId=\"" + std::to_string(font) +
                 "\" fillId=\"0\" borderId=\"" + std::to_string(border) + "\" xfId=\"0\"" +
                 (font ? " applyFont=\"1\"" : "") + (border ? " applyBorder=\"1\"" : "") + "/>";
    addedXfs.push_back(format.xml);
    styles.formats.push_back(format);
    const auto index = static_cast<std::uint32_t>(styles.formats.size() - 1);
    styleIndex.emplace(key, index);
    return index;
}

std::uint32_t WorkbookData::withNumberFormat(std::uint32_t style, std::uint32_t numFmtId)
{
    const std::uint32_t current = style < styles.formats.size() ? styles.formats[style].numFmtId : 0;
    if (current == numFmtId)
        return style;
    const auto key = std::make_pair(static_cast<int>(numFmtId), style);
    if (const auto it = formatClones.find(key); it != formatClones.end())
        return it->second;
    CellFormat format = style < styles.formats.size() ? styles.formats[style] : CellFormat();
    std::string xml =
        format.xml.empty()
            ? "<" + styles.prefix + "xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
            : format.xml;
    // Rewrite the start tag of the copy with the new number format.
    std::size_t nameEnd = 1;
    while (nameEnd < xml.size() && xml[nameEnd] != ' ' && xml[nameEnd] != '/' && xml[nameEnd] != '>' &&
           xml[nameEnd] != '\t' && xml[nameEnd] != '\n' && xml[nameEnd] != '\r')
        ++nameEnd;
    std::size_t tagEnd = nameEnd;
    char quote = 0;
    for (; tagEnd < xml.size(); ++tagEnd) {
        const char c = xml[tagEnd];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    const bool selfClosing = tagEnd > 0 && xml[tagEnd - 1] == '/';
    const std::string name = xml.substr(1, nameEnd - 1);
    const std::string raw = xml.substr(nameEnd, tagEnd - nameEnd - (selfClosing ? 1 : 0));
    const std::string start = rebuildStartTag(
        name, parseRawAttributes(raw), {"numFmtId", "applyNumberFormat"},
        " numFmtId=\"" + std::to_string(numFmtId) + "\" applyNumberFormat=\"1\"", selfClosing);
    format.xml = start + xml.substr(tagEnd + 1);
    format.numFmtId = numFmtId;
    format.formatClass = builtinFormatClass(numFmtId);
    addedXfs.push_back(format.xml);
    styles.formats.push_back(format);
    const auto index = static_cast<std::uint32_t>(styles.formats.size() - 1);
    formatClones.emplace(key, index);
    return index;
}

// --- new workbooks -----------------------------------------------------------------------------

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

const std::string &newWorkbookBytes()
{
    static const std::string bytes = [] {
        ZipWriter zip;
        zip.add(
            "[Content_Types].xml",
            std::string(kXmlDeclaration) +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
                std::string(kWorksheetContent) + "\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" +
                std::string(kStylesContent) + "\"/></Types>");
        zip.add("_rels/.rels",
                std::string(kXmlDeclaration) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        zip.add("xl/workbook.xml",
                std::string(kXmlDeclaration) + "<workbook xmlns=\"" + std::string(kMainNamespace) +
                    "\" xmlns:r=\"" + std::string(kRelationshipNamespace) +
                    "\"><workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
                    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                    "<calcPr calcId=\"191029\"/></workbook>");
        zip.add("xl/_rels/workbook.xml.rels",
                std::string(kXmlDeclaration) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" +
                    std::string(kWorksheetType) +
                    "\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                    std::string(kStylesType) + "\" Target=\"styles.xml\"/></Relationships>");
        zip.add("xl/styles.xml", defaultStylesXml());
        zip.add("xl/worksheets/sheet1.xml", newSheetXml(true));
        return zip.finish();
    }();
    return bytes;
}

// --- the whole workbook ------------------------------------------------------------------------

std::string writeWorkbook(const WorkbookData &book)
{
    // A reader of its own: what a save unpacks must not use up the budget of reading.
    ZipReader zip(book.original);
    const PackageInfo &package = book.package;
    if (!book.modified)
        return book.original; // nothing changed: the same bytes

    std::vector<Relationship> relationships = package.workbookRelationships;
    ContentTypes types = readContentTypes(zip);
    std::map<std::string, std::string> replaced;        // folded part name -> new content
    std::map<std::string, const SheetData *> rewritten; // folded part name -> sheet written into it
    std::vector<std::pair<std::string, std::string>> addedParts;
    std::vector<const SheetData *> addedSheets;
    std::set<std::string> dropped;
    const auto fold = [](std::string s) {
        for (char &c : s) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    };
    bool relationshipsChanged = false;
    bool typesChanged = false;

    // Worksheets: changed ones are written anew, new ones added with their relationship and type.
    bool anySheetChanged = false;
    for (const auto &sheet : book.sheets) {
        const SheetData &s = sheetData(*sheet);
        if (!s.modified)
            continue;
        anySheetChanged = true;
        // Sheets are written straight into the archive below, in the order of its parts.
        if (!s.templateXml.empty() && zip.find(s.part) == ZipReader::npos) {
            addedSheets.push_back(&s);
            relationships.push_back({s.relationshipId, std::string(kWorksheetType), s.part, false});
            types.overrides.emplace_back("/" + s.part, std::string(kWorksheetContent));
            relationshipsChanged = typesChanged = true;
        } else {
            rewritten[fold(s.part)] = &s;
        }
    }

    // Shared strings: the table keeps its entries and gains the new ones at its end.
    if (!book.addedStrings.empty()) {
        std::string part =
            package.sharedStringsPart.empty() ? "xl/sharedStrings.xml" : package.sharedStringsPart;
        std::string content = writeSharedStrings(book, zip, part);
        if (package.sharedStringsPart.empty()) {
            std::string id;
            for (std::size_t n = relationships.size() + 1;; ++n) {
                id = "rId" + std::to_string(n);
                if (std::none_of(relationships.begin(), relationships.end(),
                                 [&](const Relationship &r) { return r.id == id; }))
                    break;
            }
            relationships.push_back({id, std::string(kSharedStringsType), part, false});
            types.overrides.emplace_back("/" + part, std::string(kSharedStringsContent));
            relationshipsChanged = typesChanged = true;
            addedParts.emplace_back(part, std::move(content));
        } else {
            replaced[fold(part)] = std::move(content);
        }
    }

    // Styles gain the formats made here.
    if (!book.addedXfs.empty()) {
        std::string content = writeStyles(book);
        if (package.stylesPart.empty()) {
            std::string id;
            for (std::size_t n = relationships.size() + 1;; ++n) {
                id = "rId" + std::to_string(n);
                if (std::none_of(relationships.begin(), relationships.end(),
                                 [&](const Relationship &r) { return r.id == id; }))
                    break;
            }
            relationships.push_back({id, std::string(kStylesType), "xl/styles.xml", false});
            types.overrides.emplace_back("/xl/styles.xml", std::string(kStylesContent));
            relationshipsChanged = typesChanged = true;
            addedParts.emplace_back("xl/styles.xml", std::move(content));
        } else {
            replaced[fold(package.stylesPart)] = std::move(content);
        }
    }

    // A calculation chain names formula cells by position; after changes it would mislead.
    if (anySheetChanged) {
        for (auto it = relationships.begin(); it != relationships.end();) {
            if (!it->external && hasRelationshipType(*it, "calcChain")) {
                dropped.insert(fold(it->target));
                types.overrides.erase(
                    std::remove_if(types.overrides.begin(), types.overrides.end(),
                                   [&](const auto &o) { return fold(o.first) == "/" + fold(it->target); }),
                    types.overrides.end());
                it = relationships.erase(it);
                relationshipsChanged = typesChanged = true;
            } else {
                ++it;
            }
        }
    }

    const bool recalculate = book.formulaCells > 0 && anySheetChanged;
    if (book.sheetsChanged || recalculate)
        replaced[fold(package.workbookPart)] = writeWorkbookPart(book, recalculate);
    if (relationshipsChanged)
        replaced[fold(relationshipsPartOf(package.workbookPart))] = writeRelationships(relationships);
    if (typesChanged)
        replaced[fold("[Content_Types].xml")] = writeContentTypes(types);

    ZipWriter out;
    for (std::size_t i = 0; i < zip.entryCount(); ++i) {
        std::string name = zip.name(i);
        std::string folded = fold(name);
        while (!folded.empty() && folded.front() == '/')
            folded.erase(0, 1);
        if (dropped.count(folded))
            continue;
        const auto it = replaced.find(folded);
        const auto sheet = rewritten.find(folded);
        if (sheet != rewritten.end()) {
            const auto source = zip.openStreamed(i, ReadLimits::kStreamedPartBytes);
            out.addStreamed(
                name, [&](ZipPartStream &stream) { writeSheet(book, *sheet->second, *source, stream); });
            rewritten.erase(sheet);
        } else if (it != replaced.end()) {
            out.add(name, std::move(it->second));
            replaced.erase(it);
        } else {
            out.copy(zip, i);
        }
    }
    if (!rewritten.empty())
        failCorrupted(Failure::MissingPart, rewritten.begin()->second->part, "the archive",
                      rewritten.begin()->second->name);
    for (const SheetData *s : addedSheets) {
        MemorySource source(s->templateXml);
        out.addStreamed(s->part, [&](ZipPartStream &stream) { writeSheet(book, *s, source, stream); });
    }
    for (auto &[name, content] : addedParts)
        out.add(name, std::move(content));
    return out.finish();
}

} // namespace xlsx
