// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/filesteps.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace Update::FileSteps {

// Looks at the name itself with symlink_status, so a dangling link counts as taken; fs::exists
// would follow the link and report it missing.
bool exists(const fs::path &path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// A missing name counts as success and a folder is refused untouched. For the rest the answer
// comes from looking at the name again, not from what fs::remove reports.
bool removeFile(const fs::path &path)
{
    std::error_code error;
    const auto type = fs::symlink_status(path, error).type();
    if (type == fs::file_type::not_found)
        return true;
    if (type == fs::file_type::directory)
        return false;
    fs::remove(path, error);
    // The qualifier is needed: an fs::path argument also brings std::filesystem::exists into the
    // lookup, and an unqualified call would be ambiguous.
    return !FileSteps::exists(path);
}

#ifdef _WIN32

bool replace(const fs::path &from, const fs::path &to)
{
    // Write-through makes each move return only once it has been carried out on the disk.
    constexpr DWORD durably = MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | durably) != 0)
        return true;
    // A file in use (the program that runs, a loaded library) cannot be replaced, only renamed: it
    // moves to a time-stamped ".old" name, which a start after it has ended removes, and `from`
    // takes the name.
    if (!FileSteps::exists(from) || !FileSteps::exists(to))
        return false;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Milliseconds since 1970, as the install stamps the ".old" files it moves aside.
    constexpr std::uint64_t from1601To1970 = 11644473600000;
    // FILETIME counts 100-nanosecond ticks since 1601, split into two 32-bit halves. Dividing by
    // 10000 gives milliseconds: 116444736000000000 ticks become 11644473600000, which less the
    // constant is 0, the start of 1970.
    const std::uint64_t stamp =
        ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000 - from1601To1970;
    // Counts the stamp up until a name is free: with stamp 5000 and "app.exe" it tries
    // "app.exe.5000.old", then "app.exe.5001.old", for at most 16 names.
    for (std::uint64_t attempt = 0; attempt < 16; ++attempt) {
        fs::path aside = to;
        aside += L"." + std::to_wstring(stamp + attempt) + L".old";
        // MOVEFILE_REPLACE_EXISTING is left out on purpose: an earlier ".old" file must make the
        // move fail, not be overwritten.
        if (MoveFileExW(to.c_str(), aside.c_str(), durably) == 0) {
            // Taken by an earlier one in the same millisecond: the next name.
            if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return false;
        }
        if (MoveFileExW(from.c_str(), to.c_str(), durably) != 0)
            return true;
        // The new file did not take the name, so the previous one is moved back; otherwise the
        // program would be left without this file.
        MoveFileExW(aside.c_str(), to.c_str(), durably);
        return false;
    }
    return false;
}

// A plain move without the replace flag, so it fails when `old` is taken; the caller has to clear
// that name first. Afterwards `target` is free, and replace() can succeed with its first move.
bool keepPrevious(const fs::path &target, const fs::path &old)
{
    return MoveFileExW(target.c_str(), old.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool copyWhole(const fs::path &from, const fs::path &to, std::string *error)
{
    // TRUE makes the copy fail when `to` exists, and this path returns without deleting, so a file
    // that was already there survives.
    if (CopyFileW(from.c_str(), to.c_str(), TRUE) == 0) {
        if (error)
            *error = std::system_category().message(static_cast<int>(GetLastError()));
        return false;
    }
    std::error_code code;
    // The second file_size call may clear the error of the first, but a failed call returns the
    // largest value, which then differs from the real size. If both fail the sizes match, and
    // `code` catches it.
    if (fs::file_size(from, code) != fs::file_size(to, code) || code) {
        DeleteFileW(to.c_str());
        if (error)
            *error = "the copy is incomplete";
        return false;
    }
    // CopyFileW leaves the bytes in the system's cache; the journal's next step relies on them being
    // on the disk.
    const HANDLE copy = CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = copy != INVALID_HANDLE_VALUE && FlushFileBuffers(copy) != 0;
    // Read before CloseHandle and DeleteFileW, either of which may overwrite the last error.
    const DWORD failure = GetLastError();
    if (copy != INVALID_HANDLE_VALUE)
        CloseHandle(copy);
    if (!flushed) {
        if (error)
            *error = std::system_category().message(static_cast<int>(failure));
        DeleteFileW(to.c_str());
        return false;
    }
    return true;
}

// Nothing to do here: the moves above already ask for write-through themselves.
void flushFolder(const fs::path &) {}

bool makePrivateFolder(const fs::path &folder, std::string *error)
{
    // Below the user's own profile, which other accounts cannot write.
    std::error_code code;
    fs::create_directories(folder, code);
    if (code && error)
        *error = code.message();
    // A link or junction carries the reparse attribute and is refused. If the attributes cannot be
    // read, the call returns a value with all bits set, so that is refused too.
    return !code && (GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

Handle takeLock(const fs::path &file)
{
    // No sharing: a second opener fails until this handle is closed or the process ends.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<Handle>(handle);
}

// Others may read, rename or delete the file while this handle is open, but not open it for
// writing.
Handle createForAppending(const fs::path &file)
{
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<Handle>(handle);
}

bool writeBytes(Handle handle, const char *data, std::size_t size, std::string *error)
{
    DWORD written = 0;
    if (WriteFile(reinterpret_cast<HANDLE>(handle), data, static_cast<DWORD>(size), &written, nullptr) != 0 &&
        written == size)
        return true;
    if (error)
        *error = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
}

// The flush runs only after a complete write, so true means that these bytes were both written and
// flushed.
bool appendDurably(Handle handle, const std::string &bytes)
{
    DWORD written = 0;
    const auto file = reinterpret_cast<HANDLE>(handle);
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
           written == bytes.size() && FlushFileBuffers(file) != 0;
}

void closeHandle(Handle handle)
{
    if (handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// On failure the length is 0 and the path comes back empty.
fs::path runningProgram()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return fs::path(std::wstring(buffer.data(), length));
}

#else

namespace {

// Owns one descriptor and closes it on every way out of a function. A negative number, as a failed
// open returns, is held but never closed.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same number twice, and by then it may belong to another open file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    // Closing reports a delayed write error (a full disk on some file systems).
    bool close()
    {
        const int fd = m_fd;
        // Cleared before closing, so the destructor does not close the number again, even when
        // close reports an error.
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Always returns false, so callers can report and return in one statement. It reads errno, so call
// it before anything else can change that.
bool fail(std::string *error, const std::string &what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

// Continues after short writes: if 4 of 10 bytes are taken, the next round starts 4 bytes further
// on with 6 left.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // A write that returns 0 sets no errno; the reset lets writeBytes tell that case from a
        // real system error.
        errno = 0;
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

// rename swaps the name atomically, but only within one file system, so `from` has to lie on the
// same one as `to`.
bool replace(const fs::path &from, const fs::path &to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// After the link both names share one file. Replacing `target` by rename leaves `old` with the
// previous content, whereas writing into `target` in place would change both.
bool keepPrevious(const fs::path &target, const fs::path &old)
{
    if (::link(target.c_str(), old.c_str()) == 0)
        return true;
    return copyWhole(target, old);
}

bool copyWhole(const fs::path &from, const fs::path &to, std::string *error)
{
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat source
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &source) != 0)
        return fail(error, "cannot read " + from.string());
    if (!S_ISREG(source.st_mode)) {
        if (error)
            *error = from.string() + " is not a file";
        return false;
    }
    // O_EXCL refuses a name that is taken, and the unlink below is reached only after this open
    // succeeded, so it removes only a file created here. The mask keeps the permission bits alone:
    // mode 0100755 gives 0755.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777));
    if (out.get() < 0)
        return fail(error, "cannot create " + to.string());
    std::vector<char> buffer(256 * 1024);
    off_t copied = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = fail(error, "cannot read " + from.string());
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
            ok = fail(error, "cannot write " + to.string());
            break;
        }
        copied += got;
    }
    // fsync and close can both report write errors that the write calls did not, so the copy
    // counts as good only after both.
    if (ok && (::fsync(out.get()) != 0 || !out.close()))
        ok = fail(error, "cannot write " + to.string());
    // Compares with the size taken at opening: a source of 1000 bytes cut to 900 during the copy
    // ends without a read error and is caught only here.
    if (ok && copied != source.st_size) {
        ok = false;
        if (error)
            *error = from.string() + " changed while it was copied";
    }
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

bool makePrivateFolder(const fs::path &folder, std::string *error)
{
    std::error_code code;
    // The error is not looked at here: without the parent, the mkdir below fails and gives the
    // reason.
    fs::create_directories(folder.parent_path(), code);
    // Another process may take the name between the rename and the next mkdir, so the round is
    // repeated, but at most three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "cannot create " + folder.string());
        // Opened without following a link, then checked and narrowed through that handle, so what is
        // checked is what is used.
        Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info
        {
        };
        // A folder of this user is kept and narrowed if needed: 0755 & 077 is 055, so it is set to
        // 0700, while 0700 passes unchanged.
        if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && info.st_uid == ::geteuid())
            return (info.st_mode & 077) == 0 || ::fchmod(fd.get(), 0700) == 0 ||
                   fail(error, "cannot make " + folder.string() + " private");
        fs::path aside = folder;
        aside += ".moved-" + std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
        // Renaming acts on the link itself, not on its target, and keeps whatever stood there
        // under the new name.
        if (::rename(folder.c_str(), aside.c_str()) != 0)
            return fail(error, folder.string() + " is not this user's folder and cannot be moved away");
    }
    if (error)
        *error = folder.string() + " keeps being replaced";
    return false;
}

// Best effort: a folder that cannot be opened or synced is passed over without a report.
void flushFolder(const fs::path &folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The lock belongs to the open descriptor, so the caller must keep the handle for as long as it
// needs the lock; closeHandle gives it up. The file's content is left alone.
Handle takeLock(const fs::path &file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// There is no O_APPEND: writes follow one another because the position moves on with this one
// handle.
Handle createForAppending(const fs::path &file)
{
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
}

bool writeBytes(Handle handle, const char *data, std::size_t size, std::string *error)
{
    if (writeAll(static_cast<int>(handle), data, size))
        return true;
    // errno is 0 only when write took no bytes without naming an error, see writeAll.
    if (error)
        *error = errno == 0 ? "the disk took no more" : std::strerror(errno);
    return false;
}

bool appendDurably(Handle handle, const std::string &bytes)
{
    const int fd = static_cast<int>(handle);
    return writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
}

void closeHandle(Handle handle)
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

// The kernel's link names the running program; if it cannot be read the path is empty.
fs::path runningProgram()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

#endif

} // namespace Update::FileSteps
