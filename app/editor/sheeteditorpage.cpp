// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/sheeteditorpage.h"

#include "app/core/apptexts.h"
#include "app/ui/dialogs.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Editor {

// Puts a sheet editor under a title bar and decides when the page may go. The editor reports
// unsaved changes through a callback into m_dirty. The back button, the back shortcut and the
// mouse's back button start requestBack(), which may wait for an answer before it calls close().
// From then on m_closing stays set, and the page lives without an editor until the event loop
// deletes it.
SheetEditorPage::SheetEditorPage(Ui::AppContext context, QString category, QString fileName, QWidget *parent,
                                 SheetEditorOptions options)
    : QWidget(parent), m_context(std::move(context)), m_category(std::move(category)),
      m_fileName(std::move(fileName))
{
    setObjectName(u"sheetEditorPage"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(u"editorTitleBar"_s);
    titleBar->setFixedHeight(56);
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(8, 0, 16, 0);
    titleLayout->setSpacing(8);
    m_back = new QToolButton(titleBar);
    m_back->setObjectName(u"editorBack"_s);
    m_back->setText(u"arrow_back"_s);
    m_back->setFont(Ui::materialIconFont(24));
    m_back->setCursor(Qt::PointingHandCursor);
    m_title = new QLabel(m_fileName, titleBar);
    m_title->setObjectName(u"editorTitle"_s);
    Ui::setTextRole(m_title, "heading");
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleLayout->addWidget(m_back);
    titleLayout->addWidget(m_title, 1);
    layout->addWidget(titleBar);

    // Made after m_title, because the callback runs render(), which writes to that label.
    m_editor = new SheetEditor(
        m_context, m_category, m_fileName,
        [this](bool dirty) {
            m_dirty = dirty;
            render();
        },
        this, options);
    layout->addWidget(m_editor, 1);

    connect(m_back, &QToolButton::clicked, this,
            [this] { Ui::detach(m_context, this, requestBack(), "leaving the editor"); });
    auto *backKey = new QShortcut(QKeySequence::Back, this);
    // Works while the focus is on the page or inside the editor, not elsewhere in the window.
    backKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(backKey, &QShortcut::activated, this,
            [this] { Ui::detach(m_context, this, requestBack(), "leaving the editor"); });
    render();
}

SheetEditorPage::~SheetEditorPage() = default;

void SheetEditorPage::setContext(const Ui::AppContext &context)
{
    m_context = context;
    // Null between close() and the deferred deletion, when a host may still pass a context.
    if (m_editor)
        m_editor->setContext(context);
    render();
}

void SheetEditorPage::render()
{
    m_title->setText(m_fileName);
}

void SheetEditorPage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        Ui::detach(m_context, this, requestBack(), "leaving the editor");
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

QCoro::Task<> SheetEditorPage::requestBack()
{
    if (m_closing)
        co_return;
    if (m_dirty) {
        // The page can be destroyed while the question is open, so self is tested before any
        // member is read.
        const QPointer<SheetEditorPage> self(this);
        const Core::AppTexts &t = *m_context.texts;
        const bool leave = co_await Ui::askYesNo(this, t.confirmLeaveUnsaved, t.cancel, t.leave);
        // A second request can pass the first check while this one waits; m_closing keeps the page
        // from closing twice.
        if (!self || !leave || m_closing)
            co_return;
        if (m_editor)
            m_editor->discardDraft();
        m_dirty = false;
        render();
    }
    close();
}

void SheetEditorPage::close()
{
    // Set before closed() is emitted, so a slot that asks to go back again returns at once.
    m_closing = true;
    // The editor goes first: it stops the renewal and releases the lock.
    delete m_editor;
    m_editor = nullptr;
    emit closed();
    // Deferred because requestBack() is still running on this object.
    deleteLater();
}

} // namespace Editor
