// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"
#include "server/crypto.h"
#include "server/editlocks.h"
#include "server/names.h"
#include "server/queries.h"
#include "server/rows.h"
#include "server/slotguard.h"
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace server {

namespace {

// What the upload check may keep of a workbook: 64 MB and 16 times the upload. Real workbooks pack
// their texts 4 to 10 to one, so none comes near it; a small hostile one cannot take gigabytes.
constexpr std::uint64_t kCheckBaseBytes = std::uint64_t{64} << 20;
constexpr std::uint64_t kCheckBytesPerUploadByte = 16;

// Counts only the processor time this thread has used, so waiting does not add to it. Just the
// difference between two readings on the same thread means anything.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

// No value means no such file. A writer asks through its transaction's own connection, so that the
// answer and the writes that rest on it belong together.
std::optional<std::string> storedHashOf(sql::Connection &connection, const std::string &category,
                                        const std::string &name)
{
    Statement st(connection, kFileRow);
    st.bind(1, category).bind(2, name);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.text(0);
}

// Reads the same row as storedHashOf, by position: the hash is column 0, the size column 1 and the
// id column 4, so a change to kFileRow must keep all three in place.
std::optional<std::int64_t> fileIdOf(sql::Connection &connection, const std::string &category,
                                     const std::string &name)
{
    Statement st(connection, kFileRow);
    st.bind(1, category).bind(2, name);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.integer(4);
}

bool fileExists(sql::Connection &connection, const std::string &category, const std::string &name)
{
    return storedHashOf(connection, category, name).has_value();
}

// Must run while the file's row still stands: it is given neither hash nor size, so remove and
// storeVersion call it before they delete or update the row. The caller's commit makes the kept
// version and the change permanent together.
void keepVersion(sql::Connection &connection, const std::string &category, const std::string &name,
                 const char *reason, const std::string &by, std::int64_t now)
{
    Statement(connection, kKeepVersion)
        .bind(1, category)
        .bind(2, name)
        .bind(3, now)
        .bind(4, reason)
        .bind(5, by)
        .run();
}

// storedHash must be what the file's row holds in this same transaction, or no value without a
// row, because it picks between update and insert. With A stored, saving B keeps A as a version
// and then updates the row; saving A again keeps nothing but still updates the row's time and
// writer.
void storeVersion(sql::Connection &connection, const std::string &category, const std::string &name,
                  const std::optional<std::string> &storedHash, const NewVersion &version,
                  const std::string &by, std::int64_t now)
{
    if (storedHash && *storedHash != version.hash) {
        keepVersion(connection, category, name, "replaced", by, now);
    }
    Statement(connection, storedHash ? kUpdateFile : kInsertFile)
        .bind(1, category)
        .bind(2, name)
        .bind(3, version.hash)
        .bind(4, version.size)
        .bind(5, now)
        .bind(6, version.updatedBy)
        .run();
}

void Service::checkCategory(const std::string &category) const
{
    if (!isCategory(category)) {
        throw ApiError("bad_category", "unknown category");
    }
}

void Service::checkFileName(const std::string &name) const
{
    if (!isValidFileName(name)) {
        throw ApiError("bad_name");
    }
}

void Service::checkWritable(const Writer &writer, const std::string &category) const
{
    checkCategory(category);
    if (category == kTemplatesCategory && !writer.admin) {
        throw ApiError("admin_only");
    }
}

FileInfo Service::fileInfo(sql::Connection &connection, const std::string &category, const std::string &name)
{
    // A caller that already keeps this guard must use fileInfoLocked instead: one thread cannot
    // lock a std::mutex twice.
    const auto held = m_locks->hold();
    return fileInfoLocked(connection, category, name);
}

FileInfo Service::fileInfoLocked(sql::Connection &connection, const std::string &category,
                                 const std::string &name)
{
    Statement st(connection, kFileInfo);
    st.bind(1, category).bind(2, name);
    if (!st.step()) {
        throw ApiError("not_found");
    }
    FileInfo info{st.text(0), st.integer(1), st.integer(2), st.text(3), st.text(4), {}};
    m_locks->fill(connection, category, info, now());
    return info;
}

std::vector<FileInfo> Service::list(const std::string &category)
{
    checkCategory(category);
    auto connection = m_db.connection();
    return m_locks->listFiles(*connection, category, now());
}

void Service::remove(const Caller &caller, const std::string &category, const std::string &name)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::int64_t now = this->now();
    // Decided under the edit locks, committed outside them, so that lock renewals never wait for the
    // disk; meanwhile the file is marked as going and no lock is granted on it.
    const auto going = m_locks->change(c, caller, category, {name}, now);
    if (!fileExists(c, category, name)) {
        throw ApiError("not_found");
    }
    keepVersion(c, category, name, "deleted", caller.username, now);
    Statement(c, kDeleteFile).bind(1, category).bind(2, name).run();
    // Dropped before the commit, while `going` still keeps anyone from getting a new lock on the
    // name.
    m_locks->drop(c, category, name);
    tx.commit();
}

void Service::rename(const Caller &caller, const std::string &category, const std::string &name,
                     const std::string &newName)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    checkFileName(newName);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::int64_t now = this->now();
    // The old name comes first because change() decides on the lock of the first name; the new one
    // is listed so that no lock is granted on it before the commit.
    const auto going = m_locks->change(c, caller, category, {name, newName}, now);
    if (!fileExists(c, category, name)) {
        throw ApiError("not_found");
    }
    // Renaming a file to its own name ends here with nothing written, but only after the lock and
    // existence checks. Further on, the file would be found in its own way and reported as
    // "exists".
    if (newName == name) {
        return;
    }
    if (fileExists(c, category, newName)) {
        throw ApiError("exists");
    }
    Statement(c, kRenameFile).bind(1, category).bind(2, name).bind(3, newName).run();
    // The caller's own lock follows the file; a lock on the new name from before does not stay.
    m_locks->move(c, category, name, newName);
    tx.commit();
}

StoredFile Service::download(const std::string &category, const std::string &name)
{
    checkCategory(category);
    std::string hash;
    {
        // Let go at the end of this block, before the blob is opened. The hash fixes the content:
        // a save that lands in between changes the row, not what this download sends.
        auto connection = m_db.connection();
        Statement st(*connection, kFileRow);
        st.bind(1, category).bind(2, name);
        if (!st.step()) {
            throw ApiError("not_found");
        }
        hash = st.text(0);
    }
    return storedBlob(hash);
}

StoredFile Service::storedBlob(const std::string &hash)
{
    http::FileHandle file = m_blobs.open(hash);
    // download takes the hash from a file's row, so a blob that is not there means a damaged
    // store, not a wrong request: hence no ApiError.
    if (!file.isOpen()) {
        throw std::runtime_error("blob " + hash + " is missing");
    }
    return StoredFile{std::move(file), hash};
}

void Service::checkUploadedWorkbook(std::string_view bytes)
{
    // A 2 MB upload may take 64 + 16 * 2 = 96 MB.
    const std::uint64_t budget = kCheckBaseBytes + kCheckBytesPerUploadByte * bytes.size();
    const std::chrono::duration<double> perMb = m_config.checkTimePerMb;
    // Uploads under 1 MB get the allowance of a full one, larger ones get it in proportion: at 2
    // seconds per MB, 512 KB gets 2 seconds and 3 MB gets 6.
    const auto allowed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(perMb, perMb * (static_cast<double>(bytes.size()) / (1 << 20))));
    // Taken before the first clock reading, so that getting a slot does not count against the
    // allowance.
    const SlotGuard slot(m_checkSlots);
    // The check runs on this thread alone, so this thread's processor time is the check's.
    const auto started = threadCpuTime();
    // The limit takes effect only where checkWorkbook calls this: the exception ends the check
    // from within, nothing interrupts it from outside.
    const auto withinTime = [&] {
        if (threadCpuTime() - started > allowed) {
            throw ApiError(
                "too_big",
                "checking the workbook takes more than " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(allowed).count()) +
                    " ms of processor time");
        }
    };
    try {
        xlsx::checkWorkbook(bytes, budget, withinTime);
    } catch (const xlsx::Error &error) {
        throw ApiError("not_excel", error.what());
    }
}

FileInfo Service::upload(const Writer &writer, const Upload &upload)
{
    checkWritable(writer, upload.category);
    checkFileName(upload.name);
    // A limit of 0 turns uploads off; it does not mean unlimited.
    if (m_config.maxUploadBytes == 0) {
        throw ApiError("upload_not_allowed");
    }
    if (upload.bytes.empty()) {
        throw ApiError("empty_file");
    }
    if (upload.bytes.size() > m_config.maxUploadBytes) {
        throw ApiError("too_big", "more than the upload limit of " +
                                      std::to_string(m_config.maxUploadBytes >> 20) + " MB");
    }
    checkUploadedWorkbook(upload.bytes);
    const std::string hash = upload.hash ? *upload.hash : sha256Hex(upload.bytes);
    // Written before the transaction begins, so that the transaction need not stay open for this
    // disk write. If the upload is refused further down, the blob is left without a row naming it
    // until housekeeping clears it.
    m_blobs.put(upload.bytes, hash);

    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    // The clean-up of unused blobs removes one only within a write transaction of its own, after
    // the hour's grace: seen here, the blob stays until the row below commits and names it.
    if (!m_blobs.exists(hash)) {
        // Reached when the clean-up took the blob between the first put and the start of this
        // transaction; the bytes are still at hand to write again.
        m_blobs.put(upload.bytes, hash);
    }
    const std::int64_t now = this->now();
    const std::optional<std::string> storedHash = storedHashOf(c, upload.category, upload.name);
    // A save based on A passes only while A is still stored: if B was saved meanwhile it is
    // "changed", whatever `overwrite` says. Without a base hash, an existing file needs
    // `overwrite`. With no row, an absent or empty base hash creates the file.
    if (storedHash) {
        if (upload.baseHash) {
            if (*upload.baseHash != *storedHash) {
                throw ApiError("changed");
            }
        } else if (!upload.overwrite) {
            throw ApiError("exists");
        }
    } else if (upload.baseHash && !upload.baseHash->empty()) {
        // The version this save was based on is gone (deleted or renamed): bringing it back
        // unasked would undo someone's delete.
        throw ApiError("changed");
    }
    storeVersion(c, upload.category, upload.name, storedHash,
                 NewVersion{hash, static_cast<std::int64_t>(upload.bytes.size()), writer.name}, writer.name,
                 now);
    // Read before the commit, so it describes the row just written and not a later save; if it
    // throws, the upload is not committed.
    FileInfo info = fileInfo(c, upload.category, upload.name);
    tx.commit();
    return info;
}

FileInfo Service::createFromTemplate(const Writer &writer, const std::string &category,
                                     const std::string &name)
{
    checkWritable(writer, category);
    checkFileName(name);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    // The name first: a month file that exists is reported as such whatever became of the template.
    if (fileExists(c, category, name)) {
        throw ApiError("exists");
    }
    std::string hash;
    std::int64_t size = 0;
    {
        Statement st(c, kFileRow);
        // A category's template is the file named after it among the templates: a category "plans"
        // starts from "plans.xlsx".
        st.bind(1, std::string(kTemplatesCategory)).bind(2, category + ".xlsx");
        if (!st.step()) {
            throw ApiError("no_template");
        }
        hash = st.text(0);
        size = st.integer(1);
    }
    // Content-addressed: the copy names the template's blob, nothing is written to disk.
    storeVersion(c, category, name, std::nullopt, NewVersion{hash, size, writer.name}, writer.name, now());
    FileInfo info = fileInfo(c, category, name);
    tx.commit();
    return info;
}

} // namespace server
