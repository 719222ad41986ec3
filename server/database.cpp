// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/database.h"

#include "server/postgres.h"
#include "server/sqlite.h"

namespace server::sql {

// Does the engine-neutral half of database access: lending out connections and prepared
// statements, queueing writers, and framing transactions. WriteTransaction takes the fair mutex,
// then a pooled connection, then begins; its destruction lets go in the reverse order.
// ReadTransaction skips the mutex, so reads do not queue behind writers there. A Statement borrows
// from its connection and must end before the connection does.
Statement::Statement(Connection &connection, const Query &query)
    : m_connection(connection), m_impl(connection.acquire(query.text(connection.engine())))
{
}

Statement::~Statement()
{
    m_connection.release(m_impl);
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
    // Notified with m_mutex still held: the Waiter lives on the waiting thread's stack and could
    // be gone if that thread were able to return first. m_held stays true, so a newcomer queues
    // rather than overtaking.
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

Database::~Database() = default;

// Calls the virtual open(), so it works from a derived class's constructor onwards, not from
// Database's own.
void Database::openFirst()
{
    giveBack(open());
}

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
    // Opened after m_poolMutex is let go, so a slow connect holds up no other borrower.
    return PooledConnection(*this, open());
}

void Database::giveBack(std::unique_ptr<Connection> connection)
{
    if (!connection->reusable()) {
        return;
    }
    std::lock_guard lock(m_poolMutex);
    m_idle.push_back(std::move(connection));
}

std::unique_ptr<Database> openDatabase(const Location &location, bool manualCheckpoints)
{
    // A non-empty PostgreSQL string wins; sqliteFile and manualCheckpoints then go unused.
    if (!location.postgres.empty()) {
        return std::make_unique<PostgresDatabase>(location.postgres);
    }
    return std::make_unique<SqliteDatabase>(location.sqliteFile, manualCheckpoints);
}

WriteTransaction::WriteTransaction(Database &database, Durability durability)
    : m_database(database), m_lock(database.writeMutex()), m_connection(database.connection()),
      m_durability(durability)
{
    m_database.beginWrite(*m_connection, m_durability);
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    if (m_open) {
        m_database.rollbackWrite(*m_connection, m_durability);
    }
}

void WriteTransaction::commit()
{
    // Cleared first, so the destructor does not roll back again after a failed commit already did.
    // The write mutex stays held until the object is destroyed.
    m_open = false;
    try {
        m_database.commitWrite(*m_connection, m_durability);
    } catch (...) {
        m_database.rollbackWrite(*m_connection, m_durability);
        throw;
    }
}

ReadTransaction::ReadTransaction(Database &database)
    : m_database(database), m_connection(database.connection())
{
    m_database.beginRead(*m_connection);
}

ReadTransaction::~ReadTransaction()
{
    m_database.endRead(*m_connection);
}

} // namespace server::sql
