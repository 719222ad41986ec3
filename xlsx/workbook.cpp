// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/workbook.h"

#include "xlsx/dates.h"
#include "xlsx/fail.h"
#include "xlsx/formulashift.h"
#include "xlsx/limits.h"
#include "xlsx/packageparts.h"
#include "xlsx/sharedstrings.h"
#include "xlsx/sheetwriter.h"
#include "xlsx/utf8.h"
#include "xlsx/workbookdata.h"
#include "xlsx/workbookwriter.h"

#include <algorithm>
#include <cmath>

namespace xlsx {

// Keeps a workbook in memory as sheets of sparse rows and cells sorted by position, edits it
// there, and leaves parsing and encoding to readWorkbookData and writeWorkbook. The text and
// number setters check their input and resolve string, style and look indexes in the shared
// WorkbookData before ensure finds or creates the cell. Reads go through cellAt, which creates
// nothing. Inserting or removing rows and columns renumbers cells, merges and column widths, after
// which adjustFormulas rewrites formulas and logs the change for the writer. Edits raise modified
// flags on the sheet and on the book.
void checkPosition(std::uint32_t row, std::uint32_t column)
{
    if (row >= kMaxRows || column >= kMaxColumns)
        failArgument("The position " + std::to_string(static_cast<std::uint64_t>(row) + 1) + ", " +
                     std::to_string(static_cast<std::uint64_t>(column) + 1) +
                     " lies beyond row 1048576 or column XFD.");
}

void checkCellText(std::string_view text)
{
    // Validity is settled first because the count below relies on well-formed lead bytes.
    if (!isValidUtf8(text))
        failArgument("A cell text must be valid UTF-8.");
    // Counts UTF-16 units without converting. Continuation bytes add nothing, a lead byte of 0xF0
    // or more starts a character that needs a surrogate pair and adds 2, and other lead bytes add
    // 1. So C3 A9 counts 1 and F0 9F 98 80 counts 2.
    std::size_t units = 0;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u & 0xC0) != 0x80)
            units += u >= 0xF0 ? 2 : 1;
    }
    if (units > 32767)
        failArgument("A cell holds at most 32767 characters.");
}

std::uint32_t defaultFormatOf(ModelKind kind)
{
    // These are built-in format numbers, so the style part needs no format definition of its own
    // for them. Kinds without a date or time fall to 0, General.
    switch (kind) {
    case ModelKind::Date:
        return 14;
    case ModelKind::Time:
        return 21;
    case ModelKind::DateTime:
        return 22;
    default:
        return 0;
    }
}

namespace {

std::string foldAscii(std::string_view s)
{
    // Only A to Z change. The bytes of longer UTF-8 sequences are all 0x80 or above and pass
    // through, so names that differ in the case of an accented letter still count as different.
    std::string out(s);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::size_t codePoints(std::string_view s)
{
    // Counts the bytes that are not continuation bytes, which equals the number of code points
    // only for valid UTF-8; checkSheetName makes sure of that before calling.
    std::size_t n = 0;
    for (char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// A spreadsheet program refuses to open a cell of more than 32,767 UTF-16 units.

// The names a spreadsheet program accepts for a sheet.
void checkSheetName(const WorkbookData &book, std::string_view name, const Sheet *self)
{
    if (!isValidUtf8(name))
        failArgument("A sheet name must be valid UTF-8.");
    // The limit is in code points, not bytes: 31 two-byte letters take 62 bytes and pass. Refusing
    // the empty name here also makes front() and back() below well defined.
    if (name.empty() || codePoints(name) > 31)
        failArgument("A sheet name must have 1 to 31 characters.");
    if (name.find_first_of(":\\/?*[]") != std::string_view::npos)
        failArgument("A sheet name must not contain : \\ / ? * [ or ].");
    if (name.front() == '\'' || name.back() == '\'')
        failArgument("A sheet name must not start or end with an apostrophe.");
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            failArgument("A sheet name must not contain control characters.");
    }
    // Names are compared with ASCII case folded, so "Data" and "DATA" cannot both exist.
    const std::string folded = foldAscii(name);
    for (const auto &sheet : book.sheets) {
        // A sheet being renamed is not compared with itself, so changing only the case of its own
        // name is allowed. addSheet passes null and is compared with all sheets.
        if (sheet.get() != self && foldAscii(sheet->name()) == folded)
            failArgument("A sheet named \"" + std::string(name) + "\" exists already.");
    }
}

std::vector<ModelRow>::iterator findRow(std::vector<ModelRow> &rows, std::uint32_t row)
{
    // Gives the first row at or after the one asked for, or end(). Callers must still compare the
    // row number, or use the result as the place to insert.
    return std::lower_bound(rows.begin(), rows.end(), row,
                            [](const ModelRow &r, std::uint32_t v) { return r.row < v; });
}

std::vector<ModelRow>::const_iterator findRow(const std::vector<ModelRow> &rows, std::uint32_t row)
{
    return std::lower_bound(rows.begin(), rows.end(), row,
                            [](const ModelRow &r, std::uint32_t v) { return r.row < v; });
}

RowCells::iterator findCell(RowCells &cells, std::uint32_t column)
{
    // As with findRow, the result may be a later column or end(). The search depends on the cells
    // being in ascending columns.
    return std::lower_bound(cells.begin(), cells.end(), column,
                            [](const ModelCell &c, std::uint32_t v) { return c.column < v; });
}

const ModelCell *cellAt(const SheetData &sheet, std::uint32_t row, std::uint32_t column)
{
    // Two binary searches, first for the row and then for the column. The pointer returned is good
    // only until cells or rows are next inserted or erased.
    const auto r = findRow(sheet.rows, row);
    if (r == sheet.rows.end() || r->row != row)
        return nullptr;
    const auto c = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                                    [](const ModelCell &cell, std::uint32_t v) { return cell.column < v; });
    if (c == r->cells.end() || c->column != column)
        return nullptr;
    return &*c;
}

ModelCell &ensure(SheetData &sheet, std::uint32_t row, std::uint32_t column)
{
    // Checked before anything is inserted, so a refused position leaves no empty row behind. The
    // reference returned at the end lasts only until the next insertion or removal of rows or
    // cells.
    checkPosition(row, column);
    // Rows and cells written in order, as a new report is, are appended without a search.
    auto r = !sheet.rows.empty() && sheet.rows.back().row < row    ? sheet.rows.end()
             : !sheet.rows.empty() && sheet.rows.back().row == row ? sheet.rows.end() - 1
                                                                   : findRow(sheet.rows, row);
    // The end() test must come first, since the second test dereferences r. Inserting at r keeps
    // the rows ascending, which the binary searches need.
    if (r == sheet.rows.end() || r->row != row) {
        r = sheet.rows.insert(r, ModelRow());
        r->row = row;
    }
    // The same shortcut within the row: a column past the last cell is appended. A row without
    // cells goes to findCell, which then returns end().
    auto c =
        !r->cells.empty() && r->cells.back().column < column ? r->cells.end() : findCell(r->cells, column);
    if (c == r->cells.end() || c->column != column) {
        c = r->cells.insert(c, ModelCell());
        // The narrowing loses nothing: checkPosition has bounded the column, and the largest one
        // fits 16 bits.
        c->column = static_cast<std::uint16_t>(column);
    }
    // The extents are one more than the highest 0-based index written and are only raised here: a
    // cell at row 4 makes rowCount at least 5.
    sheet.rowCount = std::max(sheet.rowCount, row + 1);
    sheet.columnCount = std::max(sheet.columnCount, column + 1);
    sheet.modified = true;
    return *c;
}

// Formulas follow the rows and columns they refer to, on the changed sheet and from other sheets.
void adjustFormulas(WorkbookData &book, const Sheet &changed, Axis axis, std::uint32_t at, int delta)
{
    // The parts kept as written (names, formats, validations, links, notes, charts) follow when
    // the workbook is written.
    book.structureChanges.push_back({changed.name(), axis, at, delta});
    // Leaves only after the change has been recorded, so a book without formulas still passes it
    // on to the writer.
    if (book.formulaCells == 0)
        return;
    for (const auto &sheet : book.sheets) {
        // References without a sheet name point to the formula's own sheet, so whether they must
        // follow depends on this flag.
        const bool same = sheet.get() == &changed;
        SheetData &data = sheetData(*sheet);
        for (ModelRow &r : data.rows) {
            for (ModelCell &c : r.cells) {
                if (c.kind != ModelKind::Formula)
                    continue;
                FormulaEntry &entry = book.formulas[c.index];
                // The range an array formula fills moves with its cells.
                if (same && !entry.attributes.empty()) {
                    // Cuts the range out of the raw attribute text; 5 is the length of ref="
                    // including the quote. In t="array" ref="B2:B5" the match is at 10, the value
                    // starts at 15, the closing quote is at 20, and 20 - 10 - 5 gives the 5
                    // characters of B2:B5.
                    const std::size_t ref = entry.attributes.find("ref=\"");
                    const std::size_t close =
                        ref == std::string::npos ? ref : entry.attributes.find('"', ref + 5);
                    if (close != std::string::npos) {
                        const std::string range = entry.attributes.substr(ref + 5, close - ref - 5);
                        const std::string moved =
                            adjustReferences(range, true, changed.name(), axis, at, delta);
                        // A result with a '#', as in #REF!, is not a range, so the old text stays
                        // in that case.
                        if (moved != range && moved.find('#') == std::string::npos) {
                            entry.attributes.replace(ref + 5, range.size(), moved);
                            data.modified = true;
                        }
                    }
                }
                // On another sheet only a reference with a sheet name before '!' can point
                // directly to the changed sheet, so other formulas are skipped without being
                // parsed.
                if (!same && entry.text.find('!') == std::string::npos)
                    continue;
                std::string text = adjustReferences(entry.text, same, changed.name(), axis, at, delta);
                // Comparing first keeps a sheet from being marked modified when none of its
                // formulas changed.
                if (text != entry.text) {
                    entry.text = std::move(text);
                    data.modified = true;
                }
            }
        }
    }
}

} // namespace

// --- Workbook ---------------------------------------------------------------------------------

Workbook::Workbook(std::unique_ptr<WorkbookData> data) : m_data(std::move(data)) {}
// Sheets point to the WorkbookData, not to the Workbook, so references to them survive a move. The
// source is left with a null m_data and may then only be assigned to or destroyed.
Workbook::Workbook(Workbook &&) noexcept = default;
Workbook &Workbook::operator=(Workbook &&) noexcept = default;
// Defined here, where WorkbookData is a complete type, because unique_ptr needs the full type to
// delete it.
Workbook::~Workbook() = default;

Workbook Workbook::createNew()
{
    // A new workbook goes through the same reader as an existing one, so both start from a model
    // built the same way.
    return Workbook(readWorkbookData(newWorkbookBytes()));
}

Workbook Workbook::read(std::string_view bytes)
{
    // The view is copied because the reader takes a string of its own; the overload below hands
    // over its buffer instead.
    return Workbook(readWorkbookData(std::string(bytes)));
}

Workbook Workbook::read(std::string &&bytes)
{
    return Workbook(readWorkbookData(std::move(bytes)));
}

std::size_t Workbook::sheetCount() const
{
    return m_data->sheets.size();
}

Sheet &Workbook::sheet(std::size_t index)
{
    // The index is 0-based while the message counts from 1. The reference stays valid when sheets
    // are added, since the vector holds pointers and the Sheet objects do not move.
    if (index >= m_data->sheets.size())
        failArgument("There is no sheet " + std::to_string(index + 1) + ".");
    return *m_data->sheets[index];
}

const Sheet &Workbook::sheet(std::size_t index) const
{
    if (index >= m_data->sheets.size())
        failArgument("There is no sheet " + std::to_string(index + 1) + ".");
    return *m_data->sheets[index];
}

Sheet *Workbook::findSheet(std::string_view name)
{
    // The comparison is exact, unlike the one in checkSheetName: "data" does not find "Data",
    // although adding "data" beside it is refused.
    for (const auto &s : m_data->sheets) {
        if (s->name() == name)
            return s.get();
    }
    return nullptr;
}

bool Workbook::modified() const
{
    return m_data->modified;
}

void Workbook::markAllChanged()
{
    for (const auto &s : m_data->sheets)
        sheetData(*s).modified = true;
    m_data->modified = true;
}

Sheet &Workbook::addSheet(std::string name)
{
    WorkbookData &book = *m_data;
    // The name and the sheet limit are checked before the book is touched, so a refusal changes
    // nothing.
    checkSheetName(book, name, nullptr);
    if (book.sheets.size() >= ReadLimits::kSheets)
        failArgument("A workbook holds at most " + std::to_string(ReadLimits::kSheets) + " sheets.");
    auto data = std::make_unique<SheetData>();
    data->name = std::move(name);
    // A part name and a relationship id that are not taken.
    for (std::size_t n = book.sheets.size() + 1;; ++n) {
        std::string part = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
        // The zip knows only the parts that were read; sheets added since then are found by the
        // loop over book.sheets. With three sheets the first candidate is sheet4.xml, then
        // sheet5.xml, until one is free.
        bool taken = book.zip->find(part) != ZipReader::npos;
        for (const auto &s : book.sheets)
            taken = taken || foldAscii(s->m_data->part) == foldAscii(part);
        if (!taken) {
            data->part = std::move(part);
            break;
        }
    }
    // The same search for an id. Sheets added earlier are checked separately because adding one
    // does not enter it into workbookRelationships.
    for (std::size_t n = book.package.workbookRelationships.size() + 1;; ++n) {
        std::string id = "rId" + std::to_string(n);
        bool taken = false;
        for (const auto &r : book.package.workbookRelationships)
            taken = taken || r.id == id;
        for (const auto &s : book.sheets)
            taken = taken || s->m_data->relationshipId == id;
        if (!taken) {
            data->relationshipId = std::move(id);
            break;
        }
    }
    // The new sheetId is one above the highest in use: ids 1, 2 and 7 give 8. Gaps are not filled,
    // and strtoull yields 0 for text that is no number.
    std::uint64_t maxId = 0;
    // The namespace prefix of the id attribute is chosen by the producer of the workbook. An
    // existing sheet's spelling is taken over so that the new entry uses a prefix the workbook
    // already has; r:id serves when none is found.
    std::string idAttribute = "r:id";
    for (const auto &s : book.sheets) {
        for (const auto &a : s->m_data->entryAttributes) {
            if (a.name == "sheetId")
                maxId = std::max<std::uint64_t>(maxId, std::strtoull(a.raw.c_str(), nullptr, 10));
            else if (a.name.size() > 3 && a.name.compare(a.name.size() - 3, 3, ":id") == 0)
                idAttribute = a.name;
        }
    }
    data->entryAttributes.push_back({"sheetId", std::to_string(maxId + 1)});
    data->entryAttributes.push_back({idAttribute, data->relationshipId});
    data->templateXml = newSheetXml(false);
    readSheetTemplate(*data);
    data->modified = true;
    book.sheets.push_back(std::make_unique<Sheet>(book, std::move(data)));
    book.sheetsChanged = true;
    book.modified = true;
    return *book.sheets.back();
}

std::string Workbook::save() const
{
    return writeWorkbook(*m_data);
}

void Workbook::save(const std::function<char *(std::size_t)> &resize) const
{
    writeWorkbook(*m_data, resize);
}

// --- Sheet ------------------------------------------------------------------------------------

Sheet::Sheet(WorkbookData &book, std::unique_ptr<SheetData> data) : m_book(&book), m_data(std::move(data)) {}
// Defined here, where SheetData is complete, for its unique_ptr.
Sheet::~Sheet() = default;

SheetData &sheetData(const Sheet &sheet)
{
    // Gives writable data even for a const Sheet, since a const unique_ptr does not make what it
    // points to const. Callers that change the data must raise modified themselves.
    return *sheet.m_data;
}

const std::string &Sheet::name() const
{
    return m_data->name;
}

void Sheet::setName(std::string name)
{
    // Setting the same name again is no edit and leaves the modified flags as they are.
    if (name == m_data->name)
        return;
    checkSheetName(*m_book, name, this);
    // Formulas that name the sheet follow it to its new name.
    for (const auto &sheet : m_book->sheets) {
        SheetData &data = sheetData(*sheet);
        for (ModelRow &r : data.rows) {
            for (ModelCell &c : r.cells) {
                if (c.kind != ModelKind::Formula)
                    continue;
                FormulaEntry &entry = m_book->formulas[c.index];
                // A reference that names a sheet always has a '!', so other formulas need no
                // parsing.
                if (entry.text.find('!') == std::string::npos)
                    continue;
                // This needs the old name, so m_data->name may be replaced only after the loop.
                std::string text = renameSheetReferences(entry.text, m_data->name, name);
                if (text != entry.text) {
                    entry.text = std::move(text);
                    data.modified = true;
                }
            }
        }
    }
    m_data->name = std::move(name);
    m_book->sheetsChanged = true;
    m_book->modified = true;
}

void Sheet::setText(std::uint32_t row, std::uint32_t column, std::string text, const CellStyle &style)
{
    // Both checks come before addString, so a refused call leaves no unused text in the string
    // table. Unlike store, this method writes to the exact position given, even inside a merged
    // range, and replaces the cell's style.
    checkCellText(text);
    checkPosition(row, column);
    const std::uint32_t index = m_book->addString(text);
    const std::uint32_t styleIndex = m_book->styles.styleFor(style);
    const std::uint32_t look = m_book->lookOf({styleIndex, 0}); // without the old value's metadata
    ModelCell &cell = ensure(*m_data, row, column);
    cell.kind = ModelKind::Text;
    cell.index = index;
    // The flags describe how the old value was stored and must not carry over to the new one.
    cell.flags = 0;
    cell.look = look;
    m_book->modified = true;
}

void Sheet::setNumber(std::uint32_t row, std::uint32_t column, double value, const CellStyle &style)
{
    checkPosition(row, column);
    const std::uint32_t styleIndex = m_book->styles.styleFor(style);
    // A spreadsheet has no infinite or undefined numbers; it shows #NUM! for them.
    const std::uint32_t error = std::isfinite(value) ? 0 : m_book->addString("#NUM!");
    const std::uint32_t look = m_book->lookOf({styleIndex, 0});
    ModelCell &cell = ensure(*m_data, row, column);
    // The kind tells which member of the cell's union is in use, so kind and member are always set
    // together: real for a number, index for the error text.
    if (std::isfinite(value)) {
        cell.kind = ModelKind::Real;
        cell.real = value;
    } else {
        cell.kind = ModelKind::Error;
        cell.index = error;
    }
    cell.flags = 0;
    cell.look = look;
    m_book->modified = true;
}

void Sheet::setColumnWidth(std::uint32_t column, double width)
{
    // Only the column matters here; row 0 is a valid filler for the shared check.
    checkPosition(0, column);
    // The finite test is needed for NaN, which is neither below 0 nor above 255 and would pass the
    // other two.
    if (!std::isfinite(width) || width < 0 || width > 255)
        failArgument("A column width must lie between 0 and 255.");
    auto &columns = m_data->columns;
    // Split an entry that covers the column so that the column has one of its own.
    auto it =
        std::find_if(columns.begin(), columns.end(), [&](const ColumnSpec &c) { return c.last >= column; });
    // The search found the first entry that ends at or after the column. If it also starts at or
    // before it, it covers the column; otherwise the column lies in a gap and a new entry goes in
    // front of it, keeping the list ascending.
    if (it != columns.end() && it->first <= column) {
        // An entry 2 to 6 and column 4 become 2 to 3, 4 and 5 to 6. All parts keep the attributes,
        // and only the middle one gets the new width. The copy is needed because erase below
        // removes the entry.
        ColumnSpec original = *it;
        std::vector<ColumnSpec> parts;
        // With no left part when the entry starts at the column, column - 1 cannot wrap below 0.
        if (original.first < column) {
            ColumnSpec left = original;
            left.last = column - 1;
            parts.push_back(left);
        }
        ColumnSpec middle = original;
        middle.first = middle.last = column;
        middle.width = width;
        parts.push_back(middle);
        if (original.last > column) {
            ColumnSpec right = original;
            right.first = column + 1;
            parts.push_back(right);
        }
        // erase returns the place after the removed entry, so inserting the parts there keeps the
        // order.
        it = columns.erase(it);
        columns.insert(it, parts.begin(), parts.end());
    } else {
        ColumnSpec spec;
        spec.first = spec.last = column;
        spec.width = width;
        columns.insert(it, spec);
    }
    m_data->modified = true;
    m_book->modified = true;
}

std::uint32_t Sheet::rowCount() const
{
    return m_data->rowCount;
}

std::uint32_t Sheet::columnCount() const
{
    return m_data->columnCount;
}

bool Sheet::hasCell(std::uint32_t row, std::uint32_t column) const
{
    return cellAt(*m_data, row, column) != nullptr;
}

std::optional<CellValue> Sheet::valueAt(std::uint32_t row, std::uint32_t column) const
{
    const ModelCell *cell = cellAt(*m_data, row, column);
    if (!cell)
        return std::nullopt;
    // In a workbook with the 1904 date system the stored day numbers are kDays1904 lower than
    // those dateFromSerial expects. Values flagged as written in ISO form are left out of the
    // shift.
    const bool shift1904 = m_book->package.date1904 && !(cell->flags & kStoredAsIsoDate);
    const auto serial = [&] { return shift1904 && cell->real >= 1 ? cell->real + kDays1904 : cell->real; };
    switch (cell->kind) {
    // An empty cell, such as one made by ensureCell, reads like a missing one, although hasCell
    // reports it.
    case ModelKind::Empty:
        return std::nullopt;
    case ModelKind::Text:
    case ModelKind::Error: {
        // A copy is made because joinCrLf changes the text in place and the table's own text must
        // stay as it is.
        std::string text(m_book->text(cell->index));
        joinCrLf(text);
        return CellValue(std::move(text));
    }
    case ModelKind::Integer:
        return CellValue(cell->integer);
    case ModelKind::Real:
        return CellValue(cell->real);
    case ModelKind::Formula:
        return CellValue(Formula{m_book->formulas[cell->index].text});
    case ModelKind::Boolean:
        return CellValue(cell->boolean);
    case ModelKind::Date: {
        // A date past the calendar stays a date: it reads as a text that is no number.
        if (!isDateSerial(serial()))
            return CellValue(std::string(kDatePlaceholder));
        const DateParts p = dateFromSerial(serial());
        return CellValue(Date{p.year, p.month, p.day});
    }
    case ModelKind::Time: {
        // Dropping the whole days leaves a fraction from 0 up to 1, also for negative values: 1.75
        // becomes 0.75, which is 64800 seconds or 18:00:00.
        const double fraction = cell->real - std::floor(cell->real);
        auto seconds = static_cast<int>(std::llround(fraction * 86400.0));
        // Rounding can reach a full day: 0.999999 gives 86399.9136, which rounds to 86400 and
        // wraps to 00:00:00 instead of hour 24.
        if (seconds >= 86400)
            seconds -= 86400;
        return CellValue(Time{seconds / 3600, seconds / 60 % 60, seconds % 60});
    }
    case ModelKind::DateTime: {
        if (!isDateSerial(serial()))
            return CellValue(std::string(kDatePlaceholder));
        const DateParts p = dateFromSerial(serial());
        return CellValue(
            DateTime{p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond, p.microsecond});
    }
    }
    return std::nullopt;
}

void Sheet::store(std::uint32_t row, std::uint32_t column, std::optional<CellValue> value)
{
    checkPosition(row, column);
    // A write anywhere in a merged range goes to its top-left cell: in B2:C3 a value for C3 is
    // stored in B2.
    for (const CellRange &range : m_data->merges) {
        if (range.contains(row, column)) {
            row = range.first.row;
            column = range.first.column;
            break;
        }
    }
    // The new cell is built completely before ensure is called, so a value refused on the way
    // leaves the sheet's cells unchanged. Without a value it stays Empty, which clears the cell.
    ModelCell next;
    if (value) {
        switch (kindOf(*value)) {
        case CellKind::Text: {
            const std::string &text = std::get<std::string>(*value);
            checkCellText(text);
            // The old index is passed on only if the cell holds text now; for other kinds the
            // union's index means something else or is not in use.
            const ModelCell *held = cellAt(*m_data, row, column);
            next.kind = ModelKind::Text;
            next.index = m_book->retypeString(*m_data, row, column,
                                              held && held->kind == ModelKind::Text
                                                  ? std::optional<std::uint32_t>(held->index)
                                                  : std::nullopt,
                                              text);
            break;
        }
        case CellKind::Integer:
            next.kind = ModelKind::Integer;
            next.integer = std::get<std::int64_t>(*value);
            break;
        case CellKind::Real: {
            const double v = std::get<double>(*value);
            // Infinite and undefined values become the same error text as in setNumber.
            if (std::isfinite(v)) {
                next.kind = ModelKind::Real;
                next.real = v;
            } else {
                next.kind = ModelKind::Error;
                next.index = m_book->addString("#NUM!");
            }
            break;
        }
        case CellKind::Formula: {
            const std::string &text = std::get<Formula>(*value).text;
            if (!isValidUtf8(text))
                failArgument("A formula must be valid UTF-8.");
            next.kind = ModelKind::Formula;
            // The index is taken before the push, so it names the new entry. The entry has no
            // attributes, so storing over an array formula leaves an ordinary one.
            next.index = static_cast<std::uint32_t>(m_book->formulas.size());
            m_book->formulas.push_back({text, {}});
            // adjustFormulas skips its scan while this count is 0, so a formula added without
            // raising it might not follow moved rows and columns.
            ++m_book->formulaCells;
            break;
        }
        case CellKind::Boolean:
            next.kind = ModelKind::Boolean;
            next.boolean = std::get<bool>(*value);
            break;
        case CellKind::Date:
            next.kind = ModelKind::Date;
            next.real = serialOf(std::get<Date>(*value));
            break;
        case CellKind::Time:
            next.kind = ModelKind::Time;
            next.real = serialOf(std::get<Time>(*value));
            break;
        case CellKind::DateTime:
            next.kind = ModelKind::DateTime;
            next.real = serialOf(std::get<DateTime>(*value));
            break;
        }
        // Serials are kept in the workbook's own date system, and valueAt undoes this shift. A
        // plain time has no day part and is not shifted.
        if ((next.kind == ModelKind::Date || next.kind == ModelKind::DateTime) && m_book->package.date1904)
            next.real -= kDays1904;
        if ((next.kind == ModelKind::Date || next.kind == ModelKind::DateTime) && !std::isfinite(next.real))
            failArgument("The date lies outside the calendar a workbook can hold.");
    }
    ModelCell &cell = ensure(*m_data, row, column);
    // A cell that ensure has just created has look 0 and therefore style 0.
    const std::uint32_t held = m_book->styleOf(cell);
    // Clearing a cell keeps its style. A value asks for a style based on the held one with the
    // number format of its kind.
    const std::uint32_t style =
        value ? m_book->styles.withNumberFormat(held, defaultFormatOf(next.kind)) : held;
    // The assignment below replaces the whole cell, so the column must be carried over; a default
    // 0 would break the row's order.
    next.column = cell.column;
    // The 0 drops the old value's extra attributes, as in setText.
    next.look = m_book->lookOf({style, 0});
    cell = next;
    m_book->modified = true;
}

void Sheet::ensureCell(std::uint32_t row, std::uint32_t column)
{
    checkPosition(row, column);
    // An existing cell is left alone, and the workbook is not marked modified for it.
    if (cellAt(*m_data, row, column))
        return;
    ensure(*m_data, row, column);
    m_book->modified = true;
}

void Sheet::insertRow(std::uint32_t row)
{
    // lastTyped names its cell by position. After a shift that position may belong to another
    // cell, whose text retypeString could then replace by mistake.
    m_book->lastTyped.sheet = nullptr; // cells move
    checkPosition(row, 0);
    SheetData &s = *m_data;
    // Rows are ascending, so looking at the last one is enough. The check has to precede the
    // shift, which would push that row past the limit.
    if (!s.rows.empty() && s.rows.back().row == kMaxRows - 1 && row <= kMaxRows - 1)
        failArgument("A row cannot be inserted: the last row of the sheet holds cells.");
    // No row is created: those from the insertion point on just get higher numbers, which leaves a
    // gap and keeps the order.
    for (auto it = findRow(s.rows, row); it != s.rows.end(); ++it)
        ++it->row;
    s.rowCount = std::min<std::uint32_t>(s.rowCount + 1, kMaxRows);
    // A merge over rows 2 to 4 becomes 3 to 5 when row 2 is inserted and 2 to 5 when row 3 is;
    // inserting row 5 leaves it alone. The bounds are capped because a merge can reach the last
    // row without cells there.
    for (CellRange &m : s.merges) {
        if (m.first.row >= row) {
            m.first.row = std::min(m.first.row + 1, kMaxRows - 1);
            m.last.row = std::min(m.last.row + 1, kMaxRows - 1);
        } else if (m.last.row >= row) {
            m.last.row = std::min(m.last.row + 1, kMaxRows - 1);
        }
    }
    adjustFormulas(*m_book, *this, Axis::Rows, row, 1);
    s.modified = true;
    m_book->modified = true;
}

void Sheet::removeRow(std::uint32_t row)
{
    m_book->lastTyped.sheet = nullptr; // cells move
    SheetData &s = *m_data;
    // A row past the used area is ignored without an error, unlike in insertRow.
    if (row >= s.rowCount)
        return;
    // If the row has no entry, the search gives the next later one, and those rows still move up.
    // After an erase, the iterator already stands on the next row.
    auto it = findRow(s.rows, row);
    if (it != s.rows.end() && it->row == row)
        it = s.rows.erase(it);
    for (; it != s.rows.end(); ++it)
        --it->row;
    if (row == s.rowCount - 1)
        --s.rowCount;
    std::vector<CellRange> kept;
    // A merge over rows 2 to 4 becomes 1 to 3 when row 1 goes and 2 to 3 when row 2, 3 or 4 goes.
    for (CellRange m : s.merges) {
        if (m.first.row > row) {
            --m.first.row;
            --m.last.row;
        } else if (m.last.row >= row) {
            if (m.last.row == m.first.row)
                continue; // the range lay in that row only
            --m.last.row;
        }
        // A merge can shrink to one cell, as A1:A2 does when row 1 goes. It is dropped, since
        // mergeCells does not keep single cells either.
        if (m.first == m.last)
            continue;
        kept.push_back(m);
    }
    s.merges.swap(kept);
    adjustFormulas(*m_book, *this, Axis::Rows, row, -1);
    s.modified = true;
    m_book->modified = true;
}

void Sheet::insertColumn(std::uint32_t column)
{
    m_book->lastTyped.sheet = nullptr; // cells move
    checkPosition(0, column);
    SheetData &s = *m_data;
    // All rows are checked in a loop of their own before any cell moves, so a refusal cannot leave
    // the sheet half shifted.
    for (const ModelRow &r : s.rows) {
        if (!r.cells.empty() && r.cells.back().column == kMaxColumns - 1)
            failArgument("A column cannot be inserted: the last column of the sheet holds cells.");
    }
    for (ModelRow &r : s.rows) {
        // The search runs in each row separately, as each has its own set of columns.
        for (auto it = findCell(r.cells, column); it != r.cells.end(); ++it)
            ++it->column;
    }
    s.columnCount = std::min<std::uint32_t>(s.columnCount + 1, kMaxColumns);
    for (CellRange &m : s.merges) {
        if (m.first.column >= column) {
            m.first.column = std::min(m.first.column + 1, kMaxColumns - 1);
            m.last.column = std::min(m.last.column + 1, kMaxColumns - 1);
        } else if (m.last.column >= column) {
            m.last.column = std::min(m.last.column + 1, kMaxColumns - 1);
        }
    }
    std::vector<ColumnSpec> columns;
    for (ColumnSpec c : s.columns) {
        if (c.first >= column) {
            // An entry that starts at the last column is pushed off the sheet and dropped.
            if (c.first + 1 >= kMaxColumns)
                continue;
            ++c.first;
            c.last = std::min(c.last + 1, kMaxColumns - 1);
            columns.push_back(c);
        } else if (c.last >= column) {
            // The new column takes the look of the column left of it, as spreadsheet programs do.
            ColumnSpec right = c;
            // Inserting column 3 into an entry 2 to 5 gives 2 to 3 and 4 to 6. When the insertion
            // is at the last column, the right part would start past the sheet; its first then
            // exceeds its last and it is left out.
            c.last = column;
            right.first = column + 1;
            right.last = std::min(right.last + 1, kMaxColumns - 1);
            columns.push_back(c);
            if (right.first <= right.last)
                columns.push_back(right);
        } else {
            columns.push_back(c);
        }
    }
    s.columns.swap(columns);
    adjustFormulas(*m_book, *this, Axis::Columns, column, 1);
    s.modified = true;
    m_book->modified = true;
}

void Sheet::removeColumn(std::uint32_t column)
{
    m_book->lastTyped.sheet = nullptr; // cells move
    SheetData &s = *m_data;
    if (column >= s.columnCount)
        return;
    for (ModelRow &r : s.rows) {
        // As in removeRow, the iterator ends on the first cell to the right of the removed column,
        // whether or not a cell was erased.
        auto it = findCell(r.cells, column);
        if (it != r.cells.end() && it->column == column)
            it = r.cells.erase(it);
        for (; it != r.cells.end(); ++it)
            --it->column;
    }
    if (column == s.columnCount - 1)
        --s.columnCount;
    std::vector<CellRange> kept;
    for (CellRange m : s.merges) {
        if (m.first.column > column) {
            --m.first.column;
            --m.last.column;
        } else if (m.last.column >= column) {
            if (m.last.column == m.first.column)
                continue;
            --m.last.column;
        }
        // A range that has shrunk to one cell is no longer a merge.
        if (m.first == m.last)
            continue;
        kept.push_back(m);
    }
    s.merges.swap(kept);
    std::vector<ColumnSpec> columns;
    // Removing column 3 turns an entry 2 to 5 into 2 to 4. An entry for the removed column alone
    // disappears, and its width with it.
    for (ColumnSpec c : s.columns) {
        if (c.first > column) {
            --c.first;
            --c.last;
        } else if (c.last >= column) {
            if (c.first == c.last)
                continue;
            --c.last;
        }
        columns.push_back(c);
    }
    s.columns.swap(columns);
    adjustFormulas(*m_book, *this, Axis::Columns, column, -1);
    s.modified = true;
    m_book->modified = true;
}

const std::vector<CellRange> &Sheet::mergedRanges() const
{
    return m_data->merges;
}

void Sheet::mergeCells(const CellRange &range)
{
    // Only the last corner needs this check: the next test requires the first corner not to exceed
    // it, so both lie on the sheet.
    checkPosition(range.last.row, range.last.column);
    if (range.first.row > range.last.row || range.first.column > range.last.column)
        failArgument("A merged range must run from its top-left to its bottom-right cell.");
    // A single cell is accepted but not recorded as a merge.
    if (range.first == range.last)
        return;
    for (const CellRange &m : m_data->merges) {
        // Two ranges are apart if one ends before the other begins in rows or in columns. A1:B2
        // and B2:C3 share B2, so none of the four tests holds and the second is refused.
        const bool apart = m.last.row < range.first.row || range.last.row < m.first.row ||
                           m.last.column < range.first.column || range.last.column < m.first.column;
        if (!apart)
            failArgument("Merged ranges must not overlap.");
    }
    // Values under the range are not cleared; later calls of store for those cells go to the
    // top-left one.
    m_data->merges.push_back(range);
    m_data->modified = true;
    m_book->modified = true;
}

std::optional<double> Sheet::columnWidth(std::uint32_t column) const
{
    for (const ColumnSpec &c : m_data->columns) {
        // No value comes back when no entry covers the column, and also when the covering entry
        // has attributes but no width.
        if (c.first <= column && column <= c.last)
            return c.width;
    }
    return std::nullopt;
}

void Sheet::forEachCell(const std::function<void(std::uint32_t, std::uint32_t)> &visit) const
{
    // Cells come in ascending rows and, within a row, ascending columns, empty ones included. The
    // callback must not add or remove cells, as that would invalidate the iterators in use here.
    for (const ModelRow &r : m_data->rows) {
        for (const ModelCell &c : r.cells)
            visit(r.row, c.column);
    }
}

CellStyle Sheet::cellStyle(std::uint32_t row, std::uint32_t column) const
{
    const ModelCell *cell = cellAt(*m_data, row, column);
    // A missing cell gets the default style, not an error.
    return cell ? m_book->styles.table().cellStyle(m_book->styleOf(*cell)) : CellStyle{};
}

} // namespace xlsx
