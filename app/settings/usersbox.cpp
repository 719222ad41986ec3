// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/usersbox.h"

#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/service/cloudclient.h"
#include "app/settings/adduserdialog.h"
#include "app/ui/dialogs.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Settings {
namespace {

constexpr int iconSize = 24;

QToolButton *makeIconButton(QWidget *parent, const QString &name, const QString &icon, const QColor &color)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Ui::materialIcon(icon, iconSize, color));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

UsersBox::UsersBox(QWidget *parent)
    : QFrame(parent), m_progress(new QProgressBar(this)), m_rows(new QVBoxLayout),
      m_add(new QPushButton(this))
{
    setObjectName(u"usersBox"_s);
    Ui::setSurface(this, "card");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(8);
    m_progress->setObjectName(u"usersProgress"_s);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    layout->addLayout(m_rows);
    m_add->setObjectName(u"addUserButton"_s);
    Ui::setButtonVariant(m_add, "outlined");
    m_add->setIcon(Ui::materialButtonIcon(u"person_add"_s, 20, Qt::white));
    m_add->setIconSize(Ui::buttonIconSize(20));
    m_add->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_add, 0, Qt::AlignLeft);
    connect(m_add, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, addUser(), "adding a user"); });
}

UsersBox::~UsersBox() = default;

void UsersBox::setContext(const Ui::AppContext &context)
{
    m_context = context;
    render();
    if (!m_loadRequested && !m_context.client.expired()) {
        m_loadRequested = true;
        Ui::detach(m_context, this, refresh(), "listing the users");
    }
}

void UsersBox::render()
{
    if (!m_context.texts || !m_context.settings)
        return;
    m_add->setText(m_context.texts->addUser);
    m_progress->setVisible(!m_state.userList);
    if (m_shownList != m_state.userList || m_shownSelf != m_context.settings->username ||
        m_shownTexts != m_context.texts)
        rebuildRows();
}

void UsersBox::rebuildRows()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shownList = m_state.userList;
    m_shownSelf = m_context.settings->username;
    m_shownTexts = m_context.texts;
    if (!m_state.userList)
        return;
    const Core::AppTexts &texts = *m_context.texts;
    for (const Service::CloudUser &user : *m_state.userList) {
        auto *row = new QWidget(this);
        row->setObjectName(u"userRow"_s);
        row->setProperty("username", user.username);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        auto *icon = new QLabel(row);
        icon->setObjectName(u"userIcon"_s);
        const QString iconName = user.isAdmin() ? u"admin_panel_settings"_s : u"person"_s;
        icon->setProperty("icon", iconName);
        icon->setPixmap(Ui::materialIcon(iconName, iconSize, Ui::Colors::muted).pixmap(iconSize, iconSize));
        line->addWidget(icon);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        auto *name = new QLabel(user.username, row);
        name->setObjectName(u"userName"_s);
        name->setTextFormat(Qt::PlainText);
        names->addWidget(name);
        if (user.isAdmin()) {
            auto *role = new QLabel(texts.admin, row);
            role->setObjectName(u"userRole"_s);
            Ui::setTextRole(role, "caption");
            names->addWidget(role);
        }
        line->addLayout(names, 1);
        QToolButton *key = makeIconButton(row, u"setPasswordButton"_s, u"key"_s, Qt::white);
        key->setToolTip(texts.setPassword);
        key->setAccessibleName(texts.setPassword);
        line->addWidget(key);
        connect(key, &QToolButton::clicked, this, [this, name = user.username] {
            Ui::detach(m_context, this, setPassword(name), "setting a password");
        });
        // Exactly the stored name: the service would refuse anyway, so no button invites it.
        if (user.username != m_context.settings->username) {
            QToolButton *remove =
                makeIconButton(row, u"deleteUserButton"_s, u"delete"_s, Ui::Colors::dangerIcon);
            remove->setToolTip(texts.delete_);
            remove->setAccessibleName(texts.delete_);
            line->addWidget(remove);
            connect(remove, &QToolButton::clicked, this, [this, name = user.username] {
                Ui::detach(m_context, this, deleteUser(name), "deleting a user");
            });
        } else {
            // Keeps the key buttons of all rows in one column.
            auto *placeholder = new QWidget(row);
            placeholder->setFixedSize(40, 40);
            line->addWidget(placeholder);
        }
        m_rows->addWidget(row);
    }
}

QCoro::Task<> UsersBox::refresh()
{
    QPointer<UsersBox> self(this);
    const Ui::AppContext context = m_context;
    if (context.client.expired())
        co_return;
    std::optional<QList<Service::CloudUser>> users =
        co_await Ui::guard(context, self.data(), context.liveClient().users());
    // A failed load keeps what was shown.
    if (!self || !users)
        co_return;
    self->m_state.userList = std::move(users);
    self->render();
}

QCoro::Task<> UsersBox::addUser()
{
    QPointer<UsersBox> self(this);
    if (!m_context.texts)
        co_return;
    const std::optional<NewUser> entered = co_await AddUserDialog::ask(this, *m_context.texts);
    if (!entered || !self || self->m_context.client.expired())
        co_return;
    const Ui::AppContext context = self->m_context;
    const bool added = co_await Ui::guard(
        context, self.data(),
        context.liveClient().createUser(entered->username, entered->password, entered->admin));
    if (!added || !self)
        co_return;
    Ui::showInfo(self, self->m_context.texts->done);
    co_await self->refresh();
}

QCoro::Task<> UsersBox::setPassword(QString username)
{
    QPointer<UsersBox> self(this);
    if (!m_context.texts)
        co_return;
    const Core::AppTexts &texts = *m_context.texts;
    QCoro::Task<std::optional<QString>> asking =
        Ui::askText(this, texts.cancel, texts.newPasswordHint + u": "_s + username, texts.setPassword,
                    {.password = true});
    const std::optional<QString> password = co_await std::move(asking);
    if (!password || !self || self->m_context.client.expired())
        co_return;
    const Ui::AppContext context = self->m_context;
    const bool set =
        co_await Ui::guard(context, self.data(), context.liveClient().setUserPassword(username, *password));
    // The list shows no passwords, so it is not fetched again.
    if (set && self)
        Ui::showInfo(self, self->m_context.texts->done);
}

QCoro::Task<> UsersBox::deleteUser(QString username)
{
    QPointer<UsersBox> self(this);
    if (!m_context.texts)
        co_return;
    const Core::AppTexts &texts = *m_context.texts;
    QCoro::Task<bool> asking = Ui::askYesNo(this, texts.confirmDeleteUser + u"\n\n"_s + username,
                                            texts.cancel, texts.delete_, {.danger = true});
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self || self->m_context.client.expired())
        co_return;
    const Ui::AppContext context = self->m_context;
    const bool deleted = co_await Ui::guard(context, self.data(), context.liveClient().deleteUser(username));
    if (deleted && self)
        co_await self->refresh();
}

} // namespace Settings
