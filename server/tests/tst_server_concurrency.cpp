// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Many clients at the same moment: one save of a version wins, one window gets the lock, a burst of
// guesses meets the login limit.
#include "server/tests/fixture.h"
#include "server/tests/support/postgres.h"

#include <sqlite3.h>

#include <atomic>
#include <barrier>
#include <future>
#include <thread>

using namespace servertest;
using namespace std::chrono_literals;

namespace {

// Sends many requests to one running server at nearly the same moment and checks what they leave
// behind, from competing saves and locks to password guesses, queued uploads and a database held
// by another writer. In the burst tests the threads meet at a std::barrier so that their requests
// leave together. Results go into a slot per thread or an atomic counter, and the main thread
// joins the threads before it judges them. Accounts and files are created before the threads
// start. Fixtures that need a differently started server override SetUp.
constexpr int kClients = 50;

class Concurrency : public FreshServer
{
};

// All fifty uploads pass sha256(base) as the version they were edited from. The first one stored
// changes the file's hash, so the other 49 name a version that is gone and must get 409 "changed".
TEST_F(Concurrency, fiftySavesOfOneVersionHaveExactlyOneWinner)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    const std::string base = makeWorkbook("base");
    ASSERT_EQ(admin->upload("akt", "Shared.xlsx", base).status, 200);

    // Each content is different, so the download at the end shows whose save was kept. Building
    // them here keeps that work out of the moment when the threads race.
    std::vector<std::string> contents;
    for (int i = 0; i < kClients; ++i) {
        contents.push_back(makeWorkbook("edit " + std::to_string(i)));
    }
    // Sized before the threads start: each thread assigns only its own element and the vector
    // never reallocates, so no mutex is needed.
    std::vector<Reply> replies(kClients);
    std::barrier start(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            // Even numbers act as anna and odd ones as carl, so the race runs between two users as
            // well as between windows of the same user.
            ApiClient client = (i % 2 == 0) ? anna : carl;
            client.clientId = "window-" + std::to_string(i);
            start.arrive_and_wait();
            replies[static_cast<std::size_t>(i)] =
                client.upload("akt", "Shared.xlsx", contents[static_cast<std::size_t>(i)], sha256(base));
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // -1 means that no winner has been seen. With replies 409, 200, 409 the loop would end with
    // winner 1 and changed 2; a second 200 fails inside the loop.
    int winner = -1;
    int changed = 0;
    for (int i = 0; i < kClients; ++i) {
        const Reply &reply = replies[static_cast<std::size_t>(i)];
        if (reply.status == 200) {
            EXPECT_EQ(winner, -1) << "two saves of one version both won";
            winner = i;
        } else {
            EXPECT_EQ(reply.status, 409) << reply.body;
            EXPECT_EQ(reply.error, "changed") << reply.body;
            ++changed;
        }
    }
    // An assertion, not an expectation, because winner is used as an index below and -1 would turn
    // into a huge one.
    ASSERT_NE(winner, -1);
    EXPECT_EQ(changed, kClients - 1);
    const Reply stored = anna.download("akt", "Shared.xlsx");
    // The bytes, the hash header and the hash in the winner's own reply must all describe the same
    // save. A 200 for content that another save then replaced would fail here.
    EXPECT_EQ(stored.body, contents[static_cast<std::size_t>(winner)]);
    EXPECT_EQ(stored.header("X-File-Hash"), sha256(contents[static_cast<std::size_t>(winner)]));
    EXPECT_EQ(replies[static_cast<std::size_t>(winner)].json["file"]["hash"], stored.header("X-File-Hash"));
}

TEST_F(Concurrency, fiftyWindowsTakingOneLockLeaveOneHolder)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    ASSERT_EQ(admin->upload("akt", "Busy.xlsx", makeWorkbook("busy")).status, 200);

    std::vector<Reply> replies(kClients);
    // The clients outlive the threads because the lock is asked for again after the race, and that
    // has to come from the same window, with the same clientId.
    std::vector<ApiClient> clients;
    for (int i = 0; i < kClients; ++i) {
        ApiClient client = (i % 2 == 0) ? anna : carl;
        client.clientId = "window-" + std::to_string(i);
        clients.push_back(client);
    }
    std::barrier start(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            replies[static_cast<std::size_t>(i)] = clients[static_cast<std::size_t>(i)].post(
                "lock", {{"category", "akt"}, {"name", "Busy.xlsx"}});
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    int holder = -1;
    for (int i = 0; i < kClients; ++i) {
        const Reply &reply = replies[static_cast<std::size_t>(i)];
        if (reply.status == 200) {
            EXPECT_EQ(holder, -1) << "two windows were given the lock";
            holder = i;
        } else {
            EXPECT_EQ(reply.error, "locked") << reply.body;
        }
    }
    ASSERT_NE(holder, -1);
    // Turns the index back into the user chosen above: window 7 is odd, so its holder is carl.
    const std::string holderName = holder % 2 == 0 ? "anna" : "carl";
    // Refusals name the user, not the window. If window 0 holds the lock, window 2 is refused with
    // "anna" although it is anna's too.
    for (int i = 0; i < kClients; ++i) {
        if (i != holder) {
            EXPECT_EQ(replies[static_cast<std::size_t>(i)].detail, holderName);
        }
    }
    // Only the holder can renew it.
    EXPECT_EQ(clients[static_cast<std::size_t>(holder)]
                  .post("lock", {{"category", "akt"}, {"name", "Busy.xlsx"}})
                  .status,
              200);
    // The next window always belongs to the other user, also at the wrap: kClients is even, so
    // after holder 49 (carl) comes window 0 (anna).
    EXPECT_EQ(clients[static_cast<std::size_t>((holder + 1) % kClients)]
                  .post("lock", {{"category", "akt"}, {"name", "Busy.xlsx"}})
                  .error,
              "locked");
}

TEST_F(Concurrency, aBurstOfConnectionsIsQueuedNotRefused)
{
    // Far more connections at once than worker threads; the listen backlog must hold them.
    constexpr int kBurst = 200;
    // Only the number of good answers matters here, so the threads share a counter instead of
    // keeping their replies.
    std::atomic<int> answered{0};
    std::barrier start(kBurst);
    std::vector<std::thread> threads;
    for (int i = 0; i < kBurst; ++i) {
        threads.emplace_back([&] {
            // A copy of the admin's client carries its token, so the burst consists of list
            // requests alone and no logins.
            ApiClient client = *admin;
            start.arrive_and_wait();
            if (client.post("list", {{"category", "akt"}}).status == 200) {
                ++answered;
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answered.load(), kBurst);
}

// A burst of guesses at one password from one address, as a login or as the current password
// of a password change.
struct Guessing
{
    // Becomes the last part of the test's name through the generator at the end of the suite, so
    // it must be unique and hold only characters GoogleTest accepts in names.
    const char *name;
    // The error sent when a password was really compared and found wrong. It tells such guesses
    // from those stopped by the limit.
    const char *wrongAnswer;
    Reply (*guess)(ApiClient &client, const std::string &password);
};

// Logs in on a copy, so whatever the login changes in a client does not reach the caller's, which
// is used again for the final guess.
Reply guessLogin(ApiClient &client, const std::string &password)
{
    ApiClient fresh = client;
    return fresh.login("anna", password);
}

// Needs a client that is already logged in. Only old_password varies; the new one is the same for
// each guess.
Reply guessCurrentPassword(ApiClient &client, const std::string &password)
{
    return client.postJson("change_password",
                           {{"old_password", password}, {"new_password", "a-new-password"}});
}

class ParallelGuesses : public FreshServer, public ::testing::WithParamInterface<Guessing>
{
};

TEST_P(ParallelGuesses, noMoreThanTheLimitReachThePassword)
{
    constexpr int kGuesses = 60;
    ApiClient anna = addUser("anna", "127.0.0.30");
    std::vector<Reply> replies(kGuesses);
    std::barrier start(kGuesses);
    std::vector<std::thread> threads;
    for (int i = 0; i < kGuesses; ++i) {
        threads.emplace_back([&, i] {
            ApiClient client = anna;
            start.arrive_and_wait();
            replies[static_cast<std::size_t>(i)] = GetParam().guess(client, "guess-" + std::to_string(i));
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    // Counts the guesses that got as far as the password. Five wrong answers and 55 refusals pass;
    // six wrong answers fail, and so does a reply with any other error.
    int checked = 0;
    for (const Reply &reply : replies) {
        if (reply.error == GetParam().wrongAnswer) {
            ++checked;
        } else {
            EXPECT_EQ(reply.error, "too_many_attempts") << reply.status << " " << reply.body;
        }
    }
    // Without this lower bound, a server that refused all sixty guesses at once would pass as
    // well.
    EXPECT_GE(checked, 1);
    EXPECT_LE(checked, 5) << "guesses checked against the password";
    // The limit must hold for the right password too. Otherwise an answer other than 429 would
    // give it away in the middle of the guessing.
    const Reply right = GetParam().guess(anna, kUserPassword);
    EXPECT_EQ(right.status, 429) << right.body;
    EXPECT_EQ(right.error, "too_many_attempts");
}

INSTANTIATE_TEST_SUITE_P(Service, ParallelGuesses,
                         ::testing::Values(Guessing{"login", "wrong_login", guessLogin},
                                           Guessing{"changePassword", "wrong_password",
                                                    guessCurrentPassword}),
                         [](const auto &test) { return std::string(test.param.name); });

// One user's queue of heavy uploads delays only that user: another's login, rename and small save
// are answered while most of the queue still waits.
// Noting that a login is still in use never makes a request wait for the disk: with the database
// busy with another writer, a read is answered, and the use is written once the database is free.
class BusyDatabase : public FreshServer
{
protected:
    // Runs the server on the fixture's clock, so the test can jump two minutes ahead with
    // clock.advance instead of sleeping.
    void SetUp() override { startOnMovedClock(); }

    // Reads when the admin's token was last used, in milliseconds, or -1 if it has no row. The
    // table is keyed by the token's hash, so the token is hashed before the lookup.
    [[nodiscard]] std::int64_t lastUsed(sqlite3 *db) const
    {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT last_used_ms FROM tokens WHERE token_hash = ?1", -1, &st, nullptr);
        const std::string hash = sha256(admin->token);
        sqlite3_bind_text(st, 1, hash.c_str(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
        const std::int64_t ms = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return ms;
    }
};

TEST_F(BusyDatabase, aRequestNeverWaitsToNoteItsLoginInUse)
{
    if (onPostgres()) {
        GTEST_SKIP() << "the write lock held here is SQLite's";
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((data() / "korvane.db").c_str(), &db), SQLITE_OK);
    // Lets this connection wait up to 20 seconds for a lock the server holds, where SQLite would
    // otherwise return SQLITE_BUSY at once.
    sqlite3_busy_timeout(db, 20000);
    const std::int64_t loggedIn = lastUsed(db);
    // Rules out the -1 of a missing row, which would make any later value look like progress.
    ASSERT_GT(loggedIn, 0);
    // Past the minute after which a use is noted again.
    clock.advance(2min);
    // IMMEDIATE takes SQLite's write lock right away, before anything is written. Other writers
    // are kept out until the COMMIT below, while reads can go on.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> released{false};
    auto answered = std::async(std::launch::async, [&] {
        const Reply reply = admin->post("list", {{"category", "akt"}});
        return std::pair{reply.status, !released.load()};
    });
    // A request that waits for the write lock is answered, if at all, only after the writer's end.
    answered.wait();
    released = true;
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto [status, whileBusy] = answered.get();
    EXPECT_TRUE(whileBusy);
    EXPECT_EQ(status, 200) << "the request waited for the database's writer";

    // The note is written some time after the lock is free, so the value is polled: up to 400
    // rounds of 50 ms, about 20 seconds, ending as soon as it changes.
    std::int64_t noted = loggedIn;
    for (int i = 0; i < 400 && noted == loggedIn; ++i) {
        std::this_thread::sleep_for(50ms);
        noted = lastUsed(db);
    }
    EXPECT_GT(noted, loggedIn) << "the use was never written";
    sqlite3_close(db);
}

TEST_F(Concurrency, heavyUploadsOfOneUserDelayNobodyElse)
{
    constexpr int kHeavy = 32;
    ApiClient greedy = addUser("greedy", "127.0.0.50");
    ApiClient calm = addUser("calm", "127.0.0.51");
    ASSERT_EQ(calm.upload("akt", "Calm.xlsx", makeWorkbook("calm")).status, 200);
    // Unpacks to far more than its check may keep: refused after a check of some length.
    const std::string bomb = makeSharedStringBomb(std::size_t{96} << 20);
    // Counts answered heavy uploads. The main thread reads it while they still run, first to see
    // that the queue is moving and later to see how far it got.
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kHeavy; ++i) {
        threads.emplace_back([&, i] {
            ApiClient client = greedy;
            const Reply reply = client.upload("akt", "Bomb" + std::to_string(i) + ".xlsx", bomb);
            // Each heavy upload must fail for its content. Any other error would mean that it was
            // turned away without the long check this test relies on.
            EXPECT_EQ(reply.error, "not_excel") << reply.status << " " << reply.body.substr(0, 200);
            ++finished;
        });
    }
    // The queue is busy once the first heavy upload has been answered.
    while (finished.load() == 0) {
        std::this_thread::yield();
    }
    // A new client without a token, so that a full login is among the requests made while the
    // queue is busy.
    ApiClient again(server->port(), "127.0.0.51");
    EXPECT_EQ(again.login("calm", kUserPassword).status, 200);
    EXPECT_EQ(
        calm.post("rename", {{"category", "akt"}, {"name", "Calm.xlsx"}, {"new_name", "Calm 2.xlsx"}}).status,
        200);
    EXPECT_EQ(calm.upload("akt", "Small.xlsx", makeWorkbook("small")).status, 200);
    // Taken before the joins; after them the count would always be kHeavy. Fewer than 16 of the 32
    // may be done by now.
    const int heavyDone = finished.load();
    for (auto &thread : threads) {
        thread.join();
    }
    // Two checks at a time, the other user's save waits for one at most.
    EXPECT_LT(heavyDone, kHeavy / 2) << "the other user waited for the heavy queue";
}

// Real password hashes, so that logins sent at once are checked at once.
class RealHashes : public FreshServer
{
protected:
    void SetUp() override { start({"--hash-cost", "interactive"}); }
};

// Only passwords that turned out wrong count: right ones in flight beside them are no failures.
TEST_F(RealHashes, rightLoginsAtOnceAreNeverRefused)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> logins; // name, password
    };
    const std::vector<Case> cases{
        {"six colleagues behind one office address",
         {{"cook1", kUserPassword},
          {"cook2", kUserPassword},
          {"cook3", kUserPassword},
          {"cook4", kUserPassword},
          {"cook5", kUserPassword},
          {"cook6", kUserPassword}}},
        {"four typos and the right password",
         {{"anna", "typo-1-password"},
          {"anna", "typo-2-password"},
          {"anna", "typo-3-password"},
          {"anna", "typo-4-password"},
          {"anna", kUserPassword}}},
    };
    for (const char *name : {"cook1", "cook2", "cook3", "cook4", "cook5", "cook6", "anna"}) {
        addUser(name);
    }
    int office = 40;
    for (const auto &c : cases) {
        const std::string address = "127.0.0." + std::to_string(office++);
        std::vector<Reply> replies(c.logins.size());
        // Sized to the case, six logins and then five. A count larger than the number of threads
        // would leave them all waiting for good.
        std::barrier start(static_cast<std::ptrdiff_t>(c.logins.size()));
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < c.logins.size(); ++i) {
            threads.emplace_back([&, i] {
                ApiClient client(server->port(), address);
                start.arrive_and_wait();
                replies[i] = client.login(c.logins[i].first, c.logins[i].second);
            });
        }
        for (auto &thread : threads) {
            thread.join();
        }
        // The expected status depends on the password alone, not on which login arrives first: the
        // second case must give four 401 and one 200, and a 429 for any of them fails.
        for (std::size_t i = 0; i < c.logins.size(); ++i) {
            const int expected = c.logins[i].second == kUserPassword ? 200 : 401;
            EXPECT_EQ(replies[i].status, expected)
                << c.what << ": " << c.logins[i].first << " " << replies[i].body;
        }
        // Logs in once more from the same address with the case's last name, cook6 or anna. For
        // anna this comes after four wrong passwords, which must not have closed the account.
        ApiClient later(server->port(), address);
        EXPECT_EQ(later.login(c.logins.back().first, kUserPassword).status, 200)
            << c.what << ": the account is open";
    }
}

} // namespace
