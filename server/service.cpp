// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/service.h"

#include "server/editlocks.h"
#include "server/queries.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace server {

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Formats in UTC and drops the milliseconds: 1500 gives 1970-01-01T00:00:01Z.
std::string isoTime(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

void migrateSchema(sql::Database &database)
{
    const sql::Engine engine = database.engine();
    // The write transaction opens before the version is read, so a second server reads the number
    // the first one left.
    WriteTransaction tx(database, Durability::Durable);
    auto &c = tx.connection();
    if (engine == sql::Engine::Postgres) {
        Statement(c, kCreateSchemaVersion).run();
        Statement(c, kInsertSchemaVersion).run();
    }
    std::int64_t version = 0;
    {
        Statement st(c, kSchemaVersion);
        if (st.step()) {
            version = st.integer(0);
        }
    }
    // A database with tables but no number predates numbering, so its version is told from its
    // features, newest first: without file ids but with the replaced-by column it is 2.
    if (engine == sql::Engine::Sqlite && version == 0 && Statement(c, kHasUsersTable).step()) {
        version = Statement(c, kHasFileIds).step() ? 3 : Statement(c, kHasReplacedBy).step() ? 2 : 1;
        c.exec("DROP TABLE IF EXISTS locks");
    }
    const auto known = static_cast<std::int64_t>(std::size(kMigrations));
    if (version > known) {
        throw std::runtime_error("the database " + database.describe() + " has schema version " +
                                 std::to_string(version) + ", newer than this korvane-server knows (" +
                                 std::to_string(known) + "): run the newer program");
    }
    if (version == known) {
        return;
    }
    // Entry `step` leads from version `step` to the next: from 2 with 5 known, entries 2, 3 and 4
    // run. An empty text means this engine has nothing to do, yet the step still counts.
    for (std::int64_t step = version; step < known; ++step) {
        const std::string_view text = kMigrations[step].text(engine);
        if (!text.empty()) {
            c.exec(text);
        }
    }
    if (engine == sql::Engine::Sqlite) {
        c.exec("PRAGMA user_version = " + std::to_string(known));
    } else {
        Statement(c, kSetSchemaVersion).bind(1, known).run();
    }
    tx.commit();
}

// Members are initialised in the order the header declares them: m_config comes first because the
// rest read it, and the data folder is made before blobs and database use it. The clamp keeps the
// semaphores within 1 to 64, as zero slots would block every password check forever.
Service::Service(Config config, Clock clock)
    : m_config(std::move(config)), m_clock(std::move(clock)),
      m_blobs((std::filesystem::create_directories(m_config.dataDir), blobFolder(m_config))),
      m_database(sql::openDatabase(sql::Location{databasePath(m_config), m_config.database},
                                   m_config.backgroundCheckpoints)),
      m_db(*m_database), m_hashSlots(std::clamp(m_config.loginThreads, 1, kMaxLaneThreads)),
      m_checkSlots(std::clamp(m_config.checkThreads, 1, kMaxLaneThreads)),
      m_locks(makeEditLocks(m_db.engine()))
{
    migrateSchema(m_db);
}

// Defined here because the header only declares EditLocks, and unique_ptr needs the full type to
// delete it.
Service::~Service() = default;

bool hasData(const Config &config)
{
    if (!usesPostgres(config)) {
        // Looks for the file without opening the database.
        return std::filesystem::is_regular_file(databasePath(config));
    }
    const auto database = sql::openDatabase(sql::Location{{}, config.database});
    auto connection = database->connection();
    Statement st(*connection, kHasSchemaVersion);
    return st.step() && st.integer(0) != 0;
}

bool Service::isSetUp()
{
    // Only a yes is remembered. A no is asked again on each call, so an administrator created by
    // another process is noticed without a restart.
    if (m_setUp.load()) {
        return true;
    }
    auto connection = m_db.connection();
    Statement st(*connection, kHasAdmin);
    if (st.step()) {
        m_setUp.store(true);
        return true;
    }
    return false;
}

} // namespace server
