// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/typedcell.h"

#include "xlsx/numbertext.h"

#include <cstdint>
#include <limits>
#include <string>

namespace xlsx {

namespace {

// The length of a white-space character at the start of `s` (0 when it starts with none):
// the ASCII controls tab to carriage return, space, and the Unicode space separators.
std::size_t spaceAt(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D))
        return 1;
    if (b0 == 0xC2 && s.size() >= 2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        return b1 == 0x85 || b1 == 0xA0 ? 2 : 0; // next line, no-break space
    }
    if (s.size() < 3)
        return 0;
    if ((b0 & 0xF0) != 0xE0)
        return 0;
    const auto b1 = static_cast<unsigned char>(s[1]);
    const auto b2 = static_cast<unsigned char>(s[2]);
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
    const bool space = c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                       c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
    return space ? 3 : 0;
}

// The length of a white-space character that ends `s`.
std::size_t spaceBefore(std::string_view s)
{
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        const std::string_view tail = s.substr(s.size() - n);
        if (spaceAt(tail) == n)
            return n;
    }
    return 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An optional sign, then decimal digits, or after a sign "0x" and hexadecimal digits; the value
// must fit a signed 64-bit integer.
std::optional<std::int64_t> parseInteger(std::string_view s)
{
    bool negative = false, signed_ = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        signed_ = true;
        s.remove_prefix(1);
    }
    int base = 10;
    if (signed_ && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return std::nullopt;
    // The magnitude may reach 2^63 for a negative value.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    std::uint64_t magnitude = 0;
    for (char c : s) {
        const int digit = base == 16 ? hexValue(c) : (isDigit(c) ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (negative)
        return magnitude == (std::uint64_t(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

} // namespace

std::string_view trimmedTyping(std::string_view typed)
{
    while (const std::size_t n = spaceAt(typed))
        typed.remove_prefix(n);
    while (const std::size_t n = spaceBefore(typed))
        typed.remove_suffix(n);
    return typed;
}

std::optional<CellValue> textToCell(std::string_view typed)
{
    const std::string_view trimmed = trimmedTyping(typed);
    if (trimmed.empty())
        return std::nullopt;
    if (trimmed.size() > 1 && trimmed[0] == '=')
        return CellValue(Formula{std::string(trimmed.substr(1))});
    if (trimmed.size() > 1 && trimmed[0] == '0' && trimmed[1] != '.' && trimmed[1] != ',')
        return CellValue(std::string(typed));
    if (const auto integer = parseInteger(trimmed))
        return CellValue(*integer);
    std::string decimal(trimmed);
    for (char &c : decimal) {
        if (c == ',')
            c = '.';
    }
    if (const auto real = parseDecimal(decimal))
        return CellValue(*real);
    return CellValue(std::string(typed));
}

} // namespace xlsx
