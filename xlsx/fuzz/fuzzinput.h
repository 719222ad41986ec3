// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <cstdint>

namespace xlsx::fuzz {

// Runs every reader and the writer on one input. An input starting with 'X' is the XML of a sheet
// and, after a NUL byte, of the shared strings, put into an otherwise sound workbook; any other
// input is taken as the bytes of a workbook. Only xlsx::Error may come out of the library.
void runOne(const std::uint8_t *data, std::size_t size);

} // namespace xlsx::fuzz
