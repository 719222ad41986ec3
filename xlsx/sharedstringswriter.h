// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/workbookdata.h"

#include <string>

namespace xlsx {

class ZipReader;

// The shared-string part with the texts added here appended to its entries (a new part when the
// workbook has none); `part` names it in errors.
[[nodiscard]] std::string writeSharedStrings(const WorkbookData &book, ZipReader &zip,
                                             const std::string &part);

} // namespace xlsx
