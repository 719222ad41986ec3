// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/formulashift.h"

#include "xlsx/cellref.h"
#include "xlsx/limits.h"

namespace xlsx {

namespace {

// Edits references inside formula text by scanning it from left to right and copying whatever is
// not recognised. shiftFormula moves relative cells by an offset, adjustReferences makes
// references follow one inserted or removed row or column, and renameSheetReferences replaces a
// sheet name. All three step over quoted stretches as a unit, so text that looks like a reference
// stays untouched. adjustReferences reads each end of a reference with readEnd into a RefEnd,
// changes the coordinate and writes it back with writeEnd. Positions are counted from 0 internally
// and rows from 1 in the text.
bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes from 0x80 up count as name characters, so a UTF-8 name stays one token; the cast is needed
// because char may be signed. "$" is not included, and callers that accept it test for it
// themselves.
bool isNameChar(char c)
{
    return isLetter(c) || isDigit(c) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A text ("...") or quoted sheet name ('...') starting at `start`, doubled quotes taken as one:
// its unquoted content and the position after its closing quote (the end of `f` when unclosed).
struct Quoted
{
    std::string content;
    std::size_t end = 0;
};

Quoted readQuoted(std::string_view f, std::size_t start)
{
    const char quote = f[start];
    Quoted quoted;
    std::size_t j = start + 1;
    for (; j < f.size(); ++j) {
        if (f[j] == quote) {
            // A doubled quote adds one quote to the content and both characters are passed over:
            // 'It''s' yields It's.
            if (j + 1 < f.size() && f[j + 1] == quote) {
                quoted.content += quote;
                ++j;
                continue;
            }
            break;
        }
        quoted.content += f[j];
    }
    quoted.end = j < f.size() ? j + 1 : f.size();
    return quoted;
}

} // namespace

// Parts marked with "$" stay fixed and the others move. With rows 1 and columns 2, "A1+$B$2"
// becomes "C2+$B$2".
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
            // Keeps names that merely look like cells from being moved: "LOG10(" is a function and
            // "AB12!" a sheet name, though both have the form of letters followed by digits.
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
                // The whole token must have been used up, so "A1B" or "A1_x" is copied as a name.
                // The cap of seven digits also keeps the row sum below small.
                if (k == token.size() && lettersEnd > lettersBegin && lettersEnd - lettersBegin <= 3 &&
                    k > digitsBegin && k - digitsBegin <= 7) {
                    const auto column =
                        parseColumnLetters(token.substr(lettersBegin, lettersEnd - lettersBegin));
                    std::int64_t row = 0;
                    for (std::size_t d = digitsBegin; d < k; ++d)
                        row = row * 10 + (token[d] - '0');
                    // Row 0, a row past the sheet or letters that are no column make the token an
                    // ordinary name, which is copied as written.
                    if (column && row >= 1 && row <= kMaxRows) {
                        std::int64_t newColumn =
                            static_cast<std::int64_t>(*column) + (absColumn ? 0 : columns);
                        // The text counts rows from 1 and the range test below from 0, hence the
                        // subtraction. A1 moved by -1 row gives -1 and is written as "#REF!".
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

namespace xlsx {

namespace {

// Folds the case of ASCII letters, so "Data" matches "DATA"; other bytes, including those of
// accented letters, must be identical.
bool sameSheetName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// One end of a reference: a cell (both parts), a whole column (no row) or a whole row (no column).
struct RefEnd
{
    bool hasColumn = false, hasRow = false;
    bool absColumn = false, absRow = false;
    std::int64_t column = 0, row = 0; // 0-based
};

// Reads [$]letters[$]digits, [$]letters or [$]digits at i; the end position, or npos.
std::size_t readEnd(std::string_view f, std::size_t i, RefEnd &end)
{
    // May leave `end` partly filled when it fails, so a caller must pass a fresh RefEnd and ignore
    // it on npos.
    std::size_t k = i;
    // First holds the "$" before the letters and is then reused for the one before the digits. In
    // "$5" there are no letters, so the same flag ends up marking the row as absolute.
    bool abs = k < f.size() && f[k] == '$';
    if (abs)
        ++k;
    const std::size_t lettersBegin = k;
    // Stops after three letters; a fourth one is still a name character and makes the check at the
    // end reject the token. The limit of seven digits below works the same way.
    while (k < f.size() && isLetter(f[k]) && k - lettersBegin < 3)
        ++k;
    if (k > lettersBegin) {
        const auto column = parseColumnLetters(f.substr(lettersBegin, k - lettersBegin));
        if (!column)
            return std::string_view::npos;
        end.hasColumn = true;
        end.absColumn = abs;
        end.column = *column;
        abs = k < f.size() && f[k] == '$';
        if (abs)
            ++k;
    } else if (!abs && (k >= f.size() || !isDigit(f[k]))) {
        return std::string_view::npos;
    }
    const std::size_t digitsBegin = k;
    std::int64_t row = 0;
    while (k < f.size() && isDigit(f[k]) && k - digitsBegin < 7)
        row = row * 10 + (f[k++] - '0');
    if (k > digitsBegin) {
        if (row < 1 || row > kMaxRows)
            return std::string_view::npos;
        end.hasRow = true;
        end.absRow = abs;
        end.row = row - 1;
    } else if (end.hasColumn && abs) {
        return std::string_view::npos; // "A$" alone
    }
    // Catches a "$" with neither letters nor digits after it.
    if (!end.hasColumn && !end.hasRow)
        return std::string_view::npos;
    if (k < f.size() && (isNameChar(f[k]) || f[k] == '(' || f[k] == '!'))
        return std::string_view::npos; // a name or a function, not a reference
    return k;
}

std::string writeEnd(const RefEnd &e)
{
    std::string out;
    if (e.hasColumn) {
        if (e.absColumn)
            out += '$';
        out += columnLetters(static_cast<std::uint32_t>(e.column));
    }
    if (e.hasRow) {
        if (e.absRow)
            out += '$';
        out += std::to_string(e.row + 1);
    }
    return out;
}

} // namespace

std::string adjustReferences(std::string_view f, bool onChangedSheet, std::string_view sheetName, Axis axis,
                             std::uint32_t at, int delta)
{
    // Gives access to the row or the column of an end by axis, so the arithmetic below is written
    // once for both.
    const auto coordinate = [&](RefEnd &e) -> std::int64_t & {
        return axis == Axis::Rows ? e.row : e.column;
    };
    const auto has = [&](const RefEnd &e) { return axis == Axis::Rows ? e.hasRow : e.hasColumn; };
    const std::int64_t limit = axis == Axis::Rows ? kMaxRows : kMaxColumns;
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    bool qualified = false;      // the next reference carries a sheet name
    bool toChangedSheet = false; // ... and it is the changed sheet
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            const auto [name, end] = readQuoted(f, i);
            out.append(f.substr(i, end - i));
            i = end;
            // Quoted content counts as a sheet name when a "!" follows the closing quote; the
            // flags then apply to the reference that comes next.
            if (c == '\'' && i < f.size() && f[i] == '!') {
                out += '!';
                ++i;
                qualified = true;
                toChangedSheet = sameSheetName(name, sheetName);
            }
            continue;
        }
        const bool startsToken = i == 0 || !(isNameChar(f[i - 1]) || f[i - 1] == '$');
        if (startsToken && (isNameChar(c) || c == '$')) {
            RefEnd first;
            const std::size_t firstEnd = readEnd(f, i, first);
            if (firstEnd != std::string_view::npos) {
                // A single cell is handled as a range whose two ends are equal, so both move
                // together and one set of rules serves both cases.
                RefEnd last = first;
                std::size_t end = firstEnd;
                bool range = false;
                if (end < f.size() && f[end] == ':') {
                    RefEnd second;
                    const std::size_t secondEnd = readEnd(f, end + 1, second);
                    // Both ends must have the same shape, cell with cell or column with column.
                    // Otherwise the first end stands by itself and the colon is copied by the main
                    // loop.
                    if (secondEnd != std::string_view::npos && second.hasColumn == first.hasColumn &&
                        second.hasRow == first.hasRow) {
                        last = second;
                        end = secondEnd;
                        range = true;
                    }
                }
                const bool whole = !first.hasColumn || !first.hasRow;
                if (whole && !range) {
                    // "A" or "12" alone is no reference.
                    out.append(f.substr(i, firstEnd - i));
                    i = firstEnd;
                    qualified = false;
                    continue;
                }
                // A sheet name in front decides over the formula's own sheet, and it covers both
                // ends of a range because they were read together. A reference without the changed
                // axis is left alone: "A:C" has no row for a row change to move.
                const bool affected = (qualified ? toChangedSheet : onChangedSheet) && has(first);
                qualified = false;
                if (!affected) {
                    out.append(f.substr(i, end - i));
                    i = end;
                    continue;
                }
                std::int64_t &a = coordinate(first);
                std::int64_t &b = coordinate(last);
                // The rules below take `a` as the lower end, so a range written backwards is put
                // in order first.
                if (a > b)
                    std::swap(a, b);
                bool gone = false;
                if (delta > 0) {
                    // An insertion at or before an end pushes it on. With `at` 2, "A2:A4" (rows 1
                    // to 3 from 0) grows to "A2:A5"; with `at` 1 both ends move and it becomes
                    // "A3:A5".
                    if (a >= at)
                        ++a;
                    if (b >= at)
                        ++b;
                    if (a >= limit || b >= limit)
                        gone = true;
                } else {
                    // A reference is lost when it covers nothing but the removed row or column.
                    if (a == at && b == at)
                        gone = true;
                    if (a > at)
                        --a;
                    // Unlike `a`, `b` also steps back when it sits on the removed line itself.
                    // Removing row 5 (`at` 4) turns "A2:A5" into "A2:A4"; removing row 2 (`at` 1)
                    // leaves `a` in place and gives "A2:A4" as well.
                    if (b >= at && !gone)
                        --b;
                }
                if (gone) {
                    // One "#REF!" stands for the whole reference, both ends included. A sheet name
                    // has already been copied by now, so "Data!A3" becomes "Data!#REF!".
                    out += "#REF!";
                } else {
                    out += writeEnd(first);
                    if (range) {
                        out += ':';
                        out += writeEnd(last);
                    }
                }
                i = end;
                continue;
            }
            // A sheet name, a function or another name.
            std::size_t j = i;
            while (j < f.size() && (isNameChar(f[j]) || f[j] == '$'))
                ++j;
            out.append(f.substr(i, j - i));
            if (j < f.size() && f[j] == '!') {
                qualified = true;
                toChangedSheet = sameSheetName(f.substr(i, j - i), sheetName);
                out += '!';
                ++j;
            } else {
                qualified = false;
            }
            i = j;
            continue;
        }
        out += c;
        // A sheet name holds just for the reference directly behind its "!", so any other
        // character ends its effect.
        qualified = false;
        ++i;
    }
    return out;
}

} // namespace xlsx

namespace xlsx {

std::string renameSheetReferences(std::string_view f, std::string_view from, std::string_view to)
{
    // A name other than letters, digits, "_" and "." (or one starting with a digit) needs quotes.
    bool plain = !to.empty() && !isDigit(to[0]);
    for (char c : to)
        plain = plain && (isLetter(c) || isDigit(c) || c == '_' || c == '.');
    std::string written;
    if (plain) {
        written = std::string(to);
    } else {
        // Inside the quotes each apostrophe is doubled, the form readQuoted undoes: Year's end is
        // written as 'Year''s end'.
        written = "'";
        for (char c : to)
            written += c == '\'' ? std::string("''") : std::string(1, c);
        written += '\'';
    }
    std::string out;
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'') {
            const auto [name, end] = readQuoted(f, i);
            // `name` has its doubled quotes already resolved, so it can be compared with the plain
            // `from`. The "!" is not consumed here; the next pass copies it after the new name.
            if (c == '\'' && end < f.size() && f[end] == '!' && sameSheetName(name, from))
                out += written;
            else
                out.append(f.substr(i, end - i));
            i = end;
            continue;
        }
        if (isNameChar(c) && (i == 0 || !(isNameChar(f[i - 1]) || f[i - 1] == '$'))) {
            std::size_t j = i;
            while (j < f.size() && isNameChar(f[j]))
                ++j;
            const std::string_view token = f.substr(i, j - i);
            // A token counts as the sheet name when a "!" follows it directly, so a defined name
            // or function spelled the same is kept. Renaming Data to My Data turns "Data!A1+Data"
            // into "'My Data'!A1+Data".
            if (j < f.size() && f[j] == '!' && sameSheetName(token, from))
                out += written;
            else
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
