// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"
#include "server/queries.h"
#include "server/rows.h"

#include <optional>
#include <string>

namespace server {

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

namespace {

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

} // namespace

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

void Service::lock(const Caller &caller, const std::string &category, const std::string &name)
{
    // Only those who may save a file may hold it open for editing.
    checkWritable(Writer{caller.username, caller.admin}, category);
    WriteTransaction tx(m_db, Durability::Normal);
    auto &c = tx.connection();
    const std::int64_t now = this->now();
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

} // namespace server
