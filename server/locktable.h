// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace server {

// The edit locks, kept in memory. A lock lapses within a minute and a half of its last renewal,
// so renewing one asks nothing of the disk, and a lock a restart forgets costs its holder only
// its next renewal. Not thread-safe: the service guards it with one mutex.
class LockTable
{
public:
    struct Holder
    {
        std::int64_t userId = 0;
        std::string clientId;
        std::string username;
        std::int64_t expiresMs = 0;
        // When this window took the file, and when it last renewed its lock.
        std::int64_t sinceMs = 0;
        std::int64_t renewedMs = 0;
    };

    // The holder of a lock that has not lapsed at `now`, or null.
    [[nodiscard]] const Holder *live(const std::string &category, const std::string &name,
                                     std::int64_t now) const;
    // The live holder's name, or "".
    [[nodiscard]] std::string openBy(const std::string &category, const std::string &name,
                                     std::int64_t now) const;

    // A renewal by the live holder keeps the time it took the file.
    void take(const std::string &category, const std::string &name, Holder holder, std::int64_t now);
    [[nodiscard]] std::size_t liveCount(std::int64_t now) const;
    // Only the holding window releases it.
    void release(const std::string &category, const std::string &name, std::int64_t userId,
                 const std::string &clientId);
    void drop(const std::string &category, const std::string &name);
    // An administrator's release of whoever holds the file: that window's next renewal is refused,
    // naming `by`, instead of quietly taking the file again. False when no lock was live.
    bool releaseForOthers(const std::string &category, const std::string &name, const std::string &by,
                          std::int64_t now);
    // The administrator who released this window's lock on the file, once: the mark goes with it.
    [[nodiscard]] std::optional<std::string> takeReleaseMark(const std::string &category,
                                                             const std::string &name, std::int64_t userId,
                                                             const std::string &clientId);
    void move(const std::string &category, const std::string &name, const std::string &newName);
    void dropUser(std::int64_t userId);
    void dropLapsed(std::int64_t now);

private:
    using Key = std::pair<std::string, std::string>;
    std::map<Key, Holder, std::less<>> m_locks;
    struct Released
    {
        std::int64_t userId = 0;
        std::string clientId;
        std::string by;
    };
    std::map<Key, Released, std::less<>> m_released;
};

} // namespace server
