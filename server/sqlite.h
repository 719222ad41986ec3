// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/database.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

namespace server::sql {

// One SQLite connection to korvane.db, in WAL mode.
class SqliteConnection final : public Connection
{
public:
    SqliteConnection(const std::filesystem::path &file, bool manualCheckpoints);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    [[nodiscard]] Engine engine() const override { return Engine::Sqlite; }
    void exec(std::string_view sql) override;
    [[nodiscard]] sqlite3 *handle() const { return m_db; }

protected:
    StatementImpl *acquire(std::string_view sql) override;
    void release(StatementImpl *statement) override;

private:
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<StatementImpl>> m_cache;
};

// The database file. Writers of this process queue on the fair mutex before BEGIN IMMEDIATE, so
// they never spin in SQLite's busy handler against each other; another process (an admin
// command) is waited for by the busy timeout.
class SqliteDatabase final : public Database
{
public:
    explicit SqliteDatabase(std::filesystem::path file, bool manualCheckpoints = false);

    [[nodiscard]] Engine engine() const override { return Engine::Sqlite; }
    // Copies committed log pages into the database without blocking readers or writers.
    void checkpoint() override;
    [[nodiscard]] std::string describe() const override { return m_file.string(); }
    [[nodiscard]] const std::filesystem::path &file() const { return m_file; }

    // A durable transaction waits for the disk (synchronous=FULL).
    void beginWrite(Connection &connection, Durability durability) override;
    void commitWrite(Connection &connection, Durability durability) override;
    void rollbackWrite(Connection &connection, Durability durability) noexcept override;
    void beginRead(Connection &connection) override;
    void endRead(Connection &connection) noexcept override;

protected:
    [[nodiscard]] std::unique_ptr<Connection> open() override;

private:
    std::filesystem::path m_file;
    bool m_manualCheckpoints;
};

} // namespace server::sql
