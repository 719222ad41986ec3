// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/loginpage.h"

#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/core/webhost.h"
#include "app/service/cloudclient.h"
#include "app/ui/busybutton.h"
#include "app/ui/busyindicator.h"
#include "app/ui/materialicons.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/scrollingpage.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace Root {
namespace {

// Builds the login form and runs one login at a time from what its fields hold. The root passes
// texts, settings and callbacks through setInputs, and render copies them, with the busy flag and
// the error text, into the widgets. A click or Return reaches the coroutine login, which waits for
// the service, writes the token, name and role into the shared settings and then calls onLoggedIn.
// The page may be destroyed during that wait, so login touches it afterwards only through a
// guarded pointer.
constexpr int columnWidth = 420;

} // namespace

LoginPage::LoginPage(QWidget *parent) : LoginView(parent)
{
    setObjectName(u"loginPage"_s);
    QWidget *content = Ui::addScrollingContent(this);
    auto *centring = new QVBoxLayout(content);
    centring->setContentsMargins(16, 24, 16, 24);
    auto *column = new QWidget(content);
    column->setFixedWidth(columnWidth);
    // The user name and the password form one group for the platform's password managers.
    column->setObjectName(u"loginForm"_s);
    column->setAccessibleName(u"login"_s);
    // Equal stretches above and below keep the column in the middle of the height.
    centring->addStretch(1);
    centring->addWidget(column, 0, Qt::AlignHCenter);
    centring->addStretch(1);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_logo = new QLabel(column);
    m_logo->setObjectName(u"loginLogo"_s);
    m_logo->setFixedSize(120, 120);
    m_logo->setPixmap(Ui::logoPixmap(120, devicePixelRatioF()));
    m_logo->setScaledContents(true);
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    layout->addSpacing(24);

    m_user = new Ui::OutlinedField(column);
    m_user->setObjectName(u"usernameField"_s);
    m_user->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    m_user->setAccessibleDescription(u"username"_s);
    layout->addWidget(m_user);
    layout->addSpacing(10);

    m_password = new Ui::OutlinedField(column);
    m_password->setObjectName(u"passwordField"_s);
    Ui::makePasswordField(m_password);
    m_password->setAccessibleDescription(u"current-password"_s);
    layout->addWidget(m_password);
    layout->addSpacing(20);
    // Return starts a login even while the button is disabled, so login itself has to refuse a
    // second run.
    connect(m_password, &QLineEdit::returnPressed, this, &LoginPage::loginClicked);

    m_logIn = new Ui::BusyButton(column);
    m_logIn->setObjectName(u"loginButton"_s);
    m_logIn->spinner()->setObjectName(u"loginSpinner"_s);
    connect(m_logIn, &QPushButton::clicked, this, &LoginPage::loginClicked);
    layout->addWidget(m_logIn);

    m_error = new QLabel(column);
    m_error->setObjectName(u"loginError"_s);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    // Plain text keeps markup characters in an error message from being read as rich text.
    m_error->setTextFormat(Qt::PlainText);
    // The reserved height keeps the language button from jumping when a one-line error appears.
    m_error->setMinimumHeight(22);
    layout->addWidget(m_error);

    m_language = new QPushButton(column);
    m_language->setObjectName(u"languageButton"_s);
    Ui::setButtonVariant(m_language, "text");
    connect(m_language, &QPushButton::clicked, this, [this] {
        if (m_inputs.onToggleLanguage)
            m_inputs.onToggleLanguage();
    });
    layout->addWidget(m_language, 0, Qt::AlignHCenter);

    m_user->setFocus(Qt::OtherFocusReason);
    // Focus given to the page as a whole lands in the user-name field.
    setFocusProxy(m_user);
}

void LoginPage::setInputs(const LoginInputs &inputs)
{
    m_inputs = inputs;
    // Filling happens once, on the first inputs that carry settings, so a later redraw doesn't
    // overwrite what the user has typed.
    if (!m_filled && m_inputs.settings) {
        m_filled = true;
        m_user->setText(m_inputs.settings->username);
        m_password->clear();
    }
    render();
}

void LoginPage::render()
{
    // Until the first inputs with texts arrive there is nothing to show.
    if (!m_inputs.texts)
        return;
    const Core::AppTexts &texts = *m_inputs.texts;
    m_user->setLabel(texts.username);
    m_password->setLabel(texts.password);
    m_logIn->setLabel(texts.logIn);
    m_logIn->setBusy(m_busy);
    m_error->setText(m_errorText);
    // The two labels are fixed: each names the language it switches to, in that language.
    const bool russian = m_inputs.settings && m_inputs.settings->isRussian;
    m_language->setText(russian ? u"English"_s : u"Русский"_s);
}

void LoginPage::loginClicked()
{
    // The returned task is dropped; a QCoro coroutine runs on to its end without it.
    login();
}

QCoro::Task<> LoginPage::login()
{
    // Only the user name is trimmed: " anna " is sent as "anna" and a name of spaces counts as
    // empty, while spaces in the password are kept.
    const QString username = m_user->text().trimmed();
    const QString password = m_password->text();
    // Nothing to send, or a login already running (the button is disabled meanwhile).
    if (username.isEmpty() || password.isEmpty() || m_busy || !m_inputs.texts || !m_inputs.settings)
        co_return;
    m_busy = true;
    m_errorText.clear();
    render();

    QPointer<LoginPage> self(this);
    // The copy lives in the coroutine, so the callbacks stay valid even if onLoggedIn destroys the
    // page.
    const LoginInputs inputs = m_inputs;
    auto client = std::make_unique<Service::CloudClient>(Service::webApiUrl());
    // Must be set before the request, as the reaction runs while login is still waiting.
    client->setOnUpdateRequired(inputs.onUpdateRequired);
    try {
        const Service::CloudUser user = co_await client->login(username, password);
        if (!self)
            co_return; // the view changed meanwhile (for example to the update screen)
        // The settings are complete before onLoggedIn runs, so the root finds the new login in
        // them.
        inputs.settings->token = client->token();
        inputs.settings->username = user.username;
        inputs.settings->role = user.role;
        self->m_password->clear();
        if (inputs.onLoggedIn)
            inputs.onLoggedIn();
    } catch (const std::exception &failure) {
        // A failed request leaves the settings and the typed password as they were, ready for
        // another try.
        if (self)
            self->m_errorText = self->m_inputs.texts->errorMessage(failure);
    }
    // Checked again because onLoggedIn may have replaced this view.
    if (self) {
        self->m_busy = false;
        self->render();
    }
}

} // namespace Root
