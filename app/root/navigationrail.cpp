// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/navigationrail.h"

#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Root {
namespace {

// Draws a column of icon buttons and reports which one was clicked. Each RailDestination paints
// itself from its selected, hovered and focus state, while NavigationRail numbers them in the
// order of the icon names. A click emits that number and leaves the selection alone; the owner
// answers with setSelectedIndex, which repaints the destinations that changed.
constexpr int railWidth = 88;
constexpr int pillWidth = 56;
constexpr int pillHeight = 32;
constexpr int glyphSize = 24;

} // namespace

RailDestination::RailDestination(QString iconName, QWidget *parent)
    : QAbstractButton(parent), m_iconName(std::move(iconName))
{
    setCursor(Qt::PointingHandCursor);
    // Focus by Tab only: a click doesn't leave the focus fill behind on the destination.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void RailDestination::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize RailDestination::sizeHint() const
{
    // Top margin, pill, gap, text line and bottom margin: a 15-pixel line gives 4 + 32 + 4 + 15 +
    // 10 = 65.
    return {railWidth, 4 + pillHeight + 4 + fontMetrics().height() + 10};
}

void RailDestination::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RailDestination::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RailDestination::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the full width of 88 the pill starts at (88 - 56) / 2 = 16 and spans 4 to 36 in height.
    const QRectF pill((width() - pillWidth) / 2.0, 4, pillWidth, pillHeight);
    QColor fill;
    if (m_selected) {
        fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.30f);
    } else if (m_hovered || hasFocus()) {
        fill = Ui::Colors::hoverFill;
    }
    // The colour stays invalid when the destination is neither selected, hovered nor focused, and
    // then no pill is drawn.
    if (fill.isValid()) {
        QPainterPath path;
        // A radius of half the height, 16, makes both ends half circles.
        path.addRoundedRect(pill, pillHeight / 2.0, pillHeight / 2.0);
        painter.fillPath(path, fill);
    }
    const QColor ink = m_selected ? QColor(Qt::white) : Ui::Colors::softText;
    painter.setPen(ink);
    painter.setFont(Ui::materialIconFont(glyphSize));
    // The icon font turns the icon's name into its glyph, so the name is drawn as ordinary text.
    painter.drawText(pill, Qt::AlignCenter, m_iconName);

    QFont labelFont = font();
    labelFont.setPixelSize(12);
    labelFont.setWeight(m_selected ? QFont::DemiBold : QFont::Medium);
    painter.setFont(labelFont);
    const QRectF label(0, pill.bottom() + 4, width(), QFontMetrics(labelFont).height() + 2);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop, text());
}

NavigationRail::NavigationRail(const QStringList &iconNames, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigationRail"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(railWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(4);
    for (const QString &icon : iconNames) {
        auto *destination = new RailDestination(icon, this);
        // Taken before the append, so the first destination gets 0; the lambda keeps its own copy.
        const int index = static_cast<int>(m_destinations.size());
        connect(destination, &QAbstractButton::clicked, this,
                [this, index] { emit destinationSelected(index); });
        m_destinations.append(destination);
        layout->addWidget(destination);
    }
    layout->addStretch();
}

void NavigationRail::setLabels(const QStringList &labels)
{
    for (int i = 0; i < m_destinations.size(); ++i) {
        // A list shorter than the rail gives the remaining destinations empty labels.
        m_destinations[i]->setText(labels.value(i));
        m_destinations[i]->setAccessibleName(labels.value(i));
    }
}

void NavigationRail::setSelectedIndex(int index)
{
    // An index outside the rail, such as -1, deselects every destination, and selectedIndex then
    // returns -1.
    for (int i = 0; i < m_destinations.size(); ++i)
        m_destinations[i]->setSelected(i == index);
}

int NavigationRail::selectedIndex() const
{
    for (int i = 0; i < m_destinations.size(); ++i) {
        if (m_destinations[i]->isSelected())
            return i;
    }
    return -1;
}

} // namespace Root
