// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/packagedownload.h"

#include "app/update/laterdeleted.h"
#include "app/update/updateexception.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace Update {
namespace {

struct Transfer
{
    qint64 received = 0;
    bool headersSeen = false;
    qint64 expected = 0;
    qint64 bound = 0;
    bool failed = false;
};

// Reads the status and the announced size once they are in; false when the answer is not the package.
bool takeHeaders(QNetworkReply &reply, Transfer &transfer, qint64 feedSize, const DownloadLimits &limits)
{
    if (transfer.headersSeen)
        return true;
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return false;
    bool known = false;
    const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (limits.exact > 0 && known && length != limits.exact)
        return false;
    transfer.expected = known && length > 0 ? length : feedSize;
    transfer.bound = limits.exact > 0 ? limits.exact : bodyBound(transfer.expected, limits);
    transfer.headersSeen = true;
    return true;
}

// Passes on what has arrived; false once the body passes its bound or the sink fails.
bool takeBody(QNetworkReply &reply, Transfer &transfer, QIODevice &sink,
              const std::function<void(double)> &onFraction)
{
    const QByteArray piece = reply.readAll();
    if (piece.isEmpty())
        return true;
    if (transfer.received + piece.size() > transfer.bound || sink.write(piece) != piece.size())
        return false;
    transfer.received += piece.size();
    if (transfer.expected > 0 && onFraction)
        onFraction(static_cast<double>(transfer.received) / static_cast<double>(transfer.expected));
    return true;
}

} // namespace

qint64 bodyBound(qint64 announced, const DownloadLimits &limits)
{
    if (announced <= 0)
        return limits.ceiling;
    return std::min(announced + limits.overrun, limits.ceiling);
}

QCoro::Task<qint64> download(UpdateInfo info, QIODevice &sink, std::function<void(double)> onFraction,
                             DownloadLimits limits)
{
    // A client of its own, closed with this download: nothing of the service's requests comes along.
    const LaterDeleted<QNetworkAccessManager> manager(new QNetworkAccessManager);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(info.zipUrl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = manager->get(request);
    // The network layer stops reading while this much waits, so a fast host cannot fill the memory.
    reply->setReadBufferSize(limits.buffer);

    auto transfer = std::make_shared<Transfer>();
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, transfer] {
        transfer->failed = true;
        reply->abort();
    });
    timer->start(limits.headers);

    const qint64 feedSize = info.size;
    QIODevice *out = &sink;
    const auto onPiece = [reply, transfer, timer, feedSize, limits, onFraction, out] {
        if (transfer->failed)
            return;
        if (!takeHeaders(*reply, *transfer, feedSize, limits) ||
            !takeBody(*reply, *transfer, *out, onFraction)) {
            transfer->failed = true;
            reply->abort();
            return;
        }
        timer->start(limits.stall);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onPiece);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, onPiece);

    co_await reply;
    timer->stop();
    if (!transfer->failed && reply->error() == QNetworkReply::NoError &&
        takeHeaders(*reply, *transfer, feedSize, limits) && takeBody(*reply, *transfer, sink, onFraction) &&
        (limits.exact == 0 || transfer->received == limits.exact))
        co_return transfer->received;
    throw UpdateException(u"download_failed"_s);
}

} // namespace Update
