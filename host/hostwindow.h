// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QMargins>
#include <QRect>
#include <QWidget>

namespace Host {

// The one top-level window of a process. It stays hidden until the embedded view has drawn its
// first frame, so the user never sees an empty window.
class HostWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HostWindow)

public:
    explicit HostWindow(QWidget *parent = nullptr);

    // Makes content fill the window.
    void embedContent(QWidget *content);
    // Draws the content once off screen, then shows the window.
    void showAfterFirstFrame();
    // Places the window so that its outer frame, title bar and borders included, covers `outer`;
    // the inner area is what remains once the window manager's frame is known.
    void setFrameGeometry(const QRect &outer);

signals:
    void firstFrameDrawn();

protected:
    bool event(QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void fitFrame();

    QWidget *m_content = nullptr;
    QRect m_frame;
    // The inner size this window last set, and the frame it was computed for: the frame is fitted
    // again only while the user has not resized the window.
    QSize m_innerSet;
    QMargins m_margins;
};

} // namespace Host
