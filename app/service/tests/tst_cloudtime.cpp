// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Time stamps of the service read on a computer three hours east of UTC (TZ is set by the build).
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/taskwait.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

using TestSupport::runTask;

// Checks that the service's time stamps come out as local clock readings at UTC+3. The zone itself
// is tested first, then the parser on a table of texts, then a client fed a canned listing, and
// last a client that uploads to a running server. QTest calls initTestCase before the other slots,
// and calls localTime once for each row that localTime_data adds.
class TestCloudTime final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void localTime_data();
    void localTime();
    void listingInLocalTime();
    void realServerTimesAreNow();
};

void TestCloudTime::initTestCase()
{
    // When this check fails QTest skips the remaining slots, so a wrong zone is reported here and
    // not as shifted hours further down.
    const QDateTime probe(QDate(2026, 3, 5), QTime(12, 0), Qt::LocalTime);
    QCOMPARE(probe.offsetFromUtc(), 3 * 3600);
}

void TestCloudTime::localTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("local");
    const auto at = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime);
    };
    QTest::newRow("Z") << u"2026-03-05T14:07:00Z"_s << at(2026, 3, 5, 17, 7);
    QTest::newRow("no zone is local already") << u"2026-03-05 14:07:00"_s << at(2026, 3, 5, 14, 7);
    QTest::newRow("the same offset") << u"2026-03-05T14:07:00+03:00"_s << at(2026, 3, 5, 14, 7);
    // 23:30 at -02:00 is 01:30 UTC on the 6th; three hours more give 04:30, so the date must move
    // along with the time.
    QTest::newRow("western offset, next day") << u"2026-03-05T23:30:00-02:00"_s << at(2026, 3, 6, 4, 30);
    QTest::newRow("into the new year") << u"2026-12-31T22:30:00Z"_s << at(2027, 1, 1, 1, 30);
}

void TestCloudTime::localTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, local);
    const std::optional<QDateTime> parsed = Service::parseServiceDateTime(text);
    QVERIFY(parsed);
    // Date and time are compared apart because QDateTime equality compares instants: 14:07 UTC
    // equals 17:07 at +03:00, so a result left in UTC would pass.
    QCOMPARE(parsed->date(), local.date());
    QCOMPARE(parsed->time(), local.time());
}

void TestCloudTime::listingInLocalTime()
{
    TestSupport::ScriptedHttpServer server;
    server.setFallback(TestSupport::ScriptedAnswer::json(
        200, R"({"files":[{"name":"a.xlsx","size":1,"modified":"2026-03-05T14:07:00Z","hash":"h"}]})"));
    Service::CloudClient client(server.apiUrl(), u"t"_s);
    const QList<Service::CloudFile> files = runTask(client.listFiles(u"akt"_s));
    // QCOMPARE leaves the function on a mismatch, so an empty list never reaches files[0].
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0].modified.date(), QDate(2026, 3, 5));
    QCOMPARE(files[0].modified.time(), QTime(17, 7));
}

// Whatever form the service writes its times in, a file stored just now reads as now.
void TestCloudTime::realServerTimesAreNow()
{
    TestSupport::KorvaneServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    Service::CloudClient client(server.apiUrl());
    runTask(client.login(server.adminName(), server.adminPassword()));
    QFile file(QStringLiteral(KORVANE_SERVICE_TEST_DATA "/first.xlsx"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Service::CloudFile stored = runTask(client.upload(u"akt"_s, u"Akt 2026-03.xlsx"_s, file.readAll()));
    // The absolute value lets the stamp lie on either side of this clock. A missed three-hour
    // shift would make 10800 seconds.
    const qint64 apart = std::abs(stored.modified.secsTo(QDateTime::currentDateTime()));
    QVERIFY2(apart < 60, qPrintable(stored.modified.toString(Qt::ISODate)));
    QCOMPARE(stored.modified.time().hour(), QDateTime::currentDateTime().time().hour());
}

QTEST_GUILESS_MAIN(TestCloudTime)
#include "tst_cloudtime.moc"
