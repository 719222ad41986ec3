// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// A number as a cell value stores it (xsd:double without INF and NaN, surrounding space allowed).
struct StoredNumber
{
    double value = 0;
    // Written without an exponent and without a non-zero digit after the decimal point.
    bool wholeLiteral = false;
};
[[nodiscard]] std::optional<StoredNumber> parseStoredNumber(std::string_view text);

// The strict decimal grammar: optional sign, digits with at most one point and at least one
// digit, optional exponent. Nothing for any other text and for values too large for a double.
[[nodiscard]] std::optional<double> parseDecimal(std::string_view text);

// The exact integer value of a whole double in decimal digits ("-12", "5"; negative zero is "0").
[[nodiscard]] std::string integerText(double value);
// The shortest digits that read back to the same double, written out as a plain decimal with
// ".0" added when it is whole ("2.5", "1000.0", "10000000000000000.0", "0.00001").
[[nodiscard]] std::string shortestText(double value);
// The shortest round-trip form for writing a value into a part.
[[nodiscard]] std::string numberForXml(double value);

} // namespace xlsx
