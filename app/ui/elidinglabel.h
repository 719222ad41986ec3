// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QLabel>

namespace Ui {

// A line of plain text that gives up width when space is short: part of it becomes "…", so the
// buttons beside it stay in view. The whole text is its tooltip then.
class ElidingLabel final : public QLabel
{
public:
    ElidingLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    [[nodiscard]] QSize minimumSizeHint() const override;
    // The text as it fits the label's width now.
    [[nodiscard]] QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
};

} // namespace Ui
