// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/uploadspool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace server {

// Streams a body to disk while hashing it, then offers it as read-only memory. write() appends and
// counts the bytes in m_size, and finish() completes the hash and maps exactly that many for
// bytes() to view. That view dies with the object, whose destructor unmaps it.
UploadSpool::UploadSpool(const std::filesystem::path &folder)
{
    m_fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: a named one, removed at once.
        std::string name = (folder / "upload-XXXXXX").string();
        // mkostemp() fills in the X's within name itself, so unlink() gets the name really made.
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (m_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "make an upload file in " + folder.string());
    }
}

UploadSpool::~UploadSpool()
{
    if (m_map) {
        ::munmap(m_map, m_size);
    }
    ::close(m_fd);
}

bool UploadSpool::write(std::string_view bytes)
{
    m_sha.add(bytes);
    // One call may take only part: if 4 of 10 bytes are written, the loop goes on with the last 6.
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        m_size += static_cast<std::size_t>(written);
    }
    return true;
}

bool UploadSpool::finish()
{
    m_hash = m_sha.finish();
    // mmap() refuses a zero length, so an empty body succeeds unmapped, its hash already set.
    if (m_size == 0) {
        return true;
    }
    void *map = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, m_fd, 0);
    if (map == MAP_FAILED) {
        return false;
    }
    m_map = map;
    return true;
}

std::string_view UploadSpool::bytes() const
{
    return m_map ? std::string_view(static_cast<const char *>(m_map), m_size) : std::string_view();
}

} // namespace server
