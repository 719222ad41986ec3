// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/atomicfile.h"
#include "app/core/settings.h"
#include "app/core/tokenstore.h"
#include "app/testsupport/taskwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using Core::Settings;

// Checks how settings are loaded, saved and split between a JSON file and a token store, and how
// writeFileAtomically behaves when it fails or its process dies. init gives each test and each
// data row a new temporary folder and points the environment at it, so the paths from Core land
// there; cleanup deletes it. A typical test fills the file or a FileTokenStore, goes through
// loadSettings or saveSettings, then compares the raw bytes, the store and a second load. The
// metatype declaration serves the data table, which carries an expected Settings in a column.
Q_DECLARE_METATYPE(Core::Settings)

namespace {

// Arguments go into Settings by position. The two paths and the token share the type
// std::optional<QString>, so swapping them still compiles and only shows up as a failed
// comparison. In the rows below {} means no value for these three, and an empty string for
// username.
Settings make(bool isRussian, const QString &color, std::optional<QString> emptyFilePath,
              std::optional<QString> folderPath, std::optional<QString> token, const QString &username,
              const QString &role)
{
    return Settings{isRussian, color, std::move(emptyFilePath), std::move(folderPath), std::move(token),
                    username,  role};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because QVERIFY and QCOMPARE leave a failing function with a bare return. That
// return ends this helper, not the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loadAndSave_data();
    void loadAndSave();
    void fileFormat();
    void appFolderIsCreated();
    void crashMidSaveKeepsThePreviousFile();
    void failedAtomicWriteSaysWhyAndKeepsTheFile();
    void unwritableFileIsReported();
    void tokenEntryFollowsTheFolder_data();
    void tokenEntryFollowsTheFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_appFolder;
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Both variables are redirected because the settings path falls back to XDG_CONFIG_HOME when
    // APPDATA is unset. Setting them for each row also undoes the qunsetenv in loadAndSave, so row
    // order does not matter.
    qputenv("APPDATA", m_dir->filePath(u"appdata"_s).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(u"config"_s).toLocal8Bit());
    m_appFolder = m_dir->filePath(u"appdata/BrenuApp"_s);
}

void TestSettings::cleanup()
{
    m_dir.reset();
}

// Each row: what is on disk, what the token store holds, what loading gives, and what the file holds
// after the next save (a "logout" row clears the token before saving, as the root does).
void TestSettings::loadAndSave_data()
{
    QTest::addColumn<QByteArray>("file");     // null: no file
    QTest::addColumn<QString>("storedToken"); // null: the store is empty
    QTest::addColumn<bool>("appDataSet");
    QTest::addColumn<bool>("logout");
    QTest::addColumn<Settings>("expected");
    QTest::addColumn<bool>("isAdmin");
    // Null skips the exact comparison, as in rows that are mainly about loading; the later checks
    // on the token and the reload still run.
    QTest::addColumn<QByteArray>("fileAfterSave");

    const Settings defaults;
    // Compared byte for byte, so the key order, the lack of spaces and the explicit nulls are part
    // of the expected format.
    const QByteArray defaultFile =
        R"({"isRussian":false,"color":"blue","emptyFilePath":null,"folderPath":null,"token":null,"username":"","role":"user"})";

    QTest::newRow("no file") << QByteArray() << QString() << true << false << defaults << false
                             << defaultFile;
    QTest::newRow("only isRussian")
        << QByteArray(R"({"isRussian":true})") << QString() << true << false
        << make(true, u"blue"_s, {}, {}, {}, {}, u"user"_s) << false
        << QByteArray(
               R"({"isRussian":true,"color":"blue","emptyFilePath":null,"folderPath":null,"token":null,"username":"","role":"user"})");
    // Fields read before the bad value stay and those after it keep their defaults: isRussian is
    // true, color stays blue, and the path, bob and admin are dropped. The row therefore expects
    // isAdmin to be false although the file says admin.
    QTest::newRow("number in color stops the reading")
        << QByteArray(
               R"({"isRussian":true,"color":5,"emptyFilePath":"C:\\x.xlsx","username":"bob","role":"admin"})")
        << QString() << true << false << make(true, u"blue"_s, {}, {}, {}, {}, u"user"_s) << false
        << QByteArray();
    QTest::newRow("wrong type late keeps what came before")
        << QByteArray(R"({"isRussian":true,"color":"red","folderPath":"/r","username":7,"role":"admin"})")
        << QString() << true << false << make(true, u"red"_s, {}, u"/r"_s, {}, {}, u"user"_s) << false
        << QByteArray();
    QTest::newRow("not JSON") << QByteArray("isRussian=true") << QString() << true << false << defaults
                              << false << defaultFile;
    // A text that breaks off gives nothing at all, not even the complete isRussian at its start.
    // This differs from a wrong type in valid JSON, where earlier fields survive.
    QTest::newRow("truncated JSON") << QByteArray(R"({"isRussian":true,"color":"gr)") << QString() << true
                                    << false << defaults << false << QByteArray();
    QTest::newRow("JSON array") << QByteArray(R"([{"isRussian":true}])") << QString() << true << false
                                << defaults << false << defaultFile;
    // The bytes ff fe are not valid UTF-8, and they cost the whole file: isRussian comes out false
    // although it stands before them.
    QTest::newRow("not UTF-8") << QByteArray("{\"isRussian\":true,\"username\":\"\xff\xfe\"}") << QString()
                               << true << false << defaults << false << QByteArray();
    QTest::newRow("nulls give defaults")
        << QByteArray(R"({"isRussian":null,"color":null,"emptyFilePath":null,"username":null,"role":null})")
        << QString() << true << false << defaults << false << defaultFile;
    QTest::newRow("APPDATA unset") << QByteArray() << QString() << false << false << defaults << false
                                   << defaultFile;
    // The raw string holds the JSON form, in which a backslash is doubled, while the expected
    // value holds a single one. Input and output are the same bytes, so Cyrillic must be written
    // as plain UTF-8 and not as numeric escapes.
    QTest::newRow("full file, non-ASCII and backslashes")
        << QByteArray(
               R"({"isRussian":true,"color":"green","emptyFilePath":"C:\\Отчёты\\Пустой.xlsx","folderPath":"C:\\Reports","token":null,"username":"Анна","role":"admin"})")
        << QString() << true << false
        << make(true, u"green"_s, u"C:\\Отчёты\\Пустой.xlsx"_s, u"C:\\Reports"_s, {}, u"Анна"_s, u"admin"_s)
        << true
        << QByteArray(
               R"({"isRussian":true,"color":"green","emptyFilePath":"C:\\Отчёты\\Пустой.xlsx","folderPath":"C:\\Reports","token":null,"username":"Анна","role":"admin"})");
    QTest::newRow("old file with a token moves it to the store")
        << QByteArray(
               R"({"isRussian":false,"color":"blue","emptyFilePath":null,"folderPath":null,"token":"tok-123","username":"manager","role":"user"})")
        << QString() << true << false << make(false, u"blue"_s, {}, {}, u"tok-123"_s, u"manager"_s, u"user"_s)
        << false
        << QByteArray(
               R"({"isRussian":false,"color":"blue","emptyFilePath":null,"folderPath":null,"token":null,"username":"manager","role":"user"})");
    // With fresh in the store, old in the file is ignored, so a stale file cannot bring back a
    // former token.
    QTest::newRow("stored token wins over the file's")
        << QByteArray(R"({"token":"old","username":"manager"})") << u"fresh"_s << true << false
        << make(false, u"blue"_s, {}, {}, u"fresh"_s, u"manager"_s, u"user"_s) << false << QByteArray();
    QTest::newRow("empty token counts as logged in")
        << QByteArray(R"({"username":"x"})") << u""_s << true << false
        << make(false, u"blue"_s, {}, {}, u""_s, u"x"_s, u"user"_s) << false << QByteArray();
    QTest::newRow("role Admin is not an administrator")
        << QByteArray(R"({"username":"boss","role":"Admin"})") << QString() << true << false
        << make(false, u"blue"_s, {}, {}, {}, u"boss"_s, u"Admin"_s) << false << QByteArray();
    // tok-9 is in the expected value because that is checked before the logout. Clearing the token
    // leaves chef and admin in the file, so the name and role outlive the login.
    QTest::newRow("logout keeps name and role")
        << QByteArray(
               R"({"isRussian":false,"color":"yellow","emptyFilePath":null,"folderPath":null,"token":null,"username":"chef","role":"admin"})")
        << u"tok-9"_s << true << true << make(false, u"yellow"_s, {}, {}, u"tok-9"_s, u"chef"_s, u"admin"_s)
        << true
        << QByteArray(
               R"({"isRussian":false,"color":"yellow","emptyFilePath":null,"folderPath":null,"token":null,"username":"chef","role":"admin"})");
}

void TestSettings::loadAndSave()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, storedToken);
    QFETCH(bool, appDataSet);
    QFETCH(bool, logout);
    QFETCH(Settings, expected);
    QFETCH(bool, isAdmin);
    QFETCH(QByteArray, fileAfterSave);

    QString folder = m_appFolder;
    if (!appDataSet) {
        qunsetenv("APPDATA");
        folder = m_dir->filePath(u"config/BrenuApp"_s);
    }
    QVERIFY(QDir().mkpath(folder));
    const QString settingsPath = folder + u"/settings.json"_s;
    QCOMPARE(Core::settingsFilePath(), settingsPath);
    if (!file.isNull())
        writeAll(settingsPath, file);
    Core::FileTokenStore store(m_dir->filePath(u"token"_s));
    // The test is isNull and not isEmpty: an empty string is a token that gets stored, while null
    // leaves the store without one.
    if (!storedToken.isNull())
        store.writeNow(storedToken);

    Settings settings = Core::loadSettings(store);
    QCOMPARE(settings, expected);
    QCOMPARE(settings.isAdmin(), isAdmin);
    QCOMPARE(settings.isLoggedIn(), expected.token.has_value());

    if (logout)
        settings.token.reset();
    TestSupport::runTask(Core::saveSettings(settings, store));
    const QByteArray written = readAll(settingsPath);
    if (!fileAfterSave.isNull())
        QCOMPARE(written, fileAfterSave);
    // The file never holds the token; the store does, or is empty after a logout.
    QVERIFY(written.contains(R"("token":null)"));
    QCOMPARE(store.read(), settings.token);
    // A second load must rebuild the same settings from the file and the store together, which
    // also covers rows without an expected file.
    QCOMPARE(Core::loadSettings(store), settings);
}

void TestSettings::fileFormat()
{
    Core::FileTokenStore store(m_dir->filePath(u"token"_s));
    Settings settings;
    settings.color = u"green"_s;
    settings.folderPath = u"C:\\Reports"_s;
    settings.username = u"manager"_s;
    settings.token = u"secret-token"_s;
    TestSupport::runTask(Core::saveSettings(settings, store));
    QCOMPARE(
        readAll(Core::settingsFilePath()),
        QByteArray(
            R"({"isRussian":false,"color":"green","emptyFilePath":null,"folderPath":"C:\\Reports","token":null,"username":"manager","role":"user"})"));
    QVERIFY(!readAll(Core::settingsFilePath()).contains("secret-token"));

    settings.username = u"quote \" tab \t"_s;
    QVERIFY(Core::settingsToJson(settings).contains("\"username\":\"quote \\\" tab \\t\""));
    QCOMPARE(Core::settingsFromJson(Core::settingsToJson(settings)).username, settings.username);
}

void TestSettings::appFolderIsCreated()
{
    qputenv("APPDATA", m_dir->filePath(u"a/b/c"_s).toLocal8Bit());
    QVERIFY(!QDir(m_dir->filePath(u"a"_s)).exists());
    // Asking for the path is what creates the folder, along with the missing parents a, b and c,
    // as the next line verifies.
    QCOMPARE(Core::appFolder(), m_dir->filePath(u"a/b/c/BrenuApp"_s));
    QVERIFY(QDir(m_dir->filePath(u"a/b/c/BrenuApp"_s)).exists());
    // Removed while running: the next call creates it again.
    QVERIFY(QDir(m_dir->filePath(u"a"_s)).removeRecursively());
    Core::FileTokenStore store(m_dir->filePath(u"token"_s));
    TestSupport::runTask(Core::saveSettings(Settings{}, store));
    QVERIFY(QFile::exists(m_dir->filePath(u"a/b/c/BrenuApp/settings.json"_s)));
}

// A process that dies halfway through writing settings.json must leave the previous file intact;
// a torn file would silently reset every setting at the next start.
void TestSettings::crashMidSaveKeepsThePreviousFile()
{
    Core::FileTokenStore store(m_dir->filePath(u"token"_s));
    Settings before;
    before.isRussian = true;
    before.color = u"red"_s;
    before.username = u"chef"_s;
    TestSupport::runTask(Core::saveSettings(before, store));
    const QByteArray previous = readAll(Core::settingsFilePath());

    Settings after = before;
    after.color = u"green"_s;
    after.folderPath = u"/reports"_s;
    // The path and the bytes are worked out before the fork, so the child has only the write left
    // to do.
    const QString path = Core::settingsFilePath();
    const QByteArray next = Core::settingsToJson(after);

    const pid_t child = fork();
    QVERIFY(child >= 0);
    // The callback ends the child in the middle of the write. _exit skips destructors and exit
    // handlers, so the child neither tidies up as a normal return would nor deletes the temporary
    // folder the parent still uses. Code 3 comes from the callback, while 0 would mean that
    // writeFileAtomically returned.
    if (child == 0) {
        (void)Core::writeFileAtomically(path, next, [] { _exit(3); });
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 3); // it really died mid-write

    QCOMPARE(readAll(path), previous);
    QCOMPARE(Core::loadSettings(store), before);

    // The next complete save replaces it.
    TestSupport::runTask(Core::saveSettings(after, store));
    QCOMPARE(Core::loadSettings(store), after);
}

void TestSettings::unwritableFileIsReported()
{
    // settings.json taken by a folder: the save fails loudly and the token still reaches the store.
    QVERIFY(QDir().mkpath(Core::settingsFilePath()));
    Core::FileTokenStore store(m_dir->filePath(u"token"_s));
    Settings settings;
    settings.token = u"t"_s;
    // saveSettings reports a failed file write by an exception that comes out of runTask, unlike
    // writeFileAtomically, which returns the reason.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestSupport::runTask(Core::saveSettings(settings, store)));
    QCOMPARE(store.read(), std::optional<QString>(u"t"_s));
    // Loading a path that cannot be read as a file gives defaults, not a failure.
    QCOMPARE(Core::loadSettings(store).color, u"blue"_s);
}

void TestSettings::tokenEntryFollowsTheFolder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    const QString base = u"/srv/cafe"_s;
    QTest::newRow("same folder") << base + u"/BrenuApp"_s << base + u"/BrenuApp"_s << true;
    QTest::newRow("trailing slash") << base + u"/BrenuApp"_s << base + u"/BrenuApp/"_s << true;
    // Once cleaned, /srv/cafe/x/../BrenuApp/. is /srv/cafe/BrenuApp, so both spellings must give
    // one entry name.
    QTest::newRow("dot segments") << base + u"/BrenuApp"_s << base + u"/x/../BrenuApp/."_s << true;
    QTest::newRow("relative and absolute") << u"BrenuApp"_s << QDir::currentPath() + u"/BrenuApp"_s << true;
    // The last part of the path is BrenuApp on both sides, so the entry name has to depend on the
    // folders above it too.
    QTest::newRow("demo and real install")
        << base + u"/demo/appdata/BrenuApp"_s << base + u"/home/.config/BrenuApp"_s << false;
    QTest::newRow("sibling folders") << base + u"/a/BrenuApp"_s << base + u"/b/BrenuApp"_s << false;
    QTest::newRow("non-ASCII folder")
        << base + u"/Пекарня/BrenuApp"_s << base + u"/Pekarnya/BrenuApp"_s << false;
}

void TestSettings::tokenEntryFollowsTheFolder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    const QString a = Core::tokenEntryName(first);
    const QString b = Core::tokenEntryName(second);
    QVERIFY2(a.startsWith(u"login-token-"_s), qPrintable(a));
    // The prefix login-token- takes 12 characters, which leaves 12 to tell folders apart, whatever
    // the length of the path.
    QCOMPARE(a.size(), 24);
    QCOMPARE(a == b, same);
    const auto store = Core::KeychainTokenStore::forFolder(first);
    QCOMPARE(store.service(), u"Korvane"_s);
    QCOMPARE(store.key(), a);
}

void TestSettings::failedAtomicWriteSaysWhyAndKeepsTheFile()
{
    QTemporaryDir dir;
    const QString missingFolder = dir.filePath(u"gone/settings.json"_s);
    // The result is empty on success and holds a message on failure, so a plain truth test means
    // that the write failed.
    const std::optional<QString> failure = Core::writeFileAtomically(missingFolder, "{}");
    QVERIFY(failure && !failure->isEmpty());
    QVERIFY(!QFile::exists(missingFolder));

    // A folder where the file should be: nothing is replaced, the folder stays.
    const QString taken = dir.filePath(u"taken"_s);
    QVERIFY(QDir().mkpath(taken));
    QVERIFY(Core::writeFileAtomically(taken, "{}"));
    QVERIFY(QFileInfo(taken).isDir());
    // QDir::Hidden also catches names that start with a dot; the folder taken is not counted
    // because QDir::Dirs is absent.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0); // no temporary left

    const QString fine = dir.filePath(u"fine.json"_s);
    QVERIFY(!Core::writeFileAtomically(fine, "{}"));
    QCOMPARE(readAll(fine), QByteArray("{}"));
}

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
