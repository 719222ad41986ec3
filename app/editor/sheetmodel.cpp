// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/sheetmodel.h"

#include "app/editor/celltext.h"
#include "xlsx/error.h"
#include "xlsx/typedcell.h"
#include "xlsx/workbook.h"

#include <algorithm>
#include <exception>

namespace Editor {

namespace {

int shown(std::uint32_t count)
{
    return count > 0 ? static_cast<int>(count) : 1;
}

} // namespace

SheetModel::SheetModel(QObject *parent) : QAbstractTableModel(parent) {}

SheetModel::~SheetModel() = default;

void SheetModel::setSheet(xlsx::Sheet *sheet)
{
    beginResetModel();
    m_sheet = sheet;
    m_rows = shown(sheet ? sheet->rowCount() : 0);
    m_columns = shown(sheet ? sheet->columnCount() : 0);
    m_typed.clear();
    ++m_generation;
    endResetModel();
}

void SheetModel::restart()
{
    setSheet(m_sheet);
}

int SheetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int SheetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant SheetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    if (const auto typed = m_typed.constFind(key(index.row(), index.column())); typed != m_typed.cend())
        return *typed;
    if (!m_sheet)
        return QString();
    return cellText(m_sheet->valueAt(static_cast<std::uint32_t>(index.row()),
                                     static_cast<std::uint32_t>(index.column())));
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

bool SheetModel::store(int row, int column, const QString &text)
{
    if (!m_sheet || row < 0 || column < 0)
        return false;
    const auto r = static_cast<std::uint32_t>(row);
    const auto c = static_cast<std::uint32_t>(column);
    if (isHolding()) {
        m_held.emplace_back(m_sheet, [r, c, value = xlsx::textToCell(text.toStdString())](
                                         xlsx::Sheet &sheet) { sheet.store(r, c, value); });
    } else {
        try {
            m_sheet->store(r, c, xlsx::textToCell(text.toStdString()));
        } catch (const std::exception &failure) {
            emit refused(QString::fromStdString(failure.what()));
            return false;
        }
    }
    m_typed.insert(key(row, column), text);
    ++m_editCount;
    return true;
}

bool SheetModel::setCell(int row, int column, const QString &text)
{
    return setBlock(row, column, {QStringList{text}});
}

bool SheetModel::setBlock(int row, int column, const QList<QStringList> &block)
{
    if (!m_sheet || row < 0 || column < 0)
        return false;
    int lastRow = -1, lastColumn = -1;
    bool stored = true;
    for (qsizetype r = 0; r < block.size() && stored; ++r) {
        for (qsizetype c = 0; c < block[r].size() && stored; ++c) {
            stored = store(row + int(r), column + int(c), block[r][c]);
            if (stored) {
                lastRow = std::max(lastRow, row + int(r));
                lastColumn = std::max(lastColumn, column + int(c));
            }
        }
    }
    if (lastRow < 0)
        return stored;
    growToSheet();
    if (row < m_rows && column < m_columns)
        emit dataChanged(index(row, column),
                         index(std::min(lastRow, m_rows - 1), std::min(lastColumn, m_columns - 1)));
    emit edited();
    return stored;
}

// A block that reached past the grid grew the sheet; the grid follows with new rows and columns, so
// that the cells the view already has stay as they are.
void SheetModel::growToSheet()
{
    if (!m_sheet || isHolding())
        return;
    if (const int rows = shown(m_sheet->rowCount()); rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    if (const int columns = shown(m_sheet->columnCount()); columns > m_columns) {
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
    if (m_holds == 0 || --m_holds > 0)
        return;
    auto held = std::move(m_held);
    m_held.clear();
    const bool restructured = m_heldStructure;
    m_heldStructure = false;
    for (const auto &[sheet, change] : held) {
        try {
            change(*sheet);
        } catch (const std::exception &failure) {
            emit refused(QString::fromStdString(failure.what()));
        }
    }
    if (restructured)
        restart();
    else
        growToSheet();
}

void SheetModel::dropHeldChanges()
{
    m_held.clear();
    m_heldStructure = false;
    m_holds = 0;
}

template <typename Change> void SheetModel::changeStructure(Change change)
{
    if (isHolding()) {
        if (m_sheet)
            m_held.emplace_back(m_sheet, change);
        m_heldStructure = true;
        ++m_editCount;
        emit edited();
        return;
    }
    if (m_sheet) {
        try {
            change(*m_sheet);
        } catch (const std::exception &failure) {
            emit refused(QString::fromStdString(failure.what()));
        }
    }
    restart();
    ++m_editCount;
    emit edited();
}

void SheetModel::insertRowAt(int row)
{
    changeStructure([row](xlsx::Sheet &sheet) {
        const std::uint32_t before = sheet.rowCount();
        const auto r = static_cast<std::uint32_t>(row);
        sheet.insertRow(r);
        if (r < before && sheet.rowCount() < before + 1)
            sheet.ensureCell(before, 0);
    });
}

void SheetModel::deleteRowAt(int row)
{
    changeStructure([row](xlsx::Sheet &sheet) { sheet.removeRow(static_cast<std::uint32_t>(row)); });
}

void SheetModel::insertColumnAt(int column)
{
    changeStructure([column](xlsx::Sheet &sheet) { sheet.insertColumn(static_cast<std::uint32_t>(column)); });
}

void SheetModel::deleteColumnAt(int column)
{
    changeStructure([column](xlsx::Sheet &sheet) { sheet.removeColumn(static_cast<std::uint32_t>(column)); });
}

// The new row and column hold an empty stored cell, so that they count; ensureCell rather than
// storing nothing, which inside a merged range would empty the range's top-left cell.
void SheetModel::addRow()
{
    const int row = rowCount();
    changeStructure([row](xlsx::Sheet &sheet) { sheet.ensureCell(static_cast<std::uint32_t>(row), 0); });
}

void SheetModel::addColumn()
{
    const int column = columnCount();
    changeStructure(
        [column](xlsx::Sheet &sheet) { sheet.ensureCell(0, static_cast<std::uint32_t>(column)); });
}

} // namespace Editor
