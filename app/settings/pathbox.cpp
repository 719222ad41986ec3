// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/pathbox.h"

#include "app/ui/materialicons.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace Settings {
namespace {

// Border and padding of an outlined field on both sides, with a little air.
constexpr int fieldInsets = 34;
// What the theme keeps above an outlined field for its floating label.
constexpr int fieldLabelRoom = 18;

} // namespace

PathBox::PathBox(QWidget *parent)
    : QWidget(parent), m_field(new Ui::OutlinedField(this)), m_browse(new QPushButton(this)),
      m_clear(new QToolButton(this))
{
    m_field->setObjectName(u"pathField"_s);
    m_field->setReadOnly(true);
    m_field->setFocusPolicy(Qt::ClickFocus);
    m_field->installEventFilter(this);
    m_browse->setObjectName(u"browseButton"_s);
    Ui::setButtonVariant(m_browse, "outlined");
    m_browse->setCursor(Qt::PointingHandCursor);
    m_clear->setObjectName(u"clearButton"_s);
    m_clear->setFont(Ui::materialIconFont(22));
    m_clear->setText(u"close"_s);
    m_clear->setFixedSize(40, 40);
    m_clear->setCursor(Qt::PointingHandCursor);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_field, 1);
    // The field keeps room above its border for the floating label; the buttons sit by the box.
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, fieldLabelRoom, 0, 0);
    buttons->setSpacing(4);
    buttons->addWidget(m_browse, 0, Qt::AlignVCenter);
    buttons->addWidget(m_clear, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);
    connect(m_browse, &QPushButton::clicked, this, &PathBox::browseClicked);
    connect(m_clear, &QToolButton::clicked, this, &PathBox::clearClicked);
}

void PathBox::setTexts(const QString &label, const QString &browse)
{
    m_field->setLabel(label);
    m_browse->setText(browse);
}

void PathBox::setValue(const QString &value)
{
    if (value == m_value && !m_field->text().isEmpty() == !value.isEmpty())
        return;
    m_value = value;
    m_field->setToolTip(value);
    showValue();
}

void PathBox::setClearEnabled(bool enabled)
{
    m_clear->setEnabled(enabled);
}

bool PathBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::Resize)
        showValue();
    return QWidget::eventFilter(watched, event);
}

void PathBox::showValue()
{
    const int room = std::max(0, m_field->width() - fieldInsets);
    m_field->setText(m_field->fontMetrics().elidedText(m_value, Qt::ElideMiddle, room));
    m_field->setCursorPosition(0);
}

} // namespace Settings
