// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/workbookdata.h"

#include <cstddef>
#include <functional>
#include <string>

namespace xlsx {

// The workbook written back with every change: changed sheets anew, the string table and the style
// part with their additions, every other part copied as it is.
[[nodiscard]] std::string writeWorkbook(const WorkbookData &book);
// The same into the caller's buffer as it is written (Workbook::save).
void writeWorkbook(const WorkbookData &book, const std::function<char *(std::size_t)> &resize);

} // namespace xlsx
