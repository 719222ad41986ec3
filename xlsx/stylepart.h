// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/styles.h"
#include "xlsx/workbook.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace xlsx {

// The style part of an edited workbook: its table as read and the cell formats made since (with
// the fonts and borders they need), which a save appends to the part's lists.
class StylePart
{
public:
    StylePart() = default;
    // An empty text stands for a workbook without a style part: it reads as defaultStylesXml().
    StylePart(std::string xml, const std::string &part);

    [[nodiscard]] const StyleTable &table() const { return m_table; }
    // The cell format of the style, made on first use; 0 for the plain one.
    std::uint32_t styleFor(const CellStyle &style);
    // A copy of a cell format with another number format, made once per pair.
    std::uint32_t withNumberFormat(std::uint32_t style, std::uint32_t numFmtId);
    [[nodiscard]] bool changed() const { return !m_addedXfs.empty(); }
    // The part with the new fonts, borders and cell formats at the ends of their lists. Throws
    // xlsx::Error when the part lacks one of those lists.
    [[nodiscard]] std::string write() const;

private:
    std::string m_xml; // as read; empty when the workbook has none
    std::string m_part;
    StyleTable m_table;
    std::vector<std::string> m_addedFonts, m_addedBorders, m_addedXfs;
    std::map<std::pair<int, std::uint32_t>, std::uint32_t> m_formatClones; // (numFmt, style) -> style
    std::map<std::uint32_t, std::uint32_t> m_styleIndex;                   // CellStyle key -> style
    std::uint32_t m_boldFont = 0xFFFFFFFFu;
};

// The style part of a workbook made here; also what a workbook without one is read with.
[[nodiscard]] std::string defaultStylesXml();

} // namespace xlsx
