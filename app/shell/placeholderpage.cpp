// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/shell/placeholderpage.h"

#include "app/shell/apptexts.h"
#include "app/shell/materialicons.h"
#include "app/shell/settings.h"
#include "app/shell/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Shell {

PlaceholderPage::PlaceholderPage(QString (*titleOf)(const AppTexts &), QWidget *parent)
    : AppPage(parent), m_titleOf(titleOf), m_title(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(QStringLiteral("font-size: 22px; color: #6B707A;"));
    layout->addWidget(m_title);
}

void PlaceholderPage::setContext(const AppContext &context)
{
    m_title->setText(m_titleOf(*context.texts));
}

PlaceholderLoginView::PlaceholderLoginView(QWidget *parent)
    : LoginView(parent), m_logo(new QLabel(this)), m_logIn(new QPushButton(this)),
      m_language(new QPushButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    m_logo->setPixmap(logoPixmap(120, devicePixelRatioF()));
    m_logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_logo);
    layout->addSpacing(24);
    m_logIn->setFixedSize(420, 48);
    m_logIn->setEnabled(false);
    layout->addWidget(m_logIn, 0, Qt::AlignHCenter);
    setButtonVariant(m_language, "text");
    layout->addWidget(m_language, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The callback is looked up at the click, so the latest inputs count; while it is unset the
    // click does nothing.
    connect(m_language, &QPushButton::clicked, this, [this] {
        if (m_inputs.onToggleLanguage)
            m_inputs.onToggleLanguage();
    });
}

// Both pointers, texts and settings, are dereferenced here and must be set. The language button
// names the language to switch to: isRussian gives "English".
void PlaceholderLoginView::setInputs(const LoginInputs &inputs)
{
    m_inputs = inputs;
    m_logIn->setText(inputs.texts->logIn);
    // The two language labels are fixed words, not catalogue texts.
    m_language->setText(inputs.settings->isRussian ? QStringLiteral("English") : QStringLiteral("Русский"));
}

} // namespace Shell
