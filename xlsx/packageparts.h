// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/package.h"
#include "xlsx/workbookdata.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xlsx {

class ZipReader;

inline constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view kStylesType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kSharedStringsType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view kWorksheetContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view kStylesContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr std::string_view kSharedStringsContent =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

// The content types of the package's parts.
struct ContentTypes
{
    std::vector<std::pair<std::string, std::string>> defaults;  // extension, type
    std::vector<std::pair<std::string, std::string>> overrides; // part name, type
};
[[nodiscard]] ContentTypes readContentTypes(ZipReader &zip);
[[nodiscard]] std::string writeContentTypes(const ContentTypes &types);

[[nodiscard]] std::string writeRelationships(const std::vector<Relationship> &relationships);
// "rIdN" for the lowest N from one past the count that no relationship uses yet.
[[nodiscard]] std::string freeRelationshipId(const std::vector<Relationship> &relationships);

// The workbook part with the list of sheets written anew when it changed, and asking to be
// recalculated when it opens.
[[nodiscard]] std::string writeWorkbookPart(const WorkbookData &book, bool recalculate);

// The bytes of a new workbook with one empty sheet "Sheet1".
[[nodiscard]] const std::string &newWorkbookBytes();

} // namespace xlsx
