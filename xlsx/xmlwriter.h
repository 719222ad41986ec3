// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/workbookdata.h"

#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// Escapes text for element content. Cell texts also get the format's own escapes: control
// characters become "_xHHHH_" and a written "_xHHHH_" keeps its underscore as "_x005F_".
void appendEscaped(std::string &out, std::string_view text, bool cellText = false);
// Escapes an attribute value, double quotes around it expected.
void appendEscapedAttribute(std::string &out, std::string_view text);

// The attributes of raw tag text, values left as written.
[[nodiscard]] std::vector<XmlAttributeCopy> parseRawAttributes(std::string_view raw);

inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

} // namespace xlsx
