// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <map>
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
    };

    // The holder of a lock that has not lapsed at `now`, or null.
    [[nodiscard]] const Holder *live(const std::string &category, const std::string &name,
                                     std::int64_t now) const;
    // The live holder's name, or "".
    [[nodiscard]] std::string openBy(const std::string &category, const std::string &name,
                                     std::int64_t now) const;

    void take(const std::string &category, const std::string &name, Holder holder);
    [[nodiscard]] std::size_t liveCount(std::int64_t now) const;
    // Only the holding window releases it.
    void release(const std::string &category, const std::string &name, std::int64_t userId,
                 const std::string &clientId);
    void drop(const std::string &category, const std::string &name);
    void move(const std::string &category, const std::string &name, const std::string &newName);
    void dropUser(std::int64_t userId);
    void dropLapsed(std::int64_t now);

private:
    using Key = std::pair<std::string, std::string>;
    std::map<Key, Holder, std::less<>> m_locks;
};

} // namespace server
