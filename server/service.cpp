// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/service.h"

#include "server/queries.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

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

std::string isoTime(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

Service::Service(Config config, Clock clock)
    : m_config(std::move(config)), m_clock(std::move(clock)),
      m_blobs((std::filesystem::create_directories(m_config.dataDir), blobFolder(m_config))),
      m_db(databasePath(m_config), m_config.backgroundCheckpoints),
      m_hashSlots(std::clamp(m_config.loginThreads, 1, kMaxLaneThreads)),
      m_checkSlots(std::clamp(m_config.checkThreads, 1, kMaxLaneThreads))
{
    {
        WriteTransaction tx(m_db, Durability::Durable);
        auto &c = tx.connection();
        c.exec(kSchema);
        if (!Statement(c, kHasReplacedBy).step()) {
            c.exec(kAddReplacedBy);
        }
        if (!Statement(c, kHasFileIds).step()) {
            c.exec(kAddFileIds);
        }
        tx.commit();
    }
}

bool Service::isSetUp()
{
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
