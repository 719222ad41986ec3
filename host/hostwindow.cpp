// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "host/hostwindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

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

void HostWindow::showAfterFirstFrame()
{
    // Once the event loop runs: lay out and paint the view into a pixmap, then show.
    QTimer::singleShot(0, this, [this] {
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
