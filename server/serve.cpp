// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/serve.h"

#include "server/backup.h"
#include "server/http/transport.h"
#include "server/httpapi.h"
#include "server/metrics.h"
#include "server/observedapi.h"
#include "server/postgres.h"
#include "server/service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <utility>
// (<utility> first: Asio 1.74 uses it without including it.)
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace server {

namespace {

namespace asio = boost::asio;

// The first timed clean-up comes an hour after start, because serve() runs one itself before it
// listens.
constexpr auto kHousekeepingInterval = std::chrono::hours(1);
// Token uses wait in memory until this timer fires, so a crash loses about half a second of them,
// or more if the writes fail.
constexpr auto kCheckpointInterval = std::chrono::milliseconds(500);
// Descriptors kept free of connections for the database, blobs and web-root files.
constexpr rlim_t kSpareDescriptors = 256;

// As many connections as the process may hold descriptors for.
int connectionCeiling()
{
    // The soft limit is raised as far as the hard limit allows before it is counted. With soft
    // 1024 and hard 4096 it becomes 4096, and 4096 - 256 leaves 3840 connections.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 512;
    }
    // When the raise is refused, the second getrlimit still reads the limit in force, so the
    // result never rests on a raise that did not happen.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Small limits are halved, since taking off the whole reserve would leave little or nothing:
    // 400 descriptors give 200 connections, while 1024 give 768.
    const rlim_t usable =
        limit.rlim_cur > 2 * kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : limit.rlim_cur / 2;
    return static_cast<int>(std::min<rlim_t>(usable, 16384));
}

// Runs `work` on the context every `interval` after the last run ended, until the context stops.
class Every
{
public:
    // The first run comes one interval after construction, not at once. The waiting handler holds
    // `this`, so the object can't be copied and must outlive every thread that runs the context.
    Every(asio::io_context &context, std::chrono::steady_clock::duration interval, std::function<void()> work)
        : m_timer(context), m_interval(interval), m_work(std::move(work))
    {
        arm();
    }
    ~Every() = default;
    Every(const Every &) = delete;
    Every &operator=(const Every &) = delete;

private:
    void arm()
    {
        m_timer.expires_after(m_interval);
        m_timer.async_wait([this](const boost::system::error_code &error) {
            if (!error) {
                // The timer is set again only after the work returns, so one Every never overlaps
                // itself, even on a context run by several threads. An exception from the work
                // would skip arm() and leave run(), so the work handles its own errors.
                m_work();
                arm();
            }
        });
    }

    asio::steady_timer m_timer;
    std::chrono::steady_clock::duration m_interval;
    std::function<void()> m_work;
};

} // namespace

// Names other than "localhost" are not resolved and count as not loopback, as does anything
// inet_pton can't read as a dotted IPv4 address.
bool isLoopbackHost(const std::string &host)
{
    if (host == "localhost" || host == "::1") {
        return true;
    }
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return false;
}

// Bad option combinations return 2 before anything is opened; a failure to lock, log or listen
// returns 1. After that the calling thread serves requests, while two background threads run the
// timers and wait for the stop signal, which ends transport->run() and starts the orderly shutdown
// below it.
int serve(const Config &config, const Clock &clock)
{
    sql::setApplicationName("korvane-server serve");
    // Either option alone turns this on, so that half a pair is refused below rather than quietly
    // served as plain HTTP.
    const bool tls = !config.tlsCert.empty() || !config.tlsKey.empty();
    if (tls && (config.tlsCert.empty() || config.tlsKey.empty())) {
        std::fprintf(stderr, "korvane-server: --tls-cert and --tls-key go together\n");
        return 2;
    }
    // A negative port means no metrics listener. The metrics server gets no TLS files, so it may
    // only listen on loopback.
    if (config.metricsPort >= 0 && !isLoopbackHost(config.metricsHost)) {
        std::fprintf(stderr, "korvane-server: --metrics-listen must be a loopback address, not %s\n",
                     config.metricsHost.c_str());
        return 2;
    }
    if (!tls && !config.behindTlsProxy && !isLoopbackHost(config.listenHost)) {
        std::fprintf(stderr,
                     "korvane-server: refusing plain HTTP on %s: passwords would cross the network in the "
                     "clear. Give --tls-cert and --tls-key, or --behind-tls-proxy if a TLS proxy forwards "
                     "to this address.\n",
                     config.listenHost.c_str());
        return 2;
    }

    // The stop signals reach only the background threads, which unblock them: no other thread's
    // system call is ever cut short by one. One that comes before waits, blocked, for them.
    sigset_t stopMask;
    sigemptyset(&stopMask);
    sigaddset(&stopMask, SIGTERM);
    sigaddset(&stopMask, SIGINT);
    // Threads inherit the mask of the thread that starts them, so this must come before anything
    // below can start one.
    pthread_sigmask(SIG_BLOCK, &stopMask, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context background;
    // The handlers must be registered before a background thread unblocks the signals, or a
    // pending SIGTERM would end the process by its default action.
    asio::signal_set stopSignals(background, SIGTERM, SIGINT);

    Config running = config;
    // With this set, authenticate() only notes token uses in memory, so the checkpoint timer below
    // must keep calling writeTokenUses().
    running.backgroundCheckpoints = true;
    Service service(running, clock);
    // Servers that share a PostgreSQL database share its data folder too.
    std::unique_ptr<ServingLock> servingLock;
    try {
        if (!usesPostgres(config)) {
            servingLock = std::make_unique<ServingLock>(config.dataDir);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvane-server: %s\n", error.what());
        return 1;
    }
    // A failed clean-up is reported but does not stop the start, as the hourly timer tries again.
    try {
        service.housekeeping();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvane-server: housekeeping failed: %s\n", error.what());
    }

    // Each layer is handed objects declared before it. Locals are destroyed in reverse order, so a
    // layer is gone before what it was given; keep this order.
    HttpApi api(service);
    Metrics metrics;
    std::unique_ptr<RequestLog> requestLog;
    try {
        requestLog = std::make_unique<RequestLog>(config.requestLog);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvane-server: %s\n", error.what());
        return 1;
    }
    ObservedApi observed(api, metrics, *requestLog);
    MetricsEndpoint metricsEndpoint(service, metrics);
    http::Limits limits;
    limits.ioThreads = config.threads;
    limits.loginThreads = config.loginThreads;
    limits.writeThreads = config.writeThreads;
    limits.checkThreads = config.checkThreads;
    limits.maxConnections = connectionCeiling();
    // Behind a proxy every connection comes from the proxy.
    limits.connectionsPerAddress = config.behindTlsProxy ? 0 : config.connectionsPerAddress;
    limits.admissionTime = config.admission;
    const http::TlsFiles tlsFiles{config.tlsCert, config.tlsKey};
    std::unique_ptr<http::Server> transport;
    std::unique_ptr<http::Server> metricsTransport;
    int port = 0;
    int metricsPort = 0;
    try {
        transport = std::make_unique<http::Server>(observed, limits, tls ? &tlsFiles : nullptr);
        // The raw pointer stays good for as long as metrics are served, because the metrics thread
        // is joined before serve() returns and frees the transport.
        metricsEndpoint.watch(transport.get());
        port = transport->listen(config.listenHost, config.listenPort);
        if (config.metricsPort >= 0) {
            http::Limits small;
            small.ioThreads = 1;
            small.loginThreads = 1;
            small.writeThreads = 1;
            small.checkThreads = 1;
            small.maxConnections = 64;
            small.connectionsPerAddress = 0;
            metricsTransport = std::make_unique<http::Server>(metricsEndpoint, small, nullptr);
            metricsPort = metricsTransport->listen(config.metricsHost, config.metricsPort);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvane-server: %s\n", error.what());
        return 1;
    }

    // This runs on a background thread while the main thread is inside transport->run(). The
    // captured locals outlive it, since those threads are joined before serve() returns.
    stopSignals.async_wait([&](const boost::system::error_code &error, int) {
        if (!error) {
            transport->stop();
            if (metricsTransport) {
                metricsTransport->stop();
            }
        }
    });
    // Uses are written first, so the checkpoint that follows can include them. Each step has its
    // own try, so a failure in one does not skip the other.
    const Every checkpoints(background, kCheckpointInterval, [&service] {
        try {
            service.writeTokenUses();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "korvane-server: noting logins in use failed: %s\n", error.what());
        }
        try {
            service.checkpoint();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "korvane-server: checkpoint failed: %s\n", error.what());
        }
    });
    const Every cleanUps(background, kHousekeepingInterval, [&service] {
        try {
            service.housekeeping();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "korvane-server: housekeeping failed: %s\n", error.what());
        }
    });
    // Two, so that a long clean-up never holds the checkpoints back.
    std::vector<std::thread> backgroundThreads;
    // The signal wait and both timers are already queued here; run() would return at once on a
    // context without work.
    for (int i = 0; i < 2; ++i) {
        backgroundThreads.emplace_back([&background, &stopMask] {
            pthread_sigmask(SIG_UNBLOCK, &stopMask, nullptr);
            background.run();
        });
    }

    std::printf("listening on %s:%d\n", config.listenHost.c_str(), port);
    std::thread metricsServer;
    if (metricsTransport) {
        std::printf("metrics on %s:%d\n", config.metricsHost.c_str(), metricsPort);
        metricsServer = std::thread([&] { metricsTransport->run(); });
    }
    // Into a pipe or file stdout is buffered, and without the flush a program waiting for the
    // "listening on" line would not see it while the server runs.
    std::fflush(stdout);
    transport->run();
    // The signal handler may have stopped the metrics server already, but run() must be made to
    // return before the join, and destroying an unjoined thread would end the process.
    if (metricsTransport) {
        metricsTransport->stop();
        metricsServer.join();
    }
    // This drops waiting timers but does not interrupt work in progress; the joins wait for that,
    // so nothing else uses the service in the last writes.
    background.stop();
    for (auto &thread : backgroundThreads) {
        thread.join();
    }
    // Saves the token uses noted since the last round, which would otherwise be lost with the
    // process. A failure here does not change the exit status.
    try {
        service.writeTokenUses();
        service.checkpoint();
    } catch (...) {
    }
    return 0;
}

} // namespace server
