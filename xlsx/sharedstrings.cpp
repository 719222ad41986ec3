// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/sharedstrings.h"

#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/utf8.h"
#include "xlsx/xmlreader.h"

#include <charconv>

namespace xlsx {

namespace {

// Reads the shared-string table into a list of texts whose position is the index that cells refer
// to. readSharedStrings walks the XML, gathers the text of one item in a single buffer, and on its
// closing tag cleans the text, checks the limits and stores it. finishCellText does the cleaning
// in a fixed order: escapes are decoded first, then CR LF pairs are joined.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of an escape "_xHHHH_" at i, or -1.
int escapeAt(const std::string &s, std::size_t i)
{
    // An escape is seven characters long, and the size test comes first so that the later indexes
    // stay in range. "_x000D_" gives 13.
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_')
        return -1;
    int value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hexValue(s[k]);
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

} // namespace

// The order matters: a carriage return written as "_x000D_" before a line feed is only recognised
// as a pair once it is decoded.
void finishCellText(std::string &text)
{
    decodeEscapes(text);
    joinCrLf(text);
}

// One pass from left to right, and decoded output is not scanned again. So "_x005F_x000D_" yields
// an underscore followed by the plain text "x000D_", which is how a literal "_x000D_" is kept.
void decodeEscapes(std::string &text)
{
    if (text.find("_x") != std::string::npos) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const int unit = escapeAt(text, i);
            if (unit < 0) {
                out += text[i++];
                continue;
            }
            // A high surrogate needs a second escape right behind it. D83D and DE00 give 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600, and both escapes, 14 characters, are consumed.
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = escapeAt(text, i + 7);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    appendUtf8(out,
                               static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                    i += 14;
                    continue;
                }
                out.append(text, i, 7); // a lone surrogate stays as written
                i += 7;
                continue;
            }
            // A low surrogate without its partner and the zero character also stay as written.
            if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit == 0) {
                out.append(text, i, 7);
                i += 7;
                continue;
            }
            appendUtf8(out, static_cast<char32_t>(unit));
            i += 7;
        }
        text.swap(out);
    }
}

// Only a carriage return directly before a line feed is dropped; one standing alone is kept.
void joinCrLf(std::string &text)
{
    if (text.find('\r') != std::string::npos) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                continue;
            out += text[i];
        }
        text.swap(out);
    }
}

void readSharedStrings(ByteSource &source, const std::string &part, SharedStrings &out,
                       std::uint64_t memoryBudget)
{
    std::uint64_t kept = 0;
    XmlReader xml(source, part);
    std::string current;
    bool inItem = false;
    std::size_t itemDepth = 0;
    std::size_t textDepth = 0; // depth of the <t> being read, 0 when none
    std::size_t phoneticDepth = 0;
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token == XmlReader::Token::Start) {
            const auto name = xml.localName();
            if (xml.depth() == 1) {
                if (name != "sst")
                    xml.fail(Failure::WrongPart, "no shared-string table");
                const auto count = xml.attribute("uniqueCount");
                std::size_t expected = 0;
                // The declared count is only a hint for reserving. Unreadable text leaves expected
                // at 0, and a count beyond the limits is ignored, so a wrong number cannot force a
                // huge allocation.
                std::from_chars(count.data(), count.data() + count.size(), expected);
                if (expected > 0 && expected <= ReadLimits::kSharedStrings &&
                    expected <= memoryBudget / sizeof(std::string_view))
                    out.items.reserve(expected);
            } else if (xml.depth() == 2 && name == "si") {
                inItem = true;
                itemDepth = 2;
                current.clear();
            } else if (inItem && name == "rPh") {
                // Text inside rPh is a reading aid and not part of the string. The depth of the
                // outermost rPh is remembered, and text elements are skipped until it closes.
                if (!phoneticDepth)
                    phoneticDepth = xml.depth();
            } else if (inItem && name == "t" && !phoneticDepth) {
                textDepth = xml.depth();
            }
        } else if (token == XmlReader::Token::End) {
            if (inItem && xml.depth() == itemDepth && xml.localName() == "si") {
                inItem = false;
                finishCellText(current);
                if (out.items.size() >= ReadLimits::kSharedStrings)
                    failLimit(Failure::TooManySharedStrings, part,
                              "More than " + std::to_string(ReadLimits::kSharedStrings) + " shared strings.",
                              ReadLimits::kSharedStrings);
                // Each item is charged its text plus one view, so even empty strings use up the
                // budget. The check comes before the text is stored.
                kept += current.size() + sizeof(std::string_view);
                if (kept > memoryBudget)
                    failLimit(Failure::SharedStringsTooLarge, part,
                              "The shared strings need more than " + std::to_string(memoryBudget >> 20) +
                                  " MB.",
                              memoryBudget >> 20);
                // Empty items are stored too; leaving one out would shift the index of those after
                // it.
                out.items.push_back(out.arena.store(current));
            } else if (phoneticDepth && xml.depth() == phoneticDepth) {
                phoneticDepth = 0;
            } else if (textDepth && xml.depth() == textDepth) {
                textDepth = 0;
            }
        } else if (token == XmlReader::Token::Text && textDepth && xml.depth() == textDepth) {
            // Text is appended across all runs of an item, so runs holding "Hel" and "lo" become
            // "Hello". The length is checked after each piece, which stops an oversized item
            // before its end is reached.
            xml.appendText(current);
            if (current.size() > ReadLimits::kTokenBytes)
                failLimit(Failure::TextTooLong, part,
                          "A shared string is longer than " + std::to_string(ReadLimits::kTokenBytes >> 20) +
                              " MB.",
                          ReadLimits::kTokenBytes >> 20);
        }
    }
}

} // namespace xlsx
