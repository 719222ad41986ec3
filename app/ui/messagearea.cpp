// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/messagearea.h"

#include "app/ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace Ui {
namespace {

// Shows one transient message at a time in a bar laid over the bottom of its host. showMessage()
// fills the label, restarts the single-shot timer and puts the bar in place; when the time runs
// out, clearMessage() hides it again. An event filter on the host keeps the bar placed and on top
// as the host is resized or gains children. The hidden state is the sole record of whether a
// message is current, so isShowing() and text() both read it.
constexpr int sideMargin = 16;
constexpr int bottomMargin = 16;
constexpr int maxWidth = 720;

} // namespace

MessageArea::MessageArea(QWidget *host) : QWidget(host), m_label(new QLabel(this)), m_timer(new QTimer(this))
{
    setObjectName(u"messageArea"_s);
    setAttribute(Qt::WA_StyledBackground);
    m_label->setObjectName(u"messageText"_s);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &MessageArea::clearMessage);
    // No layout of the host holds the bar, so the host's events are its cue to move.
    host->installEventFilter(this);
    hide();
}

MessageArea *MessageArea::of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<MessageArea *>(w))
            return area;
        if (auto *area = w->findChild<MessageArea *>(QString(), Qt::FindDirectChildrenOnly))
            return area;
    }
    return new MessageArea(widget->window());
}

void MessageArea::showMessage(const QString &text, Kind kind)
{
    m_kind = kind;
    m_label->setText(text);
    const bool error = kind == Kind::Error;
    // Error: white on red 800. Info: the usual light bar with dark text over a dark window.
    setProperty("kind", error ? u"error"_s : u"info"_s);
    repolish(this);
    // Starting a running timer restarts it: a new message gets its full time, whatever the old one
    // had left.
    m_timer->start(error ? errorDurationMs : infoDurationMs);
    show();
    place();
    raise();
}

void MessageArea::clearMessage()
{
    m_timer->stop();
    m_label->clear();
    hide();
}

bool MessageArea::isShowing() const
{
    // Not isVisible(), which would be false for a message set before the window is shown.
    return !isHidden();
}

QString MessageArea::text() const
{
    return isShowing() ? m_label->text() : QString();
}

bool MessageArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && !isHidden() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        place();
        // A view added later must not cover the message.
        if (event->type() == QEvent::ChildAdded)
            QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}

void MessageArea::place()
{
    const QWidget *host = parentWidget();
    // A host 900 wide gives min(720, 868) = 720 and a left edge of 90; one 500 wide gives 468 at
    // 16.
    const int width = std::min(maxWidth, host->width() - 2 * sideMargin);
    // The wrapped text needs more height in a narrow window; the size hint serves when the layout
    // gives no height for the width.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((host->width() - width) / 2, host->height() - height - bottomMargin, width, height);
}

} // namespace Ui
