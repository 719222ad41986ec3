// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/mainview.h"

#include "app/core/apptexts.h"
#include "app/root/navigationrail.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>

namespace Root {

// Joins the rail to a stack of pages through one shared index: icons, labels, stack entries and
// the page array must all follow the order of Ui::pageIndex. A click on the rail only emits
// destinationSelected; the visible page changes when render is called with the new page.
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
    // Array order becomes stack order, which lets render use one index for both.
    for (Ui::AppPage *page : m_pages)
        m_stack->addWidget(page);
    connect(m_rail, &NavigationRail::destinationSelected, this, [this](int index) {
        if (const std::optional<Ui::Page> page = Ui::pageAt(index))
            emit destinationSelected(*page);
    });
}

void MainView::render(const Ui::AppContext &context, Ui::Page page)
{
    const Core::AppTexts &t = *context.texts;
    m_rail->setLabels({t.calculation, t.menu, t.files, t.settings});
    const auto index = static_cast<int>(Ui::pageIndex(page));
    m_rail->setSelectedIndex(index);
    m_stack->setCurrentIndex(index);
    // Hidden pages get the context too, each after it has been told whether it is the current one.
    for (const Ui::Page each : Ui::allPages) {
        m_pages[Ui::pageIndex(each)]->setCurrentPage(each == page);
        m_pages[Ui::pageIndex(each)]->setContext(context);
    }
}

Ui::AppPage *MainView::currentPage() const
{
    // An empty stack has index -1, which at() answers with an exception.
    return m_pages.at(static_cast<size_t>(m_stack->currentIndex()));
}

} // namespace Root
