// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

// The formula as it reads when copied by (rows, columns): relative A1 references move, absolute
// parts ($A$1) stay, texts and quoted sheet names are left alone; a reference pushed off the
// sheet becomes #REF!. Used to give every cell of a shared formula its own text.
[[nodiscard]] std::string shiftFormula(std::string_view formula, std::int64_t rows, std::int64_t columns);

} // namespace xlsx
