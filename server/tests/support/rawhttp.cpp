// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/tests/support/rawhttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace servertest {

// Gives tests a bare TCP connection to a port on the loopback address, and two probes that read a
// process's memory and sockets from /proc. Failure to connect does not throw: it leaves the
// descriptor at -1, and send and receive then return at once. A second flag, m_ended, records that
// the peer has closed or a transfer has failed; from then on nothing more is sent or read. One
// object owns the socket, and a move hands it over.
RawConnection::RawConnection(int port, const std::string &bindAddress)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    // Chooses the address the server sees as the client's. The port stays 0, so the system picks a
    // free one.
    if (!bindAddress.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, bindAddress.c_str(), &local.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            close();
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close();
    }
}

RawConnection::RawConnection(RawConnection &&other) noexcept : m_fd(other.m_fd), m_ended(other.m_ended)
{
    // Leaves the source without a socket, so its destructor does not close the one handed over.
    other.m_fd = -1;
}

RawConnection &RawConnection::operator=(RawConnection &&other) noexcept
{
    // Without this check, assigning an object to itself would close its own socket.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_ended = other.m_ended;
        other.m_fd = -1;
    }
    return *this;
}

RawConnection::~RawConnection()
{
    close();
}

void RawConnection::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// The system may take only part of the data: if 4 of 10 bytes go out, the loop sends the remaining
// 6. MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the test
// program.
bool RawConnection::send(std::string_view bytes)
{
    while (m_fd >= 0 && !m_ended && !bytes.empty()) {
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            m_ended = true;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return m_fd >= 0 && !m_ended;
}

// Collects until `enough` bytes are in, the time is up or the connection ends. It can return more
// than `enough`, because each read is appended whole: asking for 10 may give 65536.
std::string RawConnection::receive(std::chrono::milliseconds wait, std::size_t enough)
{
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (m_fd >= 0 && !m_ended && out.size() < enough) {
        // Clamped at 0 because poll takes a negative timeout as "wait forever".
        const auto left = std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - std::chrono::steady_clock::now())
                                                .count());
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            // With time left, an interrupted or early poll is tried again with the remaining time.
            // At 0 the poll has still looked once for data already there.
            if (left == 0) {
                break;
            }
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_ended = true;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// The colon keeps a field from matching a longer name. A line such as "VmRSS:  5120 kB" gives
// 5120, as stol skips the blanks and stops at the unit. Returns -1 if the process or the field
// does not exist.
long processMemoryKb(int pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

int processSockets(int pid)
{
    std::error_code ec;
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) {
        return -1;
    }
    int sockets = 0;
    for (const auto &fd : fds) {
        // Socket descriptors are links that read like "socket:[12345]". One that was closed since
        // the listing gives an empty path and is not counted.
        sockets += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:") ? 1 : 0;
    }
    return sockets;
}

} // namespace servertest
