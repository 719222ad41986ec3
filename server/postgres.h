// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/database.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct pg_conn;

namespace server::sql {

// One libpq connection. Statements are prepared on the server once per connection and kind of
// parameters.
class PostgresConnection final : public Connection
{
public:
    explicit PostgresConnection(const std::string &conninfo);
    ~PostgresConnection() override;
    PostgresConnection(const PostgresConnection &) = delete;
    PostgresConnection &operator=(const PostgresConnection &) = delete;

    [[nodiscard]] Engine engine() const override { return Engine::Postgres; }
    void exec(std::string_view sql) override;
    // Runs one or more statements; the first value of the last one's result.
    [[nodiscard]] std::string execValue(std::string_view sql);
    [[nodiscard]] bool reusable() const override;

    [[nodiscard]] pg_conn *handle() const { return m_conn; }
    // Runs `work`, and once more on a new connection if the old one was found broken while idle.
    void withReconnect(const std::function<void()> &work);
    // The server-side name of `sql` prepared for these parameter types.
    [[nodiscard]] const std::string &prepared(const std::string &sql, const std::string &typeKey,
                                              const std::vector<unsigned> &types);

    // The database's id of the write transaction open on this connection.
    std::string transactionId;

protected:
    StatementImpl *acquire(std::string_view sql) override;
    void release(StatementImpl *statement) override;

private:
    pg_conn *m_conn = nullptr;
    std::unordered_map<std::string, std::unique_ptr<StatementImpl>> m_cache;
    std::map<std::string, std::string, std::less<>> m_prepared;
};

// A PostgreSQL database that several servers may share. Write transactions hold one advisory
// lock from their first statement to their end, which makes them one at a time across every
// server on the database, as SQLite's BEGIN IMMEDIATE does within one machine; reads take no
// part in it.
class PostgresDatabase final : public Database
{
public:
    explicit PostgresDatabase(std::string conninfo);

    [[nodiscard]] Engine engine() const override { return Engine::Postgres; }
    [[nodiscard]] std::string describe() const override;

    // A normal transaction does not wait for its log record to reach the disk.
    void beginWrite(Connection &connection, Durability durability) override;
    void commitWrite(Connection &connection, Durability durability) override;
    void rollbackWrite(Connection &connection, Durability durability) noexcept override;
    // REPEATABLE READ: every read of the transaction sees one snapshot.
    void beginRead(Connection &connection) override;
    void endRead(Connection &connection) noexcept override;

protected:
    [[nodiscard]] std::unique_ptr<Connection> open() override;

private:
    // After a connection broke during a commit: returns if the transaction was stored, throws
    // TransactionLost if it was not, CommitUncertain if that cannot be learnt.
    void settle(const std::string &transactionId) const;

    std::string m_conninfo;
    std::string m_description;
};

// The name this process's connections show in the database's list of them (its own
// application_name wins): "korvane-server serve" for a server, so that a restore can tell one runs.
void setApplicationName(std::string name);

// `host=... dbname=...` or `postgresql://...`: what the --database flag takes.
[[nodiscard]] bool isPostgresUrl(std::string_view text);

} // namespace server::sql
