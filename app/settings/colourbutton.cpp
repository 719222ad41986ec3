// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/colourbutton.h"

#include <QPainter>
#include <QPainterPath>

namespace Settings {
namespace {

// Draws a pill-shaped button with a colour dot and a bold label. These measures are shared by
// sizeHint and paintEvent, so the space asked for matches what is painted. The chosen state
// changes only the border width; hover, focus and press add a wash of the swatch colour.
constexpr int buttonHeight = 40;
constexpr int dot = 16;
constexpr int padding = 18;
constexpr int gap = 10;

} // namespace

ColourButton::ColourButton(const QColor &swatch, QWidget *parent) : QAbstractButton(parent), m_swatch(swatch)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Returns early when the width stays the same, which saves a repaint. The size hint does not
// depend on the border, so no new layout is needed.
void ColourButton::setChosen(bool chosen)
{
    const int width = chosen ? chosenBorder : plainBorder;
    if (width == m_borderWidth)
        return;
    m_borderWidth = width;
    update();
}

QSize ColourButton::sizeHint() const
{
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    // Measured in the weight used for painting, since the plain font could be narrower and clip
    // the label. A text 50 wide gives 18 + 16 + 10 + 50 + 18 = 112.
    const int text = QFontMetrics(bold).horizontalAdvance(this->text());
    return {padding + dot + gap + text + padding, buttonHeight};
}

void ColourButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width is taken off each side to keep the stroke
    // inside the widget.
    const qreal inset = m_borderWidth / 2.0;
    const QRectF outline = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = outline.height() / 2.0;
    if (underMouse() || hasFocus() || isDown()) {
        QColor wash = m_swatch;
        wash.setAlphaF(isDown() ? 0.28F : 0.16F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawRoundedRect(outline, radius, radius);
    }
    painter.setPen(QPen(m_swatch, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, radius, radius);

    const QRectF circle(padding, (buttonHeight - dot) / 2.0, dot, dot);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_swatch);
    painter.drawEllipse(circle);

    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    painter.setFont(bold);
    painter.setPen(palette().color(QPalette::ButtonText));
    // The label starts at 18 + 16 + 10 = 44 and ends 18 before the right edge.
    const QRectF label(circle.right() + gap, 0, width() - circle.right() - gap - padding, this->height());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, text());
}

// paintEvent reads underMouse(), so entering and leaving must each ask for a repaint.
void ColourButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void ColourButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

} // namespace Settings
