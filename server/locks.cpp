// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"
#include "server/queries.h"
#include "server/rows.h"

#include <mutex>
#include <string>

namespace server {

using namespace queries;
using sql::Statement;

// "locked" unless nobody or this very window holds the file.
void refuseIfHeldByOther(const LockTable &locks, const Caller &caller, const std::string &category,
                         const std::string &name, std::int64_t now)
{
    const LockTable::Holder *holder = locks.live(category, name, now);
    if (holder && !(holder->userId == caller.userId && holder->clientId == caller.clientId)) {
        throw ApiError("locked", holder->username);
    }
}

void Service::lock(const Caller &caller, const std::string &category, const std::string &name)
{
    // Only those who may save a file may hold it open for editing.
    checkWritable(Writer{caller.username, caller.admin}, category);
    const std::int64_t now = this->now();
    // Held while the file is looked up; a file a delete or rename is committing is marked as going
    // under it, so no lock is granted on it.
    const std::lock_guard guard(m_locksMutex);
    {
        auto connection = m_db.connection();
        if (!fileExists(*connection, category, name)) {
            throw ApiError("not_found");
        }
    }
    // An administrator released this window's lock: its editor must hear so, not quietly get the
    // file back (someone else may have saved it meanwhile).
    if (auto by = m_locks.takeReleaseMark(category, name, caller.userId, caller.clientId)) {
        throw ApiError("locked", *by);
    }
    if (const auto going = m_going.find({category, name}); going != m_going.end()) {
        throw ApiError("locked", going->second);
    }
    refuseIfHeldByOther(m_locks, caller, category, name, now);
    m_locks.take(category, name,
                 LockTable::Holder{caller.userId, caller.clientId, caller.username,
                                   now + m_config.lockDuration.count()},
                 now);
}

void Service::releaseLock(const Caller &caller, const std::string &category, const std::string &name)
{
    checkCategory(category);
    const std::lock_guard guard(m_locksMutex);
    {
        auto connection = m_db.connection();
        if (!fileExists(*connection, category, name)) {
            throw ApiError("not_found");
        }
    }
    static_cast<void>(m_locks.releaseForOthers(category, name, caller.username, now()));
}

void Service::unlock(const Caller &caller, const std::string &category, const std::string &name)
{
    checkCategory(category);
    const std::lock_guard guard(m_locksMutex);
    m_locks.release(category, name, caller.userId, caller.clientId);
}

std::size_t Service::openLocks()
{
    const std::lock_guard guard(m_locksMutex);
    return m_locks.liveCount(now());
}

} // namespace server
