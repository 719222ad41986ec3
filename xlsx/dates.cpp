// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/dates.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace xlsx {

namespace {

// Converts between spreadsheet date serials, which count days with the time of day as a fraction,
// and calendar fields or ISO text. Everything passes through a whole number of days: daysFromCivil
// and civilFromDays translate between that and year, month and day, and kEpochDays shifts between
// 1970 and serial 0. dateFromSerial and serialFromDate join days and time, and the text functions
// and serialOf overloads build on these conversions or on the same seconds-to-day arithmetic.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Days since 1 January 1970 in the Gregorian calendar. Years are taken to begin in March, so a
// leap day falls at the end, and are grouped in eras of 400 years or 146097 days. 1 January 1970
// becomes year 1969, era 4, year 369 of it and day 306: 4 * 146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March years. For -25569 it finds era 4, year 299 of
// it and day 304, which is 30 December 1899.
void civilFromDays(std::int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

// Serial 0 is 30 December 1899, not the 31st, because spreadsheets count a 29 February 1900 that
// never was. Serials therefore agree with theirs from 61, 1 March 1900, onwards.
const std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);
constexpr std::int64_t kMsPerDay = 86'400'000;

// C++ division rounds towards zero; this rounds down, so that times before the epoch still get a
// remainder from 0 up.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

bool isDateSerial(double serial)
{
    // 1 January 100 to 13 September 275760 (8.64e15 ms after 1970), as ISO timestamps reach.
    return std::isfinite(serial) && serial >= -657434.0 && serial <= 100'025'569.0;
}

DateParts dateFromSerial(double serial)
{
    DateParts parts;
    if (!isDateSerial(serial))
        return parts;
    // Rounding to whole milliseconds comes before the split, so a carry reaches the minutes, hours
    // and date together. Serial -0.25 is -21600000 ms: day -1 with 64800000 ms left, so 18:00 on
    // 29 December 1899.
    const auto ms = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(kMsPerDay)));
    const std::int64_t days = floorDiv(ms, kMsPerDay);
    std::int64_t rest = ms - days * kMsPerDay;
    civilFromDays(days + kEpochDays, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(rest / 3'600'000);
    rest %= 3'600'000;
    parts.minute = static_cast<int>(rest / 60'000);
    rest %= 60'000;
    parts.second = static_cast<int>(rest / 1000);
    parts.millisecond = static_cast<int>(rest % 1000);
    return parts;
}

double serialFromDate(const DateParts &p)
{
    const auto days = static_cast<double>(
        daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kEpochDays);
    const double ms =
        ((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond + p.microsecond / 1000.0;
    // The time is added even when days is negative, matching the downward rounding in
    // dateFromSerial.
    return days + ms / static_cast<double>(kMsPerDay);
}

std::string isoDateTime(double serial)
{
    if (!isDateSerial(serial))
        return std::string(kDatePlaceholder);
    const DateParts p = dateFromSerial(serial);
    // "YYYY-MM-DDTHH:MM:SS.mmmZ"; a year past 9999 takes the expanded form, a sign and six digits.
    char buffer[32];
    // The longest form, with a signed six-digit year, takes 27 characters, so the buffer has room.
    // No terminator is written; the end pointer sets the length.
    char *o = buffer;
    const auto digits = [&o](int value, int width) {
        // Filled from the right, which leaves leading zeros: 7 with width 2 gives "07".
        for (int k = width - 1; k >= 0; --k) {
            o[k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        o += width;
    };
    if (p.year > 9999) {
        *o++ = '+';
        digits(p.year, 6);
    } else {
        digits(p.year, 4);
    }
    *o++ = '-';
    digits(p.month, 2);
    *o++ = '-';
    digits(p.day, 2);
    *o++ = 'T';
    digits(p.hour, 2);
    *o++ = ':';
    digits(p.minute, 2);
    *o++ = ':';
    digits(p.second, 2);
    *o++ = '.';
    digits(p.millisecond, 3);
    *o++ = 'Z';
    return std::string(buffer, o);
}

std::string timeOfDay(double serial)
{
    if (!std::isfinite(serial))
        return "00:00:00";
    // Subtracting the floor keeps the fraction positive for negative serials too: -0.25 gives
    // 0.75, or 18:00:00.
    const double fraction = serial - std::floor(serial);
    auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
    // Rounding can reach a full day: 0.999999 is 86399.91 seconds, rounds to 86400 and must wrap
    // to 00:00:00.
    if (seconds >= 86400)
        seconds -= 86400;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buffer;
}

// Accepts a date, a time, or both joined by 'T' or a space. A time alone gives a fraction of a
// day, so "06:00" is 0.25.
std::optional<double> parseIsoDateTime(std::string_view s)
{
    auto number = [&](std::size_t at, std::size_t len, int &out) {
        if (at + len > s.size())
            return false;
        out = 0;
        for (std::size_t k = at; k < at + len; ++k) {
            if (!isDigit(s[k]))
                return false;
            out = out * 10 + (s[k] - '0');
        }
        return true;
    };
    DateParts p;
    std::size_t i = 0;
    bool hasDate = false;
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!number(0, 4, p.year) || !number(5, 2, p.month) || !number(8, 2, p.day))
            return std::nullopt;
        if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31)
            return std::nullopt;
        hasDate = true;
        i = 10;
        if (i < s.size() && (s[i] == 'T' || s[i] == ' '))
            ++i;
        else if (i != s.size())
            return std::nullopt;
    }
    if (i < s.size()) {
        // The length test comes before s[i + 2] is read. Hours and minutes need two digits each;
        // seconds may be absent.
        if (!number(i, 2, p.hour) || i + 2 >= s.size() || s[i + 2] != ':' || !number(i + 3, 2, p.minute))
            return std::nullopt;
        i += 5;
        if (i < s.size() && s[i] == ':') {
            if (!number(i + 1, 2, p.second))
                return std::nullopt;
            i += 3;
            if (i < s.size() && s[i] == '.') {
                ++i;
                // The digits weigh 100, 10 and 1 ms, then 0, so ".5" is 500 ms and digits after
                // the third are read but add nothing.
                int scale = 100;
                while (i < s.size() && isDigit(s[i])) {
                    p.millisecond += (s[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                }
            }
        }
        // The 'Z' is accepted without shifting the time. An offset such as "+02:00" is left over
        // and fails the next test.
        if (i < s.size() && s[i] == 'Z')
            ++i;
        if (i != s.size() || p.hour > 23 || p.minute > 59 || p.second > 60)
            return std::nullopt;
    }
    if (!hasDate) {
        // Without a date, only empty text gets here with nothing consumed.
        if (i == 0)
            return std::nullopt;
        return ((p.hour * 60.0 + p.minute) * 60.0 + p.second + p.millisecond / 1000.0) / 86400.0;
    }
    return serialFromDate(p);
}

double serialOf(const Date &date)
{
    DateParts parts;
    parts.year = date.year;
    parts.month = date.month;
    parts.day = date.day;
    return serialFromDate(parts);
}

// A time has no day part, so the result is just the fraction: 18:00:00 gives 0.75.
double serialOf(const Time &time)
{
    return ((time.hour * 60.0 + time.minute) * 60.0 + time.second) / 86400.0;
}

double serialOf(const DateTime &moment)
{
    // The values are matched by position, so this order must follow the declaration order of
    // DateParts.
    const DateParts parts{moment.year,   moment.month,  moment.day,         moment.hour,
                          moment.minute, moment.second, moment.millisecond, moment.microsecond};
    return serialFromDate(parts);
}

} // namespace xlsx
