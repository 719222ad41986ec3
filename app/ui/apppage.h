// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/appcontext.h"

#include <QWidget>

#include <array>
#include <cstddef>
#include <optional>

namespace Ui {

// The pages of the main view, in the order of the navigation rail.
enum class Page
{
    Calculation,
    Menu,
    Files,
    Settings,
};

inline constexpr std::array allPages{Page::Calculation, Page::Menu, Page::Files, Page::Settings};

// The page's place on the rail and in the main view's page list.
[[nodiscard]] constexpr std::size_t pageIndex(Page page)
{
    return static_cast<std::size_t>(page);
}

// The page at a place on the rail; none outside it.
[[nodiscard]] constexpr std::optional<Page> pageAt(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= allPages.size())
        return std::nullopt;
    return allPages[static_cast<std::size_t>(index)];
}

// One of the four pages of the main view. All four stay alive while the login lasts; the root hands
// each a fresh context on every redraw, and the page re-renders from it.
class AppPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setContext(const AppContext &context) = 0;
    // Whether this page is the one shown; only the Menu page acts on it (its editor lives only then).
    virtual void setCurrentPage(bool isCurrent) { Q_UNUSED(isCurrent); }
};

} // namespace Ui
