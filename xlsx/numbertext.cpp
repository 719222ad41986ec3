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

// Converts decimal text to doubles and doubles back to text. On the way in, shapeOf() checks the
// grammar and notes facts about the literal, and readDouble() needs those facts to interpret a
// range error, so it runs only after a successful check. parseStoredNumber() tries a quick route
// for short decimals before it falls back on that pair. On the way out, integerText() and
// shortestText() avoid exponents, while numberForXml() takes the shorter form and tries
// shortNumberText() before the general formatter.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The flags describe the literal as far as it was scanned and mean something only when ok is set,
// that is, when the whole text matched.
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
    // Digits on either side of the point are enough, so ".5" and "5." pass while "." and a lone
    // sign do not.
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
    // Anything left over, a trailing space included, makes the literal invalid; callers that allow
    // white space must trim first.
    shape.ok = i == s.size();
    return shape;
}

std::optional<double> readDouble(std::string_view s, const DecimalShape &shape)
{
    // std::from_chars accepts a leading minus but no plus.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars reports too large and too small with the same error, so the shape has to tell
    // them apart: 1e-400 becomes 0 and 1e400 gives nothing. Without an exponent, a literal whose
    // integer part is zero can only be too small.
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
        // Powers of ten up to 1e22 are exact doubles, which the single correctly rounded division
        // depends on.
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
                // A very long text may wrap this unsigned value, which does no harm: count then
                // exceeds 15 and the result is dropped.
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
        // For "-12.50" digits is 1250 and fraction is 2, so 1250 / 100 gives 12.5, then -12.5.
        // Fraction digits are part of count, which keeps the index into kPowers at 15 or less.
        if (ok && count > 0 && count <= 15 && fraction <= 22) {
            double value = static_cast<double>(digits) / kPowers[fraction];
            if (negative)
                value = -value;
            return StoredNumber{value, !nonZeroFraction};
        }
    }
    // Reached by text with surrounding white space, a plus sign, an exponent or more than 15
    // digits, and by text that is no number at all.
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
    // The flag goes by the spelling, not the value: "5.00" sets it, "5e0" does not. The quick
    // route follows the same rule.
    return StoredNumber{*value, !shape.hasExponent && !shape.nonZeroFraction};
}

std::string integerText(double value)
{
    // The largest double has 309 digits before the point, so the buffer holds any value with its
    // sign.
    char buffer[400];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, std::trunc(value), std::chars_format::fixed, 0);
    std::string out(buffer, r.ptr);
    // Truncating -0.7 gives negative zero, which would otherwise print its sign.
    if (out == "-0")
        out = "0";
    return out;
}

std::string shortestText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    char sci[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same double, at
    // most 17, so both small buffers suffice.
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
    // from_chars takes no plus sign, so "e+03" is read from the 0 but "e-03" from the minus.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    std::string out;
    out.reserve(count + static_cast<std::size_t>(exponent < 0 ? -exponent : exponent) + 4);
    if (negative)
        out += '-';
    if (exponent >= 0) {
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        // 1500 is 1.5e+03: two digits for four integer places, so two zeros and ".0" follow,
        // giving 1500.0. 123.45 has five digits for three places and is split by the point
        // instead.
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
    // 0.00125 is 1.25e-03, so two zeros stand between the point and the digits 125.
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
    // Written as a negation so that NaN is turned away too. The bound keeps value * 100 below
    // 2^53, where whole numbers are exact, and well inside int64.
    if (!(std::fabs(value) < 1e13))
        return false;
    char buffer[32];
    char *end = buffer + sizeof buffer;
    char *p = end;
    if (std::trunc(value) == value) {
        // Negative zero compares equal to 0 as well and loses its sign here.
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
        // The 4 stands for "e+05" and the 1 for a point after the first digit. 100000 has 6 digits
        // against 1 + 4, so it is left to the general formatter; 120000 has 6 against 2 + 1 + 4
        // and is written out.
        if (digits > kept + (kept > 1 ? 1 : 0) + 4)
            return false;
        if (whole < 0)
            *--p = '-';
        out.assign(p, end);
        return true;
    }
    const double hundredths = std::nearbyint(value * 100);
    // Dividing back proves that value is the double nearest to those hundredths: 0.07 gives 7 and
    // passes, 0.125 gives 12 and is refused.
    if (hundredths / 100 != value)
        return false;
    const std::int64_t k = static_cast<std::int64_t>(hundredths);
    std::uint64_t magnitude = k < 0 ? std::uint64_t(-k) : std::uint64_t(k);
    const auto last = static_cast<char>(magnitude % 10);
    const auto tenths = static_cast<char>(magnitude / 10 % 10);
    magnitude /= 100;
    // Digits are written from the end of the buffer backwards. 12.50 drops its last zero and
    // becomes 12.5; the tenths cannot be zero as well, since whole numbers were handled above.
    if (last != 0)
        *--p = static_cast<char>('0' + last);
    *--p = static_cast<char>('0' + tenths);
    *--p = '.';
    // Runs at least once, so 0.07 gets its leading zero.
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
    // Infinity and NaN have no decimal spelling, so they are written as 0.
    if (!std::isfinite(value))
        return "0";
    if (std::string shortText; shortNumberText(value, shortText))
        return shortText;
    char buffer[64];
    // With no format given, to_chars picks the shorter of the plain and exponent forms that reads
    // back as the same double.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, r.ptr);
    if (out == "-0")
        out = "0";
    return out;
}

} // namespace xlsx
