// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/service/cloudclient.h"

#include "app/core/buildinfo.h"
#include "app/core/errorcodes.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <string>

using namespace Qt::StringLiterals;

namespace Service {

// Sends each service call as one HTTP POST, with the action and parameters in the query, and turns
// the answer into typed values or exceptions. The public calls build parameters or a JSON body,
// await post, and read the answer through json and the required readers. post copies what it needs
// from the shared state before it waits; login and logout hold that state themselves, because they
// write the token after the wait. A failed exchange or an error answer surfaces as CloudException,
// an answer lacking an expected field as AnswerError.
struct CloudClient::State
{
    QString baseUrl;
    QString token;
    std::chrono::milliseconds timeout;
    std::function<void()> onUpdateRequired;
};

namespace {

// Set on a reply by its own timer, so that post can tell a time-out from any other cancelled
// request.
constexpr char timedOutProperty[] = "korvaneTimedOut";

// Replies belong to one manager that lives as long as the application, never to a page or a
// client, so every awaited reply finishes even when its caller has gone.
QNetworkAccessManager *networkManager()
{
    // Turns null when the application deletes the manager, so a later call makes a new one instead
    // of using a dangling pointer. A QObject and its parent must share a thread, so the first call
    // has to come from the application's thread.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        // A redirect is an answer like any other: following it could carry the token elsewhere.
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return manager;
}

// Deletes a finished reply on every way out of the request.
class ReplyGuard final
{
public:
    explicit ReplyGuard(QNetworkReply *reply) : m_reply(reply) {}
    ~ReplyGuard()
    {
        // The reply may already have been destroyed during the wait, in which case nothing is left
        // to do. Deletion is deferred because the coroutine can be resumed from inside one of the
        // reply's own signals.
        if (m_reply)
            m_reply->deleteLater();
    }
    Q_DISABLE_COPY_MOVE(ReplyGuard)

private:
    QPointer<QNetworkReply> m_reply;
};

// Strict UTF-8, then JSON; empty when the body is neither.
std::optional<QJsonDocument> parseJson(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    // The decoder replaces invalid bytes instead of stopping, so without this test a damaged body
    // could still parse as JSON with altered text.
    if (decoder.hasError())
        return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An empty body fails here too. A top-level array passes, which is why callers still test for
    // an object.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// Failures of the exchange itself, as opposed to the error Qt derives from an answer's status.
bool isTransportFailure(QNetworkReply::NetworkError error, int status)
{
    // Without a status line no answer arrived; the missing attribute converts to 0.
    if (status <= 0)
        return true;
    if (error == QNetworkReply::NoError)
        return false;
    // These comparisons rely on the numeric grouping of Qt's error enum: connection errors lie
    // below 101, proxy errors from 101 to 199. A 404 answer gives error 203, passes both tests and
    // ends as false, so its body is still read as an error answer.
    if (error < QNetworkReply::ProxyConnectionRefusedError) // connection, TLS, time-out, cancel
        return true;
    if (error <= QNetworkReply::UnknownProxyError) // a 407 answer is still an answer
        return status != 407;
    // A 400 answer gives ProtocolInvalidOperationError, which is deliberately not matched here;
    // adding it would hide the code and detail the service sent.
    return error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

QString timeoutText(std::chrono::milliseconds limit)
{
    // Whole seconds only, so nothing is rounded away: 15000 ms reads as 15 seconds, 1500 ms stays
    // 1500 ms.
    if (limit.count() % 1000 == 0)
        return QStringLiteral("No answer within %1 seconds").arg(limit.count() / 1000);
    return QStringLiteral("No answer within %1 ms").arg(limit.count());
}

// Never returns. A body that is no JSON object becomes server_error with the status as text, so a
// 502 with an HTML page reads "HTTP 502". An object without a usable code becomes server_error
// with its detail, and one with a code passes that code on.
[[noreturn]] void failErrorAnswer(const CloudAnswer &answer, const std::function<void()> &onUpdateRequired)
{
    const QString statusText = QStringLiteral("HTTP %1").arg(answer.status);
    const std::optional<QJsonDocument> document = parseJson(answer.body);
    if (!document || !document->isObject())
        throw Core::CloudException(QString(Core::ErrorCode::server_error), answer.status, statusText);

    const QJsonObject object = document->object();
    // A missing field reads as undefined, so the isString tests cover both absence and a wrong
    // type.
    const QJsonValue error = object.value(u"error");
    const QJsonValue detail = object.value(u"detail");
    // A detail of another type carries nothing the user could read.
    const QString detailText = detail.isString() ? detail.toString() : QString();
    // An empty code names nothing a caller could react to.
    if (!error.isString() || error.toString().isEmpty())
        throw Core::CloudException(QString(Core::ErrorCode::server_error), answer.status, detailText);

    const QString code = error.toString();
    // The hook runs before the throw, so the caller still receives the exception afterwards. An
    // unset hook is skipped, since calling an empty std::function throws.
    if (code == Core::ErrorCode::update_required && onUpdateRequired)
        onUpdateRequired();
    const QJsonValue reason = object.value(u"reason");
    throw Core::CloudException(code, answer.status, detailText,
                               reason.isString() ? reason.toString() : QString());
}

// Only a missing field or another type throws; an empty text is returned as it is.
QString requiredText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString())
        throw Core::AnswerError(std::string("The answer has no text \"") + key + '"');
    return value.toString();
}

// An empty list is a valid answer, while a missing one throws.
QJsonArray requiredArray(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isArray())
        throw Core::AnswerError(std::string("The answer has no list \"") + key + '"');
    return value.toArray();
}

QJsonObject requiredObject(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isObject())
        throw Core::AnswerError(std::string("The answer has no object \"") + key + '"');
    return value.toObject();
}

// The error names the list, because an element has no key of its own.
QJsonObject elementObject(const QJsonValue &value, const char *what)
{
    if (!value.isObject())
        throw Core::AnswerError(std::string("An element of \"") + what + "\" is not an object");
    return value.toObject();
}

TextPairs fileParams(const QString &category, const QString &name)
{
    return {{QStringLiteral("category"), category}, {QStringLiteral("name"), name}};
}

TextPairs versionParams(const QString &category, const QString &name, qint64 versionId)
{
    TextPairs params = fileParams(category, name);
    params.append({QStringLiteral("version"), QString::number(versionId)});
    return params;
}

// One malformed element fails the whole read, so a caller never gets a partial list.
QList<CloudVersion> versionList(const QJsonObject &object, const char *key)
{
    QList<CloudVersion> versions;
    for (const QJsonValue element : requiredArray(object, key))
        versions.append(CloudVersion::fromJson(elementObject(element, key)));
    return versions;
}

} // namespace

QByteArray CloudAnswer::header(QByteArrayView name) const
{
    // HTTP header names ignore case. The first match wins, and an absent header gives the same
    // empty result as one with an empty value.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// The state is shared so that a login or logout still waiting can write the token after the client
// is destroyed. The update hook starts empty.
CloudClient::CloudClient(QString baseUrl, QString token, std::chrono::milliseconds timeout)
    : m_state(std::make_shared<State>(State{std::move(baseUrl), std::move(token), timeout, {}}))
{
}

CloudClient::~CloudClient() = default;

QString CloudClient::baseUrl() const
{
    return m_state->baseUrl;
}

QString CloudClient::token() const
{
    return m_state->token;
}

bool CloudClient::hasToken() const
{
    return !m_state->token.isEmpty();
}

void CloudClient::setToken(QString token)
{
    // Counts for requests started afterwards; one already under way has its headers set.
    m_state->token = std::move(token);
}

std::chrono::milliseconds CloudClient::timeout() const
{
    return m_state->timeout;
}

void CloudClient::setOnUpdateRequired(std::function<void()> hook)
{
    // post copies the hook when it starts, so a request under way keeps the earlier one. It may
    // run after the client is gone and must not depend on it.
    m_state->onUpdateRequired = std::move(hook);
}

QString CloudClient::uri(const QString &action, const TextPairs &params) const
{
    QString base = m_state->baseUrl;
    // Drops any query or fragment from the base, so that the appended question mark starts the
    // only query: "service?x=1#y" is cut at index 7 to "service".
    const qsizetype end = base.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0)
        base.truncate(end);
    TextPairs all;
    all.reserve(params.size() + 1);
    all.append({QStringLiteral("action"), action});
    all.append(params);
    return base + u'?' + QString::fromLatin1(formQuery(all));
}

HeaderList CloudClient::headers(bool json) const
{
    HeaderList list;
    // Without a token the header is left out rather than sent empty.
    if (hasToken())
        list.append({QByteArrayLiteral("X-Auth-Token"), m_state->token.toUtf8()});
    list.append({QByteArrayLiteral("X-App-Build"), Core::buildNumberText().toLatin1()});
    list.append({QByteArrayLiteral("X-Client-Id"), windowId().toLatin1()});
    if (json)
        list.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    return list;
}

// Returns only for a 2xx status and throws CloudException otherwise. The parameters are taken by
// value because the coroutine must own them beyond the caller's temporaries.
QCoro::Task<CloudAnswer> CloudClient::post(QString action, std::optional<QByteArray> bytes,
                                           std::optional<TextPairs> jsonBody, TextPairs params,
                                           std::function<void(qint64, qint64)> onSent)
{
    // Everything is taken from the client before the first wait; the client may be gone after it.
    const std::chrono::milliseconds limit = m_state->timeout;
    const QString base = m_state->baseUrl;
    const std::function<void()> onUpdateRequired = m_state->onUpdateRequired;
    // Tested before the request is built, so a refused base sends nothing. The prefix match is
    // case-sensitive.
    if (!base.startsWith(u"https://") && !isLocal(base))
        throw Core::CloudException(QString(Core::ErrorCode::https_required));

    const QUrl url(uri(action, params), QUrl::TolerantMode);
    // QUrl can accept an address that has no host, hence the separate test.
    if (!url.isValid() || url.host().isEmpty())
        throw Core::CloudException(QString(Core::ErrorCode::no_connection), 0,
                                   u"Not a valid service address: "_s + base);

    QNetworkRequest request(url);
    // Every request stands alone: its connection closes after the answer instead of idling in a
    // cache, where it would hold a worker of the service.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    // The JSON content type is announced only when the JSON body is the one sent, matching the
    // choice below.
    for (const auto &[name, value] : headers(jsonBody.has_value() && !bytes))
        request.setRawHeader(name, value);
    QByteArray body;
    // Raw bytes win over a JSON body, even when they are empty. With neither, the request has an
    // empty body.
    if (bytes)
        body = *bytes;
    else if (jsonBody)
        body = jsonObjectText(*jsonBody);

    // Sent as a custom verb: for a plain post the HTTP layer would label every body without a
    // content type as a web form, and a server would then read form fields out of a workbook.
    QNetworkReply *reply = networkManager()->sendCustomRequest(request, "POST", body);
    const ReplyGuard guard(reply);
    // As a child of the reply the timer dies with it, so its handler cannot touch a deleted reply.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        // Must come before abort, which can emit finished at once and resume the coroutine that
        // reads this property.
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    timer->start(limit);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer,
                     [timer, limit, onSent](qint64 sent, qint64 total) {
                         // The limit bounds silence during an upload, not its whole length. With
                         // 30 s, partial progress at 25 s moves the deadline to 55 s; the last
                         // byte at 40 s leaves it there. Receiving the answer does not extend it,
                         // so a download has to finish within the limit.
                         if (sent > 0 && sent < total)
                             timer->start(limit);
                         // The total is not positive when the size is unknown or the body is
                         // empty, and then no progress is reported.
                         if (onSent && total > 0)
                             onSent(sent, total);
                     });

    // Created before the wait, so that it turns null if the reply is destroyed meanwhile. It has
    // to be tested before the timer or the reply is touched again, since both are gone then.
    const QPointer<QNetworkReply> watched(reply);
    co_await reply;
    if (!watched)
        throw Core::CloudException(QString(Core::ErrorCode::no_connection), 0,
                                   u"The request was cancelled"_s);
    // The reply is deleted later, not now, so a running timer could still fire on the finished
    // reply.
    timer->stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Comes before the transport test, because the abort also shows up as a transport failure and
    // would lose the text naming the limit.
    if (reply->property(timedOutProperty).toBool())
        throw Core::CloudException(QString(Core::ErrorCode::no_connection), 0, timeoutText(limit));
    if (isTransportFailure(reply->error(), status))
        throw Core::CloudException(QString(Core::ErrorCode::no_connection), 0, reply->errorString());

    CloudAnswer answer;
    answer.status = status;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.append({name, value});
    answer.body = reply->readAll();
    // Redirects are not followed, so a 3xx status is handled as an error answer as well.
    if (status < 200 || status > 299)
        failErrorAnswer(answer, onUpdateRequired);
    co_return answer;
}

QJsonObject CloudClient::json(const CloudAnswer &answer)
{
    const std::optional<QJsonDocument> document = parseJson(answer.body);
    // Carries status 0, unlike the exceptions made from error answers. A top-level array is
    // rejected too, because the callers read named fields.
    if (!document || !document->isObject())
        throw Core::CloudException(QString(Core::ErrorCode::server_error), 0, u"Not a JSON answer"_s);
    return document->object();
}

QCoro::Task<CloudUser> CloudClient::login(QString username, QString password)
{
    const std::shared_ptr<State> state = m_state;
    // Credentials go in the JSON body; passed as params they would become part of the address.
    TextPairs body{{u"username"_s, username}, {u"password"_s, password}};
    const CloudAnswer answer = co_await post(u"login"_s, std::nullopt, std::move(body));
    const QJsonObject object = json(answer);
    // A missing token throws before the assignment and keeps the old one. The token is stored
    // before the user is read, so it stays in place even if reading the user throws.
    state->token = requiredText(object, "token");
    co_return CloudUser::fromJson(requiredObject(object, "user"));
}

QCoro::Task<> CloudClient::logout()
{
    // Keeps the state alive over the wait, as in login. The token is cleared only afterwards,
    // because post needs it for the header, so a new login should start after this has finished.
    const std::shared_ptr<State> state = m_state;
    try {
        co_await post(u"logout"_s);
    } catch (const std::exception &) {
        // Logging out always succeeds locally; the token is forgotten whatever the service said.
    }
    state->token.clear();
}

QCoro::Task<QList<CloudUser>> CloudClient::users()
{
    const CloudAnswer answer = co_await post(u"users"_s);
    QList<CloudUser> list;
    // requiredArray returns the array by value, so the loop keeps it although the object it came
    // from is already gone.
    for (const QJsonValue element : requiredArray(json(answer), "users"))
        list.append(CloudUser::fromJson(elementObject(element, "users")));
    co_return list;
}

QCoro::Task<> CloudClient::createUser(QString username, QString password, bool admin)
{
    TextPairs body{
        {u"username"_s, username}, {u"password"_s, password}, {u"role"_s, admin ? u"admin"_s : u"user"_s}};
    // Any 2xx answer counts as success; its body is not read. The other calls without a result
    // work the same way.
    co_await post(u"user_create"_s, std::nullopt, std::move(body));
}

QCoro::Task<> CloudClient::deleteUser(QString username)
{
    TextPairs body{{u"username"_s, username}};
    co_await post(u"user_delete"_s, std::nullopt, std::move(body));
}

QCoro::Task<> CloudClient::setUserPassword(QString username, QString password)
{
    TextPairs body{{u"username"_s, username}, {u"password"_s, password}};
    co_await post(u"user_password"_s, std::nullopt, std::move(body));
}

QCoro::Task<> CloudClient::changePassword(QString oldPassword, QString newPassword)
{
    TextPairs body{{u"old_password"_s, oldPassword}, {u"new_password"_s, newPassword}};
    co_await post(u"change_password"_s, std::nullopt, std::move(body));
}

QCoro::Task<QList<CloudFile>> CloudClient::listFiles(QString category)
{
    TextPairs params{{u"category"_s, category}};
    // Both bodies are left out, so the category travels in the query and the POST itself is empty.
    const CloudAnswer answer = co_await post(u"list"_s, std::nullopt, std::nullopt, std::move(params));
    QList<CloudFile> files;
    for (const QJsonValue element : requiredArray(json(answer), "files"))
        files.append(CloudFile::fromJson(elementObject(element, "files")));
    co_return files;
}

QCoro::Task<> CloudClient::lock(QString category, QString name)
{
    // Unlike unlock, a failure reaches the caller, so a normal return means the service accepted
    // the lock.
    co_await post(u"lock"_s, std::nullopt, std::nullopt, fileParams(category, name));
}

QCoro::Task<> CloudClient::unlock(QString category, QString name)
{
    try {
        co_await post(u"unlock"_s, std::nullopt, std::nullopt, fileParams(category, name));
    } catch (const std::exception &) {
        // Nobody could act on it when an editor closes; the lock lapses on the service by itself.
    }
}

QCoro::Task<> CloudClient::deleteFile(QString category, QString name)
{
    co_await post(u"delete"_s, std::nullopt, std::nullopt, fileParams(category, name));
}

QCoro::Task<> CloudClient::rename(QString category, QString name, QString newFileName)
{
    TextPairs params = fileParams(category, name);
    params.append({u"new_name"_s, newFileName});
    co_await post(u"rename"_s, std::nullopt, std::nullopt, std::move(params));
}

QCoro::Task<DownloadedFile> CloudClient::download(QString category, QString name)
{
    const CloudAnswer answer =
        co_await post(u"download"_s, std::nullopt, std::nullopt, fileParams(category, name));
    // The body is the file itself, not JSON. The hash is passed on as received, without comparing
    // it with the bytes, and is empty when the header is absent.
    co_return DownloadedFile{answer.body, QString::fromUtf8(answer.header("x-file-hash"))};
}

QCoro::Task<CloudFile> CloudClient::upload(QString category, QString name, QByteArray bytes,
                                           UploadOptions options)
{
    TextPairs params = fileParams(category, name);
    // Both options are sent only when set, so the service can tell an upload without a known base
    // from one that names it.
    if (!options.baseHash.isEmpty())
        params.append({u"base_hash"_s, options.baseHash});
    if (options.overwrite)
        params.append({u"overwrite"_s, u"1"_s});
    // The bytes are the raw request body, sent without a content type, and the file is identified
    // by the query alone.
    const CloudAnswer answer = co_await post(u"upload"_s, std::move(bytes), std::nullopt, std::move(params),
                                             std::move(options.onSent));
    co_return CloudFile::fromJson(requiredObject(json(answer), "file"));
}

QCoro::Task<CloudFile> CloudClient::createFromTemplate(QString category, QString name)
{
    const CloudAnswer answer =
        co_await post(u"create_from_template"_s, std::nullopt, std::nullopt, fileParams(category, name));
    co_return CloudFile::fromJson(requiredObject(json(answer), "file"));
}

QCoro::Task<> CloudClient::releaseLock(QString category, QString name)
{
    co_await post(u"release_lock"_s, std::nullopt, std::nullopt, fileParams(category, name));
}

QCoro::Task<CloudFile> CloudClient::createMonthFile(QString category, QString name, QString from)
{
    TextPairs params = fileParams(category, name);
    params.append({u"from"_s, from});
    const CloudAnswer answer = co_await post(u"create_month_file"_s, std::nullopt, std::nullopt, params);
    co_return CloudFile::fromJson(requiredObject(json(answer), "file"));
}

QCoro::Task<FileHistory> CloudClient::history(QString category, QString name)
{
    const CloudAnswer answer =
        co_await post(u"versions"_s, std::nullopt, std::nullopt, fileParams(category, name));
    const QJsonObject object = json(answer);
    FileHistory history;
    // A missing or null file leaves current as it was constructed. Any other value that is not an
    // object throws AnswerError.
    if (const QJsonValue current = object.value(u"file"); !current.isNull() && !current.isUndefined())
        history.current = CloudFile::fromJson(requiredObject(object, "file"));
    history.kept = versionList(object, "versions");
    co_return history;
}

QCoro::Task<DownloadedFile> CloudClient::downloadVersion(QString category, QString name, qint64 versionId)
{
    // The same action as download; the version parameter alone selects the kept copy.
    const CloudAnswer answer =
        co_await post(u"download"_s, std::nullopt, std::nullopt, versionParams(category, name, versionId));
    co_return DownloadedFile{answer.body, QString::fromUtf8(answer.header("x-file-hash"))};
}

QCoro::Task<CloudFile> CloudClient::restoreVersion(QString category, QString name, qint64 versionId,
                                                   QString baseHash)
{
    TextPairs params = versionParams(category, name, versionId);
    // Sent even when empty, unlike in upload, which leaves out an empty hash.
    params.append({u"base_hash"_s, baseHash});
    const CloudAnswer answer = co_await post(u"restore"_s, std::nullopt, std::nullopt, std::move(params));
    co_return CloudFile::fromJson(requiredObject(json(answer), "file"));
}

QCoro::Task<QList<CloudVersion>> CloudClient::deletedFiles(QString category)
{
    TextPairs params{{u"category"_s, category}};
    const CloudAnswer answer = co_await post(u"deleted"_s, std::nullopt, std::nullopt, std::move(params));
    // Deleted files arrive in the same shape as kept versions, under another key.
    co_return versionList(json(answer), "deleted");
}

QCoro::Task<CloudFile> CloudClient::undelete(QString category, QString name, qint64 versionId)
{
    TextPairs params = fileParams(category, name);
    // Takes the same parameters as restoreVersion but without a base hash.
    params.append({u"version"_s, QString::number(versionId)});
    const CloudAnswer answer = co_await post(u"undelete"_s, std::nullopt, std::nullopt, std::move(params));
    co_return CloudFile::fromJson(requiredObject(json(answer), "file"));
}

} // namespace Service
