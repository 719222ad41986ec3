// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/adduserdialog.h"

#include "app/core/apptexts.h"
#include "app/ui/dialogs.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace Settings {
namespace {

// Asks for a new user's details in a modal dialog and hands them back through a coroutine. ask()
// creates the dialog and its content, opens it and suspends; the buttons accept or reject the
// dialog, and its finished signal copies the inputs into a result that outlives the widgets. The
// coroutine then returns that result, which stays empty unless the dialog was accepted.
constexpr int fieldWidth = 400;

} // namespace

// The content is a child of the dialog's card and is destroyed with it, as are the inputs, which
// are children of the content.
AddUserDialog::AddUserDialog(Ui::ModalDialog *dialog, const Core::AppTexts &texts)
    : QWidget(dialog->card()), m_username(new Ui::OutlinedField(texts.username, this)),
      m_password(new Ui::OutlinedField(texts.newPasswordHint, this)),
      m_admin(new QCheckBox(texts.admin, this)), m_cancel(new QPushButton(texts.cancel, this)),
      m_add(new QPushButton(texts.addUser, this))
{
    setObjectName(u"addUserDialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(6);
    auto *title = new QLabel(texts.addUser, this);
    title->setObjectName(u"addUserTitle"_s);
    Ui::setTextRole(title, "heading");
    layout->addWidget(title);
    layout->addSpacing(6);
    m_username->setObjectName(u"newUsernameField"_s);
    m_username->setFixedWidth(fieldWidth);
    m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    layout->addWidget(m_username);
    m_password->setObjectName(u"newPasswordField"_s);
    m_password->setFixedWidth(fieldWidth);
    Ui::makePasswordField(m_password);
    layout->addWidget(m_password);
    layout->addSpacing(6);
    m_admin->setObjectName(u"adminCheck"_s);
    m_admin->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_admin);
    layout->addSpacing(14);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel->setObjectName(u"dialogCancel"_s);
    Ui::setButtonVariant(m_cancel, "text");
    m_add->setObjectName(u"dialogOk"_s);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);

    // The card's layout has no margins because the content's own layout already sets them.
    auto *card = new QVBoxLayout(dialog->card());
    card->setContentsMargins(0, 0, 0, 0);
    card->addWidget(this);
    // Focus given to the card is passed on to the user name field.
    dialog->card()->setFocusProxy(m_username);
    connect(m_cancel, &QPushButton::clicked, dialog, &Ui::ModalDialog::reject);
    connect(m_add, &QPushButton::clicked, dialog, &Ui::ModalDialog::accept);
}

NewUser AddUserDialog::entered() const
{
    // Only the name is trimmed: " anna " becomes "anna", while blanks in the password are kept.
    return {m_username->text().trimmed(), m_password->text(), m_admin->isChecked()};
}

QCoro::Task<std::optional<NewUser>> AddUserDialog::ask(QWidget *page, const Core::AppTexts &texts)
{
    auto *dialog = new Ui::ModalDialog(page);
    // The texts are held by reference and read only here, before the coroutine suspends, so they
    // need not outlive the wait.
    auto *content = new AddUserDialog(dialog, texts);
    // Taken the moment it is accepted: the dialog deletes itself, and its fields with it.
    auto result = std::make_shared<std::optional<NewUser>>();
    // With content as the context object, Qt drops the connection when the content is destroyed.
    // The result is shared by the lambda and the coroutine, so neither depends on the other's
    // lifetime.
    connect(dialog, &Ui::ModalDialog::finished, content, [content, result](int code) {
        if (code == Ui::ModalDialog::Accepted)
            *result = content->entered();
    });
    dialog->open();
    content->m_username->setFocus(Qt::PopupFocusReason);
    // From here on the dialog may be gone, so only the shared result is touched.
    co_await Ui::finishedOrDestroyed(dialog);
    co_return *result;
}

} // namespace Settings
