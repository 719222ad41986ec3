// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/apppage.h"

#include <QWidget>

#include <array>
#include <functional>

namespace Core {
struct AppTexts;
struct Settings;
} // namespace Core

namespace Root {

// What the root hands to the login page on every redraw.
struct LoginInputs
{
    const Core::AppTexts *texts = nullptr;
    Core::Settings *settings = nullptr;
    std::function<void()> onLoggedIn;       // the root's loggedIn
    std::function<void()> onToggleLanguage; // flips isRussian, then settingsChanged
    std::function<void()> onUpdateRequired; // the root's updateRequiredReaction
};

class LoginView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    virtual void setInputs(const LoginInputs &inputs) = 0;
};

// The callbacks the root gives the pages when it creates them.
struct PageCallbacks
{
    std::function<void(bool)> onMenuDirtyChanged; // stores the Menu editor's unsaved state
    std::function<void()> onSettingsChanged;      // the root's settingsChanged
    std::function<void()> onLogout;               // the root's logout
};

// Where the pages come from: the one place that names the page classes (pages.cpp).
// One page per Page, at its pageIndex().
using PageList = std::array<Ui::AppPage *, Ui::allPages.size()>;
[[nodiscard]] PageList makePages(QWidget *parent, const PageCallbacks &callbacks);
[[nodiscard]] LoginView *makeLoginView(QWidget *parent);

} // namespace Root
