// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"
#include "server/editlocks.h"
#include "server/queries.h"
#include "server/rows.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace server {

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

namespace {

VersionInfo versionFrom(const Statement &st)
{
    return VersionInfo{st.integer(0), st.text(1),    st.text(2), st.text(3), st.integer(4), st.integer(5),
                       st.text(6),    st.integer(7), st.text(8), st.text(9), st.integer(10)};
}

std::vector<VersionInfo> versionsFrom(Statement &st)
{
    std::vector<VersionInfo> out;
    while (st.step()) {
        out.push_back(versionFrom(st));
    }
    return out;
}

std::optional<VersionInfo> versionById(sql::Connection &connection, std::int64_t versionId)
{
    Statement st(connection, kVersionById);
    st.bind(1, versionId);
    if (!st.step()) {
        return std::nullopt;
    }
    return versionFrom(st);
}

// The file whose history `name` shows: the current file of that name, else the file that last had it
// (a deleted one, or one renamed since).
std::optional<std::int64_t> historyFileOf(sql::Connection &connection, const std::string &category,
                                          const std::string &name)
{
    if (const auto current = fileIdOf(connection, category, name)) {
        return current;
    }
    Statement st(connection, kLastFileOfName);
    st.bind(1, category).bind(2, name);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.integer(0);
}

std::vector<VersionInfo> keptVersionsOf(sql::Connection &connection, std::int64_t fileId)
{
    Statement st(connection, kFileVersions);
    st.bind(1, fileId);
    return versionsFrom(st);
}

} // namespace

std::vector<VersionInfo> Service::versions(const std::string &category, const std::string &name)
{
    auto connection = m_db.connection();
    Statement st(*connection, kListVersions);
    st.bind(1, category).bind(2, name);
    return versionsFrom(st);
}

FileInfo Service::restore(std::int64_t versionId, const std::string &asName)
{
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::optional<VersionInfo> found = versionById(c, versionId);
    if (!found) {
        throw ApiError("not_found", "no such version");
    }
    const VersionInfo &version = *found;
    const std::string name = asName.empty() ? version.name : asName;
    checkFileName(name);
    if (!m_blobs.exists(version.hash)) {
        throw std::runtime_error("the blob of version " + std::to_string(versionId) + " is missing");
    }
    const std::int64_t now = this->now();
    storeVersion(c, version.category, name, storedHashOf(c, version.category, name),
                 NewVersion{version.hash, version.size, version.updatedBy}, std::string(), now);
    FileInfo info = fileInfo(c, version.category, name);
    tx.commit();
    return info;
}

FileHistory Service::history(const Caller &caller, const std::string &category, const std::string &name)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    FileHistory history;
    sql::ReadTransaction tx(m_db);
    auto &c = tx.connection();
    const std::optional<std::int64_t> fileId = historyFileOf(c, category, name);
    if (!fileId) {
        throw ApiError("not_found");
    }
    if (fileExists(c, category, name)) {
        history.current = fileInfo(c, category, name);
    }
    history.kept = keptVersionsOf(c, *fileId);
    return history;
}

FileInfo Service::restoreVersion(const Caller &caller, const std::string &category, const std::string &name,
                                 std::int64_t versionId, const std::optional<std::string> &baseHash)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    // Seen within the write transaction, the blob stays until the commit (see upload).
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::int64_t now = this->now();
    const std::optional<std::string> storedHash = storedHashOf(c, category, name);
    if (!storedHash) {
        // A deleted file comes back through undelete, which refuses a name taken since.
        throw ApiError(baseHash ? ErrorCode("changed") : ErrorCode("not_found"), "the file was deleted");
    }
    // Only a version of this very file, whatever it was called then: the rights checked are those
    // of its category, and a file made later under an old name has none of the old file's versions.
    const std::optional<VersionInfo> version = versionById(c, versionId);
    if (!version || version->category != category || version->fileId != fileIdOf(c, category, name)) {
        throw ApiError("not_found", "no such version of this file");
    }
    if (!m_blobs.exists(version->hash)) {
        throw std::runtime_error("the blob of version " + std::to_string(versionId) + " is missing");
    }
    if (baseHash && *baseHash != *storedHash) {
        throw ApiError("changed");
    }
    // Decided under the edit locks, committed outside them, as deletes are: until the commit the file
    // is marked as going and no editor takes it.
    const auto going = m_locks->change(c, caller, category, {name}, now);
    storeVersion(c, category, name, storedHash, NewVersion{version->hash, version->size, caller.username},
                 caller.username, now);
    FileInfo info = fileInfo(c, category, name);
    tx.commit();
    return info;
}

StoredFile Service::downloadVersion(const Caller &caller, const std::string &category,
                                    const std::string &name, std::int64_t versionId)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    std::string hash;
    {
        auto connection = m_db.connection();
        const std::optional<VersionInfo> version = versionById(*connection, versionId);
        if (!version || version->category != category ||
            version->fileId != historyFileOf(*connection, category, name)) {
            throw ApiError("not_found", "no such version of this file");
        }
        hash = version->hash;
    }
    return storedBlob(hash);
}

std::vector<VersionInfo> Service::deletedFiles(const Caller &caller, const std::string &category)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    auto connection = m_db.connection();
    Statement st(*connection, kDeletedFiles);
    st.bind(1, category);
    return versionsFrom(st);
}

FileInfo Service::undelete(const Caller &caller, const std::string &category, const std::string &name,
                           std::int64_t versionId)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::optional<VersionInfo> version = versionById(c, versionId);
    // The name too: an id alone, from a list shown a while ago, must never bring back another file.
    if (!version || version->category != category || version->name != name || version->reason != "deleted") {
        throw ApiError("not_found", "no such deleted file");
    }
    if (!m_blobs.exists(version->hash)) {
        throw std::runtime_error("the blob of version " + std::to_string(versionId) + " is missing");
    }
    if (fileExists(c, category, version->name)) {
        throw ApiError("exists");
    }
    // Back as it was, by whom and when it was last saved, under its own id so that its kept versions
    // come back with it; its content is current again, so the kept copy goes.
    Statement(c, kInsertFileWithId)
        .bind(1, category)
        .bind(2, version->name)
        .bind(3, version->hash)
        .bind(4, version->size)
        .bind(5, version->modifiedMs)
        .bind(6, version->updatedBy)
        .bind(7, version->fileId)
        .run();
    Statement(c, kDropVersion).bind(1, versionId).run();
    FileInfo info = fileInfo(c, category, version->name);
    tx.commit();
    return info;
}

} // namespace server
