// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <string_view>

namespace xlsx {

// What a number format makes of a number.
enum class FormatClass : std::uint8_t
{
    Number,
    Date,
    Time,
    DateTime
};

// The formats every workbook knows by number (14 to 22, 45 to 47 and the East Asian date formats).
[[nodiscard]] FormatClass builtinFormatClass(std::uint32_t id);

// A custom format code: its date and time codes decide, after quoted text, [...] sections
// (colour, locale, condition) and escaped or filler characters are left out. Elapsed-time
// sections such as [h] count as time codes.
[[nodiscard]] FormatClass classifyFormatCode(std::string_view code);

[[nodiscard]] inline bool isDateOrTime(FormatClass c)
{
    return c != FormatClass::Number;
}

// What a number in a date or time format reads as: a time of day below 1, else a date (with its
// time when the format shows one). Never a number, however large the value.
[[nodiscard]] inline FormatClass dateReadingOf(double serial, FormatClass format)
{
    if (serial < 1)
        return FormatClass::Time;
    return format == FormatClass::Date ? FormatClass::Date : FormatClass::DateTime;
}

} // namespace xlsx
