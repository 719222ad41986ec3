// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/files/filelistload.h"
#include "app/files/newmonthfilebutton.h"
#include "app/service/cloudtypes.h"
#include "app/ui/appcontext.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Files {

class FileRow;

// Makes the page that edits one server file. The list shows it over the whole window and waits until
// the page is destroyed: that is how the page closes.
using EditorFactory =
    std::function<QWidget *(const Ui::AppContext &context, const QString &category, const QString &name)>;

// The server files of one category: the month-file button (not for reports), Refresh, Recently
// deleted, and one row per file in the order the service listed them.
class FileList final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileList)

public:
    // Loads once, with the first context that carries a client.
    FileList(QString category, QWidget *parent = nullptr);
    ~FileList() override;

    void setContext(const Ui::AppContext &context);
    void setToday(Today today);
    // Until one is set, Open does nothing.
    void setEditorFactory(EditorFactory factory);

    [[nodiscard]] QCoro::Task<> refresh();
    // Takes the edit lock and shows the editor; the list reloads in every case once it is over.
    [[nodiscard]] QCoro::Task<> open(Service::CloudFile file);
    [[nodiscard]] QCoro::Task<> saveToPc(Service::CloudFile file);
    [[nodiscard]] QCoro::Task<> rename(Service::CloudFile file);
    [[nodiscard]] QCoro::Task<> deleteFile(Service::CloudFile file);
    // An administrator frees a file someone else holds, after a question.
    QCoro::Task<> releaseLock(Service::CloudFile file);
    // The file's versions; the list reloads when one was restored.
    [[nodiscard]] QCoro::Task<> showHistory(Service::CloudFile file);
    // The category's recently deleted files; the list reloads when one came back.
    [[nodiscard]] QCoro::Task<> showDeleted();

    [[nodiscard]] const QString &category() const { return m_category; }
    [[nodiscard]] const FileListState &state() const { return m_state; }
    [[nodiscard]] QList<FileRow *> rows() const { return m_rows; }
    // Null in the reports list.
    [[nodiscard]] NewMonthFileButton *monthButton() const { return m_monthButton; }

private:
    [[nodiscard]] bool canReleaseLocks() const;
    void render();
    void renderRows();
    FileRow *makeRow();
    // The file of the row that holds the keyboard focus (on a button of it too), or none.
    [[nodiscard]] QString focusedFile() const;
    // Gives the row of that file the keyboard focus and scrolls it into view.
    void focusFile(const QString &name);

    QString m_category;
    Ui::AppContext m_context;
    bool m_loadRequested = false;
    // From the first click on a file until its editor is closed: a double click, or a click while
    // the lock is on its way, opens no second editor of the same file.
    bool m_opening = false;
    FileListState m_state;
    EditorFactory m_editorFactory;

    NewMonthFileButton *m_monthButton = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_deleted = nullptr;
    QWidget *m_area = nullptr;
    QWidget *m_busy = nullptr;
    QLabel *m_noFiles = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<FileRow *> m_rows;
};

} // namespace Files
