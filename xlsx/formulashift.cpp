// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/formulashift.h"

#include "xlsx/cellref.h"
#include "xlsx/limits.h"

namespace xlsx {

namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNameChar(char c)
{
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

} // namespace

std::string shiftFormula(std::string_view f, std::int64_t rows, std::int64_t columns)
{
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            // A text or a quoted sheet name; a doubled quote stays inside.
            std::size_t j = i + 1;
            for (; j < f.size(); ++j) {
                if (f[j] == c) {
                    if (j + 1 < f.size() && f[j + 1] == c) {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            const std::size_t end = j < f.size() ? j + 1 : f.size();
            out.append(f.substr(i, end - i));
            i = end;
            continue;
        }
        if (isNameChar(c) || c == '$') {
            const bool startsToken = i == 0 || !isNameChar(f[i - 1]);
            std::size_t j = i;
            while (j < f.size() && (isNameChar(f[j]) || f[j] == '$'))
                ++j;
            const std::string_view token = f.substr(i, j - i);
            const bool followedBySheetOrCall = j < f.size() && (f[j] == '!' || f[j] == '(');
            bool done = false;
            if (startsToken && !followedBySheetOrCall) {
                // [$]letters[$]digits
                std::size_t k = 0;
                const bool absColumn = k < token.size() && token[k] == '$';
                if (absColumn)
                    ++k;
                const std::size_t lettersBegin = k;
                while (k < token.size() && isLetter(token[k]))
                    ++k;
                const std::size_t lettersEnd = k;
                const bool absRow = k < token.size() && token[k] == '$';
                if (absRow)
                    ++k;
                const std::size_t digitsBegin = k;
                while (k < token.size() && isDigit(token[k]))
                    ++k;
                if (k == token.size() && lettersEnd > lettersBegin && lettersEnd - lettersBegin <= 3 &&
                    k > digitsBegin && k - digitsBegin <= 7) {
                    const auto column =
                        parseColumnLetters(token.substr(lettersBegin, lettersEnd - lettersBegin));
                    std::int64_t row = 0;
                    for (std::size_t d = digitsBegin; d < k; ++d)
                        row = row * 10 + (token[d] - '0');
                    if (column && row >= 1 && row <= kMaxRows) {
                        std::int64_t newColumn =
                            static_cast<std::int64_t>(*column) + (absColumn ? 0 : columns);
                        std::int64_t newRow = row - 1 + (absRow ? 0 : rows);
                        if (newColumn < 0 || newColumn >= kMaxColumns || newRow < 0 || newRow >= kMaxRows) {
                            out += "#REF!";
                        } else {
                            if (absColumn)
                                out += '$';
                            out += columnLetters(static_cast<std::uint32_t>(newColumn));
                            if (absRow)
                                out += '$';
                            out += std::to_string(newRow + 1);
                        }
                        done = true;
                    }
                }
            }
            if (!done)
                out.append(token);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace xlsx
