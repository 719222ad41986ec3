// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace server {

inline constexpr std::array<std::string_view, 5> kCategories{"akt", "ostatok", "menu", "reports",
                                                             "templates"};
inline constexpr std::string_view kTemplatesCategory = "templates";

[[nodiscard]] bool isCategory(std::string_view category);

// The rule of the "bad_name" message: Unicode letters and numbers, blank, ". _ - ( ) ,", ending in
// ".xlsx", at most 145 UTF-16 code units, no leading or trailing blank or dot before the ending,
// no "..". Names live only in the database, so this rule is about what users see, not about paths.
[[nodiscard]] bool isValidFileName(std::string_view utf8);

// The rule of the "bad_username" message: 3 to 50 letters, numbers, ".", "-" or "_".
[[nodiscard]] bool isValidUsername(std::string_view utf8);

// The key under which a user name is unique and looked up: its Unicode case folding, so that
// "Anna" and "anna" are one account.
[[nodiscard]] std::string usernameKey(std::string_view utf8);

// Passwords count in characters (code points), not bytes.
[[nodiscard]] std::size_t codePointCount(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 without NUL.
[[nodiscard]] bool isCleanUtf8(std::string_view bytes);

} // namespace server
