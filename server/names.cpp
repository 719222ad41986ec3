// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/names.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

namespace server {

namespace {

// Decides which categories, file names and usernames are accepted, and derives the key under which
// usernames compare regardless of case. Names are converted to UTF-16 first, which also rejects
// malformed input, and then checked code point by code point against a short list of allowed
// characters. This length limit counts UTF-16 units and includes the ending.
constexpr std::size_t kMaxNameUnits = 145;
constexpr std::string_view kEnding = ".xlsx";

// UTF-16 form of well-formed UTF-8; false for malformed input.
bool toUtf16(std::string_view utf8, std::u16string &out)
{
    // Bounds the buffer and keeps the int32_t casts below in range.
    if (utf8.size() > 4096) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // UTF-16 never needs more units than UTF-8 has bytes; the extra one is for the terminator.
    std::vector<UChar> buffer(utf8.size() + 1);
    u_strFromUTF8(buffer.data(), static_cast<int32_t>(buffer.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status)) {
        return false;
    }
    out.assign(buffer.begin(), buffer.begin() + length);
    return true;
}

bool isLetterOrNumber(UChar32 c)
{
    // Combining marks are neither, so an é written as e plus U+0301 is refused while the single
    // code point passes.
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

template <typename Allowed> bool allCodePoints(const std::u16string &text, Allowed allowed)
{
    std::size_t i = 0;
    while (i < text.size()) {
        UChar32 c = 0;
        U16_NEXT(text.data(), i, text.size(), c);
        // Catches a surrogate without its partner. Empty text passes, so callers rule it out
        // themselves.
        if (U_IS_SURROGATE(c) || !allowed(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool isCategory(std::string_view category)
{
    return std::find(kCategories.begin(), kCategories.end(), category) != kCategories.end();
}

bool isCleanUtf8(std::string_view bytes)
{
    std::u16string ignored;
    // NUL is valid UTF-8 and needs its own check. The 4096-byte limit of toUtf16 applies here too.
    return bytes.find('\0') == std::string_view::npos && toUtf16(bytes, ignored);
}

bool isValidFileName(std::string_view utf8)
{
    std::u16string name;
    if (!toUtf16(utf8, name) || name.size() > kMaxNameUnits || !utf8.ends_with(kEnding)) {
        return false;
    }
    // The ending is ASCII, so its byte count equals its UTF-16 length, and the check above ensures
    // it is there: "a.xlsx" leaves 6 - 5 = 1 unit.
    const std::u16string stem = name.substr(0, name.size() - kEnding.size());
    if (stem.empty() || stem.front() == u' ' || stem.front() == u'.' || stem.back() == u' ' ||
        stem.back() == u'.' || name.find(u"..") != std::u16string::npos) {
        return false;
    }
    return allCodePoints(name, [](UChar32 c) {
        return isLetterOrNumber(c) || c == ' ' || c == '.' || c == '_' || c == '-' || c == '(' || c == ')' ||
               c == ',';
    });
}

bool isValidUsername(std::string_view utf8)
{
    std::u16string name;
    if (!toUtf16(utf8, name)) {
        return false;
    }
    // Code points, so a letter that takes two UTF-16 units counts once.
    const std::size_t count = codePointCount(utf8);
    if (count < 3 || count > 50) {
        return false;
    }
    return allCodePoints(name,
                         [](UChar32 c) { return isLetterOrNumber(c) || c == '.' || c == '-' || c == '_'; });
}

std::string usernameKey(std::string_view utf8)
{
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // Full case folding can change the length: "Straße" and "STRASSE" both give "strasse".
    text.foldCase();
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::size_t codePointCount(std::string_view utf8)
{
    // Counts the bytes that are not continuation bytes (10xxxxxx): é is C3 A9, and only C3 counts.
    // This equals the code points only for well-formed input.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace server
