// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QHeaderView>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <functional>

class QMenu;

namespace Editor {

class SheetModel;

// The grid's geometry, in pixels.
namespace GridSize {
inline constexpr int rowNumberWidth = 56;
inline constexpr int columnWidth = 130;
inline constexpr int rowHeight = 40;
} // namespace GridSize

// The column letters or the row numbers. A click on a section asks for its menu instead of
// selecting the column or row.
class GridHeader final : public QHeaderView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GridHeader)

public:
    explicit GridHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

signals:
    void menuRequested(int section, const QPoint &globalPosition);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// The sheet as a grid of cell fields: only the cells on screen are painted, and only the cell
// being typed into has a text box. Clicking selects a cell; typing replaces its text, a double
// click or F2 go on with it; every change of the text is stored at once and Escape puts back what
// the cell held. Arrows, Tab, Enter and Page Up/Down move, Enter and Tab on past the last row or
// column; Ctrl+A chooses every cell (inside an open text box, its text), Delete empties the chosen
// cells; Ctrl+C and Ctrl+V copy and paste blocks as tab-separated text, formulas moving with a block
// copied here; Ctrl+Z takes back changes of cell contents one by one. A right click on a cell offers
// the menus of its row and column.
class SheetGrid final : public QTableView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetGrid)

public:
    explicit SheetGrid(QWidget *parent = nullptr);

    void setSheetModel(SheetModel *model);
    [[nodiscard]] SheetModel *sheetModel() const { return m_model; }
    [[nodiscard]] GridHeader *columnHeader() const { return m_columns; }
    [[nodiscard]] GridHeader *rowHeader() const { return m_rows; }
    // The texts of the two header menus: insert before, delete; for columns and rows.
    void setMenuTexts(const QString &insertColumnLeft, const QString &deleteColumn,
                      const QString &insertRowAbove, const QString &deleteRow);
    // The menu open over the grid, if any (for tests).
    [[nodiscard]] QMenu *openMenu() const;

    // Whether a cell's text box is open.
    [[nodiscard]] bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // Moves the current cell, keeping it inside the grid; onward, past its last row or column the
    // grid shows one more.
    void moveBy(int rows, int columns, bool onward = false);
    void copySelection();
    void pasteClipboard();
    void emptySelectedCells();

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // One entry of a grid menu; one without a text and an action is a separator.
    struct MenuEntry
    {
        QString text;
        std::function<void()> run;
    };
    [[nodiscard]] QList<MenuEntry> columnEntries(int column) const;
    [[nodiscard]] QList<MenuEntry> rowEntries(int row) const;
    void showColumnMenu(int column, const QPoint &at);
    void showRowMenu(int row, const QPoint &at);
    void showMenu(const QList<MenuEntry> &entries, const QPoint &at);
    void fitRowNumbers();
    [[nodiscard]] QRect selectedBlock() const;

    SheetModel *m_model = nullptr;
    GridHeader *m_columns = nullptr;
    GridHeader *m_rows = nullptr;
    QString m_insertColumnLeft, m_deleteColumn, m_insertRowAbove, m_deleteRow;
    QPointer<QMenu> m_menu;
    // The last block copied here, and where it came from.
    QString m_copied;
    QPoint m_copiedFrom;
    QWidget *m_corner = nullptr;
};

} // namespace Editor
