// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Downloading the package: from a real web root, and from hosts that refuse, stall or never stop.
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/taskwait.h"
#include "app/update/packagedownload.h"
#include "app/update/updateexception.h"
#include "updatefixtures.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using TestSupport::KorvaneServer;
using TestSupport::ScriptedAnswer;
using TestSupport::ScriptedHttpServer;
using Update::DownloadLimits;
using Update::UpdateInfo;

namespace {

// Describes build 14 at a fixed path below the origin. Size 0 stands for a feed that announced
// none; digest and version name keep their defaults.
UpdateInfo packageAt(const QString &origin, qint64 size = 0)
{
    UpdateInfo info;
    info.buildNumber = 14;
    info.zipUrl = QUrl(origin + u"/dl/korvane-14.zip?b=14"_s);
    info.size = size;
    return info;
}

// Cuts both waits to half a second so that stalling and silent hosts fail quickly; the size limits
// keep their defaults. An answer delayed by 1500 ms is then well past the header limit.
DownloadLimits shortLimits()
{
    DownloadLimits limits;
    limits.headers = 500ms;
    limits.stall = 500ms;
    return limits;
}

struct Outcome
{
    QString code; // "(succeeded)" or the UpdateException's code
    QByteArray bytes;
    QList<double> fractions;
};

// Runs one download to its end and turns success or an UpdateException into a value that tests can
// compare. The sink writes straight into outcome.bytes, so bytes written before a failure stay
// there. Other exception types pass through to the caller.
Outcome downloadFrom(const UpdateInfo &info, const DownloadLimits &limits = shortLimits())
{
    Outcome outcome;
    QBuffer sink(&outcome.bytes);
    sink.open(QIODevice::WriteOnly);
    try {
        const qint64 size = TestSupport::runTask(Update::download(
            info, sink, [&outcome](double f) { outcome.fractions.append(f); }, limits));
        // The task's own count must match what reached the sink; a mismatch becomes a code that no
        // test here expects.
        if (size != outcome.bytes.size())
            return {u"(wrong size)"_s, {}, {}};
        outcome.code = u"(succeeded)"_s;
    } catch (const Update::UpdateException &e) {
        outcome.code = e.code();
    }
    return outcome;
}

} // namespace

class TestPackageDownload final : public QObject
{
    Q_OBJECT

private slots:
    void fromTheWebRootWithFractions();
    void failures_data();
    void failures();
    void sizeFromTheFeedOrNone();
    void endlessBodyStopsAtItsBound_data();
    void endlessBodyStopsAtItsBound();
    void signedSizeIsExact_data();
    void signedSizeIsExact();
    void failingSinkFails();
    void bodyBound_data();
    void bodyBound();
};

void TestPackageDownload::fromTheWebRootWithFractions()
{
    QTemporaryDir webRoot;
    QByteArray package(3 * 1024 * 1024, '\0');
    // The pattern repeats every 251 bytes, which shares no factor with power-of-two block sizes,
    // so a lost block or two neighbouring blocks swapped would show in the comparison. Byte 35 is
    // 245, and byte 36 is 252 % 251 = 1.
    for (qsizetype i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>(i * 7 % 251);
    UpdateFixtures::writeFile(webRoot.filePath(u"dl/korvane-14.zip"_s), package);
    KorvaneServer server(KorvaneServer::Options{.serveArguments = {u"--web-root"_s, webRoot.path()}});
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

    // The feed's size is wrong on purpose: the answer's Content-Length comes first.
    const Outcome outcome = downloadFrom(packageAt(server.origin(), 10), DownloadLimits{});
    QCOMPARE(outcome.code, u"(succeeded)"_s);
    QCOMPARE(outcome.bytes, package);
    QVERIFY(!outcome.fractions.isEmpty());
    QVERIFY(std::is_sorted(outcome.fractions.begin(), outcome.fractions.end()));
    // Measured against the feed's 10 bytes, the last fraction of these 3 MiB would be 314572.8.
    // constLast() needs a list with entries, which the check above ensures.
    QCOMPARE(outcome.fractions.constLast(), 1.0);
}

void TestPackageDownload::failures_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::newRow("not found") << ScriptedAnswer::raw(404, "no such package");
    QTest::newRow("moved") << ScriptedAnswer::raw(302, {}, {{"Location", "/other.zip"}});
    QTest::newRow("headers too late") << ScriptedAnswer::raw(200, "PK").delayedBy(1500ms);
    QTest::newRow("no answer") << ScriptedAnswer::silent();
    // The header promises 1000 bytes but the text has 21, so the body can't be complete and the
    // stall limit has to end the wait.
    QTest::newRow("body stalls") << ScriptedAnswer::stalling("PK\x03\x04 and then nothing",
                                                             {{"Content-Length", "1000"}});
    QTest::newRow("body stalls without a length") << ScriptedAnswer::stalling("PK\x03\x04 and then nothing");
    QTest::newRow("hang-up") << ScriptedAnswer::hangUp();
}

void TestPackageDownload::failures()
{
    QFETCH(ScriptedAnswer, answer);
    ScriptedHttpServer server;
    server.setFallback(answer);
    const Outcome outcome = downloadFrom(packageAt(server.origin()));
    QCOMPARE(outcome.code, u"download_failed"_s);
}

void TestPackageDownload::sizeFromTheFeedOrNone()
{
    ScriptedHttpServer server;
    const QByteArray body(2000, 'z');
    server.setFallback(ScriptedAnswer::withoutLength(200, body));

    // Success has the real limits: a busy machine must not turn it into a stall.
    Outcome outcome = downloadFrom(packageAt(server.origin(), 0), DownloadLimits{});
    QCOMPARE(outcome.code, u"(succeeded)"_s);
    QCOMPARE(outcome.bytes, body);
    QVERIFY2(outcome.fractions.isEmpty(), "nothing to measure against");

    // 2000 bytes arrive against an announced 1000. The excess lies within the default overrun of 1
    // MiB, so the download succeeds, and the fraction is not clamped: 2000 / 1000 = 2.0.
    outcome = downloadFrom(packageAt(server.origin(), 1000), DownloadLimits{});
    QCOMPARE(outcome.code, u"(succeeded)"_s);
    QCOMPARE(outcome.bytes, body);
    QCOMPARE(outcome.fractions.constLast(), 2.0);
}

void TestPackageDownload::endlessBodyStopsAtItsBound_data()
{
    QTest::addColumn<qint64>("feedSize");
    QTest::newRow("size announced by the feed") << qint64(100 * 1024);
    QTest::newRow("nothing announced") << qint64(0);
}

// With the limits set here the bound is 100 KiB + 64 KiB = 167936 bytes if the feed announces a
// size, and the 4 MiB ceiling if it doesn't. The host has 512 MiB to send, so the client has to
// end the transfer itself.
void TestPackageDownload::endlessBodyStopsAtItsBound()
{
    QFETCH(qint64, feedSize);
    ScriptedHttpServer server;
    server.setFallback(ScriptedAnswer::endless(QByteArray(16 * 1024, 'e'), qint64(512) << 20));
    DownloadLimits limits = shortLimits();
    limits.overrun = 64 * 1024;
    limits.ceiling = 4 * 1024 * 1024;
    const Outcome outcome = downloadFrom(packageAt(server.origin(), feedSize), limits);
    QCOMPARE(outcome.code, u"download_failed"_s);
    // The client let go soon after the bound, long before the host would have stopped: beyond the
    // bound, no more than the sockets' buffers take in meanwhile (Linux lets a receive buffer grow
    // to 32 MB).
    const qint64 bound = Update::bodyBound(feedSize, limits);
    QVERIFY2(server.endlessBytesSent() < bound + 64 * 1024 * 1024,
             qPrintable(QString::number(server.endlessBytesSent())));
    // The last fraction may be at most 167936 / 102400 = 1.64. Without an announced size there is
    // nothing to divide by, and a failure may come before the first report.
    if (feedSize > 0 && !outcome.fractions.isEmpty())
        QVERIFY(outcome.fractions.constLast() <= static_cast<double>(bound) / static_cast<double>(feedSize));
}

void TestPackageDownload::signedSizeIsExact_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<QString>("code");
    const QByteArray body(1000, 'p');
    QTest::newRow("as signed") << ScriptedAnswer::raw(200, body) << u"(succeeded)"_s;
    QTest::newRow("as signed, no length") << ScriptedAnswer::withoutLength(200, body) << u"(succeeded)"_s;
    QTest::newRow("longer") << ScriptedAnswer::raw(200, body + "x") << u"download_failed"_s;
    QTest::newRow("longer, no length")
        << ScriptedAnswer::withoutLength(200, body + "x") << u"download_failed"_s;
    // One byte short: without a Content-Length the body seems to end normally, so only counting
    // the bytes reveals it.
    QTest::newRow("shorter, no length")
        << ScriptedAnswer::withoutLength(200, body.left(999)) << u"download_failed"_s;
    QTest::newRow("endless") << ScriptedAnswer::endless(QByteArray(16 * 1024, 'e'), qint64(512) << 20)
                             << u"download_failed"_s;
}

void TestPackageDownload::signedSizeIsExact()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(QString, code);
    ScriptedHttpServer server;
    server.setFallback(answer);
    DownloadLimits limits;
    // The exact size overrides the usual allowance: by the feed's size alone, 1000 + 1048576 bytes
    // would be accepted, yet 1001 must fail here, and so must 999. The time limits stay at their
    // defaults, as some rows must succeed.
    limits.exact = 1000;
    QCOMPARE(downloadFrom(packageAt(server.origin(), 1000), limits).code, code);
}

void TestPackageDownload::failingSinkFails()
{
    ScriptedHttpServer server;
    server.setFallback(ScriptedAnswer::raw(200, QByteArray(5000, 'p')));
    // Stands for a full disk: the sink takes nothing.
    QBuffer sink;
    UpdateInfo info = packageAt(server.origin());
    QString code;
    try {
        // Called directly because downloadFrom() opens its sink, while this one stays closed and
        // writing to a closed QIODevice fails. If nothing is thrown, code stays empty and the
        // comparison below fails.
        TestSupport::runTask(Update::download(info, sink, {}, DownloadLimits{}));
    } catch (const Update::UpdateException &e) {
        code = e.code();
    }
    QCOMPARE(code, u"download_failed"_s);
}

// The bound is the announced size plus the overrun, capped at the ceiling: 50000000 + 1048576 =
// 51048576, while 1 TiB is cut to 1 GiB. An announced 0 gives the ceiling itself. The rows also
// pin the default limits.
void TestPackageDownload::bodyBound_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<qint64>("bound");
    QTest::newRow("announced") << qint64(50'000'000) << qint64(50'000'000 + 1024 * 1024);
    QTest::newRow("nothing announced") << qint64(0) << (qint64(1) << 30);
    QTest::newRow("announced beyond the ceiling") << (qint64(1) << 40) << (qint64(1) << 30);
}

void TestPackageDownload::bodyBound()
{
    QFETCH(qint64, announced);
    QTEST(Update::bodyBound(announced, DownloadLimits{}), "bound");
}

QTEST_GUILESS_MAIN(TestPackageDownload)
#include "tst_packagedownload.moc"
