// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xlsx {

// Length of the longest prefix of bytes made of whole, valid UTF-8 sequences, or npos when an
// invalid sequence starts within it (at *invalidAt, when asked). A valid but unfinished sequence at the very
// end is left out, so text arriving in blocks can be checked block by block.
[[nodiscard]] std::size_t validUtf8Prefix(std::string_view bytes, std::size_t *invalidAt = nullptr);

[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string &out, char32_t codePoint);

// Removes Unicode white space, the no-break space and the byte-order mark from both ends.
[[nodiscard]] std::string_view trimUnicodeSpace(std::string_view text);

} // namespace xlsx
