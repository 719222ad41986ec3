// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/cellref.h"

#include "xlsx/limits.h"

#include <algorithm>

namespace xlsx {

// Converts between spreadsheet references such as "B5" or "A1:C9" and positions whose rows and
// columns count from 0. The parsers return nullopt for malformed or out-of-range text instead of
// throwing. parseCellRange rests on parseCellReference, whose slower path uses parseColumnLetters;
// in the other direction rangeReference builds on cellReference and columnLetters, which write
// plain references without dollar signs.
std::optional<std::uint32_t> parseColumnLetters(std::string_view text)
{
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    std::uint32_t column = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            return std::nullopt;
        // Letters count from A = 1 in base 26: "AB" is 1 * 26 + 2 = 28, returned as 27. Three
        // letters reach 18278 at most, so this cannot overflow.
        column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    }
    if (column > kMaxColumns)
        return std::nullopt;
    return column - 1;
}

std::optional<CellPosition> parseCellReference(std::string_view text)
{
    // The common form first: capital letters, then digits, nothing else.
    {
        std::size_t i = 0;
        std::uint32_t column = 0;
        while (i < text.size() && i < 3 && text[i] >= 'A' && text[i] <= 'Z')
            column = column * 26 + static_cast<std::uint32_t>(text[i++] - 'A' + 1);
        std::uint32_t row = 0;
        const std::size_t digitsBegin = i;
        while (i < text.size() && i - digitsBegin < 7 && text[i] >= '0' && text[i] <= '9')
            row = row * 10 + static_cast<std::uint32_t>(text[i++] - '0');
        // A full match is settled here, out of range or not. Text with dollar signs, small letters
        // or too many characters leaves something over and falls through to the slower path.
        if (i == text.size() && digitsBegin > 0 && i > digitsBegin) {
            if (column > kMaxColumns || row == 0 || row > kMaxRows)
                return std::nullopt;
            return CellPosition{row - 1, column - 1};
        }
    }
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    const std::size_t lettersBegin = i;
    while (i < text.size() && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')))
        ++i;
    const auto column = parseColumnLetters(text.substr(lettersBegin, i - lettersBegin));
    if (!column)
        return std::nullopt;
    if (i < text.size() && text[i] == '$')
        ++i;
    // At least one digit is needed, and at most seven: 9999999 still fits 32 bits, so the row
    // cannot wrap before the limit check.
    if (i >= text.size() || text.size() - i > 7)
        return std::nullopt;
    std::uint32_t row = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        row = row * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (row == 0 || row > kMaxRows)
        return std::nullopt;
    return CellPosition{row - 1, *column};
}

std::optional<CellRange> parseCellRange(std::string_view text)
{
    const std::size_t colon = text.find(':');
    const auto first = parseCellReference(text.substr(0, colon));
    if (!first)
        return std::nullopt;
    if (colon == std::string_view::npos)
        return CellRange{*first, *first};
    const auto last = parseCellReference(text.substr(colon + 1));
    if (!last)
        return std::nullopt;
    // The corners are sorted per axis, so "B5:A2" gives the same range as "A2:B5".
    return CellRange{{std::min(first->row, last->row), std::min(first->column, last->column)},
                     {std::max(first->row, last->row), std::max(first->column, last->column)}};
}

std::string columnLetters(std::uint32_t column)
{
    std::string out;
    // Widened first, so that adding 1 to the largest 32-bit column does not wrap to 0.
    std::uint64_t n = static_cast<std::uint64_t>(column) + 1;
    while (n > 0) {
        // There is no zero digit, hence n - 1. Column 27 starts as n = 28: the rest 1 gives 'B', n
        // becomes 1, the rest 0 gives 'A', and the result is "AB".
        const auto rest = (n - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rest));
        n = (n - 1) / 26;
    }
    return out;
}

std::string cellReference(std::uint32_t row, std::uint32_t column)
{
    return columnLetters(column) + std::to_string(static_cast<std::uint64_t>(row) + 1);
}

std::string rangeReference(const CellRange &range)
{
    if (range.first == range.last)
        return cellReference(range.first.row, range.first.column);
    return cellReference(range.first.row, range.first.column) + ':' +
           cellReference(range.last.row, range.last.column);
}

} // namespace xlsx
