// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/root/views.h"

#include <QWidget>

#include <array>
#include <memory>

class QStackedWidget;

namespace Root {

class NavigationRail;

// The navigation rail, the accent divider and the four pages, all alive, one visible.
class MainView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainView)

public:
    MainView(const PageCallbacks &callbacks, QWidget *parent = nullptr);

    void render(const Ui::AppContext &context, Ui::Page page);
    // Keeps the client of this view's login alive for as long as the view and its pages exist.
    void keepClient(std::shared_ptr<Service::CloudClient> client) { m_client = std::move(client); }

    [[nodiscard]] NavigationRail *rail() const { return m_rail; }
    [[nodiscard]] const PageList &pages() const { return m_pages; }
    [[nodiscard]] Ui::AppPage *currentPage() const;

signals:
    void destinationSelected(Ui::Page page);

private:
    NavigationRail *m_rail = nullptr;
    QStackedWidget *m_stack = nullptr;
    PageList m_pages{};
    std::shared_ptr<Service::CloudClient> m_client;
};

} // namespace Root
