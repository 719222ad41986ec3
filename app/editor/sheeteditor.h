// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/appcontext.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;

namespace Ui {
class BusyIndicator;
struct Failure;
} // namespace Ui

namespace Editor {

class SheetGrid;
class SheetSession;
struct SaveSnapshot;

struct SheetEditorOptions
{
    // How often the edit lock is renewed; the service lets a lock lapse when it is not.
    std::chrono::milliseconds lockPeriod{std::chrono::seconds(30)};
    // Runs on the writer's thread before a save or a Save to PC writes the workbook (for tests).
    std::function<void()> beforeWriting;
    // Unsaved changes go to a draft this long after the last edit.
    std::chrono::milliseconds draftDelay{std::chrono::seconds(3)};
};

struct SheetEditorState
{
    bool loading = true;
    bool saving = false;
    // The failure of the last load; the failure view shows it.
    std::exception_ptr loadError;
    // A lock request of this editor succeeded, so closing releases the lock.
    bool lockHeld = false;
};

// What the conflict dialog gives back.
enum class ConflictChoice
{
    Cancel,
    Reload,
    SaveAsCopy,
};

// The conflict question with Cancel, Reload (outlined) and Save as copy (filled); any other way of
// closing it counts as Cancel.
[[nodiscard]] QCoro::Task<ConflictChoice> askConflict(QWidget *page, QString question, QString cancel,
                                                      QString reload, QString saveAsCopy);

// The grid editor of one server workbook. It loads the file as soon as it is created: it takes the
// edit lock (renewed for as long as it lives), downloads the file and shows it, or shows why not
// with a Reload button. A save sends the hash of the version it started from, so that a version
// someone else stored meanwhile is never replaced without a word: the conflict dialog asks then.
// Closing it (destroying it) releases the lock when it holds one; unsaved changes are dropped, so
// its host asks first.
class SheetEditor final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetEditor)

public:
    // onDirtyChanged hears every change of the unsaved state exactly once.
    SheetEditor(Ui::AppContext context, QString category, QString fileName,
                std::function<void(bool)> onDirtyChanged, QWidget *parent = nullptr,
                SheetEditorOptions options = {});
    ~SheetEditor() override;

    // A fresh context on every redraw of the host (language, client).
    void setContext(const Ui::AppContext &context);

    [[nodiscard]] const QString &category() const { return m_category; }
    [[nodiscard]] const QString &fileName() const { return m_fileName; }
    [[nodiscard]] const SheetEditorState &state() const { return m_state; }
    [[nodiscard]] bool isDirty() const;
    [[nodiscard]] SheetSession *session() const { return m_session; }
    [[nodiscard]] SheetGrid *grid() const { return m_grid; }

    // Locks, downloads and reads the file; shows it or the failure view.
    [[nodiscard]] QCoro::Task<> load();
    // A step of a load failed; the editor may be gone by then.
    static void loadFailed(const QPointer<SheetEditor> &editor, const Ui::AppContext &context,
                           std::uint64_t ticket, const Ui::Failure &failure);
    // Uploads the workbook against the hash it started from; "changed" opens the conflict dialog.
    [[nodiscard]] QCoro::Task<> save();
    // Writes the workbook, unsaved changes included, to a file on this computer.
    [[nodiscard]] QCoro::Task<> saveToPc();
    // The Reload button: asks first when there are unsaved changes.
    [[nodiscard]] QCoro::Task<> reloadAsking();
    // The file's versions; after a restore the editor reloads, asking first with unsaved changes.
    [[nodiscard]] QCoro::Task<> showHistory();
    // The program is ending: unsaved changes go to a draft first, then the lock is given back,
    // waiting for the service at most releaseLimit so that a logout is never held up for long.
    void finishBeforeQuit(std::chrono::milliseconds releaseLimit = std::chrono::seconds(3));
    // (Re)starts the renewal of the edit lock.
    void startLockTimer();
    // The user chose to drop the unsaved changes: their draft goes too.
    void discardDraft();

signals:
    // A draft of the unsaved changes is on disk.
    void draftWritten();
    // The draft found on opening held nothing a later save from here did not store; it is gone.
    void staleDraftRemoved();

protected:
    void changeEvent(QEvent *event) override;

private:
    // The workbook, unsaved changes included, as bytes; empty when writing it failed (the failure
    // is shown) or the editor went meanwhile.
    QCoro::Task<std::optional<SaveSnapshot>> writeAside();
    QCoro::Task<> conflict(QByteArray bytes);
    QCoro::Task<> saveCopy(QByteArray bytes);
    [[nodiscard]] QCoro::Task<> writeDraft();
    void edited();
    // An administrator released this editor's lock: says so, keeps the changes as a draft and
    // offers to save them.
    [[nodiscard]] QCoro::Task<> lockReleased(QString who);
    // Takes the edit lock again after a release; says why not when it cannot.
    [[nodiscard]] QCoro::Task<bool> retakeLock();
    // The draft left by an earlier run, offered over the version just loaded; true when restored.
    [[nodiscard]] QCoro::Task<bool> offerDraft(std::uint64_t ticket);
    static QCoro::Task<> renewLock(QPointer<SheetEditor> editor, Ui::AppContext context, QString category,
                                   QString fileName);

    void buildUi();
    void render();
    void renderIcons();
    void dirtyChanged(bool dirty);
    void showFailure(const std::exception &failure);

    Ui::AppContext m_context;
    QString m_category;
    QString m_fileName;
    std::function<void(bool)> m_onDirtyChanged;
    SheetEditorOptions m_options;
    SheetEditorState m_state;
    std::uint64_t m_loadTicket = 0;
    // A version restored from this editor's History is current while these edits were kept: the
    // next save's conflict is the user's own doing, not someone else's.
    bool m_restoredHere = false;

    SheetSession *m_session = nullptr;
    QTimer *m_lockTimer = nullptr;
    QTimer *m_draftTimer = nullptr;
    bool m_draftWriting = false;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_failureView = nullptr;
    QLabel *m_failureText = nullptr;
    QPushButton *m_failureReload = nullptr;
    QWidget *m_content = nullptr;
    QPushButton *m_save = nullptr;
    Ui::BusyIndicator *m_saveSpinner = nullptr;
    QPushButton *m_addRow = nullptr;
    QPushButton *m_addColumn = nullptr;
    QPushButton *m_saveToPc = nullptr;
    QPushButton *m_reload = nullptr;
    QPushButton *m_history = nullptr;
    QComboBox *m_sheets = nullptr;
    SheetGrid *m_grid = nullptr;
};

} // namespace Editor
