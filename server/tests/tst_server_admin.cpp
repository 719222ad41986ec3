// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The admin commands, the web root, start-up rules and a clean stop.
#include "server/tests/fixture.h"
#include "server/tests/support/postgres.h"

#include <signal.h>
#include <sodium.h>
#include <sqlite3.h>
#include <zip.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

using namespace servertest;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

namespace fs = std::filesystem;

// Runs the korvane-server binary as an administrator would and checks exit codes, messages and the
// effects seen over HTTP, in the data folder or in the web root. Tests of the Commands group work
// on the fixture's running server, so what a command changes must show in the next request to it.
// The other groups make a temporary folder and start a server themselves where they need one. Exit
// code 1 is expected for work that is refused and 2 for arguments that are not accepted.
// Assertions guard steps that later ones build on, expectations let the test go on.
void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, so a test that depends on the content has
// to check for that.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through runServerCommand, so on PostgreSQL a command with --data is given the folder's
// database as well.
CommandResult run(const std::vector<std::string> &args, const std::string &input = {})
{
    return runServerCommand(args, input);
}

// The refused attempts use the same folder as the good one, which shows that a failed init leaves
// the folder free to be set up.
TEST(Init, createsTheFirstAdministratorOnceFromStandardInput)
{
    TempDir dir;
    const std::string data = (dir.path() / "data").string();
    EXPECT_EQ(run({"init", "--data", data, "--admin", "boss", "--hash-cost", "min"}, "short\n").exitCode, 1);
    // The password is long enough this time, so the one-letter name must be what is refused.
    EXPECT_EQ(
        run({"init", "--data", data, "--admin", "x", "--hash-cost", "min"}, "long-enough-pw\n").exitCode, 1);
    // The password ends in a carriage return and a line feed. Both have to be stripped, or the
    // login below would fail.
    const auto ok =
        run({"init", "--data", data, "--admin", "boss", "--hash-cost", "min"}, "long-enough-pw\r\n");
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    // Name and password are both acceptable here, which leaves the existing set-up as the reason
    // for the refusal.
    EXPECT_EQ(
        run({"init", "--data", data, "--admin", "other", "--hash-cost", "min"}, "long-enough-pw\n").exitCode,
        1)
        << "a set-up folder is never set up again";
    ServerProcess server(data);
    ApiClient client(server.port());
    const Reply reply = client.login("boss", "long-enough-pw");
    ASSERT_EQ(reply.status, 200) << "the line ending is not part of the password";
    EXPECT_EQ(reply.json["user"]["role"], "admin");
}

// Command lines show up in process listings, so init must turn down such an option as a usage
// error (2) and not quietly accept it.
TEST(Init, passwordIsNeverAnArgument)
{
    TempDir dir;
    const auto result =
        run({"init", "--data", (dir.path() / "d").string(), "--admin", "boss", "--password", "x"});
    EXPECT_EQ(result.exitCode, 2);
}

// The base fixture supplies the running server, the logged-in `admin` client, the clock and the
// folders; this class just gives the group its name.
class Commands : public FreshServer
{
};

TEST_F(Commands, userAddListPasswdDelete)
{
    const std::string d = data().string();
    ASSERT_EQ(run({"user", "add", "--data", d, "anna", "--hash-cost", "min"}, "anna-password\n").exitCode, 0);
    ASSERT_EQ(run({"user", "add", "--data", d, "chief", "--admin", "--hash-cost", "min"}, "chief-password\n")
                  .exitCode,
              0);
    // Two refusals with a good password: a name already taken, and a name with a slash in it.
    EXPECT_EQ(run({"user", "add", "--data", d, "anna", "--hash-cost", "min"}, "anna-password\n").exitCode, 1);
    EXPECT_EQ(run({"user", "add", "--data", d, "a/b", "--hash-cost", "min"}, "anna-password\n").exitCode, 1);
    const auto list = run({"user", "list", "--data", d});
    // The list separates name and role with a tab, so the search also pins the role to the right
    // account.
    EXPECT_NE(list.out.find("anna\tuser"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("chief\tadmin"), std::string::npos);

    // Logs in before the password changes, because the test needs a token from before that change
    // to see it end.
    ApiClient anna(server->port());
    ASSERT_EQ(anna.login("anna", "anna-password").status, 200);
    ASSERT_EQ(
        run({"user", "passwd", "--data", d, "anna", "--hash-cost", "min"}, "changed-password\n").exitCode, 0);
    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).status, 401) << "a new password ends the old logins";
    // A fresh token is needed here. With the old one, the 401 after the deletion would prove
    // nothing, as it had already lapsed with the password.
    ASSERT_EQ(anna.login("anna", "changed-password").status, 200);
    ASSERT_EQ(run({"user", "delete", "--data", d, "anna"}).exitCode, 0);
    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).status, 401);
    // Deleting a name that is no longer there is an error, not a silent success.
    EXPECT_EQ(run({"user", "delete", "--data", d, "anna"}).exitCode, 1);
}

TEST_F(Commands, theLastAdministratorStays)
{
    const std::string d = data().string();
    EXPECT_EQ(run({"user", "delete", "--data", d, kAdmin}).exitCode, 1);
    // The administrator's existing login still works, so the refused deletion took away neither
    // the account nor its token.
    EXPECT_EQ(admin->post("users").status, 200);
    ASSERT_EQ(run({"user", "add", "--data", d, "chief", "--admin", "--hash-cost", "min"}, "chief-password\n")
                  .exitCode,
              0);
    // The same command that failed above passes now that "chief" is an administrator too, so the
    // refusal depended on who would remain.
    EXPECT_EQ(run({"user", "delete", "--data", d, kAdmin}).exitCode, 0);
}

TEST_F(Commands, versionsPastTheRetentionPeriodAreDropped)
{
    const std::string first = makeWorkbook("first");
    const std::string second = makeWorkbook("second");
    ASSERT_EQ(admin->upload("akt", "A.xlsx", first).status, 200);
    // The hash of the current content goes along as the base, which lets the upload replace it and
    // turns the first workbook into a stored version.
    ASSERT_EQ(admin->upload("akt", "A.xlsx", second, sha256(first)).status, 200);
    // The starting point: the old version is listed before any clean-up with a one-day limit has
    // run. Without this, the last search could pass for the wrong reason.
    ASSERT_NE(run({"versions", "--data", data().string()}).out.find(sha256(first)), std::string::npos);
    // The clean-up runs when the server starts: half a day on, within the retention, nothing goes.
    const std::vector<std::string> oneDay{"--retention-days", "1"};
    // make_unique would start the new process before the assignment ended the old one. The reset
    // first keeps two servers from running on the folder at once.
    server.reset();
    clock.advance(12h);
    server = std::make_unique<ServerProcess>(data(), oneDay, &clock);
    EXPECT_NE(run({"versions", "--data", data().string()}).out.find(sha256(first)), std::string::npos);
    server.reset();
    // Together with the 12 hours before, the version is now 25 hours old, just past the one-day
    // limit.
    clock.advance(13h);
    server = std::make_unique<ServerProcess>(data(), oneDay, &clock);
    EXPECT_EQ(run({"versions", "--data", data().string()}).out.find(sha256(first)), std::string::npos);
    // The restarted server has a new port, so the fixture's client cannot reach it and a new one
    // has to log in.
    ApiClient client(server->port());
    client.login(kAdmin, kAdminPassword);
    EXPECT_EQ(client.download("akt", "A.xlsx").body, second) << "the current version is never dropped";
    // Dropping a version must not remove content that something else still needs; check would
    // report that as missing.
    EXPECT_EQ(run({"check", "--data", data().string()}).exitCode, 0);
}

TEST_F(Commands, putStoresAWorkbookAsAnUploadWould)
{
    const std::string d = data().string();
    const fs::path book = dir.path() / "menu.xlsx";
    const std::string bytes = makeWorkbook("seeded menu");
    writeFile(book, bytes);
    // No --name is given, so the workbook is stored under its file name, as the download below
    // confirms.
    const auto put = run({"put", "--data", d, "--category", "menu", "--user", "boss", book.string()});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    Reply reply = admin->download("menu", "menu.xlsx");
    EXPECT_EQ(reply.body, bytes);
    // Without --overwrite an existing name is refused; the next put shows that the option lifts
    // this.
    EXPECT_EQ(run({"put", "--data", d, "--category", "menu", book.string()}).exitCode, 1) << "exists";
    const std::string newer = makeWorkbook("newer menu");
    writeFile(book, newer);
    EXPECT_EQ(run({"put", "--data", d, "--category", "menu", "--overwrite", book.string()}).exitCode, 0);
    EXPECT_EQ(admin->download("menu", "menu.xlsx").body, newer);

    // The file named after a category in "templates" serves create_from_template for that
    // category, so a workbook stored by put has to work there too.
    ASSERT_EQ(
        run({"put", "--data", d, "--category", "templates", "--name", "akt.xlsx", book.string()}).exitCode,
        0);
    reply = admin->post("create_from_template", {{"category", "akt"}, {"name", "Akt 2026-03.xlsx"}});
    EXPECT_EQ(reply.status, 200) << reply.body;

    // put looks at the content, not just the ending: the name is fine, the bytes are not.
    const fs::path junk = dir.path() / "junk.xlsx";
    writeFile(junk, "not a workbook");
    EXPECT_EQ(run({"put", "--data", d, "--category", "akt", junk.string()}).exitCode, 1);
    // `book` is a good workbook, so in these two calls the path in the name and the unknown
    // category must be the cause.
    EXPECT_EQ(run({"put", "--data", d, "--category", "akt", "--name", "../x.xlsx", book.string()}).exitCode,
              1);
    EXPECT_EQ(run({"put", "--data", d, "--category", "nope", book.string()}).exitCode, 1);
    // The refused junk file must not have left an entry behind.
    EXPECT_EQ(admin->download("akt", "junk.xlsx").error, "not_found");

    // An endless source is read only up to the upload limit; a folder is no file.
    auto endless = run({"put", "--data", d, "--category", "akt", "--name", "Zero.xlsx", "/dev/zero"});
    // /dev/zero has no end, so the command can return only because it stops reading. The message
    // must name the limit, which shows that size and not content was the reason.
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_NE(endless.err.find("too big for the server: more than the upload limit of 50 MB"),
              std::string::npos)
        << endless.err;
    auto folder =
        run({"put", "--data", d, "--category", "akt", "--name", "Folder.xlsx", dir.path().string()});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
}

TEST_F(Commands, restoreBringsBackAReplacedOrDeletedVersion)
{
    const std::string d = data().string();
    const std::string first = makeWorkbook("first");
    const std::string second = makeWorkbook("second");
    ASSERT_EQ(admin->upload("akt", "A.xlsx", first).status, 200);
    ASSERT_EQ(admin->upload("akt", "A.xlsx", second, sha256(first)).status, 200);
    // With the file deleted there is no current one left, so both workbooks now exist as versions.
    ASSERT_EQ(admin->post("delete", {{"category", "akt"}, {"name", "A.xlsx"}}).status, 200);

    const auto versions = run({"versions", "--data", d, "--category", "akt", "--name", "A.xlsx"});
    ASSERT_EQ(versions.exitCode, 0);
    // Header, then the replaced first version, then the deleted second one.
    std::vector<std::string> lines;
    std::istringstream in(versions.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // An assertion, because the lines are indexed next and a shorter list would be read out of
    // bounds.
    ASSERT_EQ(lines.size(), 3u) << versions.out;
    EXPECT_NE(lines[1].find("replaced"), std::string::npos);
    EXPECT_NE(lines[1].find(sha256(first)), std::string::npos);
    EXPECT_NE(lines[2].find("deleted"), std::string::npos);
    // The id is the first column, so the text up to the first tab is what restore takes as
    // --version.
    const std::string firstId = lines[1].substr(0, lines[1].find('\t'));
    const std::string secondId = lines[2].substr(0, lines[2].find('\t'));

    // Restores the deleted version while its name is free, then the older one under another name.
    // The later restore over a file in use builds on this state.
    ASSERT_EQ(run({"restore", "--data", d, "--version", secondId}).exitCode, 0);
    EXPECT_EQ(admin->download("akt", "A.xlsx").body, second);
    ASSERT_EQ(run({"restore", "--data", d, "--version", firstId, "--as", "A (first).xlsx"}).exitCode, 0);
    EXPECT_EQ(admin->download("akt", "A (first).xlsx").body, first);
    // Restoring over a current file keeps that one as a version in turn.
    ASSERT_EQ(run({"restore", "--data", d, "--version", firstId}).exitCode, 0);
    EXPECT_EQ(admin->download("akt", "A.xlsx").body, first);
    // The second workbook was current until a moment ago, so finding its hash here shows that
    // restore set it aside as a version.
    EXPECT_EQ(run({"versions", "--data", d, "--name", "A.xlsx"}).out.find(sha256(second)) !=
                  std::string::npos,
              true);
    EXPECT_EQ(run({"restore", "--data", d, "--version", "9999"}).exitCode, 1);
}

TEST_F(Commands, checkFindsMissingAndDamagedBlobs)
{
    const std::string d = data().string();
    const std::string a = makeWorkbook("a");
    const std::string b = makeWorkbook("b");
    ASSERT_EQ(admin->upload("akt", "A.xlsx", a).status, 200);
    ASSERT_EQ(admin->upload("akt", "B.xlsx", b).status, 200);
    auto result = run({"check", "--data", d});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // The output is compared whole before anything is damaged, so later findings must come from
    // the changes made below.
    EXPECT_EQ(result.out, "ok\n");

    std::string damaged = a;
    // Flips a single bit in the middle. The size stays the same, so comparing sizes would miss it
    // and the content itself has to be hashed.
    damaged[damaged.size() / 2] ^= 0x20;
    // Blobs are stored under the hash of their content, which is how the test finds the files of A
    // and B.
    writeFile(data() / "blobs" / sha256(a), damaged);
    fs::remove(data() / "blobs" / sha256(b));
    result = run({"check", "--data", d});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find(sha256(a) + ": content does not match"), std::string::npos) << result.out;
    // Both faults must appear in one run, so check has to carry on after the first it finds.
    EXPECT_NE(result.out.find(sha256(b) + ": missing"), std::string::npos) << result.out;
    // A folder that does not exist is an error and must not be reported as an empty store that is
    // fine.
    EXPECT_EQ(run({"check", "--data", (dir.path() / "nothing here").string()}).exitCode, 1);
}

namespace {

// An update package as make-bundle.sh makes one: the program folder with its release.json.
std::string makePackage(const std::string &releaseJson)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // zip_close gives up the archive's hold on the buffer; this second reference keeps the bytes
    // for reading back.
    zip_source_keep(buffer);
    // libzip borrows these strings until zip_close, so they sit in a vector that outlives the
    // loop.
    const std::vector<std::pair<std::string, std::string>> entries{{"Korvane/Korvane", "program"},
                                                                   {"Korvane/release.json", releaseJson}};
    for (const auto &[name, bytes] : entries) {
        // An empty `releaseJson` leaves the entry out, which gives a package that does not say
        // what build it is.
        if (!releaseJson.empty() || name != "Korvane/release.json") {
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0),
                         ZIP_FL_OVERWRITE);
        }
    }
    zip_close(archive);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const auto size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string out(static_cast<std::size_t>(size), '\0');
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// makePackage(14, "v6.2") writes {"build": 14, "version": "v6.2"} with the build as a JSON number.
// The version goes in unescaped, so it must hold no quotes or backslashes.
std::string makePackage(int build, const std::string &version)
{
    return makePackage(R"({"build": )" + std::to_string(build) + R"(, "version": ")" + version + "\"}\n");
}

// Looks at the read bit for others alone, because the service's account is neither owner nor
// necessarily in the group.
bool readableByOthers(const fs::path &path)
{
    return (fs::status(path).permissions() & fs::perms::others_read) != fs::perms::none;
}

} // namespace

// A database that a newer program has brought further is left alone: neither opened nor changed.
TEST_F(Commands, aDatabaseOfANewerProgramIsRefusedAndLeftAsItIs)
{
    // The server goes first, so that nothing else has the database open while its version is
    // raised behind the program's back.
    server->stop();
    if (onPostgres()) {
        // The version lives in a table on PostgreSQL and in the file's user_version on SQLite, so
        // each needs its own way to raise it.
        PostgresServer::shared().runSql(databaseFor(data()), "UPDATE schema_version SET version = 99");
    } else {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((data() / "korvane.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // The second attempt sees what the first one left. If the first had changed the version, the
    // same message would not come again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto result = run({"check", "--data", data().string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("has schema version 99, newer than this korvane-server knows"),
                  std::string::npos)
            << result.err;
    }
    // serve has to refuse as well. It then prints no listening line, which ServerProcess turns
    // into an exception.
    EXPECT_THROW(ServerProcess{data()}, std::runtime_error);
}

// A password stored at an older cost is hashed again at the server's at its next right login, so a
// known name is not told from an unknown one (checked against a hash at the current cost) by the
// time a login takes. A wrong password changes nothing.
TEST_F(Commands, aPasswordOfAnOlderCostIsHashedAgainAtItsNextRightLogin)
{
    // Reads the hash straight from the database while the server runs, as the test is about what
    // is stored and not about what the service answers.
    const auto storedHash = [this] {
        if (onPostgres()) {
            SqlSession session(databaseFor(data()));
            const auto rows = session.query("SELECT password_hash FROM users WHERE username = 'boss'");
            return rows.empty() ? std::string() : rows.front();
        }
        sqlite3 *db = nullptr;
        std::string hash;
        if (sqlite3_open((data() / "korvane.db").c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "SELECT password_hash FROM users WHERE username = 'boss'", -1, &st,
                               nullptr);
            if (sqlite3_step(st) == SQLITE_ROW) {
                // Copied into a string at once, because SQLite frees the column's text when the
                // statement is finalized.
                hash = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return hash;
    };
    const std::string atMin = storedHash();
    // The search is pinned to position 0, so this also fails on the empty string that storedHash
    // returns when it finds no row.
    ASSERT_EQ(atMin.rfind("$argon2id$", 0), 0U) << atMin;
    server->stop();
    // The server was stopped above because this line starts the new one before the assignment lets
    // go of the old.
    server = std::make_unique<ServerProcess>(data(), std::vector<std::string>{"--hash-cost", "interactive"});
    ApiClient client(server->port());
    // The wrong password comes first, while the old hash is still in place, to show that a failed
    // login does not rewrite it.
    EXPECT_EQ(client.login(kAdmin, "not-the-password").error, "wrong_login");
    EXPECT_EQ(storedHash(), atMin);
    ASSERT_EQ(client.login(kAdmin, kAdminPassword).status, 200);
    const std::string atInteractive = storedHash();
    // The hash text records its own cost: m=65536 is memory in KiB, which is 64 MiB, and t=2 is
    // the number of passes.
    EXPECT_NE(atInteractive.find("$m=65536,t=2,"), std::string::npos) << atInteractive;
    EXPECT_EQ(client.login(kAdmin, kAdminPassword).status, 200);
    // Argon2 hashes carry a random salt, so hashing the same password again would give another
    // text. Equal texts prove that nothing was rehashed.
    EXPECT_EQ(storedHash(), atInteractive) << "a hash at the current cost stays as it is";
}

TEST(Publish, writesTheFeedAndServesItWithThePackage)
{
    TempDir dir;
    initData(dir.path() / "data");
    const fs::path web = dir.path() / "web";
    const fs::path package = dir.path() / "korvane-v6.2-14.zip";
    const std::string zip = makePackage(14, "v6.2");
    writeFile(package, zip);
    // publish works on a web root and a package without a data folder. The web root does not exist
    // beforehand, so the command has to create it.
    const auto result = run({"publish", "--web-root", web.string(), "--package", package.string(),
                             "--version", "v6.2", "--build", "14"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Readable by the service, which runs under an account of its own.
    EXPECT_TRUE(readableByOthers(web / "version.json"));
    EXPECT_TRUE(readableByOthers(web / "dl" / "korvane-v6.2-14.zip"));
    const json feed = json::parse(readFile(web / "version.json"));
    EXPECT_EQ(feed["build"], 14);
    EXPECT_EQ(feed["version"], "v6.2");
    // The path is relative to the web root, which lets the feed work under whatever address the
    // server is reached at.
    EXPECT_EQ(feed["zip"], "dl/korvane-v6.2-14.zip");
    EXPECT_EQ(feed["sha256"], sha256(zip));
    EXPECT_EQ(feed["size"], zip.size());

    // Two ways to fail, a package that does not exist and one that is no zip. Both ask for build
    // 15, so a feed written too early would show that number.
    EXPECT_EQ(run({"publish", "--web-root", web.string(), "--package", (dir.path() / "none.zip").string(),
                   "--version", "v6.3", "--build", "15"})
                  .exitCode,
              1);
    writeFile(dir.path() / "text.zip", "not a zip");
    EXPECT_EQ(run({"publish", "--web-root", web.string(), "--package", (dir.path() / "text.zip").string(),
                   "--version", "v6.3", "--build", "15"})
                  .exitCode,
              1);
    EXPECT_EQ(json::parse(readFile(web / "version.json"))["build"], 14)
        << "a failed publish leaves the feed alone";

    ServerProcess server(dir.path() / "data", {"--web-root", web.string()});
    httplib::Client http("127.0.0.1", server.port());
    auto answer = http.Get("/version.json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // Compares parsed JSON, so the check is about the values, while the package below has to match
    // byte for byte.
    EXPECT_EQ(json::parse(answer->body), feed);
    answer = http.Get("/dl/korvane-v6.2-14.zip");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, zip);
    answer = http.Get("/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The root address answers with a page that links to the package, so a person can fetch it
    // without knowing the feed.
    EXPECT_NE(answer->body.find("dl/korvane-v6.2-14.zip"), std::string::npos) << answer->body;
    // The web root never reaches the data folder.
    for (const char *path : {"/../data/korvane.db", "/..%2fdata%2fkorvane.db", "/%2e%2e/data/korvane.db"}) {
        // "data" and "web" lie side by side here, so one step up from the web root would lead to
        // korvane.db. The three paths spell that step with plain dots, with encoded slashes and
        // with encoded dots.
        answer = http.Get(path);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->status, 200) << path;
    }
}

TEST(Publish, refusesAPackageThatIsAnotherBuild)
{
    TempDir dir;
    const fs::path web = dir.path() / "web";
    const fs::path package = dir.path() / "korvane.zip";
    // A matching package is published first, to have a feed that the refusals below could spoil.
    writeFile(package, makePackage(14, "v6.2"));
    ASSERT_EQ(run({"publish", "--web-root", web.string(), "--package", package.string(), "--version", "v6.2",
                   "--build", "14"})
                  .exitCode,
              0);
    const std::string published = readFile(web / "version.json");
    // Package, --build, --version, and what the error must name.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases{
        {makePackage(14, "v6.2"), "15", "v6.2", "is build 14 (v6.2), not build 15 (v6.2)"},
        {makePackage(14, "v6.2"), "14", "v6.3", "not build 14 (v6.3)"},
        {makePackage(""), "14", "v6.2", "no readable release.json"},
        {makePackage(R"({"build": "14", "version": "v6.2"})"), "14", "v6.2", "no readable release.json"},
        {makePackage(14, "v6.2"), "14", "v6.2\nzip elsewhere", "one short line"},
    };
    // The cases are a wrong build, a wrong version, no release.json, a build given as text instead
    // of a number, and a version with a line break. The last matters because the signed release
    // text is read line by line, where a break would add a line of its own.
    for (const auto &[zip, build, version, says] : cases) {
        writeFile(package, zip);
        const auto result = run({"publish", "--web-root", web.string(), "--package", package.string(),
                                 "--version", version, "--build", build});
        EXPECT_NE(result.exitCode, 0) << build << " " << version;
        EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        // Compares the raw text, so even rewriting the feed with the same values in another layout
        // would be noticed.
        EXPECT_EQ(readFile(web / "version.json"), published) << "a refused publish leaves the feed alone";
    }
}

TEST(Publish, signsThePackageWithTheKeyThatKeygenMade)
{
    // libsodium has to be initialised before its other functions are used. It returns 1 when that
    // was done already, so anything from 0 up is fine.
    ASSERT_GE(sodium_init(), 0);
    TempDir dir;
    const fs::path key = dir.path() / "update-key";
    const auto made = run({"keygen", "--key", key.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string publicText = readFile(fs::path(key.string() + ".pub"));
    const std::string secretText = readFile(key);
    // Must not be empty, since size() - 1 below would wrap around to a huge length.
    ASSERT_FALSE(publicText.empty());
    EXPECT_NE(made.out.find(publicText.substr(0, publicText.size() - 1)), std::string::npos) << made.out;
    // Exactly read and write for the owner, with no bits for the group or others, because this
    // file holds the secret half.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(run({"keygen", "--key", key.string()}).exitCode, 1);
    EXPECT_EQ(readFile(key), secretText) << "a second keygen never replaces a key in use";

    const fs::path web = dir.path() / "web";
    const fs::path package = dir.path() / "korvane-14.zip";
    const std::string zip = makePackage(14, "v6.2");
    writeFile(package, zip);
    const auto published = run({"publish", "--web-root", web.string(), "--package", package.string(),
                                "--version", "v6.2", "--build", "14", "--sign-key", key.string()});
    ASSERT_EQ(published.exitCode, 0) << published.err;
    const json feed = json::parse(readFile(web / "version.json"));
    ASSERT_TRUE(feed["signature"].is_string()) << feed.dump();

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::size_t length = 0;
    const std::string publicBase64 = publicText.substr(0, publicText.find('\n'));
    const std::string signatureBase64 = feed["signature"];
    // No characters to ignore and no end pointer are given, so a stray character in the text makes
    // the decoding fail instead of being skipped.
    ASSERT_EQ(sodium_base642bin(publicKey.data(), publicKey.size(), publicBase64.data(), publicBase64.size(),
                                nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(sodium_base642bin(signature.data(), signature.size(), signatureBase64.data(),
                                signatureBase64.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // Captures `signature` by reference, so it checks whichever signature was decoded last: first
    // the package's, later the release's.
    const auto verifies = [&](const std::string &bytes) {
        return crypto_sign_verify_detached(signature.data(),
                                           reinterpret_cast<const unsigned char *>(bytes.data()),
                                           bytes.size(), publicKey.data()) == 0;
    };
    EXPECT_TRUE(verifies(zip));
    // The counterpart to the line above: a single added byte must break the signature.
    EXPECT_FALSE(verifies(zip + "x"));

    // The release signature covers build, version, package, size and digest together, in the text the
    // program builds from the feed.
    const std::string releaseBase64 = feed["release_signature"];
    ASSERT_EQ(sodium_base642bin(signature.data(), signature.size(), releaseBase64.data(),
                                releaseBase64.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    // Rebuilds the signed text line by line. Order, spacing and the final newline all count, so a
    // change to the text that publish signs has to be made here too.
    const auto release = [&](const std::string &build) {
        return "korvane release 1\nbuild " + build + "\nversion v6.2\nzip dl/korvane-14.zip\nsize " +
               std::to_string(zip.size()) + "\nsha256 " + sha256(zip) + "\n";
    };
    EXPECT_TRUE(verifies(release("14")));
    // Only the build number differs from the text that passed, so the failure must come from it.
    EXPECT_FALSE(verifies(release("99"))) << "a relabelled build is not covered";

    // A file that holds no key publishes nothing.
    writeFile(dir.path() / "not-a-key", "hello\n");
    EXPECT_EQ(run({"publish", "--web-root", web.string(), "--package", package.string(), "--version", "v6.2",
                   "--build", "14", "--sign-key", (dir.path() / "not-a-key").string()})
                  .exitCode,
              1);
    // The feed still equals the signed one, so the attempt with a useless key did not replace it
    // with an unsigned feed.
    EXPECT_EQ(json::parse(readFile(web / "version.json")), feed);
}

TEST(Startup, printsTheListeningLineWithTheChosenPort)
{
    TempDir dir;
    initData(dir.path() / "data");
    ServerProcess server(dir.path() / "data");
    // Compares the whole line, so both its wording, which ServerProcess relies on, and the address
    // are pinned.
    EXPECT_EQ(server.listeningLine(), "listening on 127.0.0.1:" + std::to_string(server.port()));
    EXPECT_GT(server.port(), 0);
    // Zero means the server handled the signal and exited by itself; death by SIGTERM would give
    // 128 + 15 = 143.
    EXPECT_EQ(server.stop(), 0) << "SIGTERM ends it cleanly";
}

TEST(Startup, refusesPlainHttpBeyondThisMachine)
{
    TempDir dir;
    initData(dir.path() / "data");
    const auto result = run({"serve", "--data", (dir.path() / "data").string(), "--listen", "0.0.0.0:0"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--behind-tls-proxy"), std::string::npos);
    // Empty output shows that the refusal came before any listening line was printed.
    EXPECT_EQ(result.out, "");
}

TEST(Startup, refusesWrongSettings)
{
    TempDir dir;
    const std::string d = (dir.path() / "data").string();
    // In order: an address without a port, a port above 65535, a time that is no number, an
    // unknown option, a certificate without its key, and an unknown command.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"serve", "--data", d, "--listen", "127.0.0.1"},
             {"serve", "--data", d, "--listen", "127.0.0.1:99999"},
             {"serve", "--data", d, "--lock-seconds", "soon"},
             {"serve", "--data", d, "--bogus"},
             {"serve", "--data", d, "--tls-cert", "only-a-cert.pem"},
             {"frobnicate"},
         }) {
        EXPECT_NE(run(args).exitCode, 0) << args.back();
    }
}

TEST(Startup, servesHttpsWithACertificate)
{
    TempDir dir;
    initData(dir.path() / "data");
    const fs::path cert = dir.path() / "cert.pem";
    const fs::path key = dir.path() / "key.pem";
    // Makes a self-signed certificate valid for one day. -nodes leaves the key unencrypted, so the
    // server can load it without asking for a passphrase.
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key.string() +
        " -out " + cert.string() + " >/dev/null 2>&1";
    // Without the tool there is nothing to test with, so the test is skipped and not counted as a
    // failure.
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "no openssl command to make a certificate";
    }
    ServerProcess server(dir.path() / "data", {"--tls-cert", cert.string(), "--tls-key", key.string()});
    httplib::SSLClient https("127.0.0.1", server.port());
    // No authority has signed this certificate, so verification would reject it. The test asks
    // whether the service answers over TLS, not whom the client trusts.
    https.enable_server_certificate_verification(false);
    const auto answer = https.Post("/api.php?action=login",
                                   R"({"username":"boss","password":"boss-password-1"})", "application/json");
    // Checked before the answer is used: a failed handshake gives no answer at all, and the
    // message then names the error.
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200) << answer->body;
}

} // namespace
