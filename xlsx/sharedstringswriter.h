// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/workbookdata.h"

#include <string>

namespace xlsx {

class ZipReader;
class ZipPartStream;

// Writes the shared-string part with the texts added here appended to its entries (a new part when
// the workbook has none) into the stream, never whole: two million texts make 110 MB of XML.
// `part` names it in errors.
void writeSharedStrings(const WorkbookData &book, ZipReader &zip, const std::string &part,
                        ZipPartStream &stream);

} // namespace xlsx
