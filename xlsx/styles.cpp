// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/styles.h"

#include "xlsx/fail.h"
#include "xlsx/xmlreader.h"

#include <charconv>
#include <unordered_map>

namespace xlsx {

namespace {

// Reads a decimal index. Empty text, text without leading digits and a number past 32 bits give 0,
// since from_chars leaves v alone on an error; "12x" gives 12.
std::uint32_t toIndex(std::string_view s)
{
    std::uint32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The result points into the given table, so it must not outlive it. Sections no style is appended
// to, such as fills, give null and their position is not recorded.
StyleTable::Section *sectionOf(StyleTable &table, std::string_view name)
{
    if (name == "fonts")
        return &table.fontList;
    if (name == "borders")
        return &table.borderList;
    if (name == "cellXfs")
        return &table.formatList;
    return nullptr;
}

// Empty text counts as true because a bare <b/> switches bold on; only a written value such as "0"
// or "false" switches it off.
bool isTrue(std::string_view v)
{
    return v.empty() || v == "1" || v == "true" || v == "on";
}

} // namespace

// Folds the border styles into four weights. Whatever is not listed, "dashed" or an unknown name
// alike, becomes Thin, so a line that is there never vanishes.
BorderLine borderLineFromName(std::string_view style)
{
    if (style.empty() || style == "none")
        return BorderLine::None;
    if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" ||
        style == "mediumDashDotDot" || style == "slantDashDot")
        return BorderLine::Medium;
    if (style == "thick" || style == "double")
        return BorderLine::Thick;
    return BorderLine::Thin;
}

// Follows the format's font and border indexes. These come straight from the part, so each is
// checked: a bad style gives the default CellStyle, a bad font reads as not bold and a bad border
// as no lines.
CellStyle StyleTable::cellStyle(std::uint32_t style) const
{
    CellStyle out;
    if (style >= formats.size())
        return out;
    const CellFormat &f = formats[style];
    out.bold = f.fontId < boldFonts.size() && boldFonts[f.fontId];
    if (f.borderId < borders.size()) {
        const Border &b = borders[f.borderId];
        out.left = b.left;
        out.right = b.right;
        out.top = b.top;
        out.bottom = b.bottom;
    }
    return out;
}

// Reads the part in one pass, steered by element depth: 1 is the root, 2 a list, 3 an entry, 4 a
// property of an entry. Number formats are resolved after the pass.
StyleTable readStyles(std::string_view text, const std::string &part, std::uint64_t memoryBudget)
{
    StyleTable table;
    // The part itself and what is kept of each of its entries.
    std::uint64_t kept = text.size();
    // Adds to the running total; a total equal to the budget still passes. The shift by 20 turns
    // bytes into MB for the message.
    const auto keep = [&](std::uint64_t bytes) {
        kept += bytes;
        if (kept > memoryBudget)
            failLimit(Failure::PartTooLarge, part,
                      "The styles need more than " + std::to_string(memoryBudget >> 20) + " MB.",
                      memoryBudget >> 20);
    };
    MemorySource source(text);
    XmlReader xml(source, part);
    std::unordered_map<std::uint32_t, FormatClass> custom;
    std::string section; // the child of the style sheet being read
    std::string scratch;
    bool inFont = false;
    bool inBorder = false;
    std::uint64_t xfBegin = 0;
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token == XmlReader::Token::End) {
            if (xml.depth() == 2) {
                // Offset of the closing tag, where new entries can go in. A self-closing list has
                // no such tag, so endBegin stays 0.
                if (StyleTable::Section *place = sectionOf(table, section); place && !xml.selfClosing())
                    place->endBegin = xml.tokenBegin();
                section.clear();
            }
            if (xml.depth() == 3) {
                inFont = false;
                inBorder = false;
                // The copy waits for the end of the element, so that children of the xf, such as
                // its alignment, are in it too.
                if (section == "cellXfs" && xml.localName() == "xf" && !table.formats.empty()) {
                    const std::uint64_t begin = xfBegin;
                    table.formats.back().xml = std::string(text.substr(begin, xml.tokenEnd() - begin));
                    keep(table.formats.back().xml.size());
                }
            }
            continue;
        }
        if (token != XmlReader::Token::Start)
            continue;
        const auto name = xml.localName();
        const std::size_t depth = xml.depth();
        if (depth == 1) {
            if (name != "styleSheet")
                xml.fail(Failure::WrongPart, "no style sheet");
            // Cuts the local name off the full one: "x:styleSheet" has 12 characters, "styleSheet"
            // 10, which leaves "x:".
            table.prefix = std::string(xml.name().substr(0, xml.name().size() - name.size()));
        } else if (depth == 2) {
            section.assign(name);
            if (StyleTable::Section *place = sectionOf(table, section)) {
                place->present = true;
                place->selfClosing = xml.selfClosing();
                place->name = std::string(xml.name());
                place->startBegin = xml.tokenBegin();
                place->startEnd = xml.tokenEnd();
            }
        } else if (depth == 3) {
            if (section == "numFmts" && name == "numFmt") {
                const auto id = toIndex(xml.attribute("numFmtId"));
                // A repeated id takes the last code. The charge below is an estimate: the pair and
                // two pointers for its map node.
                custom[id] = classifyFormatCode(xml.decode(xml.attribute("formatCode"), scratch));
                keep(sizeof(std::pair<std::uint32_t, FormatClass>) + 2 * sizeof(void *));
            } else if (section == "cellXfs" && name == "xf") {
                CellFormat f;
                f.numFmtId = toIndex(xml.attribute("numFmtId"));
                f.fontId = toIndex(xml.attribute("fontId"));
                f.borderId = toIndex(xml.attribute("borderId"));
                xfBegin = xml.tokenBegin();
                // Cells name a format by its position, so every xf is pushed, whatever its
                // attributes hold.
                table.formats.push_back(f);
                keep(sizeof(CellFormat));
            } else if (section == "fonts" && name == "font") {
                table.boldFonts.push_back(false);
                keep(1);
                inFont = true;
            } else if (section == "borders" && name == "border") {
                table.borders.emplace_back();
                keep(sizeof(StyleTable::Border));
                inBorder = true;
            }
        } else if (depth == 4) {
            if (inFont && name == "b")
                table.boldFonts.back() = isTrue(xml.attribute("val"));
            if (inBorder) {
                // Only the four sides are kept; a diagonal is passed over. "start" and "end" are
                // taken as left and right.
                const BorderLine line = borderLineFromName(xml.attribute("style"));
                auto &b = table.borders.back();
                if (name == "left" || name == "start")
                    b.left = line;
                else if (name == "right" || name == "end")
                    b.right = line;
                else if (name == "top")
                    b.top = line;
                else if (name == "bottom")
                    b.bottom = line;
            }
        }
    }
    // The part's own formats win over the built-in meaning of the same id.
    for (CellFormat &f : table.formats) {
        const auto it = custom.find(f.numFmtId);
        f.formatClass = it != custom.end() ? it->second : builtinFormatClass(f.numFmtId);
    }
    table.keptBytes = kept;
    return table;
}

} // namespace xlsx
