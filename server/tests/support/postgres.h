// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace servertest {

// A PostgreSQL server from Debian's binaries, in a temporary folder of its own and reached only on
// a Unix socket there; started on first use, stopped when the test program ends. Run as "nobody"
// when the tests run as root, which initdb refuses.
class PostgresServer
{
public:
    // This test program's server. A program without the binaries ends at once with 77 (skipped),
    // saying which are missing.
    static PostgresServer &shared();

    // A new, empty database: its connection string.
    [[nodiscard]] std::string createDatabase();
    // The same database as a postgresql:// URL.
    [[nodiscard]] std::string urlOf(const std::string &conninfo) const;
    [[nodiscard]] const std::filesystem::path &socketFolder() const { return m_folder; }
    // Runs SQL on a database with psql, as the superuser.
    void runSql(const std::string &conninfo, const std::string &sql);
    // Stops the server, cutting every connection, and starts it again.
    void restart();

    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

private:
    PostgresServer();

    std::filesystem::path m_bin;
    std::filesystem::path m_folder;
    std::atomic<int> m_databases{0};
    bool m_running = false;
};

// Whether this test program runs on PostgreSQL: KORVANE_TEST_ENGINE=postgres, set by a second
// registration of the same tests.
[[nodiscard]] bool onPostgres();

} // namespace servertest
