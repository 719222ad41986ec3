// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/files/filelist.h"
#include "app/files/newmonthfilebutton.h"
#include "app/ui/appcontext.h"
#include "app/ui/apppage.h"

#include <QLatin1StringView>
#include <QList>
#include <QPointer>

#include <array>

class QStackedWidget;
class QTabBar;

namespace Editor {
class SheetEditorPage;
}

namespace Files {

// The tabs of the Files page and the category each one lists, in tab order.
inline constexpr std::array<QLatin1StringView, 3> tabCategories{
    Service::Category::akt, Service::Category::ostatok, Service::Category::reports};

// The server files of the month: Akt, Leftover and Reports, one list each. A list is made, and
// loads, the first time its tab is shown; afterwards it keeps its files and scroll position.
class FilesPage final : public Ui::AppPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilesPage)

public:
    explicit FilesPage(QWidget *parent = nullptr);
    ~FilesPage() override;

    void setContext(const Ui::AppContext &context) override;
    void setToday(Today today);
    // The sheet editor page unless told otherwise.
    void setEditorFactory(EditorFactory factory);

    [[nodiscard]] QTabBar *tabBar() const { return m_tabs; }
    // The list of a tab, or null while that tab has not been shown yet.
    [[nodiscard]] FileList *list(int tab) const;

private:
    void showTab(int tab);
    void render();

    Ui::AppContext m_context;
    Today m_today;
    EditorFactory m_editorFactory;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::array<FileList *, tabCategories.size()> m_lists{};
    // The sheet editors open over the window: they take each new context (a change of language,
    // a colour) like the page itself.
    QList<QPointer<Editor::SheetEditorPage>> m_openEditors;
};

} // namespace Files
