// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "host/hostwindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#ifdef Q_OS_WIN
#include "host/windows/systemtheme.h"
#endif

namespace Host {

HostWindow::HostWindow(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void HostWindow::embedContent(QWidget *content)
{
    m_content = content;
    layout()->addWidget(content);
    setFocusProxy(content);
}

void HostWindow::setFrameGeometry(const QRect &outer)
{
    m_frame = outer;
    m_margins = {};
    m_innerSet = outer.size();
    // Until the frame is known the inner area takes the whole size; move() places the frame.
    resize(outer.size());
    move(outer.topLeft());
    fitFrame();
}

void HostWindow::fitFrame()
{
    if (!m_frame.isValid() || !windowHandle() || size() != m_innerSet)
        return;
    const QMargins margins = windowHandle()->frameMargins();
    if (margins == m_margins)
        return;
    m_margins = margins;
    m_innerSet = m_frame.size().shrunkBy(margins);
    resize(m_innerSet);
    move(m_frame.topLeft());
}

bool HostWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The window manager adds its frame once the window is mapped; on Windows it is known earlier.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::WinIdChange:
        fitFrame();
        break;
    default:
        break;
    }
    return handled;
}

void HostWindow::showAfterFirstFrame()
{
    // Once the event loop runs: lay out and paint the view into a pixmap, then show.
    QTimer::singleShot(0, this, [this] {
        // The native window exists from here, so a frame the system already knows is fitted before
        // the first frame is drawn.
        (void)winId();
        fitFrame();
        if (m_content) {
            // Settle pending layout work so the first frame is the finished one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            layout()->activate();
            (void)grab();
        }
        emit firstFrameDrawn();
#ifdef Q_OS_WIN
        // The native window exists once asked for; dark before it first shows.
        WindowsHost::applySystemTheme(reinterpret_cast<void *>(winId()));
#endif
        show();
    });
}

bool HostWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
#ifdef Q_OS_WIN
    if (WindowsHost::isSystemThemeChange(message))
        WindowsHost::applySystemTheme(reinterpret_cast<void *>(winId()));
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace Host
