// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

namespace Calculation {

// Horizontal bars of the largest shortages by value, most negative on top, each with its product
// and its value; painted here in the theme's colours, so no chart library is needed. Narrow
// widths cut the names, never the values.
class ShortageChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortageChart)

public:
    struct Bar
    {
        QString name;
        double value = 0; // below 0
        QString text;     // the value as shown

        friend bool operator==(const Bar &, const Bar &) = default;
    };

    explicit ShortageChart(QWidget *parent = nullptr);

    void setBars(const QList<Bar> &bars);
    [[nodiscard]] const QList<Bar> &bars() const { return m_bars; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Bar> m_bars;
};

} // namespace Calculation
