// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellvalue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

// The workbook with one value stored into one cell as Sheet::store() stores it (nothing empties
// the cell), on the first worksheet or the one named, and written back as Workbook::save() writes
// it. A one-cell edit of a large workbook needs no model: where the sheet allows, it streams
// through once, every other row keeps its bytes and memory stays near the workbook's own size;
// otherwise (formulas, merged cells, more than one worksheet ...) the workbook is read and saved
// whole. Nothing when there is no worksheet of that name. Throws xlsx::Error.
[[nodiscard]] std::optional<std::string> storeCell(const std::string &bytes,
                                                   std::optional<std::string_view> sheet, std::uint32_t row,
                                                   std::uint32_t column,
                                                   const std::optional<CellValue> &value);

} // namespace xlsx
