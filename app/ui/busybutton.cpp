// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/busybutton.h"

#include "app/ui/busyindicator.h"

#include <QHBoxLayout>

namespace Ui {

// The setters store a label and a busy flag, and refresh() derives the enabled state, the text and
// the spinner from them.
BusyButton::BusyButton(QWidget *parent) : QPushButton(parent)
{
    // The theme's "large" buttons are stadiums of this height.
    setProperty("large", true);
    setFixedHeight(fixedHeight);
    setCursor(Qt::PointingHandCursor);
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_spinner = new BusyIndicator(22, 2, this);
    box->addWidget(m_spinner, 0, Qt::AlignCenter);
    refresh();
}

void BusyButton::setLabel(const QString &label)
{
    m_label = label;
    refresh();
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void BusyButton::refresh()
{
    // A disabled button emits no clicked, so a second click can't start the work again.
    setEnabled(!m_busy);
    // m_label keeps the text meanwhile; one set while busy appears when the work ends.
    setText(m_busy ? QString() : m_label);
    m_spinner->setVisible(m_busy);
}

} // namespace Ui
