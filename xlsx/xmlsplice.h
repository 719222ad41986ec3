// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/workbookdata.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// Edits of a part's text that leave everything around them as it was written.

void appendNumber(std::string &out, std::uint64_t n);

// Replaces ranges of a text; the ranges must not overlap.
struct Splice
{
    std::uint64_t begin, end;
    std::string with;
};
[[nodiscard]] std::string applySplices(std::string_view text, std::vector<Splice> splices);

// "x:" for "x:worksheet", "" for a name without a prefix.
[[nodiscard]] std::string prefixOf(std::string_view qualified);

// A start tag with the attributes as written, those named in `drop` left out and `extra` added.
[[nodiscard]] std::string rebuildStartTag(std::string_view name,
                                          const std::vector<XmlAttributeCopy> &attributes,
                                          std::initializer_list<std::string_view> drop,
                                          std::string_view extra, bool selfClosing);

// The start tag and end tag of the root element of a part.
struct RootPlaces
{
    std::string name;
    std::string rawAttributes;
    std::uint64_t startBegin = 0, startEnd = 0, endBegin = 0, endEnd = 0;
    bool selfClosing = false;
};
[[nodiscard]] RootPlaces findRoot(std::string_view text, const std::string &part);

} // namespace xlsx
