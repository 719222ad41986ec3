// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/editlocks.h"
#include "server/service.h"

#include <string>

namespace server {

void Service::lock(const Caller &caller, const std::string &category, const std::string &name)
{
    // Only those who may save a file may hold it open for editing.
    checkWritable(Writer{caller.username, caller.admin}, category);
    const std::int64_t now = this->now();
    m_locks->take(m_db, caller, category, name, now, now + m_config.lockDuration.count());
}

void Service::releaseLock(const Caller &caller, const std::string &category, const std::string &name)
{
    checkCategory(category);
    m_locks->releaseForOthers(m_db, category, name, caller.username, now());
}

void Service::unlock(const Caller &caller, const std::string &category, const std::string &name)
{
    checkCategory(category);
    m_locks->release(m_db, caller, category, name);
}

std::size_t Service::openLocks()
{
    return m_locks->liveCount(m_db, now());
}

} // namespace server
