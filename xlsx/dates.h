// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellvalue.h"

#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// Serial day numbers count days from 30 December 1899 (1904 workbooks are moved onto this base
// when read).
struct DateParts
{
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0, microsecond = 0;
};
inline constexpr double kDays1904 = 1462; // 1 January 1904 as a 1900-based serial
// Serial values that a date can take: 1 January 100 to 13 September 275760, the range of ISO
// timestamps (years past 9999 are written with a sign and six digits).
[[nodiscard]] bool isDateSerial(double serial);
// The text of a date cell whose value lies past that range: never a number.
inline constexpr std::string_view kDatePlaceholder = "#DATE";
[[nodiscard]] DateParts dateFromSerial(double serial);
[[nodiscard]] double serialFromDate(const DateParts &parts);
// The serial value a stored date, time of day or date-time cell holds.
[[nodiscard]] double serialOf(const Date &date);
[[nodiscard]] double serialOf(const Time &time);
[[nodiscard]] double serialOf(const DateTime &moment);
// "2025-03-01T14:30:00.000Z", "+010000-01-01T00:00:00.000Z"; kDatePlaceholder past the range.
[[nodiscard]] std::string isoDateTime(double serial);
// "14:30:00": the time of day of the value's fraction, to the nearest second.
[[nodiscard]] std::string timeOfDay(double serial);
// "2025-03-01", "2025-03-01T14:30", "2025-03-01T14:30:05.250Z" ... as a serial value.
[[nodiscard]] std::optional<double> parseIsoDateTime(std::string_view text);

} // namespace xlsx
