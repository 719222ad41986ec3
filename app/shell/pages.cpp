// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The one place that decides which classes fill the main view and the login view.
#include "app/calculation/calculationpage.h"
#include "app/shell/apptexts.h"
#include "app/shell/loginpage.h"
#include "app/shell/placeholderpage.h"
#include "app/shell/views.h"

namespace Shell {

std::array<AppPage *, 4> makePages(QWidget *parent, const PageCallbacks &callbacks)
{
    Q_UNUSED(callbacks);
    return {
        new Calculation::CalculationPage(parent),
        new PlaceholderPage([](const AppTexts &t) { return t.menu; }, parent),
        new PlaceholderPage([](const AppTexts &t) { return t.files; }, parent),
        new PlaceholderPage([](const AppTexts &t) { return t.settings; }, parent),
    };
}

LoginView *makeLoginView(QWidget *parent)
{
    return new LoginPage(parent);
}

} // namespace Shell
