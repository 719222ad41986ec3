// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"

#include <cstddef>
#include <memory>
#include <string>

namespace xlsx {

class GridSink;
class SheetSink;

// What a sheet read in pieces needs of its sink: a sink of its own for each piece, whose rows are
// then joined to the sheet's in order.
class PieceJoiner
{
public:
    struct Piece
    {
        virtual ~Piece() = default;
        virtual SheetSink &sink() = 0;
    };

    virtual ~PieceJoiner() = default;
    // The sink of the whole sheet, which reads whatever is not read in pieces.
    [[nodiscard]] virtual SheetSink &sheetSink() = 0;
    // A piece's own sink, of the same rules; called on any thread, while the others parse.
    [[nodiscard]] virtual std::unique_ptr<Piece> piece() = 0;
    // Appends the rows the piece read, as if the sheet's sink had read them itself. False, with
    // nothing changed, when the result could differ: the rows must then be read there one by one.
    virtual bool join(Piece &piece) = 0;
};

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
void parseSheetInPieces(std::unique_ptr<ByteSource> source, const std::string &part, PieceJoiner &joiner,
                        PieceOptions options = {});

} // namespace xlsx
