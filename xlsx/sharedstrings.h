// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"
#include "xlsx/limits.h"
#include "xlsx/stringarena.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// The shared-string table of a workbook: plain texts, rich-text runs joined, phonetic runs left
// out, "_xHHHH_" escapes decoded and CR LF turned into LF.
struct SharedStrings
{
    std::vector<std::string_view> items;
    StringArena arena;
};

// `memoryBudget`: the bytes the table may keep (its texts and their index); a table that needs more
// is refused as a limit.
void readSharedStrings(ByteSource &source, const std::string &part, SharedStrings &out,
                       std::uint64_t memoryBudget = ReadLimits::kUnbudgeted);

// Decodes the "_xHHHH_" escapes of the format and turns CR LF into LF, in place.
void finishCellText(std::string &text);
void decodeEscapes(std::string &text);
void joinCrLf(std::string &text);

} // namespace xlsx
