// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"
#include "xlsx/cellref.h"

#include <cstdint>
#include <string>
#include <string_view>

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

} // namespace xlsx
