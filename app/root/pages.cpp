// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The one place that decides which classes fill the main view and the login view.
#include "app/calculation/calculationpage.h"
#include "app/calculation/menupage.h"
#include "app/core/apptexts.h"
#include "app/files/filespage.h"
#include "app/root/loginpage.h"
#include "app/root/views.h"
#include "app/settings/settingspage.h"

namespace Root {

PageList makePages(QWidget *parent, const PageCallbacks &callbacks)
{
    PageList pages{};
    pages[Ui::pageIndex(Ui::Page::Calculation)] = new Calculation::CalculationPage(parent);
    pages[Ui::pageIndex(Ui::Page::Menu)] = new Calculation::MenuPage(callbacks.onMenuDirtyChanged, parent);
    pages[Ui::pageIndex(Ui::Page::Files)] = new Files::FilesPage(parent);
    pages[Ui::pageIndex(Ui::Page::Settings)] =
        new Settings::SettingsPage(callbacks.onSettingsChanged, callbacks.onLogout, parent);
    return pages;
}

LoginView *makeLoginView(QWidget *parent)
{
    return new LoginPage(parent);
}

} // namespace Root
