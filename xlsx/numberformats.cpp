// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/numberformats.h"

#include <string>

namespace xlsx {

// Sorts number formats into plain numbers, dates, times and date-times, from a numeric id or from
// a written format code. An id is compared with fixed ranges, and one outside them is a plain
// number. A code takes two passes: the first lower-cases it and puts spaces in place of literal
// text, fillers and bracketed sections, the second reads the remaining letters in order, because
// the meaning of m depends on its neighbours.
FormatClass builtinFormatClass(std::uint32_t id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return FormatClass::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 33) || (id >= 45 && id <= 47))
        return FormatClass::Time;
    if (id == 22)
        return FormatClass::DateTime;
    return FormatClass::Number;
}

FormatClass classifyFormatCode(std::string_view code)
{
    // Keep only the letters that may be codes, lower case; mark elapsed sections.
    std::string codes;
    bool elapsed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            // The space left for the quoted text keeps the letters around it apart, so two m codes
            // with a quoted word between them stay two runs. A quote that is never closed ends the
            // scan, and the letters gathered before it decide.
            const std::size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos)
                break;
            i = close;
            codes += ' ';
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i; // the next character is literal text or a filler
            codes += ' ';
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos)
                break;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            // Empty brackets are no elapsed time, and one other character rules it out: [hh]
            // counts, [Red] does not.
            bool allTime = !inside.empty();
            for (char k : inside) {
                const char lower = static_cast<char>(k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k);
                if (lower != 'h' && lower != 'm' && lower != 's')
                    allTime = false;
            }
            if (allTime)
                elapsed = true;
            i = close;
            codes += ' ';
        } else {
            const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            codes += lower;
        }
    }
    bool hasDate = false;
    bool hasTime = elapsed;
    for (std::string_view marker : {std::string_view("am/pm"), std::string_view("a/p")}) {
        for (std::size_t at = codes.find(marker); at != std::string::npos; at = codes.find(marker, at)) {
            hasTime = true;
            // Blanked so that its m is not read as a month below: h:mm am/pm stays a time instead
            // of becoming a date-time.
            codes.replace(at, marker.size(), marker.size(), ' ');
        }
    }
    char previous = 0; // the last date or time code letter seen
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const char c = codes[i];
        if (c == 'y' || c == 'd') {
            hasDate = true;
            previous = c;
        } else if (c == 'h' || c == 's') {
            hasTime = true;
            previous = c;
        } else if (c == 'm') {
            // Minutes follow hours or precede seconds; otherwise m is the month.
            std::size_t j = i;
            while (j < codes.size() && codes[j] == 'm')
                ++j;
            char nextCode = 0;
            for (std::size_t k = j; k < codes.size(); ++k) {
                const char n = codes[k];
                if (n == 'y' || n == 'd' || n == 'h' || n == 's' || n == 'm') {
                    nextCode = n;
                    break;
                }
            }
            // In yyyy-mm-dd the run stands between y and d and is a month; in mm:ss the s after it
            // makes it minutes.
            if (previous == 'h' || nextCode == 's')
                hasTime = true;
            else
                hasDate = true;
            previous = 'm';
            // The loop's own increment then lands just past the run, so mmmm is judged once.
            i = j - 1;
        }
    }
    if (hasDate && hasTime)
        return FormatClass::DateTime;
    if (hasDate)
        return FormatClass::Date;
    if (hasTime)
        return FormatClass::Time;
    return FormatClass::Number;
}

} // namespace xlsx
