// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"
#include "server/crypto.h"
#include "server/editlocks.h"
#include "server/names.h"
#include "server/queries.h"
#include "server/rows.h"

#include <mutex>
#include <string>
#include <vector>

namespace server {

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

namespace {

// Creates, lists, re-passwords and deletes user accounts for Service. Creating a user and
// resetting a password follow the same path: check the input, look the user up on an ordinary
// connection, compute the hash with no transaction open, then look again inside the write
// transaction that stores it. A user's own password change also runs under an Attempt, so that
// wrong guesses are counted. Refusals leave as ApiError, and a change takes effect only at its
// commit.
constexpr std::size_t kMinPasswordChars = 8;

// Compares the exact spelling, so "Admin" and an empty role are refused like any other word.
void checkRole(const std::string &role)
{
    if (role != "admin" && role != "user") {
        throw ApiError("bad_request", "role must be admin or user");
    }
}

} // namespace

void checkPassword(const std::string &password)
{
    // The minimum counts code points, not bytes: eight two-byte letters (16 bytes) pass, while
    // four of them (8 bytes) are too short.
    if (codePointCount(password) < kMinPasswordChars) {
        throw ApiError("weak_password");
    }
    // The maximum counts bytes, because it bounds the input handed to the hash; a password of
    // exactly the limit still passes.
    if (password.size() > kMaxPasswordBytes) {
        throw ApiError("weak_password", "at most 1024 bytes");
    }
}

// Matches on usernameKey, not on the name as typed, so two spellings with the same key find the
// same row. The columns of kUserByKey must stay in the order of UserRow's fields.
std::optional<UserRow> findUser(sql::Connection &connection, const std::string &username)
{
    Statement st(connection, kUserByKey);
    st.bind(1, usernameKey(username));
    if (!st.step()) {
        return std::nullopt;
    }
    return UserRow{st.integer(0), st.text(1), st.text(2), st.text(3)};
}

void Service::initialise(const std::string &admin, const std::string &password)
{
    if (!isValidUsername(admin)) {
        throw ApiError("bad_username");
    }
    checkPassword(password);
    // Hashed before the transaction opens, so that no other writer has to wait for the hash.
    const std::string hash = hashGuarded(password);
    WriteTransaction tx(m_db, Durability::Durable);
    // Asked in the same transaction as the insert, so the answer still holds when the first
    // administrator is written.
    if (Statement(tx.connection(), kHasUsers).step()) {
        throw ApiError("user_exists", "this data folder is set up already");
    }
    Statement(tx.connection(), kInsertUser)
        .bind(1, admin)
        .bind(2, usernameKey(admin))
        .bind(3, hash)
        .bind(4, "admin")
        .bind(5, now())
        .run();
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
        // An early look that spares the hash when the name is taken. The block gives the
        // connection back before hashing starts.
        auto connection = m_db.connection();
        if (findUser(*connection, username)) {
            throw ApiError("user_exists");
        }
    }
    const std::string hash = hashGuarded(password);
    WriteTransaction tx(m_db, Durability::Durable);
    // This second look is the one that decides: another request may have created the same name
    // while this one was hashing.
    if (findUser(tx.connection(), username)) {
        throw ApiError("user_exists");
    }
    Statement(tx.connection(), kInsertUser)
        .bind(1, username)
        .bind(2, usernameKey(username))
        .bind(3, hash)
        .bind(4, role)
        .bind(5, now())
        .run();
    tx.commit();
    // Set only after the commit, so a failed insert leaves the flag as it was. Creating an
    // ordinary user does not touch it.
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
    // A null caller skips this test, as there is no account of its own to protect.
    if (caller && caller->userId == user->id) {
        throw ApiError("cannot_delete_self");
    }
    if (user->role == "admin") {
        Statement admins(c, kCountAdmins);
        admins.step();
        // The count still includes the user being deleted: 2 leaves one administrator, 1 would
        // leave none.
        if (admins.integer(0) <= 1) {
            // Only reachable from the command line: over HTTP the caller is another administrator.
            throw ApiError("bad_request", "the last administrator cannot be deleted");
        }
    }
    // Tokens, locks and the user row go in one transaction, the dependent rows first.
    Statement(c, kDeleteUserTokens).bind(1, user->id).run();
    {
        const auto held = m_locks->hold();
        m_locks->dropUser(c, user->id);
    }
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
    // Looked up again because the user may have been deleted during the hashing; the id used below
    // comes from this row.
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
    // Reserved under both the user and the address before the password is looked at. Each outcome
    // must be reported on it: failed(), or succeeded() inside a transaction and committed() after
    // that transaction's commit.
    Attempt attempt = reserveAttempt({userKey(caller.username), addressKey(address)});
    std::string stored;
    {
        auto connection = m_db.connection();
        Statement st(*connection, kPasswordOf);
        st.bind(1, caller.userId);
        if (!st.step()) {
            // The login was valid when the request came in, but the account has gone since.
            throw ApiError("not_logged_in");
        }
        stored = st.text(0);
    }
    // An overlong old password counts as wrong without being hashed, since the size test comes
    // first.
    if (oldPassword.size() > kMaxPasswordBytes || !verifyGuarded(stored, oldPassword)) {
        // A stolen token must not become a way to guess the password.
        attempt.failed();
        throw ApiError("wrong_password");
    }
    std::string hash;
    try {
        checkPassword(newPassword);
        hash = hashGuarded(newPassword);
    } catch (const ApiError &) {
        // The current password was right: a weak new one is no failed guess.
        WriteTransaction tx(m_db, Durability::Normal);
        attempt.succeeded(tx.connection());
        tx.commit();
        attempt.committed();
        throw;
    }
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    // The cleared attempt, the new hash and the end of the other logins commit together. The
    // caller's own token is spared, so this login goes on.
    attempt.succeeded(c);
    Statement(c, kSetPassword).bind(1, caller.userId).bind(2, hash).run();
    Statement(c, kDeleteOtherTokens).bind(1, caller.userId).bind(2, caller.tokenHash).run();
    tx.commit();
    attempt.committed();
}

} // namespace server
