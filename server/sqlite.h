// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace server::sql {

// One SQLite connection, used by one thread at a time.
class Connection
{
public:
    explicit Connection(const std::filesystem::path &file);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void exec(std::string_view sql);
    [[nodiscard]] sqlite3 *handle() const { return m_db; }
    [[nodiscard]] std::int64_t changes() const;

private:
    sqlite3 *m_db = nullptr;
};

class Statement
{
public:
    Statement(Connection &connection, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, std::string_view value);
    Statement &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    Statement &bindNull(int index);

    // true while a row is ready; false when done.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] bool isNull(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    sqlite3 *m_db = nullptr;
};

class Database;

// A pooled connection, given back when it goes out of scope.
class PooledConnection
{
public:
    PooledConnection(Database &database, std::unique_ptr<Connection> connection);
    ~PooledConnection();
    PooledConnection(const PooledConnection &) = delete;
    PooledConnection &operator=(const PooledConnection &) = delete;
    Connection &operator*() const { return *m_connection; }
    Connection *operator->() const { return m_connection.get(); }

private:
    Database &m_database;
    std::unique_ptr<Connection> m_connection;
};

// The database file with a pool of connections. Writers of this process queue on one mutex
// before BEGIN IMMEDIATE, so they never spin in SQLite's busy handler against each other;
// another process (an admin command) is waited for by the busy timeout.
class Database
{
public:
    explicit Database(std::filesystem::path file);
    ~Database();

    [[nodiscard]] PooledConnection connection();
    [[nodiscard]] std::mutex &writeMutex() { return m_writeMutex; }
    [[nodiscard]] const std::filesystem::path &file() const { return m_file; }

private:
    friend class PooledConnection;
    void giveBack(std::unique_ptr<Connection> connection);

    std::filesystem::path m_file;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::mutex m_writeMutex;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without commit(). A durable transaction
// waits for the disk (synchronous=FULL); others may be lost in a power cut but never torn.
class WriteTransaction
{
public:
    enum class Durability { Normal, Durable };
    WriteTransaction(Database &database, Durability durability);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    [[nodiscard]] Connection &connection() { return *m_connection; }
    void commit();

private:
    std::unique_lock<std::mutex> m_lock;
    PooledConnection m_connection;
    Durability m_durability;
    bool m_open = false;
};

// A consistent snapshot for several reads.
class ReadTransaction
{
public:
    explicit ReadTransaction(Database &database);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    [[nodiscard]] Connection &connection() { return *m_connection; }

private:
    PooledConnection m_connection;
};

} // namespace server::sql
