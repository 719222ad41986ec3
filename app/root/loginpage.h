// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/root/views.h"

#include <QCoro/QCoroTask>
#include <QString>

class QLabel;
class QPushButton;

namespace Ui {
class BusyButton;
class OutlinedField;
} // namespace Ui

namespace Root {

// The page shown while no login is stored: user name, password, the log-in button, the error line
// and the language button, in one centred column. A successful login stores the token, the user's
// name and role in the settings and hands over to the root.
class LoginPage final : public LoginView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginPage)

public:
    explicit LoginPage(QWidget *parent = nullptr);

    // The first call also fills the user-name field from the settings.
    void setInputs(const LoginInputs &inputs) override;

    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QString errorText() const { return m_errorText; }

    // Logs in with what the fields hold; an empty user name or password does nothing.
    QCoro::Task<> login();

private:
    void render();
    void loginClicked();

    LoginInputs m_inputs;
    bool m_filled = false;
    bool m_busy = false;
    QString m_errorText;

    QLabel *m_logo = nullptr;
    Ui::OutlinedField *m_user = nullptr;
    Ui::OutlinedField *m_password = nullptr;
    Ui::BusyButton *m_logIn = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_language = nullptr;
};

} // namespace Root
