// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellref.h"
#include "xlsx/followchanges.h"
#include "xlsx/limits.h"
#include "xlsx/package.h"
#include "xlsx/sharedstrings.h"
#include "xlsx/stringarena.h"
#include "xlsx/stylepart.h"
#include "xlsx/workbook.h"
#include "xlsx/zipreader.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xlsx {

enum class ModelKind : std::uint8_t
{
    Empty,
    Text,
    Integer,
    Real,
    Formula,
    Boolean,
    Date,
    Time,
    DateTime,
    Error
};

inline constexpr std::uint8_t kStoredAsIsoDate = 1; // the part wrote the date as ISO text (t="d")

// 16 bytes: a million rows of six cells are 96 MB. The style and the other attributes of a cell
// are one index into the workbook's looks, since a sheet repeats few of them.
struct ModelCell
{
    union {
        double real;          // Real, Date, Time, DateTime: the value as the part stores it
        std::int64_t integer; // Integer
        std::uint32_t index;  // Text, Error: the string; Formula: the formula
        bool boolean;
    };
    std::uint32_t look = 0; // WorkbookData::looks; 0 is style 0 without other attributes
    std::uint16_t column = 0;
    ModelKind kind = ModelKind::Empty;
    std::uint8_t flags = 0;

    ModelCell() : integer(0) {}
};
static_assert(sizeof(ModelCell) == 16);
static_assert(kMaxColumns - 1 <= 0xFFFF, "a column must fit the cell's 16 bits");

// The style of a cell and its other attributes as written (cell metadata ...).
struct CellLook
{
    std::uint32_t style = 0;
    std::uint32_t extra = 0; // WorkbookData::extraAttributes; 0 for none

    friend bool operator==(const CellLook &, const CellLook &) = default;
};

// The cells of one row, in ascending columns. A row read from a part keeps them in its sheet's
// blocks (no allocation of its own: a million rows would pay a million allocations and their
// overhead); a row that gains a cell later moves them to storage of its own.
class RowCells
{
public:
    using iterator = ModelCell *;
    using const_iterator = const ModelCell *;

    RowCells() = default;
    // Cells kept elsewhere, which this row alone uses from now on.
    static RowCells borrowing(ModelCell *cells, std::uint32_t size)
    {
        RowCells r;
        r.m_data = cells;
        r.m_size = size;
        return r;
    }
    RowCells(RowCells &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    RowCells &operator=(RowCells &&other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }
    RowCells(const RowCells &) = delete;
    RowCells &operator=(const RowCells &) = delete;
    ~RowCells() { release(); }

    [[nodiscard]] iterator begin() { return m_data; }
    [[nodiscard]] iterator end() { return m_data + m_size; }
    [[nodiscard]] const_iterator begin() const { return m_data; }
    [[nodiscard]] const_iterator end() const { return m_data + m_size; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] bool borrowed() const { return m_capacity == 0 && m_size > 0; }
    [[nodiscard]] ModelCell &front() { return m_data[0]; }
    [[nodiscard]] const ModelCell &front() const { return m_data[0]; }
    [[nodiscard]] ModelCell &back() { return m_data[m_size - 1]; }
    [[nodiscard]] const ModelCell &back() const { return m_data[m_size - 1]; }

    iterator insert(const_iterator at, const ModelCell &cell)
    {
        const auto offset = static_cast<std::size_t>(at - m_data);
        if (m_size >= m_capacity) {
            // Borrowed cells, or no room left: storage of its own, with room to grow.
            const std::uint32_t capacity = std::max<std::uint32_t>(4, m_size + m_size / 2 + 1);
            auto *grown = static_cast<ModelCell *>(::operator new(sizeof(ModelCell) * capacity));
            std::copy(m_data, m_data + m_size, grown);
            const std::uint32_t size = m_size;
            release();
            m_data = grown;
            m_size = size;
            m_capacity = capacity;
        }
        std::copy_backward(m_data + offset, m_data + m_size, m_data + m_size + 1);
        m_data[offset] = cell;
        ++m_size;
        return m_data + offset;
    }
    void push_back(const ModelCell &cell) { insert(end(), cell); }
    iterator erase(const_iterator at)
    {
        const auto offset = static_cast<std::size_t>(at - m_data);
        std::copy(m_data + offset + 1, m_data + m_size, m_data + offset);
        --m_size;
        return m_data + offset;
    }

private:
    void release()
    {
        if (m_capacity)
            ::operator delete(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    ModelCell *m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0; // 0: borrowed (or none)
};
static_assert(std::is_trivially_copyable_v<ModelCell>);

struct ModelRow
{
    std::uint32_t row = 0;
    std::uint32_t attributes = 0; // height, style, hidden ... as written, without r and spans; 0 none
    RowCells cells;
};
static_assert(sizeof(ModelRow) == 24);

struct ColumnSpec
{
    std::uint32_t first = 0, last = 0;
    std::optional<double> width;
    std::string attributes; // the others, as written
};

struct TopLevelElement
{
    std::string name;
    std::uint64_t begin = 0, end = 0;
};

struct XmlAttributeCopy
{
    std::string name;
    std::string raw;
};

struct SheetData
{
    std::string name;
    std::string part;
    std::string relationshipId;
    std::vector<XmlAttributeCopy> entryAttributes; // of its <sheet> element, name excluded
    std::string templateXml;                       // the part to write into, for sheets made here
    bool modified = false;

    std::vector<ModelRow> rows; // ascending
    // Where the rows read from the part keep their cells, in blocks that never move.
    std::vector<std::unique_ptr<ModelCell[]>> cellBlocks;
    ModelCell *cellNext = nullptr;
    std::size_t cellBlockLeft = 0;
    // Room for `count` cells in one piece, for one row.
    ModelCell *cellSlots(std::size_t count);
    std::uint32_t rowCount = 0;
    std::uint32_t columnCount = 0;
    std::vector<CellRange> merges;
    std::vector<ColumnSpec> columns; // ascending, not overlapping
    std::vector<TopLevelElement> topLevel;
    std::uint64_t rootEnd = 0;
    std::string rootName = "worksheet";
    std::uint64_t rootStartEnd = 0;
};

struct FormulaEntry
{
    std::string text;
    std::string attributes; // of array and data-table formulas, as written
};

struct WorkbookData
{
    std::string original;
    std::unique_ptr<ZipReader> zip;
    PackageInfo package;
    StylePart styles;
    SharedStrings strings;
    std::uint64_t sstRootStartEnd = 0, sstRootEnd = 0; // places in the shared-string part
    std::vector<XmlAttributeCopy> calcAttributes;      // of <calcPr>, when present
    TextTable addedStrings;                            // after the table's own: index - strings.items.size()
    std::unordered_map<std::string_view, std::uint32_t> addedIndex;
    std::vector<FormulaEntry> formulas;
    // Attributes of cells and rows kept as written, each text once: rows of one producer mostly
    // repeat the same height and flags. Entry 0 is none; entries never move.
    std::deque<std::string> extraAttributes = {std::string()};
    std::unordered_map<std::string_view, std::uint32_t> extraIndex;
    // Entry 0 is style 0 without attributes; entries never move.
    std::vector<CellLook> looks = {CellLook{}};
    std::unordered_map<std::uint64_t, std::uint32_t> lookIndex;
    std::vector<std::uint32_t> plainLooks;      // by style, for looks without attributes; 0 unknown
    std::vector<std::unique_ptr<Sheet>> sheets; // the worksheets, in workbook order
    std::uint64_t formulaCells = 0;
    // Rows and columns inserted and removed since the workbook was read, in order.
    std::vector<StructureChange> structureChanges;
    bool modified = false;
    bool sheetsChanged = false; // names or the list of sheets
    // The text the last store() added afresh for its cell. A text typed key by key is stored at
    // every key; the next key's text then replaces it in the table instead of joining it.
    struct TypedText
    {
        const SheetData *sheet = nullptr;
        std::uint32_t row = 0, column = 0, index = 0;
    } lastTyped;

    [[nodiscard]] std::string_view text(std::uint32_t index) const
    {
        return index < strings.items.size() ? strings.items[index]
                                            : addedStrings[index - strings.items.size()];
    }
    [[nodiscard]] std::uint32_t styleOf(const ModelCell &cell) const { return looks[cell.look].style; }
    [[nodiscard]] std::uint32_t extraOf(const ModelCell &cell) const { return looks[cell.look].extra; }
    // The index of a look in looks, added when new.
    std::uint32_t lookOf(CellLook look);
    std::uint32_t addString(std::string_view text);
    // The text index for a text stored into a cell that holds `held`: when that is the text the
    // last store() added afresh for this very cell (nothing else can hold it), it is replaced in
    // place; otherwise the text is added as usual.
    std::uint32_t retypeString(const SheetData &sheet, std::uint32_t row, std::uint32_t column,
                               std::optional<std::uint32_t> held, std::string_view text);
    // The same without looking for an equal text first: for the texts a sheet holds inline, which
    // are mostly all different (a million of them would otherwise also fill the index).
    std::uint32_t appendString(std::string_view text);
    // The index of kept attributes in extraAttributes; 0 for none.
    std::uint32_t keepAttributes(std::string_view raw);
};

// The model behind a sheet.
[[nodiscard]] SheetData &sheetData(const Sheet &sheet);

// Reads every worksheet of the workbook into the model. Throws xlsx::Error.
[[nodiscard]] std::unique_ptr<WorkbookData> readWorkbookData(std::string bytes);
// The same, reading a sheet in pieces on several threads once its packed part has `piecesFrom`
// bytes (a test lowers it).
[[nodiscard]] std::unique_ptr<WorkbookData> readWorkbookData(std::string bytes, std::uint64_t piecesFrom);
// The checks of the model's edits: a position within the sheet, a text a cell can hold.
void checkPosition(std::uint32_t row, std::uint32_t column);
void checkCellText(std::string_view text);
// The number format a value of the kind is shown with: a date, time or date-time one, else General.
[[nodiscard]] std::uint32_t defaultFormatOf(ModelKind kind);
// Parses a sheet made here into the places the writer fills.
void readSheetTemplate(SheetData &sheet);

} // namespace xlsx
