// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/placeholderpage.h"

#include "app/core/apptexts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Shell {

// Shows a single centred title, which stays empty until the first setContext call picks its text
// from the catalogue with titleOf.
PlaceholderPage::PlaceholderPage(QString (*titleOf)(const AppTexts &), QWidget *parent)
    : AppPage(parent), m_titleOf(titleOf), m_title(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setObjectName(QStringLiteral("placeholderTitle"));
    layout->addWidget(m_title);
}

void PlaceholderPage::setContext(const AppContext &context)
{
    // Picked again on each call, so the title follows the context's texts; neither titleOf nor
    // texts may be null.
    m_title->setText(m_titleOf(*context.texts));
}

} // namespace Shell
