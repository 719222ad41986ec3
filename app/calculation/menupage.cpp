// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/menupage.h"

#include "app/core/apptexts.h"
#include "app/service/cloudclient.h"
#include "app/ui/busyindicator.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Calculation {

namespace {
// Shows the Menu workbook in an editor, or offers to make one when the server's list has none.
// checkMenu() and createMenu() talk to the server and write the outcome to m_state, from which
// render() picks one of four stacked views and opens or closes the editor. The first context with
// a live client starts the first check. The editor lives only while the page is the current one
// and the Menu exists. Both coroutines can outlast the page, so they test for it after waiting
// before they touch its members.
constexpr int iconSize = 18;
} // namespace

// The check, the creation and the editor all use this pair, so they keep speaking of the same
// file.
const QString MenuPage::category = u"menu"_s;
const QString MenuPage::fileName = u"menu.xlsx"_s;

MenuPage::MenuPage(std::function<void(bool)> onDirtyChanged, QWidget *parent,
                   Editor::SheetEditorOptions editorOptions)
    : Ui::AppPage(parent), m_onDirtyChanged(std::move(onDirtyChanged)), m_editorOptions(editorOptions)
{
    buildUi();
}

MenuPage::~MenuPage() = default;

// Makes the widgets without texts or icons, which depend on the context; render() sets them, again
// after each change of language or colours.
void MenuPage::buildUi()
{
    setObjectName(u"menuPage"_s);
    m_stack = new QStackedLayout(this);

    m_loadingView = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    loadingLayout->addStretch();
    loadingLayout->addWidget(new Ui::BusyIndicator(40, 4, m_loadingView), 0, Qt::AlignCenter);
    loadingLayout->addStretch();
    // The first widget added to a stacked layout becomes the current one, so the busy indicator
    // shows until render() chooses.
    m_stack->addWidget(m_loadingView);

    m_noMenuView = new QWidget(this);
    m_noMenuView->setObjectName(u"noMenuView"_s);
    auto *noMenuLayout = new QVBoxLayout(m_noMenuView);
    noMenuLayout->setSpacing(20);
    noMenuLayout->addStretch();
    m_noMenuText = new QLabel(m_noMenuView);
    m_noMenuText->setObjectName(u"noMenuText"_s);
    m_noMenuText->setAlignment(Qt::AlignCenter);
    m_noMenuText->setWordWrap(true);
    noMenuLayout->addWidget(m_noMenuText);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_create = new QPushButton(m_noMenuView);
    m_create->setObjectName(u"createMenu"_s);
    m_refresh = new QPushButton(m_noMenuView);
    m_refresh->setObjectName(u"refreshMenu"_s);
    Ui::setButtonVariant(m_refresh, "outlined");
    for (QPushButton *button : {m_create, m_refresh}) {
        button->setIconSize(Ui::buttonIconSize(iconSize));
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    noMenuLayout->addLayout(buttons);
    noMenuLayout->addStretch();
    m_stack->addWidget(m_noMenuView);
    connect(m_create, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, createMenu(), "making the Menu"); });
    connect(m_refresh, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, checkMenu(), "looking for the Menu"); });

    // Shown when the Menu exists but the page is not the current one, so there is no editor to
    // show.
    m_emptyView = new QWidget(this);
    m_stack->addWidget(m_emptyView);

    m_editorHolder = new QWidget(this);
    auto *holderLayout = new QVBoxLayout(m_editorHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_editorHolder);
}

void MenuPage::setContext(const Ui::AppContext &context)
{
    m_context = context;
    if (!m_checkRequested && !m_context.client.expired()) {
        // Set before the task starts and not cleared here, so later contexts only redraw and do
        // not ask the server again.
        m_checkRequested = true;
        Ui::detach(m_context, this, checkMenu(), "looking for the Menu");
        // No render() is needed on this path, as checkMenu() does it when it starts.
        return;
    }
    render();
}

void MenuPage::setCurrentPage(bool isCurrent)
{
    if (isCurrent == m_isCurrent)
        return;
    m_isCurrent = isCurrent;
    // Without texts there is nothing to draw yet; the flag is kept and the render() of the first
    // context uses it.
    if (m_context.texts)
        render();
}

void MenuPage::closeEditor()
{
    if (!m_editor)
        return;
    // Has to be read before the editor is deleted.
    const bool wasDirty = m_editor->isDirty();
    // Destroying the editor stops its renewal and releases the lock; unsaved changes go with it.
    delete m_editor;
    m_editor = nullptr;
    m_editorIdentity.clear();
    // Called last, when the members no longer point to the deleted editor, so a callback that
    // leads back to this page finds the editor closed.
    if (wasDirty && m_onDirtyChanged)
        m_onDirtyChanged(false);
}

void MenuPage::render()
{
    if (!m_context.texts)
        return;
    const Core::AppTexts &t = *m_context.texts;
    m_noMenuText->setText(t.noMenuYet);
    m_create->setText(t.createMenu);
    m_refresh->setText(t.refresh);
    m_create->setIcon(Ui::materialButtonIcon(u"add"_s, iconSize, palette().color(QPalette::HighlightedText)));
    m_refresh->setIcon(Ui::materialButtonIcon(u"refresh"_s, iconSize, palette().color(QPalette::Highlight)));

    // Loading counts against the editor, so a check that starts while one is open closes it.
    const bool showEditor = !m_state.loading && m_state.menuExists && m_isCurrent;
    if (!showEditor) {
        closeEditor();
    } else {
        // Ties the editor to one generation of the file. When createMenu() raises the generation
        // from 3 to 4, "menu-4" no longer equals the stored "menu-3", and a new editor replaces
        // the old one instead of just getting a fresh context.
        const QString identity = u"menu-"_s + QString::number(m_state.editorGeneration);
        if (m_editor && identity != m_editorIdentity)
            closeEditor();
        if (!m_editor) {
            m_editor = new Editor::SheetEditor(m_context, category, fileName, m_onDirtyChanged,
                                               m_editorHolder, m_editorOptions);
            m_editorHolder->layout()->addWidget(m_editor);
            m_editorIdentity = identity;
        } else {
            m_editor->setContext(m_context);
        }
    }

    if (m_state.loading)
        m_stack->setCurrentWidget(m_loadingView);
    else if (!m_state.menuExists)
        m_stack->setCurrentWidget(m_noMenuView);
    else if (showEditor)
        m_stack->setCurrentWidget(m_editorHolder);
    else
        m_stack->setCurrentWidget(m_emptyView);
}

QCoro::Task<> MenuPage::checkMenu()
{
    // Turns null if the page is destroyed during the wait.
    const QPointer<MenuPage> self(this);
    // A copy, because setContext() may replace m_context while this coroutine waits.
    const Ui::AppContext context = m_context;
    if (context.client.expired())
        co_return;
    m_state.loading = true;
    render();
    const std::optional<QList<Service::CloudFile>> files =
        co_await Ui::guard(context, QPointer<QWidget>(this), context.liveClient().listFiles(category));
    if (!self)
        co_return;
    bool found = false;
    if (files) {
        for (const Service::CloudFile &file : *files)
            found = found || file.name == fileName; // the letter case counts
    }
    m_state.loading = false;
    // A request without a result counts as no Menu, too. The page then shows the view with the
    // refresh button, from which the user can try again.
    m_state.menuExists = found;
    render();
}

QCoro::Task<> MenuPage::createMenu()
{
    const QPointer<MenuPage> self(this);
    const Ui::AppContext context = m_context;
    if (context.client.expired())
        co_return;
    const std::optional<Service::CloudFile> created = co_await Ui::guard(
        context, QPointer<QWidget>(this), context.liveClient().createFromTemplate(category, fileName));
    if (!self)
        co_return;
    if (!created) {
        // No result does not tell whether the server holds a Menu, so the list is read again and
        // decides what to show.
        co_await checkMenu();
        co_return;
    }
    Ui::showInfo(this, context.texts->created + u' ' + created->name);
    m_state.menuExists = true;
    // Makes render() open a new editor for the new file even if one is still open.
    ++m_state.editorGeneration;
    render();
}

} // namespace Calculation
