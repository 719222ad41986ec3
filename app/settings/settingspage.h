// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/appcontext.h"
#include "app/ui/apppage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Settings {

class ColourButton;
class PathBox;
class TemplatesBox;
class UsersBox;

// The account, the administrator's users and blank templates, the language, the colour and the
// local copy of reports. It keeps no state: every redraw reads the shared settings, and every
// control writes its change straight into them and reports it, so the root redraws and saves.
class SettingsPage final : public Ui::AppPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    // onSettingsChanged: the root's settingsChanged; onLogout: the root's logout.
    SettingsPage(std::function<void()> onSettingsChanged, std::function<void()> onLogout,
                 QWidget *parent = nullptr);
    ~SettingsPage() override;

    void setContext(const Ui::AppContext &context) override;

    // Null until the first context of an administrator arrives.
    [[nodiscard]] UsersBox *usersBox() const { return m_usersBox; }
    [[nodiscard]] TemplatesBox *templatesBox() const { return m_templatesBox; }

    [[nodiscard]] QCoro::Task<> changePassword();
    [[nodiscard]] QCoro::Task<> chooseFolder();
    [[nodiscard]] QCoro::Task<> chooseEmptyFile();

private:
    void buildUi();
    void addAdminSections();
    void render();
    void changed();
    void setLanguage(bool russian);
    void setColour(const QString &value);

    Ui::AppContext m_context;
    std::function<void()> m_onSettingsChanged;
    std::function<void()> m_onLogout;

    QVBoxLayout *m_layout = nullptr;
    QLabel *m_accountHeading = nullptr;
    QLabel *m_accountLine = nullptr;
    QLabel *m_hostLine = nullptr;
    QPushButton *m_changePassword = nullptr;
    QPushButton *m_logOut = nullptr;
    // The headings and boxes that only an administrator sees.
    QList<QWidget *> m_adminParts;
    QLabel *m_usersHeading = nullptr;
    UsersBox *m_usersBox = nullptr;
    QLabel *m_templatesHeading = nullptr;
    TemplatesBox *m_templatesBox = nullptr;
    QLabel *m_languageHeading = nullptr;
    QPushButton *m_english = nullptr;
    QPushButton *m_russian = nullptr;
    QLabel *m_colourHeading = nullptr;
    QList<ColourButton *> m_colours;
    QLabel *m_localCopyHeading = nullptr;
    QLabel *m_localCopyHint = nullptr;
    PathBox *m_emptyFile = nullptr;
    PathBox *m_folder = nullptr;
    QLabel *m_version = nullptr;
};

} // namespace Settings
