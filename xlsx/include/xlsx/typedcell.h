// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellvalue.h"

#include <optional>
#include <string_view>

namespace xlsx {

// The value a text typed into a cell stands for (UTF-8 in):
//  - only white space: nothing (the cell becomes empty);
//  - "=" and more: a formula of the trimmed text after the "=";
//  - a leading "0" followed by more (but not "0." or "0,"): the text as typed, so codes keep zeros;
//  - a decimal integer with optional sign, or a signed "0x" hexadecimal, within 64 bits: an integer;
//  - a finite decimal number, "," read as the decimal point: a real number;
//  - anything else: the text exactly as typed, surrounding spaces included.
[[nodiscard]] std::optional<CellValue> textToCell(std::string_view typed);

// The typed text without the white space at both ends (ASCII and Unicode spaces).
[[nodiscard]] std::string_view trimmedTyping(std::string_view typed);

} // namespace xlsx
