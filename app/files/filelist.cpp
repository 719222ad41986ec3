// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/files/filelist.h"

#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/files/editoroverlay.h"
#include "app/files/filerow.h"
#include "app/history/historydialog.h"
#include "app/service/cloudclient.h"
#include "app/ui/busyindicator.h"
#include "app/ui/dialogs.h"
#include "app/ui/flowlayout.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace Files {

// Shows the files of one category and runs the actions on them against the cloud client taken from
// the context. The actions are coroutines started from button and row signals. They copy what they
// need, wait for the service or a dialog, and afterwards touch the list again only if it still
// exists. A change that succeeded ends in refresh(), which puts the new list into m_state and
// calls render(). That state decides which of the rows, the empty notice and the busy cover are
// visible. setContext() has to supply a live client before anything is loaded.
FileList::FileList(QString category, QWidget *parent) : QWidget(parent), m_category(std::move(category))
{
    // Reads the member because the parameter has already been moved from.
    setObjectName(u"fileList_"_s + m_category);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 0);
    layout->setSpacing(12);

    // The buttons wrap onto a second line in a narrow window rather than squeeze their texts.
    auto *bar = new QWidget(this);
    bar->setObjectName(u"fileListButtons"_s);
    auto *buttons = new Ui::FlowLayout(bar, 12);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The reports category gets no month button, so m_monthButton stays null there and
    // setContext() and setToday() have to test it.
    if (m_category != Service::Category::reports) {
        m_monthButton = new NewMonthFileButton(
            m_category, [this](const QString &) { Ui::detach(m_context, this, refresh(), "listing files"); },
            this);
        buttons->addWidget(m_monthButton);
    }
    m_refresh = Ui::makeOutlinedButton(this, u"refreshButton"_s, u"refresh"_s, 18);
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, refresh(), "listing files"); });
    buttons->addWidget(m_refresh);
    m_deleted = Ui::makeOutlinedButton(this, u"recentlyDeletedButton"_s, u"restore_from_trash"_s, 18);
    connect(m_deleted, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, showDeleted(), "showing the deleted files"); });
    buttons->addWidget(m_deleted);
    layout->addWidget(bar);

    // The three parts share one place. The indicator covers the rows rather than replacing them:
    // hiding and showing a long list costs far more than the reload itself.
    m_area = new QWidget(this);
    auto *areaLayout = new QGridLayout(m_area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_busy = new QWidget(m_area);
    m_busy->setObjectName(u"fileListBusyCover"_s);
    // Without its own background the cover would let the rows show through.
    m_busy->setAutoFillBackground(true);
    auto *busyLayout = new QVBoxLayout(m_busy);
    auto *spinner = new Ui::BusyIndicator(40, 4, m_busy);
    spinner->setObjectName(u"fileListBusy"_s);
    busyLayout->addStretch(1);
    busyLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    // Stretches of 1 above and 2 below put the spinner a third of the way down the spare height:
    // of 300 free pixels, 100 go above it and 200 below.
    busyLayout->addStretch(2);
    m_noFiles = new QLabel(m_area);
    m_noFiles->setObjectName(u"noFilesYet"_s);
    m_noFiles->setAlignment(Qt::AlignCenter);

    m_scroll = new QScrollArea(m_area);
    m_scroll->setObjectName(u"fileListScroll"_s);
    // The content follows the width of the viewport, which is why the horizontal scroll bar can be
    // switched off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(u"fileListContent"_s);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 24);
    auto *frame = new QFrame(content);
    frame->setObjectName(u"fileListFrame"_s);
    m_rowsLayout = new QVBoxLayout(frame);
    // Keeps the rows one pixel inside the frame, so they do not paint over a border drawn at its
    // edge.
    m_rowsLayout->setContentsMargins(1, 1, 1, 1);
    m_rowsLayout->setSpacing(0);
    contentLayout->addWidget(frame);
    // Takes up the spare height, so a short list stays at the top instead of being stretched over
    // the area.
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);

    areaLayout->addWidget(m_scroll, 0, 0);
    areaLayout->addWidget(m_noFiles, 0, 0);
    areaLayout->addWidget(m_busy, 0, 0);
    // The cover was created before its two siblings and so lies beneath them; all three share one
    // grid cell, and without this the rows would hide it.
    m_busy->raise();
    layout->addWidget(m_area, 1);
    // Sets the first visibility of the parts before setContext() has been called. It needs the
    // widgets created above, so it stays last.
    render();
}

FileList::~FileList() = default;

// May be called repeatedly. The first context with a live client starts the one automatic load;
// later ones just redraw. A context whose client has expired leaves m_loadRequested false, so the
// next live one still loads.
void FileList::setContext(const Ui::AppContext &context)
{
    m_context = context;
    if (m_monthButton)
        m_monthButton->setContext(context);
    render();
    if (!m_loadRequested && !m_context.client.expired()) {
        m_loadRequested = true;
        Ui::detach(m_context, this, refresh(), "listing files");
    }
}

void FileList::setToday(Today today)
{
    if (m_monthButton)
        m_monthButton->setToday(std::move(today));
}

void FileList::setEditorFactory(EditorFactory factory)
{
    m_editorFactory = std::move(factory);
}

void FileList::render()
{
    if (m_context.texts) {
        m_refresh->setText(m_context.texts->refresh);
        m_deleted->setText(m_context.texts->recentlyDeleted);
    }
    // False both before a list has arrived and for an empty list. During a reload the old rows
    // keep it true and stay in place under the cover.
    const bool hasRows = m_state.files && !m_state.files->isEmpty();
    m_busy->setVisible(m_state.loading);
    m_noFiles->setVisible(showsNoFiles(m_state));
    m_scroll->setVisible(hasRows);
    if (m_context.texts)
        m_noFiles->setText(m_context.texts->noFilesYet);
    renderRows();
}

QString FileList::focusedFile() const
{
    // Asks the window for its focus widget. While an editor overlay holds the focus, that widget
    // is not inside a row and the result is an empty name.
    const QWidget *focus = window()->focusWidget();
    for (const FileRow *row : m_rows)
        if (focus && (row == focus || row->isAncestorOf(focus)))
            return row->file().name;
    return {};
}

// Does nothing when no row shows the name, for example after that file was deleted.
void FileList::focusFile(const QString &name)
{
    for (FileRow *row : m_rows) {
        if (row->file().name != name)
            continue;
        row->setFocus(Qt::OtherFocusReason);
        m_scroll->ensureWidgetVisible(row, 0, 0);
        return;
    }
}

void FileList::renderRows()
{
    // Rows are kept and re-filled, so a reload leaves the scroll position where the user put it.
    // The service lists the newest first, so a saved file moves up: the keyboard goes with it
    // rather than stay on the row where another file now stands.
    const QString focused = focusedFile();
    const qsizetype wanted = m_state.files ? m_state.files->size() : 0;
    // Surplus rows go from the end, whichever file disappeared: when five files become three, the
    // last two rows go and the first three are filled again.
    while (m_rows.size() > wanted) {
        FileRow *gone = m_rows.takeLast();
        // deleteLater() takes effect once control is back in the event loop; until then the row
        // would still be seen.
        gone->hide();
        gone->deleteLater();
    }
    while (m_rows.size() < wanted) {
        FileRow *row = makeRow();
        // Decided once per row. Rows are added and removed at the end, so the first one stays
        // first and needs no separator.
        row->setSeparatorAbove(!m_rows.isEmpty());
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    if (!m_context.texts)
        return;
    for (qsizetype i = 0; i < wanted; ++i)
        m_rows.at(i)->render(*m_context.texts, m_state.files->at(i), canReleaseLocks());
    // With A, B, C shown and the focus on C, saving C gives C, A, B. The focused third row now
    // shows B, so the focus moves to the first row.
    if (!focused.isEmpty() && focusedFile() != focused)
        focusFile(focused);
}

FileRow *FileList::makeRow()
{
    // Rows are reused for other files, so the handlers below ask the row for its file when the
    // signal arrives. The coroutines take that file by value, and a reload during their wait
    // cannot change it under them.
    auto *row = new FileRow(this);
    connect(row, &FileRow::openRequested, this,
            [this, row] { Ui::detach(m_context, this, open(row->file()), "opening a file"); });
    connect(row, &FileRow::saveRequested, this,
            [this, row] { Ui::detach(m_context, this, saveToPc(row->file()), "saving a file to the PC"); });
    connect(row, &FileRow::historyRequested, this,
            [this, row] { Ui::detach(m_context, this, showHistory(row->file()), "showing the history"); });
    connect(row, &FileRow::renameRequested, this,
            [this, row] { Ui::detach(m_context, this, rename(row->file()), "renaming a file"); });
    connect(row, &FileRow::deleteRequested, this,
            [this, row] { Ui::detach(m_context, this, deleteFile(row->file()), "deleting a file"); });
    connect(row, &FileRow::releaseLockRequested, this, [this, row] { releaseLock(row->file()); });
    return row;
}

QCoro::Task<> FileList::refresh()
{
    if (m_context.client.expired())
        co_return;
    // The list can be destroyed while the coroutine waits. This pointer then becomes null, and
    // after the wait it has to be tested before any member is used.
    QPointer<FileList> self(this);
    // A copy, so the whole operation works with one context even if setContext() replaces the
    // member meanwhile.
    const Ui::AppContext context = m_context;
    // The state has to change before render(), which reads the loading flag to show the cover.
    startLoad(m_state);
    render();
    std::optional<QList<Service::CloudFile>> files =
        co_await Ui::guard(context, QPointer<QWidget>(this), context.liveClient().listFiles(m_category));
    if (!self)
        co_return;
    finishLoad(m_state, std::move(files));
    render();
}

QCoro::Task<> FileList::open(Service::CloudFile file)
{
    // Without an editor to show, taking the lock would only keep others out of the file.
    if (m_context.client.expired() || !m_editorFactory || m_opening)
        co_return;
    QPointer<FileList> self(this);
    // Set before the first wait, so a second request to open a file while this one is waiting for
    // its lock or its editor returns at once.
    m_opening = true;
    const auto opened = qScopeGuard([self] {
        if (self)
            self->m_opening = false;
    });
    const Ui::AppContext context = m_context;
    // Lives in the coroutine's own frame and so stays valid through the waits, even if the list is
    // destroyed.
    const QString category = m_category;
    // Back from the editor, the keyboard returns to the file it opened, wherever the reload put it.
    const bool fromTheKeyboard = focusedFile() == file.name;
    const bool locked =
        co_await Ui::guard(context, QPointer<QWidget>(this), context.liveClient().lock(category, file.name));
    if (!self)
        co_return;
    if (locked) {
        if (QWidget *editor = m_editorFactory(context, category, file.name)) {
            // The overlay is a child of the window and deletes itself once its page is destroyed,
            // so no pointer to it is kept here. The coroutine rests at this point for as long as
            // the editor is open.
            co_await Ui::finishedOrDestroyed(new EditorOverlay(this, editor));
            if (!self || context.client.expired())
                co_return;
            // The closing editor releases the lock without waiting for the answer; the reload must
            // not overtake that release and show this user as the holder of a closed file.
            co_await context.liveClient().unlock(category, file.name);
            if (!self)
                co_return;
        }
    }
    // Also after a refused lock: the list then shows who holds the file. Another file may be opened
    // meanwhile.
    m_opening = false;
    // The focus is restored after this reload, since the file may stand in another row by then.
    co_await refresh();
    if (self && fromTheKeyboard)
        self->focusFile(file.name);
}

// Fetches the whole file into memory first and then hands the bytes to the save step. Nothing
// changes on the service, so no reload follows.
QCoro::Task<> FileList::saveToPc(Service::CloudFile file)
{
    if (m_context.client.expired())
        co_return;
    QPointer<FileList> self(this);
    const Ui::AppContext context = m_context;
    std::optional<Service::DownloadedFile> downloaded = co_await Ui::guard(
        context, QPointer<QWidget>(this), context.liveClient().download(m_category, file.name));
    if (!self || !downloaded)
        co_return;
    try {
        co_await Ui::saveExcelToPc(this, file.name, downloaded->bytes);
    } catch (const std::exception &failure) {
        // The chosen place could not be written (a folder without rights, a file open elsewhere).
        if (self)
            Ui::showError(this, m_context.texts->localCopyFailed + u" ("_s +
                                    QString::fromUtf8(failure.what()) + u')');
    }
}

QCoro::Task<> FileList::rename(Service::CloudFile file)
{
    if (m_context.client.expired())
        co_return;
    QPointer<FileList> self(this);
    const Ui::AppContext context = m_context;
    const QString category = m_category;
    const Core::AppTexts &texts = *context.texts;
    Ui::AskTextOptions options;
    options.initial = file.name;
    const std::optional<QString> typed =
        co_await Ui::askText(this, texts.cancel, texts.newName, texts.rename, options);
    // The question may stay open for a long time, so the list and the client are both tested
    // again. No typed text means the user cancelled.
    if (!self || !typed || context.client.expired())
        co_return;
    // An empty result means there is no new name to send, and the rename ends without a request.
    const std::optional<QString> newName = renamedName(file.name, *typed);
    if (!newName)
        co_return;
    const bool renamed = co_await Ui::guard(context, QPointer<QWidget>(this),
                                            context.liveClient().rename(category, file.name, *newName));
    // Without a successful rename the rows are left as they were.
    if (self && renamed)
        co_await refresh();
}

QCoro::Task<> FileList::deleteFile(Service::CloudFile file)
{
    if (m_context.client.expired())
        co_return;
    QPointer<FileList> self(this);
    const Ui::AppContext context = m_context;
    const QString category = m_category;
    const Core::AppTexts &texts = *context.texts;
    // The file name goes into the question, two lines below the text, so the user sees which file
    // is meant.
    const QString question = texts.confirmDeleteFile + u"\n\n"_s + file.name;
    Ui::AskYesNoOptions options;
    options.danger = true;
    const bool yes = co_await Ui::askYesNo(this, question, texts.cancel, texts.delete_, options);
    if (!self || !yes || context.client.expired())
        co_return;
    const bool deleted = co_await Ui::guard(context, QPointer<QWidget>(this),
                                            context.liveClient().deleteFile(category, file.name));
    if (self && deleted)
        co_await refresh();
}

// Without settings the answer is no. renderRows() passes it to the rows, so a change of rights
// shows at the next render.
bool FileList::canReleaseLocks() const
{
    return m_context.settings && m_context.settings->isAdmin();
}

QCoro::Task<> FileList::releaseLock(Service::CloudFile file)
{
    // An empty openBy means that nobody held the file when the list was loaded, so there is no
    // lock to release.
    if (m_context.client.expired() || file.openBy.isEmpty())
        co_return;
    QPointer<FileList> self(this);
    const Ui::AppContext context = m_context;
    const QString category = m_category;
    const Core::AppTexts &texts = *context.texts;
    Ui::AskYesNoOptions options;
    options.danger = true;
    // Both values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a file name or user containing "%2" could be taken for a marker.
    const bool yes = co_await Ui::askYesNo(this, texts.confirmReleaseLock.arg(file.openBy, file.name),
                                           texts.cancel, texts.releaseLock, options);
    if (!self || !yes || context.client.expired())
        co_return;
    const bool released = co_await Ui::guard(context, QPointer<QWidget>(this),
                                             context.liveClient().releaseLock(category, file.name));
    if (self && released)
        co_await refresh();
}

QCoro::Task<> FileList::showHistory(Service::CloudFile file)
{
    if (m_context.client.expired())
        co_return;
    QPointer<FileList> self(this);
    // The result tells whether something was restored; if the history was just looked at, no
    // reload is needed.
    const bool restored = co_await History::showFileHistory(this, m_context, m_category, file.name);
    if (self && restored)
        co_await refresh();
}

QCoro::Task<> FileList::showDeleted()
{
    if (m_context.client.expired())
        co_return;
    QPointer<FileList> self(this);
    const bool undeleted = co_await History::showRecentlyDeleted(this, m_context, m_category);
    // An undeleted file belongs in the list again, and the reload brings it there.
    if (self && undeleted)
        co_await refresh();
}

} // namespace Files
