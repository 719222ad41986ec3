// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/xmlwriter.h"

namespace xlsx {

namespace {

// Turns text into XML content or attribute values, and splits the raw attributes of a tag into
// names and values. The two escapers append to a string the caller owns and differ in what they
// protect: appendEscaped copies plain runs whole and can add the cell escapes, while
// appendEscapedAttribute works byte by byte and also guards quotes and white space.
// parseRawAttributes does not decode anything, so its values must not go through an escaper again.
bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Writes one 16-bit unit as four upper-case hex digits, the highest first: 0x1F becomes "_x001F_".
void appendUnitEscape(std::string &out, unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "_x";
    out += digits[(value >> 12) & 15];
    out += digits[(value >> 8) & 15];
    out += digits[(value >> 4) & 15];
    out += digits[value & 15];
    out += '_';
}

} // namespace

void appendEscaped(std::string &out, std::string_view text, bool cellText)
{
    // Start of the run not yet written; it is copied when a special character ends it, or after
    // the loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are no XML characters either.
        const bool nonCharacter = u == 0xEF && i + 2 < text.size() &&
                                  static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                                  (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
        const bool special = c == '&' || c == '<' || c == '>' || (u < 0x20 && c != '\n' && c != '\t') ||
                             (cellText && c == '_') || nonCharacter;
        if (!special)
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        if (nonCharacter) {
            // The character takes three bytes in UTF-8, so both the run start and the loop index
            // step over all of them. Outside cell texts nothing is written in its place.
            plain = i + 3;
            if (cellText)
                appendUnitEscape(out, static_cast<unsigned char>(text[i + 2]) == 0xBE ? 0xFFFE : 0xFFFF);
            i += 2;
        } else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '_') {
            // A cell text "_x0041_" would read back as "A", so it is written as "_x005F_x0041_".
            // Any other underscore stays as it is, and the length test keeps the look-ahead inside
            // the text.
            const bool looksEscaped = i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) &&
                                      isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) &&
                                      text[i + 6] == '_';
            out += looksEscaped ? "_x005F_" : "_";
        } else if (c == '\r') {
            out += "&#13;"; // a literal CR would read back as LF
        } else if (cellText) {
            appendUnitEscape(out, u);
        }
        // Other control characters cannot appear in XML at all; outside cell texts they are dropped.
    }
    out.append(text.substr(plain));
}

void appendEscapedAttribute(std::string &out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // XML parsers turn a literal line break or tab in an attribute value into a space; a
        // character reference survives.
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default:
            // The cast matters where char is signed: bytes of UTF-8 sequences would be negative
            // and be dropped as control characters.
            if (static_cast<unsigned char>(c) >= 0x20)
                out += c;
        }
    }
}

std::vector<XmlAttributeCopy> parseRawAttributes(std::string_view raw)
{
    std::vector<XmlAttributeCopy> out;
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < raw.size()) {
        while (i < raw.size() && space(raw[i]))
            ++i;
        const std::size_t eq = raw.find('=', i);
        if (eq == std::string_view::npos)
            break;
        std::string_view name = raw.substr(i, eq - i);
        while (!name.empty() && space(name.back()))
            name.remove_suffix(1);
        std::size_t q = eq + 1;
        while (q < raw.size() && raw[q] != '"' && raw[q] != '\'')
            ++q;
        // Malformed text ends the parse here, and the attributes read so far are returned.
        if (q >= raw.size())
            break;
        // Only the quote that opened the value closes it, so the other kind may stand inside.
        const std::size_t close = raw.find(raw[q], q + 1);
        if (close == std::string_view::npos)
            break;
        std::string value(raw.substr(q + 1, close - q - 1));
        if (raw[q] == '\'') {
            // Written back between double quotes.
            std::string escaped;
            for (char c : value)
                escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
            value.swap(escaped);
        }
        out.push_back({std::string(name), std::move(value)});
        i = close + 1;
    }
    return out;
}

} // namespace xlsx
