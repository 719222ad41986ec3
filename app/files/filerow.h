// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/service/cloudtypes.h"

#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

namespace Core {
struct AppTexts;
}

namespace Files {

// "2026-03-05 14:07", followed by "  by anna" when someone is named as the last writer.
[[nodiscard]] QString modifiedLine(const Core::AppTexts &texts, const Service::CloudFile &file);
// "Open by boris since 14:02", with "(not seen for 3 min)" once the holder's last renewal is more than
// a minute before `now`; empty when nobody holds the file.
[[nodiscard]] QString openByLine(const Core::AppTexts &texts, const Service::CloudFile &file,
                                 const QDateTime &now);

// One file of a list: its icon, name and lines, and the Open, Save to PC, History, Rename and Delete
// buttons.
// A click anywhere else on the row opens the file as well, and so do Enter and Space on the row.
class FileRow final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileRow)

public:
    explicit FileRow(QWidget *parent = nullptr);

    // `canRelease`: the user may release another's lock (an administrator).
    void render(const Core::AppTexts &texts, const Service::CloudFile &file, bool canRelease = false);
    // The thin line between this row and the one above it.
    void setSeparatorAbove(bool shown);

    [[nodiscard]] const Service::CloudFile &file() const { return m_file; }

signals:
    void openRequested();
    void saveRequested();
    void historyRequested();
    void renameRequested();
    void deleteRequested();
    void releaseLockRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Service::CloudFile m_file;
    bool m_separatorAbove = false;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_modified = nullptr;
    QLabel *m_openBy = nullptr;
    QToolButton *m_open = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_history = nullptr;
    QToolButton *m_rename = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_release = nullptr;
};

} // namespace Files
