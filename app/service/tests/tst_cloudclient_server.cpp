// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The client against a real korvane-server: every operation's happy path and the codes that
// callers react to.
#include "app/core/buildinfo.h"
#include "app/service/cloudclient.h"
#include "app/service/filenames.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/taskwait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

using Core::CloudException;
using Service::CloudClient;
using Service::CloudFile;
using Service::CloudUser;
using TestSupport::KorvaneServer;
using TestSupport::runTask;

namespace {

// Holds the three parts of a CloudException as plain copies, so a test can compare them after the
// exception itself is gone. The status of -1 stands for "no HTTP status" and cannot be mistaken
// for a code that the service sends.
struct Failure
{
    QString error;
    int status = -1;
    QString detail;
};

// Runs the task to its end and turns a CloudException into a value. The result of a successful
// task is dropped. Another kind of exception is not caught here, so it leaves the test function
// and is not mistaken for a refusal. The task is moved on to runTask because a QCoro task cannot
// be copied.
template <typename T> Failure failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const CloudException &e) {
        return Failure{e.error(), e.status(), e.detail()};
    }
    // A readable text instead of an empty code: when an operation that should be refused goes
    // through, the comparison prints "(succeeded)" beside the expected code.
    return Failure{u"(succeeded)"_s, -1, {}};
}

// Reads a workbook from the test data folder whose path is compiled in. A file that cannot be
// opened ends the whole program through qFatal. An empty array returned instead would be uploaded
// as content, and the tests would then fail far from the cause.
QByteArray workbook(const char *name)
{
    QFile file(QStringLiteral(KORVANE_SERVICE_TEST_DATA "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test workbook %s", name);
    return file.readAll();
}

// Gives the hash as 64 lower-case hex digits, the form in which the service reports it. Tests can
// therefore work out the base hash of a save themselves, without asking the service first.
QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Returns a copy of the first entry with exactly this name, or nullopt. It has to be a copy:
// callers pass the temporary list that runTask returns, and a pointer into that list would dangle
// after the statement.
std::optional<CloudFile> findFile(const QList<CloudFile> &files, const QString &name)
{
    const auto it =
        std::find_if(files.begin(), files.end(), [&name](const CloudFile &f) { return f.name == name; });
    // The cast gives both branches a common type; nullopt and a plain CloudFile have none.
    return it == files.end() ? std::nullopt : std::optional<CloudFile>(*it);
}

// Shared between the places that create the accounts and those that log in to them, so the two
// cannot drift apart.
const QString annaPassword = u"anna-password"_s;
const QString borisPassword = u"boris-password"_s;

} // namespace

// A macro and not a function, because QCOMPARE leaves the function it stands in when it fails.
// Inside a helper function that would end the helper alone, and the test would carry on. The
// do/while makes the block a single statement. The detail is not compared; tests that need it call
// failureOf directly.
#define VERIFY_FAILURE(task, code, httpStatus)                                                               \
    do {                                                                                                     \
        const Failure failure_ = failureOf(task);                                                            \
        QCOMPARE(failure_.error, QString(code));                                                             \
        QCOMPARE(failure_.status, httpStatus);                                                               \
    } while (false)

// Qt Test runs the slots in the order of their declaration, and most of them work on one shared
// server whose files and users stay from test to test. The order matters: uploadListDownload and
// renameAndDelete expect the menu category to be empty, and concurrentDownloads, which runs later,
// stores a file there. A new test should use file names of its own.
class TestCloudClientServer final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows these two by name and calls them before the first test and after the last. If
    // a check in initTestCase fails, the tests do not run.
    void initTestCase();
    void cleanupTestCase();

    void login();
    void userAdministration();
    void uploadListDownload();
    void savesCompareTheBaseHash();
    void templatesAndMonthFiles();
    void editLock();
    void renameAndDelete();
    void historyAndRestore();
    void deletedAndUndelete();
    void namesTravelExactly();
    void expiredOrMissingLogin();
    void concurrentDownloads();
    void updateRequired();

private:
    std::unique_ptr<CloudClient> loggedIn(const QString &name, const QString &password);

    // Declared before the clients, so it is destroyed after them: members go in reverse order.
    std::unique_ptr<KorvaneServer> m_server;
    std::unique_ptr<CloudClient> m_admin;
    std::unique_ptr<CloudClient> m_anna;
    std::unique_ptr<CloudClient> m_boris;
};

// Makes a client for the shared server and returns it only once its login has gone through. A
// failure becomes a warning and a null pointer, so callers check the result. QVERIFY is no use
// here, since it returns without a value and this function has to return one.
std::unique_ptr<CloudClient> TestCloudClientServer::loggedIn(const QString &name, const QString &password)
{
    auto client = std::make_unique<CloudClient>(m_server->apiUrl());
    try {
        runTask(client->login(name, password));
    } catch (const std::exception &e) {
        // The caller sees just a null pointer, so the user's name and the reason have to be logged
        // here.
        qWarning("login of %s failed: %s", qPrintable(name), e.what());
        return nullptr;
    }
    return client;
}

void TestCloudClientServer::initTestCase()
{
    m_server = std::make_unique<KorvaneServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    // The accounts must exist before the logins below. The administrator needs no such step,
    // because the server object supplies that name and password itself.
    QVERIFY2(m_server->addUser(u"anna"_s, annaPassword), qPrintable(m_server->errorText()));
    QVERIFY2(m_server->addUser(u"boris"_s, borisPassword), qPrintable(m_server->errorText()));
    m_admin = loggedIn(m_server->adminName(), m_server->adminPassword());
    m_anna = loggedIn(u"anna"_s, annaPassword);
    m_boris = loggedIn(u"boris"_s, borisPassword);
    // One check covers the three logins; the warning from loggedIn tells which of them failed.
    QVERIFY(m_admin && m_anna && m_boris);
}

void TestCloudClientServer::cleanupTestCase()
{
    // The clients go first, while the server they talk to is still there. After a failed
    // initTestCase some of these pointers are null, which reset accepts.
    m_admin.reset();
    m_anna.reset();
    m_boris.reset();
    m_server.reset();
}

// Wrong logins from one address are throttled, so these run on a server of their own.
void TestCloudClientServer::login()
{
    // This server has its own "anna". The password changes below do not touch the account that
    // m_anna uses.
    KorvaneServer server;
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
    QVERIFY(server.addUser(u"anna"_s, annaPassword));

    CloudClient client(server.apiUrl());
    const CloudUser admin = runTask(client.login(server.adminName(), server.adminPassword()));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(admin, (CloudUser{server.adminName(), u"admin"_s}));
    QVERIFY(admin.isAdmin());
    QVERIFY(client.hasToken());

    CloudClient fresh(server.apiUrl());
    VERIFY_FAILURE(fresh.login(u"anna"_s, u"not her password"_s), u"wrong_login"_s, 401);
    QVERIFY(!fresh.hasToken());
    // From here on the client holds a token, and a refused login must leave it alone: neither
    // cleared nor replaced.
    const QString before = client.token();
    // An unknown user gets the same code and status as a wrong password above, so the answer does
    // not tell which names exist.
    VERIFY_FAILURE(client.login(u"nobody"_s, u"whatever-1"_s), u"wrong_login"_s, 401);
    QCOMPARE(client.token(), before);

    const CloudUser anna = runTask(fresh.login(u"anna"_s, annaPassword));
    QCOMPARE(anna, (CloudUser{u"anna"_s, u"user"_s}));

    // A password set by an administrator replaces the old one.
    runTask(client.setUserPassword(u"anna"_s, u"anna-password-2"_s));
    VERIFY_FAILURE(fresh.login(u"anna"_s, annaPassword), u"wrong_login"_s, 401);
    // This login also gives the client the session under which it changes its own password below.
    QCOMPARE(runTask(fresh.login(u"anna"_s, u"anna-password-2"_s)).username, u"anna"_s);

    // The login is valid and just the old password is wrong, hence 403 and a code of its own
    // instead of the 401 of a failed login.
    VERIFY_FAILURE(fresh.changePassword(u"wrong-old-1"_s, u"anna-password-3"_s), u"wrong_password"_s, 403);
    // The old password is right this time, so the refusal can come only from the new one.
    VERIFY_FAILURE(fresh.changePassword(u"anna-password-2"_s, u"short"_s), u"weak_password"_s, 400);
    runTask(fresh.changePassword(u"anna-password-2"_s, u"anna-password-3"_s));
    // The window that changed it stays logged in.
    runTask(fresh.listFiles(u"akt"_s));
    // A client without a token shows that the new password really is in force on the server.
    CloudClient again(server.apiUrl());
    QCOMPARE(runTask(again.login(u"anna"_s, u"anna-password-3"_s)).username, u"anna"_s);

    // Repeated wrong logins are refused for a while, whatever the password.
    Failure last;
    // At most six wrong logins, ending at the first one that is throttled. The exact limit is not
    // fixed by the test, as wrong logins made above may count towards it. If the limit is not
    // reached, last still holds "wrong_login" and the comparison fails. The block stands at the
    // end because later logins could be refused too.
    for (int attempt = 0; attempt < 6 && last.error != u"too_many_attempts"; ++attempt)
        last = failureOf(again.login(u"anna"_s, u"wrong-password"_s));
    QCOMPARE(last.error, u"too_many_attempts"_s);
    QCOMPARE(last.status, 429);
}

void TestCloudClientServer::userAdministration()
{
    // The last argument is the administrator flag: false turns up as the role "user" in the list,
    // true as "admin".
    runTask(m_admin->createUser(u"carol"_s, u"carol-pass-1"_s, false));
    runTask(m_admin->createUser(u"dora"_s, u"dora-pass-1"_s, true));
    const QList<CloudUser> users = runTask(m_admin->users());
    // Looks for single entries instead of comparing the whole list, which also holds other
    // accounts such as boris. The account "dora" stays on the server after this test.
    QVERIFY(users.contains(CloudUser{u"carol"_s, u"user"_s}));
    QVERIFY(users.contains(CloudUser{u"dora"_s, u"admin"_s}));
    QVERIFY(users.contains(CloudUser{u"anna"_s, u"user"_s}));
    QVERIFY(users.contains(CloudUser{m_server->adminName(), u"admin"_s}));

    VERIFY_FAILURE(m_admin->createUser(u"carol"_s, u"carol-pass-1"_s, false), u"user_exists"_s, 409);
    // Each of these calls breaks a single rule, so the code is unambiguous: here the password is
    // long enough and the name is at fault, next the name is fine and the password is short, then
    // both are fine and the caller is no administrator.
    VERIFY_FAILURE(m_admin->createUser(u"x"_s, u"long-enough-1"_s, false), u"bad_username"_s, 400);
    VERIFY_FAILURE(m_admin->createUser(u"erik"_s, u"short"_s, false), u"weak_password"_s, 400);
    VERIFY_FAILURE(m_anna->createUser(u"fritz"_s, u"fritz-pass-1"_s, false), u"admin_only"_s, 403);
    VERIFY_FAILURE(m_anna->users(), u"admin_only"_s, 403);

    runTask(m_admin->setUserPassword(u"carol"_s, u"carol-pass-2"_s));
    // The login proves the new password and also leaves this client with a live token, which the
    // check after the deletion needs.
    CloudClient carol(m_server->apiUrl());
    QCOMPARE(runTask(carol.login(u"carol"_s, u"carol-pass-2"_s)).username, u"carol"_s);
    VERIFY_FAILURE(m_admin->setUserPassword(u"nobody"_s, u"long-enough-1"_s), u"no_such_user"_s, 404);

    runTask(m_admin->deleteUser(u"carol"_s));
    QVERIFY(!runTask(m_admin->users()).contains(CloudUser{u"carol"_s, u"user"_s}));
    // Deleting the account ended its login: the token that was issued above is now answered as no
    // login at all.
    VERIFY_FAILURE(carol.listFiles(u"akt"_s), u"not_logged_in"_s, 401);
    VERIFY_FAILURE(m_admin->deleteUser(u"carol"_s), u"no_such_user"_s, 404);
    // Later tests still need this account, so the refusal must also leave it in place.
    VERIFY_FAILURE(m_admin->deleteUser(m_server->adminName()), u"cannot_delete_self"_s, 400);
}

void TestCloudClientServer::uploadListDownload()
{
    const QByteArray bytes = workbook("first.xlsx");
    const QString name = u"Akt 2026-03.xlsx"_s;
    // Two seconds of slack on either side allow for rounding. A file stored at 12:00:00.9 and
    // reported as 12:00:00 would otherwise seem older than the moment before the upload.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    const CloudFile stored = runTask(m_anna->upload(u"akt"_s, name, bytes));
    QCOMPARE(stored.name, name);
    QCOMPARE(stored.size, bytes.size());
    QCOMPARE(stored.hash, sha256(bytes));
    QCOMPARE(stored.updatedBy, u"anna"_s);
    QCOMPARE(stored.openBy, QString());
    // The time is handed to callers in local time, whatever zone the answer used.
    QCOMPARE(stored.modified.timeSpec(), Qt::LocalTime);
    QVERIFY2(stored.modified >= before && stored.modified <= QDateTime::currentDateTime().addSecs(2),
             qPrintable(stored.modified.toString(Qt::ISODateWithMs)));

    // Listed by the other user, so the entry has to come from the server and not from something
    // the uploading client remembers.
    const std::optional<CloudFile> listed = findFile(runTask(m_boris->listFiles(u"akt"_s)), name);
    QVERIFY(listed);
    QCOMPARE(listed->hash, stored.hash);
    QCOMPARE(listed->size, stored.size);
    QCOMPARE(listed->updatedBy, u"anna"_s);
    // Compares whole seconds, so a fraction present in one of the two answers makes no difference.
    QCOMPARE(listed->modified.toSecsSinceEpoch(), stored.modified.toSecsSinceEpoch());

    const Service::DownloadedFile downloaded = runTask(m_boris->download(u"akt"_s, name));
    QCOMPARE(downloaded.bytes, bytes);
    QCOMPARE(downloaded.hash, stored.hash);

    // An upload without options only creates. An existing name is refused and needs basedOn or
    // replacing, as the next test shows.
    VERIFY_FAILURE(m_boris->upload(u"akt"_s, name, workbook("second.xlsx")), u"exists"_s, 409);
    VERIFY_FAILURE(m_anna->upload(u"akt"_s, u"../evil.xlsx"_s, bytes), u"bad_name"_s, 400);
    VERIFY_FAILURE(m_anna->upload(u"akt"_s, u"plain.xlsx"_s, "not a workbook"), u"not_excel"_s, 415);
    // No content at all has its own code and status; it is not reported as a file of the wrong
    // kind.
    VERIFY_FAILURE(m_anna->upload(u"akt"_s, u"empty.xlsx"_s, QByteArray()), u"empty_file"_s, 400);
    // An empty category gives an empty list, not a failure. This holds as long as no test before
    // this one stores a file in it.
    QVERIFY(runTask(m_anna->listFiles(u"menu"_s)).isEmpty());
}

void TestCloudClientServer::savesCompareTheBaseHash()
{
    const QString name = u"Leftover 2026-03.xlsx"_s;
    const QByteArray first = workbook("first.xlsx");
    const QByteArray second = workbook("second.xlsx");
    // The hash of this first version is the base of both saves below; the service accepts a save
    // only while its base is still the stored version.
    const CloudFile original = runTask(m_anna->upload(u"ostatok"_s, name, first));

    // Boris saves on top of the version he opened.
    const CloudFile borisSave =
        runTask(m_boris->upload(u"ostatok"_s, name, second, Service::UploadOptions::basedOn(original.hash)));
    // The stored hash is now that of the second workbook. Anna's save below still names the hash
    // of the first one, so the two no longer match and she gets "changed".
    QCOMPARE(borisSave.hash, sha256(second));
    QCOMPARE(borisSave.updatedBy, u"boris"_s);

    // Anna's save from the same original version is refused and stores nothing.
    VERIFY_FAILURE(m_anna->upload(u"ostatok"_s, name, first, Service::UploadOptions::basedOn(original.hash)),
                   u"changed"_s, 409);
    // The content is read back because the code alone would not show that Boris's version
    // survived.
    QCOMPARE(runTask(m_anna->download(u"ostatok"_s, name)).bytes, second);

    // Replacing without a hash.
    const CloudFile replaced =
        runTask(m_anna->upload(u"ostatok"_s, name, first, Service::UploadOptions::replacing()));
    // The hash depends on the bytes alone: a third save with the content of the first has the
    // first hash again.
    QCOMPARE(replaced.hash, original.hash);
    QCOMPARE(runTask(m_boris->download(u"ostatok"_s, name)).hash, original.hash);
}

void TestCloudClientServer::templatesAndMonthFiles()
{
    const QByteArray blank = workbook("first.xlsx");
    const QString akt = u"akt"_s;
    // The same upload is made twice, first by a user and then by the administrator, so the role is
    // what decides. With replacing() it does not matter whether a template is already there.
    VERIFY_FAILURE(m_anna->upload(u"templates"_s, Service::templateName(akt), blank,
                                  Service::UploadOptions::replacing()),
                   u"admin_only"_s, 403);
    const CloudFile stored = runTask(m_admin->upload(u"templates"_s, Service::templateName(akt), blank,
                                                     Service::UploadOptions::replacing()));
    QCOMPARE(stored.name, u"akt.xlsx"_s);
    // Users may not write templates, but they can list them.
    QVERIFY(findFile(runTask(m_anna->listFiles(u"templates"_s)), u"akt.xlsx"_s));

    // The day of the date does not show in the name: 1 April 2026 gives "Akt 2026-04.xlsx", with
    // the month in two digits.
    const QString month = Service::monthFileName(akt, QDate(2026, 4, 1));
    const CloudFile created = runTask(m_anna->createFromTemplate(akt, month));
    QCOMPARE(created.name, u"Akt 2026-04.xlsx"_s);
    // The same hash as the template means that the new file is a byte-for-byte copy.
    QCOMPARE(created.hash, stored.hash);
    QCOMPARE(runTask(m_anna->download(akt, month)).bytes, blank);
    // A second user who creates the same month is refused, so the first user's file is not
    // overwritten by a blank one.
    VERIFY_FAILURE(m_boris->createFromTemplate(akt, month), u"exists"_s, 409);
    // Relies on no test having stored a template for this category on the shared server.
    VERIFY_FAILURE(
        m_anna->createFromTemplate(u"ostatok"_s, Service::monthFileName(u"ostatok"_s, QDate(2026, 4, 1))),
        u"no_template"_s, 404);
}

void TestCloudClientServer::editLock()
{
    const QString name = u"Akt 2026-05.xlsx"_s;
    runTask(m_admin->upload(u"akt"_s, name, workbook("first.xlsx")));

    runTask(m_anna->lock(u"akt"_s, name));
    runTask(m_anna->lock(u"akt"_s, name)); // the renewal
    // Calls failureOf directly because the detail matters here: it names the holder of the lock,
    // which VERIFY_FAILURE does not look at.
    const Failure refused = failureOf(m_boris->lock(u"akt"_s, name));
    QCOMPARE(refused.error, u"locked"_s);
    QCOMPARE(refused.status, 409);
    QCOMPARE(refused.detail, u"anna"_s);
    // The lock also shows in the file list, where other users can see who has the file open.
    QCOMPARE(findFile(runTask(m_boris->listFiles(u"akt"_s)), name)->openBy, u"anna"_s);
    // The lock keeps others from deleting and renaming as well. Both refusals must leave the file
    // under its name, since the steps below go on using it.
    VERIFY_FAILURE(m_boris->deleteFile(u"akt"_s, name), u"locked"_s, 409);
    VERIFY_FAILURE(m_boris->rename(u"akt"_s, name, u"Other.xlsx"_s), u"locked"_s, 409);

    // Releasing someone else's lock is not a failure, and changes nothing.
    runTask(m_boris->unlock(u"akt"_s, name));
    QCOMPARE(findFile(runTask(m_boris->listFiles(u"akt"_s)), name)->openBy, u"anna"_s);

    runTask(m_anna->unlock(u"akt"_s, name));
    QCOMPARE(findFile(runTask(m_boris->listFiles(u"akt"_s)), name)->openBy, QString());
    // The roles are swapped: once Anna has let go, Boris gets the lock and she is the one refused,
    // with his name as the detail.
    runTask(m_boris->lock(u"akt"_s, name));
    QCOMPARE(failureOf(m_anna->lock(u"akt"_s, name)).detail, u"boris"_s);
    runTask(m_boris->unlock(u"akt"_s, name));
    // An unlock of a file that is not there completes too.
    runTask(m_boris->unlock(u"akt"_s, u"No such file.xlsx"_s));
    // Unlike the unlock, a lock needs the file to exist.
    VERIFY_FAILURE(m_boris->lock(u"akt"_s, u"No such file.xlsx"_s), u"not_found"_s, 404);
}

void TestCloudClientServer::renameAndDelete()
{
    const QByteArray bytes = workbook("second.xlsx");
    runTask(m_anna->upload(u"reports"_s, u"r1.xlsx"_s, bytes));
    runTask(m_anna->upload(u"reports"_s, u"r2.xlsx"_s, bytes));

    runTask(m_anna->rename(u"reports"_s, u"r1.xlsx"_s, u"r3.xlsx"_s));
    // Both names are checked: the old one must be gone as well, or the rename would have been a
    // copy.
    QList<CloudFile> files = runTask(m_anna->listFiles(u"reports"_s));
    QVERIFY(!findFile(files, u"r1.xlsx"_s));
    QVERIFY(findFile(files, u"r3.xlsx"_s));
    // A rename does not overwrite: r2.xlsx is still there. In the next call the target is free,
    // but r1.xlsx has gone since the first rename.
    VERIFY_FAILURE(m_anna->rename(u"reports"_s, u"r3.xlsx"_s, u"r2.xlsx"_s), u"exists"_s, 409);
    VERIFY_FAILURE(m_anna->rename(u"reports"_s, u"r1.xlsx"_s, u"r4.xlsx"_s), u"not_found"_s, 404);

    // Boris may delete a file that Anna stored, as nobody holds a lock on it.
    runTask(m_boris->deleteFile(u"reports"_s, u"r3.xlsx"_s));
    QVERIFY(!findFile(runTask(m_anna->listFiles(u"reports"_s)), u"r3.xlsx"_s));
    // A second delete is a failure, whereas unlocking a missing file is not.
    VERIFY_FAILURE(m_boris->deleteFile(u"reports"_s, u"r3.xlsx"_s), u"not_found"_s, 404);
    VERIFY_FAILURE(m_boris->download(u"reports"_s, u"r3.xlsx"_s), u"not_found"_s, 404);
    // The menu category is still empty at this point; concurrentDownloads stores the menu file
    // later.
    VERIFY_FAILURE(m_boris->download(u"menu"_s, Service::menuFileName), u"not_found"_s, 404);
}

void TestCloudClientServer::historyAndRestore()
{
    const QString name = u"Leftover 2026-04.xlsx"_s;
    // Three different contents, so a hash tells exactly which save a version came from. Each later
    // save names the hash of the one before it.
    const QByteArray saves[] = {workbook("first.xlsx"), workbook("second.xlsx"), workbook("third.xlsx")};
    runTask(m_anna->upload(u"ostatok"_s, name, saves[0]));
    runTask(m_anna->upload(u"ostatok"_s, name, saves[1], Service::UploadOptions::basedOn(sha256(saves[0]))));
    runTask(m_boris->upload(u"ostatok"_s, name, saves[2], Service::UploadOptions::basedOn(sha256(saves[1]))));

    Service::FileHistory history = runTask(m_anna->history(u"ostatok"_s, name));
    QVERIFY(history.current);
    QCOMPARE(history.current->hash, sha256(saves[2]));
    // The current version is not among the kept ones, which run from the newest to the oldest.
    // After three saves the current one is saves[2] and the kept ones are saves[1] and saves[0],
    // so last() is the very first save.
    QCOMPARE(history.kept.size(), 2);
    const Service::CloudVersion first = history.kept.last();
    QCOMPARE(first.hash, sha256(saves[0]));
    QCOMPARE(first.size, saves[0].size());
    QCOMPARE(first.updatedBy, u"anna"_s);
    // updatedBy is the user who stored a version and replacedBy the one whose save displaced it.
    // The newest kept version is Anna's second save, displaced by Boris's.
    QCOMPARE(history.kept.first().replacedBy, u"boris"_s);
    QVERIFY(!first.deleted);
    // The two times may be equal, since the saves follow each other quickly.
    QVERIFY(first.replaced >= first.modified);
    QCOMPARE(runTask(m_boris->downloadVersion(u"ostatok"_s, name, first.id)).bytes, saves[0]);

    // Another window holds the file; then the restore goes through and is one more version.
    runTask(m_boris->lock(u"ostatok"_s, name));
    // The hash is right here, so the lock alone stops the restore.
    VERIFY_FAILURE(m_anna->restoreVersion(u"ostatok"_s, name, first.id, history.current->hash), u"locked"_s,
                   409);
    runTask(m_boris->unlock(u"ostatok"_s, name));
    // The lock is gone, but the hash given is that of the second save while the third is stored. A
    // restore is guarded against a newer version just as a save is.
    VERIFY_FAILURE(m_anna->restoreVersion(u"ostatok"_s, name, first.id, sha256(saves[1])), u"changed"_s, 409);
    const CloudFile restored =
        runTask(m_anna->restoreVersion(u"ostatok"_s, name, first.id, history.current->hash));
    QCOMPARE(restored.hash, sha256(saves[0]));
    QCOMPARE(restored.updatedBy, u"anna"_s);
    QCOMPARE(runTask(m_boris->download(u"ostatok"_s, name)).bytes, saves[0]);
    history = runTask(m_anna->history(u"ostatok"_s, name));
    // The restore adds a version and removes none: one current plus three kept. The version it
    // displaced, saves[2], is now the newest kept one, so a restore can itself be undone.
    QCOMPARE(1 + history.kept.size(), 4);
    QCOMPARE(history.kept.first().hash, sha256(saves[2]));

    // Only administrators save templates, so only they see those versions.
    runTask(m_admin->upload(u"templates"_s, u"akt.xlsx"_s, saves[0], Service::UploadOptions::replacing()));
    VERIFY_FAILURE(m_anna->history(u"templates"_s, u"akt.xlsx"_s), u"admin_only"_s, 403);
    QVERIFY(runTask(m_admin->history(u"templates"_s, u"akt.xlsx"_s)).current);
}

void TestCloudClientServer::deletedAndUndelete()
{
    const QByteArray bytes = workbook("second.xlsx");
    const QString name = u"Akt 2026-01.xlsx"_s;
    runTask(m_anna->upload(u"akt"_s, name, bytes));
    runTask(m_boris->deleteFile(u"akt"_s, name));

    QList<Service::CloudVersion> deleted = runTask(m_anna->deletedFiles(u"akt"_s));
    // The iterator points into the list, so everything needed from it, the id included, must be
    // read before the list is assigned anew below.
    const auto gone = std::find_if(deleted.begin(), deleted.end(),
                                   [&name](const Service::CloudVersion &v) { return v.name == name; });
    QVERIFY(gone != deleted.end());
    QVERIFY(gone->deleted);
    // For a deleted file, replacedBy is the user who deleted it.
    QCOMPARE(gone->replacedBy, u"boris"_s);
    const CloudFile back = runTask(m_anna->undelete(u"akt"_s, name, gone->id));
    QCOMPARE(back.name, name);
    QCOMPARE(runTask(m_anna->download(u"akt"_s, name)).bytes, bytes);
    // A name that exists again is no longer offered for undeleting.
    deleted = runTask(m_anna->deletedFiles(u"akt"_s));
    QVERIFY(std::none_of(deleted.begin(), deleted.end(),
                         [&name](const Service::CloudVersion &v) { return v.name == name; }));

    // Deleted again, and a new file takes the name after the list was read: no longer listed, and
    // the list read before is refused.
    runTask(m_anna->deleteFile(u"akt"_s, name));
    // The id is read before Boris's upload, like a page that still shows an old list. No other
    // name has been deleted from this category so far, so the first entry is this file.
    const qint64 id = runTask(m_anna->deletedFiles(u"akt"_s)).first().id;
    runTask(m_boris->upload(u"akt"_s, name, workbook("first.xlsx")));
    deleted = runTask(m_anna->deletedFiles(u"akt"_s));
    QVERIFY(std::none_of(deleted.begin(), deleted.end(),
                         [&name](const Service::CloudVersion &v) { return v.name == name; }));
    // Undeleting does not overwrite the new file that has taken the name.
    VERIFY_FAILURE(m_anna->undelete(u"akt"_s, name, id), u"exists"_s, 409);
    // The id is real but belongs to another name. The two must fit together, and no file of the
    // name given here exists that could cause "exists" instead.
    VERIFY_FAILURE(m_anna->undelete(u"akt"_s, u"Akt 2026-02.xlsx"_s, id), u"not_found"_s, 404);
    VERIFY_FAILURE(m_anna->deletedFiles(u"templates"_s), u"admin_only"_s, 403);
}

// Names with blanks, Cyrillic, commas, brackets and letters outside the BMP survive the query.
void TestCloudClientServer::namesTravelExactly()
{
    const QByteArray bytes = workbook("first.xlsx");
    // Two of the names go through safeFileName, and its result is what is uploaded, listed and
    // compared, whatever it changed in the text.
    const QStringList names{
        Service::safeFileName(u"Отчёт 2026-03-05 14-07-09"_s),
        u"Plan, Budget (v2).xlsx"_s,
        Service::safeFileName(u"R&D 50% \U0001D400"_s),
        u"a b.xlsx"_s,
    };
    // These uploads only create, so two names that reached the server as the same one would end in
    // "exists".
    for (const QString &name : names)
        runTask(m_anna->upload(u"reports"_s, name, bytes));
    const QList<CloudFile> files = runTask(m_anna->listFiles(u"reports"_s));
    // Each name makes the trip both ways: back in the list's JSON and out again in the query of
    // the download.
    for (const QString &name : names) {
        QVERIFY2(findFile(files, name), qPrintable(name));
        QCOMPARE(runTask(m_anna->download(u"reports"_s, name)).bytes, bytes);
    }
    // A "+" arrives as a plus sign, which the naming rule refuses, not as the blank of "a b".
    VERIFY_FAILURE(m_anna->upload(u"reports"_s, u"a+b.xlsx"_s, bytes), u"bad_name"_s, 400);
}

void TestCloudClientServer::expiredOrMissingLogin()
{
    // No token and a made-up one get the same answer. The second case asks for a file that does
    // not exist and still gets 401 and not 404, so the login is checked before the file.
    CloudClient nobody(m_server->apiUrl());
    VERIFY_FAILURE(nobody.listFiles(u"akt"_s), u"not_logged_in"_s, 401);
    CloudClient forged(m_server->apiUrl(), u"0123456789abcdef"_s);
    VERIFY_FAILURE(forged.lock(u"akt"_s, u"a.xlsx"_s), u"not_logged_in"_s, 401);

    // A login of its own, because logging out m_anna would break the tests that follow.
    auto session = loggedIn(u"anna"_s, annaPassword);
    QVERIFY(session);
    // Copied before the logout, which clears it in the client. The copy shows below that the
    // server has ended the login too, and that the client has not merely forgotten it.
    const QString token = session->token();
    runTask(session->logout());
    QVERIFY(!session->hasToken());
    CloudClient stale(m_server->apiUrl(), token);
    VERIFY_FAILURE(stale.listFiles(u"akt"_s), u"not_logged_in"_s, 401);
    // A second logout with the ended token still completes.
    runTask(stale.logout());
    // The client drops its token even though the login had already ended on the server.
    QVERIFY(!stale.hasToken());

    // An administrator's password reset on the server ends the user's logins.
    QVERIFY(m_server->addUser(u"hugo"_s, u"hugo-password"_s));
    auto hugo = loggedIn(u"hugo"_s, u"hugo-password"_s);
    QVERIFY(hugo);
    // Shows that the login works before the reset, so the refusal afterwards is due to the reset.
    runTask(hugo->listFiles(u"akt"_s));
    QVERIFY2(m_server->setPassword(u"hugo"_s, u"hugo-password-2"_s), qPrintable(m_server->errorText()));
    VERIFY_FAILURE(hugo->listFiles(u"akt"_s), u"not_logged_in"_s, 401);
    // A refused request does not clear the token; hasToken() says that there is one, not that the
    // service still accepts it.
    QVERIFY(hugo->hasToken());
    QVERIFY(loggedIn(u"hugo"_s, u"hugo-password-2"_s));
    QVERIFY(m_server->deleteUser(u"hugo"_s));
    // The result tells whether there was such a user, so the second deletion gives false.
    QVERIFY(!m_server->deleteUser(u"hugo"_s));
}

// The calculation page downloads three workbooks at once.
void TestCloudClientServer::concurrentDownloads()
{
    const QByteArray first = workbook("first.xlsx");
    const QByteArray second = workbook("second.xlsx");
    // Stored on the server's side, as a page test would set up its workbooks.
    QVERIFY2(m_server->putFile(u"menu"_s, Service::menuFileName, second), qPrintable(m_server->errorText()));
    // The last argument is the user recorded as having saved the file, which the list below
    // confirms.
    QVERIFY(m_server->putFile(u"akt"_s, u"Akt 2026-06.xlsx"_s, first, u"anna"_s));
    QVERIFY(m_server->putFile(u"ostatok"_s, u"Leftover 2026-06.xlsx"_s, second));
    QCOMPARE(findFile(runTask(m_boris->listFiles(u"akt"_s)), u"Akt 2026-06.xlsx"_s)->updatedBy, u"anna"_s);

    // A QCoro task starts running when it is called, so the three requests are under way before
    // the first of them is waited for.
    auto menu = m_anna->download(u"menu"_s, Service::menuFileName);
    auto akt = m_anna->download(u"akt"_s, u"Akt 2026-06.xlsx"_s);
    auto leftover = m_anna->download(u"ostatok"_s, u"Leftover 2026-06.xlsx"_s);
    // Waited for in the reverse order of their start: each answer has to reach its own task,
    // whichever one is asked for first. The tasks are moved because they cannot be copied.
    QCOMPARE(runTask(std::move(leftover)).bytes, second);
    QCOMPARE(runTask(std::move(akt)).bytes, first);
    QCOMPARE(runTask(std::move(menu)).bytes, second);
}

void TestCloudClientServer::updateRequired()
{
    KorvaneServer::Options options;
    // The minimum is one above this program's number: build 41 would meet a server that asks for
    // 42.
    options.serveArguments = QStringList{u"--min-build"_s, QString::number(Core::buildNumber + 1)};
    KorvaneServer newer(options);
    QVERIFY2(newer.isRunning(), qPrintable(newer.errorText()));

    // Declared before the client, whose callback holds a reference to it, so it outlives the
    // callback.
    int calls = 0;
    CloudClient client(newer.apiUrl());
    client.setOnUpdateRequired([&calls] { ++calls; });
    // The name and password are right, so the build number is the sole reason for the refusal. The
    // status 409 is shared with "exists" and "locked"; callers have to go by the code.
    VERIFY_FAILURE(client.login(newer.adminName(), newer.adminPassword()), u"update_required"_s, 409);
    QCOMPARE(calls, 1);
    QVERIFY(!client.hasToken());
    // There is no login here either, yet the answer is about the update: the build is checked
    // first. The callback runs again for the second refusal, so whoever sets it must expect
    // repeated calls.
    VERIFY_FAILURE(client.listFiles(u"akt"_s), u"update_required"_s, 409);
    QCOMPARE(calls, 2);

    // This build is still welcome where the minimum is its own number.
    QVERIFY(newer.restart({u"--min-build"_s, Core::buildNumberText()}));
    // The address is asked for again after the restart and not carried over from before it.
    CloudClient accepted(newer.apiUrl());
    QVERIFY(runTask(accepted.login(newer.adminName(), newer.adminPassword())).isAdmin());
    QCOMPARE(calls, 2);
}

// Runs the tests under a QCoreApplication, which gives the network code its event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestCloudClientServer)
#include "tst_cloudclient_server.moc"
