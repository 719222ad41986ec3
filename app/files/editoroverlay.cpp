// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/files/editoroverlay.h"

#include <QEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Files {

EditorOverlay::EditorOverlay(QWidget *owner, QWidget *page) : QWidget(owner->window()), m_page(page)
{
    setObjectName(u"editorOverlay"_s);
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    parentWidget()->installEventFilter(this);
    connect(page, &QObject::destroyed, this, [this] {
        emit finished(0);
        deleteLater();
    });
    // A new login or a closed window takes the list away; its editor must not outlive it.
    connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
    setGeometry(parentWidget()->rect());
    show();
    raise();
    page->setFocus(Qt::OtherFocusReason);
}

EditorOverlay::~EditorOverlay()
{
    // The page goes with the overlay; by then nobody may be told about it through this object.
    if (m_page)
        disconnect(m_page, nullptr, this, nullptr);
}

bool EditorOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace Files
