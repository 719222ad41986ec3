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
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace server {

namespace {

constexpr auto kHousekeepingInterval = std::chrono::hours(1);
constexpr auto kCheckpointInterval = std::chrono::milliseconds(500);
// Descriptors kept free of connections for the database, blobs and web-root files.
constexpr rlim_t kSpareDescriptors = 256;

// As many connections as the process may hold descriptors for.
int connectionCeiling()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 512;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t usable =
        limit.rlim_cur > 2 * kSpareDescriptors ? limit.rlim_cur - kSpareDescriptors : limit.rlim_cur / 2;
    return static_cast<int>(std::min<rlim_t>(usable, 16384));
}

} // namespace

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

int serve(const Config &config, const Clock &clock)
{
    sql::setApplicationName("korvane-server serve");
    const bool tls = !config.tlsCert.empty() || !config.tlsKey.empty();
    if (tls && (config.tlsCert.empty() || config.tlsKey.empty())) {
        std::fprintf(stderr, "korvane-server: --tls-cert and --tls-key go together\n");
        return 2;
    }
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

    // Signals are taken by one thread with sigwait; every thread started below inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Config running = config;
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
    try {
        service.housekeeping();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvane-server: housekeeping failed: %s\n", error.what());
    }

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

    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopping = false;
    const auto isStopping = [&] {
        std::lock_guard lock(stopMutex);
        return stopping;
    };
    std::thread signalWatcher([&] {
        const timespec tick{0, 200 * 1000 * 1000};
        while (!isStopping()) {
            if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
                transport->stop();
                if (metricsTransport) {
                    metricsTransport->stop();
                }
                return;
            }
        }
    });
    std::thread checkpointer([&] {
        std::unique_lock lock(stopMutex);
        while (!stopped.wait_for(lock, kCheckpointInterval, [&] { return stopping; })) {
            lock.unlock();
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
            lock.lock();
        }
    });
    std::thread housekeeper([&] {
        std::unique_lock lock(stopMutex);
        while (!stopped.wait_for(lock, kHousekeepingInterval, [&] { return stopping; })) {
            lock.unlock();
            try {
                service.housekeeping();
            } catch (const std::exception &error) {
                std::fprintf(stderr, "korvane-server: housekeeping failed: %s\n", error.what());
            }
            lock.lock();
        }
    });

    std::printf("listening on %s:%d\n", config.listenHost.c_str(), port);
    std::thread metricsServer;
    if (metricsTransport) {
        std::printf("metrics on %s:%d\n", config.metricsHost.c_str(), metricsPort);
        metricsServer = std::thread([&] { metricsTransport->run(); });
    }
    std::fflush(stdout);
    transport->run();
    if (metricsTransport) {
        metricsTransport->stop();
        metricsServer.join();
    }
    {
        std::lock_guard lock(stopMutex);
        stopping = true;
    }
    stopped.notify_all();
    signalWatcher.join();
    checkpointer.join();
    housekeeper.join();
    try {
        service.writeTokenUses();
        service.checkpoint();
    } catch (...) {
    }
    return 0;
}

} // namespace server
