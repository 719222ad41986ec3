// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/shell/appcontext.h"

#include <QWidget>

namespace Shell {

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

} // namespace Shell
