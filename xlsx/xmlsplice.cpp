// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/xmlsplice.h"

#include "xlsx/bytesource.h"
#include "xlsx/xmlreader.h"

#include <algorithm>
#include <charconv>

namespace xlsx {

// Edits XML text by byte position and leaves the rest untouched. findRoot runs an XmlReader over a
// whole part and reports where the root's tags begin and end; those offsets can serve as Splice
// ranges. rebuildStartTag makes a new tag from attributes still in their raw form, and
// applySplices puts the new texts in place in one pass over the original text, so offsets refer to
// the text before any edit.
void appendNumber(std::string &out, std::uint64_t n)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

std::string applySplices(std::string_view text, std::vector<Splice> splices)
{
    // An insertion at the start of a replaced range goes before it.
    std::stable_sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::string out;
    // An upper bound: the replaced bytes are not taken off, so the appends below do not
    // reallocate.
    std::size_t reserve = text.size();
    for (const Splice &s : splices)
        reserve += s.with.size();
    out.reserve(reserve);
    std::uint64_t at = 0;
    for (const Splice &s : splices) {
        // A splice that starts before the end of the last one applied, or runs past the text, is
        // left out. In "abcdef", replacing 1 to 3 with "X" gives "aXdef"; another one from 2 to 4
        // would start before 3 and is skipped.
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
        // The raw value still carries its escapes, so escaping it again would change it.
        out += ' ' + a.name + "=\"" + a.raw + '"';
    }
    out += extra;
    out += selfClosing ? "/>" : ">";
    return out;
}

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
            // For a self-closing root endBegin and endEnd stay 0, so look at selfClosing before
            // using them.
            places.endBegin = xml.tokenBegin();
            places.endEnd = xml.tokenEnd();
        }
    }
    return places;
}

} // namespace xlsx
