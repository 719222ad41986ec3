// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

struct pg_conn;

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

// A connection of the test's own, as the superuser: to hold a row the service waits for, to find
// the service's server process and end it, to change the server's settings.
class SqlSession
{
public:
    explicit SqlSession(const std::string &conninfo);
    ~SqlSession();
    SqlSession(const SqlSession &) = delete;
    SqlSession &operator=(const SqlSession &) = delete;

    // Runs one or more statements; the first column of each row of the last one's result.
    std::vector<std::string> query(const std::string &sql);
    // Sends statements without waiting for them; finished() tells when their answer is in.
    void send(const std::string &sql);
    [[nodiscard]] bool finished();
    // The process id of this connection's server process.
    [[nodiscard]] int pid() const;
    [[nodiscard]] const std::string &conninfo() const { return m_conninfo; }
    // Polls `sql` until it gives a row (at most a minute): the first column of the first row.
    std::string waitForRow(const std::string &sql);

private:
    std::string m_conninfo;
    pg_conn *m_conn = nullptr;
};

// Whether this test program runs on PostgreSQL: KORVANE_TEST_ENGINE=postgres, set by a second
// registration of the same tests.
[[nodiscard]] bool onPostgres();

} // namespace servertest
