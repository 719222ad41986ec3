// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QPushButton>

namespace Ui {

class BusyIndicator;

// The large filled button of a form (Log in, Start): 48 pixels high, and while its work runs it is
// disabled and shows a small spinner in place of its text. Its look comes from the theme.
class BusyButton final : public QPushButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyButton)

public:
    static constexpr int fixedHeight = 48;

    explicit BusyButton(QWidget *parent = nullptr);

    // The text shown while the button is not busy.
    void setLabel(const QString &label);
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] BusyIndicator *spinner() const { return m_spinner; }

private:
    void refresh();

    QString m_label;
    bool m_busy = false;
    BusyIndicator *m_spinner = nullptr;
};

} // namespace Ui
