// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/serve.h"

#include "server/httpapi.h"
#include "server/service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace server {

namespace {

// httplib's own backlog is 5; a burst of clients must queue, not be refused.
constexpr int kBacklog = 512;
constexpr auto kHousekeepingInterval = std::chrono::hours(1);
constexpr auto kCheckpointInterval = std::chrono::milliseconds(500);

// Gives access to the listening socket, which httplib keeps to itself.
template <typename Base> class Listener : public Base
{
public:
    using Base::Base;
    void widenBacklog() { ::listen(this->svr_sock_, kBacklog); }
};

// SO_REUSEADDR only: httplib's default SO_REUSEPORT would let a second server share the port.
void socketOptions(int sock)
{
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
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

int serve(const Config &config)
{
    const bool tls = !config.tlsCert.empty() || !config.tlsKey.empty();
    if (tls && (config.tlsCert.empty() || config.tlsKey.empty())) {
        std::fprintf(stderr, "korvane-server: --tls-cert and --tls-key go together\n");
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
    Service service(running);
    try {
        service.housekeeping();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "korvane-server: housekeeping failed: %s\n", error.what());
    }

    std::unique_ptr<httplib::Server> http;
    if (tls) {
        auto secure =
            std::make_unique<Listener<httplib::SSLServer>>(config.tlsCert.c_str(), config.tlsKey.c_str());
        if (!secure->is_valid()) {
            std::fprintf(stderr, "korvane-server: cannot load the TLS certificate or key\n");
            return 1;
        }
        http = std::move(secure);
    } else {
        http = std::make_unique<Listener<httplib::Server>>();
    }
    const int threads = config.threads;
    http->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http->set_socket_options(socketOptions);
    http->set_tcp_nodelay(true);
    http->set_keep_alive_max_count(1000);
    http->set_keep_alive_timeout(5);
    http->set_read_timeout(30);
    http->set_write_timeout(60);
    // Room for the largest upload; anything bigger is cut off with "too_big" before it is read.
    http->set_payload_max_length(config.maxUploadBytes + std::size_t{1024} * 1024);

    HttpApi api(service);
    api.install(*http);

    int port = config.listenPort;
    if (port == 0) {
        port = http->bind_to_any_port(config.listenHost);
        if (port <= 0) {
            std::fprintf(stderr, "korvane-server: cannot listen on %s\n", config.listenHost.c_str());
            return 1;
        }
    } else if (!http->bind_to_port(config.listenHost, port)) {
        std::fprintf(stderr, "korvane-server: cannot listen on %s:%d\n", config.listenHost.c_str(), port);
        return 1;
    }
    if (tls) {
        static_cast<Listener<httplib::SSLServer> &>(*http).widenBacklog();
    } else {
        static_cast<Listener<httplib::Server> &>(*http).widenBacklog();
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
                // httplib ignores stop() until its accept loop runs; a signal that comes right
                // after the listening line must not be lost.
                while (!http->is_running() && !isStopping()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (!isStopping()) {
                    http->stop();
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
    std::fflush(stdout);
    const bool clean = http->listen_after_bind();
    {
        std::lock_guard lock(stopMutex);
        stopping = true;
    }
    stopped.notify_all();
    signalWatcher.join();
    checkpointer.join();
    housekeeper.join();
    try {
        service.checkpoint();
    } catch (...) {
    }
    return clean ? 0 : 1;
}

} // namespace server
