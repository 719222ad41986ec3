// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace server::sql {

// One SQLite connection, used by one thread at a time.
class Connection
{
public:
    // `manualCheckpoints`: commits never copy the log into the database file themselves; a
    // background thread does (Database::checkpoint), so no request waits for that disk work.
    Connection(const std::filesystem::path &file, bool manualCheckpoints);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void exec(std::string_view sql);
    [[nodiscard]] sqlite3 *handle() const { return m_db; }
    [[nodiscard]] std::int64_t changes() const;

private:
    friend class Statement;
    struct Cached
    {
        sqlite3_stmt *stmt = nullptr;
        bool inUse = false;
    };
    // Statements are parsed once per connection; a second use while one is running gets its own.
    sqlite3_stmt *acquire(std::string_view sql, bool &cached);
    void release(sqlite3_stmt *stmt, bool cached);

    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, Cached> m_cache;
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
    Connection &m_connection;
    sqlite3_stmt *m_stmt = nullptr;
    sqlite3 *m_db = nullptr;
    bool m_cached = false;
};

class Database;

// A mutex that hands over in arrival order. Writers queue here; with a plain mutex a burst of
// 50 lock renewals lets some wait many times longer than others.
class FairMutex
{
public:
    void lock();
    void unlock();

private:
    struct Waiter
    {
        std::condition_variable ready;
        bool granted = false;
    };
    std::mutex m_mutex;
    std::deque<Waiter *> m_queue;
    bool m_held = false;
};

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
    explicit Database(std::filesystem::path file, bool manualCheckpoints = false);
    // Copies committed log pages into the database without blocking readers or writers.
    void checkpoint();
    ~Database();

    [[nodiscard]] PooledConnection connection();
    [[nodiscard]] FairMutex &writeMutex() { return m_writeMutex; }
    [[nodiscard]] const std::filesystem::path &file() const { return m_file; }

private:
    friend class PooledConnection;
    void giveBack(std::unique_ptr<Connection> connection);

    std::filesystem::path m_file;
    bool m_manualCheckpoints;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
    FairMutex m_writeMutex;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when left without commit(). A durable transaction
// waits for the disk (synchronous=FULL); others may be lost in a power cut but never torn.
class WriteTransaction
{
public:
    enum class Durability
    {
        Normal,
        Durable
    };
    WriteTransaction(Database &database, Durability durability);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    [[nodiscard]] Connection &connection() { return *m_connection; }
    void commit();

private:
    std::unique_lock<FairMutex> m_lock;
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
