// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/sheetmodel.h"

#include "app/editor/celltext.h"
#include "xlsx/error.h"
#include "xlsx/limits.h"
#include "xlsx/typedcell.h"
#include "xlsx/workbook.h"

#include <algorithm>
#include <exception>
#include <variant>

namespace Editor {

// One change of the sheet, in the coordinates of the grid at the moment it was made.
struct SheetModel::Change
{
    // Rows and columns have separate kinds so that counts() and valueAt() can replay a held change
    // on one axis without touching the other.
    enum class Kind
    {
        // Store with no value empties the cell, which is how emptyBlock() uses a Change left at
        // its defaults.
        Store,
        // Ensure makes the position count toward the sheet's size without setting a value, so
        // valueAt() steps over it.
        Ensure,
        InsertRow,
        RemoveRow,
        InsertColumn,
        RemoveColumn,
    };
    Kind kind = Kind::Store;
    // Zero-based, like column. A row change leaves column at 0 and a column change leaves row at
    // 0, and make() reads only the one that applies.
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::optional<xlsx::CellValue> value;
    // Filled in by make(). Held changes may belong to different sheets when the user switches
    // during a save, so each one remembers its target.
    xlsx::Sheet *sheet = nullptr;
    // A removal past the counts changes nothing, and moves nothing.
    bool effective = true;
};

namespace {

// The grid has at least one row and one column even when the sheet reports none: 0 gives 1, 7
// stays 7. This also keeps index(0, 0) valid for the signals that cover the whole grid.
int shown(std::uint32_t count)
{
    return count > 0 ? static_cast<int>(count) : 1;
}

using Kind = SheetModel::Change::Kind;

// What one cell holds, in UTF-16 units as the workbook counts them.
constexpr qsizetype maxCellText = 32767;

// How many changes undo() can take back; the oldest go first.
constexpr std::size_t undoDepth = 100;

} // namespace

SheetModel::SheetModel(QObject *parent) : QAbstractTableModel(parent) {}

SheetModel::~SheetModel() = default;

// Both a sheet switch and a restart come through here. Held changes are kept on purpose: they
// carry their own sheet and are still applied on release.
void SheetModel::setSheet(xlsx::Sheet *sheet)
{
    beginResetModel();
    m_sheet = sheet;
    // Read after m_sheet is set, because counts() replays only the held changes made on the
    // current sheet.
    const Counts now = counts();
    m_rows = shown(now.rows);
    m_columns = shown(now.columns);
    m_typed.clear();
    // Undo steps store plain row and column numbers without a sheet, so they would hit the wrong
    // cells after a switch or a structural change.
    m_undo.clear();
    ++m_generation;
    endResetModel();
}

void SheetModel::restart()
{
    // Goes through the full reset with the same sheet, so rows and columns added only by
    // extendRows() and extendColumns() disappear again.
    setSheet(m_sheet);
}

int SheetModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child items, so a valid parent must report none. The same holds for
    // columnCount().
    return parent.isValid() ? 0 : m_rows;
}

int SheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

// The sheet's counts with the held changes made: a held change has already changed the grid.
SheetModel::Counts SheetModel::counts() const
{
    // No sheet gives zero counts, which shown() turns into the single empty cell.
    if (!m_sheet)
        return {};
    Counts n{m_sheet->rowCount(), m_sheet->columnCount()};
    // Replayed oldest first, since each change was made on the grid the earlier ones left. With 10
    // rows, a store at row 11 gives 12, and then removing row 11 gives 11.
    for (const Change &c : m_held) {
        if (c.sheet != m_sheet)
            continue;
        switch (c.kind) {
        case Kind::Store:
        case Kind::Ensure:
            // Row is an index and n.rows a count, hence the + 1. A write inside the current size
            // leaves it alone.
            n.rows = std::max(n.rows, c.row + 1);
            n.columns = std::max(n.columns, c.column + 1);
            break;
        case Kind::InsertRow:
            n.rows = std::min(n.rows + 1, xlsx::kMaxRows);
            break;
        case Kind::RemoveRow:
            // Only removing the last row lowers the count: of 10 rows, removing index 9 leaves 9,
            // while removing index 4 leaves 10.
            if (c.effective && c.row + 1 == n.rows)
                --n.rows;
            break;
        case Kind::InsertColumn:
            n.columns = std::min(n.columns + 1, xlsx::kMaxColumns);
            break;
        case Kind::RemoveColumn:
            if (c.effective && c.column + 1 == n.columns)
                --n.columns;
            break;
        }
    }
    return n;
}

// Sees a held edit at once although the sheet itself is unchanged. Undo steps rely on this for
// their old values, so it must be called before the new value is made.
std::optional<xlsx::CellValue> SheetModel::valueAt(int row, int column) const
{
    if (!m_sheet || row < 0 || column < 0)
        return std::nullopt;
    auto r = static_cast<std::uint32_t>(row);
    auto c = static_cast<std::uint32_t>(column);
    // Back through the held changes, newest first, to the position in the sheet as it was.
    for (auto it = m_held.crbegin(); it != m_held.crend(); ++it) {
        if (it->sheet != m_sheet)
            continue;
        switch (it->kind) {
        case Kind::Store:
            // The newest store at the position wins, and an empty value here is an answer too: the
            // cell was emptied, so the sheet must not be asked.
            if (it->row == r && it->column == c)
                return it->value;
            break;
        case Kind::Ensure:
            break;
        case Kind::InsertRow:
            // The inserted row is new, so nothing older can have a value there. Stores made into
            // it later were already met earlier in this loop.
            if (r == it->row)
                return std::nullopt;
            if (r > it->row)
                --r;
            break;
        case Kind::RemoveRow:
            // What is now at the removed row came from one below it: after removing row 2, row 2
            // reads old row 3 and row 1 is untouched.
            if (it->effective && r >= it->row)
                ++r;
            break;
        case Kind::InsertColumn:
            if (c == it->column)
                return std::nullopt;
            if (c > it->column)
                --c;
            break;
        case Kind::RemoveColumn:
            if (it->effective && c >= it->column)
                ++c;
            break;
        }
    }
    // Undoing a removal can push the last row or column one past the limit, where the sheet has no
    // cell to read.
    if (r >= xlsx::kMaxRows || c >= xlsx::kMaxColumns)
        return std::nullopt;
    return m_sheet->valueAt(r, c);
}

QVariant SheetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole) {
        // Numbers line up on the right, as in every spreadsheet; the typed text decides while it
        // is shown as typed.
        const auto typed = m_typed.constFind(key(index.row(), index.column()));
        const std::optional<xlsx::CellValue> value = typed != m_typed.cend()
                                                         ? xlsx::textToCell(typed->toStdString())
                                                         : valueAt(index.row(), index.column());
        const bool number =
            value && (std::holds_alternative<std::int64_t>(*value) || std::holds_alternative<double>(*value));
        return QVariant::fromValue(
            Qt::Alignment(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft)));
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // The typed text comes before the stored value, so a cell keeps its wording even where the
    // value would be written differently.
    if (const auto typed = m_typed.constFind(key(index.row(), index.column())); typed != m_typed.cend())
        return *typed;
    return cellText(valueAt(index.row(), index.column()));
}

bool SheetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    return setCell(index.row(), index.column(), value.toString());
}

Qt::ItemFlags SheetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    if (role != Qt::DisplayRole || section < 0)
        return {};
    return orientation == Qt::Horizontal ? columnName(section) : QString::number(section + 1);
}

// Checked before anything is held, so that a change held during a save is never refused later.
bool SheetModel::storable(int row, int column, const std::optional<xlsx::CellValue> &value)
{
    // The casts also turn a negative index into a huge one, so it fails the same test.
    if (std::uint32_t(row) >= xlsx::kMaxRows || std::uint32_t(column) >= xlsx::kMaxColumns) {
        emit refused(Refusal::BeyondSheet, {});
        return false;
    }
    // Measured after conversion to QString, because the limit counts UTF-16 units and the stored
    // string is UTF-8. A character outside the basic plane counts as two.
    if (value && std::holds_alternative<std::string>(*value) &&
        QString::fromStdString(std::get<std::string>(*value)).size() > maxCellText) {
        emit refused(Refusal::TextTooLong, {});
        return false;
    }
    return true;
}

// Needs a sheet, as the direct path dereferences it. True means made or held; a held change can
// still be refused on release, when this runs again with no hold left.
bool SheetModel::make(Change change)
{
    change.sheet = m_sheet;
    if (isHolding()) {
        // Taken before the change joins m_held, so it describes the grid the removal was made on,
        // earlier held changes included.
        const Counts now = counts();
        if (change.kind == Kind::RemoveRow)
            change.effective = change.row < now.rows;
        else if (change.kind == Kind::RemoveColumn)
            change.effective = change.column < now.columns;
        m_held.push_back(std::move(change));
        return true;
    }
    try {
        xlsx::Sheet &sheet = *m_sheet;
        switch (change.kind) {
        case Kind::Store:
            sheet.store(change.row, change.column, std::move(change.value));
            break;
        case Kind::Ensure:
            sheet.ensureCell(change.row, change.column);
            break;
        case Kind::InsertRow:
            sheet.insertRow(change.row);
            break;
        case Kind::RemoveRow:
            sheet.removeRow(change.row);
            break;
        case Kind::InsertColumn:
            sheet.insertColumn(change.column);
            break;
        case Kind::RemoveColumn:
            sheet.removeColumn(change.column);
            break;
        }
    } catch (const xlsx::Error &failure) {
        // A row or column inserted while the sheet's last one holds cells would push them off it.
        emit refused(failure.kind() == xlsx::ErrorKind::Argument ? Refusal::BeyondSheet
                                                                 : Refusal::NotPossible,
                     QString::fromStdString(failure.what()));
        return false;
    } catch (const std::exception &failure) {
        emit refused(Refusal::NotPossible, QString::fromStdString(failure.what()));
        return false;
    }
    return true;
}

bool SheetModel::setCell(int row, int column, const QString &text)
{
    // Typing is a block of one cell, flagged so that successive texts share an undo step.
    return storeBlock(row, column, {QStringList{text}}, true);
}

bool SheetModel::setBlock(int row, int column, const QList<QStringList> &block)
{
    return storeBlock(row, column, block, false);
}

// Works in three passes: check and convert all texts, record the old values, then make the
// changes. A text that cannot be held stops it in the first pass, before the sheet or the history
// is touched.
bool SheetModel::storeBlock(int row, int column, const QList<QStringList> &block, bool typing)
{
    if (!m_sheet || row < 0 || column < 0)
        return false;
    // Filled row by row. Rows of the block may differ in length, so the last pass walks the same
    // two loops with a running index instead of computing one.
    std::vector<Change> changes;
    int lastRow = -1, lastColumn = -1;
    for (qsizetype r = 0; r < block.size(); ++r) {
        for (qsizetype c = 0; c < block[r].size(); ++c) {
            Change change;
            change.row = std::uint32_t(row + int(r));
            change.column = std::uint32_t(column + int(c));
            change.value = xlsx::textToCell(block[r][c].toStdString());
            if (!storable(row + int(r), column + int(c), change.value))
                return false;
            changes.push_back(std::move(change));
            lastRow = std::max(lastRow, row + int(r));
            lastColumn = std::max(lastColumn, column + int(c));
        }
    }
    // A block without cells succeeds and does nothing. Past this point changes has at least one
    // element, which the use of changes[0] below needs.
    if (lastRow < 0)
        return true;
    // Only the cells that change are kept for undo(), so emptying a whole sheet costs what its
    // contents cost, not what its area does.
    const bool goesOnTyping =
        typing && !m_undo.empty() && m_undo.back().typing && m_undo.back().cells.size() == 1 &&
        m_undo.back().cells[0].row == changes[0].row && m_undo.back().cells[0].column == changes[0].column;
    // While typing goes on, the step already holds the value from before the first keystroke.
    // Typing a, ab, abc over 7 keeps one step with 7, and one undo brings 7 back.
    if (!goesOnTyping) {
        UndoStep step;
        step.typing = typing;
        for (const Change &change : changes) {
            std::optional<xlsx::CellValue> before = valueAt(int(change.row), int(change.column));
            if (before != change.value)
                step.cells.push_back({change.row, change.column, std::move(before)});
        }
        if (!step.cells.empty()) {
            // The oldest step is dropped before the new one is added, so the history never exceeds
            // undoDepth.
            if (m_undo.size() >= undoDepth)
                m_undo.erase(m_undo.begin());
            m_undo.push_back(std::move(step));
        }
    }
    bool stored = false;
    for (qsizetype r = 0, i = 0; r < block.size(); ++r) {
        for (qsizetype c = 0; c < block[r].size(); ++c, ++i) {
            if (!make(std::move(changes[std::size_t(i)])))
                continue;
            m_typed.insert(key(row + int(r), column + int(c)), block[r][c]);
            ++m_editCount;
            stored = true;
        }
    }
    if (!stored)
        return false;
    // Must come before dataChanged, since a block past the edge needs its new rows and columns to
    // exist before index() can name them.
    growToSheet();
    if (row < m_rows && column < m_columns)
        emit dataChanged(index(row, column),
                         index(std::min(lastRow, m_rows - 1), std::min(lastColumn, m_columns - 1)));
    emit edited();
    return true;
}

void SheetModel::emptyBlock(int row, int column, int rows, int columns)
{
    if (!m_sheet || row < 0 || column < 0 || rows <= 0 || columns <= 0)
        return;
    UndoStep step;
    bool changed = false;
    for (int r = row; r < row + rows; ++r) {
        for (int c = column; c < column + columns; ++c) {
            // A text of spaces shows as typed, though the cell holds nothing.
            changed = m_typed.remove(key(r, c)) || changed;
            std::optional<xlsx::CellValue> before = valueAt(r, c);
            if (!before)
                continue;
            Change change;
            change.row = std::uint32_t(r);
            change.column = std::uint32_t(c);
            if (!make(std::move(change)))
                continue;
            step.cells.push_back({std::uint32_t(r), std::uint32_t(c), std::move(before)});
            changed = true;
        }
    }
    if (!changed)
        return;
    // A block where only typed texts were cleared changes no stored value and so leaves no undo
    // step, but it still counts as an edit.
    if (!step.cells.empty()) {
        if (m_undo.size() >= undoDepth)
            m_undo.erase(m_undo.begin());
        m_undo.push_back(std::move(step));
    }
    ++m_editCount;
    if (row < m_rows && column < m_columns)
        emit dataChanged(index(row, column),
                         index(std::min(row + rows, m_rows) - 1, std::min(column + columns, m_columns) - 1));
    emit edited();
}

void SheetModel::restoreCell(int row, int column, const std::optional<xlsx::CellValue> &value)
{
    if (!m_sheet || row < 0 || column < 0)
        return;
    Change change;
    change.row = std::uint32_t(row);
    change.column = std::uint32_t(column);
    change.value = value;
    if (!make(std::move(change)))
        return;
    // Only a step still marked as typing in this very cell is dropped, so a paste into it stays
    // undoable. For the same reason this must run before endTyping(), which clears the mark.
    if (!m_undo.empty() && m_undo.back().typing && m_undo.back().cells.size() == 1 &&
        m_undo.back().cells[0].row == std::uint32_t(row) &&
        m_undo.back().cells[0].column == std::uint32_t(column))
        m_undo.pop_back();
    m_typed.remove(key(row, column));
    ++m_editCount;
    if (row < m_rows && column < m_columns)
        emit dataChanged(index(row, column), index(row, column));
    emit edited();
}

void SheetModel::endTyping()
{
    if (!m_undo.empty())
        m_undo.back().typing = false;
}

bool SheetModel::undo()
{
    if (!m_sheet || m_undo.empty())
        return false;
    UndoStep step = std::move(m_undo.back());
    m_undo.pop_back();
    // Starts as an inverted rectangle that grows around the restored cells. If none was restored,
    // bottom stays -1 and no dataChanged is sent.
    int top = m_rows, left = m_columns, bottom = -1, right = -1;
    for (UndoStep::Cell &cell : step.cells) {
        Change change;
        change.row = cell.row;
        change.column = cell.column;
        change.value = std::move(cell.before);
        if (!make(std::move(change)))
            continue;
        const int r = int(cell.row), c = int(cell.column);
        // The typed text would otherwise go on hiding the restored value in data().
        m_typed.remove(key(r, c));
        top = std::min(top, r);
        left = std::min(left, c);
        bottom = std::max(bottom, r);
        right = std::max(right, c);
    }
    // Undo raises the count rather than lowering it, so a save taken before the undo is recognised
    // as out of date.
    ++m_editCount;
    if (bottom >= 0 && top < m_rows && left < m_columns)
        emit dataChanged(index(top, left),
                         index(std::min(bottom, m_rows - 1), std::min(right, m_columns - 1)));
    emit edited();
    return true;
}

void SheetModel::extendRows()
{
    if (m_rows >= int(xlsx::kMaxRows))
        return;
    // Qt wants the size changed between the begin and end calls. The new row takes index m_rows,
    // the old count.
    beginInsertRows({}, m_rows, m_rows);
    ++m_rows;
    endInsertRows();
}

void SheetModel::extendColumns()
{
    if (m_columns >= int(xlsx::kMaxColumns))
        return;
    beginInsertColumns({}, m_columns, m_columns);
    ++m_columns;
    endInsertColumns();
}

// A block that reached past the grid grew the sheet; the grid follows with new rows and columns, so
// that the cells the view already has stay as they are.
void SheetModel::growToSheet()
{
    if (!m_sheet)
        return;
    const Counts now = counts();
    // Only growth is followed here, so rows the user reached with extendRows() are not taken away.
    // From 5 shown to 8, rows 5 to 7 are inserted.
    if (const int rows = shown(now.rows); rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    if (const int columns = shown(now.columns); columns > m_columns) {
        beginInsertColumns({}, m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    }
}

void SheetModel::holdChanges()
{
    ++m_holds;
}

void SheetModel::releaseChanges()
{
    // A release without a hold does nothing, as after dropHeldChanges(). Otherwise only the
    // release that brings the count to 0 goes on, and from then on make() writes directly.
    if (m_holds == 0 || --m_holds > 0)
        return;
    // Taken out of m_held first, or counts() and valueAt() would apply the changes on top of a
    // sheet that already has them.
    std::vector<Change> held = std::move(m_held);
    m_held.clear();
    xlsx::Sheet *const shownSheet = m_sheet;
    bool failed = false;
    for (Change &change : held) {
        // make() stamps the change with m_sheet and writes to it, so the model points at each
        // change's own sheet for the moment. The shown sheet is put back after the loop.
        m_sheet = change.sheet;
        // make() stands on the left of the || so that one refusal does not keep the later changes
        // from being applied.
        failed = !make(std::move(change)) || failed;
    }
    m_sheet = shownSheet;
    // The grid showed the held changes already; only a refused one makes it start again.
    if (failed) {
        restart();
        return;
    }
    growToSheet();
    emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

void SheetModel::dropHeldChanges()
{
    // Held changes point into sheets that are about to go. Clearing the count as well lets edits
    // to the next workbook be made at once.
    m_held.clear();
    m_holds = 0;
}

void SheetModel::changeStructure(Change change)
{
    if (m_sheet)
        make(std::move(change));
    // Runs even when the change was refused or there is no sheet, so the grid and the edit count
    // behave the same way in each case.
    restart();
    ++m_editCount;
    emit edited();
}

void SheetModel::insertRowAt(int row)
{
    if (!m_sheet) {
        changeStructure({});
        return;
    }
    // Taken before the insertion to tell whether the sheet grew. If one row is counted and
    // inserting at 0 still leaves one, row index 1 is ensured and the count becomes 2.
    const std::uint32_t before = counts().rows;
    const auto r = static_cast<std::uint32_t>(row);
    Change insert;
    insert.kind = Kind::InsertRow;
    insert.row = r;
    // A sheet without stored cells keeps its single row; one with cells below gets one row more.
    if (make(std::move(insert)) && r < before && counts().rows < before + 1) {
        Change ensure;
        ensure.kind = Kind::Ensure;
        ensure.row = before;
        make(std::move(ensure));
    }
    restart();
    ++m_editCount;
    emit edited();
}

void SheetModel::deleteRowAt(int row)
{
    Change change;
    change.kind = Kind::RemoveRow;
    change.row = static_cast<std::uint32_t>(row);
    changeStructure(std::move(change));
}

void SheetModel::insertColumnAt(int column)
{
    Change change;
    change.kind = Kind::InsertColumn;
    change.column = static_cast<std::uint32_t>(column);
    changeStructure(std::move(change));
}

void SheetModel::deleteColumnAt(int column)
{
    Change change;
    change.kind = Kind::RemoveColumn;
    change.column = static_cast<std::uint32_t>(column);
    changeStructure(std::move(change));
}

// The new row and column hold an empty stored cell, so that they count; ensureCell rather than
// storing nothing, which inside a merged range would empty the range's top-left cell.
void SheetModel::addRow()
{
    Change change;
    change.kind = Kind::Ensure;
    // The shown count is the index just below the grid. With 10 stored rows and 2 more from
    // extendRows(), index 12 is ensured and the sheet gets 13 rows.
    change.row = static_cast<std::uint32_t>(rowCount());
    changeStructure(std::move(change));
}

void SheetModel::addColumn()
{
    Change change;
    change.kind = Kind::Ensure;
    change.column = static_cast<std::uint32_t>(columnCount());
    changeStructure(std::move(change));
}

} // namespace Editor
