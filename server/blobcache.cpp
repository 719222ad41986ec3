// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/blobcache.h"

namespace server {

// Keeps byte strings in memory by hash, evicting the least recently used first. A list ordered by
// use holds the entries and an index points into it, both guarded by one mutex. Lookups move a hit
// to the front, which leaves its iterator valid.
std::shared_ptr<const std::string> BlobCache::find(const std::string &hash)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_index.find(hash);
    if (it == m_index.end()) {
        return nullptr;
    }
    m_order.splice(m_order.begin(), m_order, it->second);
    return it->second->second;
}

void BlobCache::insert(const std::string &hash, std::shared_ptr<const std::string> bytes)
{
    if (!bytes || bytes->size() > m_largest) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_index.contains(hash)) {
        return;
    }
    m_size += bytes->size();
    m_order.emplace_front(hash, std::move(bytes));
    m_index.emplace(hash, m_order.begin());
    // With capacity 100 and 90 held, adding 30 evicts from the back until 100 or less remain.
    while (m_size > m_capacity && !m_order.empty()) {
        m_size -= m_order.back().second->size();
        m_index.erase(m_order.back().first);
        m_order.pop_back();
    }
}

void BlobCache::erase(const std::string &hash)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_index.find(hash);
    if (it == m_index.end()) {
        return;
    }
    m_size -= it->second->second->size();
    m_order.erase(it->second);
    m_index.erase(it);
}

} // namespace server
