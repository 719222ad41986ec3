// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The real credential store, inside the private keyring session that with-keyring.sh provides.
#include "app/core/settings.h"
#include "app/core/tokenstore.h"
#include "app/testsupport/taskwait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

// Runs the keyring-backed token store against a live credential service, first on its own, then as
// the place where loadSettings and saveSettings keep the login token, and last through the
// per-folder entries of forFolder. initTestCase has to run first: it either skips the whole run or
// picks the service name held in m_service. The first two tests share that name and its default
// entry, so each clears what it stored before it ends.
class TestKeychain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storesReadsAndClears();
    void settingsKeepTheTokenOutOfTheFile();
    void settingsFoldersDoNotShareAToken();

private:
    QString m_service;
};

void TestKeychain::initTestCase()
{
    // QSKIP inside initTestCase skips all the tests of the class, so none of them runs with an
    // empty m_service.
    if (qEnvironmentVariableIsSet("KORVANE_KEYRING_UNAVAILABLE"))
        QSKIP(qPrintable(u"no keyring: "_s + qEnvironmentVariable("KORVANE_KEYRING_UNAVAILABLE")));
    if (!qEnvironmentVariableIsSet("KORVANE_IN_PRIVATE_SESSION"))
        QSKIP("run through with-keyring.sh, so the user's own keyring is never touched");
    // A fresh UUID gives this run its own entries, so the first read can expect nothing even if an
    // earlier run stopped before clearing up.
    m_service = u"Korvane test "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TestKeychain::storesReadsAndClears()
{
    Core::KeychainTokenStore store(m_service);
    QCOMPARE(store.read(), std::nullopt);
    TestSupport::runTask(store.write(u"tok-Ünï-42"_s));
    // A second store object, as in the next run of the program.
    QCOMPARE(Core::KeychainTokenStore(m_service).read(), std::optional<QString>(u"tok-Ünï-42"_s));
    TestSupport::runTask(store.write(u"replaced"_s));
    QCOMPARE(store.read(), std::optional<QString>(u"replaced"_s));
    // Another entry name is another store.
    QCOMPARE(Core::KeychainTokenStore(m_service, u"other"_s).read(), std::nullopt);
    TestSupport::runTask(store.write(std::nullopt));
    QCOMPARE(store.read(), std::nullopt);
    TestSupport::runTask(store.write(std::nullopt)); // emptying an empty store is fine
    QCOMPARE(store.read(), std::nullopt);

    // A write is a step to await, not a wait inside the call; writes finish in the order they start.
    QCoro::Task<> first = store.write(u"first"_s);
    // Both writes are started before either is awaited, so the value read at the end shows which
    // one finished last.
    QCoro::Task<> second = store.write(u"second"_s);
    QVERIFY(!first.isReady());
    TestSupport::runTask(std::move(first));
    TestSupport::runTask(std::move(second));
    QCOMPARE(store.read(), std::optional<QString>(u"second"_s));
    // The next test opens the same entry, and a token left there would take precedence over the
    // one in its file.
    TestSupport::runTask(store.write(std::nullopt));
}

void TestKeychain::settingsKeepTheTokenOutOfTheFile()
{
    QTemporaryDir dir;
    qputenv("APPDATA", dir.path().toLocal8Bit());
    QVERIFY(QDir().mkpath(Core::appFolder()));
    {
        // An earlier build kept the token in the file.
        QFile file(Core::settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The closing brace destroys the QFile, which flushes and closes it, so loadSettings below
        // reads the full text.
        file.write(R"({"token":"legacy-token","username":"chef"})");
    }
    Core::KeychainTokenStore store(m_service);
    Core::Settings settings = Core::loadSettings(store);
    QCOMPARE(settings.token, std::optional<QString>(u"legacy-token"_s));
    TestSupport::runTask(Core::saveSettings(settings, store));

    QFile file(Core::settingsFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains(R"("token":null)"));
    QVERIFY(!written.contains("legacy-token"));
    QCOMPARE(Core::KeychainTokenStore(m_service).read(), std::optional<QString>(u"legacy-token"_s));
    // The file now holds null for the token, so equality here means the load joined the file's
    // fields with the stored token.
    QCOMPARE(Core::loadSettings(store), settings);

    settings.token.reset();
    TestSupport::runTask(Core::saveSettings(settings, store));
    QCOMPARE(Core::KeychainTokenStore(m_service).read(), std::nullopt);
    QVERIFY(!Core::loadSettings(store).isLoggedIn());
}

void TestKeychain::settingsFoldersDoNotShareAToken()
{
    QTemporaryDir demo;
    QTemporaryDir install;
    // forFolder is given no service name, so these two entries are kept apart by their folder
    // paths and not by m_service.
    auto demoStore = Core::KeychainTokenStore::forFolder(demo.filePath(u"BrenuApp"_s));
    auto installStore = Core::KeychainTokenStore::forFolder(install.filePath(u"BrenuApp"_s));
    TestSupport::runTask(installStore.write(u"real-token"_s));
    TestSupport::runTask(demoStore.write(u"demo-token"_s));
    QCOMPARE(installStore.read(), std::optional<QString>(u"real-token"_s));
    QCOMPARE(Core::KeychainTokenStore::forFolder(demo.filePath(u"BrenuApp/"_s)).read(),
             std::optional<QString>(u"demo-token"_s));
    TestSupport::runTask(demoStore.write(std::nullopt));
    QCOMPARE(installStore.read(), std::optional<QString>(u"real-token"_s));
    TestSupport::runTask(installStore.write(std::nullopt));
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
