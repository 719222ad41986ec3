// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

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

signals:
    void firstFrameDrawn();

protected:
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QWidget *m_content = nullptr;
};

} // namespace Host
