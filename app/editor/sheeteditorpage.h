// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/editor/sheeteditor.h"
#include "app/ui/appcontext.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace Editor {

// A server file opened for editing on a page of its own: a title bar with the file name and a back
// control, and the editor below it. The editor takes the edit lock again and keeps it while the page
// lives.
//   auto *page = new Editor::SheetEditorPage(context, u"akt"_s, u"Akt 2026-03.xlsx"_s, parent);
//   connect(page, &Editor::SheetEditorPage::closed, this, &FilesPage::reloadList);
// Back (the control, Alt+Left, the mouse's back button) asks first while there are unsaved
// changes. When the page closes it releases the lock, emits closed() and deletes itself.
class SheetEditorPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetEditorPage)

public:
    SheetEditorPage(Ui::AppContext context, QString category, QString fileName, QWidget *parent = nullptr,
                    SheetEditorOptions options = {});
    ~SheetEditorPage() override;

    // A fresh context on every redraw of the host (language, client).
    void setContext(const Ui::AppContext &context);

    [[nodiscard]] bool isDirty() const { return m_dirty; }
    [[nodiscard]] SheetEditor *editor() const { return m_editor; }
    [[nodiscard]] const QString &category() const { return m_category; }
    [[nodiscard]] const QString &fileName() const { return m_fileName; }

    // The back request: closes at once without unsaved changes, else asks and closes on Leave.
    [[nodiscard]] QCoro::Task<> requestBack();

signals:
    // The page has closed: its editor is gone (the lock released) and the page deletes itself.
    void closed();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void render();
    void close();

    Ui::AppContext m_context;
    QString m_category;
    QString m_fileName;
    bool m_dirty = false;
    bool m_closing = false;
    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    SheetEditor *m_editor = nullptr;
};

} // namespace Editor
