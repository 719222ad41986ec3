// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/testsupport/scriptedhttpserver.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace TestSupport {

namespace {

// Listens on the loopback address, records each complete request and replies with answers queued
// beforehand, or with the fallback once the queue is empty. readFrom joins new bytes to what its
// socket had left over, takeRequest cuts whole requests off the front, and answer writes the reply
// in the manner of its kind. All this is driven by signals, so the thread's event loop has to run,
// and an answer must be queued before its request is complete.
constexpr char bufferProperty[] = "scriptedRequestBuffer";
// A request head larger than this is not a request this server is meant to read.
constexpr qsizetype maxHeadSize = 1 << 20;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Parses a complete request from the front of buffer; false while more bytes are needed.
bool takeRequest(QByteArray &buffer, RecordedRequest &request)
{
    // Until head and body are both complete, buffer and request stay untouched, so the next call
    // can parse from the start with more bytes.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // value() gives an empty array for a missing part, so a malformed request line is recorded
    // with an empty method or target.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest parsed;
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    // Stays 0 without a readable Content-Length, which means an empty body; if the header is
    // repeated, the last one counts.
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        parsed.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // With the head ending at 40 and a length of 10, the body starts at 44 and 54 bytes are
    // needed. A buffer of 60 leaves 6 bytes for the next request.
    const qsizetype bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < contentLength)
        return false;
    parsed.body = buffer.mid(bodyStart, contentLength);
    buffer.remove(0, bodyStart + contentLength);
    request = std::move(parsed);
    return true;
}

} // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a missing header from an empty one, for both of which header() returns an empty value.
bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// For "/api.php?action=list" this is "action=list", still percent-encoded as it was sent.
QByteArray RecordedRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

ScriptedAnswer ScriptedAnswer::json(int status, QByteArray body)
{
    return raw(status, std::move(body), {{"Content-Type", "application/json"}});
}

ScriptedAnswer ScriptedAnswer::serviceError(int status, const QString &code, const QString &detail)
{
    const QJsonObject object{{QStringLiteral("error"), code}, {QStringLiteral("detail"), detail}};
    return json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ScriptedAnswer ScriptedAnswer::html(int status, QByteArray body)
{
    return raw(status, std::move(body), {{"Content-Type", "text/html"}});
}

ScriptedAnswer ScriptedAnswer::empty(int status)
{
    return raw(status, {});
}

ScriptedAnswer ScriptedAnswer::raw(int status, QByteArray body, HeaderPairs headers)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

ScriptedAnswer ScriptedAnswer::notJson()
{
    return html(200, "<html><body>Welcome</body></html>");
}

ScriptedAnswer ScriptedAnswer::listingWithoutFiles()
{
    return json(200, R"({"items":[]})");
}

ScriptedAnswer ScriptedAnswer::listingWithFileWithoutSize()
{
    return json(200, R"({"files":[{"name":"a.xlsx","modified":"2026-03-05T14:07:00Z","hash":"h"}]})");
}

ScriptedAnswer ScriptedAnswer::withoutLength(int status, QByteArray body)
{
    ScriptedAnswer answer = raw(status, std::move(body));
    // The client then learns where the body ends only from the closing of the connection.
    answer.sendContentLength = false;
    return answer;
}

ScriptedAnswer ScriptedAnswer::stalling(QByteArray firstPart, HeaderPairs headers)
{
    ScriptedAnswer answer = raw(200, std::move(firstPart), std::move(headers));
    // The first part goes out without a length and the connection stays open, so the client keeps
    // waiting for more.
    answer.kind = Kind::Stall;
    return answer;
}

ScriptedAnswer ScriptedAnswer::endless(QByteArray piece, qint64 limit, HeaderPairs headers)
{
    ScriptedAnswer answer = raw(200, std::move(piece), std::move(headers));
    answer.kind = Kind::Endless;
    answer.endlessLimit = limit;
    return answer;
}

ScriptedAnswer ScriptedAnswer::hangUp()
{
    ScriptedAnswer answer;
    answer.kind = Kind::HangUp;
    return answer;
}

ScriptedAnswer ScriptedAnswer::silent()
{
    ScriptedAnswer answer;
    answer.kind = Kind::Silent;
    return answer;
}

ScriptedAnswer ScriptedAnswer::delayedBy(std::chrono::milliseconds wait) const
{
    ScriptedAnswer answer = *this;
    answer.delay = wait;
    return answer;
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QObject(parent), m_fallback(ScriptedAnswer::empty(200))
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
    // Port 0 takes any free port, which port() then reports. A failure to listen shows only
    // through isListening().
    m_server.listen(QHostAddress::LocalHost, 0);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

bool ScriptedHttpServer::isListening() const
{
    return m_server.isListening();
}

quint16 ScriptedHttpServer::port() const
{
    return m_server.serverPort();
}

QString ScriptedHttpServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString ScriptedHttpServer::apiUrl() const
{
    return origin() + QStringLiteral("/api.php");
}

void ScriptedHttpServer::enqueue(ScriptedAnswer answer)
{
    m_queue.append(std::move(answer));
}

void ScriptedHttpServer::setFallback(ScriptedAnswer answer)
{
    m_fallback = std::move(answer);
}

const QList<RecordedRequest> &ScriptedHttpServer::requests() const
{
    return m_requests;
}

RecordedRequest ScriptedHttpServer::lastRequest() const
{
    return m_requests.isEmpty() ? RecordedRequest() : m_requests.constLast();
}

void ScriptedHttpServer::clearRequests()
{
    m_requests.clear();
}

void ScriptedHttpServer::accept()
{
    // One newConnection signal can stand for several waiting sockets, so they are taken until none
    // is left.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Sockets are children of the listening server, so they go with it.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Deletion waits for the event loop, so a handler that has just closed the socket can
        // still use it until it returns.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedHttpServer::readFrom(QTcpSocket *socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    RecordedRequest request;
    // One read may bring several requests or only part of one; what is left after the loop is kept
    // for the next read.
    while (takeRequest(buffer, request)) {
        m_requests.append(request);
        // Chosen before requestReceived goes out, so an answer enqueued in a directly connected
        // slot serves the next request, not this one.
        const ScriptedAnswer scripted = m_queue.isEmpty() ? m_fallback : m_queue.takeFirst();
        emit requestReceived();
        if (scripted.delay.count() > 0) {
            const QPointer<QTcpSocket> watched(socket);
            // The socket is the timer's context, so nothing is sent once it has been destroyed.
            // The answer is captured by value because the local one is gone by then. Other
            // requests are still handled during the wait.
            QTimer::singleShot(scripted.delay, socket, [this, watched, scripted] {
                if (watched)
                    answer(watched, scripted);
            });
        } else {
            answer(socket, scripted);
        }
        // An ordinary answer or a hang-up has begun to close the connection, so further requests
        // in the buffer are dropped.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    // Limits only a head that does not end; a large body still arriving after a complete head is
    // kept.
    if (buffer.size() > maxHeadSize && !buffer.contains("\r\n\r\n"))
        socket->abort();
    else
        socket->setProperty(bufferProperty, buffer);
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const ScriptedAnswer &scripted)
{
    switch (scripted.kind) {
    case ScriptedAnswer::Kind::Silent:
        return;
    case ScriptedAnswer::Kind::HangUp:
        socket->abort();
        return;
    case ScriptedAnswer::Kind::Answer:
    case ScriptedAnswer::Kind::Stall:
    case ScriptedAnswer::Kind::Endless:
        break;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(scripted.status) + ' ' + reasonPhrase(scripted.status) + "\r\n";
    for (const auto &[name, value] : scripted.headers)
        out += name + ": " + value + "\r\n";
    // Stalled and endless answers carry no length, as it would tell the client how much to expect.
    if (scripted.kind == ScriptedAnswer::Kind::Answer && scripted.sendContentLength)
        out += "Content-Length: " + QByteArray::number(scripted.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (scripted.kind == ScriptedAnswer::Kind::Endless) {
        socket->write(out);
        feedEndlessly(socket, scripted);
        return;
    }
    out += scripted.body;
    // Queued only; disconnectFromHost still lets these bytes go out before it closes.
    socket->write(out);
    if (scripted.kind == ScriptedAnswer::Kind::Answer)
        socket->disconnectFromHost();
}

void ScriptedHttpServer::feedEndlessly(QTcpSocket *socket, const ScriptedAnswer &scripted)
{
    // An empty piece would never raise the count towards the limit. The headers have gone out by
    // now and the connection stays open.
    if (scripted.body.isEmpty())
        return;
    // A new piece whenever the last has gone out, so the client reads as fast as it can and the
    // server holds little.
    auto sent = std::make_shared<qint64>(0);
    const auto more = [this, socket, sent, piece = scripted.body, limit = scripted.endlessLimit] {
        // With a piece of 1000 bytes, feeding pauses while more than 4000 are waiting; a later
        // bytesWritten resumes it.
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 4 * piece.size())
            return;
        // Checked before each piece, so the total can pass the limit: pieces of 1000 with a limit
        // of 2500 send 3000.
        if (*sent >= limit) {
            socket->disconnectFromHost();
            return;
        }
        const qint64 written = socket->write(piece);
        *sent += written;
        // Adds up over all endless answers of this server, while sent belongs to one.
        m_endlessSent += written;
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // The first piece is sent by hand; after that each bytesWritten asks for the next.
    more();
}

} // namespace TestSupport
