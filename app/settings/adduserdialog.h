// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPushButton;

namespace Core {
struct AppTexts;
}
namespace Ui {
class ModalDialog;
class OutlinedField;
} // namespace Ui

namespace Settings {

// What the administrator entered for a new user.
struct NewUser
{
    QString username; // trimmed
    QString password; // exactly as typed
    bool admin = false;
};

// The content of the modal "Add user" dialog: the user name (focused), the masked password, the
// Admin check row and the two buttons. Enter in a field does not close it.
class AddUserDialog final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddUserDialog)

public:
    // Opens the dialog over the window of `page`; absent when it is cancelled or closed in any
    // other way, or when `page` goes first. The dialog and its inputs are gone when this returns.
    [[nodiscard]] static QCoro::Task<std::optional<NewUser>> ask(QWidget *page, const Core::AppTexts &texts);

    AddUserDialog(Ui::ModalDialog *dialog, const Core::AppTexts &texts);

    [[nodiscard]] NewUser entered() const;

private:
    Ui::OutlinedField *m_username = nullptr;
    Ui::OutlinedField *m_password = nullptr;
    QCheckBox *m_admin = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_add = nullptr;
};

} // namespace Settings
