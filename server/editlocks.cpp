// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/editlocks.h"

#include "server/apierror.h"
#include "server/queries.h"
#include "server/rows.h"

#include <chrono>
#include <map>
#include <stdexcept>

namespace server {

using namespace queries;
using sql::Statement;

namespace {

// Keeps the edit locks on files, by category and name, in two forms that makeEditLocks() chooses
// between. A holder is a user id and client id together, and a lock lapses unless take() renews
// it. MemoryEditLocks keeps them in this process: m_mutex guards the lock table and m_going, the
// names a delete or rename is busy with. DatabaseEditLocks keeps them as rows and relies on row
// locks of the caller's transaction. A delete or rename calls change() first and keeps the
// returned object until its commit is over, so that no lock slips in between.
class MemoryEditLocks final : public EditLocks
{
public:
    // Grants or renews after four checks in a fixed order: the file exists, no release mark waits
    // for this window, no delete or rename has the name, and no other window holds it. The mark
    // comes before the holder check because a released file may have no holder left, and the last
    // check alone would let the window back in.
    void take(sql::Database &database, const Caller &caller, const std::string &category,
              const std::string &name, std::int64_t now, std::int64_t expiresMs) override
    {
        // Held while the file is looked up: a delete decides and commits under it too, so no lock
        // is granted on a file that is going.
        const std::lock_guard guard(m_mutex);
        {
            // The inner scope gives the connection back to the pool once the file is known to
            // exist; the table work below needs none.
            auto connection = database.connection();
            if (!fileExists(*connection, category, name)) {
                throw ApiError("not_found");
            }
        }
        // An administrator released this window's lock: its editor must hear so, not quietly get
        // the file back (someone else may have saved it meanwhile).
        if (auto by = m_table.takeReleaseMark(category, name, caller.userId, caller.clientId)) {
            throw ApiError("locked", *by, std::string(kReleasedReason));
        }
        // The caller is not compared here: even the window that holds the lock, or the user doing
        // the delete, is refused until the mark goes.
        if (const auto going = m_going.find({category, name}); going != m_going.end()) {
            throw ApiError("locked", going->second);
        }
        refuse(caller, category, name, now);
        m_table.take(category, name,
                     LockTable::Holder{caller.userId, caller.clientId, caller.username, expiresMs, 0, 0},
                     now);
    }
    // Takes the mutex before looking at the database, in the same order as take(), so a delete
    // cannot slip between the check and the release.
    void releaseForOthers(sql::Database &database, const std::string &category, const std::string &name,
                          const std::string &by, std::int64_t now) override
    {
        const std::lock_guard guard(m_mutex);
        {
            auto connection = database.connection();
            if (!fileExists(*connection, category, name)) {
                throw ApiError("not_found");
            }
        }
        static_cast<void>(m_table.releaseForOthers(category, name, by, now));
    }
    // Does not ask whether the file exists, so giving up the lock of a deleted file raises no
    // "not_found".
    void release(sql::Database &, const Caller &caller, const std::string &category,
                 const std::string &name) override
    {
        const std::lock_guard guard(m_mutex);
        m_table.release(category, name, caller.userId, caller.clientId);
    }
    std::size_t liveCount(sql::Database &, std::int64_t now) override
    {
        const std::lock_guard guard(m_mutex);
        return m_table.liveCount(now);
    }
    void dropLapsed(sql::Database &, std::int64_t now) override
    {
        const std::lock_guard guard(m_mutex);
        m_table.dropLapsed(now);
    }

    // Checks first and marks second under one hold of the mutex. `names` must not be empty, as
    // names.front() is read. Only that first name is checked for a holder: with names "a" and "b",
    // another window holding "a" refuses the change, while one holding "b" does not. Each name is
    // checked against changes already under way.
    std::unique_ptr<Change> change(sql::Connection &, const Caller &caller, const std::string &category,
                                   std::vector<std::string> names, std::int64_t now) override
    {
        const std::lock_guard guard(m_mutex);
        for (const auto &name : names) {
            if (const auto going = m_going.find({category, name}); going != m_going.end()) {
                throw ApiError("locked", going->second);
            }
        }
        // Refused before anything is marked: only the caller's own window may hold the file.
        refuse(caller, category, names.front(), now);
        for (const auto &name : names) {
            m_going.emplace(std::pair{category, name}, caller.username);
        }
        // The marks outlast this hold of the mutex. Until the returned object is destroyed, take()
        // answers "locked" for these names.
        return std::make_unique<Going>(*this, category, std::move(names));
    }
    // Hands m_mutex itself to the caller. It is not recursive, so the thread that owns the result
    // must not call methods that lock it, such as take(), change(), listFiles(), drop() or move(),
    // nor destroy a Change from change(). refuseIfHeldByOther(), fill() and dropUser() take no
    // lock and can run under it.
    std::unique_lock<std::mutex> hold() override { return std::unique_lock(m_mutex); }
    // Reads m_table without locking, so the caller must already own m_mutex through hold().
    void refuseIfHeldByOther(sql::Connection &, const Caller &caller, const std::string &category,
                             const std::string &name, std::int64_t now) override
    {
        refuse(caller, category, name, now);
    }
    // Needs m_mutex held, as listFiles() does around its calls. With no live holder the three lock
    // fields stay as they came.
    void fill(sql::Connection &, const std::string &category, FileInfo &file, std::int64_t now) override
    {
        if (const LockTable::Holder *holder = m_table.live(category, file.name, now)) {
            file.openBy = holder->username;
            file.openSinceMs = holder->sinceMs;
            file.lockRenewedMs = holder->renewedMs;
        }
    }
    // Reads all rows before taking m_mutex, so renewals do not wait for this query. The holders
    // are therefore looked up slightly later than the rows, and a lock taken in between still
    // shows.
    std::vector<FileInfo> listFiles(sql::Connection &connection, const std::string &category,
                                    std::int64_t now) override
    {
        std::vector<FileInfo> files;
        Statement st(connection, kListFiles);
        st.bind(1, category);
        while (st.step()) {
            files.push_back(FileInfo{st.text(0), st.integer(1), st.integer(2), st.text(3), st.text(4), {}});
        }
        const std::lock_guard guard(m_mutex);
        for (FileInfo &file : files) {
            fill(connection, category, file, now);
        }
        return files;
    }
    void drop(sql::Connection &, const std::string &category, const std::string &name) override
    {
        const std::lock_guard guard(m_mutex);
        m_table.drop(category, name);
    }
    void move(sql::Connection &, const std::string &category, const std::string &name,
              const std::string &newName) override
    {
        const std::lock_guard guard(m_mutex);
        m_table.move(category, name, newName);
    }
    // Changes m_table with no lock of its own, so the caller must own m_mutex through hold().
    void dropUser(sql::Connection &, std::int64_t userId) override { m_table.dropUser(userId); }

private:
    // Needs m_mutex held, since the holder behind the pointer could change or go once it is free.
    // Both ids must match: if user 7 holds the file in client "a", a renewal from 7 and "a"
    // passes, while 7 and "b" is refused with the user's own name.
    void refuse(const Caller &caller, const std::string &category, const std::string &name, std::int64_t now)
    {
        const LockTable::Holder *holder = m_table.live(category, name, now);
        if (holder && !(holder->userId == caller.userId && holder->clientId == caller.clientId)) {
            throw ApiError("locked", holder->username);
        }
    }

    // The files a delete or rename is committing, with the user doing it.
    class Going final : public Change
    {
    public:
        Going(MemoryEditLocks &locks, std::string category, std::vector<std::string> names)
            : m_locks(locks), m_category(std::move(category)), m_names(std::move(names))
        {
        }
        ~Going() override
        {
            // Runs whether the change was committed or left by an exception, so a failed delete
            // does not keep its files refused for ever.
            const std::lock_guard guard(m_locks.m_mutex);
            for (const auto &name : m_names) {
                m_locks.m_going.erase({m_category, name});
            }
        }
        Going(const Going &) = delete;
        Going &operator=(const Going &) = delete;

    private:
        // A reference, so the locks object must outlive each change it hands out.
        MemoryEditLocks &m_locks;
        std::string m_category;
        std::vector<std::string> m_names;
    };

    std::mutex m_mutex;
    LockTable m_table;
    // Keyed by category and file name; the value is the username given to whoever is refused.
    std::map<std::pair<std::string, std::string>, std::string> m_going;
};

class DatabaseEditLocks final : public EditLocks
{
public:
    // Lets one statement try for the lock and, only when it yields no row, asks why: no such file,
    // then a release mark, then another live holder. If none of these explains it, the holder went
    // in between and the next round tries again.
    void take(sql::Database &database, const Caller &caller, const std::string &category,
              const std::string &name, std::int64_t now, std::int64_t expiresMs) override
    {
        // Declared before the statements, so they are released before the connection returns to
        // the pool.
        auto connection = database.connection();
        // A second round only when the other holder let go between the statements.
        for (int round = 0; round < 3; ++round) {
            Statement take(*connection, kTakeLock);
            take.bind(1, category)
                .bind(2, name)
                .bind(3, caller.userId)
                .bind(4, caller.clientId)
                .bind(5, caller.username)
                .bind(6, expiresMs)
                .bind(7, now);
            if (take.step()) {
                return;
            }
            if (!fileExists(*connection, category, name)) {
                throw ApiError("not_found");
            }
            // Released by an administrator: refused once, naming them; the next renewal takes it.
            Statement mark(*connection, kTakeReleaseMark);
            mark.bind(1, category).bind(2, name).bind(3, caller.userId).bind(4, caller.clientId);
            if (mark.step()) {
                throw ApiError("locked", mark.text(0), std::string(kReleasedReason));
            }
            Statement holder(*connection, kLockHolder);
            holder.bind(1, category).bind(2, name).bind(3, now);
            if (holder.step()) {
                throw ApiError("locked", holder.text(2));
            }
        }
        // Reached when three tries got no row and yet found the file, no mark and no live holder.
        // Giving up keeps a request from looping for ever.
        throw std::runtime_error("edit lock: the holder changed three times in a row");
    }
    void release(sql::Database &database, const Caller &caller, const std::string &category,
                 const std::string &name) override
    {
        auto connection = database.connection();
        // The temporary Statement lives until the end of the whole expression, so run() finishes
        // before the statement is released.
        Statement(*connection, kReleaseLock)
            .bind(1, category)
            .bind(2, name)
            .bind(3, caller.userId)
            .bind(4, caller.clientId)
            .run();
    }
    void releaseForOthers(sql::Database &database, const std::string &category, const std::string &name,
                          const std::string &by, std::int64_t now) override
    {
        auto connection = database.connection();
        // Asked separately because run() reports nothing back, and a missing file would otherwise
        // look like a successful release.
        if (!fileExists(*connection, category, name)) {
            throw ApiError("not_found");
        }
        // The row stays, lapsed, with the mark: a renewal waiting on it sees the mark once this commits.
        Statement(*connection, kReleaseForOthers)
            .bind(1, category)
            .bind(2, name)
            .bind(3, by)
            .bind(4, now)
            .run();
    }
    std::size_t liveCount(sql::Database &database, std::int64_t now) override
    {
        auto connection = database.connection();
        Statement count(*connection, kCountLocks);
        count.bind(1, now);
        count.step();
        return static_cast<std::size_t>(count.integer(0));
    }
    // Passes two bounds to one statement: `now` and a point one hour earlier for release marks.
    // With now = 10,000,000 the second is 10,000,000 - 3,600,000 = 6,400,000.
    void dropLapsed(sql::Database &database, std::int64_t now) override
    {
        auto connection = database.connection();
        // A release mark stays an hour, long past its holder's next renewal.
        Statement(*connection, kDropLapsedLocks)
            .bind(1, now)
            .bind(2, now - std::chrono::milliseconds(std::chrono::hours(1)).count())
            .run();
    }

    // The files' row locks do what the memory table's mutex and marks do: a lock waits for the change
    // to commit, then finds the file gone or renamed.
    std::unique_ptr<Change> change(sql::Connection &connection, const Caller &caller,
                                   const std::string &category, std::vector<std::string> names,
                                   std::int64_t now) override
    {
        // Row locks last until the transaction ends, so `connection` must be inside the one that
        // carries out the change. They are taken before the holder is read, in the order of
        // `names`, which must not be empty.
        for (const auto &name : names) {
            Statement(connection, kFileForUpdate).bind(1, category).bind(2, name).run();
        }
        // Asks for the first file's row lock a second time, which PostgreSQL grants at once to the
        // transaction that already has it.
        refuseIfHeldByOther(connection, caller, category, names.front(), now);
        // A plain Change with nothing to undo: there are no marks to erase, and the row locks go
        // with the transaction.
        return std::make_unique<Change>();
    }
    // Owns no mutex, so destroying it unlocks nothing.
    std::unique_lock<std::mutex> hold() override { return {}; }
    void refuseIfHeldByOther(sql::Connection &connection, const Caller &caller, const std::string &category,
                             const std::string &name, std::int64_t now) override
    {
        // The row lock comes before the read of the holder. Read first, the answer could be out of
        // date by the time the caller acts on it.
        Statement(connection, kFileForUpdate).bind(1, category).bind(2, name).run();
        Statement holder(connection, kLockHolder);
        holder.bind(1, category).bind(2, name).bind(3, now);
        // The columns of kLockHolder are read by position: user id, client id, username, then the
        // since and renewed times that fill() uses. take() counts on the same order.
        if (holder.step() && !(holder.integer(0) == caller.userId && holder.text(1) == caller.clientId)) {
            throw ApiError("locked", holder.text(2));
        }
    }
    // Costs a query for each file; listFiles() gets the holders within its own statement instead.
    void fill(sql::Connection &connection, const std::string &category, FileInfo &file,
              std::int64_t now) override
    {
        Statement holder(connection, kLockHolder);
        holder.bind(1, category).bind(2, file.name).bind(3, now);
        if (holder.step()) {
            file.openBy = holder.text(2);
            file.openSinceMs = holder.integer(3);
            file.lockRenewedMs = holder.integer(4);
        }
    }
    // One statement, one round trip: the files and their holders from one snapshot.
    std::vector<FileInfo> listFiles(sql::Connection &connection, const std::string &category,
                                    std::int64_t now) override
    {
        std::vector<FileInfo> files;
        Statement st(connection, kListFilesWithLocks);
        st.bind(1, category).bind(2, now);
        while (st.step()) {
            FileInfo file{st.text(0), st.integer(1), st.integer(2), st.text(3), st.text(4), {}};
            // Column 5 is null when there is no holder to show; the lock fields then keep their
            // defaults.
            if (!st.isNull(5)) {
                file.openBy = st.text(5);
                file.openSinceMs = st.integer(6);
                file.lockRenewedMs = st.integer(7);
            }
            files.push_back(std::move(file));
        }
        return files;
    }
    void drop(sql::Connection &connection, const std::string &category, const std::string &name) override
    {
        Statement(connection, kDropLock).bind(1, category).bind(2, name).run();
    }
    // Clears the new name first, so no row left there can stand beside the one that moves. The
    // last step removes what kMoveLock left under the old name, so the order of the three matters.
    void move(sql::Connection &connection, const std::string &category, const std::string &name,
              const std::string &newName) override
    {
        Statement(connection, kDropLock).bind(1, category).bind(2, newName).run();
        Statement(connection, kMoveLock).bind(1, category).bind(2, name).bind(3, newName).run();
        // A release mark does not follow the file.
        Statement(connection, kDropLock).bind(1, category).bind(2, name).run();
    }
    void dropUser(sql::Connection &connection, std::int64_t userId) override
    {
        Statement(connection, kDropUserLocks).bind(1, userId).run();
    }
};

} // namespace

// PostgreSQL may be shared by several servers, so its locks must lie where all of them look. The
// memory form knows only the locks taken through its own object.
std::unique_ptr<EditLocks> makeEditLocks(sql::Engine engine)
{
    if (engine == sql::Engine::Postgres) {
        return std::make_unique<DatabaseEditLocks>();
    }
    return std::make_unique<MemoryEditLocks>();
}

} // namespace server
