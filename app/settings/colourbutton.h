// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QAbstractButton>
#include <QColor>

namespace Settings {

// An outlined button with a filled circle in its colour and a label; its border is drawn in that
// colour too, thick when the colour is the chosen one.
class ColourButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColourButton)

public:
    static constexpr int chosenBorder = 3;
    static constexpr int plainBorder = 1;

    ColourButton(const QColor &swatch, QWidget *parent = nullptr);

    [[nodiscard]] QColor swatch() const { return m_swatch; }
    [[nodiscard]] int borderWidth() const { return m_borderWidth; }
    void setChosen(bool chosen);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_swatch;
    int m_borderWidth = plainBorder;
};

} // namespace Settings
