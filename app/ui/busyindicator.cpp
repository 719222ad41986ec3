// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/busyindicator.h"

#include <QPainter>
#include <QVariantAnimation>

namespace Ui {

// An endless animation writes its angle to m_angle and asks for a repaint, and paintEvent draws
// the arc at that angle. It runs only between showEvent and hideEvent, so a hidden indicator asks
// for no repaints.
BusyIndicator::BusyIndicator(int diameter, qreal lineWidth, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_lineWidth(lineWidth), m_spin(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1100);
    // Looping without end makes totalDuration() -1, which lets settledGrab's wait pass over the
    // spinner.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toInt();
        update();
    });
}

QSize BusyIndicator::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the circle, so half its width lies outside: width 4 gives an inset of 2.5,
    // and a 40-pixel widget a circle 35 across.
    const qreal inset = m_lineWidth / 2 + 0.5;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPen track(palette().color(QPalette::Highlight), m_lineWidth, Qt::SolidLine, Qt::RoundCap);
    QColor faint = track.color();
    faint.setAlphaF(0.18f);
    painter.setPen(QPen(faint, m_lineWidth));
    painter.drawEllipse(circle);
    painter.setPen(track);
    // Qt angles are in 1/16 degree, counter-clockwise; spin clockwise with a 100-degree arc.
    painter.drawArc(circle, -m_angle * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    m_spin->start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    m_spin->stop();
    QWidget::hideEvent(event);
}

} // namespace Ui
