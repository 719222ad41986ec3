// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/runningwork.h"

#include <QWidget>

namespace Ui {

RunningWork::RunningWork(QWidget *window) : QObject(window) {}

RunningWork *RunningWork::of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    // Only the window's own: a page that had one before it was placed keeps it to itself.
    if (auto *tally = window->findChild<RunningWork *>(QString(), Qt::FindDirectChildrenOnly))
        return tally;
    return new RunningWork(window);
}

void RunningWork::begin()
{
    ++m_count;
}

void RunningWork::end()
{
    if (m_count > 0 && --m_count == 0)
        emit quiet();
}

} // namespace Ui
