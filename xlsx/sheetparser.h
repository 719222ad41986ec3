// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"
#include "xlsx/cellref.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// One <c> element of a worksheet, its texts decoded. Views stay valid during the call only.
struct ParsedCell
{
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::string_view type; // the t attribute; empty means a number
    std::uint32_t style = 0;
    bool hasValue = false;
    std::string_view value;
    bool hasFormula = false;
    std::string_view formula;
    std::string_view formulaAttributes; // raw attributes of <f> (shared and array formulas)
    bool hasInline = false;
    std::string_view inlineText;      // escapes decoded, CR LF kept
    std::string_view extraAttributes; // raw attributes other than r, s and t
};

class SheetSink
{
public:
    virtual ~SheetSink() = default;
    virtual void cell(const ParsedCell &cell) = 0;
    // A <row> element; extra holds its attributes other than r and spans (height, style, hidden).
    virtual void row(std::uint32_t /*row*/, std::string_view /*extra*/) {}
    virtual void mergedRange(const CellRange & /*range*/) {}
    // A <col> element: the columns it covers, and its raw attributes.
    virtual void columns(std::uint32_t /*first*/, std::uint32_t /*last*/, std::string_view /*raw*/) {}
    // Each child of the worksheet element, with its place in the part, once it is closed; "/" for
    // the closing tag of the worksheet element itself.
    virtual void topLevel(std::string_view /*localName*/, std::uint64_t /*begin*/, std::uint64_t /*end*/) {}
    // The worksheet element's name as written and where its start tag ends.
    virtual void rootElement(std::string_view /*name*/, std::uint64_t /*startEnd*/) {}
};

// Streams a worksheet part into the sink. Throws xlsx::Error.
void parseSheet(ByteSource &source, const std::string &part, SheetSink &sink);

// A place in the sheet data just after a row element closes: all a parse needs to go on from there.
struct RowBoundary
{
    std::uint64_t offset = 0;     // 0: the start of the part
    std::uint64_t row = 0;        // the last row number seen (1-based)
    std::uint64_t nextColumn = 0; // the column a cell without a reference would take
    std::uint64_t sheetDataBegin = 0;
    std::vector<std::string> open; // the worksheet and sheet data elements as written
};

// parseSheet() from `at`, stopping after a row element closes at a place `stop` accepts. Returns
// true when it stopped there (`at` is then that place), false at the end of the part.
bool parseSheetUntil(ByteSource &source, const std::string &part, SheetSink &sink, RowBoundary &at,
                     const std::function<bool(std::uint64_t)> &stop);

// Parses a piece of the sheet data on its own: whole rows, starting with a numbered row, that
// parseSheet() would read from any boundary at `offset` the same way. Throws xlsx::Error for any
// piece it cannot vouch for (then the piece is parsed from its boundary instead, which finds the
// true failure). The bytes are read in place and left as they were. Returns the boundary at the
// piece's end.
RowBoundary parseRowPiece(std::string &bytes, std::uint64_t offset, const std::string &part, SheetSink &sink);

} // namespace xlsx
