// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/sheeteditor.h"

#include "app/core/apptexts.h"
#include "app/core/cloudexception.h"
#include "app/core/errorcodes.h"
#include "app/core/settings.h"
#include "app/editor/drafts.h"
#include "app/editor/sheetgrid.h"
#include "app/editor/sheetmodel.h"
#include "app/editor/sheetsession.h"
#include "app/history/historydialog.h"
#include "app/service/cloudclient.h"
#include "app/service/filenames.h"
#include "app/ui/busyindicator.h"
#include "app/ui/dialogs.h"
#include "app/ui/flowlayout.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"
#include "xlsx/workbook.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace Editor {

namespace {

// Shows one server workbook in a grid and carries it through lock, download, editing, drafts and
// upload. load() takes the lock before it downloads, hands the workbook to the session and then
// offers a draft found on disk. save() uploads a snapshot against the hash it was based on, and a
// newer version on the server leads to the conflict question. These steps are coroutines: the
// editor may be closed while they wait, so they look at a QPointer before touching members again.
// render() derives what is shown from m_state and the session.
constexpr int iconSize = 18;

// Whose draft: the same user name on another server is someone else.
QString draftUser(const Ui::AppContext &context)
{
    // Without a client the server part is empty, which leads to another draft path than before.
    // Coroutines therefore take this value before the wait that needs it.
    const QString server = context.client.expired() ? QString() : context.liveClient().baseUrl();
    return server + u'\n' + (context.settings ? context.settings->username : QString());
}

// Caption and icon are left to render(). A null `variant` keeps the default look.
QPushButton *toolbarButton(const QString &objectName, QWidget *parent, const char *variant)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIconSize(Ui::buttonIconSize(iconSize));
    button->setCursor(Qt::PointingHandCursor);
    if (variant)
        Ui::setButtonVariant(button, variant);
    return button;
}

} // namespace

QCoro::Task<ConflictChoice> askConflict(QWidget *page, QString question, QString cancel, QString reload,
                                        QString saveAsCopy)
{
    auto *dialog = new Ui::ModalDialog(page);
    dialog->setObjectName(u"conflictDialog"_s);
    auto *layout = new QVBoxLayout(dialog->card());
    layout->setContentsMargins(24, 22, 24, 16);
    auto *text = new QLabel(question, dialog->card());
    text->setObjectName(u"conflictQuestion"_s);
    text->setWordWrap(true);
    text->setFixedWidth(440);
    layout->addWidget(text);
    layout->addSpacing(18);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    // Shared by the buttons and this coroutine, so the answer can still be read when the dialog is
    // gone.
    auto choice = std::make_shared<ConflictChoice>(ConflictChoice::Cancel);
    const auto add = [&](const QString &label, const QString &name, const char *variant,
                         ConflictChoice value) {
        auto *button = new QPushButton(label, dialog->card());
        button->setObjectName(name);
        if (variant)
            Ui::setButtonVariant(button, variant);
        button->setAutoDefault(true);
        // The first answer counts: a click that arrives while the dialog is closing changes
        // nothing.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, choice, value] {
            if (dialog->isFinished())
                return;
            *choice = value;
            dialog->accept();
        });
        buttons->addWidget(button);
        return button;
    };
    QPushButton *cancelButton = add(cancel, u"conflictCancel"_s, "text", ConflictChoice::Cancel);
    add(reload, u"conflictReload"_s, "outlined", ConflictChoice::Reload);
    add(saveAsCopy, u"conflictSaveCopy"_s, nullptr, ConflictChoice::SaveAsCopy);
    layout->addLayout(buttons);
    // Both other answers change something; the one that changes nothing has the focus.
    dialog->card()->setFocusProxy(cancelButton);
    dialog->open();
    cancelButton->setFocus(Qt::PopupFocusReason);
    const std::optional<int> result = co_await Ui::finishedOrDestroyed(dialog);
    // An empty result, from a dialog destroyed without an answer, does not equal Accepted and so
    // counts as Cancel.
    co_return result == Ui::ModalDialog::Accepted ? *choice : ConflictChoice::Cancel;
}

// The order matters: buildUi() connects to the session's model, render() needs the widgets, and
// load() renders as soon as it starts. The session's callback ends in render() as well, so it must
// not fire before the widgets exist.
SheetEditor::SheetEditor(Ui::AppContext context, QString category, QString fileName,
                         std::function<void(bool)> onDirtyChanged, QWidget *parent,
                         SheetEditorOptions options)
    : QWidget(parent), m_context(std::move(context)), m_category(std::move(category)),
      m_fileName(std::move(fileName)), m_onDirtyChanged(std::move(onDirtyChanged)),
      m_options(std::move(options))
{
    setObjectName(u"sheetEditor"_s);
    m_session = new SheetSession([this](bool dirty) { dirtyChanged(dirty); }, this);
    m_session->setBeforeWriting(m_options.beforeWriting);
    m_lockTimer = new QTimer(this);
    // Renewal runs from the timer alone; startLockTimer() sets it going once a lock is held.
    m_lockTimer->setInterval(m_options.lockPeriod);
    connect(m_lockTimer, &QTimer::timeout, this, [this] {
        Ui::detach(m_context, this, renewLock(QPointer<SheetEditor>(this), m_context, m_category, m_fileName),
                   "renewing the lock");
    });
    // A draft waits for a pause in the typing; it is written aside, so typing never waits for it.
    m_draftTimer = new QTimer(this);
    m_draftTimer->setSingleShot(true);
    m_draftTimer->setInterval(m_options.draftDelay);
    connect(m_draftTimer, &QTimer::timeout, this,
            [this] { Ui::detach(m_context, this, writeDraft(), "writing a draft"); });
    // After the session has heard the edit, so that the first edit of a clean workbook counts.
    connect(m_session->model(), &SheetModel::edited, this, &SheetEditor::edited);
    buildUi();
    render();
    Ui::detach(m_context, this, load(), "loading a workbook");
    // Closing the window, a logout and a kill all end the program through its quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { finishBeforeQuit(); });
}

// Releases the lock only if this editor still holds it. After finishBeforeQuit(), or after the
// file was freed for someone else, m_state.lockHeld is false and no request is sent.
SheetEditor::~SheetEditor()
{
    m_lockTimer->stop();
    // Not waited for; the client outlives its pages and finishes the request on its own.
    if (m_state.lockHeld && !m_context.client.expired())
        static_cast<void>(m_context.liveClient().unlock(m_category, m_fileName));
}

// Works in a fixed order: stop the timers so that nothing new starts, wait for writers, store the
// last edits as a draft, then release the lock. The edits come before the lock because the release
// depends on the network.
void SheetEditor::finishBeforeQuit(std::chrono::milliseconds releaseLimit)
{
    m_lockTimer->stop();
    m_draftTimer->stop();
    // The event loop has ended: work still under way is run here until it is done.
    const auto runUntil = [](const std::function<bool()> &done, QDeadlineTimer deadline) {
        // Wakes the wait now and then, so that the deadline is seen without any other event.
        QTimer wake;
        wake.start(50);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    // A writer under way holds the latest edits back; the draft is written once it is done.
    const QPointer<SheetEditor> self(this);
    // This wait has no limit, since the user's edits depend on it; the release below has one.
    // Events processed meanwhile may destroy the editor, hence the pointer.
    runUntil([self] { return !self || (!self->m_draftWriting && !self->m_session->isWriting()); },
             QDeadlineTimer::Forever);
    if (!self)
        return;
    if (m_session->hasWorkbook() && m_session->isDirty()) {
        try {
            // Written on this thread, with no worker to wait for while the program ends.
            const SaveSnapshot snapshot = m_session->snapshot();
            static_cast<void>(
                DraftStore::forThisUser().write(draftUser(m_context), m_category, m_fileName,
                                                Draft{snapshot.bytes, snapshot.baseHash, snapshot.taken}));
        } catch (const std::exception &) {
            // A workbook that cannot be written has no draft; its save would say so.
        }
    }
    if (!m_state.lockHeld || m_context.client.expired())
        return;
    // Cleared before the request, so that the destructor does not send a second release.
    m_state.lockHeld = false;
    // A client whose time limit is the wait: a service that does not answer ends the request
    // itself, so nothing is left in flight when the program ends.
    const Service::CloudClient &client = m_context.liveClient();
    // Declared before the task that uses it, and so destroyed after it.
    Service::CloudClient releaser(client.baseUrl(), client.token(), releaseLimit);
    const QCoro::Task<> releasing = releaser.unlock(m_category, m_fileName);
    // The wait lasts one second longer than the request's own limit, which lets the request time
    // out by itself first.
    runUntil([&releasing] { return releasing.isReady(); },
             QDeadlineTimer(releaseLimit + std::chrono::seconds(1)));
    // The ended request's reply goes by a later deletion, and the loop that would run it has ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SheetEditor::setContext(const Ui::AppContext &context)
{
    // Coroutines already under way go on with the copy they took at their start; handlers that
    // read m_context see the new one.
    m_context = context;
    render();
}

bool SheetEditor::isDirty() const
{
    return m_session->isDirty();
}

// Makes and connects the widgets once. Captions, icons and enabled states come from render(),
// which can then repeat them when the texts change.
void SheetEditor::buildUi()
{
    m_stack = new QStackedLayout(this);

    m_loadingView = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new Ui::BusyIndicator(40, 4, m_loadingView), 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    m_stack->addWidget(m_loadingView);

    m_failureView = new QWidget(this);
    m_failureView->setObjectName(u"editorFailureView"_s);
    auto *failureLayout = new QVBoxLayout(m_failureView);
    failureLayout->setContentsMargins(24, 24, 24, 24);
    failureLayout->setSpacing(16);
    failureLayout->addStretch();
    m_failureText = new QLabel(m_failureView);
    m_failureText->setObjectName(u"editorFailureText"_s);
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(m_failureText);
    m_failureReload = toolbarButton(u"editorFailureReload"_s, m_failureView, "outlined");
    failureLayout->addWidget(m_failureReload, 0, Qt::AlignCenter);
    failureLayout->addStretch();
    connect(m_failureReload, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, load(), "loading a workbook"); });
    m_stack->addWidget(m_failureView);

    m_content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(16, 12, 16, 16);
    contentLayout->setSpacing(12);
    auto *toolbar = new QWidget(m_content);
    toolbar->setObjectName(u"editorToolbar"_s);
    auto *flow = new Ui::FlowLayout(toolbar, 8);
    m_save = toolbarButton(u"editorSave"_s, toolbar, nullptr);
    m_saveSpinner = new Ui::BusyIndicator(iconSize, 2, m_save);
    // The spinner lies on top of the Save button; mouse events pass through it to the button.
    m_saveSpinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_saveSpinner->hide();
    m_addRow = toolbarButton(u"editorAddRow"_s, toolbar, "text");
    m_addColumn = toolbarButton(u"editorAddColumn"_s, toolbar, "text");
    m_saveToPc = toolbarButton(u"editorSaveToPc"_s, toolbar, "text");
    m_reload = toolbarButton(u"editorReload"_s, toolbar, "text");
    m_history = toolbarButton(u"editorHistory"_s, toolbar, "text");
    m_sheets = new QComboBox(toolbar);
    m_sheets->setObjectName(u"editorSheets"_s);
    m_sheets->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (QWidget *w : std::initializer_list<QWidget *>{m_save, m_addRow, m_addColumn, m_saveToPc, m_reload,
                                                       m_history, m_sheets})
        flow->addWidget(w);
    contentLayout->addWidget(toolbar);

    auto *frame = new QFrame(m_content);
    frame->setObjectName(u"editorGridFrame"_s);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    m_grid = new SheetGrid(frame);
    // Grid, buttons and signals are tied to this model once, so the session has to keep the same
    // model object when its workbook is replaced.
    m_grid->setSheetModel(m_session->model());
    frameLayout->addWidget(m_grid);
    contentLayout->addWidget(frame, 1);
    m_stack->addWidget(m_content);

    connect(m_save, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, save(), "saving a workbook"); });
    connect(m_addRow, &QPushButton::clicked, m_session->model(), &SheetModel::addRow);
    connect(m_addColumn, &QPushButton::clicked, m_session->model(), &SheetModel::addColumn);
    connect(m_saveToPc, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, saveToPc(), "saving a workbook to the PC"); });
    connect(m_reload, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, reloadAsking(), "reloading a workbook"); });
    connect(m_history, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, showHistory(), "showing the history"); });
    // `activated` fires only for a choice by the user, not for the index that render() sets, so
    // the two do not call each other in a circle. The item's data is the bare sheet name, while
    // its text has a prefix.
    connect(m_sheets, &QComboBox::activated, this, [this](int index) {
        m_session->chooseSheet(m_sheets->itemData(index).toString());
        render();
    });
    connect(m_session->model(), &SheetModel::refused, this, [this](Refusal reason, const QString &detail) {
        const Core::AppTexts &t = *m_context.texts;
        Ui::showError(this, reason == Refusal::TextTooLong   ? t.cellTextTooLong
                            : reason == Refusal::BeyondSheet ? t.sheetTooLarge
                                                             : t.changeNotPossible.arg(detail));
    });
    auto *saveKey = new QShortcut(QKeySequence::Save, this);
    // Acts only while the focus is inside this editor, so other pages keep the key for themselves.
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] {
        // The shortcut goes past the button, so it has to check for itself that saving is possible
        // and that the grid is showing.
        if (m_save->isEnabled() && m_stack->currentWidget() == m_content)
            Ui::detach(m_context, this, save(), "saving a workbook");
    });
}

// Sets every widget from the present state, so it may be called at any time after buildUi() and as
// often as needed. Loading goes before an old error.
void SheetEditor::render()
{
    const Core::AppTexts &t = *m_context.texts;
    if (m_state.loading)
        m_stack->setCurrentWidget(m_loadingView);
    else if (m_state.loadError)
        m_stack->setCurrentWidget(m_failureView);
    else
        m_stack->setCurrentWidget(m_content);

    if (m_state.loadError) {
        // An exception pointer gives no access to its content; throwing it again is the way to
        // reach the message.
        try {
            std::rethrow_exception(m_state.loadError);
        } catch (const std::exception &failure) {
            m_failureText->setText(t.errorMessage(failure));
        } catch (...) {
            m_failureText->setText(t.errorMessage(Ui::unknownFailure()));
        }
    }
    m_failureReload->setText(t.reload);

    m_save->setText(t.save);
    // Disabled during a save. save() also checks the flag itself, since it has other callers than
    // this button.
    m_save->setEnabled(m_session->isDirty() && !m_state.saving);
    m_saveSpinner->setVisible(m_state.saving);
    // Centred over the height of the button: a height of 38 gives (38 - 18) / 2 = 10.
    m_saveSpinner->move(20, (m_save->sizeHint().height() - iconSize) / 2);
    m_addRow->setText(t.addRow);
    m_addColumn->setText(t.addColumn);
    m_saveToPc->setText(t.saveToPc);
    m_reload->setText(t.reload);
    m_history->setText(t.history);
    renderIcons();

    const QStringList names = m_session->sheetNames();
    QStringList entries;
    for (const QString &name : names)
        entries.append(t.sheet + u": "_s + name);
    QStringList shown;
    for (int i = 0; i < m_sheets->count(); ++i)
        shown.append(m_sheets->itemText(i));
    // The list is rebuilt only when its texts differ, so an ordinary render does not disturb it. A
    // new language changes the prefix and so counts as a difference.
    if (shown != entries) {
        // Clearing and filling move the current index; the signals of those steps must not reach
        // anyone.
        const QSignalBlocker quiet(m_sheets);
        m_sheets->clear();
        for (qsizetype i = 0; i < names.size(); ++i)
            m_sheets->addItem(entries[i], names[i]);
    }
    // Without a matching sheet the index is -1, which selects nothing.
    m_sheets->setCurrentIndex(int(names.indexOf(m_session->sheetName())));
    m_sheets->setVisible(names.size() > 1);

    m_grid->setMenuTexts(t.insertColumnLeft, t.deleteColumn, t.insertRowAbove, t.deleteRow);
}

// Has to run after Save has been enabled or disabled, because its icon takes its colour from that
// state.
void SheetEditor::renderIcons()
{
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor onAccent = palette().color(QPalette::HighlightedText);
    // While saving, the spinner sits where the icon was; a clear icon keeps the caption in place.
    m_save->setIcon(Ui::materialButtonIcon(u"file_upload"_s, iconSize,
                                           m_state.saving        ? QColor(Qt::transparent)
                                           : m_save->isEnabled() ? onAccent
                                                                 : Ui::Colors::disabledText));
    m_addRow->setIcon(Ui::materialButtonIcon(u"table_rows"_s, iconSize, accent));
    m_addColumn->setIcon(Ui::materialButtonIcon(u"view_column"_s, iconSize, accent));
    m_saveToPc->setIcon(Ui::materialButtonIcon(u"file_download"_s, iconSize, accent));
    m_reload->setIcon(Ui::materialButtonIcon(u"refresh"_s, iconSize, accent));
    m_history->setIcon(Ui::materialButtonIcon(u"history"_s, iconSize, accent));
}

void SheetEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The palette can change before buildUi() has made the buttons.
    if (event->type() == QEvent::PaletteChange && m_save)
        renderIcons();
}

void SheetEditor::dirtyChanged(bool dirty)
{
    // The page is up to date before the owner hears of the change.
    render();
    if (m_onDirtyChanged)
        m_onDirtyChanged(dirty);
}

void SheetEditor::showFailure(const std::exception &failure)
{
    Ui::showError(this, m_context.texts->errorMessage(failure));
}

void SheetEditor::startLockTimer()
{
    // Starting a running timer restarts it, so the full period counts from the latest lock.
    m_lockTimer->start(m_options.lockPeriod);
}

// Uses copies and a guarded pointer instead of members, because the answer may arrive after the
// editor has been closed.
QCoro::Task<> SheetEditor::renewLock(QPointer<SheetEditor> editor, Ui::AppContext context, QString category,
                                     QString fileName)
{
    if (context.client.expired())
        co_return;
    QCoro::Task<Ui::Attempt<void>> renewing = Ui::attempt(context.liveClient().lock(category, fileName));
    const Ui::Attempt<void> renewed = co_await std::move(renewing);
    // Someone else holds the file now; every other failure of a renewal is left for the next.
    if (renewed || !renewed.failure->is(Core::ErrorCode::locked) || !editor)
        co_return;
    if (renewed.failure->reason == Core::ErrorReason::released) {
        // The file was freed for someone else: renewing would quietly take it back.
        editor->m_lockTimer->stop();
        // With the flag cleared, the destructor leaves the lock alone and the next save takes it
        // again through retakeLock().
        editor->m_state.lockHeld = false;
        Ui::detach(context, editor.data(), editor->lockReleased(renewed.failure->detail),
                   "telling of a released lock");
    } else {
        Ui::handleFailure(context, editor.data(), renewed.failure->error);
    }
}

// Takes the lock for a save after it was released. False means that the save must stop; a refusal
// by the service has been passed to handleFailure() by then.
QCoro::Task<bool> SheetEditor::retakeLock()
{
    const QPointer<SheetEditor> self(this);
    const Ui::AppContext context = m_context;
    const QString category = m_category;
    const QString fileName = m_fileName;
    if (context.client.expired())
        co_return false;
    QCoro::Task<Ui::Attempt<void>> locking = Ui::attempt(context.liveClient().lock(category, fileName));
    const Ui::Attempt<void> locked = co_await std::move(locking);
    if (!locked) {
        Ui::handleFailure(context, self.data(), locked.failure->error);
        co_return false;
    }
    if (!self) {
        // Closed meanwhile: nobody is left to release it later.
        if (!context.client.expired())
            static_cast<void>(context.liveClient().unlock(category, fileName));
        co_return false;
    }
    // From here on the destructor releases the lock again, and the timer keeps it alive.
    m_state.lockHeld = true;
    startLockTimer();
    co_return true;
}

// With nothing unsaved a message is enough. Otherwise the draft is written first, and then the
// user chooses between saving now and later.
QCoro::Task<> SheetEditor::lockReleased(QString who)
{
    const QPointer<SheetEditor> self(this);
    const Core::AppTexts &t = *m_context.texts;
    if (!m_session->isDirty()) {
        Ui::showError(this, t.lockReleasedNothingUnsaved.arg(who));
        co_return;
    }
    // The changes are on this computer before anything is asked.
    m_draftTimer->stop();
    QCoro::Task<> drafting = writeDraft();
    co_await std::move(drafting);
    if (!self)
        co_return;
    // "Save now" is the only choice besides putting it off, so any value at all means yes. save()
    // finds the lock gone and takes it again first.
    QCoro::Task<std::optional<int>> asking =
        Ui::askChoice(this, t.lockReleasedKeptDraft.arg(who), t.later, QStringList{t.saveNow});
    const std::optional<int> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return;
    QCoro::Task<> saving = save();
    co_await std::move(saving);
}

// Also serves every reload. The ticket lets the newest call win, while failures and the final
// result go through the same state that render() shows.
QCoro::Task<> SheetEditor::load()
{
    const QPointer<SheetEditor> self(this);
    const Ui::AppContext context = m_context;
    const QString category = m_category;
    const QString fileName = m_fileName;
    // If load 4 is still waiting when Reload starts load 5, the download of 4 finds 4 != 5 and
    // stops; only 5 ends the loading state.
    const std::uint64_t ticket = ++m_loadTicket;
    m_state.loading = true;
    m_state.loadError = nullptr;
    render();

    // A missing client is reported as an ended login, with the same status 401 a server would
    // give, so that loadFailed() treats both alike.
    if (context.client.expired()) {
        loadFailed(self, context, ticket,
                   Ui::failureOf(std::make_exception_ptr(
                       Core::CloudException(QString(Core::ErrorCode::not_logged_in), 401))));
        co_return;
    }
    QCoro::Task<Ui::Attempt<void>> locking = Ui::attempt(context.liveClient().lock(category, fileName));
    const Ui::Attempt<void> locked = co_await std::move(locking);
    if (!locked) {
        loadFailed(self, context, ticket, *locked.failure);
        co_return;
    }
    // Tested before the editor, because the release below needs the client.
    if (context.client.expired())
        co_return;
    if (!self) {
        // Closed while the lock was being taken: nobody is left to release it later.
        static_cast<void>(context.liveClient().unlock(category, fileName));
        co_return;
    }
    // Set without looking at the ticket: the lock is for the same file whichever load took it, and
    // the destructor has to release it.
    m_state.lockHeld = true;
    startLockTimer();
    QCoro::Task<Ui::Attempt<Service::DownloadedFile>> downloading =
        Ui::attempt(context.liveClient().download(category, fileName));
    const Ui::Attempt<Service::DownloadedFile> file = co_await std::move(downloading);
    if (!file) {
        loadFailed(self, context, ticket, *file.failure);
        co_return;
    }
    if (!self || ticket != m_loadTicket)
        co_return;
    QCoro::Task<Ui::Attempt<std::unique_ptr<xlsx::Workbook>>> reading =
        Ui::attempt(readWorkbookAside(file.value->bytes));
    Ui::Attempt<std::unique_ptr<xlsx::Workbook>> workbook = co_await std::move(reading);
    if (!workbook) {
        loadFailed(self, context, ticket, *workbook.failure);
        co_return;
    }
    if (!self || ticket != m_loadTicket)
        co_return;
    // Cleared before the session gets the workbook, so that a render caused by its dirty callback
    // shows the grid.
    m_state.loading = false;
    m_restoredHere = false;
    // The hash stays with the workbook: the next save is based on it, and a draft is compared with
    // it.
    m_session->replaceWorkbook(std::move(*workbook.value), file.value->hash);
    render();
    // Only now is there a server version to compare a draft with. The ticket ends the offer if
    // another load starts during the question.
    QCoro::Task<bool> offering = offerDraft(ticket);
    static_cast<void>(co_await std::move(offering));
}

// Static in effect: it works through `editor`, which may be gone. An ended login is reported even
// then, or for an outdated ticket, because it concerns the whole program; the error view is only
// for the current load.
void SheetEditor::loadFailed(const QPointer<SheetEditor> &editor, const Ui::AppContext &context,
                             std::uint64_t ticket, const Ui::Failure &failure)
{
    // An ended login goes to the root; the rest shows in the editor's own view, with Reload.
    if (failure.status == 401 && context.onLoginExpired)
        context.onLoginExpired();
    if (!editor || ticket != editor->m_loadTicket)
        return;
    editor->m_state.loading = false;
    editor->m_state.loadError = failure.error;
    editor->render();
}

// Goes through lock, snapshot, upload and record. m_state.saving stays set over all the waits, and
// each way out with the editor still alive clears it and renders, or Save would remain disabled.
QCoro::Task<> SheetEditor::save()
{
    // The flag is set before the first wait, so a second call during a save ends here.
    if (!m_session->hasWorkbook() || m_state.saving)
        co_return;
    const QPointer<SheetEditor> self(this);
    const Ui::AppContext context = m_context;
    const QString category = m_category;
    const QString fileName = m_fileName;
    // The text being typed is stored already; the field closes so that what is sent is what shows.
    if (m_grid->isEditing())
        m_grid->setFocus(Qt::OtherFocusReason);
    // Done before render() disables Save: Qt hands the focus of a disabled button to another
    // widget, and the shortcut needs it inside this editor.
    setFocus(Qt::OtherFocusReason);
    m_state.saving = true;
    render();
    if (!m_state.lockHeld) {
        // Released by an administrator: the save takes the file again first, so that it never
        // lands while someone else has it open.
        QCoro::Task<bool> locking = retakeLock();
        const bool locked = co_await std::move(locking);
        if (!self)
            co_return;
        if (!locked) {
            m_state.saving = false;
            render();
            co_return;
        }
    }

    // Edits made from here on are not in the snapshot; saved() below is told which state reached
    // the server.
    QCoro::Task<std::optional<SaveSnapshot>> writing = writeAside();
    const std::optional<SaveSnapshot> snapshot = co_await std::move(writing);
    if (!self)
        co_return;
    // Without a snapshot the user has already been told why by writeAside().
    if (!snapshot || context.client.expired()) {
        m_state.saving = false;
        render();
        co_return;
    }
    // The hash of the version the bytes were written from, whatever was loaded meanwhile.
    const QString baseHash = snapshot->baseHash;
    // With a base hash the service refuses the upload when its version differs, which comes back
    // as `changed`. Without one there is nothing to compare, and the file is replaced.
    const Service::UploadOptions options =
        baseHash.isEmpty() ? Service::UploadOptions::replacing() : Service::UploadOptions::basedOn(baseHash);

    // Whose draft is taken before the wait: the login may end during the upload.
    const QString user = draftUser(context);
    QCoro::Task<Service::CloudFile> uploading =
        context.liveClient().upload(category, fileName, snapshot->bytes, options);
    QCoro::Task<Ui::Attempt<Service::CloudFile>> trying = Ui::attempt(std::move(uploading));
    const Ui::Attempt<Service::CloudFile> stored = co_await std::move(trying);
    // Someone saved another version meanwhile: the user decides (conflict), nothing is shown here.
    const bool conflicted = !stored && stored.failure->is(Core::ErrorCode::changed);
    if (stored && self) {
        // What was typed during the upload leaves the session dirty. The draft is then kept, since
        // it may hold changes the server lacks.
        m_session->saved(*snapshot, stored.value->hash);
        m_restoredHere = false;
        if (!m_session->isDirty())
            discardDraft();
        Ui::showInfo(this, context.texts->savedOnServer);
    } else if (!stored && !conflicted) {
        // Runs even when the editor has been closed, so that a failed save is not lost in silence.
        Ui::handleFailure(context, self.data(), stored.failure->error);
    }
    // Recorded for a closed editor too: the draft on disk is judged when the file is opened next.
    // `baseHash` is the version before this save, the same one such a draft names.
    if (stored) {
        // Before the next draft can start: a draft left from before this save must not be offered.
        const OwnSave record{baseHash, snapshot->taken};
        // The worker gets copies and no pointer to the editor, which may close before it is done.
        QFuture<bool> recording = QtConcurrent::run([user, category, fileName, record] {
            return DraftStore::forThisUser().addOwnSave(user, category, fileName, record);
        });
        static_cast<void>(co_await recording);
    }
    // m_state.saving is still set during the question, so neither another save nor a draft starts
    // under it.
    if (conflicted && self)
        co_await conflict(snapshot->bytes);
    if (!self)
        co_return;
    m_state.saving = false;
    render();
}

// Cancel leaves everything as it is: the edits stay unsaved on their old base, and the next save
// meets the same question. `bytes` is the refused workbook, needed only for the copy.
QCoro::Task<> SheetEditor::conflict(QByteArray bytes)
{
    const QPointer<SheetEditor> self(this);
    const Core::AppTexts *t = m_context.texts;
    // Tasks are made before they are awaited: this compiler mishandles some temporaries that live
    // inside an awaited expression.
    QCoro::Task<ConflictChoice> asking =
        askConflict(this, m_restoredHere ? t->conflictAfterOwnRestore : t->conflictQuestion, t->cancel,
                    t->reload, t->saveAsCopy);
    const ConflictChoice choice = co_await std::move(asking);
    if (!self)
        co_return;
    if (choice == ConflictChoice::Reload) {
        // The user drops these edits for the other version: their draft goes with them.
        discardDraft();
        QCoro::Task<> loading = load();
        co_await std::move(loading);
    } else if (choice == ConflictChoice::SaveAsCopy) {
        QCoro::Task<> copying = saveCopy(std::move(bytes));
        co_await std::move(copying);
    }
}

// Stores the refused workbook under another name in the "reports" category, whichever category the
// original is in. The session is not told, so the open workbook keeps its base and stays unsaved.
QCoro::Task<> SheetEditor::saveCopy(QByteArray bytes)
{
    const QPointer<SheetEditor> self(this);
    const Ui::AppContext context = m_context;
    Ui::AskTextOptions options;
    options.initial = copyName(m_fileName, context.settings->username);
    QCoro::Task<std::optional<QString>> asking =
        Ui::askText(this, context.texts->cancel, context.texts->newName, context.texts->save, options);
    const std::optional<QString> entered = co_await std::move(asking);
    if (!entered || !self || context.client.expired())
        co_return;
    QCoro::Task<Service::CloudFile> upload =
        context.liveClient().upload(u"reports"_s, Service::safeFileName(*entered), std::move(bytes));
    QCoro::Task<std::optional<Service::CloudFile>> guarded =
        Ui::guard(context, QPointer<QWidget>(self.data()), std::move(upload));
    const std::optional<Service::CloudFile> stored = co_await std::move(guarded);
    // Shows the name the service returned, which need not be the one entered.
    if (stored && self)
        Ui::showInfo(self, context.texts->saved + u' ' + stored->name);
}

// Each edit starts the timer afresh. With a delay of 2 s, edits at 0, 1 and 1.5 s lead to one
// draft at 3.5 s.
void SheetEditor::edited()
{
    if (m_session->isDirty())
        m_draftTimer->start();
}

void SheetEditor::discardDraft()
{
    // Stopped first, or a waiting timer would soon write the draft again.
    m_draftTimer->stop();
    DraftStore::forThisUser().remove(draftUser(m_context), m_category, m_fileName);
}

// Runs in two steps, a snapshot from the session and then the file on a worker, and looks at the
// session again after them because a save may have ended meanwhile.
QCoro::Task<> SheetEditor::writeDraft()
{
    // One at a time; a save under way holds the workbook's writer, so the draft waits for the next pause.
    if (!m_session->hasWorkbook() || !m_session->isDirty())
        co_return;
    if (m_draftWriting || m_state.saving || m_session->isWriting()) {
        // The attempt is put off, not dropped: the timer tries again after another delay.
        m_draftTimer->start();
        co_return;
    }
    const QPointer<SheetEditor> self(this);
    const QString user = draftUser(m_context);
    const QString category = m_category;
    const QString fileName = m_fileName;
    // Keeps a second draft from starting and makes finishBeforeQuit() wait. The ways out below
    // clear it as long as the editor lives.
    m_draftWriting = true;
    std::optional<SaveSnapshot> snapshot;
    try {
        QCoro::Task<SaveSnapshot> writing = m_session->snapshotAside();
        snapshot = co_await std::move(writing);
    } catch (const std::exception &) {
        // The save reports a workbook that cannot be written; a draft of it is left out.
    }
    if (!self)
        co_return;
    if (!snapshot) {
        m_draftWriting = false;
        co_return;
    }
    auto draft = std::make_shared<Draft>(Draft{snapshot->bytes, snapshot->baseHash, snapshot->taken});
    // The draft shares the snapshot's bytes by now; this lets go of the coroutine's own hold on
    // them during the file write.
    snapshot.reset();
    // Works on copies alone, so the draft is finished even if the editor closes.
    QFuture<bool> writing = QtConcurrent::run([user, category, fileName, draft] {
        return DraftStore::forThisUser().write(user, category, fileName, *draft);
    });
    const bool written = co_await writing;
    if (!self)
        co_return;
    m_draftWriting = false;
    // Saved while the draft was written: it holds nothing the server lacks.
    if (!m_session->isDirty()) {
        discardDraft();
        co_return;
    }
    if (written)
        emit draftWritten();
}

// Returns true only when a draft was restored. Putting the question off, a stale draft, a newer
// load and a failure all give false.
QCoro::Task<bool> SheetEditor::offerDraft(std::uint64_t ticket)
{
    const QPointer<SheetEditor> self(this);
    const Ui::AppContext context = m_context;
    const QString user = draftUser(context);
    const QString category = m_category;
    const QString fileName = m_fileName;
    struct Found
    {
        std::optional<Draft> draft;
        QList<OwnSave> ownSaves;
    };
    // Draft and own saves are read in one go on a worker, so the page stays responsive.
    QFuture<Found> reading = QtConcurrent::run([user, category, fileName] {
        const DraftStore store = DraftStore::forThisUser();
        return Found{store.read(user, category, fileName), store.ownSaves(user, category, fileName)};
    });
    Found found = co_await reading;
    std::optional<Draft> &draft = found.draft;
    if (!self || ticket != m_loadTicket || !draft)
        co_return false;
    const DraftOffer offer = judgeDraft(*draft, m_session->serverHash(), found.ownSaves);
    if (offer == DraftOffer::Stale) {
        // Everything in it has reached the server, so it goes without a question.
        DraftStore::forThisUser().remove(user, category, fileName);
        emit staleDraftRemoved();
        co_return false;
    }
    const Core::AppTexts &t = *context.texts;
    // A draft from today shows only its time, an older one its date as well.
    const QString when = draft->written.date() == QDate::currentDate() ? draft->written.toString(u"HH:mm"_s)
                                                                       : Ui::showDateTime(draft->written);
    QStringList choices;
    // The order gives the answers their numbers: 0 discards, 1 restores.
    choices << t.discardDraft << t.restoreDraft;
    const std::optional<int> choice =
        co_await Ui::askChoice(this, t.restoreDraftQuestion.arg(when), t.later, choices);
    // "Later" leaves the draft on disk, so the next load offers it again.
    if (!self || ticket != m_loadTicket || !choice)
        co_return false;
    if (*choice == 0) {
        discardDraft();
        co_return false;
    }
    try {
        std::unique_ptr<xlsx::Workbook> workbook = co_await readWorkbookAside(draft->bytes);
        if (!self || ticket != m_loadTicket)
            co_return false;
        // Based on the version the draft was made from, so that no save replaces a version someone
        // stored since; when there is one, the user is asked at once.
        m_session->replaceWorkbook(std::move(workbook), draft->baseHash);
        // The restored changes are not on the server yet; without this Save would stay disabled
        // and no further draft would be written.
        m_session->setDirty(true);
        render();
        if (offer == DraftOffer::OfferOverNewer) {
            // The draft's own bytes go along, so that "save as copy" stores exactly what was
            // restored.
            QCoro::Task<> asking = conflict(std::move(draft->bytes));
            co_await std::move(asking);
        }
        co_return true;
    } catch (const std::exception &e) {
        if (self)
            Ui::showError(self, context.texts->errorMessage(e));
    }
    co_return false;
}

// Shared by save() and saveToPc(). An empty result means that the workbook could not be written,
// and the user has seen the reason if the editor is still open.
QCoro::Task<std::optional<SaveSnapshot>> SheetEditor::writeAside()
{
    const QPointer<SheetEditor> self(this);
    const Ui::AppContext context = m_context;
    std::optional<SaveSnapshot> snapshot;
    std::optional<QString> failure;
    // The workbook is written on a worker; what is typed meanwhile is held for after it.
    try {
        QCoro::Task<SaveSnapshot> writing = m_session->snapshotAside();
        snapshot = co_await std::move(writing);
    } catch (const std::exception &e) {
        failure = context.texts->errorMessage(e);
    }
    if (self && failure)
        Ui::showError(this, *failure);
    co_return snapshot;
}

// Writes the workbook as it stands, unsaved edits included. The session is not marked as saved,
// since the server has not received them.
QCoro::Task<> SheetEditor::saveToPc()
{
    if (!m_session->hasWorkbook())
        co_return;
    const QPointer<SheetEditor> self(this);
    const Ui::AppContext context = m_context;
    QCoro::Task<std::optional<SaveSnapshot>> writing = writeAside();
    const std::optional<SaveSnapshot> snapshot = co_await std::move(writing);
    if (!self || !snapshot)
        co_return;
    try {
        QCoro::Task<bool> saving = Ui::saveExcelToPc(this, m_fileName, snapshot->bytes);
        static_cast<void>(co_await std::move(saving));
    } catch (const std::exception &e) {
        if (self)
            Ui::showError(self, context.texts->errorMessage(e));
    }
}

// Without unsaved changes there is nothing to lose, and the load starts without a question.
QCoro::Task<> SheetEditor::reloadAsking()
{
    const QPointer<SheetEditor> self(this);
    if (m_session->isDirty()) {
        const Core::AppTexts &t = *m_context.texts;
        const bool reload = co_await Ui::askYesNo(this, t.confirmLeaveUnsaved, t.cancel, t.reload);
        if (!reload || !self)
            co_return;
        // The user has given up these edits; load() would offer them again if their draft stayed.
        discardDraft();
    }
    co_await load();
}

// Restoring an old version changes the file on the server behind this page. A page without unsaved
// changes reloads at once, otherwise the user decides.
QCoro::Task<> SheetEditor::showHistory()
{
    const QPointer<SheetEditor> self(this);
    const bool restored = co_await History::showFileHistory(this, m_context, m_category, m_fileName);
    // What is shown is no longer the current version: reload, or the next save meets the conflict.
    if (!self || !restored)
        co_return;
    if (m_session->isDirty()) {
        const Core::AppTexts &t = *m_context.texts;
        const bool reload = co_await Ui::askYesNo(this, t.reloadRestoredVersion, t.keepEditing, t.reload);
        if (!self)
            co_return;
        if (!reload) {
            // Read by conflict() to choose its wording; a finished load or a successful save
            // clears it.
            m_restoredHere = true;
            co_return;
        }
    }
    // Unlike in reloadAsking(), a draft is not discarded here, so load() can still offer the edits
    // over the restored version.
    co_await load();
}

} // namespace Editor
