// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/limits.h"
#include "xlsx/numberformats.h"
#include "xlsx/workbook.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// What this library needs to know of a workbook's cell formats.
struct CellFormat
{
    std::uint32_t numFmtId = 0;
    std::uint32_t fontId = 0;
    std::uint32_t borderId = 0;
    FormatClass formatClass = FormatClass::Number;
    std::string xml; // the <xf> element as written, to copy it with another number format
};

struct StyleTable
{
    std::vector<CellFormat> formats; // by cell style index
    std::vector<bool> boldFonts;     // by font index
    struct Border
    {
        BorderLine left = BorderLine::None, right = BorderLine::None, top = BorderLine::None,
                   bottom = BorderLine::None;
    };
    std::vector<Border> borders;
    // Where the lists that new styles are appended to lie in the part.
    struct Section
    {
        bool present = false;
        bool selfClosing = false;
        std::string name; // as written, with its prefix
        std::uint64_t startBegin = 0, startEnd = 0, endBegin = 0;
    };
    Section fontList, borderList, formatList;
    std::string prefix; // "x:" when the part writes its elements so
    // About what reading the part kept in memory, the part included.
    std::uint64_t keptBytes = 0;

    [[nodiscard]] FormatClass classOf(std::uint32_t style) const
    {
        return style < formats.size() ? formats[style].formatClass : FormatClass::Number;
    }
    [[nodiscard]] CellStyle cellStyle(std::uint32_t style) const;
};

// A part whose table would keep more than `memoryBudget` bytes is refused as a limit.
[[nodiscard]] StyleTable readStyles(std::string_view xml, const std::string &part,
                                    std::uint64_t memoryBudget = ReadLimits::kUnbudgeted);

[[nodiscard]] BorderLine borderLineFromName(std::string_view style);

} // namespace xlsx
