// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The storage seam: the service speaks to its database only through these classes, and two
// engines stand behind them, SQLite in the data folder (the default) and PostgreSQL, which
// several servers may share.
namespace server::sql {

enum class Engine
{
    Sqlite,
    Postgres
};

// The connection broke inside a transaction that did not commit: nothing of it is stored, so the
// work may be done again from its start on another connection.
class TransactionLost : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The connection broke while a commit was under way, and whether it was stored could not be learnt.
class CommitUncertain : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A statement's text for each engine; most are the same for both. Parameters are written ?1, ?2,
// ... in both.
struct Query
{
    constexpr Query(std::string_view both) : sqlite(both), postgres(both) {} // NOLINT: most are shared
    constexpr Query(std::string_view sqliteText, std::string_view postgresText)
        : sqlite(sqliteText), postgres(postgresText)
    {
    }
    [[nodiscard]] constexpr std::string_view text(Engine engine) const
    {
        return engine == Engine::Sqlite ? sqlite : postgres;
    }
    std::string_view sqlite;
    std::string_view postgres;
};

// One prepared statement of an engine, used by one Statement at a time.
class StatementImpl
{
public:
    virtual ~StatementImpl() = default;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, std::string_view value) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool step() = 0;
    [[nodiscard]] virtual std::int64_t integer(int column) const = 0;
    [[nodiscard]] virtual std::string text(int column) const = 0;
    [[nodiscard]] virtual bool isNull(int column) const = 0;
    [[nodiscard]] virtual bool isInteger(int column) const = 0;
    [[nodiscard]] virtual int columnCount() const = 0;
    [[nodiscard]] virtual std::string columnName(int column) const = 0;
    // Ready for the next use: bindings cleared, any result dropped.
    virtual void reset() = 0;

    bool inUse = false;
    bool cached = false;
};

// One connection, used by one thread at a time.
class Connection
{
public:
    virtual ~Connection() = default;
    [[nodiscard]] virtual Engine engine() const = 0;
    // Runs one or more statements that take no parameters.
    virtual void exec(std::string_view sql) = 0;
    // False once the connection is broken or left inside a transaction; the pool drops it then.
    [[nodiscard]] virtual bool reusable() const { return true; }

    void exec(const Query &query) { exec(query.text(engine())); }

protected:
    friend class Statement;
    // Statements are prepared once per connection; a second use while one runs gets its own.
    virtual StatementImpl *acquire(std::string_view sql) = 0;
    virtual void release(StatementImpl *statement) = 0;
};

class Statement
{
public:
    Statement(Connection &connection, const Query &query);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, std::int64_t value)
    {
        m_impl->bind(index, value);
        return *this;
    }
    Statement &bind(int index, std::string_view value)
    {
        m_impl->bind(index, value);
        return *this;
    }
    Statement &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    Statement &bindNull(int index)
    {
        m_impl->bindNull(index);
        return *this;
    }

    // true while a row is ready; false when done.
    bool step() { return m_impl->step(); }
    // Runs a statement that returns no rows.
    void run()
    {
        while (step()) {
        }
    }

    [[nodiscard]] std::int64_t integer(int column) const { return m_impl->integer(column); }
    [[nodiscard]] std::string text(int column) const { return m_impl->text(column); }
    [[nodiscard]] bool isNull(int column) const { return m_impl->isNull(column); }
    [[nodiscard]] bool isInteger(int column) const { return m_impl->isInteger(column); }
    [[nodiscard]] int columnCount() const { return m_impl->columnCount(); }
    [[nodiscard]] std::string columnName(int column) const { return m_impl->columnName(column); }

private:
    Connection &m_connection;
    StatementImpl *m_impl;
};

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

enum class Durability
{
    // May be lost in a power cut, never torn.
    Normal,
    // On disk when the commit returns.
    Durable
};

// A database with a pool of connections. Writers of this process queue on one fair mutex, then
// the engine makes them one at a time across processes too (SQLite's BEGIN IMMEDIATE, a
// PostgreSQL advisory lock), so a write transaction sees what it read unchanged until it commits,
// whichever server or admin command writes beside it.
class Database
{
public:
    virtual ~Database();
    [[nodiscard]] virtual Engine engine() const = 0;
    // Copies committed log pages into the database file, where the engine has such a step.
    virtual void checkpoint() {}
    // What an operator reads to know which database this is; never a password.
    [[nodiscard]] virtual std::string describe() const = 0;

    [[nodiscard]] PooledConnection connection();
    [[nodiscard]] FairMutex &writeMutex() { return m_writeMutex; }

    virtual void beginWrite(Connection &connection, Durability durability) = 0;
    virtual void commitWrite(Connection &connection, Durability durability) = 0;
    // Never throws: a connection whose rollback failed is not reused.
    virtual void rollbackWrite(Connection &connection, Durability durability) noexcept = 0;
    virtual void beginRead(Connection &connection) = 0;
    virtual void endRead(Connection &connection) noexcept = 0;

protected:
    [[nodiscard]] virtual std::unique_ptr<Connection> open() = 0;
    // Opening one connection at once makes a missing or unreachable database fail early.
    void openFirst();

private:
    friend class PooledConnection;
    void giveBack(std::unique_ptr<Connection> connection);

    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
    FairMutex m_writeMutex;
};

// Where the service keeps its rows: a PostgreSQL connection string (postgresql://... or
// host=... dbname=...), or empty for SQLite's korvane.db in the data folder.
struct Location
{
    std::filesystem::path sqliteFile;
    std::string postgres;
};

// `manualCheckpoints` (SQLite): commits never copy the log into the database file themselves; a
// background thread does (Database::checkpoint), so no request waits for that disk work.
[[nodiscard]] std::unique_ptr<Database> openDatabase(const Location &location,
                                                     bool manualCheckpoints = false);

// A write transaction; rolled back when left without commit().
class WriteTransaction
{
public:
    using Durability = sql::Durability;
    WriteTransaction(Database &database, Durability durability);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    [[nodiscard]] Connection &connection() { return *m_connection; }
    void commit();

private:
    Database &m_database;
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
    Database &m_database;
    PooledConnection m_connection;
};

} // namespace server::sql
