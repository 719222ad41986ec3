// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/shell/mainview.h"

#include "app/shell/apptexts.h"
#include "app/shell/navigationrail.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>

namespace Shell {

// Lays the rail, a thin divider and a page stack side by side and keeps rail, stack and page array
// on one shared index. A choice on the rail is only passed on as destinationSelected; the visible
// page changes when the owner calls render with an index, which also hands the context to the
// hidden pages.
MainView::MainView(const PageCallbacks &callbacks, QWidget *parent)
    : QWidget(parent),
      m_rail(new NavigationRail({QStringLiteral("calculate"), QStringLiteral("restaurant_menu"),
                                 QStringLiteral("folder_open"), QStringLiteral("settings")},
                                this)),
      m_stack(new QStackedWidget(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_rail);
    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("railDivider"));
    divider->setFixedWidth(1);
    layout->addWidget(divider);
    layout->addWidget(m_stack, 1);
    m_pages = makePages(m_stack, callbacks);
    // Adding in array order makes stack index i show m_pages[i], which render and currentPage rely
    // on.
    for (AppPage *page : m_pages)
        m_stack->addWidget(page);
    connect(m_rail, &NavigationRail::destinationSelected, this, &MainView::destinationSelected);
}

void MainView::render(const AppContext &context, int page)
{
    const AppTexts &t = *context.texts;
    m_rail->setLabels({t.calculation, t.menu, t.files, t.settings});
    m_rail->setSelectedIndex(page);
    m_stack->setCurrentIndex(page);
    for (int i = 0; i < static_cast<int>(m_pages.size()); ++i) {
        // The page learns whether it is shown before it gets the context, so its redraw can
        // already depend on that.
        m_pages[i]->setCurrentPage(i == page);
        m_pages[i]->setContext(context);
    }
}

AppPage *MainView::currentPage() const
{
    return m_pages.at(static_cast<size_t>(m_stack->currentIndex()));
}

} // namespace Shell
