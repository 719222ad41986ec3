// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QLabel>

namespace Shell {

// A line of plain text that gives up width when space is short: part of it becomes "…", so the
// buttons beside it stay in view. The whole text is its tooltip then.
class ElidingLabel final : public QLabel
{
public:
    ElidingLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace Shell
