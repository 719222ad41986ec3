// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/postgres.h"

#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace server::sql {

namespace {

// Held by every write transaction of every server on the database ("korvane" in ASCII).
constexpr std::int64_t kWriteLockKey = 0x6b6f7276616e65;
// How long a commit whose connection broke waits for the database to finish or undo it.
constexpr auto kSettleWait = std::chrono::seconds(5);

// The types libpq names by number (pg_type.h).
constexpr Oid kBoolOid = 16;
// Integers are bound as this type whatever their size; the two smaller ones are only recognised in
// result columns.
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;

// The message and its SQLSTATE, without the DETAIL line: that may quote the values of a row,
// such as a token hash, and the text goes to the log.
std::string describeError(PGconn *conn, const PGresult *result)
{
    if (result) {
        const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        if (primary) {
            // Gives the message with its code behind it, for example "... (23505)" for a broken
            // unique constraint.
            return std::string(primary) + (state ? std::string(" (") + state + ")" : std::string());
        }
    }
    std::string message = conn ? PQerrorMessage(conn) : "no connection";
    // libpq's own text of a broken connection may go on with the server's context lines.
    message = message.substr(0, message.find('\n'));
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// Owns one libpq result and clears it at the end; PQclear accepts null, so an empty or moved-from
// Result needs no check.
class Result
{
public:
    explicit Result(PGresult *result = nullptr) : m_result(result) {}
    ~Result() { PQclear(m_result); }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    Result(Result &&other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result &operator=(Result &&other) noexcept
    {
        // The old result moves into the other object and is freed when that one ends, which for a
        // temporary is the end of the statement.
        std::swap(m_result, other.m_result);
        return *this;
    }
    [[nodiscard]] PGresult *get() const { return m_result; }

private:
    PGresult *m_result;
};

Result checked(PGconn *conn, PGresult *raw, std::string_view what)
{
    // Takes ownership before any check, so the result is freed when this throws, yet is still
    // alive while describeError() reads it.
    Result result(raw);
    // libpq returns null when it could not even build a result, and that counts as a fatal error.
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        throw std::runtime_error("database: " + std::string(what) + ": " + describeError(conn, raw));
    }
    return result;
}

// Whether PostgreSQL can hold the text: UTF-8 without overlong forms, surrogates or NUL.
bool isStorable(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c == 0) {
            return false;
        }
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        std::uint32_t code = 0;
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form.
        std::uint32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // The sequence must end inside the text: with two bytes left of a three-byte character, 2
        // <= 2 refuses it before p[2] is read.
        if (end - p <= extra) {
            return false;
        }
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (p[i] & 0x3F);
        }
        // E2 82 AC gives 0x20AC, above its least of 0x800, and passes. C0 80 gives 0, below 0x80,
        // and ED A0 80 gives the surrogate 0xD800; both are refused.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        p += extra + 1;
    }
    return true;
}

// ?1 becomes $1 outside quoted text and names.
std::string dollarParameters(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (const char c : sql) {
        if (quote) {
            // A doubled quote inside a literal closes it and opens it again at once, so the text
            // after it still counts as quoted.
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        }
        // Only the mark changes, the number after it stays. Statements must therefore number their
        // parameters, as a bare ? would become a bare $.
        out += (c == '?' && !quote) ? '$' : c;
    }
    return out;
}

// One SQL statement on one connection. Values are collected by bind(), the first step() sends them
// and fetches all rows into memory, and later steps only move the row index that the column
// readers use. reset() makes it ready for new values.
class PostgresStatement final : public StatementImpl
{
public:
    PostgresStatement(PostgresConnection &connection, std::string_view sql)
        : m_connection(connection), m_sql(dollarParameters(sql))
    {
    }

    void bind(int index, std::int64_t value) override { set(index, std::to_string(value), kInt8Oid); }
    void bind(int index, std::string_view value) override
    {
        // A text PostgreSQL cannot hold is in no row: as NULL it equals nothing, so a look-up finds
        // nothing, and a write of it fails on NOT NULL. (libpq would send it up to its first NUL,
        // and "boss\0x" would be taken for "boss".) SQLite compares such bytes as they are.
        if (!isStorable(value)) {
            bindNull(index);
            // Keeps the type of an ordinary text, so the same prepared statement serves both
            // cases.
            m_types[static_cast<std::size_t>(index - 1)] = kTextOid;
            return;
        }
        set(index, std::string(value), kTextOid);
    }
    void bindNull(int index) override
    {
        grow(index);
        m_values[static_cast<std::size_t>(index - 1)].reset();
        // Type 0 leaves it to PostgreSQL to infer the type from the statement.
        m_types[static_cast<std::size_t>(index - 1)] = 0;
    }

    bool step() override
    {
        if (!m_executed) {
            execute();
            // Set only after execute() has returned, so a step that threw runs the statement again
            // when it is repeated.
            m_executed = true;
            m_row = 0;
        } else {
            ++m_row;
        }
        // A command that returns no rows has zero tuples, so its first step already gives false.
        return m_row < PQntuples(m_result.get());
    }

    [[nodiscard]] std::int64_t integer(int column) const override
    {
        if (PQgetisnull(m_result.get(), m_row, column)) {
            return 0;
        }
        const char *value = PQgetvalue(m_result.get(), m_row, column);
        const int length = PQgetlength(m_result.get(), m_row, column);
        if (PQftype(m_result.get(), column) == kBoolOid) {
            return value[0] == 't' ? 1 : 0;
        }
        std::int64_t number = 0;
        // Results arrive as text. Reading stops at the first character that is no digit, so a
        // numeric "12.5" gives 12, and text without a leading number leaves 0.
        std::from_chars(value, value + length, number);
        return number;
    }
    [[nodiscard]] std::string text(int column) const override
    {
        // A NULL has length 0 and reads as an empty string; isNull() tells the two apart.
        return std::string(PQgetvalue(m_result.get(), m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result.get(), m_row, column)));
    }
    [[nodiscard]] bool isNull(int column) const override
    {
        return PQgetisnull(m_result.get(), m_row, column) != 0;
    }
    [[nodiscard]] bool isInteger(int column) const override
    {
        const Oid type = PQftype(m_result.get(), column);
        return !isNull(column) &&
               (type == kInt8Oid || type == kInt4Oid || type == kInt2Oid || type == kBoolOid);
    }
    [[nodiscard]] int columnCount() const override { return PQnfields(m_result.get()); }
    [[nodiscard]] std::string columnName(int column) const override
    {
        const char *name = PQfname(m_result.get(), column);
        return name ? name : "";
    }
    void reset() override
    {
        // The bound values go too, so every parameter has to be bound again before the next step.
        m_values.clear();
        m_types.clear();
        m_result = Result();
        m_executed = false;
    }

private:
    void grow(int index)
    {
        if (index < 1) {
            throw std::invalid_argument("database: parameter numbers start at 1");
        }
        const auto size = static_cast<std::size_t>(index);
        if (m_values.size() < size) {
            // Binding ?3 first makes three slots, and the two not yet bound are sent as NULL with
            // an open type. Both vectors always have the same length, since execute() reads them
            // side by side.
            m_values.resize(size);
            m_types.resize(size, 0);
        }
    }
    void set(int index, std::string value, Oid type)
    {
        grow(index);
        m_values[static_cast<std::size_t>(index - 1)] = std::move(value);
        m_types[static_cast<std::size_t>(index - 1)] = type;
    }
    void execute()
    {
        std::string typeKey;
        for (const Oid type : m_types) {
            // A bigint followed by a text gives "20,25,"; the comma keeps neighbouring numbers
            // from running together.
            typeKey += std::to_string(type) + ',';
        }
        std::vector<const char *> values;
        values.reserve(m_values.size());
        for (const auto &value : m_values) {
            // These point into m_values, which must not change until the statement has run. A null
            // pointer is how libpq takes a NULL.
            values.push_back(value ? value->c_str() : nullptr);
        }
        m_connection.withReconnect([&] {
            // Looked up inside the repeated work, because after a reconnect the old name means
            // nothing to the new session and the statement must be prepared again.
            const std::string &name = m_connection.prepared(m_sql, typeKey, m_types);
            PGconn *conn = m_connection.handle();
            m_result = checked(conn,
                               PQexecPrepared(conn, name.c_str(), static_cast<int>(values.size()),
                                              values.data(), nullptr, nullptr, 0),
                               "step");
        });
    }

    PostgresConnection &m_connection;
    std::string m_sql;
    std::vector<std::optional<std::string>> m_values;
    std::vector<unsigned> m_types;
    Result m_result;
    bool m_executed = false;
    int m_row = 0;
};

// Swallows the notices that libpq would otherwise print to standard error.
void ignoreNotice(void *, const char *) {}

void run(Connection &connection, std::string_view sql)
{
    connection.exec(sql);
}

} // namespace

namespace {

std::string &applicationName()
{
    static std::string name = "korvane-server";
    return name;
}

} // namespace

void setApplicationName(std::string name)
{
    // Only connections opened after this call carry the new name. No lock guards the string, so it
    // has to be set before other threads connect.
    applicationName() = std::move(name);
}

bool isPostgresUrl(std::string_view text)
{
    // The equals sign recognises the keyword form, such as "host=db dbname=app".
    return text.starts_with("postgresql://") || text.starts_with("postgres://") ||
           text.find('=') != std::string_view::npos;
}

PostgresConnection::PostgresConnection(const std::string &conninfo)
{
    const char *keywords[] = {"dbname", "fallback_application_name", nullptr};
    const char *values[] = {conninfo.c_str(), applicationName().c_str(), nullptr};
    // The last argument lets dbname hold a whole connection string or URL, which libpq expands.
    // The fallback name applies only where that string sets no application name.
    m_conn = PQconnectdbParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // libpq's message names the host and the reason, never the password.
        const std::string message = describeError(m_conn, nullptr);
        // libpq hands out a connection object even for a failed attempt, and the destructor does
        // not run when a constructor throws, so it is freed here.
        PQfinish(m_conn);
        m_conn = nullptr;
        throw std::runtime_error("database: cannot connect to PostgreSQL: " + message);
    }
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
}

PostgresConnection::~PostgresConnection()
{
    // The cached statements refer to this connection, so they go before it is closed.
    m_cache.clear();
    PQfinish(m_conn);
}

bool PostgresConnection::reusable() const
{
    // A connection left inside a transaction would carry it over to its next user, so being
    // connected is not enough.
    return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

void PostgresConnection::exec(std::string_view sql)
{
    const std::string text(sql);
    // PQexec takes several statements in one string and returns the result of the last one;
    // beginWrite() relies on that through execValue().
    withReconnect([&] { checked(m_conn, PQexec(m_conn, text.c_str()), "exec"); });
}

std::string PostgresConnection::execValue(std::string_view sql)
{
    const std::string text(sql);
    std::string value;
    withReconnect([&] {
        const Result result = checked(m_conn, PQexec(m_conn, text.c_str()), "exec");
        if (PQntuples(result.get()) < 1 || PQnfields(result.get()) < 1) {
            throw std::runtime_error("database: exec: no value");
        }
        value = PQgetvalue(result.get(), 0, 0);
    });
    return value;
}

void PostgresConnection::withReconnect(const std::function<void()> &work)
{
    // Must be read before the work runs: once the connection is broken, libpq no longer tells
    // whether a transaction was open.
    const bool idle = PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    try {
        work();
    } catch (const std::runtime_error &error) {
        // An ordinary SQL error on a live connection goes to the caller unchanged; only a broken
        // one is handled further.
        if (PQstatus(m_conn) != CONNECTION_BAD) {
            throw;
        }
        // Broken inside a transaction: the database rolls it back, and only its whole work may be
        // done again, by the caller.
        if (!idle) {
            throw TransactionLost(error.what());
        }
        // Broken while no transaction was open (the database restarted, or a fail-over moved it):
        // opened again once, and nothing is lost, since nothing had begun.
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK) {
            throw;
        }
        // Prepared statements belong to the server session that was lost. With the old names kept,
        // the second run would call for statements the new session does not have.
        m_prepared.clear();
        work();
    }
}

const std::string &PostgresConnection::prepared(const std::string &sql, const std::string &typeKey,
                                                const std::vector<unsigned> &types)
{
    // The types are part of the key because a prepared statement is fixed to them: the same SQL
    // bound with other types gets an entry of its own.
    std::string key = typeKey;
    key += '|';
    key += sql;
    auto it = m_prepared.find(key);
    if (it != m_prepared.end()) {
        return it->second;
    }
    // Names count up as k1, k2 and so on. They stay unique within a session because entries are
    // never removed singly, only all together after a reconnect.
    std::string name = "k" + std::to_string(m_prepared.size() + 1);
    checked(m_conn,
            PQprepare(m_conn, name.c_str(), sql.c_str(), static_cast<int>(types.size()),
                      types.empty() ? nullptr : types.data()),
            "prepare");
    // Stored only after the server accepted it, so a statement that failed to prepare is tried
    // afresh next time.
    return m_prepared.emplace(std::move(key), std::move(name)).first->second;
}

// Lends out the cached statement for this text, or makes and caches one. If the cached one is in
// use, as when a query runs inside a loop over the same query, the caller gets an extra one that
// release() deletes.
StatementImpl *PostgresConnection::acquire(std::string_view sql)
{
    auto it = m_cache.find(std::string(sql));
    if (it != m_cache.end() && !it->second->inUse) {
        it->second->inUse = true;
        return it->second.get();
    }
    auto statement = std::make_unique<PostgresStatement>(*this, sql);
    statement->inUse = true;
    if (it == m_cache.end()) {
        statement->cached = true;
        return m_cache.emplace(std::string(sql), std::move(statement)).first->second.get();
    }
    return statement.release();
}

void PostgresConnection::release(StatementImpl *statement)
{
    if (!statement->cached) {
        delete statement; // NOLINT: a second, uncached use of a statement is owned by its Statement
        return;
    }
    // Rows and bound values are dropped before the statement is marked free, so the next user does
    // not inherit them.
    statement->reset();
    statement->inUse = false;
}

PostgresDatabase::PostgresDatabase(std::string conninfo) : m_conninfo(std::move(conninfo))
{
    // Connecting here makes a wrong address or password fail at construction instead of at the
    // first query.
    auto first = std::make_unique<PostgresConnection>(m_conninfo);
    PGconn *conn = first->handle();
    const char *host = PQhost(conn);
    m_description = std::string("PostgreSQL database ") + PQdb(conn) + " on " + (host ? host : "") + ":" +
                    PQport(conn) + " as " + PQuser(conn);
    PooledConnection(*this, std::move(first));
}

std::string PostgresDatabase::describe() const
{
    return m_description;
}

std::unique_ptr<Connection> PostgresDatabase::open()
{
    return std::make_unique<PostgresConnection>(m_conninfo);
}

void PostgresDatabase::beginWrite(Connection &connection, Durability durability)
{
    // The transaction's id comes in the same round trip: should the connection break during the
    // commit, a new one asks the database whether that id committed.
    const std::string lock =
        "SELECT pg_advisory_xact_lock(" + std::to_string(kWriteLockKey) + "); SELECT pg_current_xact_id()";
    auto &postgres = static_cast<PostgresConnection &>(connection);
    // The id is the value of the last statement and is kept for settle(). SET LOCAL limits the
    // faster commit to this transaction; a server crash may then lose it although COMMIT was
    // answered.
    postgres.transactionId = postgres.execValue(durability == Durability::Durable
                                                    ? "BEGIN; " + lock
                                                    : "BEGIN; SET LOCAL synchronous_commit = off; " + lock);
}

// Finds out what became of a commit whose answer was lost. Returning means it was stored,
// TransactionLost means it was undone and the work may be repeated, and CommitUncertain means
// neither could be shown.
void PostgresDatabase::settle(const std::string &transactionId) const
{
    const auto until = std::chrono::steady_clock::now() + kSettleWait;
    try {
        // Uses a connection of its own, since the broken one cannot be asked. If it cannot be
        // opened, the constructor's exception ends below as an unknown outcome.
        const PostgresConnection fresh(m_conninfo);
        PGconn *conn = fresh.handle();
        const char *values[] = {transactionId.c_str()};
        for (;;) {
            const Result result = checked(conn,
                                          PQexecParams(conn, "SELECT pg_xact_status($1::xid8)", 1, nullptr,
                                                       values, nullptr, nullptr, 0),
                                          "commit status");
            // PostgreSQL answers NULL for an id too old to be known; the empty status then ends
            // the loop as uncertain.
            const std::string_view status =
                PQgetisnull(result.get(), 0, 0) ? std::string_view() : PQgetvalue(result.get(), 0, 0);
            if (status == "committed") {
                return;
            }
            if (status == "aborted") {
                throw TransactionLost("database: the connection broke before the commit was stored");
            }
            // Still in progress while the old connection's server process ends it.
            if (status != "in progress" || std::chrono::steady_clock::now() >= until) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } catch (const TransactionLost &) {
        throw;
    } catch (const std::exception &) {
        // The database cannot be asked: the outcome stays unknown.
    }
    throw CommitUncertain(
        "database: the connection broke during a commit, and whether it was stored is unknown");
}

void PostgresDatabase::commitWrite(Connection &connection, Durability)
{
    auto &postgres = static_cast<PostgresConnection &>(connection);
    PGconn *conn = postgres.handle();
    // Sent directly and not through exec(), whose reconnect logic would report a broken connection
    // as a lost transaction although the commit may have been stored.
    PGresult *raw = PQexec(conn, "COMMIT");
    if (PQstatus(conn) == CONNECTION_BAD) {
        PQclear(raw);
        settle(postgres.transactionId);
        return;
    }
    const Result result = checked(conn, raw, "commit");
    // A transaction that failed part-way answers COMMIT with ROLLBACK.
    if (std::string_view(PQcmdStatus(result.get())) != "COMMIT") {
        throw std::runtime_error("database: commit: the transaction was rolled back");
    }
}

void PostgresDatabase::rollbackWrite(Connection &connection, Durability) noexcept
{
    try {
        // After a COMMIT that the server answered with a rollback the connection is idle already,
        // and there is nothing left to undo.
        if (PQtransactionStatus(static_cast<PostgresConnection &>(connection).handle()) != PQTRANS_IDLE) {
            run(connection, "ROLLBACK");
        }
    } catch (...) {
        // A broken connection is not given back to the pool.
    }
}

void PostgresDatabase::beginRead(Connection &connection)
{
    // All queries up to endRead() see one snapshot, taken at the first of them. The write lock is
    // not requested, so readers do not wait for a writer.
    run(connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

void PostgresDatabase::endRead(Connection &connection) noexcept
{
    try {
        // Nothing was written, so a failure here loses no data and is swallowed; letting it out of
        // a noexcept function would end the program.
        run(connection, "COMMIT");
    } catch (...) {
    }
}

} // namespace server::sql
