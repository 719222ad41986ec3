// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The client against a scripted HTTP server: what goes on the wire, and how every kind of bad or
// missing answer becomes a failure.
#include "app/core/buildinfo.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/taskwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <functional>
#include <iostream>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Core::CloudException;
using Service::CloudClient;
using TestSupport::runTask;
using TestSupport::ScriptedAnswer;
using TestSupport::ScriptedHttpServer;

namespace {

// Holds copies of the exception's values, so a test can compare them after the catch block has
// ended. The default status of -1 can't be mistaken for 0, which the tests expect when a request
// failed without an HTTP answer.
struct Failure
{
    QString error;
    int status = -1;
    QString detail;
};

// Runs the task and gives back its CloudException; fails the test if it succeeds.
template <typename T> std::optional<Failure> failureOf(QCoro::Task<T> task)
{
    try {
        // Only CloudException is turned into a value. Another type, such as Core::AnswerError
        // where it is not a CloudException, passes through and ends the test as an unexpected
        // exception.
        runTask(std::move(task));
    } catch (const CloudException &e) {
        return Failure{e.error(), e.status(), e.detail()};
    }
    // An empty optional means that the task succeeded. The caller has to turn that into a test
    // failure, as QVERIFY(failure) does, before it reads the fields.
    return std::nullopt;
}

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The number is read while the probe still listens;
    // its destructor then closes the port on return, so a later connection to that number is
    // refused.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One complete file object, put into listings and into the answers to uploads. readsAnswers and
// rawBodyIsSentAsIs compare against its values, so a change here has to be made there too.
const QByteArray fileJson =
    R"({"name":"Akt 2026-03.xlsx","size":4839,"modified":"2026-03-05T14:07:00Z","hash":"h1",)"
    R"("updated_by":"anna","open_by":"boris"})";

} // namespace

// Qt Test calls init() and cleanup() around every data row, not just around every function, so
// each row starts with a new server that has recorded no requests; the exact request counts below
// depend on that. The _data functions run before init(), so they can't ask m_server for its
// address. Rows that need it leave baseUrl empty, and the test function fills it in.
class TestCloudClient final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void operationsOnTheWire_data();
    void operationsOnTheWire();
    void rawBodyIsSentAsIs();
    void errorAnswers_data();
    void errorAnswers();
    void redirectIsNotFollowed();
    void updateRequiredCallsTheHookOnce();
    void otherErrorsLeaveTheHookAlone();
    void transportFailures_data();
    void transportFailures();
    void slowAnswerTimesOut();
    void plainHttpOnlyForLocalHosts_data();
    void plainHttpOnlyForLocalHosts();
    void answersLackingWhatIsRead_data();
    void answersLackingWhatIsRead();
    void readsAnswers();
    void downloadHashHeader_data();
    void downloadHashHeader();
    void loginSetsTokenAndFailedLoginKeepsIt();
    void logoutNeverFailsAndClearsToken_data();
    void logoutNeverFailsAndClearsToken();
    void unlockNeverFails_data();
    void unlockNeverFails();
    void clientGoneWhileRequestRuns();
    void clientIdIsPerProcess();

private:
    // Declared before the client, so that implicit destruction also takes the client down first.
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<CloudClient> m_client;
};

void TestCloudClient::init()
{
    m_server = std::make_unique<ScriptedHttpServer>();
    // A failed check returns from here and Qt Test skips the test function, so no test runs with a
    // null m_client.
    QVERIFY(m_server->isListening());
    // "tok" is the token that later tests look for in X-Auth-Token and in token().
    m_client = std::make_unique<CloudClient>(m_server->apiUrl(), u"tok"_s);
}

void TestCloudClient::cleanup()
{
    // The client goes first, so it never outlives the server it talks to.
    m_client.reset();
    m_server.reset();
}

// Each operation: one POST with the action and the parameters in order, and the JSON body with
// its keys in order.
void TestCloudClient::operationsOnTheWire_data()
{
    // The operation is a key into the map of calls in operationsOnTheWire(), so a new row needs an
    // entry there as well. The query is compared as raw bytes, which fixes both the order of the
    // parameters and their encoding.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("body");

    // Serves both as an empty request body and as an empty answer. An empty answer will do only
    // for operations that read nothing from it.
    const QByteArray none;
    // Uploads and template copies read the stored file from the answer, so their rows need a
    // "file" member; without one they end in Core::AnswerError.
    const QByteArray fileAnswer = "{\"file\":" + fileJson + "}";
    // The quotes in the password show that values are escaped: p "q" goes out as p \"q\". The
    // order of the keys matters too. QJsonObject sorts its keys and would put "password" before
    // "username", so its plain serialization would not match this row.
    QTest::newRow("login") << u"login"_s
                           << QByteArray(R"({"token":"t2","user":{"username":"anna","role":"user"}})")
                           << QByteArray("action=login")
                           << QByteArray(R"({"username":"anna","password":"p \"q\""})");
    QTest::newRow("users") << u"users"_s << QByteArray(R"({"users":[]})") << QByteArray("action=users")
                           << none;
    QTest::newRow("createUser admin")
        << u"createUser admin"_s << none << QByteArray("action=user_create")
        << QByteArray(R"({"username":"anna","password":"secret-1","role":"admin"})");
    QTest::newRow("createUser user") << u"createUser user"_s << none << QByteArray("action=user_create")
                                     << QByteArray(
                                            R"({"username":"anna","password":"secret-1","role":"user"})");
    QTest::newRow("deleteUser") << u"deleteUser"_s << none << QByteArray("action=user_delete")
                                << QByteArray(R"({"username":"anna"})");
    QTest::newRow("setUserPassword") << u"setUserPassword"_s << none << QByteArray("action=user_password")
                                     << QByteArray(R"({"username":"anna","password":"secret-2"})");
    QTest::newRow("changePassword") << u"changePassword"_s << none << QByteArray("action=change_password")
                                    << QByteArray(R"({"old_password":"old","new_password":"new-secret"})");
    QTest::newRow("listFiles") << u"listFiles"_s << QByteArray(R"({"files":[]})")
                               << QByteArray("action=list&category=akt") << none;
    QTest::newRow("lock") << u"lock"_s << none << QByteArray("action=lock&category=akt&name=Akt+2026-03.xlsx")
                          << none;
    QTest::newRow("unlock") << u"unlock"_s << none
                            << QByteArray("action=unlock&category=akt&name=Akt+2026-03.xlsx") << none;
    // The name begins with the Cyrillic letter U+0410, not the Latin A. Its UTF-8 bytes D0 90 are
    // percent-encoded and the blank becomes a plus sign, which gives %D0%90+1.xlsx.
    QTest::newRow("deleteFile") << u"deleteFile"_s << none
                                << QByteArray("action=delete&category=reports&name=%D0%90+1.xlsx") << none;
    // The ampersand inside the name has to go out as %26. Sent bare, it would end new_name after
    // "b+" and begin another parameter.
    QTest::newRow("rename") << u"rename"_s << none
                            << QByteArray("action=rename&category=akt&name=a.xlsx&new_name=b+%26+c.xlsx")
                            << none;
    QTest::newRow("download") << u"download"_s << QByteArray("PK")
                              << QByteArray("action=download&category=menu&name=menu.xlsx") << none;
    QTest::newRow("upload plain") << u"upload plain"_s << fileAnswer
                                  << QByteArray("action=upload&category=reports&name=r.xlsx")
                                  << QByteArray("PK\x03\x04");
    // Default options add neither base_hash nor overwrite, so the request is the same as that of a
    // plain upload.
    QTest::newRow("upload empty base hash")
        << u"upload empty base hash"_s << fileAnswer
        << QByteArray("action=upload&category=reports&name=r.xlsx") << QByteArray("PK\x03\x04");
    QTest::newRow("upload base hash")
        << u"upload base hash"_s << fileAnswer
        << QByteArray("action=upload&category=akt&name=r.xlsx&base_hash=abc") << QByteArray("PK\x03\x04");
    QTest::newRow("upload overwrite")
        << u"upload overwrite"_s << fileAnswer
        << QByteArray("action=upload&category=templates&name=akt.xlsx&overwrite=1")
        << QByteArray("PK\x03\x04");
    // With both options set, base_hash comes before overwrite.
    QTest::newRow("upload both") << u"upload both"_s << fileAnswer
                                 << QByteArray(
                                        "action=upload&category=akt&name=r.xlsx&base_hash=abc&overwrite=1")
                                 << QByteArray("PK\x03\x04");
    QTest::newRow("createFromTemplate")
        << u"createFromTemplate"_s << fileAnswer
        << QByteArray("action=create_from_template&category=ostatok&name=Leftover+2026-03.xlsx") << none;
    QTest::newRow("logout") << u"logout"_s << none << QByteArray("action=logout") << none;
}

void TestCloudClient::operationsOnTheWire()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);
    m_server->setFallback(ScriptedAnswer::json(200, answer));

    CloudClient &c = *m_client;
    const QByteArray bytes("PK\x03\x04");
    // Building the map sends nothing; only the chosen entry runs. The lambdas capture by
    // reference, which holds because they are called within this function. Results are dropped,
    // since this test looks only at the request.
    const std::map<QString, std::function<void()>> run{
        {u"login"_s, [&] { runTask(c.login(u"anna"_s, u"p \"q\""_s)); }},
        {u"users"_s, [&] { runTask(c.users()); }},
        {u"createUser admin"_s, [&] { runTask(c.createUser(u"anna"_s, u"secret-1"_s, true)); }},
        {u"createUser user"_s, [&] { runTask(c.createUser(u"anna"_s, u"secret-1"_s, false)); }},
        {u"deleteUser"_s, [&] { runTask(c.deleteUser(u"anna"_s)); }},
        {u"setUserPassword"_s, [&] { runTask(c.setUserPassword(u"anna"_s, u"secret-2"_s)); }},
        {u"changePassword"_s, [&] { runTask(c.changePassword(u"old"_s, u"new-secret"_s)); }},
        {u"listFiles"_s, [&] { runTask(c.listFiles(u"akt"_s)); }},
        {u"lock"_s, [&] { runTask(c.lock(u"akt"_s, u"Akt 2026-03.xlsx"_s)); }},
        {u"unlock"_s, [&] { runTask(c.unlock(u"akt"_s, u"Akt 2026-03.xlsx"_s)); }},
        {u"deleteFile"_s, [&] { runTask(c.deleteFile(u"reports"_s, u"А 1.xlsx"_s)); }},
        {u"rename"_s, [&] { runTask(c.rename(u"akt"_s, u"a.xlsx"_s, u"b & c.xlsx"_s)); }},
        {u"download"_s, [&] { runTask(c.download(u"menu"_s, u"menu.xlsx"_s)); }},
        {u"upload plain"_s, [&] { runTask(c.upload(u"reports"_s, u"r.xlsx"_s, bytes)); }},
        {u"upload empty base hash"_s,
         [&] { runTask(c.upload(u"reports"_s, u"r.xlsx"_s, bytes, Service::UploadOptions{})); }},
        {u"upload base hash"_s,
         [&] { runTask(c.upload(u"akt"_s, u"r.xlsx"_s, bytes, Service::UploadOptions::basedOn(u"abc"_s))); }},
        {u"upload overwrite"_s,
         [&] {
             runTask(c.upload(u"templates"_s, u"akt.xlsx"_s, bytes, Service::UploadOptions::replacing()));
         }},
        {u"upload both"_s,
         [&] {
             runTask(c.upload(u"akt"_s, u"r.xlsx"_s, bytes, Service::UploadOptions{u"abc"_s, true}));
         }},
        {u"createFromTemplate"_s,
         [&] { runTask(c.createFromTemplate(u"ostatok"_s, u"Leftover 2026-03.xlsx"_s)); }},
        {u"logout"_s, [&] { runTask(c.logout()); }},
    };
    // A row without an entry fails here with a clear message, instead of std::out_of_range from
    // at().
    QVERIFY(run.contains(operation));
    run.at(operation)();

    // Exactly one request: an operation may neither retry nor send a second request around the
    // first.
    QCOMPARE(m_server->requests().size(), 1);
    const TestSupport::RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, "/api.php?" + query);
    QCOMPARE(request.body, body);
    // The login row expects the old token as well: its answer brings "t2", but the request left
    // before that.
    QCOMPARE(request.header("X-Auth-Token"), QByteArray("tok"));
    QCOMPARE(request.header("X-App-Build"), QByteArray::number(Core::buildNumber));
    QCOMPARE(request.header("X-Client-Id"), Service::windowId().toLatin1());
    // An empty body still needs the header, with the value 0.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    // The first byte tells the kinds of body apart: JSON bodies start with a brace, workbooks with
    // "PK", and an empty body with nothing. Only the JSON ones carry a Content-Type.
    if (body.startsWith('{'))
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    else
        QVERIFY(!request.hasHeader("Content-Type"));
}

// A workbook goes out byte for byte, with no token header when the client has none.
void TestCloudClient::rawBodyIsSentAsIs()
{
    QByteArray bytes;
    // The pattern takes on each value from 0 to 250, so it holds zero bytes, line breaks and bytes
    // above 127: it starts 0, 31, 62, and at i = 9 it wraps from 279 to 28. It repeats every 251
    // bytes, which divides no power of two, so a lost or swapped block of such a size would show.
    // The largest product, 92999969, fits an int.
    for (int i = 0; i < 3000000; ++i)
        bytes += static_cast<char>((i * 31) % 251);
    m_server->setFallback(ScriptedAnswer::json(200, "{\"file\":" + fileJson + "}"));
    CloudClient anonymous(m_server->apiUrl());
    const Service::CloudFile stored = runTask(anonymous.upload(u"akt"_s, u"x.xlsx"_s, bytes));
    // The name comes from the answer and not from the call, which asked for "x.xlsx".
    QCOMPARE(stored.name, u"Akt 2026-03.xlsx"_s);
    const TestSupport::RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.body, bytes);
    QVERIFY(!request.hasHeader("X-Auth-Token"));
    QVERIFY(!request.hasHeader("Content-Type"));
}

void TestCloudClient::errorAnswers_data()
{
    // The rows follow one scheme. A body that is no JSON object gives "server_error" with the
    // detail "HTTP" and the status. A JSON object without a usable error code gives "server_error"
    // too, but keeps its own detail.
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");

    QTest::newRow("service code without detail")
        << ScriptedAnswer::json(403, R"({"error":"admin_only"})") << u"admin_only"_s << 403 << QString();
    QTest::newRow("locked with its holder")
        << ScriptedAnswer::serviceError(409, u"locked"_s, u"anna"_s) << u"locked"_s << 409 << u"anna"_s;
    QTest::newRow("expired login") << ScriptedAnswer::serviceError(401, u"not_logged_in"_s)
                                   << u"not_logged_in"_s << 401 << QString();
    // An unknown code is passed on unchanged together with its detail; it is not replaced by
    // "server_error".
    QTest::newRow("code the program does not know")
        << ScriptedAnswer::serviceError(400, u"quota"_s, u"full"_s) << u"quota"_s << 400 << u"full"_s;
    QTest::newRow("HTML 500") << ScriptedAnswer::html(500) << u"server_error"_s << 500 << u"HTTP 500"_s;
    QTest::newRow("empty 502") << ScriptedAnswer::empty(502) << u"server_error"_s << 502 << u"HTTP 502"_s;
    // The byte C3 opens a two-byte UTF-8 sequence that the quote after it doesn't complete. The
    // whole body then counts as unreadable, so no part of it is used as an error code.
    QTest::newRow("not UTF-8") << ScriptedAnswer::json(500, "{\"error\":\"\xC3\"}") << u"server_error"_s
                               << 500 << u"HTTP 500"_s;
    QTest::newRow("JSON array") << ScriptedAnswer::json(500, R"(["error"])") << u"server_error"_s << 500
                                << u"HTTP 500"_s;
    QTest::newRow("no error, with detail")
        << ScriptedAnswer::json(400, R"({"detail":"d"})") << u"server_error"_s << 400 << u"d"_s;
    // The body is a readable object, so a null detail comes out empty and does not fall back to
    // "HTTP 400".
    QTest::newRow("error null") << ScriptedAnswer::json(400, R"({"error":null,"detail":null})")
                                << u"server_error"_s << 400 << QString();
    QTest::newRow("error empty") << ScriptedAnswer::json(400, R"({"error":"","detail":"d"})")
                                 << u"server_error"_s << 400 << u"d"_s;
    QTest::newRow("error a number") << ScriptedAnswer::json(400, R"({"error":7,"detail":"d"})")
                                    << u"server_error"_s << 400 << u"d"_s;
    // A detail that is no string is dropped, while the error code beside it is still used.
    QTest::newRow("detail an object")
        << ScriptedAnswer::json(409, R"({"error":"locked","detail":{"who":"anna"}})") << u"locked"_s << 409
        << QString();
    // 199 and 300 lie just outside the range of success, 200 to 299, and pin down both of its
    // ends.
    QTest::newRow("status below 200")
        << ScriptedAnswer::empty(199) << u"server_error"_s << 199 << u"HTTP 199"_s;
    QTest::newRow("status 300") << ScriptedAnswer::empty(300) << u"server_error"_s << 300 << u"HTTP 300"_s;
}

void TestCloudClient::errorAnswers()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, error);
    QFETCH(int, status);
    QFETCH(QString, detail);
    // A fallback is not used up by the first request, so it answers both calls below.
    m_server->setFallback(answer);
    // Operations that read nothing and ones that read JSON fail alike.
    const std::optional<Failure> failure = failureOf(m_client->lock(u"akt"_s, u"a.xlsx"_s));
    QVERIFY(failure);
    QCOMPARE(failure->error, error);
    QCOMPARE(failure->status, status);
    QCOMPARE(failure->detail, detail);
    const std::optional<Failure> listing = failureOf(m_client->listFiles(u"akt"_s));
    QVERIFY(listing);
    QCOMPARE(listing->error, error);
    QCOMPARE(listing->status, status);
}

// A redirect could carry the token to another host; it is an error answer like any other.
void TestCloudClient::redirectIsNotFollowed()
{
    ScriptedHttpServer elsewhere;
    // The target is a real listening server, so a client that followed the redirect would leave a
    // request there. The empty list at the end shows that it did not.
    m_server->setFallback(ScriptedAnswer::raw(302, {}, {{"Location", elsewhere.apiUrl().toLatin1()}}));
    const std::optional<Failure> failure = failureOf(m_client->users());
    QVERIFY(failure);
    QCOMPARE(failure->error, u"server_error"_s);
    QCOMPARE(failure->status, 302);
    QCOMPARE(elsewhere.requests().size(), 0);
}

void TestCloudClient::updateRequiredCallsTheHookOnce()
{
    // The count runs through the whole function: listFiles makes it 1, lock 2 and unlock 3. The
    // other client and the client without a hook must leave it at 3.
    int calls = 0;
    // Starts as true and is cleared only by the second hook. When the catch block finds it false,
    // the hook must have run before the exception arrived.
    bool failedAfterTheHook = true;
    m_client->setOnUpdateRequired([&calls] { ++calls; });
    m_server->setFallback(ScriptedAnswer::json(409, R"({"error":"update_required"})"));
    const std::optional<Failure> failure = failureOf(m_client->listFiles(u"akt"_s));
    QVERIFY(failure);
    QCOMPARE(failure->error, u"update_required"_s);
    QCOMPARE(failure->status, 409);
    QCOMPARE(calls, 1);

    // The hook runs before the request fails, and for operations that swallow failures too.
    m_client->setOnUpdateRequired([&calls, &failedAfterTheHook] {
        ++calls;
        failedAfterTheHook = false;
    });
    try {
        runTask(m_client->lock(u"akt"_s, u"a.xlsx"_s));
    } catch (const CloudException &) {
        QVERIFY(!failedAfterTheHook);
    }
    // unlock() throws nothing here although the answer is an error, so the count is the only sign
    // that the hook was called.
    runTask(m_client->unlock(u"akt"_s, u"a.xlsx"_s));
    QCOMPARE(calls, 3);

    // The hook is the client's own: another client's answer leaves it alone.
    CloudClient other(m_server->apiUrl(), u"tok"_s);
    QCOMPARE(failureOf(other.users())->error, u"update_required"_s);
    QCOMPARE(calls, 3);

    // Without a hook the request still fails.
    m_client->setOnUpdateRequired({});
    QCOMPARE(failureOf(m_client->users())->error, u"update_required"_s);
    QCOMPARE(calls, 3);
}

void TestCloudClient::otherErrorsLeaveTheHookAlone()
{
    int calls = 0;
    m_client->setOnUpdateRequired([&calls] { ++calls; });
    // Queued answers are served in order, one for each request below. This one has the same status
    // as update_required but another code, so the status alone must not call the hook.
    m_server->enqueue(ScriptedAnswer::serviceError(409, u"changed"_s));
    // The word stands in the detail and not in the error, so it must not count.
    m_server->enqueue(ScriptedAnswer::json(400, R"({"detail":"update_required"})"));
    // An error member in a 200 answer is ignored, and the listing is read as usual.
    m_server->enqueue(ScriptedAnswer::json(200, R"({"error":"update_required","files":[]})"));
    QCOMPARE(failureOf(m_client->lock(u"akt"_s, u"a"_s))->error, u"changed"_s);
    QCOMPARE(failureOf(m_client->lock(u"akt"_s, u"a"_s))->error, u"server_error"_s);
    QVERIFY(runTask(m_client->listFiles(u"akt"_s)).isEmpty());
    QCOMPARE(calls, 0);
}

void TestCloudClient::transportFailures_data()
{
    // An empty baseUrl stands for the scripted server, whose address is not known until the test
    // function runs.
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("connection refused") << u"http://127.0.0.1:%1/api.php"_s.arg(closedPort()) << false;
    QTest::newRow("closed without an answer") << QString() << true;
    // The top-level domain .invalid is reserved and never resolves. The scheme is https so that
    // the row gets as far as name resolution; plain http to such a host would end in
    // "https_required" instead.
    QTest::newRow("name not resolved") << u"https://no-such-host.invalid/api.php"_s << false;
    QTest::newRow("no host at all") << u"https:///api.php"_s << false;
    // A local host is exempt from the https rule, so what is expected here is "no_connection".
    QTest::newRow("unknown scheme on a local host") << u"ftp://localhost:1/api.php"_s << false;
}

void TestCloudClient::transportFailures()
{
    QFETCH(QString, baseUrl);
    QFETCH(bool, hangUp);
    if (hangUp) {
        m_server->setFallback(ScriptedAnswer::hangUp());
        baseUrl = m_server->apiUrl();
    }
    // A limit well under the default, in case name resolution here has no server to ask.
    CloudClient client(baseUrl, u"tok"_s, 20s);
    const std::optional<Failure> failure = failureOf(client.listFiles(u"akt"_s));
    QVERIFY(failure);
    QCOMPARE(failure->error, u"no_connection"_s);
    // 0 stands for "no HTTP answer came". The detail is only checked for not being empty, because
    // its wording depends on the kind of failure.
    QCOMPARE(failure->status, 0);
    QVERIFY(!failure->detail.isEmpty());
}

void TestCloudClient::slowAnswerTimesOut()
{
    // The answer takes 5 s and the client waits 300 ms. The check for less than 4000 ms lies
    // between the two, so it passes only if the limit ended the request, with ample room for a
    // slow machine.
    m_server->setFallback(ScriptedAnswer::json(200, R"({"files":[]})").delayedBy(5s));
    CloudClient client(m_server->apiUrl(), {}, 300ms);
    QCOMPARE(client.timeout(), 300ms);
    QElapsedTimer clock;
    clock.start();
    const std::optional<Failure> failure = failureOf(client.listFiles(u"akt"_s));
    QVERIFY(failure);
    QCOMPARE(failure->error, u"no_connection"_s);
    QCOMPARE(failure->status, 0);
    QCOMPARE(failure->detail, u"No answer within 300 ms"_s);
    QVERIFY(clock.elapsed() < 4000);
    // The default limit is one minute. No request is made, so the host needn't exist.
    QCOMPARE(CloudClient(u"https://h"_s).timeout(), std::chrono::milliseconds(60000));

    // An answer that never comes is the same.
    m_server->setFallback(ScriptedAnswer::silent());
    QCOMPARE(failureOf(client.users())->error, u"no_connection"_s);

    // An answer within the limit is not cut short.
    m_server->setFallback(ScriptedAnswer::json(200, R"({"files":[]})").delayedBy(200ms));
    // The answer comes after 200 ms of the 3 s allowed.
    CloudClient patient(m_server->apiUrl(), {}, 3s);
    QVERIFY(runTask(patient.listFiles(u"akt"_s)).isEmpty());
}

void TestCloudClient::plainHttpOnlyForLocalHosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("sent");
    QTest::newRow("127.0.0.1") << u"127.0.0.1"_s << true;
    QTest::newRow("localhost") << u"localhost"_s << true;
    QTest::newRow("other name") << u"korvane.app"_s << false;
    // This address is loopback too, but the exemption covers only the two hosts above, not the
    // whole 127.x.x.x range.
    QTest::newRow("other loopback") << u"127.0.0.2"_s << false;
}

void TestCloudClient::plainHttpOnlyForLocalHosts()
{
    QFETCH(QString, host);
    QFETCH(bool, sent);
    m_server->setFallback(ScriptedAnswer::json(200, R"({"users":[]})"));
    // Every row uses the scripted server's port, so only the host part decides whether the request
    // may go out.
    CloudClient client(u"http://%1:%2/api.php"_s.arg(host).arg(m_server->port()));
    if (sent) {
        QVERIFY(runTask(client.users()).isEmpty());
        QCOMPARE(m_server->requests().size(), 1);
        return;
    }
    const std::optional<Failure> failure = failureOf(client.users());
    QVERIFY(failure);
    // The refusal arrives as a CloudException with status 0, like a failed connection. The code
    // and the empty detail set it apart.
    QCOMPARE(failure->error, u"https_required"_s);
    QCOMPARE(failure->status, 0);
    QCOMPARE(failure->detail, QString());
    // Logout swallows it, but the rule still holds: nothing was sent.
    runTask(client.logout());
    QCOMPARE(m_server->requests().size(), 0);
}

void TestCloudClient::answersLackingWhatIsRead_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    // The line runs between form and content. A body that is no JSON object, even a valid array
    // such as [], gives a CloudException. An object in which a needed member is missing or has the
    // wrong type gives Core::AnswerError.
    QTest::addColumn<bool>("jsonFailure"); // CloudException rather than a general failure

    QTest::newRow("listing not JSON") << u"list"_s << QByteArray("<html>ok</html>") << true;
    QTest::newRow("listing empty body") << u"list"_s << QByteArray() << true;
    QTest::newRow("listing an array") << u"list"_s << QByteArray("[]") << true;
    // Only the body is taken from the ready-made answer; the test sends it in a 200 answer of its
    // own.
    QTest::newRow("listing without files")
        << u"list"_s << ScriptedAnswer::listingWithoutFiles().body << false;
    QTest::newRow("file without size")
        << u"list"_s << ScriptedAnswer::listingWithFileWithoutSize().body << false;
    QTest::newRow("success page not JSON") << u"list"_s << ScriptedAnswer::notJson().body << true;
    QTest::newRow("files not a list") << u"list"_s << QByteArray(R"({"files":{}})") << false;
    QTest::newRow("file not an object") << u"list"_s << QByteArray(R"({"files":["a"]})") << false;
    // The first file is complete and only the second lacks its size. The whole listing fails all
    // the same, rather than coming back one file short.
    QTest::newRow("one file without size")
        << u"list"_s
        << QByteArray("{\"files\":[" + fileJson +
                      R"(,{"name":"b","modified":"2026-03-05T14:07:00Z","hash":"h"}]})")
        << false;
    QTest::newRow("users without users") << u"users"_s << QByteArray("{}") << false;
    QTest::newRow("user without role")
        << u"users"_s << QByteArray(R"({"users":[{"username":"anna"}]})") << false;
    QTest::newRow("upload without file") << u"upload"_s << QByteArray(R"({"ok":true})") << false;
    QTest::newRow("upload not JSON") << u"upload"_s << QByteArray("stored") << true;
    QTest::newRow("template copy without file") << u"create"_s << QByteArray("{}") << false;
    QTest::newRow("login without token")
        << u"login"_s << QByteArray(R"({"user":{"username":"a","role":"user"}})") << false;
}

void TestCloudClient::answersLackingWhatIsRead()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    QFETCH(bool, jsonFailure);
    m_server->setFallback(ScriptedAnswer::raw(200, body));
    // Whatever matches no branch runs login, so a new operation name in the rows needs its own
    // branch here.
    const auto run = [&] {
        if (operation == u"list")
            runTask(m_client->listFiles(u"akt"_s));
        else if (operation == u"users")
            runTask(m_client->users());
        else if (operation == u"upload")
            runTask(m_client->upload(u"akt"_s, u"a.xlsx"_s, "PK"));
        else if (operation == u"create")
            runTask(m_client->createFromTemplate(u"akt"_s, u"a.xlsx"_s));
        else
            runTask(m_client->login(u"a"_s, u"b"_s));
    };
    if (jsonFailure) {
        // The exception is caught by hand because its fields are checked as well. The status is 0
        // although the server answered 200, so callers can't tell this case from a failed
        // connection by the status; the code does that.
        try {
            run();
            QFAIL("accepted");
        } catch (const CloudException &e) {
            QCOMPARE(e.error(), u"server_error"_s);
            QCOMPARE(e.status(), 0);
            QCOMPARE(e.detail(), u"Not a JSON answer"_s);
        }
    } else {
        QVERIFY_THROWS_EXCEPTION(Core::AnswerError, run());
    }
}

void TestCloudClient::readsAnswers()
{
    // The second file covers the lenient cases: a fractional size, a time with a blank and no
    // zone, and no updated_by or open_by.
    m_server->enqueue(ScriptedAnswer::json(
        200, "{\"files\":[" + fileJson +
                 R"(,{"name":"b.xlsx","size":0.99,"modified":"2026-03-05 14:07:00","hash":"h2"}]})"));
    const QList<Service::CloudFile> files = runTask(m_client->listFiles(u"akt"_s));
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0].name, u"Akt 2026-03.xlsx"_s);
    QCOMPARE(files[0].size, 4839);
    QCOMPARE(files[0].hash, u"h1"_s);
    QCOMPARE(files[0].updatedBy, u"anna"_s);
    QCOMPARE(files[0].openBy, u"boris"_s);
    QCOMPARE(files[1].name, u"b.xlsx"_s);
    // The size 0.99 is cut to 0, not rounded to 1.
    QCOMPARE(files[1].size, 0);
    // A time without a zone is read as local time.
    QCOMPARE(files[1].modified, QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::LocalTime));
    QCOMPARE(files[1].updatedBy, QString());

    m_server->enqueue(ScriptedAnswer::json(
        200, R"({"users":[{"username":"b","role":"admin"},{"username":"a","role":"user"}]})"));
    const QList<Service::CloudUser> users = runTask(m_client->users());
    // The users keep the order of the answer: "b" stays before "a".
    QCOMPARE(users, (QList<Service::CloudUser>{{u"b"_s, u"admin"_s}, {u"a"_s, u"user"_s}}));
    QVERIFY(users[0].isAdmin());
    QVERIFY(!users[1].isAdmin());

    // Operations that read nothing accept any 2xx answer, whatever its body.
    m_server->enqueue(ScriptedAnswer::html(204, {}));
    m_server->enqueue(ScriptedAnswer::html(201, "<p>fine</p>"));
    runTask(m_client->lock(u"akt"_s, u"a"_s));
    runTask(m_client->deleteFile(u"akt"_s, u"a"_s));
}

void TestCloudClient::downloadHashHeader_data()
{
    // HTTP header names don't depend on case, so all three spellings must be found. An empty name
    // means that the header is left out, and the hash then comes back empty.
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<QString>("hash");
    QTest::newRow("lower case") << QByteArray("x-file-hash") << u"abc"_s;
    QTest::newRow("mixed case") << QByteArray("X-File-Hash") << u"abc"_s;
    QTest::newRow("upper case") << QByteArray("X-FILE-HASH") << u"abc"_s;
    QTest::newRow("missing") << QByteArray() << QString();
}

void TestCloudClient::downloadHashHeader()
{
    QFETCH(QByteArray, headerName);
    QFETCH(QString, hash);
    // The explicit length is needed for the zero bytes; without it the array would end after the
    // first four. 16 counts the 15 characters of the literal and its closing zero.
    const QByteArray bytes("PK\x03\x04\0\0\xFF\xFE binary", 16);
    TestSupport::HeaderPairs headers{{"Content-Type", "application/octet-stream"}};
    if (!headerName.isEmpty())
        headers.append({headerName, hash.toLatin1()});
    m_server->setFallback(ScriptedAnswer::raw(200, bytes, headers));
    const Service::DownloadedFile file = runTask(m_client->download(u"akt"_s, u"a.xlsx"_s));
    QCOMPARE(file.bytes, bytes);
    QCOMPARE(file.hash, hash);
}

void TestCloudClient::loginSetsTokenAndFailedLoginKeepsIt()
{
    m_server->enqueue(ScriptedAnswer::serviceError(401, u"wrong_login"_s));
    const std::optional<Failure> failure = failureOf(m_client->login(u"anna"_s, u"bad"_s));
    QVERIFY(failure);
    QCOMPARE(failure->error, u"wrong_login"_s);
    QCOMPARE(failure->status, 401);
    // The failed login leaves the earlier token in place.
    QCOMPARE(m_client->token(), u"tok"_s);

    m_server->enqueue(
        ScriptedAnswer::json(200, R"({"token":"new","user":{"username":"anna","role":"admin"}})"));
    const Service::CloudUser user = runTask(m_client->login(u"anna"_s, u"good"_s));
    QCOMPARE(user, (Service::CloudUser{u"anna"_s, u"admin"_s}));
    QCOMPARE(m_client->token(), u"new"_s);

    // The token is taken before the user is read.
    m_server->enqueue(ScriptedAnswer::json(200, R"({"token":"newer"})"));
    QVERIFY_THROWS_EXCEPTION(Core::AnswerError, runTask(m_client->login(u"a"_s, u"b"_s)));
    QCOMPARE(m_client->token(), u"newer"_s);

    // Only the header of this request matters. No answer is scripted for it, so both a result and
    // a failure are discarded.
    runTask(m_client->users().then([](auto) {}, [](const std::exception &) {}));
    QCOMPARE(m_server->lastRequest().header("X-Auth-Token"), QByteArray("newer"));
}

void TestCloudClient::logoutNeverFailsAndClearsToken_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<ScriptedAnswer>("answer");
    const ScriptedAnswer fine = ScriptedAnswer::empty(200);
    QTest::newRow("success") << QString() << fine;
    QTest::newRow("error answer") << QString() << ScriptedAnswer::serviceError(401, u"not_logged_in"_s);
    QTest::newRow("HTML 500") << QString() << ScriptedAnswer::html(500);
    QTest::newRow("no connection") << u"http://127.0.0.1:%1/api.php"_s.arg(closedPort()) << fine;
    // The https rule stops this request before it is sent, but the token has to be cleared even
    // so.
    QTest::newRow("https rule") << u"http://korvane.app/api.php"_s << fine;
}

void TestCloudClient::logoutNeverFailsAndClearsToken()
{
    QFETCH(QString, baseUrl);
    QFETCH(ScriptedAnswer, answer);
    m_server->setFallback(answer);
    CloudClient client(baseUrl.isEmpty() ? m_server->apiUrl() : baseUrl, u"tok"_s);
    runTask(client.logout());
    QVERIFY(!client.hasToken());
    QCOMPARE(client.token(), QString());
    // The request still carries the old token, so logout() may clear it only after the request has
    // been given its headers. Rows with their own address never reach this server and are left
    // out.
    if (baseUrl.isEmpty())
        QCOMPARE(m_server->lastRequest().header("X-Auth-Token"), QByteArray("tok"));
}

void TestCloudClient::unlockNeverFails_data()
{
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::newRow("locked by another")
        << QString() << ScriptedAnswer::serviceError(409, u"locked"_s, u"anna"_s);
    QTest::newRow("expired login") << QString() << ScriptedAnswer::serviceError(401, u"not_logged_in"_s);
    QTest::newRow("empty 500") << QString() << ScriptedAnswer::empty(500);
    QTest::newRow("no connection") << u"http://127.0.0.1:%1/api.php"_s.arg(closedPort())
                                   << ScriptedAnswer::empty(200);
}

void TestCloudClient::unlockNeverFails()
{
    QFETCH(QString, baseUrl);
    QFETCH(ScriptedAnswer, answer);
    m_server->setFallback(answer);
    CloudClient client(baseUrl.isEmpty() ? m_server->apiUrl() : baseUrl, u"tok"_s);
    runTask(client.unlock(u"akt"_s, u"a.xlsx"_s));
    // Unlike logout, unlock keeps the token, even after a 401 answer.
    QCOMPARE(client.token(), u"tok"_s);
    // The same answer fails every other operation.
    QVERIFY(failureOf(client.lock(u"akt"_s, u"a.xlsx"_s)));
}

// The page that started a request may replace its client before the answer comes.
void TestCloudClient::clientGoneWhileRequestRuns()
{
    // The one answer serves both login and logout. The delay makes sure that the client is gone
    // before either of them resumes.
    m_server->setFallback(
        ScriptedAnswer::json(200, R"({"token":"t","user":{"username":"a","role":"user"}})").delayedBy(100ms));
    auto client = std::make_unique<CloudClient>(m_server->apiUrl());
    // A QCoro task starts running at the call, so both requests are under way before reset().
    // After they resume, the coroutines may not touch the destroyed client, not even to store or
    // clear the token.
    QCoro::Task<Service::CloudUser> login = client->login(u"a"_s, u"b"_s);
    QCoro::Task<> logout = client->logout();
    client.reset();
    // The login still returns its user, although there is no client left to hold the token.
    QCOMPARE(runTask(std::move(login)).username, u"a"_s);
    runTask(std::move(logout));
}

// Two clients of one process send the same id; another process sends its own.
void TestCloudClient::clientIdIsPerProcess()
{
    CloudClient other(m_server->apiUrl());
    // No answer is scripted in this test, so it relies on the server's default answer being a
    // success.
    runTask(m_client->lock(u"akt"_s, u"a"_s));
    runTask(other.lock(u"akt"_s, u"a"_s));
    QCOMPARE(m_server->requests().size(), 2);
    const QByteArray here = m_server->requests()[0].header("X-Client-Id");
    QCOMPARE(m_server->requests()[1].header("X-Client-Id"), here);
    QCOMPARE(here, Service::windowId().toLatin1());

    QProcess child;
    // Errors printed by the child appear in the output of this test, while its standard output
    // stays separate to be read below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child only reports its id; Qt's network thread may still be winding down when it exits,
    // which the leak checker of a sanitizer build would count against it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Options that are already set are kept, and the new one is added after a colon.
    const QString sanitizer = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(u"ASAN_OPTIONS"_s,
                       sanitizer.isEmpty() ? u"detect_leaks=0"_s : sanitizer + u":detect_leaks=0"_s);
    child.setProcessEnvironment(environment);
    // The spy exists before the start, so it can't miss the signal. Its wait() keeps the event
    // loop of this process running while the child sends its request; QProcess::waitForFinished()
    // would block it.
    QSignalSpy finished(&child, &QProcess::finished);
    // Starts this same binary again. main() recognises the flag together with exactly one
    // argument, the address.
    child.start(QCoreApplication::applicationFilePath(), {u"--post-once"_s, m_server->apiUrl()});
    QVERIFY(finished.wait(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(m_server->requests().size(), 3);
    // The first two requests came from this process, so index 2 is the child's.
    const QByteArray there = m_server->requests()[2].header("X-Client-Id");
    QCOMPARE(there.size(), 32);
    QVERIFY(there != here);
    // The child prints its id with a line break, which trimmed() removes. Apart from that its
    // output must be exactly the id it sent.
    QCOMPARE(child.readAllStandardOutput().trimmed(), there);
}

namespace {

// The child-process mode of the test binary: one request, then print the id this process used.
int postOnce(const QString &url)
{
    CloudClient client(url);
    try {
        runTask(client.lock(u"akt"_s, u"a"_s));
    } catch (const std::exception &e) {
        // Goes to standard error, since the parent takes all of standard output as the id. The
        // exit code 1 tells it that the request failed.
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cout << qPrintable(Service::windowId()) << std::endl;
    // No event loop runs after this point, so objects waiting for deleteLater() would never be
    // deleted. Deferred deletions have to be asked for by their event type, and nullptr means all
    // receivers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

} // namespace

// Written out instead of using QTEST_MAIN because the binary has two modes. The child mode has to
// branch off before qExec(); otherwise the child would run the tests instead of reporting its id.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--post-once") == 0)
        return postOnce(QString::fromLocal8Bit(argv[2]));
    TestCloudClient test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cloudclient.moc"
