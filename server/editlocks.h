// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/database.h"
#include "server/locktable.h"
#include "server/service.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace server {

// Who holds a file open for editing. One server on SQLite keeps the locks in its memory, so a
// renewal costs no disk write; servers that share a PostgreSQL database keep them in a table there,
// so that at most one window holds a file whichever server it asks.
//
// take, release, releaseForOthers, liveCount and dropLapsed are whole operations; a delete or
// rename holds change() from its decision to its commit and calls drop or move within it. The
// others belong to a write transaction that reads or decides on locks: it calls hold() before its
// first check and keeps the guard until it has committed.
class EditLocks
{
public:
    virtual ~EditLocks() = default;

    // Grants or renews the caller's lock on an existing file: "not_found" without one, "locked"
    // while another window holds it.
    virtual void take(sql::Database &database, const Caller &caller, const std::string &category,
                      const std::string &name, std::int64_t now, std::int64_t expiresMs) = 0;
    // Only the holding window releases it.
    virtual void release(sql::Database &database, const Caller &caller, const std::string &category,
                         const std::string &name) = 0;
    // An administrator's release of whoever holds the file ("not_found" without one): that window's
    // next renewal is refused with "locked", naming `by`, instead of quietly taking the file again.
    virtual void releaseForOthers(sql::Database &database, const std::string &category,
                                  const std::string &name, const std::string &by, std::int64_t now) = 0;
    [[nodiscard]] virtual std::size_t liveCount(sql::Database &database, std::int64_t now) = 0;
    virtual void dropLapsed(sql::Database &database, std::int64_t now) = 0;

    // Marks files as going while a delete or rename of them commits; ends with the guard.
    class Change
    {
    public:
        virtual ~Change() = default;
    };
    // A delete or rename decides on the lock of names.front(): "locked" unless nobody or this very
    // window holds it, or while another change of one of the names is under way. Until the guard
    // ends (after the commit) no lock is granted on any of the names.
    [[nodiscard]] virtual std::unique_ptr<Change> change(sql::Connection &connection, const Caller &caller,
                                                         const std::string &category,
                                                         std::vector<std::string> names,
                                                         std::int64_t now) = 0;

    [[nodiscard]] virtual std::unique_lock<std::mutex> hold() = 0;
    // "locked" unless nobody or this very window holds the file.
    virtual void refuseIfHeldByOther(sql::Connection &connection, const Caller &caller,
                                     const std::string &category, const std::string &name,
                                     std::int64_t now) = 0;
    // Sets the file's openBy, openSinceMs and lockRenewedMs from its live lock, if any.
    virtual void fill(sql::Connection &connection, const std::string &category, FileInfo &file,
                      std::int64_t now) = 0;
    // A category's files, newest first, each with its live lock's holder as fill() sets it.
    [[nodiscard]] virtual std::vector<FileInfo> listFiles(sql::Connection &connection,
                                                          const std::string &category, std::int64_t now) = 0;
    virtual void drop(sql::Connection &connection, const std::string &category, const std::string &name) = 0;
    // The caller's own lock follows a renamed file; a lock on the new name from before does not stay.
    virtual void move(sql::Connection &connection, const std::string &category, const std::string &name,
                      const std::string &newName) = 0;
    virtual void dropUser(sql::Connection &connection, std::int64_t userId) = 0;
};

[[nodiscard]] std::unique_ptr<EditLocks> makeEditLocks(sql::Engine engine);

} // namespace server
