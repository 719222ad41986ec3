// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/tests/support/testserver.h"

#include <gtest/gtest.h>

#include <memory>

namespace servertest {

inline constexpr const char *kUserPassword = "user-password-1";

// A fresh data folder with its administrator and a running server per test.
class FreshServer : public ::testing::Test
{
protected:
    void start(const std::vector<std::string> &args = {}) { startOn(args, nullptr); }
    // On `clock`, which the test moves instead of waiting.
    void startOnMovedClock(const std::vector<std::string> &args = {}) { startOn(args, &clock); }

    void SetUp() override { start(); }

    [[nodiscard]] std::filesystem::path data() const { return dir.path() / "data"; }

    // A plain user, logged in from its own window.
    ApiClient addUser(const std::string &name, const std::string &bind = {})
    {
        admin->postJson("user_create", {{"username", name}, {"password", kUserPassword}, {"role", "user"}});
        ApiClient client(server->port(), bind);
        EXPECT_EQ(client.login(name, kUserPassword).status, 200);
        return client;
    }

    TempDir dir;
    MovedClock clock;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<ApiClient> admin;

private:
    void startOn(const std::vector<std::string> &args, const MovedClock *on)
    {
        initData(data());
        server = std::make_unique<ServerProcess>(data(), args, on);
        admin = std::make_unique<ApiClient>(server->port());
        ASSERT_EQ(admin->login(kAdmin, kAdminPassword).status, 200);
    }
};

} // namespace servertest
