// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/blobstore.h"
#include "server/config.h"
#include "server/database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class EditLocks;

struct UserInfo
{
    std::string username;
    std::string role;
};

// Who makes a request: the logged-in user and the window (client id) it comes from.
struct Caller
{
    std::int64_t userId = 0;
    std::string username;
    bool admin = false;
    std::string clientId;
    std::string tokenHash;
};

// Who stores a file: a logged-in user, or an administrator at the command line.
struct Writer
{
    std::string name;
    bool admin = false;
};

struct FileInfo
{
    std::string name;
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;
    std::string hash;
    std::string updatedBy;
    std::string openBy;
    // While openBy is set: when that window took the file and when it last renewed its lock.
    std::int64_t openSinceMs = 0;
    std::int64_t lockRenewedMs = 0;
};

// A stored blob, open for sending: the bytes under `hash`, whatever happens to the blob meanwhile.
struct StoredFile
{
    http::FileHandle file;
    std::string hash;
};

struct VersionInfo
{
    std::int64_t id = 0;
    std::string category;
    std::string name;
    std::string hash;
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;
    std::string updatedBy;
    std::int64_t replacedMs = 0;
    std::string reason;
    std::string replacedBy;  // empty for the admin command line and older data folders
    std::int64_t fileId = 0; // the file it belongs to, whatever its name is now
};

// A file's current version, if it still has one, and its kept versions, newest first.
struct FileHistory
{
    std::optional<FileInfo> current;
    std::vector<VersionInfo> kept;
};

struct LoginResult
{
    std::string token;
    UserInfo user;
};

struct Upload
{
    std::string category;
    std::string name;
    std::string_view bytes;
    std::optional<std::string> baseHash;
    bool overwrite = false;
    // The SHA-256 of `bytes` when already known (taken as they arrived).
    std::optional<std::string> hash;
};

// The most threads a lane (password hashes, workbook checks) may be given.
inline constexpr int kMaxLaneThreads = 64;

// Milliseconds since the epoch.
using Clock = std::function<std::int64_t()>;

[[nodiscard]] std::int64_t nowMs();

// The file and user store behind every action and admin command. Thread-safe. Refusals are
// thrown as ApiError; anything else thrown is an internal failure.
class Service
{
public:
    // `clock` decides when locks lapse, tokens idle out and throttling ends.
    explicit Service(Config config, Clock clock = nowMs);
    ~Service();

    [[nodiscard]] const Config &config() const { return m_config; }

    // Creates the first administrator of a fresh data folder.
    void initialise(const std::string &admin, const std::string &password);
    [[nodiscard]] bool isSetUp();

    LoginResult login(const std::string &username, const std::string &password, const std::string &address);
    [[nodiscard]] std::optional<Caller> authenticate(const std::string &token, const std::string &clientId);
    void logout(const Caller &caller);

    [[nodiscard]] std::vector<UserInfo> users();
    void createUser(const std::string &username, const std::string &password, const std::string &role);
    // `caller` is null for the admin command line.
    void deleteUser(const Caller *caller, const std::string &username);
    void setPassword(const Caller *caller, const std::string &username, const std::string &password);
    void changePassword(const Caller &caller, const std::string &oldPassword, const std::string &newPassword,
                        const std::string &address);

    [[nodiscard]] std::vector<FileInfo> list(const std::string &category);
    void lock(const Caller &caller, const std::string &category, const std::string &name);
    void unlock(const Caller &caller, const std::string &category, const std::string &name);
    // An administrator frees a file whoever holds it; the holder's next renewal answers "locked".
    void releaseLock(const Caller &caller, const std::string &category, const std::string &name);
    [[nodiscard]] std::size_t openLocks();
    void remove(const Caller &caller, const std::string &category, const std::string &name);
    void rename(const Caller &caller, const std::string &category, const std::string &name,
                const std::string &newName);
    [[nodiscard]] StoredFile download(const std::string &category, const std::string &name);
    FileInfo upload(const Writer &writer, const Upload &upload);
    FileInfo createFromTemplate(const Writer &writer, const std::string &category, const std::string &name);
    // The category's template filled from the month file `from`: a Leftover gets its products and
    // their end stock as the start, an Akt the Menu's items. "exists" when `name` is taken (also
    // when another request made it meanwhile), "not_found" without `from`, "no_template".
    FileInfo createMonthFile(const Writer &writer, const std::string &category, const std::string &name,
                             const std::string &from);

    [[nodiscard]] std::vector<VersionInfo> versions(const std::string &category, const std::string &name);
    FileInfo restore(std::int64_t versionId, const std::string &asName);

    // The same users who may save into a category may see and bring back its versions.
    [[nodiscard]] FileHistory history(const Caller &caller, const std::string &category,
                                      const std::string &name);
    // A kept version of the file becomes its current one, the one it replaces kept in turn. Refused
    // like a save: "locked" when another window holds the file, "changed" when baseHash is given and
    // no longer the current version.
    FileInfo restoreVersion(const Caller &caller, const std::string &category, const std::string &name,
                            std::int64_t versionId, const std::optional<std::string> &baseHash);
    // The bytes of one kept version of the file.
    [[nodiscard]] StoredFile downloadVersion(const Caller &caller, const std::string &category,
                                             const std::string &name, std::int64_t versionId);
    // The files of a category deleted within the retention period, newest deletion first.
    [[nodiscard]] std::vector<VersionInfo> deletedFiles(const Caller &caller, const std::string &category);
    // Brings a deleted file back as it was, with its kept versions; "not_found" unless versionId is
    // the deletion of a file called `name`, "exists" when a file of that name was made since.
    FileInfo undelete(const Caller &caller, const std::string &category, const std::string &name,
                      std::int64_t versionId);

    // What is wrong with the database and the blobs; empty when all is well.
    [[nodiscard]] std::vector<std::string> check();
    // Drops versions past the retention period, their unused blobs, lapsed tokens and locks.
    void housekeeping();
    void checkpoint() { m_db.checkpoint(); }
    // Writes the token uses noted since the last call, in one transaction (see authenticate).
    void writeTokenUses();
    [[nodiscard]] sql::Database &database() { return m_db; }

private:
    void checkCategory(const std::string &category) const;
    void checkFileName(const std::string &name) const;
    void checkWritable(const Writer &writer, const std::string &category) const;
    // An attempt to prove a password, counted against each throttling key as a check in progress
    // before the password is looked at. Whatever ends it, its check rows go exactly once: as a
    // failure (failed()), with the caller's transaction (succeeded(), then committed()), or, when
    // neither came about, when it is destroyed.
    class Attempt
    {
    public:
        Attempt(Service &service, std::vector<std::string> keys)
            : m_service(&service), m_keys(std::move(keys))
        {
        }
        Attempt(Attempt &&other) noexcept;
        Attempt &operator=(Attempt &&) = delete;
        Attempt(const Attempt &) = delete;
        Attempt &operator=(const Attempt &) = delete;
        ~Attempt();

        [[nodiscard]] const std::vector<std::string> &keys() const { return m_keys; }
        // The password was wrong: the checks become failures, blocking a key that reaches the limit.
        void failed();
        // The password was right: the checks go with `connection`'s transaction; call committed()
        // once it has.
        void succeeded(sql::Connection &connection) const;
        void committed() { m_ended = true; }

    private:
        friend class Service;
        Service *m_service;
        std::vector<std::string> m_keys;
        std::vector<std::int64_t> m_rows;
        bool m_ended = false;
    };
    // Waits while the checks in flight could still use up what is left before the limit.
    Attempt reserveAttempt(std::vector<std::string> keys);
    std::optional<Attempt> tryReserve(const std::vector<std::string> &keys);
    void attemptEnded();
    bool verifyGuarded(const std::string &stored, const std::string &password);
    std::string hashGuarded(const std::string &password);
    FileInfo fileInfo(sql::Connection &connection, const std::string &category, const std::string &name);
    // A blob opened for sending.
    [[nodiscard]] StoredFile storedBlob(const std::string &hash);
    // The same, with the edit locks held (EditLocks::hold).
    FileInfo fileInfoLocked(sql::Connection &connection, const std::string &category,
                            const std::string &name);
    void checkUploadedWorkbook(std::string_view bytes);
    // The current content of a file, if there is one.
    [[nodiscard]] std::optional<std::string> storedBytes(const std::string &category,
                                                         const std::string &name);
    [[nodiscard]] std::int64_t now() const { return m_clock(); }

    Config m_config;
    Clock m_clock;
    BlobStore m_blobs;
    std::unique_ptr<sql::Database> m_database;
    sql::Database &m_db;
    std::atomic<bool> m_setUp{false};
    // Argon2 takes tens of megabytes per hash; a burst of logins must not exhaust memory.
    std::counting_semaphore<kMaxLaneThreads> m_hashSlots;
    // Each workbook check may keep up to its budget; later uploads wait their turn.
    std::counting_semaphore<kMaxLaneThreads> m_checkSlots;
    std::unique_ptr<EditLocks> m_locks;
    // Signalled whenever a password check ends, for the attempts waiting their turn.
    std::mutex m_attemptsMutex;
    std::condition_variable m_attemptsEnded;
    // Token uses waiting for writeTokenUses, by token hash: a request never waits for the disk to
    // note that its login is still in use.
    std::mutex m_usesMutex;
    std::map<std::string, std::int64_t> m_tokenUses;
    std::once_flag m_dummyOnce;
    std::string m_dummyHash;
};

[[nodiscard]] std::string isoTime(std::int64_t ms);

// Brings the schema to the last numbered step, in one write transaction: two servers starting on
// one database at once take their turns, and a failed step leaves the schema as it was.
void migrateSchema(sql::Database &database);

// Whether `init` made this configuration's database: korvane.db in the data folder, or the schema
// in the PostgreSQL database.
[[nodiscard]] bool hasData(const Config &config);

} // namespace server
