// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace server::sql {

namespace {

constexpr int kBusyTimeoutMs = 15000;

[[noreturn]] void fail(sqlite3 *db, std::string_view what)
{
    throw std::runtime_error(std::string("database: ") + std::string(what) + ": " +
                             (db ? sqlite3_errmsg(db) : "no connection"));
}

// Before the first connection: SQLite's allocation statistics take one global mutex on every
// malloc, which serialises all readers.
void configureOnce()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
        return true;
    }();
    (void)configured;
}

} // namespace

Connection::Connection(const std::filesystem::path &file, bool manualCheckpoints)
{
    configureOnce();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("database: cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    if (manualCheckpoints) {
        exec("PRAGMA wal_autocheckpoint=0");
    }
}

Connection::~Connection()
{
    for (auto &[sql, cached] : m_cache) {
        sqlite3_finalize(cached.stmt);
    }
    sqlite3_close_v2(m_db);
}

sqlite3_stmt *Connection::acquire(std::string_view sql, bool &cached)
{
    auto it = m_cache.find(std::string(sql));
    if (it != m_cache.end() && !it->second.inUse) {
        it->second.inUse = true;
        cached = true;
        return it->second.stmt;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        fail(m_db, "prepare");
    }
    if (it == m_cache.end()) {
        m_cache.emplace(std::string(sql), Cached{stmt, true});
        cached = true;
    } else {
        cached = false;
    }
    return stmt;
}

void Connection::release(sqlite3_stmt *stmt, bool cached)
{
    if (!cached) {
        sqlite3_finalize(stmt);
        return;
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (auto &[sql, entry] : m_cache) {
        if (entry.stmt == stmt) {
            entry.inUse = false;
            return;
        }
    }
}

void Connection::exec(std::string_view sql)
{
    const std::string text(sql);
    char *message = nullptr;
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string error = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw std::runtime_error("database: " + error);
    }
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_db);
}

Statement::Statement(Connection &connection, std::string_view sql)
    : m_connection(connection), m_db(connection.handle())
{
    m_stmt = connection.acquire(sql, m_cached);
}

Statement::~Statement()
{
    m_connection.release(m_stmt, m_cached);
}

Statement &Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) {
        fail(m_db, "bind");
    }
    return *this;
}

Statement &Statement::bind(int index, std::string_view value)
{
    if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK) {
        fail(m_db, "bind");
    }
    return *this;
}

Statement &Statement::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) {
        fail(m_db, "bind");
    }
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(m_db, "step");
}

void Statement::run()
{
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::text(int column) const
{
    const auto *data = sqlite3_column_text(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::string(reinterpret_cast<const char *>(data), static_cast<std::size_t>(size))
                : std::string();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

void FairMutex::lock()
{
    std::unique_lock guard(m_mutex);
    if (!m_held && m_queue.empty()) {
        m_held = true;
        return;
    }
    Waiter waiter;
    m_queue.push_back(&waiter);
    waiter.ready.wait(guard, [&] { return waiter.granted; });
}

void FairMutex::unlock()
{
    std::lock_guard guard(m_mutex);
    if (m_queue.empty()) {
        m_held = false;
        return;
    }
    // Ownership passes straight to the longest waiter.
    Waiter *next = m_queue.front();
    m_queue.pop_front();
    next->granted = true;
    next->ready.notify_one();
}

PooledConnection::PooledConnection(Database &database, std::unique_ptr<Connection> connection)
    : m_database(database), m_connection(std::move(connection))
{
}

PooledConnection::~PooledConnection()
{
    if (m_connection) {
        m_database.giveBack(std::move(m_connection));
    }
}

Database::Database(std::filesystem::path file, bool manualCheckpoints)
    : m_file(std::move(file)), m_manualCheckpoints(manualCheckpoints)
{
    // It holds password hashes: readable by the service's own account only. SQLite gives its
    // -wal and -shm files the mode of the database file.
    const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("database: cannot create " + m_file.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
    // Opening one connection at once makes a missing or unreadable file fail here.
    giveBack(std::make_unique<Connection>(m_file, m_manualCheckpoints));
}

Database::~Database() = default;

PooledConnection Database::connection()
{
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return PooledConnection(*this, std::move(connection));
        }
    }
    return PooledConnection(*this, std::make_unique<Connection>(m_file, m_manualCheckpoints));
}

void Database::checkpoint()
{
    auto connection = this->connection();
    Statement(*connection, "PRAGMA wal_checkpoint(PASSIVE)").run();
}

void Database::giveBack(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(m_poolMutex);
    m_idle.push_back(std::move(connection));
}

WriteTransaction::WriteTransaction(Database &database, Durability durability)
    : m_lock(database.writeMutex()), m_connection(database.connection()), m_durability(durability)
{
    if (m_durability == Durability::Durable) {
        Statement(*m_connection, "PRAGMA synchronous=FULL").run();
    }
    Statement(*m_connection, "BEGIN IMMEDIATE").run();
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    try {
        if (m_open) {
            Statement(*m_connection, "ROLLBACK").run();
        }
        if (m_durability == Durability::Durable) {
            Statement(*m_connection, "PRAGMA synchronous=NORMAL").run();
        }
    } catch (...) {
        // A connection whose rollback failed is closed by SQLite's own recovery on next use.
    }
}

void WriteTransaction::commit()
{
    Statement(*m_connection, "COMMIT").run();
    m_open = false;
}

ReadTransaction::ReadTransaction(Database &database) : m_connection(database.connection())
{
    Statement(*m_connection, "BEGIN").run();
}

ReadTransaction::~ReadTransaction()
{
    try {
        Statement(*m_connection, "COMMIT").run();
    } catch (...) {
    }
}

} // namespace server::sql
