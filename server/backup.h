// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace server {

// A backup or restore that cannot go on; the message says what to do.
class BackupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct BackupSummary
{
    std::int64_t files = 0;
    std::int64_t versions = 0;
    std::int64_t blobs = 0;
    std::int64_t bytes = 0;
};

// A consistent copy of a data folder, taken while the service may be running: the database through
// SQLite's online backup, then every blob that copy names, each checked against its hash and synced
// to disk, then manifest.json with the hashes of all of them. The manifest comes last, so a folder
// without one is never mistaken for a complete backup. `dest` must be absent or empty; `replace`
// lets a previous backup there be written over.
// With `postgres` (a connection string), the rows come from one REPEATABLE READ snapshot of that
// database instead and are written as the korvane.db a SQLite data folder holds, so a backup of
// either engine restores into either.
BackupSummary backupData(const std::filesystem::path &dataDir, const std::filesystem::path &dest,
                         bool replace, const std::string &postgres = {});

struct RestoreSummary
{
    BackupSummary contents;
    // Where the folder's earlier content was moved by `replace`; empty when there was none.
    std::filesystem::path keptAside;
};

// Rebuilds a data folder from a complete backup whose files all match the manifest. `dataDir` must be
// absent or empty; with `replace`, its earlier content moves into a "replaced-TIME" folder inside it
// instead of being deleted. On failure the folder is left as it was. The database file appears last.
// With `postgres`, the rows go into that database in one transaction, and `dataDir` receives the
// blobs. A database holding Korvane data is refused, or with `replace` (and no server running on it)
// its rows and their blobs first become a complete backup in a "replaced-TIME" folder of `dataDir`,
// read inside the same transaction, so that nothing written before the replace is lost.
RestoreSummary restoreBackup(const std::filesystem::path &backup, const std::filesystem::path &dataDir,
                             bool replace, const std::string &postgres = {});

// Held shared by a backup while it copies blobs, and exclusively by the service's clean-up of blobs no
// row names, so that a blob the backup's database copy names is never removed before it is copied.
// The two run in different processes, hence a lock on the blob folder itself.
class BlobCleanupLock
{
public:
    enum class Mode
    {
        Shared,
        // Does not wait: held() is false while a backup runs.
        ExclusiveIfFree
    };
    BlobCleanupLock(const std::filesystem::path &blobFolder, Mode mode);
    ~BlobCleanupLock();
    BlobCleanupLock(const BlobCleanupLock &) = delete;
    BlobCleanupLock &operator=(const BlobCleanupLock &) = delete;
    [[nodiscard]] bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// Held by a running server on its data folder, for as long as it runs (the kernel lets go when the
// process ends, however it ends), so that a second server and a restore into the folder can tell.
class ServingLock
{
public:
    // Throws BackupError when another process serves the folder.
    explicit ServingLock(const std::filesystem::path &dataDir);
    ~ServingLock();
    ServingLock(const ServingLock &) = delete;
    ServingLock &operator=(const ServingLock &) = delete;

    // True while a server holds `dataDir`.
    [[nodiscard]] static bool held(const std::filesystem::path &dataDir);

private:
    int m_fd = -1;
};

} // namespace server
