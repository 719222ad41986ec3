// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace xlsx {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct DecimalShape
{
    bool ok = false;
    bool negativeExponent = false;
    bool hasExponent = false;
    bool nonZeroFraction = false;
    bool nonZeroInteger = false;
};

// Checks the strict grammar and notes what the literal looks like.
DecimalShape shapeOf(std::string_view s)
{
    DecimalShape shape;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        if (s[i] != '0')
            shape.nonZeroInteger = true;
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            if (s[i] != '0')
                shape.nonZeroFraction = true;
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return shape;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        shape.hasExponent = true;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            shape.negativeExponent = s[i] == '-';
            ++i;
        }
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return shape;
    }
    shape.ok = i == s.size();
    return shape;
}

std::optional<double> readDouble(std::string_view s, const DecimalShape &shape)
{
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is no usable number.
        if (shape.negativeExponent || (!shape.hasExponent && !shape.nonZeroInteger))
            return (!s.empty() && s[0] == '-') ? -0.0 : 0.0;
        return std::nullopt;
    }
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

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

const std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);
constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

std::optional<double> parseDecimal(std::string_view text)
{
    const DecimalShape shape = shapeOf(text);
    if (!shape.ok)
        return std::nullopt;
    return readDouble(text, shape);
}

std::optional<StoredNumber> parseStoredNumber(std::string_view text)
{
    // Most stored numbers are short decimals: with at most 15 digits the digits are an exact
    // double and one division by an exact power of ten rounds correctly.
    {
        static constexpr double kPowers[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        std::size_t i = 0;
        const bool negative = !text.empty() && text[0] == '-';
        if (negative)
            ++i;
        std::uint64_t digits = 0;
        std::size_t count = 0, fraction = 0;
        bool point = false, nonZeroFraction = false, ok = i < text.size();
        for (; i < text.size() && ok; ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
                ++count;
                if (point) {
                    ++fraction;
                    nonZeroFraction = nonZeroFraction || c != '0';
                }
            } else if (c == '.' && !point) {
                point = true;
            } else {
                ok = false;
            }
        }
        if (ok && count > 0 && count <= 15 && fraction <= 22) {
            double value = static_cast<double>(digits) / kPowers[fraction];
            if (negative)
                value = -value;
            return StoredNumber{value, !nonZeroFraction};
        }
    }
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const DecimalShape shape = shapeOf(text);
    if (!shape.ok)
        return std::nullopt;
    const auto value = readDouble(text, shape);
    if (!value)
        return std::nullopt;
    return StoredNumber{*value, !shape.hasExponent && !shape.nonZeroFraction};
}

std::string integerText(double value)
{
    char buffer[400];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, std::trunc(value), std::chars_format::fixed, 0);
    std::string out(buffer, r.ptr);
    if (out == "-0")
        out = "0";
    return out;
}

std::string shortestText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    char sci[32];
    const char *const end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char *p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char *const e = std::find(p, end, 'e');
    // The significant digits without the point, and the power of ten of the first one.
    char digits[24];
    std::size_t count = 0;
    for (const char *k = p; k < e; ++k) {
        if (*k != '.')
            digits[count++] = *k;
    }
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    std::string out;
    out.reserve(count + static_cast<std::size_t>(exponent < 0 ? -exponent : exponent) + 4);
    if (negative)
        out += '-';
    if (exponent >= 0) {
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        if (count <= intDigits) {
            out.append(digits, count);
            out.append(intDigits - count, '0');
            out += ".0";
        } else {
            out.append(digits, intDigits);
            out += '.';
            out.append(digits + intDigits, count - intDigits);
        }
        return out;
    }
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, count);
    return out;
}

namespace {

// numberForXml() without the general formatter for the common amounts: whole numbers written
// without an exponent, and the nearest double to a number of hundredths, whose shortest text is
// those hundredths (a shorter decimal lies farther off than a unit in the last place).
bool shortNumberText(double value, std::string &out)
{
    if (!(std::fabs(value) < 1e13))
        return false;
    char buffer[32];
    char *end = buffer + sizeof buffer;
    char *p = end;
    if (std::trunc(value) == value) {
        if (value == 0) {
            out = "0";
            return true;
        }
        const std::int64_t whole = static_cast<std::int64_t>(value);
        std::uint64_t magnitude = whole < 0 ? std::uint64_t(-whole) : std::uint64_t(whole);
        std::size_t digits = 0, trailingZeros = 0;
        bool significant = false;
        do {
            const auto digit = static_cast<char>(magnitude % 10);
            significant = significant || digit != 0;
            trailingZeros += significant ? 0 : 1;
            *--p = static_cast<char>('0' + digit);
            magnitude /= 10;
            ++digits;
        } while (magnitude);
        // The exponent form wins when it is shorter: 1e+05 against 100000.
        const std::size_t kept = digits - trailingZeros;
        if (digits > kept + (kept > 1 ? 1 : 0) + 4)
            return false;
        if (whole < 0)
            *--p = '-';
        out.assign(p, end);
        return true;
    }
    const double hundredths = std::nearbyint(value * 100);
    if (hundredths / 100 != value)
        return false;
    const std::int64_t k = static_cast<std::int64_t>(hundredths);
    std::uint64_t magnitude = k < 0 ? std::uint64_t(-k) : std::uint64_t(k);
    const auto last = static_cast<char>(magnitude % 10);
    const auto tenths = static_cast<char>(magnitude / 10 % 10);
    magnitude /= 100;
    if (last != 0)
        *--p = static_cast<char>('0' + last);
    *--p = static_cast<char>('0' + tenths);
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (k < 0)
        *--p = '-';
    out.assign(p, end);
    return true;
}

} // namespace

std::string numberForXml(double value)
{
    if (!std::isfinite(value))
        return "0";
    if (std::string shortText; shortNumberText(value, shortText))
        return shortText;
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, r.ptr);
    if (out == "-0")
        out = "0";
    return out;
}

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
    return days + ms / static_cast<double>(kMsPerDay);
}

std::string isoDateTime(double serial)
{
    if (!isDateSerial(serial))
        return std::string(kDatePlaceholder);
    const DateParts p = dateFromSerial(serial);
    // "YYYY-MM-DDTHH:MM:SS.mmmZ"; a year past 9999 takes the expanded form, a sign and six digits.
    char buffer[32];
    char *o = buffer;
    const auto digits = [&o](int value, int width) {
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
    const double fraction = serial - std::floor(serial);
    auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
    if (seconds >= 86400)
        seconds -= 86400;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return buffer;
}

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
        if (!number(i, 2, p.hour) || i + 2 >= s.size() || s[i + 2] != ':' || !number(i + 3, 2, p.minute))
            return std::nullopt;
        i += 5;
        if (i < s.size() && s[i] == ':') {
            if (!number(i + 1, 2, p.second))
                return std::nullopt;
            i += 3;
            if (i < s.size() && s[i] == '.') {
                ++i;
                int scale = 100;
                while (i < s.size() && isDigit(s[i])) {
                    p.millisecond += (s[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                }
            }
        }
        if (i < s.size() && s[i] == 'Z')
            ++i;
        if (i != s.size() || p.hour > 23 || p.minute > 59 || p.second > 60)
            return std::nullopt;
    }
    if (!hasDate) {
        if (i == 0)
            return std::nullopt;
        return ((p.hour * 60.0 + p.minute) * 60.0 + p.second + p.millisecond / 1000.0) / 86400.0;
    }
    return serialFromDate(p);
}

} // namespace xlsx
