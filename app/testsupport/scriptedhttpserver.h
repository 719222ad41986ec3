// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <utility>

class QTcpSocket;

namespace TestSupport {

using HeaderPairs = QList<std::pair<QByteArray, QByteArray>>;

// One request as it arrived on the wire.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target;   // "/api.php?action=list&category=akt"
    HeaderPairs headers; // in the order sent
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when missing.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] bool hasHeader(QByteArrayView name) const;
    // The raw query, after "?".
    [[nodiscard]] QByteArray query() const;
};

// What the server does with one request.
struct ScriptedAnswer
{
    enum class Kind
    {
        Answer,  // send status, headers and body
        HangUp,  // close the connection without a word
        Silent,  // keep the connection open and never answer
        Stall,   // send status, headers and body, then keep the connection open without a word more
        Endless, // send status and headers, then the body over and over until the client hangs up
    };

    Kind kind = Kind::Answer;
    int status = 200;
    HeaderPairs headers;
    QByteArray body;
    std::chrono::milliseconds delay{0}; // wait this long before answering
    // Answer only: without it the end of the body is the end of the connection.
    bool sendContentLength = true;
    // Endless only: the most it ever sends, so a test that goes wrong still ends.
    qint64 endlessLimit = qint64(256) << 20;

    // A JSON answer ("Content-Type: application/json").
    static ScriptedAnswer json(int status, QByteArray body);
    // The service's error shape: {"error": code, "detail": detail}.
    static ScriptedAnswer serviceError(int status, const QString &code, const QString &detail = {});
    // A web server's own error page, as a proxy in front of the service would send.
    static ScriptedAnswer html(int status, QByteArray body = "<html><body>Error</body></html>");
    static ScriptedAnswer empty(int status);
    // Any bytes, with the given headers.
    static ScriptedAnswer raw(int status, QByteArray body, HeaderPairs headers = {});
    // Success answers that lack what an operation reads.
    static ScriptedAnswer notJson(); // a 200 with an HTML page
    static ScriptedAnswer listingWithoutFiles();
    static ScriptedAnswer listingWithFileWithoutSize();
    // A body that ends with the connection, with no Content-Length.
    static ScriptedAnswer withoutLength(int status, QByteArray body);
    // The headers (no Content-Length unless given) and the first part of a body that never ends.
    static ScriptedAnswer stalling(QByteArray firstPart, HeaderPairs headers = {});
    // A body of piece after piece without Content-Length, up to limit bytes.
    static ScriptedAnswer endless(QByteArray piece, qint64 limit, HeaderPairs headers = {});
    static ScriptedAnswer hangUp();
    static ScriptedAnswer silent();

    [[nodiscard]] ScriptedAnswer delayedBy(std::chrono::milliseconds wait) const;
};

// A tiny HTTP/1.1 server on 127.0.0.1 (a free port) that answers each request with the next
// scripted answer and records what it received. For tests of how a client copes with a service
// that misbehaves:
//   TestSupport::ScriptedHttpServer server;
//   server.enqueue(TestSupport::ScriptedAnswer::html(500));
//   Service::CloudClient client(server.apiUrl());
//   ... the next request gets the HTML page; later ones the fallback (an empty 200) ...
//   QCOMPARE(server.lastRequest().query(), "action=list&category=akt");
class ScriptedHttpServer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScriptedHttpServer)

public:
    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    // "http://127.0.0.1:PORT".
    [[nodiscard]] QString origin() const;
    // origin() + "/api.php".
    [[nodiscard]] QString apiUrl() const;

    // Answers are used in the order queued; when none is left, the fallback answers.
    void enqueue(ScriptedAnswer answer);
    void setFallback(ScriptedAnswer answer);

    [[nodiscard]] const QList<RecordedRequest> &requests() const;
    // The latest request; an empty record when none has come.
    [[nodiscard]] RecordedRequest lastRequest() const;
    void clearRequests();
    // How many body bytes endless answers have sent so far.
    [[nodiscard]] qint64 endlessBytesSent() const { return m_endlessSent; }

signals:
    void requestReceived();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const ScriptedAnswer &scripted);
    void feedEndlessly(QTcpSocket *socket, const ScriptedAnswer &scripted);

    QTcpServer m_server;
    QList<ScriptedAnswer> m_queue;
    ScriptedAnswer m_fallback;
    QList<RecordedRequest> m_requests;
    qint64 m_endlessSent = 0;
};

} // namespace TestSupport
