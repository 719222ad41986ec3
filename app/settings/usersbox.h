// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/service/cloudtypes.h"
#include "app/ui/appcontext.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QString>

#include <optional>

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Settings {

struct UsersBoxState
{
    // In the service's order; absent until the first successful load.
    std::optional<QList<Service::CloudUser>> userList;
};

// The administrator's list of the service's users: add one, set anyone's password, delete anyone
// but oneself. The service enforces every right and rule; the box collects input and shows results.
class UsersBox final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UsersBox)

public:
    explicit UsersBox(QWidget *parent = nullptr);
    ~UsersBox() override;

    // The first context with a client starts the one load of the list.
    void setContext(const Ui::AppContext &context);
    [[nodiscard]] const UsersBoxState &state() const { return m_state; }

    [[nodiscard]] QCoro::Task<> refresh();
    [[nodiscard]] QCoro::Task<> addUser();
    [[nodiscard]] QCoro::Task<> setPassword(QString username);
    [[nodiscard]] QCoro::Task<> deleteUser(QString username);

private:
    void render();
    void rebuildRows();

    Ui::AppContext m_context;
    bool m_loadRequested = false;
    UsersBoxState m_state;
    // The list and own name the rows were built for.
    std::optional<QList<Service::CloudUser>> m_shownList;
    QString m_shownSelf;
    const Core::AppTexts *m_shownTexts = nullptr;

    QProgressBar *m_progress = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_add = nullptr;
};

} // namespace Settings
