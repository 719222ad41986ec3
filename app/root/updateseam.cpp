// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/updateseam.h"

#include "app/core/apptexts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Shell {

// Answers each update check with no offer and builds the screen shown when an update is required,
// a centred message above a retry button. The check finishes without waiting, the clean-up removes
// nothing, and the screen leaves the offer unused.
QCoro::Task<std::optional<UpdateOffer>> checkForUpdate()
{
    co_return std::nullopt;
}

void cleanUpOldFiles() {}

QWidget *makeUpdateScreen(QWidget *parent, const std::optional<UpdateOffer> &offer, const AppTexts &texts,
                          std::function<void()> onRetry)
{
    Q_UNUSED(offer);
    auto *screen = new QWidget(parent);
    auto *layout = new QVBoxLayout(screen);
    layout->addStretch();
    auto *message = new QLabel(texts.errors.value(QStringLiteral("update_required")), screen);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("font-size: 16px;"));
    layout->addWidget(message);
    layout->addSpacing(16);
    auto *retry = new QPushButton(texts.tryAgain, screen);
    // The connection owns the callback and ends with the screen. A click calls it without a test,
    // so onRetry must not be empty.
    QObject::connect(retry, &QPushButton::clicked, screen, [onRetry = std::move(onRetry)] { onRetry(); });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch();
    return screen;
}

} // namespace Shell
