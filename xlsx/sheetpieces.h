// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"

#include <cstddef>
#include <memory>
#include <string>

namespace xlsx {

class GridSink;

struct PieceOptions
{
    std::size_t pieceBytes = 128 * 1024; // a piece is cut after the last row end within this
    unsigned helpers = 0;                // threads that parse pieces; 0: as the machine allows
};

// Reads a worksheet into the sink on several threads: one unpacks the part and cuts it into
// pieces just after row end tags, helpers parse the pieces into grids of their own, and the
// calling thread joins them in order. Where a piece cannot be vouched for (it does not start
// where the one before ended between rows, or it holds anything but whole rows), the calling
// thread parses it as parseSheet() would, so the cells and any failure are exactly parseSheet()'s.
void parseSheetInPieces(std::unique_ptr<ByteSource> source, const std::string &part, GridSink &sink,
                        PieceOptions options = {});

} // namespace xlsx
