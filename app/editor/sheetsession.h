// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace xlsx {
class Workbook;
}

namespace Editor {

class SheetModel;

// The bytes of the workbook a save sends, how many edits they hold, the hash of the version they
// are based on, which loaded workbook they come from and when they were taken (local time; every
// edit made before is in them).
struct SaveSnapshot
{
    QByteArray bytes;
    std::uint64_t editCount = 0;
    QString baseHash;
    std::uint64_t workbook = 0;
    QDateTime taken;
};

// The editing session of one server workbook: the workbook (owned here alone), the sheet shown,
// the hash of the version it started from and whether it holds unsaved changes. The service
// steps around it (lock, download, upload) belong to the editor that hosts it.
class SheetSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetSession)

public:
    // onDirtyChanged hears every change of the unsaved state exactly once.
    explicit SheetSession(std::function<void(bool)> onDirtyChanged, QObject *parent = nullptr);
    ~SheetSession() override;

    [[nodiscard]] SheetModel *model() const { return m_model; }
    [[nodiscard]] bool hasWorkbook() const { return m_workbook != nullptr; }
    [[nodiscard]] xlsx::Workbook *workbook() const { return m_workbook.get(); }
    [[nodiscard]] const QString &serverHash() const { return m_serverHash; }
    [[nodiscard]] const QString &sheetName() const { return m_sheetName; }
    [[nodiscard]] QStringList sheetNames() const;
    [[nodiscard]] bool isDirty() const { return m_dirty; }

    // A load succeeded: the new workbook and its hash replace the old ones in one step; the sheet
    // shown stays when the new workbook has one of that name, else it is the first one; the grid
    // starts again and nothing is unsaved.
    void replaceWorkbook(std::unique_ptr<xlsx::Workbook> workbook, QString serverHash);
    // Shows another sheet of the workbook; unsaved changes stay where they are.
    void chooseSheet(const QString &name);

    // The workbook written to bytes, all sheets with every change. Throws xlsx::Error.
    [[nodiscard]] SaveSnapshot snapshot() const;
    // The same, written on a worker thread so that a large workbook does not stop the window; the
    // edits made meanwhile are held and applied when the writing ends (they are not in the bytes).
    // The session may be destroyed meanwhile; the workbook lives until the writer is done.
    [[nodiscard]] QCoro::Task<SaveSnapshot> snapshotAside();
    [[nodiscard]] bool isWriting() const;
    // Runs on the writer's thread before each write; a test holds the writer there to act while it
    // writes.
    void setBeforeWriting(std::function<void()> hook) { m_beforeWriting = std::move(hook); }
    // The service stored a snapshot as the version with that hash. Edits made after the snapshot
    // was taken were not in it, so they still count as unsaved. When another workbook was loaded
    // meanwhile nothing changes: the hash belongs to a version that is not the one shown, and taking
    // it would let the next save replace that version without a conflict. True when it was taken.
    bool saved(const SaveSnapshot &snapshot, QString serverHash);

    void setDirty(bool dirty);

signals:
    // The sheet shown, or the list of sheets, changed.
    void sheetChanged();

private:
    std::function<void(bool)> m_onDirtyChanged;
    std::function<void()> m_beforeWriting;
    std::shared_ptr<xlsx::Workbook> m_workbook;
    SheetModel *m_model = nullptr;
    QString m_serverHash;
    QString m_sheetName;
    bool m_dirty = false;
    // Raised by every load, so that a save knows whether its workbook is still the one shown.
    std::uint64_t m_loaded = 0;
};

// The name offered for a copy: "menu.xlsx" saved by anna gives "menu (anna).xlsx".
[[nodiscard]] QString copyName(const QString &fileName, const QString &username);

// Reads a workbook on a worker thread, so that a large one does not stop the window; the bytes
// are the worker's own copy. Throws xlsx::Error as the workbook layer does.
[[nodiscard]] QCoro::Task<std::unique_ptr<xlsx::Workbook>> readWorkbookAside(QByteArray bytes);

} // namespace Editor
