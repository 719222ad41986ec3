// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace servertest {

// A loopback TCP connection that sends bytes exactly as given, for peers no HTTP library would be.
class RawConnection
{
public:
    // `bindAddress` (for example 127.0.0.7) gives the connection a client address of its own.
    explicit RawConnection(int port, const std::string &bindAddress = {});
    ~RawConnection();
    RawConnection(RawConnection &&other) noexcept;
    RawConnection &operator=(RawConnection &&other) noexcept;
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    [[nodiscard]] bool connected() const { return m_fd >= 0; }
    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes);
    // What arrives within `wait`, stopping early at the end of the stream or once `enough` bytes came.
    std::string receive(std::chrono::milliseconds wait, std::size_t enough = SIZE_MAX);
    // True once the server has ended the connection (end of stream or reset).
    [[nodiscard]] bool ended() const { return m_ended; }
    void close();

private:
    int m_fd = -1;
    bool m_ended = false;
};

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long processMemoryKb(int pid, const char *field);
// How many sockets the process holds open; -1 when that cannot be read.
int processSockets(int pid);

} // namespace servertest
