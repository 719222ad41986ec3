// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// korvane-server under 50 concurrent loopback clients: list, lock and download of a 1 MB
// workbook, beside nginx serving the same file statically in the same run as the machine's
// yardstick; then list and lock again with 200 slow clients dribbling request heads, from
// addresses of their own and then from the measuring clients' own address, and list
// during a burst of 100 logins with real password hashes.
// Goals: download at least 0.9 of nginx's throughput; list and lock p99 under 10 ms, and under
// 50 ms with the slow clients connected or the logins running.
//
//   bench_server [--seconds S] [--clients N] [--rounds R] [--server-threads N]
//                [--only list|lock|download|nginx|slow|same|logins]
//   bench_server --soak S   200 slow clients and 20 clients running list and download for S seconds
//   bench_server --engine postgres ...   the same on a PostgreSQL database the benchmark starts
//   bench_server --cluster yes [--server-cores C] [--seconds S] [--clients N] [--rounds R]
//                each server on C processors of its own (default 2; 0: shared); lock renewals of two servers
//                on one PostgreSQL database behind nginx against one (goal: at least 1.6 times), and
//                list and lock p99 through the two (goal: under 10 ms)
#include "server/tests/support/rawhttp.h"
#include "server/tests/support/testserver.h"

#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Starts servers and nginx as child processes, drives HTTP workloads at them from threads, and
// prints rates, latencies and whether the goals were met. main() reads the options and either
// hands over to runCluster() or sets up one server itself; both build Request callbacks and pass
// them to measure(), which returns one Figures per run. The runs of every round are gathered by
// name and reduced with median() at the end. SlowCrowd and measureDuringLogins() put load on the
// server beside measure(). The temporary folder is created before the processes that use it, so it
// is destroyed after them.
extern char **environ;

using namespace servertest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The result of one measure() run, or of several merged at the end. A workload that was not run
// keeps its zeros, and main() relies on that when it decides whether a ratio can be formed.
struct Figures
{
    std::string label;
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    long failures = 0;
    double megabytesPerSecond = 0;
};

// Binds a socket to port 0 so that the kernel picks an unused loopback port, reads the number back
// and closes the socket, since nginx has to bind that port itself. Returns 0 when the bind or the
// lookup fails.
int freePort()
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(sock, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    const int port = bound ? ntohs(address.sin_port) : 0;
    ::close(sock);
    return port;
}

// One request of a workload on a client's own keep-alive connection; true when it succeeded.
using Request = std::function<bool(httplib::Client &, int client, std::size_t &bytes)>;

// Client i speaks to ports[i % ports.size()].
Figures measure(const std::string &label, const std::vector<int> &ports, int clients, double seconds,
                const Request &request)
{
    // One slot per client, sized before any thread starts. Each thread writes only to its own slot
    // and the slots are read after the join, so no lock is needed; growing the outer vectors while
    // threads run would break that.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::vector<long> failures(static_cast<std::size_t>(clients), 0);
    std::vector<std::size_t> bytes(static_cast<std::size_t>(clients), 0);
    std::atomic<bool> measuring{false};
    std::atomic<bool> done{false};
    // The extra place is for the calling thread: the clock starts only after every client has
    // connected and done its warm-up requests.
    std::barrier ready(clients + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before this function
        // returns.
        threads.emplace_back([&, i] {
            httplib::Client http("127.0.0.1", ports[static_cast<std::size_t>(i) % ports.size()]);
            http.set_keep_alive(true);
            // Paths are sent exactly as the callbacks write them, already encoded: the plus sign
            // in "Month+3.xlsx" stands for a space and must not be rewritten.
            http.set_url_encode(false);
            http.set_read_timeout(30);
            std::size_t ignored = 0;
            // Three uncounted requests open the keep-alive connection and warm up both ends, so
            // that connection set-up stays out of the latencies.
            for (int w = 0; w < 3; ++w) {
                request(http, i, ignored);
            }
            ready.arrive_and_wait();
            auto &mine = latencies[static_cast<std::size_t>(i)];
            while (!done) {
                const auto start = Clock::now();
                std::size_t got = 0;
                const bool ok = request(http, i, got);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                // Looked at when a request ends: one begun before the window but finished inside
                // it counts, one finished after it does not. A failed request still adds its time
                // to the latencies and the rate, so the figures have to be read together with the
                // failure count.
                if (measuring) {
                    mine.push_back(ms);
                    bytes[static_cast<std::size_t>(i)] += got;
                    if (!ok) {
                        ++failures[static_cast<std::size_t>(i)];
                    }
                }
            }
        });
    }
    ready.arrive_and_wait();
    measuring = true;
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Counting stops before the clock is read, and the real elapsed time is used as divisor
    // because the sleep may last longer than asked.
    measuring = false;
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    // Set only after counting has stopped. Each client completes the request it is in, uncounted,
    // before it sees the flag, so a join may wait for a slow answer.
    done = true;
    for (auto &thread : threads) {
        thread.join();
    }
    std::vector<double> all;
    Figures figures;
    figures.label = label;
    std::size_t totalBytes = 0;
    for (int i = 0; i < clients; ++i) {
        all.insert(all.end(), latencies[static_cast<std::size_t>(i)].begin(),
                   latencies[static_cast<std::size_t>(i)].end());
        figures.failures += failures[static_cast<std::size_t>(i)];
        totalBytes += bytes[static_cast<std::size_t>(i)];
    }
    std::sort(all.begin(), all.end());
    // With no samples the rate and percentiles stay 0, and the indexing below is not reached.
    if (!all.empty()) {
        figures.requestsPerSecond = static_cast<double>(all.size()) / elapsed;
        figures.p50Ms = all[all.size() / 2];
        // Percentiles are picked from the sorted samples by index, without interpolation: of 1000
        // samples the median is element 500 and p99 is element 990, which leaves nine slower ones.
        figures.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    // Counts the body bytes the callbacks reported, without headers, in units of 1024 * 1024:
    // 2097152 bytes in 2 seconds give 1.0.
    figures.megabytesPerSecond = static_cast<double>(totalBytes) / elapsed / (1024.0 * 1024.0);
    return figures;
}

Figures measure(const std::string &label, int port, int clients, double seconds, const Request &request)
{
    // The vector type has to be spelled out. A bare {port} would match the int parameter of this
    // same overload better, and the function would call itself without end.
    return measure(label, std::vector<int>{port}, clients, seconds, request);
}

// All clients share one login token but carry an id of their own, so clients 0 and 1 appear as two
// windows of the same user.
httplib::Headers apiHeaders(const std::string &token, int client)
{
    return {{"X-Auth-Token", token},
            {"X-App-Build", Korvane::buildNumberText},
            {"X-Client-Id", "bench-window-" + std::to_string(client)}};
}

// nginx from the Debian package, on its own loopback port, with everything in `root`: a static
// server of root/www, or the `http` block's text given.
class Nginx
{
public:
    // Writes the configuration, spawns nginx and returns once something answers on `port`. With
    // `servers` given, one of its blocks must listen on `port`, or the probing below finds nobody.
    Nginx(const fs::path &root, int port, const std::string &servers = {})
    {
        fs::create_directories(root / "logs");
        const fs::path conf = root / "nginx.conf";
        std::ofstream out(conf);
        // In the foreground, nginx's master process stays the child that was spawned, so m_pid is
        // the process the destructor has to signal and reap. The pid file, logs and temporary
        // paths all lie under root, so no system folder has to be writable.
        out << "worker_processes auto;\n"
               "daemon off;\n"
               "pid "
            << (root / "nginx.pid").string() << ";\n"
            << "error_log " << (root / "logs" / "error.log").string() << " warn;\n"
            << (::geteuid() == 0 ? "user root;\n" : "")
            << "events { worker_connections 1024; }\n"
               "http {\n"
               "  access_log off;\n"
               "  sendfile on;\n"
               "  tcp_nopush on;\n"
               "  keepalive_requests 100000;\n"
               "  client_body_temp_path "
            << (root / "body").string() << ";\n  proxy_temp_path " << (root / "proxy").string()
            << ";\n  fastcgi_temp_path " << (root / "fastcgi").string() << ";\n  uwsgi_temp_path "
            << (root / "uwsgi").string() << ";\n  scgi_temp_path " << (root / "scgi").string() << ";\n";
        // The blocks passed in replace the static server entirely; root/www is then not served.
        if (servers.empty()) {
            out << "  server { listen 127.0.0.1:" << port << "; root " << (root / "www").string() << "; }\n";
        } else {
            out << servers;
        }
        out << "}\n";
        // Closed before the spawn so that the buffered text is in the file when nginx reads it.
        out.close();
        std::vector<std::string> words{"/usr/sbin/nginx", "-p", root.string(), "-c", conf.string()};
        // argv holds pointers into the strings of `words`, so `words` must neither change nor go
        // away before the spawn. The closing null pointer marks the end of the list.
        std::vector<char *> argv;
        for (auto &word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // posix_spawn returns an error number and 0 on success. Setting m_pid back to -1 makes
        // started() false and keeps the destructor from signalling anything.
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
            return;
        }
        // Up to 100 probes, 50 ms apart. Any HTTP answer ends the wait, a 404 included, because
        // the point is only that the port is being served.
        for (int i = 0; i < 100; ++i) {
            httplib::Client probe("127.0.0.1", port);
            if (probe.Get("/version.json")) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Nginx()
    {
        // SIGQUIT asks nginx to finish gracefully, and waiting for it reaps the child and keeps
        // its folder in place until it has stopped using it.
        if (m_pid > 0) {
            ::kill(m_pid, SIGQUIT);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    [[nodiscard]] bool started() const { return m_pid > 0; }

private:
    // Stays -1 unless the spawn succeeded.
    pid_t m_pid = -1;
};

// Clients that open a request head and add a line to it every second, never finishing it, each
// from a loopback address of its own range. A connection the server drops is opened again, so
// `count` stay connected until the crowd is destroyed.
class SlowCrowd
{
public:
    // `address` empty: each slow client on an address of its own; else all on that one.
    SlowCrowd(int port, int count, std::string address = {}) : m_port(port), m_address(std::move(address))
    {
        // All connections are opened here, before the thread starts. From then on only that thread
        // touches m_peers, so the vector needs no lock.
        for (int i = 0; i < count; ++i) {
            m_peers.push_back(open(i));
        }
        m_thread = std::thread([this] { dribble(); });
    }
    ~SlowCrowd()
    {
        // The flag has to be set before the join, as dribble() ends only when it sees it.
        m_stop = true;
        m_thread.join();
    }
    // May be called while the crowd is running, as the soak does, which is why the counter is
    // atomic.
    [[nodiscard]] long reopened() const { return m_reopened; }

private:
    [[nodiscard]] RawConnection open(int i) const
    {
        RawConnection peer(m_port, m_address.empty() ? "127.0.1." + std::to_string(1 + i % 250) : m_address);
        // The blank line that would end the head is left out, so the server keeps waiting for more
        // header lines.
        peer.send("POST /api.php?action=list&category=akt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        return peer;
    }
    void dribble()
    {
        for (long line = 0; !m_stop; ++line) {
            for (std::size_t i = 0; i < m_peers.size() && !m_stop; ++i) {
                auto &peer = m_peers[i];
                peer.send("X-Slow-" + std::to_string(line) + ": still typing\r\n");
                // Waits for nothing: it only lets the connection notice an answer or a close
                // before the check below, without holding up the other clients.
                peer.receive(std::chrono::milliseconds(0));
                if (peer.ended() || !peer.connected()) {
                    // Uses the same index and so the same address again. The new connection gets
                    // its first extra header on the next pass.
                    peer = open(static_cast<int>(i));
                    ++m_reopened;
                }
            }
            // The second between lines is slept in ten steps of 100 ms, so the destructor does not
            // have to wait out a whole second.
            for (int t = 0; t < 10 && !m_stop; ++t) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    int m_port;
    std::string m_address;
    std::vector<RawConnection> m_peers;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_reopened{0};
    std::thread m_thread;
};

// list from 10 clients while bursts of 100 parallel logins (20 users, five each, each login from
// an address of its own) run back to back; the label carries the logins per second.
Figures measureDuringLogins(int port, ApiClient &admin, double seconds, const Request &list)
{
    constexpr int kUsers = 20;
    for (int u = 0; u < kUsers; ++u) {
        admin.postJson("user_create", {{"username", "bench-cook-" + std::to_string(u)},
                                       {"password", "bench-password-1"},
                                       {"role", "user"}});
    }
    std::atomic<bool> stop{false};
    std::atomic<long> logins{0};
    std::atomic<long> loginFailures{0};
    const auto begin = Clock::now();
    std::thread bursts([&] {
        // A burst is joined in full before the next begins, so no more than 100 logins are in
        // flight at a time. The flag is checked between bursts, and the last one therefore runs to
        // its end.
        while (!stop) {
            std::vector<std::thread> burst;
            for (int i = 0; i < 100; ++i) {
                burst.emplace_back([&, i] {
                    ApiClient client(port, "127.0.2." + std::to_string(1 + i));
                    const bool ok =
                        client.login("bench-cook-" + std::to_string(i % kUsers), "bench-password-1").status ==
                        200;
                    // Both operands are atomics of one type, so the conditional yields the counter
                    // itself and the increment lands on the chosen one.
                    ++(ok ? logins : loginFailures);
                });
            }
            for (auto &thread : burst) {
                thread.join();
            }
        }
    });
    // Gives the first burst time to get going before the list clients start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Figures figures = measure("list, 100 logins at once", port, 10, seconds, list);
    stop = true;
    bursts.join();
    // Read after the join, so the time spans the same bursts as the counters: from the first login
    // to the end of the last burst, including the lead-in before measuring.
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    char label[96];
    std::snprintf(label, sizeof label, "list, logins %.0f/s (%ld refused)",
                  static_cast<double>(logins) / elapsed, loginFailures.load());
    figures.label = label;
    return figures;
}

// Takes the vector by value so that sorting leaves the caller's order alone. The vector must not
// be empty. With an even number the upper middle is taken: of four rounds, the third smallest. As
// each field is sorted separately, a line of medians can combine values from different rounds.
double median(std::vector<Figures> all, double Figures::*field)
{
    std::sort(all.begin(), all.end(),
              [field](const Figures &a, const Figures &b) { return a.*field < b.*field; });
    return all[all.size() / 2].*field;
}

void print(const Figures &f)
{
    std::printf("  %-26s %10.0f req/s %9.1f MB/s   p50 %7.2f ms   p99 %7.2f ms   failures %ld\n",
                f.label.c_str(), f.requestsPerSecond, f.megabytesPerSecond, f.p50Ms, f.p99Ms, f.failures);
}

} // namespace

// nginx in front of korvane-servers, as the README's recipe has it.
std::string proxyBlock(int listenPort, const std::string &name, const std::vector<int> &servers)
{
    // The name labels the upstream group and is also the host in proxy_pass, so two blocks in one
    // configuration need different names. nginx spreads the requests over the listed servers in
    // turn.
    std::string text = "  upstream " + name + " {\n";
    for (const int port : servers) {
        text += "    server 127.0.0.1:" + std::to_string(port) + ";\n";
    }
    // Connections to the servers are reused only with all three together: the keepalive pool,
    // HTTP/1.1 and an emptied Connection header. Without them nginx would open a new connection
    // for each request and the figure would include that cost.
    text += "    keepalive 64;\n  }\n  server {\n    listen 127.0.0.1:" + std::to_string(listenPort) +
            ";\n    client_max_body_size 51m;\n    location / {\n      proxy_pass http://" + name +
            ";\n      proxy_http_version 1.1;\n      proxy_set_header Connection \"\";\n"
            "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
            "      proxy_read_timeout 120s;\n    }\n  }\n";
    return text;
}

// One and two servers on one PostgreSQL database and data folder, each behind nginx: lock renewals
// of both against one, and list and lock through the pair.
// Each server gets `cores` processors of its own, as if each were a machine, so that one machine's
// worth of clients, proxy and database does not decide the figure; everything else runs on the rest.
void useCores(int first, int count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // A count of 0 means from `first` to the last processor. With 8 processors and 2 per server,
    // (0, 2) selects 0 and 1, (2, 2) selects 2 and 3, and (4, 0) selects 4 to 7.
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    for (int cpu = first; cpu < (count > 0 ? first + count : all); ++cpu) {
        // The modulo wraps a range that runs past the last processor: on 8 processors, first 6 and
        // count 4 give 6, 7, 0 and 1.
        CPU_SET(cpu % all, &set);
    }
    ::sched_setaffinity(0, sizeof set, &set);
}

int runCluster(int clients, double seconds, int rounds, const std::vector<std::string> &serverArgs, int cores)
{
    ::setenv("KORVANE_TEST_ENGINE", "postgres", 1);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path data = dir.path() / "data";
    if (cores > 0) {
        // Done before initData() so that whatever it starts inherits the processors left over by
        // the two servers.
        useCores(2 * cores, 0);
    }
    initData(data);
    std::vector<std::string> args = serverArgs;
    args.push_back("--behind-tls-proxy");
    // A spawned server keeps the processors its parent had at that moment.
    if (cores > 0) {
        useCores(0, cores);
    }
    ServerProcess first(data, args);
    if (cores > 0) {
        useCores(cores, cores);
    }
    ServerProcess second(data, args);
    if (cores > 0) {
        // Back to the remaining processors before nginx and the client threads are created; both
        // inherit this setting and would otherwise compete with the second server.
        useCores(2 * cores, 0);
        std::printf("each server on %d processors of its own, the rest on the others\n", cores);
    }
    ApiClient admin(first.port());
    if (admin.login(kAdmin, kAdminPassword).status != 200) {
        std::fprintf(stderr, "cannot log in\n");
        return 1;
    }
    for (int i = 0; i < clients; ++i) {
        // Client c locks only "Month c.xlsx", so there has to be one file per client, and the
        // renewals never contend for the same one.
        admin.upload("akt", "Month " + std::to_string(i) + ".xlsx",
                     makeWorkbook("month " + std::to_string(i)));
    }
    const int onePort = freePort();
    const int twoPort = freePort();
    fs::create_directories(dir.path() / "nginx" / "www");
    // One nginx carries both front ends, so the one-server and two-server runs go through the same
    // proxy process. The start-up probe goes to onePort and is passed on to the first server.
    Nginx proxy(dir.path() / "nginx", onePort,
                proxyBlock(onePort, "one", {first.port()}) +
                    proxyBlock(twoPort, "two", {first.port(), second.port()}));
    if (!proxy.started()) {
        std::fprintf(stderr, "nginx did not start (install nginx-light)\n");
        return 1;
    }
    // The login was made on the first server, but the token is sent to both, so the second has to
    // accept it through the shared database.
    const std::string token = admin.token;
    const Request list = [&](httplib::Client &http, int c, std::size_t &bytes) {
        const auto r = http.Post("/api.php?action=list&category=akt", apiHeaders(token, c), "", "");
        bytes = r ? r->body.size() : 0;
        return r && r->status == 200;
    };
    const Request lock = [&](httplib::Client &http, int c, std::size_t &bytes) {
        const std::string path =
            "/api.php?action=lock&category=akt&name=Month+" + std::to_string(c) + ".xlsx";
        const auto r = http.Post(path.c_str(), apiHeaders(token, c), "", "");
        bytes = r ? r->body.size() : 0;
        return r && r->status == 200;
    };
    std::printf("PostgreSQL, %d clients, %.0f s per workload, %u hardware threads\n", clients, seconds,
                std::thread::hardware_concurrency());
    std::map<std::string, std::vector<Figures>> results;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        const Figures one = measure("lock, one server behind nginx", onePort, clients, seconds, lock);
        print(one);
        const Figures two = measure("lock, two servers behind nginx", twoPort, clients, seconds, lock);
        print(two);
        const Figures listed = measure("list, two servers behind nginx", twoPort, clients, seconds, list);
        print(listed);
        // Without the proxy: how much of the difference nginx takes on this machine.
        print(measure("lock, one server, no proxy", first.port(), clients, seconds, lock));
        // Clients alternate between the ports by index: with 50 clients, 25 speak to each server.
        print(measure("lock, two servers, no proxy", {first.port(), second.port()}, clients, seconds, lock));
        results["lock one"].push_back(one);
        results["lock two"].push_back(two);
        results["list two"].push_back(listed);
        // Each ratio pairs two runs of the same round, so a change in the machine's load between
        // rounds affects both sides alike. A run without any requests gives no ratio, which also
        // avoids dividing by zero.
        if (one.requestsPerSecond > 0) {
            ratios.push_back(two.requestsPerSecond / one.requestsPerSecond);
        }
    }
    std::printf("medians of %d rounds\n", rounds);
    // Every name was filled in each round, and main() sees to at least one round, so front() and
    // median() have something to work on.
    for (const char *name : {"lock one", "lock two", "list two"}) {
        auto &all = results[name];
        Figures m;
        m.label = all.front().label;
        m.requestsPerSecond = median(all, &Figures::requestsPerSecond);
        m.p50Ms = median(all, &Figures::p50Ms);
        m.p99Ms = median(all, &Figures::p99Ms);
        for (const auto &f : all) {
            m.failures += f.failures;
        }
        print(m);
        if (std::string(name) != "lock one") {
            std::printf("%s p99 %.2f ms (goal < 10) %s\n", name, m.p99Ms, m.p99Ms < 10 ? "met" : "MISSED");
        }
    }
    std::sort(ratios.begin(), ratios.end());
    // Without any ratio the result is 0 and is reported as missed.
    const double ratio = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    std::printf("lock renewals, two servers / one (median of the rounds' ratios): %.2f (goal >= 1.60) %s\n",
                ratio, ratio >= 1.6 ? "met" : "MISSED");
    // A missed goal appears only in the output; the exit status is 1 just for a failed set-up.
    return 0;
}

int main(int argc, char **argv)
{
    double seconds = 4;
    int clients = 50;
    std::string only;
    int rounds = 3;
    double soak = 0;
    bool cluster = false;
    int serverCores = 2;
    // Users made here get real password hashes; the administrator keeps the quick one of init.
    std::vector<std::string> serverArgs{"--hash-cost", "interactive"};
    // Options are read in pairs of name and value. An unknown pair is skipped without a message,
    // and so is a last word that has no partner.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--clients") == 0) {
            clients = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            // At least one round, since the medians index into the collected runs.
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--only") == 0) {
            only = argv[i + 1];
        } else if (std::strcmp(argv[i], "--soak") == 0) {
            soak = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--server-threads") == 0) {
            serverArgs.insert(serverArgs.end(), {"--threads", argv[i + 1]});
        } else if (std::strcmp(argv[i], "--engine") == 0 && std::strcmp(argv[i + 1], "postgres") == 0) {
            // The data folder's database is then a PostgreSQL the benchmark starts (test support).
            ::setenv("KORVANE_TEST_ENGINE", "postgres", 1);
        } else if (std::strcmp(argv[i], "--cluster") == 0) {
            // The value is not looked at; it is there to keep the words in pairs.
            cluster = true;
        } else if (std::strcmp(argv[i], "--server-cores") == 0) {
            serverCores = std::atoi(argv[i + 1]);
        }
    }
    if (cluster) {
        // Ignored before any connection exists: writing to a connection the server has closed
        // would otherwise end the whole benchmark with SIGPIPE instead of returning an error.
        std::signal(SIGPIPE, SIG_IGN);
        return runCluster(clients, seconds, rounds, serverArgs, serverCores);
    }
    // Without --only every workload is wanted.
    const auto wanted = [&](const char *name) { return only.empty() || only == name; };
    std::signal(SIGPIPE, SIG_IGN);

    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    initData(dir.path() / "data");
    ServerProcess server(dir.path() / "data", serverArgs);
    ApiClient admin(server.port());
    if (admin.login(kAdmin, kAdminPassword).status != 200) {
        std::fprintf(stderr, "cannot log in\n");
        return 1;
    }
    // About 1 MB, stored uncompressed so the size is what it says.
    const std::string workbook = makeWorkbook("benchmark", 12600);
    if (admin.upload("akt", "Big.xlsx", workbook).status != 200) {
        std::fprintf(stderr, "cannot upload the workbook\n");
        return 1;
    }
    for (int i = 0; i < clients; ++i) {
        admin.upload("akt", "Month " + std::to_string(i) + ".xlsx",
                     makeWorkbook("month " + std::to_string(i)));
    }
    const fs::path www = dir.path() / "nginx" / "www";
    fs::create_directories(www);
    // The temporary stream is flushed and closed at the end of this statement. nginx thus serves
    // the very bytes uploaded to the server, which makes the two throughputs comparable.
    std::ofstream(www / "Big.xlsx", std::ios::binary) << workbook;
    ::chmod((dir.path() / "nginx").c_str(), 0755);
    ::chmod(www.c_str(), 0755);
    ::chmod((www / "Big.xlsx").c_str(), 0644);

    const std::string token = admin.token;
    const int port = server.port();
    std::printf("%d clients, %.0f s per workload, workbook %zu bytes, %u hardware threads\n", clients,
                seconds, workbook.size(), std::thread::hardware_concurrency());

    const int nginxPort = freePort();
    Nginx yardstick(dir.path() / "nginx", nginxPort);
    if (!yardstick.started()) {
        std::fprintf(stderr, "nginx did not start (install nginx-light)\n");
        return 1;
    }

    const Request list = [&](httplib::Client &http, int c, std::size_t &bytes) {
        const auto r = http.Post("/api.php?action=list&category=akt", apiHeaders(token, c), "", "");
        bytes = r ? r->body.size() : 0;
        return r && r->status == 200;
    };
    // Each window renews the lock of its own file, as an open editor does.
    const Request lock = [&](httplib::Client &http, int c, std::size_t &bytes) {
        const std::string path =
            "/api.php?action=lock&category=akt&name=Month+" + std::to_string(c) + ".xlsx";
        const auto r = http.Post(path.c_str(), apiHeaders(token, c), "", "");
        bytes = r ? r->body.size() : 0;
        return r && r->status == 200;
    };
    const Request download = [&](httplib::Client &http, int c, std::size_t &bytes) {
        const auto r =
            http.Post("/api.php?action=download&category=akt&name=Big.xlsx", apiHeaders(token, c), "", "");
        bytes = r ? r->body.size() : 0;
        // A short body counts as a failure even with status 200, so a truncated transfer cannot
        // pass as a fast one.
        return r && r->status == 200 && r->body.size() == workbook.size();
    };
    const Request staticFile = [&](httplib::Client &http, int, std::size_t &bytes) {
        const auto r = http.Get("/Big.xlsx");
        bytes = r ? r->body.size() : 0;
        return r && r->status == 200 && r->body.size() == workbook.size();
    };

    if (soak > 0) {
        SlowCrowd crowd(port, 200);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Request mixed = [&](httplib::Client &http, int c, std::size_t &bytes) {
            // Each client thread has its own counter, so each alternates by itself: turn 1 is a
            // list, turn 2 a download. The three warm-up requests take turns 1 to 3, and the
            // measured loop begins with a download.
            static thread_local int turn = 0;
            return (++turn % 2 ? list : download)(http, c, bytes);
        };
        const Figures f = measure("soak: list and download", port, 20, soak, mixed);
        print(f);
        std::printf("soak of %.0f s beside 200 slow clients (%ld of their connections dropped and opened "
                    "again): %ld failures, p99 %.2f ms\n",
                    soak, crowd.reopened(), f.failures, f.p99Ms);
        // Unlike the other workloads, the soak shows its result in the exit status: a single
        // failed request makes it 1.
        return f.failures == 0 ? 0 : 1;
    }

    // The machine may be shared: the workloads take turns, round after round, and the medians of
    // the rounds are compared.
    std::map<std::string, std::vector<Figures>> results;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        // Fresh in every round, so a workload that --only leaves out has a rate of 0 and adds no
        // ratio below.
        Figures korvaneDownload;
        Figures nginx;
        if (wanted("list")) {
            results["list"].push_back(measure("korvane list", port, clients, seconds, list));
            print(results["list"].back());
        }
        if (wanted("lock")) {
            results["lock"].push_back(measure("korvane lock (renewal)", port, clients, seconds, lock));
            print(results["lock"].back());
        }
        if (wanted("download")) {
            korvaneDownload = measure("korvane download 1 MB", port, clients, seconds, download);
            results["download"].push_back(korvaneDownload);
            print(korvaneDownload);
        }
        // The download is judged against nginx, so asking for the download alone runs this as
        // well, right after it in the same round.
        if (wanted("nginx") || wanted("download")) {
            nginx = measure("nginx static 1 MB", nginxPort, clients, seconds, staticFile);
            results["nginx"].push_back(nginx);
            print(nginx);
        }
        if (korvaneDownload.requestsPerSecond > 0 && nginx.requestsPerSecond > 0) {
            ratios.push_back(korvaneDownload.requestsPerSecond / nginx.requestsPerSecond);
        }
        if (wanted("slow")) {
            // Lives only to the end of this block: its destructor stops the slow clients before
            // the next workload is measured.
            SlowCrowd crowd(port, 200);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            results["slow list"].push_back(measure("list, 200 slow clients", port, clients, seconds, list));
            print(results["slow list"].back());
            results["slow lock"].push_back(measure("lock, 200 slow clients", port, clients, seconds, lock));
            print(results["slow lock"].back());
        }
        if (wanted("same")) {
            // All on the measuring clients' address: past their admission time they give way.
            SlowCrowd crowd(port, 200, "127.0.0.1");
            // A longer pause than for the other crowd, so that these clients are past their
            // admission time when measuring begins.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            results["same list"].push_back(
                measure("list, 200 slow on its address", port, clients, seconds, list));
            print(results["same list"].back());
            results["same lock"].push_back(
                measure("lock, 200 slow on its address", port, clients, seconds, lock));
            print(results["same lock"].back());
        }
        if (wanted("logins")) {
            results["logins list"].push_back(measureDuringLogins(port, admin, seconds, list));
            print(results["logins list"].back());
        }
    }

    std::printf("medians of %d rounds\n", rounds);
    std::map<std::string, Figures> medians;
    for (const char *name : {"list", "lock", "download", "nginx", "slow list", "slow lock", "same list",
                             "same lock", "logins list"}) {
        // Looking a name up creates an empty entry for a workload that was not run; the check
        // below skips it before front() and median() would read from it.
        auto &all = results[name];
        if (all.empty()) {
            continue;
        }
        Figures m;
        m.label = all.front().label;
        m.requestsPerSecond = median(all, &Figures::requestsPerSecond);
        m.megabytesPerSecond = median(all, &Figures::megabytesPerSecond);
        m.p50Ms = median(all, &Figures::p50Ms);
        m.p99Ms = median(all, &Figures::p99Ms);
        // Failures are added up rather than reduced to a median, so that trouble in a single round
        // stays visible.
        for (const auto &f : all) {
            m.failures += f.failures;
        }
        medians[name] = m;
        print(m);
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        const double ratio = ratios[ratios.size() / 2];
        std::printf("download / nginx throughput (median of the rounds' ratios): %.2f (goal >= 0.90) %s\n",
                    ratio, ratio >= 0.9 ? "met" : "MISSED");
    }
    // Download and nginx are missing here because they are judged by the throughput ratio above,
    // not by latency.
    for (const auto &[name, goal] : std::vector<std::pair<std::string, double>>{{"list", 10},
                                                                                {"lock", 10},
                                                                                {"slow list", 50},
                                                                                {"slow lock", 50},
                                                                                {"same list", 50},
                                                                                {"same lock", 50},
                                                                                {"logins list", 50}}) {
        // Checked before indexing: the map would otherwise create an entry with a p99 of 0, and a
        // workload that never ran would be reported as having met its goal.
        if (medians.contains(name)) {
            const double p99 = medians[name].p99Ms;
            std::printf("%s p99 %.2f ms (goal < %.0f) %s\n", name.c_str(), p99, goal,
                        p99 < goal ? "met" : "MISSED");
        }
    }
    return 0;
}
