// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <string>
#include <string_view>

namespace xlsx {

// The texts that reach the user.
inline constexpr std::string_view kNotZipMessage = "Excel format unsupported. Only .xlsx files are supported";
inline constexpr std::string_view kCorruptedMessage = "Corrupted Excel file.";

// The one place where this library raises its errors.
[[noreturn]] void failNotZip();
// what() is exactly "Corrupted Excel file."; part and where say what and where.
[[noreturn]] void failCorrupted(std::string part, std::string where);
// what() is "Corrupted Excel file. " followed by the limit that was crossed.
[[noreturn]] void failLimit(std::string part, std::string what);
// A call that asks for something the format cannot hold (a position past the sheet, a bad name).
[[noreturn]] void failArgument(std::string what);

} // namespace xlsx
