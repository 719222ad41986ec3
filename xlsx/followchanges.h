// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/formulashift.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// A row or column of a sheet inserted (delta +1: one before `at`) or removed (delta -1: the one
// at `at`), in the order the changes were made.
struct StructureChange
{
    std::string sheet;
    Axis axis = Axis::Rows;
    std::uint32_t at = 0;
    int delta = 0;
};

// A formula after the changes. onSheet is the sheet its plain references are to; empty when it
// has none (a defined name, a chart's series), so that only references naming a sheet move.
[[nodiscard]] std::string followFormula(std::string_view formula, std::string_view onSheet,
                                        const std::vector<StructureChange> &changes);

// What a kept part (written by its producer, not by this layer) says about places of a sheet.
struct PlacesInXml
{
    std::string onSheet;
    // Attributes holding space-separated ranges of onSheet ("sqref", "ref"). A range removed whole
    // is left out; an element left without any range goes with its content.
    std::vector<std::string_view> rangeAttributes;
    // Elements whose text is a formula ("formula", "formula1", "f", "definedName").
    std::vector<std::string_view> formulaElements;
    // Elements whose text is a range list of onSheet, as attributes above ("sqref" of extensions).
    std::vector<std::string_view> rangeElements;
    // Elements whose text is a row or column number from 0 (the anchors of legacy notes).
    std::vector<std::string_view> rowElements;
    std::vector<std::string_view> columnElements;
    // Elements whose text is the box of a legacy note: "column, offset, row, offset" for its top-left
    // and bottom-right corners ("Anchor").
    std::vector<std::string_view> boxElements;
    // Elements that go whole when a row or column number or a range list inside them names only
    // removed cells ("shape" of a note, "dataValidation" of an extension).
    std::vector<std::string_view> anchoredElements;
};

// The XML text with the places named in `places` moved by the changes; everything else as written.
// Names are matched without their namespace prefix.
[[nodiscard]] std::string followInXml(std::string_view xml, const PlacesInXml &places,
                                      const std::vector<StructureChange> &changes);

} // namespace xlsx
