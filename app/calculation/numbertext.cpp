// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/numbertext.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace Calculation {

namespace {

std::string fixed(double x, int decimals)
{
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed, decimals);
    return {buffer.data(), result.ptr};
}

bool isWhole(double x)
{
    return std::isfinite(x) && std::trunc(x) == x;
}

// Below this size a double's whole part and hundredths fit an integer exactly.
constexpr double kShortLimit = 1e13;

// The text of a whole number of hundredths, as fixed() gives it with two decimals.
std::string hundredthsText(std::int64_t hundredths)
{
    std::array<char, 24> buffer{};
    char *end = buffer.data() + buffer.size();
    char *p = end;
    const bool negative = hundredths < 0;
    std::uint64_t magnitude = negative ? std::uint64_t(-hundredths) : std::uint64_t(hundredths);
    *--p = char('0' + magnitude % 10);
    magnitude /= 10;
    *--p = char('0' + magnitude % 10);
    magnitude /= 10;
    *--p = '.';
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *--p = '-';
    return {p, end};
}

} // namespace

std::string twoDecimals(double x)
{
    // The double nearest to k/100 lies much closer to k/100 than to any rounding boundary, so its
    // two-decimal text is that of k/100.
    if (std::fabs(x) < kShortLimit) {
        const double hundredths = std::nearbyint(x * 100);
        if (hundredths / 100 == x && hundredths != 0)
            return hundredthsText(static_cast<std::int64_t>(hundredths));
    }
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";
    // to_chars rounds the exact binary value correctly but breaks exact halves to even. A double
    // is a dyadic fraction, so the only exact halves at the second decimal are odd multiples of
    // 1/8 (x.125, x.375, x.625, x.875): their exact three-decimal text is cut to two decimals and
    // the last digit moves up by one, which never carries.
    const double eighths = x * 8;
    if (std::isfinite(eighths) && std::trunc(eighths) == eighths && std::fmod(eighths, 2.0) != 0) {
        std::string text = fixed(x, 3);
        text.pop_back();
        ++text.back();
        return text;
    }
    return fixed(x, 2);
}

double reportRounded(double x)
{
    if (!std::isfinite(x) || isWhole(x))
        return x;
    // Most quantities are typed with at most two decimals. When x is the double nearest to k/100,
    // its two-decimal text is k/100 and reads back as x, so the text need not be written.
    if (std::fabs(x) < 1e13) {
        const double hundredths = std::nearbyint(x * 100);
        if (hundredths / 100 == x)
            return x;
        // A product such as a difference times a price: |x| * 100 is within half a unit in the
        // last place of the exact value, so clear of a half it rounds to the same whole k as the
        // exact decimal, and k / 100 is the double nearest to k/100, which is what the two-decimal
        // text reads back as. The fraction below is exact (Sterbenz).
        const double scaled = std::fabs(x) * 100;
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        if (std::fabs(fraction - 0.5) > scaled * 0x1p-50)
            return std::copysign((fraction > 0.5 ? whole + 1 : whole) / 100, x);
    }
    const std::string text = twoDecimals(x);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string showNumberText(double x)
{
    if (isWhole(x)) {
        if (std::fabs(x) < kShortLimit) {
            std::array<char, 24> buffer{};
            const auto result =
                std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<std::int64_t>(x));
            return {buffer.data(), result.ptr};
        }
        return fixed(x == 0 ? 0.0 : x, 0);
    }
    // What rounds to zero is shown as the zero beside it, not as "-0.00" that reads as a shortage.
    std::string text = twoDecimals(x);
    if (text == "0.00" || text == "-0.00")
        return "0";
    return text;
}

QString showNumber(double x)
{
    return QString::fromStdString(showNumberText(x));
}

} // namespace Calculation
