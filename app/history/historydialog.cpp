// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/history/historydialog.h"

#include "app/core/apptexts.h"
#include "app/history/versionlines.h"
#include "app/service/cloudclient.h"
#include "app/ui/busyindicator.h"
#include "app/ui/dialogs.h"
#include "app/ui/elidinglabel.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace History {
namespace {

// Shows the kept versions of one file, or the deleted files of a category, in a modal dialog and
// lets the user bring one back or save it to the computer. showFileHistory() and
// showRecentlyDeleted() each make a session held by shared_ptr, open the dialog, start a detached
// load and wait for the dialog to finish. VersionList reports a click by row index alone; the
// session's handlers turn that index into a CloudVersion. After a network answer or a question the
// flow checks the dialog's QPointer before it goes on, since the dialog may be gone by then. A
// restore ends by loading the list again.
constexpr int listWidth = 560;
// The dialog's own margins and the window's edge around the list.
constexpr int marginsAround = 2 * 24 + 2 * 16;
// Beyond this the rows scroll. A row is at least 56 high, its 40 pixel buttons plus 8 above and
// below, so eight rows (448) are already too tall.
constexpr int listMaxHeight = 400;

// The icon is passed as text and drawn in the material icon font, so the tooltip is the one place
// where the button's purpose is spelled out. Tab reaches the button, but a click does not move the
// focus to it.
QToolButton *rowButton(const QString &objectName, const QString &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(icon);
    button->setFont(Ui::materialIconFont(22));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    button->setToolTip(tip);
    button->setFixedSize(40, 40);
    return button;
}

// Builds one row and wires its buttons to emit the list's signals with this index. The index is
// the position in VersionListState::entries at the time of rendering, which holds because render()
// builds all rows anew.
QWidget *entryRow(const Core::AppTexts &texts, const VersionEntry &entry, int index, VersionList *list,
                  QWidget *parent)
{
    auto *row = new QFrame(parent);
    row->setObjectName(u"versionRow"_s);
    row->setProperty("first", index == 0);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 8, 8);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // A long name gives way, never the buttons: the name keeps its start and its end, the line
    // its date.
    if (!entry.title.isEmpty()) {
        auto *title = new Ui::ElidingLabel(Qt::ElideMiddle, row);
        title->setText(entry.title);
        title->setObjectName(u"versionTitle"_s);
        lines->addWidget(title);
    }
    auto *line = new Ui::ElidingLabel(Qt::ElideRight, row);
    line->setText(entry.line);
    line->setObjectName(u"versionLine"_s);
    lines->addWidget(line);
    // The text column takes all spare width, which pushes the badge and the buttons to the right
    // edge.
    layout->addLayout(lines, 1);
    if (!entry.badge.isEmpty()) {
        auto *badge = new QLabel(entry.badge, row);
        badge->setObjectName(u"versionBadge"_s);
        layout->addWidget(badge, 0, Qt::AlignVCenter);
    }
    auto *save = rowButton(u"versionSaveToPc"_s, u"download"_s, texts.saveToPc, row);
    layout->addWidget(save, 0, Qt::AlignVCenter);
    // The list is the context object, so the connection ends with whichever of the button and the
    // list goes first.
    QObject::connect(save, &QToolButton::clicked, list, [list, index] { emit list->saveRequested(index); });
    auto *restore = rowButton(u"versionRestore"_s, u"restore"_s, texts.restore, row);
    // The current version has nothing to restore; its Save to PC stays in the column of the others.
    QSizePolicy keepsItsPlace = restore->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    restore->setSizePolicy(keepsItsPlace);
    // An explicit hide outlasts the row->show() in render(), which shows just those children that
    // were not hidden themselves.
    restore->setVisible(entry.restorable);
    layout->addWidget(restore, 0, Qt::AlignVCenter);
    QObject::connect(restore, &QToolButton::clicked, list,
                     [list, index] { emit list->restoreRequested(index); });
    return row;
}

// One dialog with its list; it and everything here go when the dialog closes or its page goes.
struct Dialog
{
    // Both pointers turn null when their widget is destroyed. Coroutines hold this struct across
    // their waits and have to test it again after each one.
    QPointer<Ui::ModalDialog> modal;
    QPointer<VersionList> list;
};

// The page owns the dialog and the dialog's card owns the list, so closing down the page takes
// both along. The caller gets weak pointers and owns nothing.
Dialog openDialog(QWidget *page)
{
    auto *modal = new Ui::ModalDialog(page);
    auto *layout = new QVBoxLayout(modal->card());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *list = new VersionList(modal->card());
    layout->addWidget(list);
    // Rejecting the dialog is what lets showFileHistory() or showRecentlyDeleted() resume and
    // report its result.
    QObject::connect(list, &VersionList::closeRequested, modal, &Ui::ModalDialog::reject);
    modal->open();
    // The list hands the focus on to its Close button through the focus proxy set in its
    // constructor.
    list->setFocus(Qt::PopupFocusReason);
    return Dialog{modal, list};
}

// Downloads a kept version, or the current one without versionId, and offers it for saving here.
[[nodiscard]] QCoro::Task<> saveToPc(QPointer<QWidget> page, Ui::AppContext context, QString category,
                                     QString name, std::optional<qint64> versionId, QString fileName)
{
    // liveClient() is called below, so the client has to be there still; with the client gone the
    // request is dropped without a message.
    if (context.client.expired())
        co_return;
    // The arguments are parameters of this coroutine, taken by value, so they stay valid however
    // long the download lasts.
    QCoro::Task<Service::DownloadedFile> download =
        versionId ? context.liveClient().downloadVersion(category, name, *versionId)
                  : context.liveClient().download(category, name);
    std::optional<Service::DownloadedFile> downloaded =
        co_await Ui::guard(context, page, std::move(download));
    // Either the page went during the download or guard() gave no result; in both cases there is
    // nothing to offer.
    if (!page || !downloaded)
        co_return;
    try {
        // This waits for the user to choose a place, so the page may be gone when it throws; hence
        // the second check of page in the handler.
        co_await Ui::saveExcelToPc(page, fileName, downloaded->bytes);
    } catch (const std::exception &failure) {
        // The chosen place could not be written (a folder without rights, a file open elsewhere).
        if (page)
            Ui::showError(page, context.texts->localCopyFailed + u" ("_s + QString::fromUtf8(failure.what()) +
                                    u')');
    }
}

// The state of an open history dialog, shared by its button handlers.
struct FileHistorySession
{
    // The handlers' lambdas hold the session by shared_ptr and are connected to the list, so the
    // session lives at least as long as the list. The session points back with QPointers, which
    // keeps this from becoming a cycle of owners.
    Ui::AppContext context;
    QString category;
    QString name;
    Dialog dialog;
    // The answer the entries were built from. An index from the list is looked up here by
    // keptAt(), so history and state.entries have to be replaced together.
    Service::FileHistory history;
    VersionListState state;
    // Set once the server has carried out a restore and not cleared again; it becomes the result
    // of showFileHistory().
    bool restored = false;
    // True from the question until the server's answer, so a second click on Restore meanwhile is
    // ignored. It is cleared before the reload.
    bool busy = false;

    void render()
    {
        // The list may have gone with the dialog while a coroutine was waiting.
        if (dialog.list)
            dialog.list->render(*context.texts, context.texts->historyOf.arg(name), state);
    }
};

// Fills the dialog, on opening and again after each restore attempt. The new history and the
// entries are set without a wait in between, so no click can meet one without the other.
[[nodiscard]] QCoro::Task<> loadHistory(std::shared_ptr<FileHistorySession> session)
{
    if (session->context.client.expired())
        co_return;
    // The earlier entries are not cleared yet, so on a reload they stay on show next to the busy
    // indicator until the answer is there.
    session->state.loading = true;
    session->render();
    std::optional<Service::FileHistory> history =
        co_await Ui::guard(session->context, QPointer<QWidget>(session->dialog.modal),
                           session->context.liveClient().history(session->category, session->name));
    if (!session->dialog.modal)
        co_return;
    session->state.loading = false;
    session->state.entries.clear();
    // Without an answer there is no list to show, so the dialog closes instead of staying open
    // empty.
    if (!history) {
        session->dialog.modal->reject();
        co_return;
    }
    session->history = std::move(*history);
    const Core::AppTexts &texts = *session->context.texts;
    // The current version goes first and cannot be restored. keptAt() counts on this place: it
    // skips one row exactly when history.current is set.
    if (const auto &current = session->history.current)
        session->state.entries.append(
            {QString(), versionLine(texts, current->modified, current->updatedBy, current->size),
             texts.currentVersion, false});
    // The kept versions follow in the order the server gave them, so their row order equals their
    // order in history.kept.
    for (const Service::CloudVersion &version : session->history.kept)
        session->state.entries.append({QString(),
                                       versionLine(texts, version.modified, version.updatedBy, version.size),
                                       QString(), true});
    // A file saved once has its current row and, below it, the text that there are no earlier
    // versions.
    session->state.emptyText = session->history.kept.isEmpty() ? texts.noEarlierVersions : QString();
    session->render();
}

// The entry's version among the kept ones, or null for the current one.
const Service::CloudVersion *keptAt(const FileHistorySession &session, int index)
{
    // With a current version, row 0 gives -1 and so null, and row 2 gives kept.at(1). Without one,
    // row 0 is kept.at(0). An index past the end also gives null, so null alone does not prove
    // that the row is the current one.
    const int kept = index - (session.history.current ? 1 : 0);
    return kept >= 0 && kept < session.history.kept.size() ? &session.history.kept.at(kept) : nullptr;
}

// Asks, restores and reloads. The index is used up before the first wait; from then on the
// version's own id says which one is meant.
[[nodiscard]] QCoro::Task<> restoreFromHistory(std::shared_ptr<FileHistorySession> session, int index)
{
    const Service::CloudVersion *chosen = keptAt(*session, index);
    if (!chosen || session->busy || !session->dialog.modal)
        co_return;
    // A copy, because chosen points into session->history, which a reload replaces.
    const Service::CloudVersion version = *chosen;
    const Core::AppTexts &texts = *session->context.texts;
    session->busy = true;
    const bool yes =
        co_await Ui::askYesNo(session->dialog.modal,
                              texts.confirmRestoreVersion + u"\n\n"_s + session->state.entries.at(index).line,
                              texts.cancel, texts.restore);
    // busy stays set here, which no longer matters: the list that could send another click is gone
    // too.
    if (!session->dialog.modal) {
        co_return;
    }
    // The question may have stood open for long, so the client is checked again before
    // liveClient() is used.
    if (!yes || session->context.client.expired()) {
        session->busy = false;
        co_return;
    }
    // Against the current version this dialog showed: a save since then is not replaced unseen.
    const QString baseHash = session->history.current ? session->history.current->hash : QString();
    const std::optional<Service::CloudFile> restored = co_await Ui::guard(
        session->context, QPointer<QWidget>(session->dialog.modal),
        session->context.liveClient().restoreVersion(session->category, session->name, version.id, baseHash));
    if (!session->dialog.modal)
        co_return;
    session->busy = false;
    if (restored) {
        session->restored = true;
        Ui::showInfo(session->dialog.modal, texts.versionRestored);
    }
    // Also after a refusal: the list then shows what is current now.
    co_await loadHistory(session);
}

// Does not look at busy: saving a copy changes nothing on the server and may run beside a restore.
[[nodiscard]] QCoro::Task<> saveFromHistory(std::shared_ptr<FileHistorySession> session, int index)
{
    // The range has to be checked here. keptAt() gives null for a bad index as well, and null
    // leads below to downloading the current version.
    if (!session->dialog.modal || index < 0 || index >= session->state.entries.size())
        co_return;
    const QPointer<QWidget> page(session->dialog.modal);
    // The id and the file name are worked out before the first wait, so a later reload may replace
    // the list that version points into. The current version keeps its plain name; a kept one gets
    // its date added.
    if (const Service::CloudVersion *version = keptAt(*session, index))
        co_await saveToPc(page, session->context, session->category, session->name, version->id,
                          versionFileName(session->name, version->modified));
    else
        co_await saveToPc(page, session->context, session->category, session->name, std::nullopt,
                          session->name);
}

struct DeletedSession
{
    Ui::AppContext context;
    QString category;
    Dialog dialog;
    // Row i of the list is deleted.at(i). There is no current version in front, so the index needs
    // no shift as in keptAt().
    QList<Service::CloudVersion> deleted;
    VersionListState state;
    // Becomes the result of showRecentlyDeleted(), true as soon as one file came back.
    bool undeleted = false;
    bool busy = false;

    void render()
    {
        if (dialog.list)
            dialog.list->render(*context.texts, context.texts->recentlyDeleted, state);
    }
};

// Works as loadHistory() does, with the deleted files in place of the versions: old rows stay
// until the answer, and no answer closes the dialog.
[[nodiscard]] QCoro::Task<> loadDeleted(std::shared_ptr<DeletedSession> session)
{
    if (session->context.client.expired())
        co_return;
    session->state.loading = true;
    session->render();
    std::optional<QList<Service::CloudVersion>> deleted =
        co_await Ui::guard(session->context, QPointer<QWidget>(session->dialog.modal),
                           session->context.liveClient().deletedFiles(session->category));
    if (!session->dialog.modal)
        co_return;
    session->state.loading = false;
    session->state.entries.clear();
    if (!deleted) {
        session->dialog.modal->reject();
        co_return;
    }
    session->deleted = std::move(*deleted);
    const Core::AppTexts &texts = *session->context.texts;
    // The line names when and by whom the file was deleted, taken from replaced and replacedBy,
    // not who saved it last. The title carries the name because the rows are different files.
    for (const Service::CloudVersion &file : session->deleted)
        session->state.entries.append(
            {file.name, texts.deletedAt.arg(versionLine(texts, file.replaced, file.replacedBy, file.size)),
             QString(), true});
    session->state.emptyText = session->deleted.isEmpty() ? texts.noDeletedFiles : QString();
    session->render();
}

// Asks no question first, unlike restoreFromHistory().
[[nodiscard]] QCoro::Task<> undeleteFile(std::shared_ptr<DeletedSession> session, int index)
{
    if (session->busy || !session->dialog.modal || index < 0 || index >= session->deleted.size() ||
        session->context.client.expired())
        co_return;
    // A copy, as the reload at the end replaces session->deleted.
    const Service::CloudVersion file = session->deleted.at(index);
    session->busy = true;
    // Name and id go together, so a row that is out of date cannot stand for another file that has
    // since moved to the same index.
    const std::optional<Service::CloudFile> back =
        co_await Ui::guard(session->context, QPointer<QWidget>(session->dialog.modal),
                           session->context.liveClient().undelete(session->category, file.name, file.id));
    if (!session->dialog.modal)
        co_return;
    session->busy = false;
    if (back) {
        session->undeleted = true;
        // The name comes from the server's answer, not from the row.
        Ui::showInfo(session->dialog.modal, session->context.texts->fileRestored.arg(back->name));
    }
    // Also after a failure, since that may mean the rows are out of date.
    co_await loadDeleted(session);
}

} // namespace

// Sets up the parts without texts; render() fills them and decides which are visible. The parent
// has to be in its window already, because the event filter is put on window() here.
VersionList::VersionList(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"versionList"_s);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    m_heading = new Ui::ElidingLabel(Qt::ElideMiddle, this);
    m_heading->setObjectName(u"versionHeading"_s);
    layout->addWidget(m_heading);

    m_busy = new Ui::BusyIndicator(32, 3, this);
    m_busy->setObjectName(u"versionListBusy"_s);
    layout->addWidget(m_busy, 0, Qt::AlignHCenter);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"versionScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows are kept to the viewport's width and long names are elided, so there is nothing to
    // scroll sideways.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QFrame(m_scroll);
    rows->setObjectName(u"versionRows"_s);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_scroll->setWidget(rows);
    layout->addWidget(m_scroll);

    m_empty = new QLabel(this);
    m_empty->setObjectName(u"versionEmpty"_s);
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_close = new QPushButton(this);
    m_close->setObjectName(u"versionClose"_s);
    m_close->setAutoDefault(true);
    Ui::setButtonVariant(m_close, "text");
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, &VersionList::closeRequested);
    setFocusProxy(m_close);
    window()->installEventFilter(this);
    fitWidth();
}

// In a window 600 wide the parts get 600 - 80 = 520. At 1100 the 1020 left over is cut to 560, and
// below 280 the width stays at 200.
void VersionList::fitWidth()
{
    const int width = qBound(200, window()->width() - marginsAround, listWidth);
    for (QWidget *part : {static_cast<QWidget *>(m_heading), static_cast<QWidget *>(m_scroll),
                          static_cast<QWidget *>(m_empty)})
        part->setFixedWidth(width);
    // The list first, then the card around it, since the card takes its size from the list.
    adjustSize();
    if (parentWidget())
        parentWidget()->adjustSize();
}

bool VersionList::eventFilter(QObject *watched, QEvent *event)
{
    // The window has its new size by the time this event comes. The event is passed on, as the
    // window needs it too.
    if (watched == window() && event->type() == QEvent::Resize)
        fitWidth();
    return QWidget::eventFilter(watched, event);
}

// Replaces the whole content, so it can be called for every change of state, while loading too.
void VersionList::render(const Core::AppTexts &texts, const QString &heading, const VersionListState &state)
{
    m_heading->setText(heading);
    m_close->setText(texts.close);
    m_busy->setVisible(state.loading);
    m_empty->setText(state.emptyText);
    m_empty->setVisible(!state.loading && !state.emptyText.isEmpty());
    QWidget *rows = m_scroll->widget();
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // The layout item does not own its widget, so each needs its own delete; otherwise the old
        // row would stay a child of rows.
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < state.entries.size(); ++i) {
        QWidget *row = entryRow(texts, state.entries.at(i), i, this, rows);
        m_rows->addWidget(row);
        // Shown now, not on the layout's later turn, so that the height below counts it.
        row->show();
    }
    m_scroll->setVisible(!state.entries.isEmpty());
    rows->adjustSize();
    // The rows and the frame around them, which is the scroll area's own.
    m_scroll->setFixedHeight(qMin(rows->sizeHint().height() + 2 * m_scroll->frameWidth(), listMaxHeight));
    // Last, because the texts, the height and the visible parts have changed by now and the card
    // has to follow them.
    fitWidth();
}

QCoro::Task<bool> showFileHistory(QWidget *page, Ui::AppContext context, QString category, QString name)
{
    if (context.client.expired())
        co_return false;
    auto session = std::make_shared<FileHistorySession>();
    session->context = std::move(context);
    session->category = std::move(category);
    session->name = std::move(name);
    // page is used here, before the first wait, and not after it, so it may be destroyed while the
    // dialog is open.
    session->dialog = openDialog(page);
    QObject::connect(session->dialog.list, &VersionList::restoreRequested, session->dialog.list,
                     [session](int index) {
                         Ui::detach(session->context, session->dialog.modal.data(),
                                    restoreFromHistory(session, index), "restoring a version");
                     });
    QObject::connect(session->dialog.list, &VersionList::saveRequested, session->dialog.list,
                     [session](int index) {
                         Ui::detach(session->context, session->dialog.modal.data(),
                                    saveFromHistory(session, index), "saving a version to this computer");
                     });
    // Detached so that loading runs beside the wait below; the user can close the dialog before
    // the versions have arrived.
    Ui::detach(session->context, session->dialog.modal.data(), loadHistory(session), "listing the versions");
    co_await Ui::finishedOrDestroyed(session->dialog.modal.data());
    co_return session->restored;
}

QCoro::Task<bool> showRecentlyDeleted(QWidget *page, Ui::AppContext context, QString category)
{
    if (context.client.expired())
        co_return false;
    auto session = std::make_shared<DeletedSession>();
    session->context = std::move(context);
    session->category = std::move(category);
    session->dialog = openDialog(page);
    QObject::connect(session->dialog.list, &VersionList::restoreRequested, session->dialog.list,
                     [session](int index) {
                         Ui::detach(session->context, session->dialog.modal.data(),
                                    undeleteFile(session, index), "bringing back a deleted file");
                     });
    QObject::connect(
        session->dialog.list, &VersionList::saveRequested, session->dialog.list, [session](int index) {
            if (index < 0 || index >= session->deleted.size())
                return;
            // The reference is safe to use just until the call: saveToPc() takes its arguments by
            // value, so a reload during the download does not touch them.
            const Service::CloudVersion &file = session->deleted.at(index);
            Ui::detach(session->context, session->dialog.modal.data(),
                       saveToPc(QPointer<QWidget>(session->dialog.modal), session->context, session->category,
                                file.name, file.id, versionFileName(file.name, file.modified)),
                       "saving a deleted file to this computer");
        });
    Ui::detach(session->context, session->dialog.modal.data(), loadDeleted(session),
               "listing the deleted files");
    co_await Ui::finishedOrDestroyed(session->dialog.modal.data());
    co_return session->undeleted;
}

} // namespace History
