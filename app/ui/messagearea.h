// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace Ui {

// The one place for transient messages: a bar floating at the bottom of the window. It belongs to
// the window, not to a page, so a message stays visible when the view under it changes. At most one
// message shows; a new one replaces the current one at once.
class MessageArea final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageArea)

public:
    enum class Kind
    {
        Info,
        Error
    };

    static constexpr int errorDurationMs = 6000;
    // The usual display time of a transient message; the program does not choose its own.
    static constexpr int infoDurationMs = 4000;

    // Floats over `host` (normally the top-level window) and follows its size.
    explicit MessageArea(QWidget *host);

    // The area of the window around `widget`: the first one found among its ancestors, else a new
    // one on its top-level window. Null only when `widget` is null.
    [[nodiscard]] static MessageArea *of(QWidget *widget);

    void showMessage(const QString &text, Kind kind);
    void clearMessage();

    [[nodiscard]] bool isShowing() const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] Kind kind() const { return m_kind; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QLabel *m_label = nullptr;
    QTimer *m_timer = nullptr;
    Kind m_kind = Kind::Info;
};

} // namespace Ui
