// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/stylepart.h"

#include "xlsx/fail.h"
#include "xlsx/numberformats.h"
#include "xlsx/xmlsplice.h"
#include "xlsx/xmlwriter.h"

namespace xlsx {

// Reads a workbook's style part, hands out indexes of cell formats and writes the part back with
// the additions. styleFor builds a format from bold and border lines, while withNumberFormat
// copies one with another number format; both append to m_table and to the matching list of added
// elements in the same step. write puts those elements at the end of their lists, so an index
// handed out earlier is the element's place in the written part. Empty text stands for the default
// styles, and m_xml must be initialised before m_table, which is read from it.
StylePart::StylePart(std::string xml, const std::string &part)
    : m_xml(std::move(xml)), m_part(part),
      m_table(readStyles(m_xml.empty() ? defaultStylesXml() : m_xml, part))
{
}

// Each list that styleFor adds to starts with one entry, so index 0 is the plain font, border and
// format and additions start at 1. The two fills are the pair that spreadsheet programs reserve.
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

// Appends the new fonts, borders and cell formats to their lists in the style part.
std::string StylePart::write() const
{
    // A workbook without a style part was read with these default styles.
    const std::string base = m_xml.empty() ? defaultStylesXml() : m_xml;
    const StyleTable &styles = m_table;
    std::vector<Splice> splices;
    const auto section = [&](const StyleTable::Section &place, const std::vector<std::string> &items,
                             std::size_t existing, std::string_view name) {
        // A list with nothing new keeps its bytes, and may even be absent.
        if (items.empty())
            return;
        std::string joined;
        for (const std::string &item : items)
            joined += item;
        const std::string p = styles.prefix;
        const std::string count = " count=\"" + std::to_string(existing + items.size()) + '"';
        if (!place.present)
            failCorrupted(Failure::WrongPart, m_part, "no list of " + std::string(name));
        const std::size_t nameEnd = place.name.size() + 1;
        // The offsets were taken from the same text as base, so they fit it. For a start tag named
        // cellXfs with count="5", 19 characters long, nameEnd is 8 and raw gets 19 - 8 - 1 = 10
        // characters: the space and the attribute. A self-closing tag ends in two characters, so 2
        // are taken off.
        const std::string_view startTag =
            std::string_view(base).substr(place.startBegin, place.startEnd - place.startBegin);
        std::string_view raw =
            startTag.substr(nameEnd, startTag.size() - nameEnd - (place.selfClosing ? 2 : 1));
        const std::string start =
            rebuildStartTag(place.name, parseRawAttributes(raw), {"count"}, count, false);
        if (place.selfClosing) {
            // An empty list written as one tag is opened to take the items and an end tag.
            splices.push_back({place.startBegin, place.startEnd, start + joined + "</" + place.name + '>'});
        } else {
            splices.push_back({place.startBegin, place.startEnd, start});
            // An empty range makes this an insertion just before the end tag, after the existing
            // items, whose indexes therefore stay the same.
            splices.push_back({place.endBegin, place.endBegin, joined});
        }
    };
    // Items were counted against the workbook's own lists when they were made.
    const std::size_t fonts = m_table.boldFonts.size() - m_addedFonts.size();
    const std::size_t borders = m_table.borders.size() - m_addedBorders.size();
    // With 14 formats in the table and 3 of them added, 11 were there before, and the new count is
    // 11 + 3 = 14. This holds only while both lists grow together.
    const std::size_t formats = m_table.formats.size() - m_addedXfs.size();
    section(styles.fontList, m_addedFonts, fonts, "fonts");
    section(styles.borderList, m_addedBorders, borders, "borders");
    section(styles.formatList, m_addedXfs, formats, "cell formats");
    return applySplices(base, std::move(splices));
}

// Equal styles share one format through m_styleIndex, but formats and borders already in the
// workbook are not searched for a match.
std::uint32_t StylePart::styleFor(const CellStyle &style)
{
    // Bold takes bit 0 and each edge two bits, so a line's value must stay below 4. Bold with a
    // top line of value 2 gives 1 | 2 << 1 = 5.
    const std::uint32_t key = (style.bold ? 1u : 0u) | static_cast<std::uint32_t>(style.top) << 1 |
                              static_cast<std::uint32_t>(style.bottom) << 3 |
                              static_cast<std::uint32_t>(style.left) << 5 |
                              static_cast<std::uint32_t>(style.right) << 7;
    // Neither bold nor any line: the workbook's first format serves.
    if (key == 0)
        return 0;
    if (const auto it = m_styleIndex.find(key); it != m_styleIndex.end())
        return it->second;
    std::uint32_t font = 0;
    if (style.bold) {
        // The value with all bits set means that no bold font has been added yet; later bold
        // styles share the one made here.
        if (m_boldFont == 0xFFFFFFFFu) {
            m_boldFont = static_cast<std::uint32_t>(m_table.boldFonts.size());
            m_addedFonts.push_back("<" + m_table.prefix + "font><" + m_table.prefix + "b/><" +
                                   m_table.prefix + "sz val=\"11\"/><" + m_table.prefix +
                                   "color theme=\"1\"/><" + m_table.prefix + "name val=\"Calibri\"/><" +
                                   m_table.prefix + "family val=\"2\"/><" + m_table.prefix +
                                   "scheme val=\"minor\"/></" + m_table.prefix + "font>");
            m_table.boldFonts.push_back(true);
        }
        font = m_boldFont;
    }
    std::uint32_t border = 0;
    if (style.top != BorderLine::None || style.bottom != BorderLine::None || style.left != BorderLine::None ||
        style.right != BorderLine::None) {
        // The index is taken before the border is appended, so it is the new border's own place.
        border = static_cast<std::uint32_t>(m_table.borders.size());
        const auto edge = [&](std::string_view name, BorderLine line) {
            std::string out = "<" + m_table.prefix + std::string(name);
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
        // The edges must come in this order, which the file format's schema fixes.
        m_addedBorders.push_back("<" + m_table.prefix + "border>" + edge("left", style.left) +
                                 edge("right", style.right) + edge("top", style.top) +
                                 edge("bottom", style.bottom) + edge("diagonal", BorderLine::None) + "</" +
                                 m_table.prefix + "border>");
        m_table.borders.push_back({style.left, style.right, style.top, style.bottom});
    }
    CellFormat format;
    format.fontId = font;
    format.borderId = border;
    format.xml = "<" + m_table.prefix + "xf numFmtId=\"0\" fontId=\"" + std::to_string(font) +
                 "\" fillId=\"0\" borderId=\"" + std::to_string(border) + "\" xfId=\"0\"" +
                 (font ? " applyFont=\"1\"" : "") + (border ? " applyBorder=\"1\"" : "") + "/>";
    m_addedXfs.push_back(format.xml);
    m_table.formats.push_back(format);
    // The format was just appended, so the last place is its index.
    const auto index = static_cast<std::uint32_t>(m_table.formats.size() - 1);
    m_styleIndex.emplace(key, index);
    return index;
}

// Leaves the given format alone, since other cells may use it, and returns the index of a copy.
std::uint32_t StylePart::withNumberFormat(std::uint32_t style, std::uint32_t numFmtId)
{
    // A style outside the table counts as having number format 0.
    const std::uint32_t current = style < m_table.formats.size() ? m_table.formats[style].numFmtId : 0;
    if (current == numFmtId)
        return style;
    // The style is part of the key because the copy also keeps its font, fill and border.
    const auto key = std::make_pair(static_cast<int>(numFmtId), style);
    if (const auto it = m_formatClones.find(key); it != m_formatClones.end())
        return it->second;
    // Copied by value, so the table can grow below without touching it.
    CellFormat format = style < m_table.formats.size() ? m_table.formats[style] : CellFormat();
    std::string xml =
        format.xml.empty()
            ? "<" + m_table.prefix + "xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
            : format.xml;
    // Rewrite the start tag of the copy with the new number format.
    std::size_t nameEnd = 1;
    // Starts behind the opening bracket and stops at the end of the name, which is kept with its
    // prefix.
    while (nameEnd < xml.size() && xml[nameEnd] != ' ' && xml[nameEnd] != '/' && xml[nameEnd] != '>' &&
           xml[nameEnd] != '\t' && xml[nameEnd] != '\n' && xml[nameEnd] != '\r')
        ++nameEnd;
    std::size_t tagEnd = nameEnd;
    char quote = 0;
    // A closing bracket may stand inside a quoted attribute value, so only one outside quotes ends
    // the tag.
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
    // What follows the start tag, such as an alignment element, is carried over unchanged.
    format.xml = start + xml.substr(tagEnd + 1);
    format.numFmtId = numFmtId;
    // The parsed fields must follow the new text, or a later call with this index would compare
    // against the old number format.
    format.formatClass = builtinFormatClass(numFmtId);
    m_addedXfs.push_back(format.xml);
    m_table.formats.push_back(format);
    const auto index = static_cast<std::uint32_t>(m_table.formats.size() - 1);
    m_formatClones.emplace(key, index);
    return index;
}

} // namespace xlsx
