// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/shortagechart.h"

#include "app/ui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Calculation {

namespace {

// Draws one bar per entry, in the order given to `setBars()`, as a row of name, bar and value
// text. The number of bars fixes the widget's height, so new bars call for a new layout as well as
// a repaint. Column widths are worked out afresh in each paint from the font and the current
// width, with bar lengths relative to the largest absolute value.
constexpr int rowHeight = 28;
constexpr int barHeight = 18;
constexpr int gap = 10;
constexpr int margin = 4;

} // namespace

ShortageChart::ShortageChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shortageChart"));
    // With a fixed vertical policy the layout takes the height from `sizeHint()`, which must
    // therefore fit all rows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShortageChart::setBars(const QList<Bar> &bars)
{
    if (bars == m_bars)
        return;
    m_bars = bars;
    updateGeometry();
    update();
}

QSize ShortageChart::sizeHint() const
{
    return {480, minimumSizeHint().height()};
}

QSize ShortageChart::minimumSizeHint() const
{
    // Three bars need 2 * 4 + 28 * 3 = 92 pixels.
    return {200, 2 * margin + rowHeight * int(m_bars.size())};
}

void ShortageChart::paintEvent(QPaintEvent *)
{
    if (m_bars.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const QRect area = rect().adjusted(margin, margin, -margin, -margin);

    // Names take at most a third of the width, values what their longest text needs.
    int nameWidth = 0;
    int valueWidth = 0;
    double largest = 0;
    for (const Bar &bar : m_bars) {
        nameWidth = std::max(nameWidth, metrics.horizontalAdvance(bar.name));
        valueWidth = std::max(valueWidth, metrics.horizontalAdvance(bar.text));
        largest = std::max(largest, std::fabs(bar.value));
    }
    // A pixel to spare, or eliding cuts a name that just fits.
    nameWidth = std::min(nameWidth + 2, area.width() / 3);
    const int barsLeft = area.left() + nameWidth + gap;
    // What names, value texts and two gaps leave over, never below 0. In a widget 480 wide with
    // `nameWidth` 100 and `valueWidth` 50, bars start at 114 and get 475 - 50 - 10 - 114 = 301
    // pixels.
    const int barsWidth = std::max(0, area.right() - valueWidth - gap - barsLeft);

    for (qsizetype i = 0; i < m_bars.size(); ++i) {
        const Bar &bar = m_bars.at(i);
        const int top = area.top() + int(i) * rowHeight;
        const QRect nameRect(area.left(), top, nameWidth, rowHeight);
        painter.setPen(Ui::Colors::softText);
        painter.drawText(nameRect, Qt::AlignRight | Qt::AlignVCenter,
                         metrics.elidedText(bar.name, Qt::ElideRight, nameWidth));

        // Dividing by a largest value of 0 or infinity would give no usable share, so all bars are
        // then drawn at full length.
        const double share = largest > 0 && std::isfinite(largest) ? std::fabs(bar.value) / largest : 1.0;
        // A tiny share still shows as 2 pixels. With 301 pixels, -25 beside a largest of -100
        // gives 0.25 * 301, rounded to 75.
        const int length = std::max(2, int(std::lround(share * barsWidth)));
        const QRectF barRect(barsLeft, top + (rowHeight - barHeight) / 2.0, length, barHeight);
        QPainterPath path;
        path.addRoundedRect(barRect, 3, 3);
        painter.fillPath(path, Ui::Colors::statusError);

        painter.setPen(Qt::white);
        painter.drawText(QRect(barsLeft + length + gap, top, valueWidth + gap, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, bar.text);
    }
}

} // namespace Calculation
