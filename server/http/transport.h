// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/http/message.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace server::http {

class Engine;

// What one peer may cost the service; the defaults are what korvane-server runs with.
struct Limits
{
    // From the connection's first byte, or the end of the previous answer, to the end of the head.
    std::chrono::milliseconds headDeadline{std::chrono::seconds(10)};
    // Each read of a body; a peer that stops sending for this long is dropped.
    std::chrono::milliseconds bodyReadDeadline{std::chrono::seconds(30)};
    // Past this much time a body must have come at this average rate at least, or it is dropped.
    std::chrono::milliseconds bodyRateGrace{std::chrono::seconds(30)};
    double bodyMinBytesPerSecond = 8 * 1024;
    std::chrono::milliseconds writeDeadline{std::chrono::seconds(60)};
    // After a refusal with a body still coming, how long and how much of an announced body is read
    // and dropped, so that the answer reaches a peer that sends its whole body before it reads.
    std::chrono::milliseconds lingerTime{std::chrono::seconds(10)};
    std::uint64_t lingerBytes = std::uint64_t{256} << 20;
    std::size_t maxHeaderBytes = std::size_t{64} * 1024;
    std::size_t maxHeaderCount = 100;
    // A connection that has not sent a whole head this long after its start, or its last answer,
    // is closed to make room when its address is at its bound or the server at its ceiling.
    std::chrono::milliseconds admissionTime{std::chrono::seconds(2)};
    // Open connections from one address; 0 sets no bound (a proxy in front brings all of them).
    int connectionsPerAddress = 64;
    int maxConnections = 8192;
    // Threads that read, write and run quick requests.
    int ioThreads = 8;
    // Threads of each lane of slow requests (see Lane).
    int loginThreads = 4;
    int writeThreads = 4;
    int checkThreads = 2;
    // After a stop, requests in progress get this long to finish before connections are cut.
    std::chrono::milliseconds stopGrace{std::chrono::seconds(2)};
    // Bytes of requests held in memory across all connections: the read buffers and the bodies
    // read whole, and heads past the few KB each connection has. A body that finds no room waits
    // for some, up to bodyReadDeadline, unread; a head that finds none is refused.
    std::uint64_t maxBufferedBytes = std::uint64_t{256} << 20;
    // What the body rate is measured by; tests move it.
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// What the transport holds at a moment.
struct TransportState
{
    // Of bodies, and of heads past what each connection holds for one of ordinary size; together
    // under Limits::maxBufferedBytes.
    std::uint64_t bufferedBytes = 0;
    std::uint64_t headBytes = 0;
    // Requests whose body waits for room under Limits::maxBufferedBytes.
    std::size_t waitingForBuffer = 0;
};

struct TlsFiles
{
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// HTTP/1.1 over TCP, with or without TLS. Connections waiting on their peer cost only memory;
// the threads are busy only while a request is worked on.
class Server
{
public:
    // Throws std::runtime_error when the TLS files cannot be loaded.
    Server(Handler &handler, Limits limits, const TlsFiles *tls);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // The port listened on (port 0 picks a free one); throws std::runtime_error when binding fails.
    int listen(const std::string &host, int port);
    // Serves until stop(); returns once every connection is closed.
    void run();
    // Safe from any thread, also before run().
    void stop();
    [[nodiscard]] TransportState state() const;

private:
    std::unique_ptr<Engine> m_engine;
};

} // namespace server::http
