// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/updatecheck.h"

#include "app/core/buildinfo.h"
#include "app/core/webhost.h"
#include "app/service/cloudprotocol.h"
#include "app/update/laterdeleted.h"
#include "app/update/releasesignature.h"

#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace Update {

FeedCheckOptions FeedCheckOptions::standard()
{
    FeedCheckOptions options;
    options.origin = Core::webOrigin();
    options.currentBuild = Core::buildNumber;
    options.publicKey = buildPublicKey();
    return options;
}

QString feedUrl(const QString &origin, qint64 nowMs)
{
    return origin + u"/version.json?t=" + QString::number(nowMs);
}

QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(FeedCheckOptions options)
{
    if (!options.origin.startsWith(u"https://") && !Service::isLocal(options.origin))
        co_return std::nullopt;
    const QUrl url(feedUrl(options.origin, QDateTime::currentMSecsSinceEpoch()), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        co_return std::nullopt;

    // A manager of its own: nothing of the service's requests (token, build, client id) comes along.
    const LaterDeleted<QNetworkAccessManager> manager(new QNetworkAccessManager);
    // A redirect is an answer that is not 200.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager->get(request);
    QTimer::singleShot(options.limit, reply, &QNetworkReply::abort);
    // A feed is a few hundred bytes: a longer one is stopped as soon as it shows, so a hostile host
    // cannot fill the memory.
    reply->setReadBufferSize(4 * options.maxFeedBytes);
    const auto oversized = std::make_shared<bool>(false);
    const qint64 maxBytes = options.maxFeedBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, oversized, maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes) {
                             *oversized = true;
                             reply->abort();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, oversized, maxBytes] {
        if (reply->bytesAvailable() > maxBytes) {
            *oversized = true;
            reply->abort();
        }
    });
    co_await reply;

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool complete = reply->error() == QNetworkReply::NoError && status == 200 && !*oversized &&
                          reply->bytesAvailable() <= options.maxFeedBytes;
    const QByteArray body = complete ? reply->readAll() : QByteArray();
    if (!complete)
        co_return std::nullopt;

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return std::nullopt;
    std::optional<UpdateInfo> info = UpdateInfo::fromJson(document.object(), options.origin);
    if (!info || info->buildNumber <= options.currentBuild)
        co_return std::nullopt;
    // Build, version, package, size and digest come from the publisher together, or not at all.
    if (!options.publicKey.isEmpty() && !releaseSignatureMatches(*info, options.publicKey))
        co_return std::nullopt;
    co_return info;
}

} // namespace Update
