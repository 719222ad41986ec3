// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/backup.h"
#include "server/editlocks.h"
#include "server/queries.h"
#include "server/service.h"

#include <chrono>
#include <filesystem>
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

bool hashInUse(sql::Connection &connection, const std::string &hash)
{
    Statement st(connection, kHashInUse);
    st.bind(1, hash);
    return !st.step() || st.integer(0) != 0;
}

} // namespace

std::vector<std::string> Service::check()
{
    std::vector<std::string> problems;
    auto connection = m_db.connection();
    {
        Statement st(*connection, kIntegrityCheck);
        while (st.step()) {
            if (st.text(0) != "ok") {
                problems.push_back("database: " + st.text(0));
            }
        }
    }
    {
        Statement st(*connection, kForeignKeyCheck);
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
    // Idle logins are judged by their last use, also one not yet written.
    writeTokenUses();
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
    m_locks->dropLapsed(m_db, now);
    // Blobs no row names: versions past retention, and uploads refused after their blob was written.
    // While a backup copies blobs they wait for the next round.
    const BlobCleanupLock noBackup(m_blobs.folder(), BlobCleanupLock::Mode::ExclusiveIfFree);
    if (!noBackup.held()) {
        return;
    }
    std::vector<std::string> unused;
    {
        auto connection = m_db.connection();
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(m_blobs.folder(), ec)) {
            std::string hash = entry.path().filename().string();
            if (BlobStore::isHash(hash) && !hashInUse(*connection, hash)) {
                unused.push_back(std::move(hash));
            }
        }
    }
    // Each removal is decided again within a write transaction: it sees every row committed by
    // any server or command, and a writer that found the blob in its own transaction has
    // committed its row before this one begins. A blob written or reused within the grace
    // period may belong to a writer that has not begun its transaction yet.
    for (const auto &hash : unused) {
        WriteTransaction tx(m_db, Durability::Normal);
        if (!hashInUse(tx.connection(), hash)) {
            m_blobs.removeIfStale(hash, kBlobGrace);
        }
        tx.commit();
    }
    m_blobs.removeStaleTemporaries(kBlobGrace);
}

} // namespace server
