// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

// The shortest decimal that reads back to the same double, as the readers write numbers: plain
// digits, ".0" on a whole number ("0.018", "2.5", "1000.0").
[[nodiscard]] std::string shortestNumberText(double value);

// A formula's text (without the "=") as it reads once its cell is copied by (rows, columns):
// relative references move, absolute parts stay, a reference pushed off the sheet becomes #REF!.
[[nodiscard]] std::string copiedFormula(std::string_view formula, std::int64_t rows, std::int64_t columns);

} // namespace xlsx
