// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/utf8.h"

#include <cstdint>
#include <cstring>

namespace xlsx {

// Checks UTF-8 text, encodes code points and trims Unicode white space. The validator accepts a
// buffer that stops inside a character: it returns the length of the complete characters before
// it, so a caller reading in chunks can carry the rest over, and it returns npos only for bytes
// that no further input could repair. The whole-string check builds on it and rejects both cases.
// Trimming decodes one character at a time from either end and returns a view into the caller's
// bytes, so the result lives only as long as they do.
std::size_t validUtf8Prefix(std::string_view bytes, std::size_t *invalidAt)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII runs eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            // memcpy lets the word be read at any alignment. The mask tests the top bit of each
            // byte, so byte order does not matter.
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        // The word loop may have used up the input, as with 16 ASCII bytes, and p[i] would then
        // lie past the end.
        if (i >= n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        // Bounds for the second byte only; some lead bytes narrow them below, while later bytes
        // take the full 0x80 to 0xBF.
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the
        // error branch, as do stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // no overlong forms
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            if (invalidAt)
                *invalidAt = i;
            return std::string_view::npos;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Bytes before the cut have already passed: 41 E2 82 returns 1, but 41 E2 28 returns
            // npos with *invalidAt set to 1.
            if (i + k >= n)
                return i; // unfinished at the end: wait for more
            const unsigned char cc = p[i + k];
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (cc < lo || cc > hi) {
                if (invalidAt)
                    *invalidAt = i;
                return std::string_view::npos;
            }
        }
        i += length;
    }
    return i;
}

bool isValidUtf8(std::string_view bytes)
{
    return validUtf8Prefix(bytes) == bytes.size();
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example, U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

bool isSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// Decodes the sequence starting at i (text is valid UTF-8); returns its length.
std::size_t decodeAt(std::string_view s, std::size_t i, char32_t &cp)
{
    const auto c = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
    };
    // A sequence cut off by the end of the text yields its lead byte as a one-byte character,
    // which keeps reads in bounds and the caller advancing.
    if (c < 0x80 || i + 1 >= s.size()) {
        cp = c;
        return 1;
    }
    if (c < 0xE0) {
        cp = (static_cast<char32_t>(c & 0x1F) << 6) | cont(1);
        return 2;
    }
    if (c < 0xF0) {
        if (i + 2 >= s.size()) {
            cp = c;
            return 1;
        }
        cp = (static_cast<char32_t>(c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
        return 3;
    }
    if (i + 3 >= s.size()) {
        cp = c;
        return 1;
    }
    cp = (static_cast<char32_t>(c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    return 4;
}

} // namespace

std::string_view trimUnicodeSpace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t cp;
        const std::size_t len = decodeAt(text, begin, cp);
        if (!isSpace(cp))
            break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Step back over continuation bytes to the lead byte, but never past begin: for a trailing
        // E3 80 80, start moves back two bytes and U+3000 is dropped whole.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t cp;
        decodeAt(text, start, cp);
        if (!isSpace(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace xlsx
