// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/updateinfo.h"

#include <QJsonValue>

#include <cmath>

namespace Update {
namespace {

// A JSON number truncated toward zero; nothing for another type or a value no build could have.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number) || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const QJsonObject &feed, const QString &origin)
{
    const std::optional<qint64> build = wholeNumber(feed.value(u"build"));
    const QJsonValue version = feed.value(u"version");
    const QJsonValue zip = feed.value(u"zip");
    const QJsonValue sha256 = feed.value(u"sha256");
    if (!build || !version.isString() || !zip.isString() || !sha256.isString())
        return std::nullopt;

    const QUrl zipUrl(origin + u'/' + zip.toString() + u"?b=" + QString::number(*build), QUrl::TolerantMode);
    if (!zipUrl.isValid() || zipUrl.host().isEmpty())
        return std::nullopt;

    UpdateInfo info;
    info.versionName = version.toString();
    info.buildNumber = *build;
    info.zipUrl = zipUrl;
    info.sha256 = sha256.toString().toLower();
    // Missing, null or unreadable: not announced.
    info.size = std::max<qint64>(0, wholeNumber(feed.value(u"size")).value_or(0));
    info.zipPath = zip.toString();
    // Programs without a key ignore it; one with a key offers no update without a valid one.
    info.releaseSignature = feed.value(u"release_signature").toString();
    return info;
}

} // namespace Update
