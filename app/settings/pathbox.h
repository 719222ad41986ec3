// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>
#include <QWidget>

class QPushButton;
class QToolButton;

namespace Ui {
class OutlinedField;
}

namespace Settings {

// A read-only field with its label that shows one path on one line, cut in the middle with an
// ellipsis when it is too long; beside it a Browse button and a clear button.
class PathBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PathBox)

public:
    explicit PathBox(QWidget *parent = nullptr);

    void setTexts(const QString &label, const QString &browse);
    // What the field shows in full (also its tooltip); empty for nothing.
    void setValue(const QString &value);
    [[nodiscard]] const QString &value() const { return m_value; }
    void setClearEnabled(bool enabled);

    [[nodiscard]] Ui::OutlinedField *field() const { return m_field; }
    [[nodiscard]] QPushButton *browseButton() const { return m_browse; }
    [[nodiscard]] QToolButton *clearButton() const { return m_clear; }

signals:
    void browseClicked();
    void clearClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValue();

    QString m_value;
    Ui::OutlinedField *m_field = nullptr;
    QPushButton *m_browse = nullptr;
    QToolButton *m_clear = nullptr;
};

} // namespace Settings
