// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/scrollingpage.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace Ui {

// Gives the page a layout without margins around a frameless scroll area, whose content widget is
// resized along with it; the page must not have a layout yet.
QWidget *addScrollingContent(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    return content;
}

} // namespace Ui
