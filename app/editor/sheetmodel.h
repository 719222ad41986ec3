// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/cellvalue.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace xlsx {
class Sheet;
}

namespace Editor {

// Why a change was not made.
enum class Refusal
{
    TextTooLong, // a cell holds at most 32,767 characters
    BeyondSheet, // a sheet holds at most 1,048,576 rows and 16,384 columns
    NotPossible, // the workbook refused it for another reason (the detail says which)
};

// One sheet of the open workbook as a grid of cell texts. Only what a view asks for is computed,
// so a sheet of a million rows costs no more to show than a small one.
//
// The grid always has at least one row and one column. A text typed into a cell is stored at once
// (textToCell) and the cell keeps showing it as typed until the grid starts again from the
// workbook: after a structural change, a sheet switch or a reload (restart()).
class SheetModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetModel)

public:
    // A change of the sheet as the grid makes it (defined with the model's code).
    struct Change;

    explicit SheetModel(QObject *parent = nullptr);
    ~SheetModel() override;

    // The sheet shown (not owned; it must outlive its use here); null shows one empty cell.
    // Starts the grid again.
    void setSheet(xlsx::Sheet *sheet);
    [[nodiscard]] xlsx::Sheet *sheet() const { return m_sheet; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Column letters across, row numbers (from 1) down.
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

    // Stores textToCell(text) at the position, which may lie beyond the grid (the grid grows).
    // False, with refused() told why, when the workbook cannot hold it; nothing is stored then.
    // Texts typed into one cell one after the other are one step for undo() until endTyping().
    bool setCell(int row, int column, const QString &text);
    // Stores a block of texts (rows of cells) with its top-left corner at the position; all of it,
    // or nothing when one of its cells cannot be held. One step for undo().
    bool setBlock(int row, int column, const QList<QStringList> &block);
    // Empties the cells of a block (Delete on a choice of cells): one step for undo(). Only the cells
    // that hold something are touched, so emptying a whole large sheet costs what its contents do.
    void emptyBlock(int row, int column, int rows, int columns);
    // Puts back the value a cell had (nothing empties it) and forgets what was typed there; the
    // typing it takes back is no step for undo().
    void restoreCell(int row, int column, const std::optional<xlsx::CellValue> &value);
    // The text box of a cell has closed: what is typed next is a step of its own.
    void endTyping();
    // Takes back the last change of cell contents (typing into a cell, a paste, emptied cells),
    // newest first. Structural changes, a sheet switch and a reload begin the history anew, since
    // the rows and columns of the changes before them are no longer where they were. False when
    // there is nothing to take back.
    bool undo();
    [[nodiscard]] bool canUndo() const { return !m_undo.empty(); }
    // The value the cell holds now, changes held during a save included.
    [[nodiscard]] std::optional<xlsx::CellValue> valueAt(int row, int column) const;
    // Shows one more row or column below or right of the grid without changing the workbook: the
    // cursor moves on past the last one as in any spreadsheet.
    void extendRows();
    void extendColumns();

    // The structural changes. Each one starts the grid again and counts as an edit, also when it
    // changes nothing in the workbook.
    void insertRowAt(int row); // an empty row above it; the grid has one row more
    void deleteRowAt(int row); // the rows below move up; the count drops only for the last one
    void insertColumnAt(int column);
    void deleteColumnAt(int column);
    void addRow();    // an empty row below the last shown one
    void addColumn(); // an empty column right of the last shown one

    // Forgets the typed texts and shows the workbook's content again.
    void restart();

    // While the workbook is being written on another thread it must not change: edits are then
    // held and applied in order on release. The grid shows them at once, structural changes
    // included, so every later edit has the coordinates of the grid the user sees, which are the
    // ones it gets on release. They count as edits when they are made. Holds nest: the changes are
    // applied when the last one is released.
    void holdChanges();
    void releaseChanges();
    // Forgets held changes: their workbook is being replaced.
    void dropHeldChanges();
    [[nodiscard]] bool isHolding() const { return m_holds > 0; }
    // Raised by restart(): part of the identity of every cell field.
    [[nodiscard]] int generation() const { return m_generation; }
    // Every edit (cell or structure) raises it; a save compares it to know what it carried.
    [[nodiscard]] std::uint64_t editCount() const { return m_editCount; }

signals:
    // The workbook was changed through this model.
    void edited();
    // A change was refused (a full sheet, a text too long), with the reason.
    void refused(Editor::Refusal reason, const QString &detail);

private:
    // What one step for undo() changed: the values the cells held before it.
    struct UndoStep
    {
        struct Cell
        {
            std::uint32_t row = 0;
            std::uint32_t column = 0;
            std::optional<xlsx::CellValue> before;
        };
        std::vector<Cell> cells;
        bool typing = false; // typing into one cell that goes on
    };
    bool storeBlock(int row, int column, const QList<QStringList> &block, bool typing);

    struct Counts
    {
        std::uint32_t rows = 0;
        std::uint32_t columns = 0;
    };
    // Makes the change now, or holds it while the workbook is being written.
    bool make(Change change);
    void changeStructure(Change change);
    [[nodiscard]] Counts counts() const;
    [[nodiscard]] bool storable(int row, int column, const std::optional<xlsx::CellValue> &value);
    void growToSheet();
    [[nodiscard]] static quint64 key(int row, int column)
    {
        return (quint64(quint32(row)) << 32) | quint32(column);
    }

    xlsx::Sheet *m_sheet = nullptr;
    // The shown size, following the sheet's counts at restarts and growth.
    int m_rows = 1;
    int m_columns = 1;
    QHash<quint64, QString> m_typed;
    int m_generation = 0;
    std::uint64_t m_editCount = 0;
    int m_holds = 0;
    // Held changes, in the order they were made, each in the coordinates of its moment.
    std::vector<Change> m_held;
    std::vector<UndoStep> m_undo;
};

} // namespace Editor
