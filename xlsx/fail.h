// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/error.h"

#include <cstdint>
#include <string>

namespace xlsx {

// The one place where this library raises its errors.
[[noreturn]] void failNotZip();
// what() is exactly "Corrupted Excel file."; part and where say what and where, place says where
// in the part for the user.
[[noreturn]] void failCorrupted(Failure failure, std::string part, std::string where, std::string place = {});
// what() is "Corrupted Excel file. " followed by the limit that was crossed; limit is its number.
[[noreturn]] void failLimit(Failure failure, std::string part, std::string what, std::uint64_t limit,
                            std::string place = {});
// A call that asks for something the format cannot hold (a position past the sheet, a bad name).
[[noreturn]] void failArgument(std::string what);
// Writing the workbook failed; what() is "The workbook could not be written: " and the reason.
[[noreturn]] void failWrite(std::string reason);

} // namespace xlsx
