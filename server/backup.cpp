// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/backup.h"

#include "server/blobstore.h"
#include "server/config.h"
#include "server/crypto.h"
#include "server/database.h"
#include "server/queries.h"
#include "server/service.h"
#include "server/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace server {

namespace fs = std::filesystem;

namespace {

// Writes the service's data into a backup folder and restores it from there. A backup takes one
// snapshot of the database, as a copy of the SQLite file or as PostgreSQL rows rewritten into one,
// then the blobs that snapshot names, then the manifest that marks it complete. A restore checks
// the hashes in the manifest, puts the blobs in place before the database, and has Service check
// the result. Earlier data is moved or copied aside first, and a failed restore into a folder of
// its own moves it back. Locks on the blob folder and on a file in the data folder keep cleanups
// and running servers out.
constexpr int kManifestFormat = 1;
constexpr const char *kManifest = "manifest.json";
constexpr const char *kDatabase = "korvane.db";
constexpr const char *kBlobs = "blobs";
// Ties asideFolder, which makes these names, to ownEntries, which skips them. If the two
// disagreed, a later restore would move or delete what an earlier one kept.
constexpr const char *kKeptAsidePrefix = "replaced-";
// In milliseconds: a SqliteHandle waits up to 15 seconds for a lock before it reports the database
// as busy.
constexpr int kBusyTimeoutMs = 15000;

// Reads until the end of the file and asks for no size beforehand. An interrupted read is tried
// again, and errno is saved before close, which may overwrite it.
std::string readBytes(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int saved = errno;
            ::close(fd);
            throw std::system_error(saved, std::generic_category(), "read " + path.string());
        }
        if (got == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

// fsync flushes the file and not just what this descriptor wrote, so a read-only descriptor is
// enough for data another connection has written.
void syncFile(const fs::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int saved = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::system_error(saved, std::generic_category(), "fsync " + path.string());
    }
    ::close(fd);
}

// Entries of a folder other than the ones earlier restores kept aside.
std::vector<fs::path> ownEntries(const fs::path &folder)
{
    std::vector<fs::path> entries;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with(kKeptAsidePrefix)) {
            entries.push_back(entry.path());
        }
    }
    return entries;
}

bool isAbsentOrEmpty(const fs::path &folder)
{
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling one counts as present and is then
    // refused as not a folder, instead of being taken for a free name.
    if (!fs::exists(fs::symlink_status(folder, ec))) {
        return true;
    }
    if (!fs::is_directory(folder)) {
        throw BackupError(folder.string() + " is not a folder");
    }
    return fs::is_empty(folder);
}

// A backup holds password and token hashes, and a restore takes what it finds: `access` (0077 for
// any use, 0022 for writing) must be the owner's alone.
void requirePrivate(const fs::path &folder, mode_t access, const char *why)
{
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), "inspect " + folder.string());
    }
    // Any shared bit refuses the folder. Mode 0750 against 0077 leaves 0050 and is refused;
    // against 0022 it leaves nothing and passes, while 0770 leaves 0020 and does not.
    if ((info.st_mode & access) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw BackupError(folder.string() + " (mode " + mode + ") " + why +
                          "; make it private with chmod 700 " + folder.string());
    }
}

void makePrivateFolder(const fs::path &folder)
{
    // A folder that exists already is accepted and keeps its mode; 0700 applies only to a new one.
    // That is why backupData tests an existing target with requirePrivate first.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "create " + folder.string());
    }
}

// Owns one raw SQLite connection from construction to destruction, and is not copyable so that it
// is closed once. It is opened without SQLite's mutex, so one thread at a time may use it.
class SqliteHandle
{
public:
    SqliteHandle(const fs::path &file, int flags)
    {
        // A failed open usually still leaves a handle, which holds the message and has to be
        // closed here, because the destructor does not run when the constructor throws. The handle
        // is null only when memory ran out.
        if (sqlite3_open_v2(file.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw std::runtime_error("database: cannot open " + file.string() + ": " + message);
        }
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    }
    ~SqliteHandle() { sqlite3_close_v2(m_db); }
    SqliteHandle(const SqliteHandle &) = delete;
    SqliteHandle &operator=(const SqliteHandle &) = delete;
    [[nodiscard]] sqlite3 *get() const { return m_db; }

    // Runs the first statement in the text and calls back once per row. The callback may read the
    // columns, but must neither step nor finalize the statement, which stays owned here.
    void forEachRow(std::string_view sql, const std::function<void(sqlite3_stmt *)> &row) const
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(m_db));
        }
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            row(stmt);
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(m_db));
        }
    }

private:
    sqlite3 *m_db = nullptr;
};

std::string columnText(sqlite3_stmt *stmt, int column)
{
    // The text is asked for before its length, so that the length is that of the UTF-8 form. A
    // NULL column gives an empty string.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// What writeBackup needs from a finished copy. The hashes and counts are read from the copy, not
// from the live database, so they fit the snapshot even if writers went on meanwhile.
struct DatabaseCopy
{
    std::vector<std::string> hashes;
    std::int64_t files = 0;
    std::int64_t versions = 0;
};

// One read snapshot of the live database, however many writers commit meanwhile. The copy is left
// in rollback-journal mode so that it is one self-contained file.
DatabaseCopy copyDatabase(const fs::path &source, const fs::path &target)
{
    // Created here with mode 0600, so that the password hashes are private from the first byte,
    // before SQLite opens the file. O_TRUNC empties what an interrupted backup may have left under
    // this name.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "create " + target.string());
    }
    ::close(fd);
    // Read-write without create: a read-only connection cannot open the log of a stopped service.
    const SqliteHandle from(source, SQLITE_OPEN_READWRITE);
    DatabaseCopy copy;
    {
        // The block closes the copy before syncFile flushes it.
        const SqliteHandle to(target, SQLITE_OPEN_READWRITE);
        sqlite3_backup *backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
        if (!backup) {
            throw std::runtime_error(std::string("database backup: ") + sqlite3_errmsg(to.get()));
        }
        int rc = SQLITE_OK;
        // Busy only while another connection changes the log's header; a few tries are plenty.
        for (int attempt = 0; attempt < 100; ++attempt) {
            // -1 copies all the pages in a single step, so success shows as SQLITE_DONE. A busy or
            // locked result is tried up to 100 times, with 50 ms between tries, about 5 seconds of
            // pauses.
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Called whatever the outcome, because it frees the backup object. The result of the last
        // step was kept in rc and is judged afterwards.
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            throw std::runtime_error(std::string("database backup: ") + sqlite3_errstr(rc));
        }
        to.forEachRow("PRAGMA journal_mode=DELETE", [](sqlite3_stmt *) {});
        to.forEachRow(queries::kAllHashes,
                      [&](sqlite3_stmt *stmt) { copy.hashes.push_back(columnText(stmt, 0)); });
        to.forEachRow(queries::kCountFilesAndVersions, [&](sqlite3_stmt *stmt) {
            copy.files = sqlite3_column_int64(stmt, 0);
            copy.versions = sqlite3_column_int64(stmt, 1);
        });
    }
    syncFile(target);
    return copy;
}

std::vector<std::string> columnsOf(sql::Connection &connection, const std::string &table)
{
    std::vector<std::string> columns;
    sql::Statement st(connection, queries::kTableColumns);
    st.bind(1, table);
    while (st.step()) {
        columns.push_back(st.text(0));
    }
    return columns;
}

// Every row of the service's tables from one database into the same, empty tables of another,
// whichever their engines: the columns both have, each value as the integer or text it is.
void copyTables(sql::Connection &from, sql::Connection &to)
{
    for (const std::string_view name : queries::kCopiedTables) {
        const std::string table(name);
        const std::vector<std::string> targetColumns = columnsOf(to, table);
        std::vector<std::string> columns;
        // Keeps the source's column order and drops what the target lacks. A column only the
        // target has is not named in the insert, so it gets its default.
        for (const auto &column : columnsOf(from, table)) {
            if (std::find(targetColumns.begin(), targetColumns.end(), column) != targetColumns.end()) {
                columns.push_back(column);
            }
        }
        // The names come from the schemas themselves, never from a request.
        std::string list;
        std::string values;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // For the columns id and name this builds "id, name" and "?1, ?2", so that parameter i
            // + 1 belongs to column i.
            list += (i ? ", " : "") + columns[i];
            values += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        const std::string select = "SELECT " + list + " FROM " + table;
        const std::string insert = "INSERT INTO " + table + "(" + list + ") VALUES (" + values + ")";
        sql::Statement rows(from, sql::Query(select));
        while (rows.step()) {
            sql::Statement row(to, sql::Query(insert));
            for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
                // NULL is tested first, or it would be copied as a text. Columns count from 0 when
                // read, but parameters count from 1 when bound.
                if (rows.isNull(i)) {
                    row.bindNull(i + 1);
                } else if (rows.isInteger(i)) {
                    row.bind(i + 1, rows.integer(i));
                } else {
                    row.bind(i + 1, rows.text(i));
                }
            }
            row.run();
        }
    }
}

// New ids of the copy continue after the last the source gave out, even one whose row is gone.
void carryIdCounters(sql::Connection &from, sql::Connection &to)
{
    for (const std::string_view name : queries::kNeverReusedIds) {
        const std::string table(name);
        std::int64_t last = 0;
        {
            sql::Statement issued(from, queries::kLastIssuedId);
            issued.bind(1, table);
            last = issued.step() ? issued.integer(0) : 0;
        }
        {
            sql::Statement highest(to, sql::Query("SELECT coalesce(max(id), 0) FROM " + table));
            // Takes the larger of the last id the source issued and the highest id copied: with 9
            // issued and 7 the highest row left, last is 9. The copied rows alone would let 8 be
            // given out again.
            last = std::max(last, highest.step() ? highest.integer(0) : 0);
        }
        // A table that never gave out an id and holds no rows needs no counter.
        if (last > 0) {
            sql::Statement(to, queries::kAddIdCounter).bind(1, table).run();
            sql::Statement(to, queries::kContinueIds).bind(1, table).bind(2, last).run();
        }
    }
}

// Reads through the transaction that did the copying, so it sees the new rows before they are
// committed.
void readCopy(sql::Connection &copy, DatabaseCopy &out)
{
    sql::Statement hashes(copy, queries::kAllHashes);
    while (hashes.step()) {
        out.hashes.push_back(hashes.text(0));
    }
    sql::Statement counts(copy, queries::kCountFilesAndVersions);
    counts.step();
    out.files = counts.integer(0);
    out.versions = counts.integer(1);
}

// One REPEATABLE READ snapshot of the PostgreSQL database, written as the korvane.db a SQLite data
// folder would hold: a backup restores into either engine.
DatabaseCopy copyRowsToSqlite(sql::Connection &from, const fs::path &target)
{
    DatabaseCopy copy;
    {
        sql::SqliteDatabase to(target);
        // The tables must exist before copyTables runs, since it fills only columns it finds in
        // the target.
        migrateSchema(to);
        sql::WriteTransaction tx(to, sql::Durability::Durable);
        copyTables(from, tx.connection());
        carryIdCounters(from, tx.connection());
        readCopy(tx.connection(), copy);
        // The block ends right after the commit and closes this connection. SQLite can leave
        // write-ahead logging only while no other connection has the file open.
        tx.commit();
    }
    // One self-contained file, as a copy of SQLite's own is.
    const SqliteHandle file(target, SQLITE_OPEN_READWRITE);
    file.forEachRow("PRAGMA journal_mode=DELETE", [](sqlite3_stmt *) {});
    return copy;
}

DatabaseCopy copyPostgres(const std::string &conninfo, const fs::path &target)
{
    const auto source = sql::openDatabase(sql::Location{{}, conninfo});
    // Stays open until copyRowsToSqlite has returned, so that all tables are read from the same
    // snapshot.
    sql::ReadTransaction snapshot(*source);
    return copyRowsToSqlite(snapshot.connection(), target);
}

// Into a prepared folder: korvane.db as `copyRows` writes it, every blob it names from the data
// folder, each checked against its hash, then the manifest, last.
BackupSummary writeBackup(const fs::path &dataDir, const fs::path &dest,
                          const std::function<DatabaseCopy(const fs::path &)> &copyRows)
{
    BlobStore source(dataDir / kBlobs);
    BlobStore target(dest / kBlobs);
    BackupSummary summary;
    nlohmann::json blobs = nlohmann::json::array();
    std::set<std::string> kept;
    {
        // Held from before the snapshot until the last blob is copied. Otherwise a cleanup could
        // delete a blob the snapshot still names after the live database has dropped it.
        const BlobCleanupLock noCleanup(source.folder(), BlobCleanupLock::Mode::Shared);
        const fs::path partial = dest / ".korvane.db.partial";
        const DatabaseCopy copy = copyRows(partial);
        // The database gets its final name only when the copy is complete, and syncing the folder
        // makes the rename itself durable.
        fs::rename(partial, dest / kDatabase);
        syncFolder(dest);
        summary.files = copy.files;
        summary.versions = copy.versions;
        for (const auto &hash : copy.hashes) {
            // Checked before the hash is used as a file name below.
            if (!BlobStore::isHash(hash)) {
                throw BackupError("the database names a malformed blob " + hash + " (run check)");
            }
            const auto bytes = source.read(hash);
            if (!bytes) {
                throw BackupError("blob " + hash + " is missing from " + dataDir.string() + " (run check)");
            }
            // Hashed again on reading, so that a damaged blob stops the backup instead of being
            // carried into it unnoticed.
            if (sha256Hex(*bytes) != hash) {
                throw BackupError("blob " + hash + " in " + dataDir.string() +
                                  " does not match its hash (run check)");
            }
            target.put(*bytes, hash);
            blobs.push_back({{"sha256", hash}, {"size", bytes->size()}});
            kept.insert(hash);
            ++summary.blobs;
            summary.bytes += static_cast<std::int64_t>(bytes->size());
        }
    }
    // What an earlier backup here held and this one does not.
    for (const auto &entry : fs::directory_iterator(target.folder())) {
        const std::string name = entry.path().filename().string();
        // Removes only files named like a blob that this snapshot does not use; anything else in
        // the folder stays.
        if (BlobStore::isHash(name) && !kept.contains(name)) {
            fs::remove(entry.path());
        }
    }
    // Read back from the finished file, so the manifest describes the bytes as stored, which
    // restoreBackup hashes again.
    const std::string databaseBytes = readBytes(dest / kDatabase);
    nlohmann::ordered_json manifest;
    manifest["format"] = kManifestFormat;
    manifest["created"] = isoTime(nowMs());
    manifest["files"] = summary.files;
    manifest["versions"] = summary.versions;
    manifest["database"] = {{"sha256", sha256Hex(databaseBytes)}, {"size", databaseBytes.size()}};
    manifest["blobs"] = blobs;
    writeFileAtomically(dest / kManifest, manifest.dump(1) + "\n");
    // The total covers the blobs and the database, but not the manifest.
    summary.bytes += static_cast<std::int64_t>(databaseBytes.size());
    return summary;
}

// Rows of a verified backup into a PostgreSQL database, in one transaction: a failed restore leaves
// it as it was. `scratch` is a copy of the backup's korvane.db that may be changed. A database that
// holds data is replaced only given `keepAside`: its rows, read inside the same transaction (which
// every server's writes wait for), and their blobs first become a complete backup there.
// True when earlier data was kept aside.
bool restoreIntoPostgres(const fs::path &scratch, const std::string &conninfo, const fs::path &dataDir,
                         const fs::path &keepAside)
{
    const auto target = sql::openDatabase(sql::Location{{}, conninfo});
    migrateSchema(*target);
    sql::SqliteDatabase source(scratch);
    // A backup of an older program gets the later steps first, so that its columns are this one's.
    migrateSchema(source);
    sql::ReadTransaction from(source);
    sql::WriteTransaction tx(*target, sql::Durability::Durable);
    auto &c = tx.connection();
    bool holdsData = false;
    {
        sql::Statement used(c, queries::kHoldsData);
        holdsData = used.step() && used.integer(0) != 0;
    }
    if (holdsData && keepAside.empty()) {
        throw BackupError("the PostgreSQL database holds Korvane data already; restore into a new, empty "
                          "database (createdb), or give --replace to keep its data aside as a backup in a "
                          "replaced-TIME folder of the data folder and replace it");
    }
    if (holdsData) {
        sql::Statement serving(c, queries::kServingServers);
        // Asked of the database itself, because ServingLock only knows about servers on this data
        // folder, while others may use the same database.
        if (serving.step() && serving.integer(0) > 0) {
            throw BackupError("a running korvane-server serves this PostgreSQL database; stop every server "
                              "on it before replacing its data");
        }
        makePrivateFolder(keepAside);
        // Reads the old rows through the transaction that is about to empty the tables, so the
        // copy holds exactly what will be replaced. If it fails, the exception leaves before
        // anything has been emptied.
        writeBackup(dataDir, keepAside,
                    [&](const fs::path &partial) { return copyRowsToSqlite(c, partial); });
        // Tokens, locks and throttling name the old rows' users: none of them stays.
        c.exec(queries::kEmptyTables);
    }
    copyTables(from.connection(), c);
    // The rows were inserted with their own ids, which does not move PostgreSQL's identity
    // sequences. Without this a newly generated id could collide with a copied one.
    c.exec(queries::kResetIdentities);
    carryIdCounters(from.connection(), c);
    tx.commit();
    return holdsData;
}

// Also removes the side files SQLite may leave next to a database. Files that are not there are
// passed over, as errors go to ec and are not read.
void removeSqliteFiles(const fs::path &file)
{
    std::error_code ec;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(file.string() + suffix, ec);
    }
}

// UTC with fixed widths from year to second, so that names sort by age. Two calls within a second
// give the same text, which asideFolder settles with a number.
std::string timeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

nlohmann::json readManifest(const fs::path &backup)
{
    const fs::path file = backup / kManifest;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        throw BackupError(backup.string() + " holds no " + kManifest +
                          ": it is not a backup, or one that did not finish");
    }
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no
    // object, so it ends in the same "damaged" error as a wrong layout.
    nlohmann::json manifest = nlohmann::json::parse(readBytes(file), nullptr, false);
    // The hash must be well formed because restoreBackup builds a path from it.
    const auto isHashField = [](const nlohmann::json &entry) {
        return entry.is_object() && entry.contains("sha256") && entry["sha256"].is_string() &&
               BlobStore::isHash(entry["sha256"].get<std::string>()) && entry.contains("size") &&
               entry["size"].is_number_unsigned();
    };
    // is_object comes first because value() throws on anything else. Each later test runs only
    // when the ones before it hold.
    bool sound = manifest.is_object() && manifest.value("format", 0) == kManifestFormat &&
                 manifest.contains("database") && isHashField(manifest["database"]) &&
                 manifest.contains("blobs") && manifest["blobs"].is_array();
    if (sound) {
        for (const auto &blob : manifest["blobs"]) {
            sound = sound && isHashField(blob);
        }
    }
    if (!sound) {
        throw BackupError(file.string() + " is damaged or of another format");
    }
    return manifest;
}

// Gives what a restore run by root creates to the owner of the data folder, so the service can open it.
void giveToOwnerOf(const fs::path &folder, const std::vector<fs::path> &paths)
{
    struct stat info
    {
    };
    // Does nothing unless run by root on a folder that belongs to another user.
    if (::geteuid() != 0 || ::stat(folder.c_str(), &info) != 0 || info.st_uid == 0) {
        return;
    }
    for (const auto &path : paths) {
        // Changes a symbolic link itself and never the file it points to.
        if (::lchown(path.c_str(), info.st_uid, info.st_gid) != 0) {
            throw std::system_error(errno, std::generic_category(), "chown " + path.string());
        }
    }
}

} // namespace

// Locks the folder's own descriptor with flock, so no lock file is needed. The lock lasts as long
// as the object.
BlobCleanupLock::BlobCleanupLock(const fs::path &blobFolder, Mode mode)
{
    m_fd = ::open(blobFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + blobFolder.string());
    }
    // Shared waits until an exclusive holder is done, and several shared holders can coexist. The
    // exclusive request does not wait.
    const int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX | LOCK_NB;
    int rc = 0;
    while ((rc = ::flock(m_fd, operation)) != 0 && errno == EINTR) {
    }
    // With ExclusiveIfFree, a lock held elsewhere is an answer and not an error: the object is
    // built with m_held false, and its owner has to look at that before deleting anything.
    if (rc != 0 && !(mode == Mode::ExclusiveIfFree && errno == EWOULDBLOCK)) {
        const int saved = errno;
        ::close(m_fd);
        throw std::system_error(saved, std::generic_category(), "lock " + blobFolder.string());
    }
    m_held = rc == 0;
}

BlobCleanupLock::~BlobCleanupLock()
{
    // Closing the folder lets go of the lock.
    ::close(m_fd);
}

namespace {

constexpr const char *kServingLock = "korvane.lock";

} // namespace

// The lock belongs to the open descriptor and not to the file's existence, so a server that
// crashed leaves nothing to clear. The file itself stays behind, and O_NOFOLLOW refuses a symbolic
// link in its place.
ServingLock::ServingLock(const fs::path &dataDir)
{
    const fs::path file = dataDir / kServingLock;
    m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        throw BackupError("another korvane-server serves " + dataDir.string());
    }
}

ServingLock::~ServingLock()
{
    ::close(m_fd);
}

// Tries a shared lock without waiting, which fails while a server holds the exclusive one. A
// folder without the lock file counts as not served, and closing the descriptor ends the trial
// lock.
bool ServingLock::held(const fs::path &dataDir)
{
    const int fd = ::open((dataDir / kServingLock).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

BackupSummary backupData(const fs::path &dataDir, const fs::path &dest, bool replace,
                         const std::string &postgres)
{
    const fs::path database = dataDir / kDatabase;
    std::error_code ec;
    // On PostgreSQL the data folder holds only the blobs, so the absence of korvane.db means
    // nothing there.
    if (postgres.empty() && !fs::is_regular_file(database, ec)) {
        throw BackupError("no Korvane data in " + dataDir.string());
    }
    const bool fresh = isAbsentOrEmpty(dest);
    if (!fresh && !replace) {
        throw BackupError(
            dest.string() +
            " is not empty; back up into a new folder, or give --replace to write over a backup");
    }
    // fresh covers both a missing and an empty target, created only the missing one. After a
    // failure the first decides whether the content is cleared, the second whether the folder goes
    // too.
    const bool created = !fs::exists(dest);
    if (!created) {
        requirePrivate(dest, 0077, "is open to others, and a backup holds password hashes");
    }
    try {
        makePrivateFolder(dest);
        if (!fresh) {
            // The old manifest goes first: from here on the folder is not a complete backup.
            fs::remove(dest / kManifest);
            syncFolder(dest);
        }
        return writeBackup(dataDir, dest, [&](const fs::path &partial) {
            return postgres.empty() ? copyDatabase(database, partial) : copyPostgres(postgres, partial);
        });
    } catch (...) {
        // A backup being replaced is not cleared: once its manifest has been removed, readManifest
        // refuses the folder until a later run completes it.
        if (fresh) {
            // Nothing of an unfinished backup stays behind in a folder that was ours.
            for (const auto &entry : fs::directory_iterator(dest, ec)) {
                fs::remove_all(entry.path(), ec);
            }
            if (created) {
                fs::remove(dest, ec);
            }
        }
        throw;
    }
}

// Examines the backup's permissions, its manifest, the database's hash and the target before it
// changes anything. Blobs are verified later, one at a time as they are copied, and a bad one
// leads to the clean-up at the end.
RestoreSummary restoreBackup(const fs::path &backup, const fs::path &dataDir, bool replace,
                             const std::string &postgres)
{
    requirePrivate(backup, 0022, "can be changed by others, so what it holds cannot be trusted");
    const nlohmann::json manifest = readManifest(backup);
    // The bytes verified here are the ones written later; the file is not read a second time.
    const std::string databaseBytes = readBytes(backup / kDatabase);
    if (sha256Hex(databaseBytes) != manifest["database"]["sha256"].get<std::string>()) {
        throw BackupError((backup / kDatabase).string() +
                          " does not match the manifest: the backup is damaged");
    }

    std::error_code ec;
    const bool existed = fs::exists(fs::symlink_status(dataDir, ec));
    if (existed && !fs::is_directory(dataDir)) {
        throw BackupError(dataDir.string() + " is not a folder");
    }
    if (existed && ServingLock::held(dataDir)) {
        throw BackupError("a running korvane-server serves " + dataDir.string() +
                          "; stop it before restoring");
    }
    // The data folder of servers on PostgreSQL is their shared store of blobs: it stays as it is, and
    // the database's earlier rows are kept aside as a backup inside it instead.
    const bool sharedFolder = !postgres.empty() && replace;
    const std::vector<fs::path> earlier =
        existed && !sharedFolder ? ownEntries(dataDir) : std::vector<fs::path>{};
    if (!earlier.empty() && !replace) {
        throw BackupError(dataDir.string() +
                          " is not empty; restore into a new folder, or give --replace to move its content "
                          "aside into a replaced-TIME folder inside it");
    }
    RestoreSummary summary;
    if (!existed) {
        // A plain relative name such as "data" has no parent path, so the current folder stands in
        // for it. Missing parents get ordinary permissions, and only the data folder itself is
        // made private.
        fs::create_directories(dataDir.parent_path().empty() ? fs::path(".") : dataDir.parent_path());
        makePrivateFolder(dataDir);
    }
    const auto asideFolder = [&] {
        fs::path folder = dataDir / (kKeptAsidePrefix + timeStamp());
        // Tries replaced-TIME, then replaced-TIME-2, replaced-TIME-3 and so on until a name is
        // free.
        for (int n = 2; fs::exists(folder); ++n) {
            folder = dataDir / (kKeptAsidePrefix + timeStamp() + "-" + std::to_string(n));
        }
        return folder;
    };
    const fs::path keepAside = sharedFolder ? asideFolder() : fs::path();
    bool committed = false;
    if (!earlier.empty()) {
        summary.keptAside = asideFolder();
        makePrivateFolder(summary.keptAside);
        for (const auto &entry : earlier) {
            // The new place lies inside the same folder, so entries are renamed and not copied.
            fs::rename(entry, summary.keptAside / entry.filename());
        }
        syncFolder(dataDir);
    }
    try {
        BlobStore target(dataDir / kBlobs);
        // Collects what this restore creates, so that giveToOwnerOf hands over just those paths
        // before the database appears.
        std::vector<fs::path> created{target.folder()};
        for (const auto &blob : manifest["blobs"]) {
            const std::string hash = blob["sha256"].get<std::string>();
            const fs::path file = backup / kBlobs / hash;
            if (!fs::is_regular_file(file, ec)) {
                throw BackupError("blob " + hash + " is missing from the backup");
            }
            const std::string bytes = readBytes(file);
            if (sha256Hex(bytes) != hash) {
                throw BackupError("blob " + hash +
                                  " in the backup does not match its hash: the backup is damaged");
            }
            target.put(bytes, hash);
            created.push_back(target.folder() / hash);
            ++summary.contents.blobs;
            summary.contents.bytes += static_cast<std::int64_t>(bytes.size());
        }
        giveToOwnerOf(dataDir, created);
        if (postgres.empty()) {
            // Last, in one rename: a data folder without its database is never taken for a restored one.
            writeFileAtomically(dataDir / kDatabase, databaseBytes);
            giveToOwnerOf(dataDir, {dataDir / kDatabase});
        } else {
            // restoreIntoPostgres migrates the file it reads, so it gets this copy and the backup
            // stays unchanged.
            const fs::path scratch = dataDir / ".restore.db";
            writeFileAtomically(scratch, databaseBytes);
            try {
                if (restoreIntoPostgres(scratch, postgres, dataDir, keepAside)) {
                    summary.keptAside = keepAside;
                }
                // From here on the old rows exist only in keepAside, so the clean-up below must
                // leave that folder alone, even when the check fails afterwards.
                committed = true;
            } catch (...) {
                // The shared folder is not cleared after a failure, so the scratch copy and its
                // side files have to be removed here.
                removeSqliteFiles(scratch);
                throw;
            }
            removeSqliteFiles(scratch);
        }
        summary.contents.bytes += static_cast<std::int64_t>(databaseBytes.size());

        Config config;
        config.dataDir = dataDir;
        config.database = postgres;
        // Opens the restored data as the service would and has it check itself while the undo
        // below can still run. Only the first problem is reported.
        Service restored(config);
        const auto problems = restored.check();
        if (!problems.empty()) {
            throw BackupError("the restored data does not pass check: " + problems.front() +
                              (summary.keptAside.empty()
                                   ? std::string()
                                   : "; the earlier data is kept in " + summary.keptAside.string()));
        }
        // Taken from the manifest and not counted again; a manifest without the number gives 0.
        summary.contents.files = manifest.value("files", std::int64_t{0});
        summary.contents.versions = manifest.value("versions", std::int64_t{0});
    } catch (...) {
        if (sharedFolder) {
            // Blobs added to the shared folder are harmless; the copy of rows that were not replaced goes.
            if (!committed) {
                fs::remove_all(keepAside, ec);
            }
            throw;
        }
        // Clears what this restore wrote before the earlier entries move back, so that their names
        // are free again. Folders kept by earlier restores are left out by ownEntries.
        for (const auto &entry : ownEntries(dataDir)) {
            fs::remove_all(entry, ec);
        }
        if (!summary.keptAside.empty()) {
            for (const auto &entry : fs::directory_iterator(summary.keptAside, ec)) {
                fs::rename(entry.path(), dataDir / entry.path().filename(), ec);
            }
            fs::remove(summary.keptAside, ec);
        }
        // A data folder that did not exist before is removed as well, so that a failed first
        // restore leaves none behind.
        if (!existed) {
            fs::remove(dataDir, ec);
        }
        throw;
    }
    return summary;
}

} // namespace server
