// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace Ui {

// A circular progress indicator without a known end, drawn in the palette's highlight (the accent).
class BusyIndicator final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyIndicator)

public:
    explicit BusyIndicator(int diameter = 40, qreal lineWidth = 4, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    qreal m_lineWidth;
    int m_angle = 0;
    QVariantAnimation *m_spin = nullptr;
};

} // namespace Ui
