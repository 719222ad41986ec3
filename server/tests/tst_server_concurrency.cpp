// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Many clients at the same moment: one save of a version wins, one window gets the lock.
#include "server/tests/fixture.h"

#include <atomic>
#include <barrier>
#include <thread>

using namespace servertest;

namespace {

constexpr int kClients = 50;

class Concurrency : public FreshServer
{
};

TEST_F(Concurrency, fiftySavesOfOneVersionHaveExactlyOneWinner)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    const std::string base = makeWorkbook("base");
    ASSERT_EQ(admin->upload("akt", "Shared.xlsx", base).status, 200);

    std::vector<std::string> contents;
    for (int i = 0; i < kClients; ++i) {
        contents.push_back(makeWorkbook("edit " + std::to_string(i)));
    }
    std::vector<Reply> replies(kClients);
    std::barrier start(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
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
    ASSERT_NE(winner, -1);
    EXPECT_EQ(changed, kClients - 1);
    const Reply stored = anna.download("akt", "Shared.xlsx");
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
    const std::string holderName = holder % 2 == 0 ? "anna" : "carl";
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
    EXPECT_EQ(clients[static_cast<std::size_t>((holder + 1) % kClients)]
                  .post("lock", {{"category", "akt"}, {"name", "Busy.xlsx"}})
                  .error,
              "locked");
}

TEST_F(Concurrency, aBurstOfConnectionsIsQueuedNotRefused)
{
    // Far more connections at once than worker threads; the listen backlog must hold them.
    constexpr int kBurst = 200;
    std::atomic<int> answered{0};
    std::barrier start(kBurst);
    std::vector<std::thread> threads;
    for (int i = 0; i < kBurst; ++i) {
        threads.emplace_back([&] {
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

} // namespace
