// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xlsx {

enum class BorderLine { None, Thin, Medium, Thick };

// The style of a written cell. The number format is always General.
struct CellStyle
{
    bool bold = false;
    BorderLine top = BorderLine::None;
    BorderLine bottom = BorderLine::None;
    BorderLine left = BorderLine::None;
    BorderLine right = BorderLine::None;
};

class Sheet;

// An editable workbook: all sheets, read from bytes or created new, written back to bytes.
// The calls below are the ones the report writer relies on; the editing model adds to them.
class Workbook
{
public:
    // A new workbook with one empty sheet named "Sheet1".
    [[nodiscard]] static Workbook createNew();
    // Throws xlsx::Error.
    [[nodiscard]] static Workbook read(std::string_view bytes);

    [[nodiscard]] std::size_t sheetCount() const;
    [[nodiscard]] Sheet &sheet(std::size_t index);
    [[nodiscard]] const Sheet &sheet(std::size_t index) const;
    // Appended after the existing sheets.
    Sheet &addSheet(std::string name);

    // Encodes the whole workbook.
    [[nodiscard]] std::string save() const;
};

class Sheet
{
public:
    [[nodiscard]] const std::string &name() const;
    void setName(std::string name);

    // Row and column are 0-based (0 = row 1, column A).
    void setText(std::uint32_t row, std::uint32_t column, std::string text, const CellStyle &style = {});
    void setNumber(std::uint32_t row, std::uint32_t column, double value, const CellStyle &style = {});
    // Width in spreadsheet column-width units.
    void setColumnWidth(std::uint32_t column, double width);
};

} // namespace xlsx
