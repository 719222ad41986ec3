// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QLineEdit>
#include <QString>

class QVariantAnimation;

namespace Ui {

// The program's text field: outlined in the accent (the theme draws the border), with a label that
// rests inside the empty field and floats above it, at the start, when the field has focus or text.
class OutlinedField final : public QLineEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutlinedField)

public:
    static constexpr int animationMs = 150;

    explicit OutlinedField(QWidget *parent = nullptr);
    explicit OutlinedField(const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    [[nodiscard]] const QString &label() const { return m_label; }
    // Whether the label is (or is moving) above the field.
    [[nodiscard]] bool isLabelFloating() const { return m_floating; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateFloating(bool animate);

    QString m_label;
    bool m_floating = false;
    qreal m_progress = 0; // 0: resting inside, 1: above the field
    QVariantAnimation *m_animation = nullptr;
};

} // namespace Ui
