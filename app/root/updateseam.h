// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QWidget;

namespace Shell {

struct AppTexts;

// What the update check yields when the feed offers a newer build. The self-update subsystem fills
// this in; until it exists the check never finds one.
struct UpdateOffer
{
};

// Reads the update feed; yields an offer only for a newer build and never fails.
[[nodiscard]] QCoro::Task<std::optional<UpdateOffer>> checkForUpdate();

// Removes what an earlier update left behind; never fails.
void cleanUpOldFiles();

// The screen that blocks the program until it is updated.
[[nodiscard]] QWidget *makeUpdateScreen(QWidget *parent, const std::optional<UpdateOffer> &offer,
                                        const AppTexts &texts, std::function<void()> onRetry);

} // namespace Shell
