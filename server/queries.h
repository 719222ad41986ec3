// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <string_view>

// The service's tables and every statement it runs on them, by table.
namespace server::queries {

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
INSERT OR IGNORE INTO meta(key, value) VALUES ('schema', '1');
)sql";

inline constexpr std::string_view kHasAdmin = "SELECT 1 FROM users WHERE role = 'admin' LIMIT 1";
inline constexpr std::string_view kCountAdmins = "SELECT count(*) FROM users WHERE role = 'admin'";
inline constexpr std::string_view kHasUsers = "SELECT 1 FROM users LIMIT 1";
inline constexpr std::string_view kUserByKey =
    "SELECT id, username, password_hash, role FROM users WHERE name_key = ?1";
inline constexpr std::string_view kInsertUser =
    "INSERT INTO users(username, name_key, password_hash, role, created_ms) VALUES (?1, ?2, ?3, ?4, ?5)";
inline constexpr std::string_view kListUsers = "SELECT username, role FROM users ORDER BY name_key";
inline constexpr std::string_view kDeleteUser = "DELETE FROM users WHERE id = ?1";
inline constexpr std::string_view kSetPassword = "UPDATE users SET password_hash = ?2 WHERE id = ?1";
inline constexpr std::string_view kPasswordOf = "SELECT password_hash FROM users WHERE id = ?1";

inline constexpr std::string_view kInsertToken =
    "INSERT INTO tokens(token_hash, user_id, created_ms, last_used_ms) VALUES (?1, ?2, ?3, ?3)";
inline constexpr std::string_view kTokenSession =
    "SELECT t.user_id, t.last_used_ms, u.username, u.role FROM tokens t JOIN users u ON u.id = t.user_id "
    "WHERE t.token_hash = ?1";
inline constexpr std::string_view kTouchToken = "UPDATE tokens SET last_used_ms = ?2 WHERE token_hash = ?1";
inline constexpr std::string_view kDeleteToken = "DELETE FROM tokens WHERE token_hash = ?1";
inline constexpr std::string_view kDeleteOtherTokens =
    "DELETE FROM tokens WHERE user_id = ?1 AND token_hash <> ?2";
inline constexpr std::string_view kDeleteUserTokens = "DELETE FROM tokens WHERE user_id = ?1";
inline constexpr std::string_view kDeleteIdleTokens = "DELETE FROM tokens WHERE last_used_ms < ?1";

inline constexpr std::string_view kActiveBlock =
    "SELECT 1 FROM login_blocks WHERE key = ?1 AND until_ms > ?2";
inline constexpr std::string_view kInsertFailure =
    "INSERT INTO login_failures(key, at_ms) VALUES (?1, ?2) RETURNING rowid";
inline constexpr std::string_view kDeleteFailure = "DELETE FROM login_failures WHERE rowid = ?1";
inline constexpr std::string_view kCountFailures =
    "SELECT count(*) FROM login_failures WHERE key = ?1 AND at_ms > ?2";
inline constexpr std::string_view kBlock =
    "INSERT OR REPLACE INTO login_blocks(key, until_ms) VALUES (?1, ?2)";
inline constexpr std::string_view kClearFailures = "DELETE FROM login_failures WHERE key = ?1";
inline constexpr std::string_view kDeleteOldFailures = "DELETE FROM login_failures WHERE at_ms < ?1";
inline constexpr std::string_view kDeleteOldBlocks = "DELETE FROM login_blocks WHERE until_ms < ?1";

inline constexpr std::string_view kListFiles =
    "SELECT name, size, modified_ms, hash, updated_by FROM files WHERE category = ?1 "
    "ORDER BY modified_ms DESC, name";
inline constexpr std::string_view kFileInfo =
    "SELECT name, size, modified_ms, hash, updated_by FROM files WHERE category = ?1 AND name = ?2";
inline constexpr std::string_view kFileRow =
    "SELECT hash, size, modified_ms, updated_by FROM files WHERE category = ?1 AND name = ?2";
inline constexpr std::string_view kInsertFile =
    "INSERT INTO files(category, name, hash, size, modified_ms, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr std::string_view kUpdateFile = "UPDATE files SET hash = ?3, size = ?4, modified_ms = ?5, "
                                                "updated_by = ?6 WHERE category = ?1 AND name = ?2";
inline constexpr std::string_view kDeleteFile = "DELETE FROM files WHERE category = ?1 AND name = ?2";
inline constexpr std::string_view kRenameFile =
    "UPDATE files SET name = ?3 WHERE category = ?1 AND name = ?2";
// Who replaced or deleted a version came later; older data folders get the column on opening.
inline constexpr std::string_view kHasReplacedBy =
    "SELECT 1 FROM pragma_table_info('versions') WHERE name = 'replaced_by'";
inline constexpr std::string_view kAddReplacedBy =
    "ALTER TABLE versions ADD COLUMN replaced_by TEXT NOT NULL DEFAULT ''";
inline constexpr std::string_view kKeepVersion =
    "INSERT INTO versions(category, name, hash, size, modified_ms, updated_by, replaced_ms, reason, "
    "replaced_by) "
    "SELECT category, name, hash, size, modified_ms, updated_by, ?3, ?4, ?5 FROM files "
    "WHERE category = ?1 AND name = ?2";

inline constexpr std::string_view kListVersions =
    "SELECT id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason, replaced_by FROM "
    "versions "
    "WHERE (?1 = '' OR category = ?1) AND (?2 = '' OR name = ?2) ORDER BY id";
inline constexpr std::string_view kFileVersions =
    "SELECT id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason, replaced_by FROM "
    "versions "
    "WHERE category = ?1 AND name = ?2 ORDER BY id DESC";
inline constexpr std::string_view kDeletedFiles =
    "SELECT id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason, replaced_by FROM "
    "versions "
    "WHERE category = ?1 AND reason = 'deleted' ORDER BY id DESC";
inline constexpr std::string_view kVersionById = "SELECT id, category, name, hash, size, modified_ms, "
                                                 "updated_by, replaced_ms, reason, replaced_by FROM versions "
                                                 "WHERE id = ?1";
inline constexpr std::string_view kDropVersion = "DELETE FROM versions WHERE id = ?1";
inline constexpr std::string_view kExpiredVersions = "DELETE FROM versions WHERE replaced_ms < ?1";
inline constexpr std::string_view kHashInUse =
    "SELECT EXISTS(SELECT 1 FROM files WHERE hash = ?1) OR EXISTS(SELECT 1 FROM versions WHERE hash = ?1)";
inline constexpr std::string_view kAllHashes = "SELECT hash FROM files UNION SELECT hash FROM versions";
inline constexpr std::string_view kCountFilesAndVersions =
    "SELECT (SELECT count(*) FROM files), (SELECT count(*) FROM versions)";

} // namespace server::queries
