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
#include <cstdio>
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
// A password check takes well under a second; one older than this was cut off by a crash.
constexpr auto kCheckLifetime = std::chrono::minutes(1);
// How long an attempt waits for others in flight to end before it is refused.
constexpr auto kReserveWait = std::chrono::seconds(20);
constexpr auto kReserveRecheck = std::chrono::milliseconds(100);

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

std::optional<Service::Attempt> Service::tryReserve(const std::vector<std::string> &keys)
{
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    const std::int64_t now = this->now();
    bool full = false;
    for (const auto &key : keys) {
        Statement blocked(c, kActiveBlock);
        blocked.bind(1, key).bind(2, now);
        Statement failures(c, kCountFailures);
        failures.bind(1, key).bind(2, now - m_config.loginWindow.count());
        failures.step();
        if (blocked.step() || failures.integer(0) >= m_config.loginFailureLimit) {
            throw ApiError("too_many_attempts");
        }
        // A check abandoned by a crash stops counting after a while.
        Statement checks(c, kCountChecks);
        checks.bind(1, key).bind(2, now - std::chrono::milliseconds(kCheckLifetime).count());
        checks.step();
        full = full || failures.integer(0) + checks.integer(0) >= m_config.loginFailureLimit;
    }
    if (full) {
        return std::nullopt;
    }
    std::vector<std::int64_t> rows;
    for (const auto &key : keys) {
        Statement insert(c, kInsertCheck);
        insert.bind(1, key).bind(2, now);
        insert.step();
        rows.push_back(insert.integer(0));
    }
    tx.commit();
    Attempt attempt(*this, keys);
    attempt.m_rows = std::move(rows);
    return attempt;
}

Service::Attempt Service::reserveAttempt(std::vector<std::string> keys)
{
    // Deciding and counting in one write transaction: however many arrive at once, no more
    // passwords are checked than failures are left before the limit. Further attempts wait for one
    // of those to end rather than being refused, since each may be right.
    const auto until = std::chrono::steady_clock::now() + kReserveWait;
    for (;;) {
        if (auto attempt = tryReserve(keys)) {
            return *std::move(attempt);
        }
        std::unique_lock lock(m_attemptsMutex);
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            throw ApiError("too_many_attempts");
        }
        // Checks of another server sharing the database end unseen: look again now and then.
        m_attemptsEnded.wait_until(lock, std::min(until, now + kReserveRecheck));
    }
}

void Service::attemptEnded()
{
    {
        const std::lock_guard lock(m_attemptsMutex);
    }
    m_attemptsEnded.notify_all();
}

Service::Attempt::Attempt(Attempt &&other) noexcept
    : m_service(other.m_service), m_keys(std::move(other.m_keys)), m_rows(std::move(other.m_rows)),
      m_ended(other.m_ended)
{
    other.m_ended = true;
}

Service::Attempt::~Attempt()
{
    if (!m_ended && !m_rows.empty()) {
        try {
            WriteTransaction tx(m_service->m_db, Durability::Normal);
            for (const std::int64_t row : m_rows) {
                Statement(tx.connection(), kDeleteCheck).bind(1, row).run();
            }
            tx.commit();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "korvane-server: a login check stays counted: %s\n", error.what());
        }
    }
    if (!m_rows.empty()) {
        m_service->attemptEnded();
    }
}

void Service::Attempt::failed()
{
    const std::int64_t now = m_service->now();
    const Config &config = m_service->m_config;
    WriteTransaction tx(m_service->m_db, Durability::Normal);
    auto &c = tx.connection();
    for (const std::int64_t row : m_rows) {
        Statement(c, kDeleteCheck).bind(1, row).run();
    }
    for (const auto &key : m_keys) {
        Statement(c, kInsertFailure).bind(1, key).bind(2, now).step();
        Statement count(c, kCountFailures);
        count.bind(1, key).bind(2, now - config.loginWindow.count());
        count.step();
        if (count.integer(0) >= config.loginFailureLimit) {
            Statement(c, kBlock).bind(1, key).bind(2, now + config.loginBlock.count()).run();
            Statement(c, kClearFailures).bind(1, key).run();
        }
    }
    tx.commit();
    m_ended = true;
}

void Service::Attempt::succeeded(sql::Connection &connection) const
{
    for (const std::int64_t row : m_rows) {
        Statement(connection, kDeleteCheck).bind(1, row).run();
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
    Attempt attempt = reserveAttempt(std::move(keys));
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
        attempt.failed();
        throw ApiError("wrong_login");
    }
    // A hash made at an earlier cost is made again at the current one, so that every account's
    // check costs what the check of a name nobody has costs, and timing tells no names apart.
    std::optional<std::string> rehashed;
    if (needsRehash(user->passwordHash, m_config.hashCost)) {
        rehashed = hashGuarded(password);
    }
    const std::string token = newToken();
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    if (rehashed) {
        Statement(c, kSetPassword).bind(1, user->id).bind(2, *rehashed).run();
    }
    const std::int64_t now = this->now();
    for (const auto &key : attempt.keys()) {
        Statement st(c, kActiveBlock);
        st.bind(1, key).bind(2, now);
        if (st.step()) {
            throw ApiError("too_many_attempts");
        }
    }
    attempt.succeeded(c);
    Statement(c, kClearFailures).bind(1, userKey(username)).run();
    Statement(c, kInsertToken).bind(1, sha256Hex(token)).bind(2, user->id).bind(3, now).run();
    tx.commit();
    attempt.committed();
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
    {
        const std::lock_guard lock(m_usesMutex);
        if (const auto noted = m_tokenUses.find(tokenHash); noted != m_tokenUses.end()) {
            lastUsed = std::max(lastUsed, noted->second);
        }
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
        if (m_config.backgroundCheckpoints) {
            // Written with the others by the server's background thread.
            const std::lock_guard lock(m_usesMutex);
            m_tokenUses[tokenHash] = now;
        } else {
            WriteTransaction tx(m_db, Durability::Normal);
            Statement(tx.connection(), kTouchToken).bind(1, tokenHash).bind(2, now).run();
            tx.commit();
        }
    }
    return caller;
}

void Service::writeTokenUses()
{
    std::map<std::string, std::int64_t> uses;
    {
        const std::lock_guard lock(m_usesMutex);
        if (m_tokenUses.empty()) {
            return;
        }
        uses.swap(m_tokenUses);
    }
    try {
        WriteTransaction tx(m_db, Durability::Normal);
        for (const auto &[tokenHash, usedMs] : uses) {
            Statement(tx.connection(), kTouchToken).bind(1, tokenHash).bind(2, usedMs).run();
        }
        tx.commit();
    } catch (...) {
        // Kept for the next round, unless a newer use was noted meanwhile.
        const std::lock_guard lock(m_usesMutex);
        for (const auto &[tokenHash, usedMs] : uses) {
            auto &kept = m_tokenUses[tokenHash];
            kept = std::max(kept, usedMs);
        }
        throw;
    }
}

void Service::logout(const Caller &caller)
{
    {
        const std::lock_guard lock(m_usesMutex);
        m_tokenUses.erase(caller.tokenHash);
    }
    WriteTransaction tx(m_db, Durability::Normal);
    Statement(tx.connection(), kDeleteToken).bind(1, caller.tokenHash).run();
    tx.commit();
}

} // namespace server
