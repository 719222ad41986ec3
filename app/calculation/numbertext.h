// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

#include <string>

namespace Calculation {

// x with exactly two decimals, correctly rounded from its exact binary value, an exact half away
// from zero: 2.675 -> "2.67", 0.125 -> "0.13", -0.004 -> "-0.00". "." as the mark, no grouping.
// Non-finite values give "inf", "-inf" or "nan".
[[nodiscard]] std::string twoDecimals(double x);

// The value a report cell stores: x itself when it has no fractional part, else twoDecimals(x)
// read back as a double.
[[nodiscard]] double reportRounded(double x);

// The display text of a number: a whole x as its integer digits ("12", "-3"; negative zero gives
// "0"), one that rounds to zero as "0" too (0.004, -0.0005), any other x as twoDecimals(x)
// ("2.50", "-0.33").
[[nodiscard]] QString showNumber(double x);
// The same text as plain ASCII, for output that is not Qt text.
[[nodiscard]] std::string showNumberText(double x);

} // namespace Calculation
