// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/shell/views.h"

#include <QWidget>

#include <array>

class QStackedWidget;

namespace Shell {

class NavigationRail;

// The navigation rail, the accent divider and the four pages, all alive, one visible.
class MainView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainView)

public:
    MainView(const PageCallbacks &callbacks, QWidget *parent = nullptr);

    void render(const AppContext &context, int page);

    [[nodiscard]] NavigationRail *rail() const { return m_rail; }
    [[nodiscard]] const std::array<AppPage *, 4> &pages() const { return m_pages; }
    [[nodiscard]] AppPage *currentPage() const;

signals:
    void destinationSelected(int index);

private:
    NavigationRail *m_rail = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::array<AppPage *, 4> m_pages{};
};

} // namespace Shell
