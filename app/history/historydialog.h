// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/appcontext.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Ui {
class ModalDialog;
}

namespace History {

// The lines of a version list: each with Restore and Save to PC unless switched off.
struct VersionEntry
{
    QString title; // the file name in the deleted list; empty in a history
    QString line;
    QString badge; // "Current" on the current version
    bool restorable = true;
};

struct VersionListState
{
    bool loading = true;
    QList<VersionEntry> entries;
    QString emptyText; // shown below the entries when there are none to restore
};

// The content of a version dialog: a heading, the entries and Close.
class VersionList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VersionList)

public:
    explicit VersionList(QWidget *parent);

    void render(const Core::AppTexts &texts, const QString &heading, const VersionListState &state);

signals:
    void restoreRequested(int index);
    void saveRequested(int index);
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // As wide as the window allows, up to the list's own width.
    void fitWidth();

    QLabel *m_heading = nullptr;
    QWidget *m_busy = nullptr;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_close = nullptr;
};

// The versions of one file over the page's window, newest first with the current one on top:
// Restore (asked first) makes one the current version, Save to PC writes any of them here. Completes
// when the dialog closes; true when a version was restored.
[[nodiscard]] QCoro::Task<bool> showFileHistory(QWidget *page, Ui::AppContext context, QString category,
                                                QString name);

// The files of a category deleted within the retention period, with Restore. True when one came back.
[[nodiscard]] QCoro::Task<bool> showRecentlyDeleted(QWidget *page, Ui::AppContext context, QString category);

} // namespace History
