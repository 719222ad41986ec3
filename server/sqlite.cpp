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

// Implements statements, connections and a database on SQLite's C API. The database opens
// connections. Each connection keeps its prepared statements in a cache keyed by SQL text and
// lends them out through acquire and release. Transactions are ordinary SQL run on the caller's
// connection, so begin, commit and rollback must be given the same one. Failures in prepare, bind,
// step and exec are thrown as std::runtime_error, while rollbackWrite and endRead swallow them.
constexpr int kBusyTimeoutMs = 15000;

// Reads the message from the connection, so it must be called before another SQLite call on `db`
// replaces the error.
[[noreturn]] void fail(sqlite3 *db, std::string_view what)
{
    throw std::runtime_error(std::string("database: ") + std::string(what) + ": " +
                             (db ? sqlite3_errmsg(db) : "no connection"));
}

// Before the first connection: SQLite's allocation statistics take one global mutex on every
// malloc, which serialises all readers.
void configureOnce()
{
    // A static local is initialised once, even when threads race to open the first connection. The
    // order inside matters: sqlite3_config is refused once the library is initialised.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
        return true;
    }();
    (void)configured;
}

// Owns one prepared statement. Parameters are numbered from 1 and result columns from 0, as in
// SQLite itself. The connection must outlive it, since errors are read from there.
class SqliteStatement final : public StatementImpl
{
public:
    SqliteStatement(sqlite3 *db, std::string_view sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) !=
            SQLITE_OK) {
            fail(m_db, "prepare");
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bind(int index, std::int64_t value) override
    {
        if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) {
            fail(m_db, "bind");
        }
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not live until step(). The
    // size is checked before the cast: 2147483648 bytes would turn into a negative int, which
    // SQLite takes as "read up to the first zero byte".
    void bind(int index, std::string_view value) override
    {
        if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
            sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK) {
            fail(m_db, "bind");
        }
    }
    void bindNull(int index) override
    {
        if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) {
            fail(m_db, "bind");
        }
    }
    // True means a row is ready for the column readers, false that the statement has finished.
    // Anything else, such as a lock still held after the busy timeout, throws.
    bool step() override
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
    [[nodiscard]] std::int64_t integer(int column) const override
    {
        return sqlite3_column_int64(m_stmt, column);
    }
    // The text is fetched before its size because fetching may convert the value and change its
    // byte count. Taking the size explicitly keeps embedded zero bytes. NULL comes back as an
    // empty string, so isNull() is needed to tell the two apart.
    [[nodiscard]] std::string text(int column) const override
    {
        const auto *data = sqlite3_column_text(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data ? std::string(reinterpret_cast<const char *>(data), static_cast<std::size_t>(size))
                    : std::string();
    }
    [[nodiscard]] bool isNull(int column) const override
    {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }
    // Tells how the value is stored. Ask before text(), because the type is undefined after a
    // conversion.
    [[nodiscard]] bool isInteger(int column) const override
    {
        return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
    }
    [[nodiscard]] int columnCount() const override { return sqlite3_column_count(m_stmt); }
    [[nodiscard]] std::string columnName(int column) const override
    {
        const char *name = sqlite3_column_name(m_stmt, column);
        return name ? name : "";
    }
    // Clearing the bindings is a separate step: sqlite3_reset alone would keep the old parameters
    // for the next user of a cached statement. Its result is ignored because it only repeats the
    // error of the last step.
    void reset() override
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

void run(Connection &connection, std::string_view sql)
{
    Statement(connection, sql).run();
}

} // namespace

// NOMUTEX leaves out SQLite's lock per connection, so two threads must not use one connection at
// the same time.
SqliteConnection::SqliteConnection(const std::filesystem::path &file, bool manualCheckpoints)
{
    configureOnce();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle. The message is copied out of it before the
        // handle is closed.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("database: cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, so it is repeated on each open.
    exec("PRAGMA foreign_keys=ON");
    if (manualCheckpoints) {
        // With automatic checkpoints off, the log is left to checkpoint().
        exec("PRAGMA wal_autocheckpoint=0");
    }
}

SqliteConnection::~SqliteConnection()
{
    // The cached statements are finalized while their connection is still open.
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

// Three cases: a free cached statement is reused, an unknown text is prepared and cached, and a
// text whose cached statement is busy, as in a nested query, gets a second statement outside the
// cache. The pointer stays valid when the map grows, because the map holds unique_ptrs.
StatementImpl *SqliteConnection::acquire(std::string_view sql)
{
    auto it = m_cache.find(std::string(sql));
    if (it != m_cache.end() && !it->second->inUse) {
        it->second->inUse = true;
        return it->second.get();
    }
    auto statement = std::make_unique<SqliteStatement>(m_db, sql);
    statement->inUse = true;
    if (it == m_cache.end()) {
        statement->cached = true;
        return m_cache.emplace(std::string(sql), std::move(statement)).first->second.get();
    }
    return statement.release();
}

void SqliteConnection::release(StatementImpl *statement)
{
    if (!statement->cached) {
        delete statement; // NOLINT: a second, uncached use of a statement is owned by its Statement
        return;
    }
    // Reset first, so that an idle cached statement holds no read lock and no old parameters.
    statement->reset();
    statement->inUse = false;
}

void SqliteConnection::exec(std::string_view sql)
{
    // The copy supplies the terminating zero that sqlite3_exec needs and a view lacks.
    const std::string text(sql);
    char *message = nullptr;
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string error = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        throw std::runtime_error("database: " + error);
    }
}

// An existing file keeps its content and its mode, as 0600 applies only on creation. The file must
// exist before openFirst(), or SQLite would create it with its own default mode.
SqliteDatabase::SqliteDatabase(std::filesystem::path file, bool manualCheckpoints)
    : m_file(std::move(file)), m_manualCheckpoints(manualCheckpoints)
{
    // It holds password hashes: readable by the service's own account only. SQLite gives its
    // -wal and -shm files the mode of the database file.
    const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("database: cannot create " + m_file.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
    openFirst();
}

std::unique_ptr<Connection> SqliteDatabase::open()
{
    return std::make_unique<SqliteConnection>(m_file, m_manualCheckpoints);
}

// PASSIVE waits for nobody: pages that a reader still holds back stay in the log for a later call.
void SqliteDatabase::checkpoint()
{
    auto connection = this->connection();
    run(*connection, "PRAGMA wal_checkpoint(PASSIVE)");
}

void SqliteDatabase::beginWrite(Connection &connection, Durability durability)
{
    if (durability == Durability::Durable) {
        // Must come before BEGIN, because SQLite refuses to change this setting inside a
        // transaction.
        run(connection, "PRAGMA synchronous=FULL");
    }
    // IMMEDIATE takes the write lock now, so waiting happens here and not at the first write in
    // the middle of the transaction.
    run(connection, "BEGIN IMMEDIATE");
}

void SqliteDatabase::commitWrite(Connection &connection, Durability durability)
{
    run(connection, "COMMIT");
    // Back to NORMAL only after the commit, whose disk sync is what FULL is for. If COMMIT throws,
    // this is not reached; rollbackWrite restores the setting too.
    if (durability == Durability::Durable) {
        run(connection, "PRAGMA synchronous=NORMAL");
    }
}

void SqliteDatabase::rollbackWrite(Connection &connection, Durability durability) noexcept
{
    try {
        if (sqlite3_get_autocommit(static_cast<SqliteConnection &>(connection).handle()) == 0) {
            run(connection, "ROLLBACK");
        }
        if (durability == Durability::Durable) {
            run(connection, "PRAGMA synchronous=NORMAL");
        }
    } catch (...) {
        // A connection whose rollback failed is closed by SQLite's own recovery on next use.
    }
}

// A plain BEGIN takes no lock; the snapshot is fixed by the first read after it.
void SqliteDatabase::beginRead(Connection &connection)
{
    run(connection, "BEGIN");
}

void SqliteDatabase::endRead(Connection &connection) noexcept
{
    try {
        run(connection, "COMMIT");
    } catch (...) {
    }
}

} // namespace server::sql
