// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QObject>

class QWidget;

namespace Ui {

// The work a window's pages started through detach that has not ended yet: a click's requests and
// the dialogs they wait on. It outlives the page that started it, so whoever must know that the
// window has gone quiet (a test asserting what a click did not do) watches it here.
class RunningWork final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningWork)

public:
    // The tally of the window `widget` is in now, made on first use; null only for a null widget.
    // A widget not yet placed in a window is a window of its own.
    [[nodiscard]] static RunningWork *of(QWidget *widget);

    [[nodiscard]] int count() const { return m_count; }
    void begin();
    void end();

signals:
    // The last piece of work ended (after its failure, if any, was shown).
    void quiet();

private:
    explicit RunningWork(QWidget *window);

    int m_count = 0;
};

} // namespace Ui
