// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/workbookdata.h"

#include <string>

namespace xlsx {

class ByteSource;
class ZipPartStream;

// The sheet's part with its cells, widths and merged ranges written anew and everything else
// copied as it stands, streamed from the part as read into the archive, so that neither is held whole.
void writeSheet(const WorkbookData &book, const SheetData &sheet, ByteSource &original,
                ZipPartStream &stream);

// The part of a sheet made here.
[[nodiscard]] std::string newSheetXml(bool selected);

} // namespace xlsx
