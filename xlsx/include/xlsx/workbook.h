// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellref.h"
#include "xlsx/cellvalue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

enum class BorderLine
{
    None,
    Thin,
    Medium,
    Thick
};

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
struct WorkbookData;
struct SheetData;

// An editable workbook: all sheets, read from bytes or created new, written back to bytes.
// The calls below are the ones the report writer relies on; the editing model adds to them.
class Workbook
{
public:
    // A new workbook with one empty sheet named "Sheet1".
    [[nodiscard]] static Workbook createNew();
    // Throws xlsx::Error.
    [[nodiscard]] static Workbook read(std::string_view bytes);
    // The same, keeping the bytes themselves instead of a copy (a large workbook is held once).
    [[nodiscard]] static Workbook read(std::string &&bytes);

    [[nodiscard]] std::size_t sheetCount() const;
    [[nodiscard]] Sheet &sheet(std::size_t index);
    [[nodiscard]] const Sheet &sheet(std::size_t index) const;
    // Appended after the existing sheets.
    Sheet &addSheet(std::string name);

    // Encodes the whole workbook.
    [[nodiscard]] std::string save() const;
    // The same into the caller's own buffer while it is written: `resize(size)` makes the buffer
    // that long, keeping what it holds, and gives its start; after the last call it holds the
    // workbook exactly. A large workbook is then never held twice, packed and as the result.
    void save(const std::function<char *(std::size_t)> &resize) const;

    Workbook(Workbook &&) noexcept;
    Workbook &operator=(Workbook &&) noexcept;
    ~Workbook();
    // The sheet of that name, or nullptr.
    [[nodiscard]] Sheet *findSheet(std::string_view name);
    // True once anything was changed since the workbook was read or created.
    [[nodiscard]] bool modified() const;
    // Makes the next save() write every sheet anew instead of keeping unchanged parts as they are.
    void markAllChanged();

private:
    explicit Workbook(std::unique_ptr<WorkbookData> data);
    std::unique_ptr<WorkbookData> m_data;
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

    // The editing model. Rows and columns are 0-based; positions past 1,048,576 rows or 16,384
    // columns are refused with xlsx::Error (ErrorKind::Argument).

    // 1 + the highest row (column) holding a stored cell, empty stored cells included; 0 when none.
    // Storing grows them; the structural changes below change them as their comments say.
    [[nodiscard]] std::uint32_t rowCount() const;
    [[nodiscard]] std::uint32_t columnCount() const;
    // The value of the stored cell, or nothing for an empty stored cell or a position without one.
    [[nodiscard]] std::optional<CellValue> valueAt(std::uint32_t row, std::uint32_t column) const;
    // Whether a stored cell (possibly empty) is at the position.
    [[nodiscard]] bool hasCell(std::uint32_t row, std::uint32_t column) const;
    // Creates the stored cell if needed and sets its value; nothing makes it an empty stored cell.
    // Inside a merged range it stores into the range's top-left cell. The cell takes the default
    // number format of the value's kind; its font, fill and borders stay.
    void store(std::uint32_t row, std::uint32_t column, std::optional<CellValue> value);
    // Creates an empty stored cell if there is none.
    void ensureCell(std::uint32_t row, std::uint32_t column);
    // Every stored cell of row r or below moves down by one; the row count grows by one.
    void insertRow(std::uint32_t row);
    // Nothing when r is not below the row count. Otherwise row r goes and the cells below move up;
    // the count drops by one only when r was the last counted row.
    void removeRow(std::uint32_t row);
    void insertColumn(std::uint32_t column);
    void removeColumn(std::uint32_t column);

    // Merged ranges move and grow or shrink with inserted and removed rows and columns.
    [[nodiscard]] const std::vector<CellRange> &mergedRanges() const;
    void mergeCells(const CellRange &range);
    // The width set for a column, if any.
    [[nodiscard]] std::optional<double> columnWidth(std::uint32_t column) const;
    // Calls visit(row, column) for every stored cell, empty ones included, row by row.
    void forEachCell(const std::function<void(std::uint32_t, std::uint32_t)> &visit) const;
    // Bold flag and border lines of a stored cell's style (the defaults when there is none).
    [[nodiscard]] CellStyle cellStyle(std::uint32_t row, std::uint32_t column) const;

    Sheet(WorkbookData &book, std::unique_ptr<SheetData> data);
    ~Sheet();
    Sheet(const Sheet &) = delete;
    Sheet &operator=(const Sheet &) = delete;

private:
    friend class Workbook;
    friend SheetData &sheetData(const Sheet &sheet);
    WorkbookData *m_book;
    std::unique_ptr<SheetData> m_data;
};

} // namespace xlsx
