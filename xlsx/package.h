// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/zipreader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct Relationship
{
    std::string id;
    std::string type;   // the full type URI
    std::string target; // resolved part name, without a leading "/"; as written when external
    bool external = false;
};

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
[[nodiscard]] std::string relationshipsPartOf(std::string_view part);
// A target relative to the folder of sourcePart (or absolute), as a part name.
[[nodiscard]] std::string resolveTarget(std::string_view sourcePart, std::string_view target);
// True when the type URI ends in "/" + kind.
[[nodiscard]] bool hasRelationshipType(const Relationship &r, std::string_view kind);
// The relationships of a part; empty when it has none.
[[nodiscard]] std::vector<Relationship> readRelationships(ZipReader &zip, std::string_view sourcePart);

struct SheetEntry
{
    std::string name;
    std::string relationshipId;
    std::string part;                 // empty when the relationship is missing
    bool worksheet = false;           // false for chart and dialog sheets; true when part is empty
    std::uint64_t begin = 0, end = 0; // the <sheet> element within the workbook part
};

// The structure of a workbook: where its parts are and how its sheets are listed.
struct PackageInfo
{
    std::string workbookPart;
    std::string workbookXml;
    std::vector<Relationship> workbookRelationships;
    std::vector<SheetEntry> sheets; // in workbook order
    bool date1904 = false;
    std::string stylesPart;        // empty when absent
    std::string sharedStringsPart; // empty when absent
    // Places within workbookXml for writing it back with changes.
    std::uint64_t sheetsBegin = 0, sheetsEnd = 0;
    std::uint64_t calcPrBegin = 0, calcPrEnd = 0; // both 0 when there is none
    std::uint64_t calcPrInsert = 0;               // where a new calculation element belongs
    std::uint64_t rootEnd = 0;                    // the closing tag of the workbook element

    [[nodiscard]] std::size_t firstWorksheet() const;
};

// Throws xlsx::Error: Corrupted when the workbook part is missing or unreadable or it lists no worksheet.
[[nodiscard]] PackageInfo readPackage(ZipReader &zip);

} // namespace xlsx
