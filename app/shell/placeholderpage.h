// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/shell/apppage.h"
#include "app/shell/views.h"

#include <QString>

class QLabel;
class QPushButton;

namespace Shell {

// Stands in for a page that is not built yet: its title from the catalogue, centred.
class PlaceholderPage final : public AppPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderPage)

public:
    // titleOf picks the page's name from the catalogue.
    PlaceholderPage(QString (*titleOf)(const AppTexts &), QWidget *parent = nullptr);

    void setContext(const AppContext &context) override;

private:
    QString (*m_titleOf)(const AppTexts &);
    QLabel *m_title = nullptr;
};

// Stands in for the login page: the logo, a log-in button that does nothing, the language button.
class PlaceholderLoginView final : public LoginView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderLoginView)

public:
    explicit PlaceholderLoginView(QWidget *parent = nullptr);

    void setInputs(const LoginInputs &inputs) override;

private:
    LoginInputs m_inputs;
    QLabel *m_logo = nullptr;
    QPushButton *m_logIn = nullptr;
    QPushButton *m_language = nullptr;
};

} // namespace Shell
