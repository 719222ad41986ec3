// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/mainview.h"

#include "app/core/apptexts.h"
#include "app/root/navigationrail.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>

namespace Shell {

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
    for (AppPage *page : m_pages)
        m_stack->addWidget(page);
    connect(m_rail, &NavigationRail::destinationSelected, this, [this](int index) {
        if (const std::optional<Page> page = pageAt(index))
            emit destinationSelected(*page);
    });
}

void MainView::render(const AppContext &context, Page page)
{
    const AppTexts &t = *context.texts;
    m_rail->setLabels({t.calculation, t.menu, t.files, t.settings});
    const auto index = static_cast<int>(pageIndex(page));
    m_rail->setSelectedIndex(index);
    m_stack->setCurrentIndex(index);
    for (const Page each : allPages) {
        m_pages[pageIndex(each)]->setCurrentPage(each == page);
        m_pages[pageIndex(each)]->setContext(context);
    }
}

AppPage *MainView::currentPage() const
{
    return m_pages.at(static_cast<size_t>(m_stack->currentIndex()));
}

} // namespace Shell
