// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/blobstore.h"

#include "server/crypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace server {

namespace fs = std::filesystem;

namespace {

// Stores blobs as files named by their hash, and replaces files so that a reader sees either the
// old content or the new. Writes go to a temporary in the same folder, which is synced, renamed
// over the target and made durable by syncing the folder. Reads tell a missing blob from a failed
// read, and the clean-up methods remove files only once they reach a given age.
constexpr std::string_view kTempPrefix = ".tmp-";

[[noreturn]] void failErrno(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int fd, std::string_view bytes, const fs::path &path)
{
    // One write may take only part of the bytes: if 4 of 10 go out, the view shrinks to the other
    // 6 and the loop goes on. An interrupted call is simply repeated.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failErrno("write " + path.string());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A temporary file in `folder` holding the bytes, already fsynced and closed.
fs::path writeTemporary(const fs::path &folder, std::string_view bytes)
{
    for (int attempt = 0;; ++attempt) {
        const fs::path temp = folder / (std::string(kTempPrefix) + newToken().substr(0, 16));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // O_EXCL makes a name already in use fail instead of overwriting another writer's
            // file. Attempts 0 to 4 then pick a new name; the sixth collision throws.
            if (errno == EEXIST && attempt < 5) {
                continue;
            }
            failErrno("create " + temp.string());
        }
        try {
            writeAll(fd, bytes, temp);
            if (::fsync(fd) != 0) {
                failErrno("fsync " + temp.string());
            }
        } catch (...) {
            ::close(fd);
            ::unlink(temp.c_str());
            throw;
        }
        // Closing can still report a write error, so the file counts as complete only after it
        // succeeds.
        if (::close(fd) != 0) {
            ::unlink(temp.c_str());
            failErrno("close " + temp.string());
        }
        return temp;
    }
}

// Whether the file holds exactly these bytes: a blob damaged on disk keeps its name and often its
// size, and must not pass for the upload that would repair it.
bool holds(const fs::path &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info
    {
    };
    bool same = ::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == bytes.size();
    char buffer[65536];
    std::size_t at = 0;
    while (same) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // End of file is a match only if every expected byte was compared, which catches a
            // file that shrank after the size check.
            same = got == 0 && at == bytes.size();
            break;
        }
        const auto length = static_cast<std::size_t>(got);
        // The length test comes first to keep memcmp inside `bytes` if the file grew: with 8 of 10
        // bytes matched, a read of 5 exceeds the remaining 2 and ends the comparison.
        same = length <= bytes.size() - at && std::memcmp(buffer, bytes.data() + at, length) == 0;
        at += length;
    }
    ::close(fd);
    return same;
}

} // namespace

void syncFolder(const fs::path &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failErrno("open folder " + folder.string());
    }
    const int rc = ::fsync(fd);
    // close may overwrite errno, so the fsync error is kept for the exception.
    const int savedErrno = errno;
    ::close(fd);
    if (rc != 0) {
        errno = savedErrno;
        failErrno("fsync folder " + folder.string());
    }
}

void writeFileAtomically(const fs::path &target, std::string_view bytes, unsigned int mode)
{
    // A bare file name has an empty parent, meaning the current folder. The temporary must share
    // the target's folder because rename cannot cross file systems.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const fs::path temp = writeTemporary(folder, bytes);
    // The temporary starts as 0600, so its mode is changed before the rename and the target never
    // appears with the wrong one.
    if (mode != 0600 && ::chmod(temp.c_str(), static_cast<mode_t>(mode)) != 0) {
        ::unlink(temp.c_str());
        failErrno("chmod " + temp.string());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        failErrno("rename to " + target.string());
    }
    syncFolder(folder);
}

BlobStore::BlobStore(fs::path folder) : m_folder(std::move(folder))
{
    fs::create_directories(m_folder);
}

bool BlobStore::isHash(std::string_view text)
{
    if (text.size() != 64) {
        return false;
    }
    // Only lowercase hex passes, so a digest has a single file name, and no name can contain a
    // slash or match a temporary's prefix.
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

fs::path BlobStore::pathFor(const std::string &hash) const
{
    if (!isHash(hash)) {
        throw std::runtime_error("not a blob hash");
    }
    return m_folder / hash;
}

bool BlobStore::put(std::string_view bytes, const std::string &hash)
{
    const fs::path target = pathFor(hash);
    // A missing or damaged file fails this test and is rewritten below, so the result is true when
    // bytes were written and false when they were already there.
    if (holds(target, bytes)) {
        // Refresh its time so a clean-up leaves it alone.
        ::utimensat(AT_FDCWD, target.c_str(), nullptr, 0);
        return false;
    }
    const fs::path temp = writeTemporary(m_folder, bytes);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        failErrno("rename blob " + target.string());
    }
    syncFolder(m_folder);
    return true;
}

std::optional<std::string> BlobStore::read(const std::string &hash) const
{
    const fs::path path = pathFor(hash);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        failErrno("open blob " + path.string());
    }
    std::string out;
    struct stat info
    {
    };
    // The size only saves reallocations; the loop below reads to end of file whatever fstat
    // reported.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        out.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int savedErrno = errno;
            ::close(fd);
            errno = savedErrno;
            failErrno("read blob " + path.string());
        }
        if (got == 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return out;
}

http::FileHandle BlobStore::open(const std::string &hash) const
{
    const fs::path path = pathFor(hash);
    http::FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A missing blob comes back as a handle that is not open, which callers must check; other
    // failures throw.
    if (!file.isOpen() && errno != ENOENT) {
        failErrno("open blob " + path.string());
    }
    return file;
}

bool BlobStore::exists(const std::string &hash) const
{
    std::error_code ec;
    // File system errors count as absent, but a malformed hash still throws from pathFor.
    return fs::is_regular_file(pathFor(hash), ec);
}

std::string BlobStore::verify(const std::string &hash) const
{
    // Loads the whole blob into memory to hash it. An empty result means it matched, while a read
    // error other than a missing file throws.
    const auto bytes = read(hash);
    if (!bytes) {
        return "missing";
    }
    if (sha256Hex(*bytes) != hash) {
        return "content does not match its hash";
    }
    return {};
}

void BlobStore::removeIfStale(const std::string &hash, std::chrono::seconds grace) const
{
    const fs::path path = pathFor(hash);
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        return;
    }
    // With a grace of 3600, a file 3599 seconds old stays and one of 3600 goes. put renews the
    // time of a blob it already holds, which restarts this wait.
    if (::time(nullptr) - info.st_mtime < grace.count()) {
        return;
    }
    ::unlink(path.c_str());
}

void BlobStore::removeStaleTemporaries(std::chrono::seconds grace) const
{
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(m_folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kTempPrefix)) {
            continue;
        }
        struct stat info
        {
        };
        // The age test spares temporaries that a writer may still be filling or about to rename.
        if (::stat(entry.path().c_str(), &info) == 0 && ::time(nullptr) - info.st_mtime >= grace.count()) {
            ::unlink(entry.path().c_str());
        }
    }
}

} // namespace server
