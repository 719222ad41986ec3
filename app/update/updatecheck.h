// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/updateinfo.h"

#include <QByteArray>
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
    // The most a feed may hold; a longer answer is no update.
    qint64 maxFeedBytes = 16 * 1024;
    // The key the feed must be signed with; empty: unsigned feeds count.
    QByteArray publicKey;

    // The configured web host and this build.
    [[nodiscard]] static FeedCheckOptions standard();
};

// "version.json?t=<milliseconds>" below the origin; the time keeps every cache out of the way.
[[nodiscard]] QString feedUrl(const QString &origin, qint64 nowMs);

// The feed's offer when it names a build newer than this one and, in a build with a key, carries a
// valid release signature. Never fails: no connection, a slow, refused, oversized, unsigned or
// unreadable answer all count as no update.
[[nodiscard]] QCoro::Task<std::optional<UpdateInfo>>
checkForUpdate(FeedCheckOptions options = FeedCheckOptions::standard());

} // namespace Update
