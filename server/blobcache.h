// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

// The most recently downloaded blobs in memory. A blob's content changes under its hash only when
// an upload repairs damaged bytes on disk, which erases its entry; the cache bounds its memory.
class BlobCache
{
public:
    BlobCache(std::size_t capacityBytes, std::size_t largestBytes)
        : m_capacity(capacityBytes), m_largest(largestBytes)
    {
    }

    [[nodiscard]] std::shared_ptr<const std::string> find(const std::string &hash);
    void insert(const std::string &hash, std::shared_ptr<const std::string> bytes);
    void erase(const std::string &hash);

private:
    using Entry = std::pair<std::string, std::shared_ptr<const std::string>>;
    std::mutex m_mutex;
    std::list<Entry> m_order; // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
    std::size_t m_capacity;
    std::size_t m_largest;
    std::size_t m_size = 0;
};

} // namespace server
