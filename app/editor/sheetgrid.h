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
};

// The sheet as a grid of cell fields: only the cells on screen are painted, and only the cell
// being typed into has a text box. Clicking selects a cell; typing, a double click or F2 edit it;
// every change of the text is stored at once. Arrows, Tab, Enter and Page Up/Down move; Delete
// empties the selected cells; Ctrl+C and Ctrl+V copy and paste blocks as tab-separated text.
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
    // Moves the current cell, keeping it inside the grid.
    void moveBy(int rows, int columns);
    void copySelection();
    void pasteClipboard();
    void emptySelectedCells();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showColumnMenu(int column, const QPoint &at);
    void showRowMenu(int row, const QPoint &at);
    void showMenu(const QString &first, const QString &second, const QPoint &at,
                  std::function<void()> onFirst, std::function<void()> onSecond);
    [[nodiscard]] QRect selectedBlock() const;

    SheetModel *m_model = nullptr;
    GridHeader *m_columns = nullptr;
    GridHeader *m_rows = nullptr;
    QString m_insertColumnLeft, m_deleteColumn, m_insertRowAbove, m_deleteRow;
    QPointer<QMenu> m_menu;
    QWidget *m_corner = nullptr;
};

} // namespace Editor
