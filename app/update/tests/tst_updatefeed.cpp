// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The update feed: how a feed object becomes an offer, and the check against a real web root and
// against answers a web host should not give.
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/taskwait.h"
#include "app/update/updatecheck.h"
#include "updatefixtures.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using TestSupport::KorvaneServer;
using TestSupport::runTask;
using TestSupport::ScriptedAnswer;
using TestSupport::ScriptedHttpServer;
using Update::FeedCheckOptions;
using Update::UpdateInfo;

namespace {

// 64 hex digits with upper-case letters at the front, so that comparing a result with
// digest.toLower() shows whether the check lowers the case.
const QByteArray digest = "AB12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12";

QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// With build 13 installed, 14 is the nearest newer one. No public key is set, so unsigned feeds
// can become offers; signedFeeds() adds a key, and answersThatAreNoFeed() shortens the time limit.
FeedCheckOptions optionsFor(const QString &origin)
{
    FeedCheckOptions options;
    options.origin = origin;
    options.currentBuild = 13;
    return options;
}

} // namespace

class TestUpdateFeed final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fromJson_data();
    void fromJson();
    void againstTheWebRoot_data();
    void againstTheWebRoot();
    void answersThatAreNoFeed_data();
    void answersThatAreNoFeed();
    void signedFeeds_data();
    void signedFeeds();
    void oversizedFeedsAreNoUpdate_data();
    void oversizedFeedsAreNoUpdate();
    void sendsNothingOfTheService();
    void plainHttpOnlyToThisMachine();

private:
    // One web root for every row of the table: the feed is rewritten between them, as publish would.
    QTemporaryDir m_webRoot;
    // Declared after m_webRoot and thus destroyed first, so the server stops before its directory
    // is removed. Both againstTheWebRoot() and signedFeeds() use it.
    std::unique_ptr<KorvaneServer> m_server;
};

// Qt Test calls this once before the test functions and runs none of them if it fails, so they can
// use m_server without checking it.
void TestUpdateFeed::initTestCase()
{
    m_server = std::make_unique<KorvaneServer>(
        KorvaneServer::Options{.serveArguments = {u"--web-root"_s, m_webRoot.path()}});
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
}

void TestUpdateFeed::fromJson_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("build");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("zipUrl");

    const QString url = u"https://korvane.app/dl/pkg-14.zip?b=14"_s;
    QTest::newRow("complete")
        << QByteArray(R"({"build":14,"version":"v6.2","zip":"dl/pkg-14.zip","sha256":"ab","size":1234})")
        << true << qint64(14) << qint64(1234) << url;
    // Fractions are cut, not rounded: 14.9 becomes 14 and 99.7 becomes 99. The URL's query carries
    // the cut number too, b=14.
    QTest::newRow("fraction truncated")
        << QByteArray(R"({"build":14.9,"version":"v","zip":"dl/pkg-14.zip","sha256":"ab","size":99.7})")
        << true << qint64(14) << qint64(99) << url;
    // The size is optional: missing or null, it becomes 0, which the download takes as nothing
    // announced.
    QTest::newRow("size missing") << QByteArray(
                                         R"({"build":14,"version":"v","zip":"dl/pkg-14.zip","sha256":"ab"})")
                                  << true << qint64(14) << qint64(0) << url;
    QTest::newRow("size null")
        << QByteArray(R"({"build":14,"version":"v","zip":"dl/pkg-14.zip","sha256":"ab","size":null})") << true
        << qint64(14) << qint64(0) << url;
    QTest::newRow("other members ignored")
        << QByteArray(R"({"build":15,"version":"v","zip":"a b.zip","sha256":"ab","news":[1,2]})") << true
        << qint64(15) << qint64(0) << u"https://korvane.app/a%20b.zip?b=15"_s;
    // A number written as text is not converted. From this row on the feeds are refused as a
    // whole; the zeros and the empty URL only fill the columns and are not read.
    QTest::newRow("build as text") << QByteArray(R"({"build":"14","version":"v","zip":"z","sha256":"ab"})")
                                   << false << qint64(0) << qint64(0) << QString();
    QTest::newRow("build missing") << QByteArray(R"({"version":"v","zip":"z","sha256":"ab"})") << false
                                   << qint64(0) << qint64(0) << QString();
    // 1e300 is valid JSON but fits no qint64, and converting such a double to an integer is
    // undefined behaviour in C++, so the range matters before the conversion.
    QTest::newRow("build too big") << QByteArray(R"({"build":1e300,"version":"v","zip":"z","sha256":"ab"})")
                                   << false << qint64(0) << qint64(0) << QString();
    QTest::newRow("version a number") << QByteArray(R"({"build":14,"version":6.2,"zip":"z","sha256":"ab"})")
                                      << false << qint64(0) << qint64(0) << QString();
    QTest::newRow("zip missing") << QByteArray(R"({"build":14,"version":"v","sha256":"ab"})") << false
                                 << qint64(0) << qint64(0) << QString();
    QTest::newRow("digest null") << QByteArray(R"({"build":14,"version":"v","zip":"z","sha256":null})")
                                 << false << qint64(0) << qint64(0) << QString();
}

void TestUpdateFeed::fromJson()
{
    QFETCH(QByteArray, feed);
    QFETCH(bool, valid);
    const std::optional<UpdateInfo> info = UpdateInfo::fromJson(object(feed), u"https://korvane.app"_s);
    QCOMPARE(info.has_value(), valid);
    if (!valid)
        return;
    QTEST(info->buildNumber, "build");
    QTEST(info->size, "size");
    // The fully encoded form keeps %20 visible, as the table expects it; the default form of
    // toString() would show a plain space.
    QTEST(info->zipUrl.toString(QUrl::FullyEncoded), "zipUrl");
}

void TestUpdateFeed::againstTheWebRoot_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<qint64>("offered"); // 0: no update

    QTest::newRow("same build") << QByteArray(R"({"build":13,"version":"v6.1","zip":"dl/k.zip","sha256":")" +
                                              digest + "\"}")
                                << qint64(0);
    QTest::newRow("older build") << QByteArray(R"({"build":12,"version":"v6.0","zip":"dl/k.zip","sha256":")" +
                                               digest + "\"}")
                                 << qint64(0);
    QTest::newRow("newer build") << QByteArray(R"({"build":14,"version":"v6.2","zip":"dl/k.zip","sha256":")" +
                                               digest + "\",\"size\":77}")
                                 << qint64(14);
    // JSON has no separate integer type, so 14.0 is the same number as 14 and counts as newer. The
    // text "14" in the next row does not.
    QTest::newRow("newer as 14.0")
        << QByteArray(R"({"build":14.0,"version":"v6.2","zip":"dl/k.zip","sha256":")" + digest + "\"}")
        << qint64(14);
    QTest::newRow("newer as text")
        << QByteArray(R"({"build":"14","version":"v6.2","zip":"dl/k.zip","sha256":")" + digest + "\"}")
        << qint64(0);
    QTest::newRow("a list") << QByteArray(R"([{"build":14,"version":"v6.2","zip":"dl/k.zip","sha256":"ab"}])")
                            << qint64(0);
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << qint64(0);
    // The byte 0xff can't occur in UTF-8, so this is not valid JSON although its members look
    // complete.
    QTest::newRow("not UTF-8") << QByteArray(
                                      "{\"build\":14,\"version\":\"v\xff\",\"zip\":\"z\",\"sha256\":\"ab\"}")
                               << qint64(0);
}

// Rewrites version.json under the running server before each check. A build of 0 stands for no
// update, so rows without an offer end after the first comparison.
void TestUpdateFeed::againstTheWebRoot()
{
    QFETCH(QByteArray, feed);
    QFETCH(qint64, offered);
    UpdateFixtures::writeFile(m_webRoot.filePath(u"version.json"_s), feed);
    const std::optional<UpdateInfo> info = runTask(Update::checkForUpdate(optionsFor(m_server->origin())));
    QCOMPARE(info ? info->buildNumber : 0, offered);
    if (!info)
        return;
    QCOMPARE(info->sha256, QString::fromLatin1(digest.toLower()));
    QCOMPARE(info->zipUrl.toString(), m_server->origin() + u"/dl/k.zip?b=14"_s);
    QCOMPARE(info->versionName, u"v6.2"_s);
}

void TestUpdateFeed::answersThatAreNoFeed_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    // A complete offer, newer than build 13. Where it goes out with status 404, 302 or 500, the
    // status alone must rule it out.
    const QByteArray good = R"({"build":14,"version":"v6.2","zip":"dl/k.zip","sha256":"ab"})";
    QTest::newRow("not modified") << ScriptedAnswer::raw(304, {});
    QTest::newRow("not found") << ScriptedAnswer::json(404, good);
    QTest::newRow("moved") << ScriptedAnswer::raw(302, good, {{"Location", "/elsewhere.json"}});
    QTest::newRow("server error") << ScriptedAnswer::json(500, good);
    QTest::newRow("slower than the limit") << ScriptedAnswer::json(200, good).delayedBy(1500ms);
    // The first ten bytes are {"build":1 and nothing follows, so the time limit has to end the
    // wait for the rest.
    QTest::newRow("body never ends") << ScriptedAnswer::stalling(good.left(10));
    QTest::newRow("hang-up") << ScriptedAnswer::hangUp();
}

void TestUpdateFeed::answersThatAreNoFeed()
{
    QFETCH(ScriptedAnswer, answer);
    ScriptedHttpServer server;
    server.enqueue(answer);
    FeedCheckOptions options = optionsFor(server.origin());
    options.limit = 400ms;
    QCOMPARE(runTask(Update::checkForUpdate(options)).has_value(), false);
    // Shows that the server was asked, so the missing offer comes from its answer and not from a
    // check that never sent a request.
    QVERIFY(!server.requests().isEmpty());
}

void TestUpdateFeed::signedFeeds_data()
{
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QByteArray>("signedText"); // what the publisher signed; empty: no signature
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<bool>("offered");
    const QByteArray lower = digest.toLower();
    // The signed text has one field per line in a fixed order, with the digest in lower case. The
    // feed carries only the signature, so the check has to rebuild these bytes from the feed's own
    // members; a changed member gives a different text, which the signature no longer fits.
    const QByteArray release =
        "korvane release 1\nbuild 14\nversion v6.2\nzip dl/k.zip\nsize 77\nsha256 " + lower + "\n";
    const auto feed = [&](const QByteArray &build, const QByteArray &version, const QByteArray &zip,
                          const QByteArray &size, const QByteArray &sha) -> QByteArray {
        return R"({"build":)" + build + R"(,"version":")" + version + R"(","zip":")" + zip +
               R"(","sha256":")" + sha + R"(","size":)" + size + "}";
    };
    // The feed's digest has upper-case letters and the signed text has none, so this row passes
    // only if the case is lowered before the signature is checked.
    QTest::newRow("as signed") << feed("14", "v6.2", "dl/k.zip", "77", digest) << release << false << true;
    QTest::newRow("relabelled as build 99")
        << feed("99", "v6.2", "dl/k.zip", "77", digest) << release << false << false;
    QTest::newRow("another version") << feed("14", "v9.9", "dl/k.zip", "77", digest) << release << false
                                     << false;
    QTest::newRow("another package") << feed("14", "v6.2", "dl/old.zip", "77", digest) << release << false
                                     << false;
    QTest::newRow("another size") << feed("14", "v6.2", "dl/k.zip", "78", digest) << release << false
                                  << false;
    QTest::newRow("another digest") << feed("14", "v6.2", "dl/k.zip", "77", QByteArray(64, 'a')) << release
                                    << false << false;
    QTest::newRow("no signature") << feed("14", "v6.2", "dl/k.zip", "77", digest) << QByteArray() << false
                                  << false;
    QTest::newRow("another key") << feed("14", "v6.2", "dl/k.zip", "77", digest) << release << true << false;
}

void TestUpdateFeed::signedFeeds()
{
    QFETCH(QByteArray, feed);
    QFETCH(QByteArray, signedText);
    QFETCH(bool, otherKey);
    QFETCH(bool, offered);
    const auto key = UpdateFixtures::SigningKey::generate();
    // The options below get key.publicKey in either case. With otherKey set, a second, unrelated
    // key signs the same text, so the signature is well formed but doesn't fit the public key.
    const auto signer = otherKey ? UpdateFixtures::SigningKey::generate() : key;
    // The local name hides the object() helper, so the feed is parsed directly here.
    QJsonObject object = QJsonDocument::fromJson(feed).object();
    if (!signedText.isEmpty())
        object.insert(u"release_signature"_s, signer.sign(signedText));
    // toJson() may order and space the members differently from the table's text. That does no
    // harm, since the signature covers the release text and not the JSON.
    UpdateFixtures::writeFile(m_webRoot.filePath(u"version.json"_s), QJsonDocument(object).toJson());
    FeedCheckOptions options = optionsFor(m_server->origin());
    // Setting a key makes a signature mandatory: the unsigned row is refused here, while
    // againstTheWebRoot(), which sets no key, gets offers from unsigned feeds.
    options.publicKey = key.publicKey;
    QCOMPARE(runTask(Update::checkForUpdate(options)).has_value(), offered);
}

void TestUpdateFeed::oversizedFeedsAreNoUpdate_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    const QByteArray good = R"({"build":14,"version":"v6.2","zip":"dl/k.zip","sha256":"ab"})";
    // Trailing spaces are legal in JSON, so the padded feed would still parse as an offer; its
    // 65536 extra bytes are what must get it refused.
    QTest::newRow("padded past the bound") << ScriptedAnswer::json(200, good + QByteArray(64 * 1024, ' '));
    QTest::newRow("padded, no length")
        << ScriptedAnswer::withoutLength(200, good + QByteArray(64 * 1024, ' '));
    QTest::newRow("endless") << ScriptedAnswer::endless(QByteArray(16 * 1024, ' '), qint64(1) << 30);
}

void TestUpdateFeed::oversizedFeedsAreNoUpdate()
{
    QFETCH(ScriptedAnswer, answer);
    ScriptedHttpServer server;
    server.enqueue(answer);
    QCOMPARE(runTask(Update::checkForUpdate(optionsFor(server.origin()))).has_value(), false);
    // Let go soon after the bound, long before the host would have stopped.
    QVERIFY2(server.endlessBytesSent() < 16 * 1024 * 1024,
             qPrintable(QString::number(server.endlessBytesSent())));
}

void TestUpdateFeed::sendsNothingOfTheService()
{
    ScriptedHttpServer server;
    server.enqueue(
        ScriptedAnswer::json(200, R"({"build":14,"version":"v6.2","zip":"dl/k.zip","sha256":"AB"})"));
    // Read before the request, so that the stamp in the query can be bracketed between two clock
    // readings.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const std::optional<UpdateInfo> info = runTask(Update::checkForUpdate(optionsFor(server.origin())));
    QVERIFY(info);
    QCOMPARE(info->sha256, u"ab"_s);
    const TestSupport::RecordedRequest request = server.lastRequest();
    QCOMPARE(request.method, "GET");
    QVERIFY2(request.target.startsWith("/version.json?t="), request.target.constData());
    // The prefix "/version.json?t=" is 16 characters long. toLongLong() gives 0 if the rest is not
    // purely a number, so a further query parameter would fail the range check as well.
    const qint64 stamp = request.target.mid(16).toLongLong();
    QVERIFY(stamp >= before && stamp <= QDateTime::currentMSecsSinceEpoch());
    // The feed request must carry no token, cookie or client identification; a header meant for
    // the service's own requests would fail here by name.
    for (const char *header : {"X-Auth-Token", "X-App-Build", "X-Client-Id", "Cookie", "Authorization"})
        QVERIFY2(!request.hasHeader(header), header);
}

void TestUpdateFeed::plainHttpOnlyToThisMachine()
{
    // Never asked: a feed over plain http from elsewhere could be anybody's.
    QCOMPARE(runTask(Update::checkForUpdate(optionsFor(u"http://192.0.2.1:9"_s))).has_value(), false);
    // The stamp is an argument, so the result can be compared with a fixed text: the origin,
    // /version.json and the milliseconds, unchanged, as t.
    QCOMPARE(Update::feedUrl(u"https://korvane.app"_s, 1700000000123),
             u"https://korvane.app/version.json?t=1700000000123"_s);
}

QTEST_GUILESS_MAIN(TestUpdateFeed)
#include "tst_updatefeed.moc"
