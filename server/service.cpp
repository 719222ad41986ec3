// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/service.h"

#include "server/apierror.h"
#include "server/crypto.h"
#include "server/names.h"
#include "xlsx/error.h"
#include "xlsx/sheetgrid.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace server {

using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

namespace {

constexpr std::string_view kSchema = R"sql(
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
    reason TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS versions_replaced ON versions(replaced_ms);
CREATE INDEX IF NOT EXISTS versions_hash ON versions(hash);
CREATE TABLE IF NOT EXISTS locks(
    category TEXT NOT NULL,
    name TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    client_id TEXT NOT NULL,
    expires_ms INTEGER NOT NULL,
    PRIMARY KEY (category, name)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS locks_user ON locks(user_id);
CREATE TABLE IF NOT EXISTS login_failures(key TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS login_failures_key ON login_failures(key, at_ms);
CREATE TABLE IF NOT EXISTS login_blocks(key TEXT PRIMARY KEY, until_ms INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR IGNORE INTO meta(key, value) VALUES ('schema', '1');
)sql";

constexpr std::string_view kHasAdmin = "SELECT 1 FROM users WHERE role = 'admin' LIMIT 1";
constexpr std::string_view kCountAdmins = "SELECT count(*) FROM users WHERE role = 'admin'";
constexpr std::string_view kHasUsers = "SELECT 1 FROM users LIMIT 1";
constexpr std::string_view kUserByKey =
    "SELECT id, username, password_hash, role FROM users WHERE name_key = ?1";
constexpr std::string_view kInsertUser =
    "INSERT INTO users(username, name_key, password_hash, role, created_ms) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kListUsers = "SELECT username, role FROM users ORDER BY name_key";
constexpr std::string_view kDeleteUser = "DELETE FROM users WHERE id = ?1";
constexpr std::string_view kSetPassword = "UPDATE users SET password_hash = ?2 WHERE id = ?1";
constexpr std::string_view kPasswordOf = "SELECT password_hash FROM users WHERE id = ?1";

constexpr std::string_view kInsertToken =
    "INSERT INTO tokens(token_hash, user_id, created_ms, last_used_ms) VALUES (?1, ?2, ?3, ?3)";
constexpr std::string_view kTokenSession =
    "SELECT t.user_id, t.last_used_ms, u.username, u.role FROM tokens t JOIN users u ON u.id = t.user_id "
    "WHERE t.token_hash = ?1";
constexpr std::string_view kTouchToken = "UPDATE tokens SET last_used_ms = ?2 WHERE token_hash = ?1";
constexpr std::string_view kDeleteToken = "DELETE FROM tokens WHERE token_hash = ?1";
constexpr std::string_view kDeleteOtherTokens = "DELETE FROM tokens WHERE user_id = ?1 AND token_hash <> ?2";
constexpr std::string_view kDeleteUserTokens = "DELETE FROM tokens WHERE user_id = ?1";
constexpr std::string_view kDeleteIdleTokens = "DELETE FROM tokens WHERE last_used_ms < ?1";

constexpr std::string_view kActiveBlock = "SELECT 1 FROM login_blocks WHERE key = ?1 AND until_ms > ?2";
constexpr std::string_view kInsertFailure = "INSERT INTO login_failures(key, at_ms) VALUES (?1, ?2)";
constexpr std::string_view kCountFailures =
    "SELECT count(*) FROM login_failures WHERE key = ?1 AND at_ms > ?2";
constexpr std::string_view kBlock = "INSERT OR REPLACE INTO login_blocks(key, until_ms) VALUES (?1, ?2)";
constexpr std::string_view kClearFailures = "DELETE FROM login_failures WHERE key = ?1";
constexpr std::string_view kDeleteOldFailures = "DELETE FROM login_failures WHERE at_ms < ?1";
constexpr std::string_view kDeleteOldBlocks = "DELETE FROM login_blocks WHERE until_ms < ?1";

constexpr std::string_view kListFiles =
    "SELECT f.name, f.size, f.modified_ms, f.hash, f.updated_by, "
    "COALESCE((SELECT u.username FROM locks l JOIN users u ON u.id = l.user_id "
    "WHERE l.category = f.category AND l.name = f.name AND l.expires_ms > ?2), '') "
    "FROM files f WHERE f.category = ?1 ORDER BY f.modified_ms DESC, f.name";
constexpr std::string_view kFileInfo =
    "SELECT f.name, f.size, f.modified_ms, f.hash, f.updated_by, "
    "COALESCE((SELECT u.username FROM locks l JOIN users u ON u.id = l.user_id "
    "WHERE l.category = f.category AND l.name = f.name AND l.expires_ms > ?3), '') "
    "FROM files f WHERE f.category = ?1 AND f.name = ?2";
constexpr std::string_view kFileRow =
    "SELECT hash, size, modified_ms, updated_by FROM files WHERE category = ?1 AND name = ?2";
constexpr std::string_view kInsertFile =
    "INSERT INTO files(category, name, hash, size, modified_ms, updated_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kUpdateFile = "UPDATE files SET hash = ?3, size = ?4, modified_ms = ?5, "
                                         "updated_by = ?6 WHERE category = ?1 AND name = ?2";
constexpr std::string_view kDeleteFile = "DELETE FROM files WHERE category = ?1 AND name = ?2";
constexpr std::string_view kRenameFile = "UPDATE files SET name = ?3 WHERE category = ?1 AND name = ?2";
constexpr std::string_view kKeepVersion =
    "INSERT INTO versions(category, name, hash, size, modified_ms, updated_by, replaced_ms, reason) "
    "SELECT category, name, hash, size, modified_ms, updated_by, ?3, ?4 FROM files "
    "WHERE category = ?1 AND name = ?2";

constexpr std::string_view kLockHolder =
    "SELECT l.user_id, l.client_id, l.expires_ms, u.username FROM locks l JOIN users u ON u.id = l.user_id "
    "WHERE l.category = ?1 AND l.name = ?2";
constexpr std::string_view kTakeLock = "INSERT OR REPLACE INTO locks(category, name, user_id, client_id, "
                                       "expires_ms) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kReleaseLock =
    "DELETE FROM locks WHERE category = ?1 AND name = ?2 AND user_id = ?3 AND client_id = ?4";
constexpr std::string_view kDropLocks = "DELETE FROM locks WHERE category = ?1 AND name = ?2";
constexpr std::string_view kMoveLock = "UPDATE locks SET name = ?3 WHERE category = ?1 AND name = ?2";
constexpr std::string_view kDropUserLocks = "DELETE FROM locks WHERE user_id = ?1";
constexpr std::string_view kDropLapsedLocks = "DELETE FROM locks WHERE expires_ms < ?1";

constexpr std::string_view kListVersions =
    "SELECT id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason FROM versions "
    "WHERE (?1 = '' OR category = ?1) AND (?2 = '' OR name = ?2) ORDER BY id";
constexpr std::string_view kVersionById =
    "SELECT id, category, name, hash, size, modified_ms, updated_by, replaced_ms, reason FROM versions "
    "WHERE id = ?1";
constexpr std::string_view kExpiredVersions = "DELETE FROM versions WHERE replaced_ms < ?1";
constexpr std::string_view kHashInUse =
    "SELECT EXISTS(SELECT 1 FROM files WHERE hash = ?1) OR EXISTS(SELECT 1 FROM versions WHERE hash = ?1)";
constexpr std::string_view kAllHashes = "SELECT hash FROM files UNION SELECT hash FROM versions";

constexpr auto kTokenTouchInterval = std::chrono::minutes(1);
// A blob younger than this may belong to a writer that has not committed yet.
constexpr auto kBlobGrace = std::chrono::hours(1);
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMinPasswordChars = 8;

std::string userKey(const std::string &username)
{
    return "user:" + usernameKey(username);
}

std::string addressKey(const std::string &address)
{
    return "addr:" + address;
}

void checkPassword(const std::string &password)
{
    if (codePointCount(password) < kMinPasswordChars) {
        throw ApiError("weak_password");
    }
    if (password.size() > kMaxPasswordBytes) {
        throw ApiError("weak_password", "at most 1024 bytes");
    }
}

void checkRole(const std::string &role)
{
    if (role != "admin" && role != "user") {
        throw ApiError("bad_request", "role must be admin or user");
    }
}

struct Holder
{
    std::int64_t userId = 0;
    std::string clientId;
    std::int64_t expiresMs = 0;
    std::string username;
};

std::optional<Holder> lockHolder(sql::Connection &connection, const std::string &category,
                                 const std::string &name)
{
    Statement st(connection, kLockHolder);
    st.bind(1, category).bind(2, name);
    if (!st.step()) {
        return std::nullopt;
    }
    return Holder{st.integer(0), st.text(1), st.integer(2), st.text(3)};
}

// "locked" unless nobody or this very window holds the file.
void refuseIfHeldByOther(sql::Connection &connection, const Caller &caller, const std::string &category,
                         const std::string &name, std::int64_t now)
{
    const auto holder = lockHolder(connection, category, name);
    if (holder && holder->expiresMs > now &&
        !(holder->userId == caller.userId && holder->clientId == caller.clientId)) {
        throw ApiError("locked", holder->username);
    }
}

bool fileExists(sql::Connection &connection, const std::string &category, const std::string &name)
{
    Statement st(connection, kFileRow);
    st.bind(1, category).bind(2, name);
    return st.step();
}

struct UserRow
{
    std::int64_t id = 0;
    std::string username;
    std::string passwordHash;
    std::string role;
};

std::optional<UserRow> findUser(sql::Connection &connection, const std::string &username)
{
    Statement st(connection, kUserByKey);
    st.bind(1, usernameKey(username));
    if (!st.step()) {
        return std::nullopt;
    }
    return UserRow{st.integer(0), st.text(1), st.text(2), st.text(3)};
}

VersionInfo versionFrom(const Statement &st)
{
    return VersionInfo{st.integer(0), st.text(1), st.text(2),    st.text(3), st.integer(4),
                       st.integer(5), st.text(6), st.integer(7), st.text(8)};
}

} // namespace

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTime(std::int64_t ms)
{
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

Service::Service(Config config)
    : m_config(std::move(config)),
      m_blobs((std::filesystem::create_directories(m_config.dataDir), blobFolder(m_config))),
      m_db(databasePath(m_config), m_config.backgroundCheckpoints)
{
    {
        WriteTransaction tx(m_db, Durability::Durable);
        tx.connection().exec(kSchema);
        tx.commit();
    }
}

bool Service::isSetUp()
{
    if (m_setUp.load()) {
        return true;
    }
    auto connection = m_db.connection();
    Statement st(*connection, kHasAdmin);
    if (st.step()) {
        m_setUp.store(true);
        return true;
    }
    return false;
}

void Service::initialise(const std::string &admin, const std::string &password)
{
    if (!isValidUsername(admin)) {
        throw ApiError("bad_username");
    }
    checkPassword(password);
    const std::string hash = hashGuarded(password);
    WriteTransaction tx(m_db, Durability::Durable);
    if (Statement(tx.connection(), kHasUsers).step()) {
        throw ApiError("user_exists", "this data folder is set up already");
    }
    Statement(tx.connection(), kInsertUser)
        .bind(1, admin)
        .bind(2, usernameKey(admin))
        .bind(3, hash)
        .bind(4, "admin")
        .bind(5, nowMs())
        .run();
    tx.commit();
}

bool Service::verifyGuarded(const std::string &stored, const std::string &password)
{
    m_hashSlots.acquire();
    const bool ok = verifyPassword(stored, password);
    m_hashSlots.release();
    return ok;
}

std::string Service::hashGuarded(const std::string &password)
{
    m_hashSlots.acquire();
    try {
        std::string hash = hashPassword(password, m_config.hashCost);
        m_hashSlots.release();
        return hash;
    } catch (...) {
        m_hashSlots.release();
        throw;
    }
}

void Service::throttleCheck(const std::vector<std::string> &keys)
{
    auto connection = m_db.connection();
    const std::int64_t now = nowMs();
    for (const auto &key : keys) {
        Statement st(*connection, kActiveBlock);
        st.bind(1, key).bind(2, now);
        if (st.step()) {
            throw ApiError("too_many_attempts");
        }
    }
}

void Service::recordFailure(const std::vector<std::string> &keys)
{
    const std::int64_t now = nowMs();
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    for (const auto &key : keys) {
        Statement(c, kInsertFailure).bind(1, key).bind(2, now).run();
        Statement count(c, kCountFailures);
        count.bind(1, key).bind(2, now - m_config.loginWindow.count());
        count.step();
        if (count.integer(0) >= m_config.loginFailureLimit) {
            Statement(c, kBlock).bind(1, key).bind(2, now + m_config.loginBlock.count()).run();
            Statement(c, kClearFailures).bind(1, key).run();
        }
    }
    tx.commit();
}

LoginResult Service::login(const std::string &username, const std::string &password,
                           const std::string &address)
{
    // A name no account can have is no throttling key: it may be megabytes long, and each
    // refused login would store it.
    const bool plausible = isValidUsername(username);
    std::vector<std::string> keys{addressKey(address)};
    if (plausible) {
        keys.insert(keys.begin(), userKey(username));
    }
    throttleCheck(keys);
    std::optional<UserRow> user;
    if (plausible) {
        auto connection = m_db.connection();
        user = findUser(*connection, username);
    }
    // The same work whether or not the name exists, so timing does not tell names apart.
    std::call_once(m_dummyOnce,
                   [this] { m_dummyHash = hashPassword("not anyone's password", m_config.hashCost); });
    const bool ok = password.size() <= kMaxPasswordBytes &&
                    verifyGuarded(user ? user->passwordHash : m_dummyHash, password) && user.has_value();
    if (!ok) {
        recordFailure(keys);
        throw ApiError("wrong_login");
    }
    const std::string token = newToken();
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    const std::int64_t now = nowMs();
    for (const auto &key : keys) {
        Statement st(c, kActiveBlock);
        st.bind(1, key).bind(2, now);
        if (st.step()) {
            throw ApiError("too_many_attempts");
        }
    }
    Statement(c, kClearFailures).bind(1, userKey(username)).run();
    Statement(c, kInsertToken).bind(1, sha256Hex(token)).bind(2, user->id).bind(3, now).run();
    tx.commit();
    return LoginResult{token, UserInfo{user->username, user->role}};
}

std::optional<Caller> Service::authenticate(const std::string &token, const std::string &clientId)
{
    if (token.empty() || token.size() > 256) {
        return std::nullopt;
    }
    const std::string tokenHash = sha256Hex(token);
    const std::int64_t now = nowMs();
    Caller caller;
    std::int64_t lastUsed = 0;
    {
        auto connection = m_db.connection();
        Statement st(*connection, kTokenSession);
        st.bind(1, tokenHash);
        if (!st.step()) {
            return std::nullopt;
        }
        caller = Caller{st.integer(0), st.text(2), st.text(3) == "admin", clientId, tokenHash};
        lastUsed = st.integer(1);
    }
    if (now - lastUsed > m_config.tokenIdle.count()) {
        WriteTransaction tx(m_db, Durability::Normal);
        Statement(tx.connection(), kDeleteToken).bind(1, tokenHash).run();
        tx.commit();
        return std::nullopt;
    }
    // Touching on every request would make every read a write; a tenth of the idle time, at most a
    // minute, is precise enough.
    const std::int64_t touchEvery = std::min<std::int64_t>(
        std::chrono::milliseconds(kTokenTouchInterval).count(), m_config.tokenIdle.count() / 10);
    if (now - lastUsed > touchEvery) {
        WriteTransaction tx(m_db, Durability::Normal);
        Statement(tx.connection(), kTouchToken).bind(1, tokenHash).bind(2, now).run();
        tx.commit();
    }
    return caller;
}

void Service::logout(const Caller &caller)
{
    WriteTransaction tx(m_db, Durability::Normal);
    Statement(tx.connection(), kDeleteToken).bind(1, caller.tokenHash).run();
    tx.commit();
}

std::vector<UserInfo> Service::users()
{
    auto connection = m_db.connection();
    Statement st(*connection, kListUsers);
    std::vector<UserInfo> out;
    while (st.step()) {
        out.push_back(UserInfo{st.text(0), st.text(1)});
    }
    return out;
}

void Service::createUser(const std::string &username, const std::string &password, const std::string &role)
{
    if (!isValidUsername(username)) {
        throw ApiError("bad_username");
    }
    checkPassword(password);
    checkRole(role);
    {
        auto connection = m_db.connection();
        if (findUser(*connection, username)) {
            throw ApiError("user_exists");
        }
    }
    const std::string hash = hashGuarded(password);
    WriteTransaction tx(m_db, Durability::Durable);
    if (findUser(tx.connection(), username)) {
        throw ApiError("user_exists");
    }
    Statement(tx.connection(), kInsertUser)
        .bind(1, username)
        .bind(2, usernameKey(username))
        .bind(3, hash)
        .bind(4, role)
        .bind(5, nowMs())
        .run();
    tx.commit();
    if (role == "admin") {
        m_setUp.store(true);
    }
}

void Service::deleteUser(const Caller *caller, const std::string &username)
{
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const auto user = findUser(c, username);
    if (!user) {
        throw ApiError("no_such_user");
    }
    if (caller && caller->userId == user->id) {
        throw ApiError("cannot_delete_self");
    }
    if (user->role == "admin") {
        Statement admins(c, kCountAdmins);
        admins.step();
        if (admins.integer(0) <= 1) {
            // Only reachable from the command line: over HTTP the caller is another administrator.
            throw ApiError("bad_request", "the last administrator cannot be deleted");
        }
    }
    Statement(c, kDropUserLocks).bind(1, user->id).run();
    Statement(c, kDeleteUserTokens).bind(1, user->id).run();
    Statement(c, kDeleteUser).bind(1, user->id).run();
    tx.commit();
}

void Service::setPassword(const Caller *caller, const std::string &username, const std::string &password)
{
    checkPassword(password);
    {
        auto connection = m_db.connection();
        if (!findUser(*connection, username)) {
            throw ApiError("no_such_user");
        }
    }
    const std::string hash = hashGuarded(password);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const auto user = findUser(c, username);
    if (!user) {
        throw ApiError("no_such_user");
    }
    Statement(c, kSetPassword).bind(1, user->id).bind(2, hash).run();
    // A reset password ends every login of that user, except the administrator's own request.
    Statement(c, kDeleteOtherTokens)
        .bind(1, user->id)
        .bind(2, caller ? caller->tokenHash : std::string())
        .run();
    tx.commit();
}

void Service::changePassword(const Caller &caller, const std::string &oldPassword,
                             const std::string &newPassword, const std::string &address)
{
    const std::vector<std::string> keys{userKey(caller.username), addressKey(address)};
    throttleCheck(keys);
    std::string stored;
    {
        auto connection = m_db.connection();
        Statement st(*connection, kPasswordOf);
        st.bind(1, caller.userId);
        if (!st.step()) {
            throw ApiError("not_logged_in");
        }
        stored = st.text(0);
    }
    if (oldPassword.size() > kMaxPasswordBytes || !verifyGuarded(stored, oldPassword)) {
        // A stolen token must not become a way to guess the password.
        recordFailure(keys);
        throw ApiError("wrong_password");
    }
    checkPassword(newPassword);
    const std::string hash = hashGuarded(newPassword);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    Statement(c, kSetPassword).bind(1, caller.userId).bind(2, hash).run();
    Statement(c, kDeleteOtherTokens).bind(1, caller.userId).bind(2, caller.tokenHash).run();
    tx.commit();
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
    Statement st(connection, kFileInfo);
    st.bind(1, category).bind(2, name).bind(3, nowMs());
    if (!st.step()) {
        throw ApiError("not_found");
    }
    return FileInfo{st.text(0), st.integer(1), st.integer(2), st.text(3), st.text(4), st.text(5)};
}

std::vector<FileInfo> Service::list(const std::string &category)
{
    checkCategory(category);
    auto connection = m_db.connection();
    Statement st(*connection, kListFiles);
    st.bind(1, category).bind(2, nowMs());
    std::vector<FileInfo> out;
    while (st.step()) {
        out.push_back(FileInfo{st.text(0), st.integer(1), st.integer(2), st.text(3), st.text(4), st.text(5)});
    }
    return out;
}

void Service::lock(const Caller &caller, const std::string &category, const std::string &name)
{
    checkCategory(category);
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    const std::int64_t now = nowMs();
    if (!fileExists(c, category, name)) {
        throw ApiError("not_found");
    }
    refuseIfHeldByOther(c, caller, category, name, now);
    Statement(c, kTakeLock)
        .bind(1, category)
        .bind(2, name)
        .bind(3, caller.userId)
        .bind(4, caller.clientId)
        .bind(5, now + m_config.lockDuration.count())
        .run();
    tx.commit();
}

void Service::unlock(const Caller &caller, const std::string &category, const std::string &name)
{
    checkCategory(category);
    WriteTransaction tx(m_db, Durability::Normal);
    Statement(tx.connection(), kReleaseLock)
        .bind(1, category)
        .bind(2, name)
        .bind(3, caller.userId)
        .bind(4, caller.clientId)
        .run();
    tx.commit();
}

void Service::remove(const Caller &caller, const std::string &category, const std::string &name)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::int64_t now = nowMs();
    if (!fileExists(c, category, name)) {
        throw ApiError("not_found");
    }
    refuseIfHeldByOther(c, caller, category, name, now);
    Statement(c, kKeepVersion).bind(1, category).bind(2, name).bind(3, now).bind(4, "deleted").run();
    Statement(c, kDeleteFile).bind(1, category).bind(2, name).run();
    Statement(c, kDropLocks).bind(1, category).bind(2, name).run();
    tx.commit();
}

void Service::rename(const Caller &caller, const std::string &category, const std::string &name,
                     const std::string &newName)
{
    checkWritable(Writer{caller.username, caller.admin}, category);
    checkFileName(newName);
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::int64_t now = nowMs();
    if (!fileExists(c, category, name)) {
        throw ApiError("not_found");
    }
    refuseIfHeldByOther(c, caller, category, name, now);
    if (newName == name) {
        return;
    }
    if (fileExists(c, category, newName)) {
        throw ApiError("exists");
    }
    Statement(c, kDropLocks).bind(1, category).bind(2, newName).run();
    Statement(c, kRenameFile).bind(1, category).bind(2, name).bind(3, newName).run();
    // The caller's own lock follows the file; another window's lapsed lock does not.
    Statement(c, kMoveLock).bind(1, category).bind(2, name).bind(3, newName).run();
    tx.commit();
}

StoredFile Service::download(const std::string &category, const std::string &name)
{
    checkCategory(category);
    std::string hash;
    {
        auto connection = m_db.connection();
        Statement st(*connection, kFileRow);
        st.bind(1, category).bind(2, name);
        if (!st.step()) {
            throw ApiError("not_found");
        }
        hash = st.text(0);
    }
    if (auto cached = m_cache.find(hash)) {
        return StoredFile{std::move(cached), hash};
    }
    auto bytes = m_blobs.read(hash);
    if (!bytes) {
        throw std::runtime_error("blob " + hash + " is missing");
    }
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    m_cache.insert(hash, shared);
    return StoredFile{std::move(shared), hash};
}

FileInfo Service::upload(const Writer &writer, const Upload &upload)
{
    checkWritable(writer, upload.category);
    checkFileName(upload.name);
    if (m_config.maxUploadBytes == 0) {
        throw ApiError("upload_not_allowed");
    }
    if (upload.bytes.empty()) {
        throw ApiError("empty_file");
    }
    if (upload.bytes.size() > m_config.maxUploadBytes) {
        throw ApiError("too_big");
    }
    try {
        xlsx::checkWorkbook(upload.bytes);
    } catch (const xlsx::Error &error) {
        throw ApiError("not_excel", error.what());
    }
    const std::string hash = sha256Hex(upload.bytes);
    std::shared_lock gcGuard(m_blobGc);
    m_blobs.put(upload.bytes, hash);

    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    const std::int64_t now = nowMs();
    std::optional<std::string> storedHash;
    {
        Statement st(c, kFileRow);
        st.bind(1, upload.category).bind(2, upload.name);
        if (st.step()) {
            storedHash = st.text(0);
        }
    }
    if (storedHash) {
        if (upload.baseHash) {
            if (*upload.baseHash != *storedHash) {
                throw ApiError("changed");
            }
        } else if (!upload.overwrite) {
            throw ApiError("exists");
        }
        if (*storedHash != hash) {
            Statement(c, kKeepVersion)
                .bind(1, upload.category)
                .bind(2, upload.name)
                .bind(3, now)
                .bind(4, "replaced")
                .run();
        }
        Statement(c, kUpdateFile)
            .bind(1, upload.category)
            .bind(2, upload.name)
            .bind(3, hash)
            .bind(4, static_cast<std::int64_t>(upload.bytes.size()))
            .bind(5, now)
            .bind(6, writer.name)
            .run();
    } else {
        Statement(c, kInsertFile)
            .bind(1, upload.category)
            .bind(2, upload.name)
            .bind(3, hash)
            .bind(4, static_cast<std::int64_t>(upload.bytes.size()))
            .bind(5, now)
            .bind(6, writer.name)
            .run();
    }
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
    std::string hash;
    std::int64_t size = 0;
    {
        Statement st(c, kFileRow);
        st.bind(1, std::string(kTemplatesCategory)).bind(2, category + ".xlsx");
        if (!st.step()) {
            throw ApiError("no_template");
        }
        hash = st.text(0);
        size = st.integer(1);
    }
    if (fileExists(c, category, name)) {
        throw ApiError("exists");
    }
    // Content-addressed: the copy names the template's blob, nothing is written to disk.
    Statement(c, kInsertFile)
        .bind(1, category)
        .bind(2, name)
        .bind(3, hash)
        .bind(4, size)
        .bind(5, nowMs())
        .bind(6, writer.name)
        .run();
    FileInfo info = fileInfo(c, category, name);
    tx.commit();
    return info;
}

std::vector<VersionInfo> Service::versions(const std::string &category, const std::string &name)
{
    auto connection = m_db.connection();
    Statement st(*connection, kListVersions);
    st.bind(1, category).bind(2, name);
    std::vector<VersionInfo> out;
    while (st.step()) {
        out.push_back(versionFrom(st));
    }
    return out;
}

FileInfo Service::restore(std::int64_t versionId, const std::string &asName)
{
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    VersionInfo version;
    {
        Statement st(c, kVersionById);
        st.bind(1, versionId);
        if (!st.step()) {
            throw ApiError("not_found", "no such version");
        }
        version = versionFrom(st);
    }
    const std::string name = asName.empty() ? version.name : asName;
    checkFileName(name);
    if (!m_blobs.exists(version.hash)) {
        throw std::runtime_error("the blob of version " + std::to_string(versionId) + " is missing");
    }
    const std::int64_t now = nowMs();
    std::optional<std::string> storedHash;
    {
        Statement st(c, kFileRow);
        st.bind(1, version.category).bind(2, name);
        if (st.step()) {
            storedHash = st.text(0);
        }
    }
    if (storedHash) {
        if (*storedHash != version.hash) {
            Statement(c, kKeepVersion)
                .bind(1, version.category)
                .bind(2, name)
                .bind(3, now)
                .bind(4, "replaced")
                .run();
        }
        Statement(c, kUpdateFile)
            .bind(1, version.category)
            .bind(2, name)
            .bind(3, version.hash)
            .bind(4, version.size)
            .bind(5, now)
            .bind(6, version.updatedBy)
            .run();
    } else {
        Statement(c, kInsertFile)
            .bind(1, version.category)
            .bind(2, name)
            .bind(3, version.hash)
            .bind(4, version.size)
            .bind(5, now)
            .bind(6, version.updatedBy)
            .run();
    }
    FileInfo info = fileInfo(c, version.category, name);
    tx.commit();
    return info;
}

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
    const std::int64_t now = nowMs();
    {
        WriteTransaction tx(m_db, Durability::Normal);
        auto &c = tx.connection();
        Statement(c, kDeleteIdleTokens).bind(1, now - m_config.tokenIdle.count()).run();
        Statement(c, kDropLapsedLocks).bind(1, now).run();
        Statement(c, kDeleteOldFailures).bind(1, now - m_config.loginWindow.count()).run();
        Statement(c, kDeleteOldBlocks).bind(1, now).run();
        if (m_config.retention.count() > 0) {
            const std::int64_t cutoff = now - m_config.retention.count();
            Statement(c, kExpiredVersions).bind(1, cutoff).run();
        }
        tx.commit();
    }
    // Blobs no row names: versions past retention, and uploads refused after their blob was written.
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
