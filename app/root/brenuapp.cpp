// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/brenuapp.h"

#include "app/core/apptexts.h"
#include "app/core/buildinfo.h"
#include "app/core/tokenstore.h"
#include "app/core/webhost.h"
#include "app/root/mainview.h"
#include "app/root/views.h"
#include "app/service/cloudclient.h"
#include "app/service/cloudprotocol.h"
#include "app/ui/busyindicator.h"
#include "app/ui/dialogs.h"
#include "app/ui/materialicons.h"
#include "app/ui/messagearea.h"
#include "app/ui/qttexts.h"
#include "app/ui/theme.h"
#include "app/update/installjournal.h"
#include "app/update/updatecheck.h"
#include "app/update/updatescreen.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace Root {
namespace {

// Runs the main window: BrenuAppState holds the settings, the client and the update flags, and
// BrenuApp turns them into the one view on show. State methods change fields and emit redraw;
// render then chooses the view, replaces it when needed and hands it fresh inputs. Views report
// back through callbacks that end in state methods, which closes the loop. The first show event
// starts the update check. Slow steps are coroutines, and those that use the state after a wait
// hold a QPointer to it and test that first.
QWidget *makeCheckingView(QWidget *parent, QPointer<QLabel> &text)
{
    auto *view = new QWidget(parent);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(new Ui::BusyIndicator(40, 4, view), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    // The label stays empty here; render fills it on each pass, so its wording follows the current
    // language. The caller's QPointer turns null once the view is deleted.
    text = new QLabel(view);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch();
    return view;
}

} // namespace

// Gathers the real system operations behind replaceable members, so the state and the window reach
// the token store, processes, dialogs and the update check through this object alone.
ShellEnvironment ShellEnvironment::standard()
{
    ShellEnvironment env;
    env.tokens =
        std::make_shared<Core::KeychainTokenStore>(Core::KeychainTokenStore::forFolder(Core::appFolder()));
    env.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    env.executablePath = [] { return QCoreApplication::applicationFilePath(); };
    env.checkForUpdate = [] { return Update::checkForUpdate(); };
    env.update = Update::UpdateScreenEnvironment::standard();
    env.askYesNo = [](QWidget *over, QString question, QString cancelLabel, QString yesLabel) {
        return Ui::askYesNo(over, std::move(question), std::move(cancelLabel), std::move(yesLabel));
    };
    // Taken once: a window this one opens later has nothing to say about it.
    env.updateUndoFailed = qEnvironmentVariableIsSet(Update::undoFailedMark);
    // Child processes inherit the environment, so the mark has to be gone before openNewWindow can
    // start one.
    qunsetenv(Update::undoFailedMark);
    return env;
}

BrenuAppState::BrenuAppState(ShellEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment))
{
    // Reads through m_env because the constructor parameter has already been moved from.
    settings = Core::loadSettings(*m_env.tokens);
}

BrenuAppState::~BrenuAppState() = default;

// Looked up on each call, so a language change shows at the next call. Fetch it again after a
// change instead of holding on to an earlier reference.
const Core::AppTexts &BrenuAppState::texts() const
{
    return Core::textsFor(settings.isRussian);
}

// Called on each show event; the flag lets just the first one through, so hiding and showing the
// window does not check again.
void BrenuAppState::start()
{
    if (m_started)
        return;
    m_started = true;
    checkUpdate();
}

// Shows the checking view while the request runs, then records the result. An offer sets
// updateRequired, but an empty answer does not clear it: a block raised by updateRequiredReaction
// stays even when the check finds nothing to offer.
QCoro::Task<> BrenuAppState::checkUpdate()
{
    QPointer<BrenuAppState> self(this);
    checking = true;
    emit redraw();
    const std::optional<Update::UpdateInfo> offer = co_await m_env.checkForUpdate();
    // The window may have been closed during the wait, and then no member may be touched.
    if (!self)
        co_return;
    checking = false;
    updateInfo = offer;
    if (offer)
        updateRequired = true;
    emit redraw();
}

// Reached through the hook given to the client and the login view. The flag is set before the
// check starts, so further reports arriving meanwhile stop at the first test and do not start
// checks of their own.
void BrenuAppState::updateRequiredReaction()
{
    if (updateRequired)
        return;
    updateRequired = true;
    emit redraw();
    checkUpdate();
}

// Switches the page, asking first when the Menu has unsaved changes. The page changes only if the
// user agrees and the view the question was asked in is still there.
QCoro::Task<> BrenuAppState::openPage(Ui::Page target)
{
    const QPointer<BrenuAppState> self(this);
    // Runs on each way out, including the early returns, so a listener hears that the request has
    // ended whether or not the page changed.
    const auto ended = qScopeGuard([self] {
        if (self)
            emit self->pageRequestEnded();
    });
    if (page == Ui::Page::Menu && target != Ui::Page::Menu && menuDirty && navigator) {
        // Remembered before the wait: if replaceView runs meanwhile, the counter differs and the
        // answer is dropped, even if it was yes.
        const std::uint64_t askedIn = m_viewChanges;
        const Core::AppTexts &t = texts();
        const bool leave = co_await m_env.askYesNo(navigator, t.confirmLeaveUnsaved, t.cancel, t.leave);
        if (!self || !self->navigator || self->m_viewChanges != askedIn)
            co_return;
        if (!leave)
            co_return;
        // Leaving discards the unsaved state, so the next page change does not ask again.
        menuDirty = false;
    }
    page = target;
    emit redraw();
}

// The token must already be in the settings, since makeClient reads it. The new client is in place
// before settingsChanged redraws, so the main view never starts on the client of an earlier login.
void BrenuAppState::loggedIn()
{
    client = makeClient();
    page = Ui::Page::Calculation;
    settingsChanged();
}

// Without a token the client gets an empty string. The hook is attached before the client is
// handed out, so no request can go out without it.
std::shared_ptr<Service::CloudClient> BrenuAppState::makeClient()
{
    auto made =
        std::make_shared<Service::CloudClient>(Service::webApiUrl(), settings.token.value_or(QString()));
    made->setOnUpdateRequired(updateRequiredHook());
    return made;
}

// The client is shared and may outlive the state, so the hook holds a QPointer and does nothing
// once the state is gone.
std::function<void()> BrenuAppState::updateRequiredHook()
{
    return [self = QPointer<BrenuAppState>(this)] {
        if (self)
            self->updateRequiredReaction();
    };
}

// Redraws first, so the change shows at once and does not wait for the store.
void BrenuAppState::settingsChanged()
{
    emit redraw();
    saveQuietly();
}

QCoro::Task<> BrenuAppState::saveQuietly()
{
    // Each change is saved as it is now. A change made while the store answers starts a save of its
    // own; the store finishes writes in order, so the last change is the one that stays.
    const std::shared_ptr<Core::TokenStore> tokens = m_env.tokens;
    try {
        co_await Core::saveSettings(settings, *tokens);
    } catch (const std::exception &) {
        // Not shown: the settings in memory stay in force for this run.
    }
}

// Several requests can fail on the same expired login. The first clears the token; later ones find
// none and return without another redraw and save.
void BrenuAppState::loginExpired()
{
    if (!settings.token)
        return;
    settings.token.reset();
    settingsChanged();
}

// Tells the service first and drops the token afterwards, so the main view stays up until that
// call ends.
QCoro::Task<> BrenuAppState::logout()
{
    QPointer<BrenuAppState> self(this);
    if (client)
        co_await client->logout();
    if (!self)
        co_return;
    settings.token.reset();
    settingsChanged();
}

void BrenuAppState::openNewWindow()
{
    // Not reported when it fails.
    m_env.startDetached(m_env.executablePath(), {});
}

void BrenuAppState::toggleLanguage()
{
    settings.isRussian = !settings.isRussian;
    settingsChanged();
}

void BrenuAppState::setMenuDirty(bool dirty)
{
    menuDirty = dirty;
}

// replaceView calls this so that openPage can tell, after its question, whether the view it asked
// about has been replaced.
void BrenuAppState::viewReplaced()
{
    ++m_viewChanges;
}

BrenuApp::BrenuApp(ShellEnvironment environment, QWidget *parent)
    : QWidget(parent), m_state(new BrenuAppState(std::move(environment), this)),
      m_theme(new Ui::ThemeAnimator(this))
{
    setObjectName(QStringLiteral("frame"));
    setAttribute(Qt::WA_StyledBackground);
    m_state->navigator = this;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(56);
    auto *bar = new QGridLayout(m_titleBar);
    bar->setContentsMargins(12, 0, 12, 1);
    bar->setHorizontalSpacing(0);
    auto *title = new QHBoxLayout;
    title->setSpacing(10);
    m_logo = new QLabel(m_titleBar);
    m_logo->setObjectName(QStringLiteral("titleLogo"));
    m_logo->setFixedSize(28, 28);
    m_logo->setPixmap(Ui::logoPixmap(28, devicePixelRatioF()));
    auto *name = new QLabel(QStringLiteral("Korvane"), m_titleBar);
    name->setObjectName(QStringLiteral("productName"));
    auto *version = new QLabel(Core::versionText(), m_titleBar);
    version->setObjectName(QStringLiteral("versionText"));
    title->addWidget(m_logo);
    title->addWidget(name);
    title->addWidget(version, 0, Qt::AlignBaseline);
    bar->addLayout(title, 0, 1, Qt::AlignCenter);
    m_newWindow = new QToolButton(m_titleBar);
    m_newWindow->setObjectName(QStringLiteral("newWindowButton"));
    m_newWindow->setFont(Ui::materialIconFont(24));
    m_newWindow->setText(QStringLiteral("add_to_queue"));
    m_newWindow->setFixedSize(40, 40);
    m_newWindow->setCursor(Qt::PointingHandCursor);
    bar->addWidget(m_newWindow, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    // Equal side columns keep the title centred whether or not the button shows.
    bar->setColumnStretch(0, 1);
    bar->setColumnStretch(2, 1);
    // 40 is the button's fixed width, so column 2 keeps its room when the button is hidden and the
    // empty column 0 mirrors it.
    bar->setColumnMinimumWidth(0, 40);
    bar->setColumnMinimumWidth(2, 40);
    layout->addWidget(m_titleBar);

    m_viewLayout = new QVBoxLayout;
    m_viewLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_viewLayout, 1);

    // Transient messages float over the whole frame, so they outlive a change of view.
    m_messages = new Ui::MessageArea(this);

    connect(m_newWindow, &QToolButton::clicked, m_state, &BrenuAppState::openNewWindow);
    connect(m_state, &BrenuAppState::redraw, this, &BrenuApp::render);
    // Needs the title bar button and the view layout, so it comes after both. It gives the window
    // a view before the first show event.
    render();
    if (m_state->environment().updateUndoFailed)
        m_messages->showMessage(m_state->texts().updateUndoFailed, Ui::MessageArea::Kind::Error);
}

// The order matters: cut the redraw signal, delete the child widgets, then the state. Left to
// QObject, the children would go in an order not controlled here, and the state could disappear
// under a view still using it.
BrenuApp::~BrenuApp()
{
    // Questions still open resume while the children go; they must not redraw a half-gone frame.
    disconnect(m_state, nullptr, this, nullptr);
    // The views go first, also those waiting for deletion: their pages may still use the settings and
    // the client, which the state owns.
    QList<QPointer<QWidget>> children;
    // A view handed to deleteLater is still a direct child until the event loop deletes it, so
    // this finds it too.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        children.append(child);
    // Deleting one may take another with it.
    for (const QPointer<QWidget> &child : children)
        delete child.data();
    delete m_state;
    m_state = nullptr;
}

// Null unless the main view is on show. render may use the result unchecked in its Main case
// because replaceView sets m_view and m_current together.
MainView *BrenuApp::mainView() const
{
    return m_view == View::Main ? qobject_cast<MainView *>(m_current.data()) : nullptr;
}

LoginView *BrenuApp::loginView() const
{
    return m_view == View::Login ? qobject_cast<LoginView *>(m_current.data()) : nullptr;
}

void BrenuApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->start();
}

// The order of the tests is the priority. A new check started from the blocked view shows the
// checking view, although updateRequired is still set, and a required update hides both login and
// main.
BrenuApp::View BrenuApp::chooseView() const
{
    if (m_state->checking)
        return View::Checking;
    if (m_state->updateRequired)
        return View::Blocked;
    if (m_state->settings.isLoggedIn())
        return View::Main;
    return View::Login;
}

QWidget *BrenuApp::buildView(View view)
{
    // Views, pages and their coroutines may call back after the frame and its state are gone.
    const QPointer<BrenuAppState> state(m_state);
    switch (view) {
    case View::Checking:
        return makeCheckingView(this, m_checkingText);
    case View::Blocked:
        // updateInfo can be empty here, when the block came from updateRequiredReaction and not
        // from an offer.
        return new Update::UpdateScreen(
            state->updateInfo, state->texts(),
            [state] {
                if (state)
                    state->checkUpdate();
            },
            state->environment().update, this);
    case View::Login:
        return makeLoginView(this);
    case View::Main: {
        PageCallbacks callbacks;
        callbacks.onMenuDirtyChanged = [state](bool dirty) {
            if (state)
                state->setMenuDirty(dirty);
        };
        callbacks.onSettingsChanged = [state] {
            if (state)
                state->settingsChanged();
        };
        callbacks.onLogout = [state] {
            if (state)
                state->logout();
        };
        auto *main = new MainView(callbacks, this);
        connect(main, &MainView::destinationSelected, m_state, [state](Ui::Page page) {
            if (state)
                state->openPage(page);
        });
        return main;
    }
    }
    return nullptr;
}

// Swaps the widget on show for a newly built one, even when the kind stays the same, as after a
// login with another token.
void BrenuApp::replaceView(View view)
{
    // A question about the view that goes (leaving the unsaved Menu) has nothing left to decide.
    m_state->viewReplaced();
    if (Ui::ModalDialog *question = Ui::ModalDialog::current(this))
        question->reject();
    if (m_current) {
        m_viewLayout->removeWidget(m_current);
        m_current->hide();
        // Later: the view may be the one whose handler brought us here.
        m_current->deleteLater();
    }
    m_view = view;
    m_current = buildView(view);
    m_viewLayout->addWidget(m_current);
    // Shown now, not at the next turn of the event loop, so the new view is what the next frame draws.
    m_current->setVisible(true);
    layout()->activate();
    // Kept so that render can tell a new login from an ordinary redraw of the same one.
    m_mainViewToken = view == View::Main ? m_state->settings.token : std::nullopt;
    // The Menu edits went with the main view, so the next login must not be asked about them.
    if (view != View::Main)
        m_state->menuDirty = false;
}

// Safe to repeat: each redraw runs all of it, but the view is rebuilt only when its kind or the
// login token changes. Otherwise the existing view just receives the current texts and inputs.
void BrenuApp::render()
{
    BrenuAppState &s = *m_state;
    const Core::AppTexts &t = s.texts();
    m_theme->setAccent(Ui::colorFromName(s.settings.color));
    Ui::useQtTexts(s.settings.isRussian);

    m_newWindow->setVisible(!s.checking && !s.updateRequired);
    m_newWindow->setToolTip(t.newWindow);
    m_newWindow->setAccessibleName(t.newWindow);

    const View wanted = chooseView();
    // A new login builds the main view, and so all four pages, afresh.
    if (!m_current || wanted != m_view || (wanted == View::Main && m_mainViewToken != s.settings.token))
        replaceView(wanted);

    switch (m_view) {
    case View::Checking:
        if (m_checkingText)
            m_checkingText->setText(t.checkingForUpdates);
        break;
    case View::Blocked:
        if (auto *screen = qobject_cast<Update::UpdateScreen *>(m_current.data()))
            screen->setTexts(t);
        break;
    case View::Login: {
        LoginInputs inputs;
        // Texts and settings go in as pointers to shared data, not as copies, so the view reads
        // current values but must not outlive the state.
        inputs.texts = &t;
        inputs.settings = &s.settings;
        const QPointer<BrenuAppState> state(m_state);
        inputs.onLoggedIn = [state] {
            if (state)
                state->loggedIn();
        };
        inputs.onToggleLanguage = [state] {
            if (state)
                state->toggleLanguage();
        };
        inputs.onUpdateRequired = s.updateRequiredHook();
        loginView()->setInputs(inputs);
        break;
    }
    case View::Main: {
        // A token loaded at startup leads here without passing through loggedIn, so the client is
        // made on first need.
        if (!s.client)
            s.client = s.makeClient();
        mainView()->keepClient(s.client);
        mainView()->render(pageContext(), s.page);
        break;
    }
    }
}

// Built anew for each render so that language and client are current. It points into the settings
// owned by the state, which is one reason the destructor deletes the views first.
Ui::AppContext BrenuApp::pageContext() const
{
    Ui::AppContext context;
    context.texts = &m_state->texts();
    context.settings = &m_state->settings;
    context.client = m_state->client;
    context.choosePcPath = m_state->environment().choosePcPath;
    context.onLoginExpired = [state = QPointer<BrenuAppState>(m_state)] {
        if (state)
            state->loginExpired();
    };
    return context;
}

} // namespace Root
