// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

// Row look-ups and rules the parts of the service share; each is defined beside its concern.

#include "server/database.h"
#include "server/service.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace server {

inline constexpr std::size_t kMaxPasswordBytes = 1024;

struct UserRow
{
    std::int64_t id = 0;
    std::string username;
    std::string passwordHash;
    std::string role;
};

// accounts.cpp
[[nodiscard]] std::optional<UserRow> findUser(sql::Connection &connection, const std::string &username);
void checkPassword(const std::string &password);

// sessions.cpp: the throttling keys.
[[nodiscard]] std::string userKey(const std::string &username);
[[nodiscard]] std::string addressKey(const std::string &address);

// files.cpp
[[nodiscard]] bool fileExists(sql::Connection &connection, const std::string &category,
                              const std::string &name);
// The hash of the file's current version; nullopt when there is no such file.
[[nodiscard]] std::optional<std::string> storedHashOf(sql::Connection &connection,
                                                      const std::string &category, const std::string &name);

// The id of the file called `name`; nullopt when there is no such file.
[[nodiscard]] std::optional<std::int64_t> fileIdOf(sql::Connection &connection, const std::string &category,
                                                   const std::string &name);

struct NewVersion
{
    std::string hash;
    std::int64_t size = 0;
    std::string updatedBy;
};
// Keeps the file's current version as replaced or deleted by `by`.
void keepVersion(sql::Connection &connection, const std::string &category, const std::string &name,
                 const char *reason, const std::string &by, std::int64_t now);
// Makes `version` the file's current one; the version it replaces, if different, is kept as
// replaced by `by`.
void storeVersion(sql::Connection &connection, const std::string &category, const std::string &name,
                  const std::optional<std::string> &storedHash, const NewVersion &version,
                  const std::string &by, std::int64_t now);

} // namespace server
