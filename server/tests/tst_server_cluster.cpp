// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Two servers on one PostgreSQL database and one data folder, as behind a proxy: whichever of them
// a request reaches, there is one truth about files, locks, logins and tokens.
#include "server/tests/fixture.h"
#include "server/tests/support/postgres.h"
#include "server/tests/support/rawhttp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace servertest;

namespace {

constexpr int kRacers = 50;

class TwoServers : public FreshServer
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onPostgres()) << "runs with KORVANE_TEST_ENGINE=postgres";
        FreshServer::SetUp();
        other = std::make_unique<ServerProcess>(data());
        ASSERT_EQ(admin->upload("akt", "Shared.xlsx", makeWorkbook("shared")).status, 200);
    }

    // Server 0 or 1, alternately.
    [[nodiscard]] int portOf(int i) const { return i % 2 == 0 ? server->port() : other->port(); }

    // A client on the given server that uses the administrator's login.
    [[nodiscard]] ApiClient adminOn(int port) const
    {
        ApiClient client(port);
        client.token = admin->token;
        return client;
    }

    std::unique_ptr<ServerProcess> other;
};

TEST_F(TwoServers, aTokenOfOneServesOnTheOtherAndALockOfOneHoldsOnBoth)
{
    admin->postJson("user_create", {{"username", "anna"}, {"password", kUserPassword}, {"role", "user"}});
    ApiClient anna(server->port());
    ASSERT_EQ(anna.login("anna", kUserPassword).status, 200);
    ApiClient annaOnOther(other->port());
    annaOnOther.token = anna.token;
    annaOnOther.clientId = anna.clientId;
    EXPECT_EQ(annaOnOther.post("list", {{"category", "akt"}}).status, 200);

    // anna's window holds the file on the first server; the second refuses the administrator.
    ASSERT_EQ(anna.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);
    ApiClient bossOnOther = adminOn(other->port());
    const Reply refused = bossOnOther.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}});
    EXPECT_EQ(refused.error, "locked");
    EXPECT_EQ(refused.detail, "anna");
    EXPECT_FALSE(refused.json.contains("reason")) << refused.body;
    EXPECT_EQ(bossOnOther.post("delete", {{"category", "akt"}, {"name", "Shared.xlsx"}}).error, "locked");
    const Reply listed = bossOnOther.post("list", {{"category", "akt"}});
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(listed.json["files"][0]["open_by"], "anna") << listed.body;
    // The same window renews it on either server; released on the second, it is free on the first.
    EXPECT_EQ(annaOnOther.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);
    EXPECT_EQ(annaOnOther.post("unlock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);
    EXPECT_EQ(admin->post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);

    // Released by an administrator on one, anna's next renewal on the other is refused, naming him;
    // the one after takes the file again.
    ASSERT_EQ(bossOnOther.post("release_lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);
    ASSERT_EQ(anna.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);
    EXPECT_EQ(bossOnOther.post("release_lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);
    const Reply released = anna.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}});
    EXPECT_EQ(released.error, "locked");
    EXPECT_EQ(released.detail, kAdmin);
    EXPECT_EQ(released.json.value("reason", ""), "released") << released.body;
    EXPECT_EQ(annaOnOther.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).status, 200);

    // Logged out on one, the token is over on both.
    EXPECT_EQ(annaOnOther.post("logout").status, 200);
    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).error, "not_logged_in");
}

TEST_F(TwoServers, aRestartOfTheDatabaseCostsNoRequest)
{
    for (const int port : {server->port(), other->port()}) {
        ApiClient client = adminOn(port);
        ASSERT_EQ(client.post("list", {{"category", "akt"}}).status, 200);
    }
    PostgresServer::shared().restart();
    // Every pooled connection of both servers is broken now; each opens again on its next use.
    for (int i = 0; i < 4; ++i) {
        ApiClient client = adminOn(portOf(i));
        EXPECT_EQ(client.post("list", {{"category", "akt"}}).status, 200) << i;
        EXPECT_EQ(client.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}}).error,
                  i == 0 ? "" : "locked");
    }
}

TEST_F(TwoServers, racingSavesOnTheSameVersionAcrossBothLetExactlyOneWin)
{
    const std::string base = sha256(makeWorkbook("shared"));
    std::vector<std::string> workbooks;
    for (int i = 0; i < kRacers; ++i) {
        workbooks.push_back(makeWorkbook("save " + std::to_string(i)));
    }
    std::vector<Reply> replies(kRacers);
    std::latch start(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.emplace_back([&, i] {
            ApiClient client = adminOn(portOf(i));
            start.arrive_and_wait();
            replies[i] = client.upload("akt", "Shared.xlsx", workbooks[i], base);
        });
    }
    for (auto &racer : racers) {
        racer.join();
    }
    int winner = -1;
    for (int i = 0; i < kRacers; ++i) {
        if (replies[i].status == 200) {
            EXPECT_EQ(winner, -1) << "saves " << winner << " and " << i << " both won";
            winner = i;
        } else {
            EXPECT_EQ(replies[i].error, "changed") << replies[i].body;
        }
    }
    ASSERT_NE(winner, -1);
    for (const int port : {server->port(), other->port()}) {
        ApiClient reader = adminOn(port);
        EXPECT_EQ(sha256(reader.download("akt", "Shared.xlsx").body), sha256(workbooks[winner]));
    }
}

TEST_F(TwoServers, racingLocksAcrossBothGrantOne)
{
    std::vector<Reply> replies(kRacers);
    std::latch start(kRacers);
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.emplace_back([&, i] {
            // Each its own window of the same user.
            ApiClient client = adminOn(portOf(i));
            start.arrive_and_wait();
            replies[i] = client.post("lock", {{"category", "akt"}, {"name", "Shared.xlsx"}});
        });
    }
    for (auto &racer : racers) {
        racer.join();
    }
    int granted = 0;
    for (const Reply &reply : replies) {
        if (reply.status == 200) {
            ++granted;
        } else {
            EXPECT_EQ(reply.error, "locked") << reply.body;
        }
    }
    EXPECT_EQ(granted, 1);
}

TEST_F(TwoServers, parallelWrongLoginsAcrossBothAreCheckedAtMostFiveTimes)
{
    constexpr int kGuesses = 60;
    std::vector<Reply> replies(kGuesses);
    std::latch start(kGuesses);
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuesses; ++i) {
        guessers.emplace_back([&, i] {
            ApiClient client(portOf(i));
            start.arrive_and_wait();
            replies[i] = client.login(kAdmin, "not-the-password-" + std::to_string(i));
        });
    }
    for (auto &guesser : guessers) {
        guesser.join();
    }
    int checked = 0;
    for (const Reply &reply : replies) {
        if (reply.error == "wrong_login") {
            ++checked;
        } else {
            EXPECT_EQ(reply.error, "too_many_attempts") << reply.body;
        }
    }
    EXPECT_GE(checked, 1);
    EXPECT_LE(checked, 5);
    // The block holds on both, even for the right password.
    for (const int port : {server->port(), other->port()}) {
        ApiClient client(port);
        EXPECT_EQ(client.login(kAdmin, kAdminPassword).error, "too_many_attempts");
    }
}

TEST_F(TwoServers, oneKilledMidUploadTheOtherServesEverythingAcknowledged)
{
    std::mutex mutex;
    std::condition_variable progress;
    std::map<std::string, std::string> acknowledged; // name -> hash
    std::atomic<bool> firstDead{false};
    std::atomic<bool> stop{false};
    bool failed = false;
    auto uploader = [&](int which) {
        for (int n = 0; !stop; ++n) {
            if (which == 0 && firstDead) {
                return;
            }
            ApiClient client = adminOn(which == 0 ? server->port() : other->port());
            const std::string name =
                "Server " + std::to_string(which) + " file " + std::to_string(n) + ".xlsx";
            const std::string bytes = makeWorkbook(name, static_cast<std::size_t>(n % 5) * 200);
            const Reply reply = client.upload("reports", name, bytes);
            if (reply.status != 200) {
                // Only the killed server may fail, and only once it is killed.
                EXPECT_TRUE(which == 0 && firstDead) << reply.status << " " << reply.body;
                const std::lock_guard lock(mutex);
                failed = true;
                progress.notify_all();
                return;
            }
            const std::lock_guard lock(mutex);
            acknowledged[name] = sha256(bytes);
            progress.notify_all();
        }
    };
    std::jthread first(uploader, 0);
    std::jthread second(uploader, 1);
    // Whatever ends the test, the uploaders stop before they are joined.
    struct Stopper
    {
        std::atomic<bool> &stop;
        ~Stopper() { stop = true; }
    } const stopper{stop};
    {
        std::unique_lock lock(mutex);
        progress.wait(lock, [&] { return acknowledged.size() >= 20 || failed; });
        ASSERT_FALSE(failed);
    }
    // An upload whose body is half sent when the first server dies.
    RawConnection partial(server->port());
    const std::string body = makeWorkbook("never finished", 2000);
    partial.send(
        "POST /api.php?action=upload&category=reports&name=Unfinished.xlsx HTTP/1.1\r\nHost: x\r\n"
        "X-Auth-Token: " +
        admin->token + "\r\nX-App-Build: " + admin->build + "\r\nContent-Type: application/octet-stream\r\n" +
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() / 2));
    firstDead = true;
    server->kill();
    first.join();
    // The second goes on storing what it is given.
    {
        std::unique_lock lock(mutex);
        failed = false;
        const std::size_t atKill = acknowledged.size();
        progress.wait(lock, [&] { return acknowledged.size() >= atKill + 10 || failed; });
    }
    stop = true;
    second.join();
    ASSERT_FALSE(failed) << "the second server stopped storing";

    ApiClient reader = adminOn(other->port());
    for (const auto &[name, hash] : acknowledged) {
        const Reply reply = reader.download("reports", name);
        ASSERT_EQ(reply.status, 200) << "lost " << name;
        EXPECT_EQ(sha256(reply.body), hash) << name;
    }
    EXPECT_EQ(reader.download("reports", "Unfinished.xlsx").error, "not_found");

    // The first comes back to the same database and folder and serves the same.
    server = std::make_unique<ServerProcess>(data());
    ApiClient again = adminOn(server->port());
    const Reply listed = again.post("list", {{"category", "reports"}});
    ASSERT_EQ(listed.status, 200);
    // Everything acknowledged, and at most the one upload that committed as the first server died.
    std::size_t unacknowledged = 0;
    for (const auto &file : listed.json["files"]) {
        if (!acknowledged.contains(file["name"].get<std::string>())) {
            EXPECT_TRUE(file["name"].get<std::string>().starts_with("Server 0 ")) << file["name"];
            ++unacknowledged;
        }
    }
    EXPECT_LE(unacknowledged, 1U);
    EXPECT_EQ(listed.json["files"].size(), acknowledged.size() + unacknowledged);
    const auto check = runServerCommand({"check", "--data", data().string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

} // namespace

namespace {

// One server whose database connections the test cuts off, as an operator's pg_terminate_backend or
// a fail-over does, while a request is inside a transaction.
class CutConnections : public FreshServer
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(onPostgres()) << "runs with KORVANE_TEST_ENGINE=postgres";
        FreshServer::SetUp();
    }

    [[nodiscard]] std::string database() const { return databaseFor(data()); }
};

TEST_F(CutConnections, aTransactionCutOffRunsOnceMoreThenAnswers503)
{
    struct Case
    {
        int cuts;
        int status;
        bool deleted;
    };
    for (const Case c : {Case{1, 200, true}, Case{2, 503, false}}) {
        SCOPED_TRACE(c.cuts);
        const std::string name = "Cut " + std::to_string(c.cuts) + ".xlsx";
        ASSERT_EQ(admin->upload("akt", name, makeWorkbook(name)).status, 200);
        SqlSession holder(database());
        SqlSession watcher(database());
        // The test holds the file's row: the delete's transaction waits for it, half done.
        holder.query("BEGIN; SELECT id FROM files WHERE category = 'akt' AND name = '" + name +
                     "' FOR UPDATE");
        Reply reply;
        std::thread deleter([&] { reply = admin->post("delete", {{"category", "akt"}, {"name", name}}); });
        std::string cut = "0";
        for (int i = 0; i < c.cuts; ++i) {
            cut += "," + watcher.waitForRow("SELECT pid FROM pg_locks WHERE NOT granted AND pid NOT IN (" +
                                            cut + ", pg_backend_pid())");
            watcher.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid IN (" + cut +
                          ")");
        }
        holder.query("ROLLBACK");
        deleter.join();
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 503) {
            EXPECT_EQ(reply.error, "server_error");
            EXPECT_NE(reply.detail.find("nothing of this request is stored"), std::string::npos)
                << reply.detail;
        }
        // Deleted exactly once, or not at all: one kept "deleted" version, or the file as it was.
        EXPECT_EQ(admin->download("akt", name).status, c.deleted ? 404 : 200);
        const Reply deleted = admin->post("deleted", {{"category", "akt"}});
        ASSERT_EQ(deleted.status, 200);
        int kept = 0;
        for (const auto &version : deleted.json["deleted"]) {
            kept += version["name"] == name ? 1 : 0;
        }
        EXPECT_EQ(kept, c.deleted ? 1 : 0) << deleted.body;
    }
}

// Every durable commit waits for a standby that never comes, stored here already, until its
// connection ends: what a commit cut off after it was written looks like to the server.
class CommitsWaitForAStandby
{
public:
    explicit CommitsWaitForAStandby(SqlSession &session) : m_session(session)
    {
        m_session.query("ALTER SYSTEM SET synchronous_standby_names = 'korvane_no_standby'");
        m_session.query("SELECT pg_reload_conf()");
        // In force once a commit of a probe of ours waits; the reload reaches the processes in turn.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < until) {
            m_probe.send("BEGIN; CREATE TEMP TABLE probe(x int) ON COMMIT DROP; COMMIT");
            for (;;) {
                if (!m_session
                         .query("SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep' AND pid = " +
                                std::to_string(m_probe.pid()))
                         .empty()) {
                    m_session.query("SELECT pg_cancel_backend(" + std::to_string(m_probe.pid()) + ")");
                    while (!m_probe.finished()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    return;
                }
                if (m_probe.finished()) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        throw std::runtime_error("commits never began to wait for the standby");
    }
    ~CommitsWaitForAStandby()
    {
        try {
            m_session.query("ALTER SYSTEM RESET synchronous_standby_names");
            m_session.query("SELECT pg_reload_conf()");
        } catch (const std::exception &error) {
            ADD_FAILURE() << error.what();
        }
    }
    CommitsWaitForAStandby(const CommitsWaitForAStandby &) = delete;
    CommitsWaitForAStandby &operator=(const CommitsWaitForAStandby &) = delete;

private:
    SqlSession &m_session;
    SqlSession m_probe{m_session.conninfo()};
};

TEST_F(CutConnections, aSaveCutOffAfterItsCommitIsAnsweredAsItTurnedOut)
{
    struct Case
    {
        const char *name;
        // Whether the server can ask the database afterwards.
        bool reachable;
        int status;
    };
    for (const Case c : {Case{"Asked.xlsx", true, 200}, Case{"Unasked.xlsx", false, 503}}) {
        SCOPED_TRACE(c.name);
        const std::string base = makeWorkbook(std::string("before ") + c.name);
        ASSERT_EQ(admin->upload("akt", c.name, base).status, 200);
        const std::string next = makeWorkbook(std::string("saved as its connection was cut ") + c.name);
        SqlSession watcher(database());
        // The test's own changes do not wait for the standby.
        watcher.query("SET synchronous_commit = local");
        const std::string self = watcher.query("SELECT quote_ident(current_database())").front();
        // A database's connections are allowed or not from another one.
        SqlSession outside(database().substr(0, database().find("dbname=")) + "dbname=postgres");
        outside.query("SET synchronous_commit = local");
        Reply reply;
        std::optional<std::jthread> saver;
        {
            const CommitsWaitForAStandby waiting(watcher);
            saver.emplace([&] { reply = admin->upload("akt", c.name, next, sha256(base)); });
            const std::string pid =
                watcher.waitForRow("SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
            if (!c.reachable) {
                // New connections are refused, the superuser's too; the open ones stay.
                outside.query("ALTER DATABASE " + self + " ALLOW_CONNECTIONS false");
            }
            watcher.query("SELECT pg_terminate_backend(" + pid + ")");
            saver->join();
            outside.query("ALTER DATABASE " + self + " ALLOW_CONNECTIONS true");
        }
        // Asked, neither a failure nor "changed" (as running the save again would answer); unasked,
        // a 503 that says it may be stored, which it is.
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (!c.reachable) {
            EXPECT_EQ(reply.error, "server_error");
            EXPECT_NE(reply.detail.find("it may or may not be stored"), std::string::npos) << reply.detail;
        }
        EXPECT_EQ(sha256(admin->download("akt", c.name).body), sha256(next));
        const Reply history = admin->post("versions", {{"category", "akt"}, {"name", c.name}});
        ASSERT_EQ(history.status, 200);
        ASSERT_EQ(history.json["versions"].size(), 1U) << history.body;
        EXPECT_EQ(history.json["versions"][0]["hash"], sha256(base));
    }
}

} // namespace
