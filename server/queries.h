// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <string_view>

// The service's tables and every statement it runs on them, by table.
namespace server::queries {

// SQL text for accounts, sessions, login throttling, files and their kept versions, in SQLite's
// dialect, with values bound by number (?1, ?2). The schema script can run again on an existing
// database: tables and indexes are made only if absent, and the meta row is left alone once it
// holds a later number. It creates the first layout, which kAddReplacedBy and then kAddFileIds
// extend; statements that read files.id or versions.file_id need that last layout. A files row
// holds the current state of a name, and kKeepVersion copies it into versions before it is changed
// or removed.
inline constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS users(
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('admin', 'user')),
    created_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tokens(
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_ms INTEGER NOT NULL,
    last_used_ms INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS tokens_user ON tokens(user_id);
CREATE TABLE IF NOT EXISTS files(
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    hash TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified_ms INTEGER NOT NULL,
    updated_by TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (category, name)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS files_hash ON files(hash);
CREATE TABLE IF NOT EXISTS versions(
    id INTEGER PRIMARY KEY,
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    hash TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified_ms INTEGER NOT NULL,
    updated_by TEXT NOT NULL,
    replaced_ms INTEGER NOT NULL,
    reason TEXT NOT NULL,
    replaced_by TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS versions_replaced ON versions(replaced_ms);
CREATE INDEX IF NOT EXISTS versions_hash ON versions(hash);
DROP TABLE IF EXISTS locks;
CREATE TABLE IF NOT EXISTS login_failures(key TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS login_failures_key ON login_failures(key, at_ms);
CREATE TABLE IF NOT EXISTS login_blocks(key TEXT PRIMARY KEY, until_ms INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS login_checks(key TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS login_checks_key ON login_checks(key, at_ms);
INSERT OR IGNORE INTO meta(key, value) VALUES ('schema', '1');
)sql";

// Gives one row or none, so the test is whether a row came back; LIMIT 1 stops at the first match.
inline constexpr std::string_view kHasAdmin = "SELECT 1 FROM users WHERE role = 'admin' LIMIT 1";
// Unlike kHasAdmin this gives a row even when there are no admins, holding 0.
inline constexpr std::string_view kCountAdmins = "SELECT count(*) FROM users WHERE role = 'admin'";
inline constexpr std::string_view kHasUsers = "SELECT 1 FROM users LIMIT 1";
// name_key is unique, so at most one row comes back.
inline constexpr std::string_view kUserByKey =
    "SELECT id, username, password_hash, role FROM users WHERE name_key = ?1";
// The id is left out and SQLite assigns it. A name_key already taken or a role other than 'admin'
// or 'user' makes the insert fail on a constraint.
inline constexpr std::string_view kInsertUser =
    "INSERT INTO users(username, name_key, password_hash, role, created_ms) VALUES (?1, ?2, ?3, ?4, ?5)";
inline constexpr std::string_view kListUsers = "SELECT username, role FROM users ORDER BY name_key";
// The user's tokens go with the row through ON DELETE CASCADE, which SQLite applies only while
// foreign keys are enabled on the connection.
inline constexpr std::string_view kDeleteUser = "DELETE FROM users WHERE id = ?1";
// The id is ?1 although the hash, ?2, stands first in the text. Tokens are untouched; ending
// sessions takes kDeleteOtherTokens or kDeleteUserTokens.
inline constexpr std::string_view kSetPassword = "UPDATE users SET password_hash = ?2 WHERE id = ?1";
inline constexpr std::string_view kPasswordOf = "SELECT password_hash FROM users WHERE id = ?1";

// ?3 fills both times, so a new token counts as last used when it was created and is not idle at
// once.
inline constexpr std::string_view kInsertToken =
    "INSERT INTO tokens(token_hash, user_id, created_ms, last_used_ms) VALUES (?1, ?2, ?3, ?3)";
// The inner join gives no row for an unknown token, nor for one whose user no longer exists.
inline constexpr std::string_view kTokenSession =
    "SELECT t.user_id, t.last_used_ms, u.username, u.role FROM tokens t JOIN users u ON u.id = t.user_id "
    "WHERE t.token_hash = ?1";
inline constexpr std::string_view kTouchToken = "UPDATE tokens SET last_used_ms = ?2 WHERE token_hash = ?1";
inline constexpr std::string_view kDeleteToken = "DELETE FROM tokens WHERE token_hash = ?1";
// Ends the user's sessions except the one whose token hash is ?2.
inline constexpr std::string_view kDeleteOtherTokens =
    "DELETE FROM tokens WHERE user_id = ?1 AND token_hash <> ?2";
inline constexpr std::string_view kDeleteUserTokens = "DELETE FROM tokens WHERE user_id = ?1";
// The cutoff itself is kept: with ?1 = 1000, a token last used at 999 goes and one used at 1000
// stays.
inline constexpr std::string_view kDeleteIdleTokens = "DELETE FROM tokens WHERE last_used_ms < ?1";

// A block ends at the instant until_ms: one until 5000 still gives a row at 4999 and none at 5000.
inline constexpr std::string_view kActiveBlock =
    "SELECT 1 FROM login_blocks WHERE key = ?1 AND until_ms > ?2";
// The table has no key of its own and may hold equal rows, so the returned rowid is what lets
// kDeleteFailure take back exactly this one.
inline constexpr std::string_view kInsertFailure =
    "INSERT INTO login_failures(key, at_ms) VALUES (?1, ?2) RETURNING rowid";
inline constexpr std::string_view kDeleteFailure = "DELETE FROM login_failures WHERE rowid = ?1";
// Counts only rows later than ?2, a range the index on (key, at_ms) serves directly.
inline constexpr std::string_view kCountFailures =
    "SELECT count(*) FROM login_failures WHERE key = ?1 AND at_ms > ?2";
// A key has one block at most. A new one replaces the old even if it ends sooner: 9000 followed by
// 6000 leaves 6000.
inline constexpr std::string_view kBlock =
    "INSERT OR REPLACE INTO login_blocks(key, until_ms) VALUES (?1, ?2)";
// Forgets the failures alone; a block already set for the key lasts until its own end.
inline constexpr std::string_view kClearFailures = "DELETE FROM login_failures WHERE key = ?1";
inline constexpr std::string_view kDeleteOldFailures = "DELETE FROM login_failures WHERE at_ms < ?1";
// Given the current time as ?1, this removes only blocks that kActiveBlock would no longer match.
inline constexpr std::string_view kDeleteOldBlocks = "DELETE FROM login_blocks WHERE until_ms < ?1";
// Password checks in progress: each may yet turn out a failure.
inline constexpr std::string_view kInsertCheck =
    "INSERT INTO login_checks(key, at_ms) VALUES (?1, ?2) RETURNING rowid";
// Takes the rowid that kInsertCheck returned, so other checks running for the same key keep
// counting.
inline constexpr std::string_view kDeleteCheck = "DELETE FROM login_checks WHERE rowid = ?1";
// The time bound also means that a check whose row was never deleted stops counting once it is
// older than ?2.
inline constexpr std::string_view kCountChecks =
    "SELECT count(*) FROM login_checks WHERE key = ?1 AND at_ms > ?2";
inline constexpr std::string_view kDeleteOldChecks = "DELETE FROM login_checks WHERE at_ms < ?1";

// Newest first; files with equal times are ordered by name, which is unique within a category, so
// the order is stable.
inline constexpr std::string_view kListFiles =
    "SELECT name, size, modified_ms, hash, updated_by FROM files WHERE category = ?1 "
    "ORDER BY modified_ms DESC, name";
inline constexpr std::string_view kFileInfo =
    "SELECT name, size, modified_ms, hash, updated_by FROM files WHERE category = ?1 AND name = ?2";
// The columns come in another order than in kFileInfo, with the id last, so the two cannot share
// code that reads by position.
inline constexpr std::string_view kFileRow =
    "SELECT hash, size, modified_ms, updated_by, id FROM files WHERE category = ?1 AND name = ?2";
// The id is left to AUTOINCREMENT, which gives a number above every earlier one. A name already
// present in the category fails on the unique constraint.
inline constexpr std::string_view kInsertFile =
    "INSERT INTO files(category, name, hash, size, modified_ms, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A deleted file comes back under the id it had, so that its kept versions are its own again.
inline constexpr std::string_view kInsertFileWithId =
    "INSERT INTO files(category, name, hash, size, modified_ms, updated_by, id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Overwrites the row in place, so the file keeps its id; the old values survive only if
// kKeepVersion ran first.
inline constexpr std::string_view kUpdateFile = "UPDATE files SET hash = ?3, size = ?4, modified_ms = ?5, "
                                                "updated_by = ?6 WHERE category = ?1 AND name = ?2";
// Versions have no foreign key to files, so the kept ones stay. Run kKeepVersion before this, as
// it copies from the row removed here.
inline constexpr std::string_view kDeleteFile = "DELETE FROM files WHERE category = ?1 AND name = ?2";
// Fails on the unique constraint if ?3 is taken in the category. The id stays, and versions kept
// earlier go on showing the old name.
inline constexpr std::string_view kRenameFile =
    "UPDATE files SET name = ?3 WHERE category = ?1 AND name = ?2";
// Who replaced or deleted a version came later; older data folders get the column on opening.
inline constexpr std::string_view kHasReplacedBy =
    "SELECT 1 FROM pragma_table_info('versions') WHERE name = 'replaced_by'";
// SQLite adds a NOT NULL column only with a non-null default, which the existing rows then show.
inline constexpr std::string_view kAddReplacedBy =
    "ALTER TABLE versions ADD COLUMN replaced_by TEXT NOT NULL DEFAULT ''";
// Files got an id that a rename keeps, and versions name the file they belong to; neither id is
// ever given out again. Older data folders kept versions by name: each run of a name's versions up
// to and including its deletion becomes one file, the versions keep their ids.
inline constexpr std::string_view kHasFileIds =
    "SELECT 1 FROM pragma_table_info('versions') WHERE name = 'file_id'";
// Needs versions.replaced_by, so kAddReplacedBy comes first. A version's run is the number of
// deletions before it; coalesce covers the first, whose window is empty. Say a name has versions 1
// replaced, 2 deleted, 3 replaced, and a current file: the runs are 0, 0, 1, and the current
// file's is 1, its count of deletions. Versions 1 and 2 become one file, version 3 and the current
// row another. Files that exist only as versions never enter the new files table, so its sequence
// is raised to the highest identity by hand; otherwise their ids could be reused.
inline constexpr std::string_view kAddFileIds = R"sql(
CREATE TEMP TABLE version_runs(
    version_id INTEGER PRIMARY KEY, category TEXT NOT NULL, name TEXT NOT NULL, run INTEGER NOT NULL);
INSERT INTO version_runs
SELECT id, category, name,
       coalesce(sum(reason = 'deleted') OVER (PARTITION BY category, name ORDER BY replaced_ms, id
                                              ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0)
FROM versions;
CREATE TEMP TABLE current_runs(
    category TEXT NOT NULL, name TEXT NOT NULL, run INTEGER NOT NULL, PRIMARY KEY (category, name));
INSERT INTO current_runs
SELECT f.category, f.name, coalesce(d.deletions, 0)
FROM files f
LEFT JOIN (SELECT category, name, count(*) AS deletions FROM versions WHERE reason = 'deleted'
           GROUP BY category, name) d ON d.category = f.category AND d.name = f.name;
CREATE TEMP TABLE file_identities(
    id INTEGER PRIMARY KEY, category TEXT NOT NULL, name TEXT NOT NULL, run INTEGER NOT NULL,
    UNIQUE (category, name, run));
INSERT OR IGNORE INTO file_identities(category, name, run)
    SELECT category, name, run FROM version_runs ORDER BY version_id;
INSERT OR IGNORE INTO file_identities(category, name, run)
    SELECT category, name, run FROM current_runs ORDER BY category, name;
CREATE TABLE files_with_ids(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    hash TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified_ms INTEGER NOT NULL,
    updated_by TEXT NOT NULL DEFAULT '',
    UNIQUE (category, name));
INSERT INTO files_with_ids(id, category, name, hash, size, modified_ms, updated_by)
    SELECT i.id, f.category, f.name, f.hash, f.size, f.modified_ms, f.updated_by
    FROM files f
    JOIN current_runs r ON r.category = f.category AND r.name = f.name
    JOIN file_identities i ON i.category = r.category AND i.name = r.name AND i.run = r.run;
CREATE TABLE versions_of_files(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    file_id INTEGER NOT NULL,
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    hash TEXT NOT NULL,
    size INTEGER NOT NULL,
    modified_ms INTEGER NOT NULL,
    updated_by TEXT NOT NULL,
    replaced_ms INTEGER NOT NULL,
    reason TEXT NOT NULL,
    replaced_by TEXT NOT NULL DEFAULT '');
INSERT INTO versions_of_files(id, file_id, category, name, hash, size, modified_ms, updated_by, replaced_ms,
                              reason, replaced_by)
    SELECT v.id, i.id, v.category, v.name, v.hash, v.size, v.modified_ms, v.updated_by, v.replaced_ms,
           v.reason, v.replaced_by
    FROM versions v
    JOIN version_runs r ON r.version_id = v.id
    JOIN file_identities i ON i.category = r.category AND i.name = r.name AND i.run = r.run;
DROP TABLE files;
DROP TABLE versions;
ALTER TABLE files_with_ids RENAME TO files;
ALTER TABLE versions_of_files RENAME TO versions;
CREATE INDEX files_hash ON files(hash);
CREATE INDEX versions_replaced ON versions(replaced_ms);
CREATE INDEX versions_hash ON versions(hash);
CREATE INDEX versions_file ON versions(file_id, id);
INSERT INTO sqlite_sequence(name, seq)
    SELECT 'files', 0 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'files');
UPDATE sqlite_sequence SET seq = max(seq, (SELECT coalesce(max(id), 0) FROM file_identities))
    WHERE name = 'files';
DROP TABLE version_runs;
DROP TABLE current_runs;
DROP TABLE file_identities;
UPDATE meta SET value = '2' WHERE key = 'schema';
)sql";
// Copies the row as it stands, so it must run before the update or delete it records. With no such
// file it inserts nothing and raises no error. Reason ?4 must be exactly 'deleted' for
// kDeletedFiles to find the version.
inline constexpr std::string_view kKeepVersion =
    "INSERT INTO versions(file_id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason, "
    "replaced_by) "
    "SELECT id, category, name, hash, size, modified_ms, updated_by, ?3, ?4, ?5 FROM files "
    "WHERE category = ?1 AND name = ?2";

// An empty ?1 or ?2 switches that filter off, so two empty values list everything, oldest first.
// The name is the one held when the version was kept, not one given by a later rename.
inline constexpr std::string_view kListVersions =
    "SELECT id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason, replaced_by, "
    "file_id "
    "FROM versions "
    "WHERE (?1 = '' OR category = ?1) AND (?2 = '' OR name = ?2) ORDER BY id";
// A file's kept versions follow it through renames: they are found by its id, not its name.
inline constexpr std::string_view kFileVersions = "SELECT id, category, name, hash, size, modified_ms, "
                                                  "updated_by, replaced_ms, reason, replaced_by, file_id "
                                                  "FROM versions "
                                                  "WHERE file_id = ?1 ORDER BY id DESC";
// A deleted file whose name was taken since is no longer offered: bringing it back would need a
// name of its own (the admin command line's restore --as).
inline constexpr std::string_view kDeletedFiles =
    "SELECT id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason, replaced_by, "
    "file_id "
    "FROM versions "
    "WHERE category = ?1 AND reason = 'deleted' "
    "AND NOT EXISTS (SELECT 1 FROM files f WHERE f.category = versions.category AND f.name = versions.name) "
    "ORDER BY id DESC";
// The column order matches kListVersions, kFileVersions and kDeletedFiles; change all four
// together if rows are read by position.
inline constexpr std::string_view kVersionById = "SELECT id, category, name, hash, size, modified_ms, "
                                                 "updated_by, replaced_ms, reason, replaced_by, file_id "
                                                 "FROM versions "
                                                 "WHERE id = ?1";
// The file a name last belonged to, for the history of a name that has no current file.
inline constexpr std::string_view kLastFileOfName =
    "SELECT file_id FROM versions WHERE category = ?1 AND name = ?2 ORDER BY id DESC LIMIT 1";
// Removes the row only; kHashInUse tells afterwards whether its content is still referred to.
inline constexpr std::string_view kDropVersion = "DELETE FROM versions WHERE id = ?1";
// Age counts from when the version was replaced, not from when its content was modified: an old
// file replaced just now is kept. Deletions expire the same way, after which kDeletedFiles no
// longer lists them.
inline constexpr std::string_view kExpiredVersions = "DELETE FROM versions WHERE replaced_ms < ?1";
// Gives one row, 1 or 0. Both tables matter, since content no longer current may still belong to a
// kept version.
inline constexpr std::string_view kHashInUse =
    "SELECT EXISTS(SELECT 1 FROM files WHERE hash = ?1) OR EXISTS(SELECT 1 FROM versions WHERE hash = ?1)";
// UNION drops duplicates, so a hash shared by several files or versions appears once.
inline constexpr std::string_view kAllHashes = "SELECT hash FROM files UNION SELECT hash FROM versions";
inline constexpr std::string_view kCountFilesAndVersions =
    "SELECT (SELECT count(*) FROM files), (SELECT count(*) FROM versions)";

} // namespace server::queries
