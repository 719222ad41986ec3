// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace Update {

// A newer build as the update feed describes it.
struct UpdateInfo
{
    QString versionName;
    qint64 buildNumber = 0;
    QUrl zipUrl;
    QString sha256;  // lower case
    qint64 size = 0; // 0: not announced
    // The feed's "zip", verbatim: part of what the release signature covers.
    QString zipPath;
    // Base64 Ed25519 signature of releaseText (releasesignature.h); empty when the feed carries none.
    QString releaseSignature;

    // The record for a decoded feed whose package lives below origin ("https://host"); nothing when a
    // required member is missing or of the wrong type, or the package URL cannot be parsed.
    [[nodiscard]] static std::optional<UpdateInfo> fromJson(const QJsonObject &feed, const QString &origin);
};

} // namespace Update
