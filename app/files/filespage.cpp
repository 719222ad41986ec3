// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/files/filespage.h"

#include "app/core/apptexts.h"
#include "app/editor/sheeteditorpage.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Files {

// Shows one file list per tab and makes each list when its tab is first shown. Until then an empty
// widget holds the place in the stack, so a tab, its stack page and its entry in m_lists share one
// index. The setters store their value and pass it to the lists that exist; showTab gives the
// stored values to a list made later. The default factory remembers the editors it makes, so
// render can pass them each new context; editors from a factory set later are not tracked here.
FilesPage::FilesPage(QWidget *parent)
    : Ui::AppPage(parent), m_today([] { return QDate::currentDate(); }),
      m_editorFactory([this](const Ui::AppContext &context, const QString &category, const QString &name) {
          auto *editor = new Editor::SheetEditorPage(context, category, name);
          m_openEditors.removeAll(nullptr);
          m_openEditors.append(editor);
          return editor;
      })
{
    setObjectName(u"filesPage"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(u"filesTabs"_s);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setCursor(Qt::PointingHandCursor);
    for (std::size_t i = 0; i < tabCategories.size(); ++i)
        m_tabs->addTab(QString());
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 0);
    tabRow->addWidget(m_tabs);
    tabRow->addStretch(1);
    layout->addLayout(tabRow);
    m_stack = new QStackedWidget(this);
    for (std::size_t i = 0; i < tabCategories.size(); ++i)
        m_stack->addWidget(new QWidget(m_stack));
    layout->addWidget(m_stack, 1);
    // Connected only now, because adding the first tab selects it and emits currentChanged, at a
    // time when m_stack did not exist yet. The first list is therefore shown by hand below.
    connect(m_tabs, &QTabBar::currentChanged, this, &FilesPage::showTab);
    showTab(0);
}

FilesPage::~FilesPage() = default;

FileList *FilesPage::list(int tab) const
{
    return tab >= 0 && static_cast<std::size_t>(tab) < m_lists.size()
               ? m_lists.at(static_cast<std::size_t>(tab))
               : nullptr;
}

void FilesPage::setContext(const Ui::AppContext &context)
{
    m_context = context;
    render();
}

void FilesPage::setToday(Today today)
{
    m_today = std::move(today);
    for (FileList *list : m_lists)
        if (list)
            list->setToday(m_today);
}

void FilesPage::setEditorFactory(EditorFactory factory)
{
    m_editorFactory = std::move(factory);
    for (FileList *list : m_lists)
        if (list)
            list->setEditorFactory(m_editorFactory);
}

void FilesPage::showTab(int tab)
{
    // A tab of -1, which QTabBar reports when none is current, becomes a huge unsigned number and
    // fails the range check.
    const auto index = static_cast<std::size_t>(tab);
    if (index >= m_lists.size())
        return;
    if (!m_lists.at(index)) {
        auto *list = new FileList(QString(tabCategories.at(index)), m_stack);
        list->setToday(m_today);
        list->setEditorFactory(m_editorFactory);
        QWidget *placeholder = m_stack->widget(tab);
        // The list takes the index and pushes the placeholder one further. removeWidget only takes
        // a widget out of the stack, so the placeholder is deleted separately.
        m_stack->insertWidget(tab, list);
        m_stack->removeWidget(placeholder);
        delete placeholder;
        m_lists.at(index) = list;
        // The context comes last, once the date and the factory are in place, because it can start
        // the load. If there is none yet, render passes it on later.
        if (m_context.texts)
            list->setContext(m_context);
    }
    m_stack->setCurrentIndex(tab);
}

void FilesPage::render()
{
    if (!m_context.texts)
        return;
    const Core::AppTexts &texts = *m_context.texts;
    m_tabs->setTabText(0, texts.akt);
    m_tabs->setTabText(1, texts.leftover);
    m_tabs->setTabText(2, texts.reports);
    for (FileList *list : m_lists)
        if (list)
            list->setContext(m_context);
    // Closed editors leave null pointers behind; they go first because the loop uses each pointer
    // without a check.
    m_openEditors.removeAll(nullptr);
    for (const QPointer<Editor::SheetEditorPage> &editor : m_openEditors)
        editor->setContext(m_context);
}

} // namespace Files
