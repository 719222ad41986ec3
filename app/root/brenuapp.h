// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/core/settings.h"
#include "app/ui/appcontext.h"
#include "app/ui/apppage.h"
#include "app/update/updateinfo.h"
#include "app/update/updatescreen.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace Service {
class CloudClient;
}

namespace Core {
struct AppTexts;
class TokenStore;
} // namespace Core

namespace Ui {
class MessageArea;
class ThemeAnimator;
} // namespace Ui

namespace Root {

class LoginView;
class MainView;

// The outside world of the root state. standard() is the real one; tests replace parts.
struct ShellEnvironment
{
    std::shared_ptr<Core::TokenStore> tokens;
    // Starts a program detached from this process; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    std::function<QString()> executablePath;
    std::function<QCoro::Task<std::optional<Update::UpdateInfo>>()> checkForUpdate;
    // What the update screen does: download and install, end the program, open the web site.
    Update::UpdateScreenEnvironment update;
    // A modal question over the frame: true only for the confirm button.
    std::function<QCoro::Task<bool>(QWidget *over, QString question, QString cancelLabel, QString yesLabel)>
        askYesNo;
    // Answers the pages' choosers of this computer's files; empty: the platform's own dialog.
    Ui::PcChooser choosePcPath;
    // The program file found a cut-short update it could not undo completely: said once, at this start.
    bool updateUndoFailed = false;

    [[nodiscard]] static ShellEnvironment standard();
};

// The root state: the settings, the client, the current page and the update gate. Every change ends
// with redraw(), on which the frame picks the view and re-renders it.
class BrenuAppState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrenuAppState)

public:
    explicit BrenuAppState(ShellEnvironment environment, QObject *parent = nullptr);
    ~BrenuAppState() override;

    Core::Settings settings;
    Ui::Page page = Ui::Page::Calculation;
    // Shared with the main view built for it, so pages of an earlier login never outlive their client.
    std::shared_ptr<Service::CloudClient> client;
    // The frame that dialogs of the root appear over (the main navigator).
    QPointer<QWidget> navigator;
    bool checking = true;
    bool updateRequired = false;
    std::optional<Update::UpdateInfo> updateInfo;
    bool menuDirty = false;

    [[nodiscard]] const Core::AppTexts &texts() const;
    [[nodiscard]] const ShellEnvironment &environment() const { return m_env; }

    // Called once, when the frame is first shown.
    void start();
    QCoro::Task<> checkUpdate();
    QCoro::Task<> openPage(Ui::Page target);
    void loggedIn();
    // A client of the stored login that shows the update screen on "update_required".
    [[nodiscard]] std::shared_ptr<Service::CloudClient> makeClient();
    [[nodiscard]] std::function<void()> updateRequiredHook();
    void settingsChanged();
    void loginExpired();
    QCoro::Task<> logout();
    void openNewWindow();
    // Called by the service client before it reports "update_required".
    void updateRequiredReaction();
    void toggleLanguage();
    void setMenuDirty(bool dirty);
    // The frame replaced its view: a question asked about the old one must come to nothing.
    void viewReplaced();
    // Saves and reports nothing; the in-memory settings stay in force when the write fails.
    QCoro::Task<> saveQuietly();

signals:
    void redraw();
    // openPage has ended, whether it moved, stayed after the question or came to nothing.
    void pageRequestEnded();

private:
    ShellEnvironment m_env;
    bool m_started = false;
    std::uint64_t m_viewChanges = 0;
};

// The root application object: the frame around every view (title bar, view, message slot).
class BrenuApp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrenuApp)

public:
    enum class View
    {
        Checking,
        Blocked,
        Login,
        Main
    };

    explicit BrenuApp(ShellEnvironment environment, QWidget *parent = nullptr);
    ~BrenuApp() override;

    [[nodiscard]] BrenuAppState &state() const { return *m_state; }
    [[nodiscard]] View view() const { return m_view; }
    [[nodiscard]] QWidget *currentView() const { return m_current; }
    [[nodiscard]] MainView *mainView() const;
    [[nodiscard]] LoginView *loginView() const;
    [[nodiscard]] QToolButton *newWindowButton() const { return m_newWindow; }
    [[nodiscard]] Ui::ThemeAnimator *themeAnimator() const { return m_theme; }
    // Where transient messages of every page and view appear; it stays when the view changes.
    [[nodiscard]] Ui::MessageArea *messageArea() const { return m_messages; }

    void render();
    // What the pages get on each redraw; every callback in it does nothing once the frame is gone.
    [[nodiscard]] Ui::AppContext pageContext() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    [[nodiscard]] View chooseView() const;
    void replaceView(View view);
    QWidget *buildView(View view);

    BrenuAppState *m_state = nullptr;
    Ui::ThemeAnimator *m_theme = nullptr;
    QWidget *m_titleBar = nullptr;
    QLabel *m_logo = nullptr;
    QToolButton *m_newWindow = nullptr;
    QVBoxLayout *m_viewLayout = nullptr;
    Ui::MessageArea *m_messages = nullptr;
    QPointer<QWidget> m_current;
    View m_view = View::Checking;
    QPointer<QLabel> m_checkingText;
    // The login the main view was built for; a new token builds all four pages afresh.
    std::optional<QString> m_mainViewToken;
};

} // namespace Root
