// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Lock lapse, token idle time and login blocks, run in-process on a clock the test moves.
#include "server/apierror.h"
#include "server/service.h"
#include "server/tests/support/testserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace server;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPassword = "user-password-1";

// An error code, or "" when the call went through.
template <typename Call> std::string refusal(Call call)
{
    try {
        call();
        return {};
    } catch (const ApiError &error) {
        return error.code();
    }
}

class OnTheClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Config config;
        config.dataDir = dir.path() / "data";
        config.database = servertest::databaseFor(config.dataDir);
        config.hashCost = HashCost::Min;
        service = std::make_unique<Service>(config, [this] { return clockMs.load(); });
        service->initialise("boss", "boss-password-1");
        service->createUser("anna", kPassword, "user");
        service->createUser("carl", kPassword, "user");
        service->upload(Writer{"boss", true},
                        Upload{"akt", "A.xlsx", servertest::makeWorkbook("a"), {}, false, {}});
    }

    Caller window(const std::string &name, const std::string &clientId)
    {
        const LoginResult login = service->login(name, kPassword, "10.0.0.1");
        return *service->authenticate(login.token, clientId);
    }

    void advance(std::chrono::milliseconds by) { clockMs += by.count(); }

    [[nodiscard]] std::string openBy()
    {
        for (const FileInfo &file : service->list("akt")) {
            if (file.name == "A.xlsx") {
                return file.openBy;
            }
        }
        return "(missing)";
    }

    servertest::TempDir dir;
    std::atomic<std::int64_t> clockMs{1'767'225'600'000};
    std::unique_ptr<Service> service;
};

TEST_F(OnTheClock, aLockLapsesItsDurationAfterTheLastRenewal)
{
    const Caller anna = window("anna", "w1");
    const Caller carl = window("carl", "w2");
    service->lock(anna, "akt", "A.xlsx");
    for (int i = 0; i < 5; ++i) {
        advance(60s);
        ASSERT_EQ(refusal([&] { service->lock(anna, "akt", "A.xlsx"); }), "") << "renewal " << i;
    }
    advance(89s);
    EXPECT_EQ(openBy(), "anna");
    EXPECT_EQ(refusal([&] { service->lock(carl, "akt", "A.xlsx"); }), "locked");
    EXPECT_EQ(refusal([&] { service->remove(carl, "akt", "A.xlsx"); }), "locked");
    advance(2s);
    EXPECT_EQ(openBy(), "");
    EXPECT_EQ(refusal([&] { service->rename(carl, "akt", "A.xlsx", "B.xlsx"); }), "")
        << "a lapsed lock stands in nobody's way";
    EXPECT_EQ(refusal([&] { service->lock(anna, "akt", "B.xlsx"); }), "") << "nor follows the file";
}

TEST_F(OnTheClock, aTokenEndsAfterItsIdleTimeUnlessUsed)
{
    const LoginResult login = service->login("anna", kPassword, "10.0.0.1");
    const auto idle = service->config().tokenIdle;
    for (int i = 0; i < 3; ++i) {
        advance(idle - 1h);
        ASSERT_TRUE(service->authenticate(login.token, "w1")) << "use keeps it alive, round " << i;
    }
    advance(idle + 1s);
    EXPECT_FALSE(service->authenticate(login.token, "w1"));
    advance(1s);
    EXPECT_FALSE(service->authenticate(login.token, "w1")) << "and it stays ended";
}

TEST_F(OnTheClock, aLoginBlockEndsAndOldMistakesStopCounting)
{
    const auto wrong = [&](const std::string &address) {
        return refusal([&] { (void)service->login("anna", "wrong-password", address); });
    };
    // Four mistakes, then the window moves past them: four more are allowed before the block.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(wrong("10.0.0." + std::to_string(i + 10)), "wrong_login");
    }
    advance(service->config().loginWindow + 1s);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(wrong("10.0.1." + std::to_string(i)), "wrong_login") << i;
    }
    EXPECT_EQ(refusal([&] { (void)service->login("anna", kPassword, "10.0.2.1"); }), "too_many_attempts");
    advance(service->config().loginBlock - 1s);
    EXPECT_EQ(refusal([&] { (void)service->login("anna", kPassword, "10.0.2.1"); }), "too_many_attempts");
    advance(2s);
    EXPECT_EQ(refusal([&] { (void)service->login("anna", kPassword, "10.0.2.1"); }), "");
}

// The clean-up of unused blobs, run by another server a year on, against a writer that saves the
// same content again and again: a save whose blob was taken between its write and its transaction
// writes it again, so every saved version can be read at once, however the two interleave.
TEST(BlobCleanUp, neverTakesTheBlobOfASaveThatCommits)
{
    servertest::TempDir dir;
    Config config;
    config.dataDir = dir.path() / "data";
    config.database = servertest::databaseFor(config.dataDir);
    config.hashCost = HashCost::Min;
    config.retention = 24h;
    Service writer(config);
    writer.initialise("boss", "boss-password-1");
    Service cleaner(config, [] { return nowMs() + std::chrono::milliseconds(24h * 365).count(); });

    const std::string reused = servertest::makeWorkbook("saved again and again");
    const std::string other = servertest::makeWorkbook("in between");
    const std::filesystem::path blob = config.dataDir / "blobs" / servertest::sha256(reused);
    std::atomic<bool> stop{false};
    std::string cleanerError;
    std::jthread cleaning([&] {
        try {
            while (!stop) {
                // As if the writer had stopped for longer than the grace period after writing the blob.
                const timespec old[2] = {{nowMs() / 1000 - 7200, 0}, {nowMs() / 1000 - 7200, 0}};
                ::utimensat(AT_FDCWD, blob.c_str(), old, 0);
                cleaner.housekeeping();
            }
        } catch (const std::exception &error) {
            cleanerError = error.what();
        }
    });
    // Whatever ends the test, the cleaner stops before it is joined.
    struct Stopper
    {
        std::atomic<bool> &stop;
        ~Stopper() { stop = true; }
    } const stopper{stop};
    const auto readable = [&] {
        try {
            return writer.download("akt", "A.xlsx").file.isOpen();
        } catch (const std::runtime_error &) {
            return false;
        }
    };
    for (int i = 0; i < 150; ++i) {
        // The version in between makes the reused content a kept version, which the cleaner's clock
        // has long expired: its blob is unused again until the next save.
        for (const std::string *bytes : {&reused, &other}) {
            writer.upload(Writer{"boss", true}, Upload{"akt", "A.xlsx", *bytes, {}, true, {}});
            ASSERT_TRUE(readable()) << "round " << i << ": the saved version's blob is gone";
        }
    }
    stop = true;
    cleaning.join();
    EXPECT_EQ(cleanerError, "");
    EXPECT_TRUE(writer.check().empty());
}

} // namespace

namespace {

class Locks : public OnTheClock
{
protected:
    [[nodiscard]] FileInfo file()
    {
        for (const FileInfo &info : service->list("akt")) {
            if (info.name == "A.xlsx") {
                return info;
            }
        }
        return {};
    }
};

TEST_F(Locks, theListSaysSinceWhenAndWhenLastRenewed)
{
    const Caller anna = window("anna", "w1");
    const std::int64_t taken = clockMs;
    service->lock(anna, "akt", "A.xlsx");
    advance(30s);
    service->lock(anna, "akt", "A.xlsx");
    advance(45s);
    FileInfo info = file();
    EXPECT_EQ(info.openBy, "anna");
    EXPECT_EQ(info.openSinceMs, taken) << "a renewal keeps the time the file was taken";
    EXPECT_EQ(info.lockRenewedMs, taken + 30'000);

    // Another window of the same user is someone else taking it after the lapse: a new "since".
    advance(60s);
    const Caller again = window("anna", "w2");
    service->lock(again, "akt", "A.xlsx");
    info = file();
    EXPECT_EQ(info.openSinceMs, clockMs.load());
    service->unlock(again, "akt", "A.xlsx");
    info = file();
    EXPECT_EQ(info.openBy, "");
    EXPECT_EQ(info.openSinceMs, 0);
}

TEST_F(Locks, anAdministratorReleasesALockAndItsHolderHearsOnce)
{
    const Caller anna = window("anna", "w1");
    const Caller carl = window("carl", "w2");
    const Caller boss =
        *service->authenticate(service->login("boss", "boss-password-1", "10.0.0.1").token, "w3");
    service->lock(anna, "akt", "A.xlsx");
    service->releaseLock(boss, "akt", "A.xlsx");
    EXPECT_EQ(file().openBy, "");

    // Anna's editor renews: refused, naming who released it, then the lock is free as for anyone.
    try {
        service->lock(anna, "akt", "A.xlsx");
        ADD_FAILURE() << "the renewal after a release went through";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.code(), "locked");
        EXPECT_EQ(error.detail(), "boss");
        EXPECT_EQ(error.reason(), "released");
    }
    EXPECT_EQ(refusal([&] { service->lock(carl, "akt", "A.xlsx"); }), "");
    try {
        service->lock(anna, "akt", "A.xlsx");
        ADD_FAILURE() << "carl has it now";
    } catch (const ApiError &error) {
        EXPECT_EQ(error.code(), "locked");
        EXPECT_EQ(error.detail(), "carl");
        EXPECT_EQ(error.reason(), "") << "taken by someone, not released";
    }
    EXPECT_EQ(file().openBy, "carl");

    // Releasing a free file or a lapsed lock leaves no mark for a later holder.
    service->unlock(carl, "akt", "A.xlsx");
    service->releaseLock(boss, "akt", "A.xlsx");
    EXPECT_EQ(refusal([&] { service->lock(carl, "akt", "A.xlsx"); }), "");
    EXPECT_EQ(refusal([&] { service->releaseLock(boss, "akt", "Missing.xlsx"); }), "not_found");
}

} // namespace
