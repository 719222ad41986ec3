// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <cstdint>

namespace xlsx {

// The sheet size of the format.
inline constexpr std::uint32_t kMaxRows = 1048576;
inline constexpr std::uint32_t kMaxColumns = 16384;

// Bounds on what a workbook may make us do. A real workbook stays far below each of them; a hostile
// one is refused as soon as it crosses one, before memory or time run away.
struct ReadLimits
{
    // Parts kept whole in memory (workbook, relationships, styles, content types).
    static constexpr std::uint64_t kSmallPartBytes = 64ull << 20;
    // Parts streamed in blocks (worksheets, shared strings): 3.5 times a million-row sheet.
    static constexpr std::uint64_t kStreamedPartBytes = 1ull << 30;
    // Everything inflated while reading one workbook.
    static constexpr std::uint64_t kTotalBytes = 2ull << 30;
    // Deflate of real XML packs 5 to 100 to one; zip bombs reach a thousand to one. Checked once a
    // part has unpacked past kRatioGraceBytes, so tiny parts with large headers are never refused.
    static constexpr std::uint64_t kMaxRatio = 400;
    static constexpr std::uint64_t kRatioGraceBytes = 4ull << 20;
    // Entries of the archive.
    static constexpr std::size_t kEntries = 20000;
    // Element nesting; real parts nest fewer than 20 levels.
    static constexpr std::size_t kDepth = 128;
    // One tag or one run of text; a cell holds at most 32,767 characters.
    static constexpr std::size_t kTokenBytes = 16u << 20;
    // Attributes on one element.
    static constexpr std::size_t kAttributes = 512;
    // Stored cells of one workbook: about 1 GB of cells in memory at the most.
    static constexpr std::uint64_t kCells = 40'000'000;
    // Shared strings of one workbook.
    static constexpr std::uint64_t kSharedStrings = 20'000'000;
    // Sheets of one workbook.
    static constexpr std::size_t kSheets = 4096;
    // Merged ranges of one sheet.
    static constexpr std::size_t kMergedRanges = 1'000'000;
    // No budget: only the bounds above hold.
    static constexpr std::uint64_t kUnbudgeted = ~std::uint64_t{0};
};

} // namespace xlsx
