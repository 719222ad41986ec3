// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/backup.h"
#include "server/queries.h"
#include "server/service.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace server {

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

namespace {

// A blob younger than this may belong to a writer that has not committed yet.
constexpr auto kBlobGrace = std::chrono::hours(1);

} // namespace

std::vector<std::string> Service::check()
{
    std::vector<std::string> problems;
    auto connection = m_db.connection();
    {
        Statement st(*connection, "PRAGMA integrity_check");
        while (st.step()) {
            if (st.text(0) != "ok") {
                problems.push_back("database: " + st.text(0));
            }
        }
    }
    {
        Statement st(*connection, "PRAGMA foreign_key_check");
        if (st.step()) {
            problems.push_back("database: a row names a user that does not exist");
        }
    }
    std::vector<std::string> hashes;
    {
        Statement st(*connection, kAllHashes);
        while (st.step()) {
            hashes.push_back(st.text(0));
        }
    }
    for (const auto &hash : hashes) {
        if (!BlobStore::isHash(hash)) {
            problems.push_back("database: malformed hash " + hash);
            continue;
        }
        const std::string problem = m_blobs.verify(hash);
        if (!problem.empty()) {
            problems.push_back("blob " + hash + ": " + problem);
        }
    }
    return problems;
}

void Service::housekeeping()
{
    const std::int64_t now = this->now();
    {
        WriteTransaction tx(m_db, Durability::Normal);
        auto &c = tx.connection();
        Statement(c, kDeleteIdleTokens).bind(1, now - m_config.tokenIdle.count()).run();
        Statement(c, kDeleteOldFailures).bind(1, now - m_config.loginWindow.count()).run();
        Statement(c, kDeleteOldBlocks).bind(1, now).run();
        Statement(c, kDeleteOldChecks).bind(1, now - m_config.loginWindow.count()).run();
        if (m_config.retention.count() > 0) {
            const std::int64_t cutoff = now - m_config.retention.count();
            Statement(c, kExpiredVersions).bind(1, cutoff).run();
        }
        tx.commit();
    }
    {
        const std::lock_guard guard(m_locksMutex);
        m_locks.dropLapsed(now);
    }
    // Blobs no row names: versions past retention, and uploads refused after their blob was written.
    // While a backup copies blobs they wait for the next round.
    const BlobCleanupLock noBackup(m_blobs.folder(), BlobCleanupLock::Mode::ExclusiveIfFree);
    if (!noBackup.held()) {
        return;
    }
    std::unique_lock gcGuard(m_blobGc);
    auto connection = m_db.connection();
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(m_blobs.folder(), ec)) {
        const std::string hash = entry.path().filename().string();
        if (!BlobStore::isHash(hash)) {
            continue;
        }
        Statement st(*connection, kHashInUse);
        st.bind(1, hash);
        if (st.step() && st.integer(0) == 0) {
            m_blobs.removeIfStale(hash, kBlobGrace);
        }
    }
    m_blobs.removeStaleTemporaries(kBlobGrace);
}

} // namespace server
