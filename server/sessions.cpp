// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"
#include "server/crypto.h"
#include "server/names.h"
#include "server/queries.h"
#include "server/rows.h"
#include "server/slotguard.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace server {

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

namespace {

constexpr auto kTokenTouchInterval = std::chrono::minutes(1);

} // namespace

std::string userKey(const std::string &username)
{
    return "user:" + usernameKey(username);
}

std::string addressKey(const std::string &address)
{
    return "addr:" + address;
}

bool Service::verifyGuarded(const std::string &stored, const std::string &password)
{
    const SlotGuard slot(m_hashSlots);
    return verifyPassword(stored, password);
}

std::string Service::hashGuarded(const std::string &password)
{
    const SlotGuard slot(m_hashSlots);
    return hashPassword(password, m_config.hashCost);
}

Service::Attempt Service::reserveAttempt(std::vector<std::string> keys)
{
    // Deciding and counting in one write transaction: parallel attempts queue here, so no more
    // than the limit ever reach the password, however many arrive at once.
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    const std::int64_t now = this->now();
    for (const auto &key : keys) {
        Statement blocked(c, kActiveBlock);
        blocked.bind(1, key).bind(2, now);
        Statement count(c, kCountFailures);
        count.bind(1, key).bind(2, now - m_config.loginWindow.count());
        count.step();
        if (blocked.step() || count.integer(0) >= m_config.loginFailureLimit) {
            throw ApiError("too_many_attempts");
        }
    }
    Attempt attempt{std::move(keys), {}};
    for (const auto &key : attempt.keys) {
        Statement insert(c, kInsertFailure);
        insert.bind(1, key).bind(2, now);
        insert.step();
        attempt.rows.push_back(insert.integer(0));
    }
    tx.commit();
    return attempt;
}

void Service::attemptFailed(const Attempt &attempt)
{
    const std::int64_t now = this->now();
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    for (const auto &key : attempt.keys) {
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

void Service::attemptSucceeded(sql::Connection &connection, const Attempt &attempt)
{
    for (const std::int64_t row : attempt.rows) {
        Statement(connection, kDeleteFailure).bind(1, row).run();
    }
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
    const Attempt attempt = reserveAttempt(std::move(keys));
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
        attemptFailed(attempt);
        throw ApiError("wrong_login");
    }
    const std::string token = newToken();
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    const std::int64_t now = this->now();
    for (const auto &key : attempt.keys) {
        Statement st(c, kActiveBlock);
        st.bind(1, key).bind(2, now);
        if (st.step()) {
            throw ApiError("too_many_attempts");
        }
    }
    attemptSucceeded(c, attempt);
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
    const std::int64_t now = this->now();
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

} // namespace server
