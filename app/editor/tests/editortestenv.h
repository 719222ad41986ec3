// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// What the editor's widget tests share: a person's hands on the grid.
#pragma once

#include "app/editor/sheetgrid.h"
#include "app/editor/sheetmodel.h"

#include <QApplication>
#include <QMenu>
#include <QString>
#include <QtTest>

namespace EditorTest {

// Clicks the cell and types the text into it, as a person does: the first key opens the cell's
// text box, the rest go where the keyboard focus is; Enter ends it.
inline void typeInto(Editor::SheetGrid *grid, int row, int column, const QString &text)
{
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    for (const QChar ch : text) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
        QTest::keyClicks(target, QString(ch));
    }
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    QTest::keyClick(target, Qt::Key_Return);
}

// Opens the menu of a column letter or row number and picks one of its two entries.
inline bool pickFromHeader(Editor::SheetGrid *grid, Qt::Orientation orientation, int section, int entry)
{
    Editor::GridHeader *header = orientation == Qt::Horizontal ? grid->columnHeader() : grid->rowHeader();
    const int at = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    const QPoint point =
        orientation == Qt::Horizontal ? QPoint(at, header->height() / 2) : QPoint(header->width() / 2, at);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
    QMenu *menu = grid->openMenu();
    if (!menu || menu->actions().size() != 2)
        return false;
    menu->actions().at(entry)->trigger();
    menu->close();
    // The window is active again once the popup has gone, as on a desktop.
    grid->window()->activateWindow();
    return QTest::qWaitForWindowActive(grid->window());
}

} // namespace EditorTest
