// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/locktable.h"

#include <algorithm>

namespace server {

// Holds at most one lock per category and name, and beside the locks a mark naming the window that
// lost a live one through releaseForOthers. A lock counts while its expiry lies after the caller's
// `now`; lapsed entries can stay in the map, so finding one proves nothing until the times are
// compared. takeReleaseMark hands a mark out once, and drop, move and dropUser change both maps.
const LockTable::Holder *LockTable::live(const std::string &category, const std::string &name,
                                         std::int64_t now) const
{
    const auto it = m_locks.find(Key{category, name});
    return it != m_locks.end() && it->second.expiresMs > now ? &it->second : nullptr;
}

std::string LockTable::openBy(const std::string &category, const std::string &name, std::int64_t now) const
{
    const Holder *holder = live(category, name, now);
    return holder ? holder->username : std::string();
}

// Replaces the file's entry whoever holds it, so a caller that must respect another holder asks
// first.
void LockTable::take(const std::string &category, const std::string &name, Holder holder, std::int64_t now)
{
    const Holder *current = live(category, name, now);
    // Taken at 1000 and renewed at 31000 by the same user and window, a live lock keeps 1000;
    // after a lapse, or from another window, it starts at `now`. `current` points into the map, so
    // it is read before the assignment below overwrites that entry.
    holder.sinceMs = current && current->userId == holder.userId && current->clientId == holder.clientId
                         ? current->sinceMs
                         : now;
    holder.renewedMs = now;
    m_locks.insert_or_assign(Key{category, name}, std::move(holder));
}

bool LockTable::releaseForOthers(const std::string &category, const std::string &name, const std::string &by,
                                 std::int64_t now)
{
    const auto it = m_locks.find(Key{category, name});
    if (it == m_locks.end()) {
        return false;
    }
    const bool wasLive = it->second.expiresMs > now;
    // The mark is filled from the entry, so it comes before the erase. A lapsed lock goes without
    // one.
    if (wasLive) {
        m_released.insert_or_assign(it->first, Released{it->second.userId, it->second.clientId, by});
    }
    m_locks.erase(it);
    return wasLive;
}

std::optional<std::string> LockTable::takeReleaseMark(const std::string &category, const std::string &name,
                                                      std::int64_t userId, const std::string &clientId)
{
    const auto it = m_released.find(Key{category, name});
    // A request from another window leaves the mark for the one it names.
    if (it == m_released.end() || it->second.userId != userId || it->second.clientId != clientId) {
        return std::nullopt;
    }
    std::string by = std::move(it->second.by);
    m_released.erase(it);
    return by;
}

void LockTable::release(const std::string &category, const std::string &name, std::int64_t userId,
                        const std::string &clientId)
{
    const auto it = m_locks.find(Key{category, name});
    if (it != m_locks.end() && it->second.userId == userId && it->second.clientId == clientId) {
        m_locks.erase(it);
    }
}

void LockTable::drop(const std::string &category, const std::string &name)
{
    m_locks.erase(Key{category, name});
    m_released.erase(Key{category, name});
}

void LockTable::move(const std::string &category, const std::string &name, const std::string &newName)
{
    // Extracting first keeps the lock when both names are equal: the erase below then finds
    // nothing.
    auto node = m_locks.extract(Key{category, name});
    m_locks.erase(Key{category, newName});
    m_released.erase(Key{category, name});
    m_released.erase(Key{category, newName});
    if (node) {
        node.key().second = newName;
        m_locks.insert(std::move(node));
    }
}

void LockTable::dropUser(std::int64_t userId)
{
    std::erase_if(m_locks, [userId](const auto &entry) { return entry.second.userId == userId; });
    // Matches the user who lost the lock, not the one in `by`.
    std::erase_if(m_released, [userId](const auto &entry) { return entry.second.userId == userId; });
}

void LockTable::dropLapsed(std::int64_t now)
{
    std::erase_if(m_locks, [now](const auto &entry) { return entry.second.expiresMs <= now; });
}

std::size_t LockTable::liveCount(std::int64_t now) const
{
    return static_cast<std::size_t>(std::count_if(
        m_locks.begin(), m_locks.end(), [now](const auto &entry) { return entry.second.expiresMs > now; }));
}

} // namespace server
