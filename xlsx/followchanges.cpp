// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/followchanges.h"

#include "xlsx/utf8.h"
#include "xlsx/xmlwriter.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace xlsx {

namespace {

// Rewrites the places of a sheet held in a formula or in XML text so that they follow inserted and
// removed rows and columns. followInXml starts follow, which copies the XML from tag to tag
// without building a tree and changes the attributes and element texts listed in PlacesInXml.
// Formulas and ranges end up in followFormula, which runs them through adjustReferences change by
// change; bare numbers go through followNumber. The order of the changes matters, because each one
// is applied to the result of those before it. A removed place is reported through anchorGone,
// which decides whether the enclosing anchored element is kept.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "x:sqref" gives "sqref", and a name without a colon comes back whole. The result is a view into
// the argument, so it lives no longer than the text it came from.
std::string_view localName(std::string_view qualified)
{
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool named(const std::vector<std::string_view> &names, std::string_view qualified)
{
    return std::find(names.begin(), names.end(), localName(qualified)) != names.end();
}

// The text of character data or an attribute value with its references decoded.
std::string decoded(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        const std::size_t semicolon = raw.find(';', i);
        // An "&" with no ";" anywhere after it cannot be a reference and is kept as a plain
        // character.
        if (semicolon == std::string_view::npos) {
            out += raw[i];
            continue;
        }
        const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
        if (entity == "amp")
            out += '&';
        else if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            std::uint32_t value = 0;
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            const auto r =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
            // The whole of the digits must parse: "&#x41;" reads "41" in base 16 as 65, the letter
            // A, while "&#4z;" stops early and is copied as written.
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
                out.append(raw.substr(i, semicolon - i + 1));
            } else {
                appendUtf8(out, static_cast<char32_t>(value));
            }
        } else {
            out.append(raw.substr(i, semicolon - i + 1));
        }
        i = semicolon;
    }
    return out;
}

// A range list of the sheet after the changes; ranges removed whole are left out.
std::string followRanges(std::string_view list, const std::string &sheet,
                         const std::vector<StructureChange> &changes)
{
    std::string out;
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isSpace(list[i]))
            ++i;
        std::size_t end = i;
        while (end < list.size() && !isSpace(list[end]))
            ++end;
        if (end > i) {
            // Each range is treated as a small formula on the sheet. With row 5 removed (`at` is
            // 4), "A1:B2 D5" keeps "A1:B2", while "D5" turns into "#REF!" and is dropped. The
            // result is empty when nothing survives, which callers take as the sign that the place
            // is gone.
            const std::string range = followFormula(list.substr(i, end - i), sheet, changes);
            if (range.find("#REF!") == std::string::npos) {
                if (!out.empty())
                    out += ' ';
                out += range;
            }
        }
        i = end;
    }
    return out;
}

// A row or column number from 0 after the changes; nothing when its row or column was removed.
std::optional<std::int64_t> followNumber(std::int64_t n, Axis axis, const std::string &sheet,
                                         const std::vector<StructureChange> &changes)
{
    // `n` is carried from one change to the next. Starting at 5, removing row 2 gives 4, and a
    // following removal of row 4 then hits it and returns nothing.
    for (const StructureChange &c : changes) {
        if (c.axis != axis || c.sheet != sheet)
            continue;
        if (c.delta > 0 && n >= c.at)
            ++n;
        else if (c.delta < 0 && n == c.at)
            return std::nullopt;
        else if (c.delta < 0 && n > c.at)
            --n;
    }
    return n;
}

// A note's box, "column, offset, row, offset" twice, after the changes. A corner on a removed row
// or column stays on the one that took its place.
std::string followBox(const std::string &text, const std::string &sheet,
                      const std::vector<StructureChange> &changes)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t comma = text.find(',');; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // A box that does not have exactly eight parts is returned untouched, since the meaning of a
    // part rests on its position.
    if (parts.size() != 8)
        return text;
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        std::string_view part = parts[k];
        const std::size_t lead = part.find_first_not_of(" \t\r\n");
        const std::string_view digits = lead == std::string_view::npos ? part : part.substr(lead);
        std::int64_t n = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // Parts 0 and 4 are columns and parts 2 and 6 are rows; the odd parts are offsets inside a
        // cell, which no change moves. Leading white space was skipped above because from_chars
        // does not accept it, and it is put back in front of the new number.
        if (k % 2 == 0 && r.ec == std::errc()) {
            const std::optional<std::int64_t> moved =
                followNumber(n, k % 4 == 0 ? Axis::Columns : Axis::Rows, sheet, changes);
            out += std::string(part.substr(0, lead == std::string_view::npos ? 0 : lead)) +
                   std::to_string(moved ? *moved : n);
        } else {
            out += part;
        }
        if (k + 1 < parts.size())
            out += ',';
    }
    return out;
}

// The end of the tag that starts at `lt` (one past its ">"), quotes respected; npos when unclosed.
std::size_t tagEnd(std::string_view xml, std::size_t lt)
{
    // Holds the quote character that opened the current attribute value, or 0 outside one. A ">"
    // inside a value, as in <a b="x>y">, therefore does not end the tag.
    char quote = 0;
    for (std::size_t i = lt + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::string_view tagName(std::string_view tag)
{
    // Start and end tags give the same name, prefix included, so elementEnd can compare them
    // directly. The tag must not be empty, because its first character is read here.
    std::size_t i = tag.front() == '<' ? 1 : 0;
    if (i < tag.size() && tag[i] == '/')
        ++i;
    std::size_t end = i;
    while (end < tag.size() && !isSpace(tag[end]) && tag[end] != '>' && tag[end] != '/')
        ++end;
    return tag.substr(i, end - i);
}

// The start tag with its range attributes followed; nothing when one of them is left empty.
std::optional<std::string> followStartTag(std::string_view tag, const PlacesInXml &places,
                                          const std::vector<StructureChange> &changes)
{
    if (places.rangeAttributes.empty())
        return std::string(tag);
    std::string out;
    std::size_t i = 1 + tagName(tag).size();
    out.append(tag.substr(0, i));
    while (i < tag.size()) {
        const std::size_t eq = tag.find('=', i);
        // When no further attribute can be read, the loop stops and the rest of the tag, normally
        // ">" or "/>", is copied as it stands after the loop.
        if (eq == std::string_view::npos)
            break;
        std::size_t q = eq + 1;
        while (q < tag.size() && tag[q] != '"' && tag[q] != '\'')
            ++q;
        const std::size_t close = q < tag.size() ? tag.find(tag[q], q + 1) : std::string_view::npos;
        if (close == std::string_view::npos)
            break;
        // The slice begins right after the previous value's closing quote, so it carries the white
        // space between attributes, which has to go before the name is compared.
        std::string_view name = tag.substr(i, eq - i);
        while (!name.empty() && isSpace(name.front()))
            name.remove_prefix(1);
        while (!name.empty() && isSpace(name.back()))
            name.remove_suffix(1);
        if (named(places.rangeAttributes, name)) {
            const std::string ranges =
                followRanges(decoded(tag.substr(q + 1, close - q - 1)), places.onSheet, changes);
            // Returning nothing tells follow to leave out the element together with its content.
            if (ranges.empty())
                return std::nullopt;
            // Copies everything from the white space before the name through the opening quote, so
            // the spacing and the kind of quote stay as written.
            out.append(tag.substr(i, q + 1 - i));
            appendEscapedAttribute(out, ranges);
            out += tag[q];
        } else {
            out.append(tag.substr(i, close + 1 - i));
        }
        i = close + 1;
    }
    out.append(tag.substr(i));
    return out;
}

// One past the end tag that closes the element whose start tag ends at `from`.
std::size_t elementEnd(std::string_view xml, std::size_t from, std::string_view name)
{
    // Starts at 1 for the element whose start tag has already been passed. In <a><a/><a></a></a>
    // the self-closing tag is ignored, the inner pair takes the depth to 2 and back to 1, and the
    // last tag ends the loop at 0. Unclosed input runs to the end of the text.
    int depth = 1;
    std::size_t i = from;
    while (depth > 0) {
        const std::size_t lt = xml.find('<', i);
        if (lt == std::string_view::npos)
            return xml.size();
        const std::size_t gt = tagEnd(xml, lt);
        if (gt == std::string_view::npos)
            return xml.size();
        const std::string_view tag = xml.substr(lt, gt - lt);
        if (tagName(tag) == name && tag[1] != '!' && tag[1] != '?') {
            if (tag[1] == '/')
                --depth;
            else if (tag[tag.size() - 2] != '/')
                ++depth;
        }
        i = gt;
    }
    return i;
}

} // namespace

std::string followFormula(std::string_view formula, std::string_view onSheet,
                          const std::vector<StructureChange> &changes)
{
    std::string text(formula);
    for (const StructureChange &c : changes) {
        const bool same = !onSheet.empty() && c.sheet == onSheet;
        // Without a "!" no reference can name another sheet, so a change made on a different sheet
        // cannot touch this formula.
        if (!same && text.find('!') == std::string::npos)
            continue;
        text = adjustReferences(text, same, c.sheet, c.axis, c.at, c.delta);
    }
    return text;
}

namespace {

// Calls itself for the content of an anchored element. It sets anchorGone but never clears it, so
// the caller must pass it in as false.
std::string follow(std::string_view xml, const PlacesInXml &places,
                   const std::vector<StructureChange> &changes, bool &anchorGone)
{
    std::string out;
    out.reserve(xml.size() + 64);
    std::size_t i = 0;
    while (i < xml.size()) {
        const std::size_t lt = xml.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(xml.substr(i));
            break;
        }
        out.append(xml.substr(i, lt - i));
        // Comments, declarations and CDATA stay as they are.
        for (const auto &[open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                          {"<![CDATA[", "]]>"},
                                          {"<?", "?>"}}) {
            if (xml.substr(lt, open.size()) == open) {
                // An unclosed comment, CDATA section or instruction takes the rest of the text
                // with it, copied unchanged.
                const std::size_t end = xml.find(close, lt + open.size());
                const std::size_t stop = end == std::string_view::npos ? xml.size() : end + close.size();
                out.append(xml.substr(lt, stop - lt));
                i = stop;
                break;
            }
        }
        // `i` has moved past `lt` when one of the three forms above was copied; the `break` there
        // leaves just the inner loop.
        if (i > lt)
            continue;
        const std::size_t gt = tagEnd(xml, lt);
        if (gt == std::string_view::npos) {
            out.append(xml.substr(lt));
            break;
        }
        const std::string_view tag = xml.substr(lt, gt - lt);
        i = gt;
        if (tag.size() < 3 || tag[1] == '/' || tag[1] == '!') {
            out.append(tag);
            continue;
        }
        const std::string_view name = tagName(tag);
        const bool selfClosing = tag[tag.size() - 2] == '/';
        const std::optional<std::string> start = followStartTag(tag, places, changes);
        if (!start) {
            // A self-closing element has no content, so dropping its tag is enough; otherwise the
            // scan jumps past the matching end tag.
            if (!selfClosing)
                i = elementEnd(xml, gt, name);
            continue;
        }
        if (!selfClosing && named(places.anchoredElements, name)) {
            const std::size_t end = elementEnd(xml, gt, name);
            PlacesInXml inner = places;
            // The nested call starts at this same start tag, so with the list left in place it
            // would recurse without end. It also means that a place lost in a nested anchored
            // element removes the outermost one.
            inner.anchoredElements.clear();
            bool gone = false;
            // Works from the source text and not from `start`, so the changes are applied to the
            // start tag's attributes once.
            std::string element = follow(xml.substr(lt, end - lt), inner, changes, gone);
            if (!gone)
                out += element;
            i = end;
            continue;
        }
        out += *start;
        if (selfClosing)
            continue;
        const bool formula = named(places.formulaElements, name);
        const bool row = named(places.rowElements, name);
        const bool column = named(places.columnElements, name);
        const bool ranges = named(places.rangeElements, name);
        const bool box = named(places.boxElements, name);
        if (!formula && !row && !column && !ranges && !box)
            continue;
        // Their text runs to the next tag: character data only.
        const std::size_t next = xml.find('<', gt);
        // Text followed by anything but an end tag is not rewritten here; the loop goes on from
        // just after the start tag and handles what it finds.
        if (next == std::string_view::npos || xml.substr(next, 2) != "</")
            continue;
        const std::string text = decoded(xml.substr(gt, next - gt));
        if (formula) {
            appendEscaped(out, followFormula(text, places.onSheet, changes));
        } else if (box) {
            out += followBox(text, places.onSheet, changes);
        } else if (ranges) {
            const std::string moved = followRanges(text, places.onSheet, changes);
            // The old text is written back below when no range is left. That matters outside an
            // anchored element, where nobody drops the element and an empty list would otherwise
            // be left behind.
            if (moved.empty())
                anchorGone = true;
            appendEscaped(out, moved.empty() ? text : moved);
        } else {
            std::int64_t n = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
            const std::optional<std::int64_t> moved =
                r.ec == std::errc()
                    ? followNumber(n, row ? Axis::Rows : Axis::Columns, places.onSheet, changes)
                    : std::nullopt;
            if (!moved)
                anchorGone = true;
            out += moved ? std::to_string(*moved) : text;
        }
        // Resumes at the end tag, so the old text is not copied after the new one.
        i = next;
    }
    return out;
}

} // namespace

std::string followInXml(std::string_view xml, const PlacesInXml &places,
                        const std::vector<StructureChange> &changes)
{
    // Needed for the call but not read afterwards: at the top level there is no anchored element
    // to drop.
    bool anchorGone = false;
    return follow(xml, places, changes, anchorGone);
}

} // namespace xlsx
