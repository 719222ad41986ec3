// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/updateinfo.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace Update {

struct FeedCheckOptions
{
    // Scheme and host of the web site; plain http only for this machine.
    QString origin;
    qint64 currentBuild = 0;
    // For the whole exchange, body included.
    std::chrono::milliseconds limit{std::chrono::seconds(15)};

    // The configured web host and this build.
    [[nodiscard]] static FeedCheckOptions standard();
};

// "version.json?t=<milliseconds>" below the origin; the time keeps every cache out of the way.
[[nodiscard]] QString feedUrl(const QString &origin, qint64 nowMs);

// The feed's offer when it names a build newer than this one. Never fails: no connection, a slow,
// refused or unreadable answer all count as no update.
[[nodiscard]] QCoro::Task<std::optional<UpdateInfo>>
checkForUpdate(FeedCheckOptions options = FeedCheckOptions::standard());

} // namespace Update
