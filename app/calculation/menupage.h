// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/editor/sheeteditor.h"
#include "app/ui/appcontext.h"
#include "app/ui/apppage.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace Calculation {

struct MenuPageState
{
    bool loading = true;     // the check for the Menu file runs
    bool menuExists = false; // the last check, or a creation, found "menu.xlsx"
    int editorGeneration = 0;
};

// The business's one Menu workbook, "menu.xlsx" in "menu": the sheet editor on it while this page
// is current (closed when another page is chosen, opened afresh when the user comes back), or, when
// there is no Menu yet, the offer to create it from its blank template.
class MenuPage final : public Ui::AppPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuPage)

public:
    static const QString category;
    static const QString fileName;

    // onDirtyChanged feeds the root's question before leaving the page with unsaved edits.
    explicit MenuPage(std::function<void(bool)> onDirtyChanged, QWidget *parent = nullptr,
                      Editor::SheetEditorOptions editorOptions = {});
    ~MenuPage() override;

    void setContext(const Ui::AppContext &context) override;
    void setCurrentPage(bool isCurrent) override;

    [[nodiscard]] const MenuPageState &state() const { return m_state; }
    // The editor while it is shown, else null.
    [[nodiscard]] Editor::SheetEditor *editor() const { return m_editor; }
    // "menu-" and the generation of the editor shown; empty without one.
    [[nodiscard]] const QString &editorIdentity() const { return m_editorIdentity; }

    [[nodiscard]] QCoro::Task<> checkMenu();
    [[nodiscard]] QCoro::Task<> createMenu();

private:
    void buildUi();
    void render();
    void closeEditor();

    Ui::AppContext m_context;
    std::function<void(bool)> m_onDirtyChanged;
    Editor::SheetEditorOptions m_editorOptions;
    MenuPageState m_state;
    bool m_isCurrent = false;
    bool m_checkRequested = false;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_noMenuView = nullptr;
    QLabel *m_noMenuText = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_refresh = nullptr;
    QWidget *m_emptyView = nullptr;
    QWidget *m_editorHolder = nullptr;
    Editor::SheetEditor *m_editor = nullptr;
    QString m_editorIdentity;
};

} // namespace Calculation
