// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/outlinedfield.h"

#include "app/ui/theme.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace Ui {
namespace {

// The theme gives outlined fields this much room above the border for the floating label.
constexpr int labelRoom = 18;
constexpr int restingPixelSize = 14;
constexpr int floatingPixelSize = 12;
constexpr int textInset = 13; // border and left padding of the theme

} // namespace

OutlinedField::OutlinedField(QWidget *parent) : OutlinedField(QString(), parent) {}

OutlinedField::OutlinedField(const QString &label, QWidget *parent)
    : QLineEdit(parent), m_label(label), m_animation(new QVariantAnimation(this))
{
    setProperty("outlined", true);
    setAccessibleName(label);
    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    // textChanged also fires for setText(), so a value filled in by the program lifts the label
    // just as typing does.
    connect(this, &QLineEdit::textChanged, this, [this] { updateFloating(true); });
}

void OutlinedField::setLabel(const QString &label)
{
    m_label = label;
    // The label is only painted, so a screen reader learns it through the accessible name.
    setAccessibleName(label);
    update();
}

void OutlinedField::updateFloating(bool animate)
{
    const bool floating = hasFocus() || !text().isEmpty();
    // Further keystrokes in a filled field end here and do not disturb a running animation.
    if (floating == m_floating)
        return;
    m_floating = floating;
    m_animation->stop();
    const qreal target = floating ? 1.0 : 0.0;
    // A field filled before it is shown jumps to its end state, so a form opens with its labels
    // already in place.
    if (!animate || !isVisible()) {
        m_progress = target;
        update();
        return;
    }
    // Starts from the current position: if focus leaves at 0.4, the label goes back from 0.4 to 0
    // without a jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

void OutlinedField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    updateFloating(true);
}

void OutlinedField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    updateFloating(true);
}

void OutlinedField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // The ink colour depends on the enabled state, so the label is painted again.
    if (event->type() == QEvent::EnabledChange)
        update();
}

void OutlinedField::paintEvent(QPaintEvent *event)
{
    // The base class paints the field and its text first; the label is drawn on top.
    QLineEdit::paintEvent(event);
    if (m_label.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = this->font();
    // Halfway, at progress 0.5, this is 14 - 2 * 0.5 = 13 pixels.
    const qreal size = restingPixelSize + (floatingPixelSize - restingPixelSize) * m_progress;
    font.setPixelSize(qRound(size));
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Resting: centred in the box below the label room; floating: in the room above the border.
    const qreal boxCentre = labelRoom + (height() - labelRoom) / 2.0;
    const qreal roomCentre = labelRoom / 2.0 - 1;
    // In a field 58 high the box centre is 18 + 20 = 38 and the room centre 8, so halfway the
    // label is centred at 23.
    const qreal centre = boxCentre + (roomCentre - boxCentre) * m_progress;
    // Moves from 13, where the text starts, to 4 when floating.
    const qreal x = textInset + (4 - textInset) * m_progress;
    QColor ink = hasFocus() ? palette().color(QPalette::Highlight) : Colors::muted;
    if (!isEnabled())
        ink = Colors::disabledText;
    painter.setPen(ink);
    // Leaves 8 pixels free at the right; a longer label is elided to fit.
    const QRectF area(x, centre - metrics.height() / 2.0, width() - x - 8, metrics.height());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_label, Qt::ElideRight, qRound(area.width())));
}

} // namespace Ui
