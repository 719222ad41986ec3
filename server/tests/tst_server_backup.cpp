// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Backups taken while the server stores files, restored into new folders, and refused when unsafe.
#include "server/backup.h"
#include "server/tests/fixture.h"
#include "server/tests/support/postgres.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace servertest;
namespace fs = std::filesystem;

namespace {

constexpr int kMaxStreamUploads = 200;
constexpr int kUploadsBeforeBackup = 8;
constexpr int kNames = 5;

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct Stored
{
    std::string category;
    std::string name;
    std::string hash;
    auto operator<=>(const Stored &) const = default;
};

// Every (category, name, hash) the folder holds as a current file or a kept version, and the ids of
// the kept versions, read with the admin command.
struct Holdings
{
    std::set<Stored> all;
    std::vector<std::pair<std::string, Stored>> versions; // id, version
};

Holdings versionsOf(const fs::path &data)
{
    const auto listed = runServerCommand({"versions", "--data", data.string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    Holdings holdings;
    std::istringstream lines(listed.out);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::vector<std::string> columns;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) {
            columns.push_back(field);
        }
        if (columns.size() == 9) {
            const Stored version{columns[1], columns[2], columns[8]};
            holdings.all.insert(version);
            holdings.versions.emplace_back(columns[0], version);
        }
    }
    return holdings;
}

class Backup : public FreshServer
{
protected:
    fs::path backup() const { return dir.path() / "backup"; }
    fs::path restored() const { return dir.path() / "restored"; }

    void storeSome()
    {
        ASSERT_EQ(admin->upload("akt", "Akt 2026-01.xlsx", makeWorkbook("january")).status, 200);
        ASSERT_EQ(admin->upload("akt", "Akt 2026-01.xlsx", makeWorkbook("january, again"), {}, true).status,
                  200);
        ASSERT_EQ(admin->upload("menu", "menu.xlsx", makeWorkbook("menu")).status, 200);
    }
};

TEST_F(Backup, takenDuringUploadsRestoresEveryAcknowledgedUpload)
{
    std::mutex mutex;
    std::vector<Stored> acknowledged;
    std::atomic<bool> stop{false};
    std::thread uploader([&] {
        ApiClient client = *admin;
        for (int i = 0; i < kMaxStreamUploads && !stop; ++i) {
            const std::string name = "Stream " + std::to_string(i % kNames) + ".xlsx";
            const std::string bytes =
                makeWorkbook("upload " + std::to_string(i), static_cast<std::size_t>(i));
            if (client.upload("akt", name, bytes, {}, true).status == 200) {
                std::lock_guard lock(mutex);
                acknowledged.push_back({"akt", name, sha256(bytes)});
            }
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<Stored> beforeBackup;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(mutex);
            if (acknowledged.size() >= kUploadsBeforeBackup) {
                beforeBackup = acknowledged;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto backedUp = runServerCommand({"backup", "--data", data().string(), backup().string()});
    std::size_t duringBackup = 0;
    {
        std::lock_guard lock(mutex);
        duringBackup = acknowledged.size() - beforeBackup.size();
    }
    stop = true;
    uploader.join();
    ASSERT_GE(beforeBackup.size(), kUploadsBeforeBackup);
    ASSERT_EQ(backedUp.exitCode, 0) << backedUp.err;
    EXPECT_GT(duringBackup, 0U) << "the uploads went on while the backup ran";

    const auto restoredRun =
        runServerCommand({"restore-backup", "--data", restored().string(), backup().string()});
    ASSERT_EQ(restoredRun.exitCode, 0) << restoredRun.err;
    const auto checked = runServerCommand({"check", "--data", restored().string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_EQ(checked.out, "ok\n");

    Holdings holdings = versionsOf(restored());
    ServerProcess again(restored());
    ApiClient client(again.port());
    ASSERT_EQ(client.login(kAdmin, kAdminPassword).status, 200) << "accounts come back with the files";
    const Reply listed = client.post("list", {{"category", "akt"}});
    ASSERT_EQ(listed.status, 200);
    for (const auto &file : listed.json["files"]) {
        holdings.all.insert({"akt", file["name"], file["hash"]});
        const Reply got = client.download("akt", file["name"]);
        ASSERT_EQ(got.status, 200);
        EXPECT_EQ(sha256(got.body), file["hash"]) << file["name"];
    }
    for (const auto &upload : beforeBackup) {
        EXPECT_TRUE(holdings.all.contains(upload)) << upload.name << " " << upload.hash;
    }
    // Each kept version comes back as a file of its own and downloads with its hash.
    ASSERT_FALSE(holdings.versions.empty());
    for (const auto &[id, version] : holdings.versions) {
        const std::string as = "Version " + id + ".xlsx";
        const auto put =
            runServerCommand({"restore", "--data", restored().string(), "--version", id, "--as", as});
        ASSERT_EQ(put.exitCode, 0) << put.err;
        const Reply got = client.download(version.category, as);
        ASSERT_EQ(got.status, 200) << as;
        EXPECT_EQ(sha256(got.body), version.hash) << as;
    }
}

TEST_F(Backup, refusesWhatWouldLoseOrFakeData)
{
    storeSome();
    ASSERT_EQ(runServerCommand({"backup", "--data", data().string(), backup().string()}).exitCode, 0);
    const std::string blob = sha256(makeWorkbook("menu"));

    struct Case
    {
        const char *name;
        std::function<void(const fs::path &backupCopy, const fs::path &target)> prepare;
        bool backupCommand;
        const char *message;
    };
    const std::vector<Case> cases{
        {"backup into a folder holding something",
         [](const fs::path &, const fs::path &target) {
             fs::create_directories(target);
             writeFile(target / "notes.txt", "mine");
         },
         true, "is not empty; back up into a new folder, or give --replace"},
        {"backup into a folder others can read",
         [](const fs::path &, const fs::path &target) {
             fs::create_directories(target);
             fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         },
         true, "(mode 0750) is open to others, and a backup holds password hashes"},
        {"restore of a backup others can change",
         [](const fs::path &copy, const fs::path &) {
             fs::permissions(copy, fs::perms::others_write | fs::perms::others_exec, fs::perm_options::add);
         },
         false, "(mode 0703) can be changed by others, so what it holds cannot be trusted"},
        {"restore over a data folder",
         [](const fs::path &, const fs::path &target) {
             fs::create_directories(target);
             writeFile(target / "korvane.db", "live data");
         },
         false, "is not empty; restore into a new folder, or give --replace"},
        {"restore of a backup that did not finish",
         [](const fs::path &copy, const fs::path &) { fs::remove(copy / "manifest.json"); }, false,
         "holds no manifest.json: it is not a backup, or one that did not finish"},
        {"restore of a damaged blob",
         [&](const fs::path &copy, const fs::path &) {
             std::string bytes = readFile(copy / "blobs" / blob);
             bytes[bytes.size() / 2] ^= 0x20;
             writeFile(copy / "blobs" / blob, bytes);
         },
         false, "in the backup does not match its hash: the backup is damaged"},
        {"restore of a missing blob",
         [&](const fs::path &copy, const fs::path &) { fs::remove(copy / "blobs" / blob); }, false,
         "is missing from the backup"},
        {"restore of a damaged database",
         [](const fs::path &copy, const fs::path &) {
             std::string bytes = readFile(copy / "korvane.db");
             bytes[bytes.size() - 10] ^= 0x01;
             writeFile(copy / "korvane.db", bytes);
         },
         false, "korvane.db does not match the manifest: the backup is damaged"},
        {"a manifest that names a path outside the backup",
         [](const fs::path &copy, const fs::path &) {
             auto manifest = nlohmann::json::parse(readFile(copy / "manifest.json"));
             manifest["blobs"][0]["sha256"] = "../../../../etc/passwd";
             writeFile(copy / "manifest.json", manifest.dump());
         },
         false, "manifest.json is damaged or of another format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir scratch;
        const fs::path copy = scratch.path() / "backup";
        fs::copy(backup(), copy, fs::copy_options::recursive);
        const fs::path target = scratch.path() / "target";
        c.prepare(copy, target);
        const std::set<fs::path> before = [&] {
            std::set<fs::path> names;
            for (const auto &entry : fs::recursive_directory_iterator(scratch.path())) {
                names.insert(entry.path());
            }
            return names;
        }();
        const auto result =
            c.backupCommand ? runServerCommand({"backup", "--data", data().string(), target.string()})
                            : runServerCommand({"restore-backup", "--data", target.string(), copy.string()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        std::set<fs::path> after;
        for (const auto &entry : fs::recursive_directory_iterator(scratch.path())) {
            after.insert(entry.path());
        }
        EXPECT_EQ(after, before) << "a refused run leaves every folder as it was";
    }
}

// The folder a server runs on is its alone: a restore into it and a second server are refused
// while it runs, and allowed once it has stopped.
TEST_F(Backup, aServedDataFolderIsLeftAlone)
{
    if (onPostgres()) {
        GTEST_SKIP() << "servers on one PostgreSQL database share their data folder";
    }
    storeSome();
    ASSERT_EQ(runServerCommand({"backup", "--data", data().string(), backup().string()}).exitCode, 0);
    const auto restore =
        runServerCommand({"restore-backup", "--data", data().string(), "--replace", backup().string()});
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_NE(restore.err.find("a running korvane-server serves"), std::string::npos) << restore.err;
    const auto second = runServerCommand({"serve", "--data", data().string(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("another korvane-server serves"), std::string::npos) << second.err;
    EXPECT_EQ(admin->post("list", {{"category", "akt"}}).json["files"].size(), 1U);
    server->stop();
    EXPECT_EQ(runServerCommand({"restore-backup", "--data", data().string(), "--replace", backup().string()})
                  .exitCode,
              0);
}

TEST_F(Backup, replaceKeepsTheEarlierDataAsideAndDropsStaleBlobs)
{
    if (onPostgres()) {
        GTEST_SKIP() << "--replace moves a SQLite data folder aside";
    }
    storeSome();
    ASSERT_EQ(runServerCommand({"backup", "--data", data().string(), backup().string()}).exitCode, 0);
    // The data folder moves on: one file gone for good, another stored.
    ASSERT_EQ(admin->post("delete", {{"category", "menu"}, {"name", "menu.xlsx"}}).status, 200);
    ASSERT_EQ(admin->upload("akt", "Akt 2026-02.xlsx", makeWorkbook("february")).status, 200);

    const TempDir other;
    const fs::path target = other.path() / "data";
    initData(target);
    ASSERT_EQ(runServerCommand({"restore-backup", "--data", target.string(), "--replace", backup().string()})
                  .exitCode,
              0);
    std::vector<fs::path> aside;
    for (const auto &entry : fs::directory_iterator(target)) {
        if (entry.path().filename().string().starts_with("replaced-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(runServerCommand({"check", "--data", aside.front().string()}).out, "ok\n")
        << "the replaced data stays whole";
    EXPECT_EQ(runServerCommand({"check", "--data", target.string()}).out, "ok\n");

    // Over an earlier backup only when told; what the new one does not name goes.
    ASSERT_EQ(runServerCommand({"backup", "--data", data().string(), backup().string()}).exitCode, 1);
    writeFile(backup() / "blobs" / std::string(64, 'a'), "left over");
    const auto again =
        runServerCommand({"backup", "--data", data().string(), "--replace", backup().string()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(fs::exists(backup() / "blobs" / std::string(64, 'a')));
    const auto manifest = nlohmann::json::parse(readFile(backup() / "manifest.json"));
    EXPECT_EQ(manifest["blobs"].size(), 4U);
    EXPECT_EQ(manifest["files"], 2);
    EXPECT_EQ(manifest["versions"], 2);
}

// On PostgreSQL the data folder is the servers' shared store of blobs: --replace leaves it, and the
// database's earlier rows become a complete backup in it, read in the replacing transaction.
TEST_F(Backup, replaceOnPostgresKeepsTheEarlierRowsAsABackupAndEndsEveryLogin)
{
    if (!onPostgres()) {
        GTEST_SKIP() << "on SQLite --replace moves the data folder aside";
    }
    storeSome();
    ASSERT_EQ(runServerCommand({"backup", "--data", data().string(), backup().string()}).exitCode, 0);
    ApiClient later(server->port());
    ASSERT_EQ(later.login(kAdmin, kAdminPassword).status, 200);
    ASSERT_EQ(admin->post("delete", {{"category", "menu"}, {"name", "menu.xlsx"}}).status, 200);
    const std::string february = makeWorkbook("february");
    ASSERT_EQ(admin->upload("akt", "Akt 2026-02.xlsx", february).status, 200);
    const std::set<Stored> before = versionsOf(data()).all;
    const std::vector<std::string> restore{"restore-backup", "--data", data().string(), "--replace",
                                           backup().string()};

    const auto refused = runServerCommand(restore);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("a running korvane-server serves this PostgreSQL database"), std::string::npos)
        << refused.err;
    EXPECT_EQ(admin->download("akt", "Akt 2026-02.xlsx").status, 200);
    server->stop();
    const auto replaced = runServerCommand(restore);
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    std::vector<fs::path> aside;
    for (const auto &entry : fs::directory_iterator(data())) {
        if (entry.path().filename().string().starts_with("replaced-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_NE(replaced.out.find("kept in " + aside.front().string()), std::string::npos) << replaced.out;

    // The backup's data is served; a login made after the backup is not (its user id may be
    // someone else's now).
    server = std::make_unique<ServerProcess>(data());
    ApiClient afterBackup(server->port());
    afterBackup.token = later.token;
    EXPECT_EQ(afterBackup.post("list", {{"category", "akt"}}).error, "not_logged_in");
    ApiClient client(server->port());
    ASSERT_EQ(client.login(kAdmin, kAdminPassword).status, 200);
    EXPECT_EQ(sha256(client.download("menu", "menu.xlsx").body), sha256(makeWorkbook("menu")));
    EXPECT_EQ(client.download("akt", "Akt 2026-02.xlsx").error, "not_found");

    // What was replaced is whole: restored into a new database, February and every version are back.
    const auto back =
        runServerCommand({"restore-backup", "--data", restored().string(), aside.front().string()});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(versionsOf(restored()).all, before);
    server->stop();
    server = std::make_unique<ServerProcess>(restored());
    ApiClient onEarlier(server->port());
    ASSERT_EQ(onEarlier.login(kAdmin, kAdminPassword).status, 200);
    EXPECT_EQ(sha256(onEarlier.download("akt", "Akt 2026-02.xlsx").body), sha256(february));
}

// A backup holds the rows as a SQLite file whichever engine it came from, so it restores into either:
// a business moves from one server to several, or back, with backup and restore-backup.
TEST_F(Backup, restoresIntoTheOtherEngineWithEveryRowAndId)
{
    if (!onPostgres()) {
        GTEST_SKIP() << "runs where the data folders are on PostgreSQL";
    }
    storeSome();
    // A deleted file brought back: its kept version's row goes, and its id is never given again.
    ASSERT_EQ(admin->post("delete", {{"category", "menu"}, {"name", "menu.xlsx"}}).status, 200);
    const Reply deleted = admin->post("deleted", {{"category", "menu"}});
    ASSERT_EQ(deleted.json["deleted"].size(), 1U) << deleted.body;
    const long long lastIssued = deleted.json["deleted"][0]["id"].get<long long>();
    ASSERT_EQ(
        admin
            ->post("undelete",
                   {{"category", "menu"}, {"name", "menu.xlsx"}, {"version", std::to_string(lastIssued)}})
            .status,
        200);
    const Holdings original = versionsOf(data());
    ASSERT_EQ(original.versions.size(), 1U);
    ASSERT_EQ(runServerCommand({"backup", "--data", data().string(), backup().string()}).exitCode, 0);

    // PostgreSQL to SQLite, then back to a new PostgreSQL database.
    const fs::path onSqlite = dir.path() / "on-sqlite";
    keepOnSqlite(onSqlite);
    const fs::path secondBackup = dir.path() / "backup-of-sqlite";
    const fs::path onPostgresAgain = dir.path() / "on-postgres";
    for (const auto &[from, into] :
         {std::pair{backup(), onSqlite}, std::pair{secondBackup, onPostgresAgain}}) {
        SCOPED_TRACE(into.filename().string());
        const auto restoredRun = runServerCommand({"restore-backup", "--data", into.string(), from.string()});
        ASSERT_EQ(restoredRun.exitCode, 0) << restoredRun.err;
        EXPECT_EQ(fs::exists(into / "korvane.db"), into == onSqlite);
        const Holdings holdings = versionsOf(into);
        EXPECT_EQ(holdings.all, original.all);
        EXPECT_EQ(holdings.versions, original.versions) << "kept versions keep their ids";
        if (into == onSqlite) {
            ASSERT_EQ(
                runServerCommand({"backup", "--data", onSqlite.string(), secondBackup.string()}).exitCode, 0);
        }
        {
            ServerProcess again(into);
            ApiClient client(again.port());
            ASSERT_EQ(client.login(kAdmin, kAdminPassword).status, 200);
            const Reply got = client.download("akt", "Akt 2026-01.xlsx");
            EXPECT_EQ(sha256(got.body), sha256(makeWorkbook("january, again")));
            // New rows get ids after the restored ones.
            ASSERT_EQ(client
                          .upload("akt", "Akt 2026-01.xlsx", makeWorkbook("january, third"),
                                  sha256(makeWorkbook("january, again")))
                          .status,
                      200);
            const Reply kept = client.post("versions", {{"category", "akt"}, {"name", "Akt 2026-01.xlsx"}});
            ASSERT_EQ(kept.status, 200) << kept.body;
            EXPECT_GT(kept.json["versions"][0]["id"].get<long long>(), lastIssued);
        }
    }

    // Into a PostgreSQL database that holds data: refused, and the database stays as it was.
    const fs::path elsewhere = dir.path() / "elsewhere";
    const Holdings before = versionsOf(data());
    const auto refused = runServerCommand({"restore-backup", "--data", elsewhere.string(), "--database",
                                           databaseFor(data()), backup().string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("holds Korvane data already"), std::string::npos) << refused.err;
    EXPECT_EQ(versionsOf(data()).all, before.all);
}

TEST(BlobCleanupLock, cleanUpWaitsWhileABackupCopies)
{
    const TempDir folder;
    {
        const server::BlobCleanupLock backup(folder.path(), server::BlobCleanupLock::Mode::Shared);
        const server::BlobCleanupLock secondBackup(folder.path(), server::BlobCleanupLock::Mode::Shared);
        const server::BlobCleanupLock cleanUp(folder.path(), server::BlobCleanupLock::Mode::ExclusiveIfFree);
        EXPECT_FALSE(cleanUp.held());
    }
    const server::BlobCleanupLock cleanUp(folder.path(), server::BlobCleanupLock::Mode::ExclusiveIfFree);
    EXPECT_TRUE(cleanUp.held());
}

} // namespace
