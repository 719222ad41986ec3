// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/observedapi.h"

#include "server/blobstore.h"
#include "server/queries.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

namespace server {

namespace fs = std::filesystem;

namespace {

// Wraps an HTTP handler so that what it answers, refusals included, is counted in the metrics and
// logged as a line of JSON, and serves those metrics over HTTP. ObservedApi lets the inner handler
// fill the response first, then builds a RequestRecord from it. RequestLog formats the record and
// appends it to a bounded queue, which a detached thread swaps out and writes in batches, so the
// thread that answers a request does not wait for the disk or the pipe. MetricsEndpoint measures
// the storage anew on each request and renders it with the recorded counts.
std::string isoTimeMs(std::int64_t ms)
{
    std::string text = isoTime(ms);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(ms % 1000));
    // The fraction goes in before the last character of the text, so 5 ms past the second adds
    // ".005" there.
    text.insert(text.size() - 1, fraction);
    return text;
}

Metrics::Gauges measure(Service &service)
{
    Metrics::Gauges gauges;
    gauges.openLocks = service.openLocks();
    std::error_code ec;
    if (usesPostgres(service.config())) {
        auto connection = service.database().connection();
        sql::Statement size(*connection, queries::kDatabaseBytes);
        gauges.databaseBytes = size.step() ? size.integer(0) : 0;
    } else {
        const fs::path database = databasePath(service.config());
        // The write-ahead log and its index count as part of the database. Either may be absent;
        // that sets ec and adds nothing.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const auto size = fs::file_size(database.string() + suffix, ec);
            if (!ec) {
                gauges.databaseBytes += static_cast<std::int64_t>(size);
            }
        }
    }
    // With ec given, a folder that cannot be opened makes an empty loop, and the blob gauges keep
    // their starting values.
    for (const auto &entry : fs::directory_iterator(blobFolder(service.config()), ec)) {
        if (BlobStore::isHash(entry.path().filename().string())) {
            const auto size = entry.file_size(ec);
            if (!ec) {
                gauges.blobBytes += static_cast<std::int64_t>(size);
                ++gauges.blobCount;
            }
        }
    }
    return gauges;
}

} // namespace

std::string requestLine(const RequestRecord &record)
{
    nlohmann::ordered_json line;
    line["time"] = isoTimeMs(record.timeMs);
    line["address"] = record.address;
    line["user"] = record.user;
    line["action"] = record.action;
    line["status"] = record.status;
    // Cuts to tenths of a millisecond instead of rounding: 0.01234 s becomes 123.4, then 123, and
    // is logged as 12.3.
    line["ms"] = static_cast<double>(static_cast<std::int64_t>(record.seconds * 10000.0)) / 10.0;
    // Bytes that are not UTF-8 are replaced, since dump() would otherwise throw. Line breaks
    // inside values are escaped, so the only raw newline is the one added here, and writeOut() may
    // cut at it.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

struct RequestLog::Queue
{
    int fd = -1;
    bool owned = false;
    std::size_t limit = 0;
    std::mutex mutex;
    std::condition_variable changed;
    // Whole lines waiting for the thread. The mutex guards this and both flags; fd, owned and
    // limit are set before the thread starts and stay as they are.
    std::string pending;
    bool stopping = false;
    bool finished = false;

    void run();
    // Writes whole lines, never more than a pipe takes at once, waiting for room in steps so that
    // a stop is seen; false once the stop has come and the reader still takes nothing.
    bool writeOut(std::string_view text);
};

namespace {

constexpr int kPollMs = 100;
// At a stop, lines still queued get this long to be written.
constexpr auto kStopDrain = std::chrono::seconds(1);

} // namespace

void RequestLog::Queue::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        // A stop does not end the loop while lines are pending: they are written first, and the
        // thread leaves once it wakes to an empty queue.
        changed.wait(lock, [this] { return stopping || !pending.empty(); });
        if (pending.empty()) {
            break;
        }
        std::string batch;
        // Swapping takes all the waiting lines at once, so the lock is free during the slow write
        // and write() can go on queueing.
        batch.swap(pending);
        lock.unlock();
        const bool written = writeOut(batch);
        lock.lock();
        if (!written) {
            break;
        }
    }
    if (owned) {
        ::close(fd);
    }
    // Set under the lock and only after the file is closed, because the destructor waits for this
    // flag.
    finished = true;
    changed.notify_all();
}

bool RequestLog::Queue::writeOut(std::string_view text)
{
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    while (!text.empty()) {
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, kPollMs);
        if (polled == 0 || (polled < 0 && errno == EINTR)) {
            const std::lock_guard guard(mutex);
            if (stopping) {
                const auto now = std::chrono::steady_clock::now();
                // The deadline is fixed at the first timed-out poll after the stop and kept from
                // then on; setting it anew each round would let a stalled reader hold the thread
                // for ever.
                giveUpAt = giveUpAt.value_or(now + kStopDrain);
                if (now >= *giveUpAt) {
                    return false;
                }
            }
            continue;
        }
        if (polled < 0 || (ready.revents & (POLLERR | POLLNVAL)) != 0) {
            return false;
        }
        // Room for PIPE_BUF bytes is what a pipe promises once it polls writable.
        std::size_t take = std::min(text.size(), static_cast<std::size_t>(PIPE_BUF));
        if (take < text.size()) {
            // Cuts after the last newline that fits. With a PIPE_BUF of 4096 and lines of 3000 and
            // 2000 bytes, 3000 go first and 2000 next. A single line longer than PIPE_BUF is
            // offered whole.
            const auto newline = text.rfind('\n', take - 1);
            take = newline == std::string_view::npos ? text.find('\n') + 1 : newline + 1;
        }
        const ssize_t written = ::write(fd, text.data(), std::min(take, text.size()));
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (written <= 0) {
            // A full disk or a closed pipe costs lines, never requests.
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

RequestLog::RequestLog(const std::string &target, std::size_t queuedBytes)
{
    if (target == "off") {
        return;
    }
    auto queue = std::make_shared<Queue>();
    queue->limit = queuedBytes;
    if (target == "-") {
        queue->fd = STDERR_FILENO;
    } else {
        queue->fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (queue->fd < 0) {
            throw std::system_error(errno, std::generic_category(), "open the request log " + target);
        }
        queue->owned = true;
    }
    // The thread holds the queue too: a writer stuck in the kernel outlives this object safely.
    std::thread([queue] { queue->run(); }).detach();
    m_queue = std::move(queue);
}

RequestLog::~RequestLog()
{
    if (!m_queue) {
        return;
    }
    std::unique_lock lock(m_queue->mutex);
    m_queue->stopping = true;
    m_queue->changed.notify_all();
    // The wait is a second longer than the drain time, so a thread that gives up at its deadline
    // can still report back. After that the destructor returns regardless.
    m_queue->changed.wait_for(lock, kStopDrain + std::chrono::seconds(1),
                              [this] { return m_queue->finished; });
}

bool RequestLog::write(const RequestRecord &record) const
{
    if (!m_queue) {
        return true;
    }
    const std::string line = requestLine(record);
    const std::lock_guard guard(m_queue->mutex);
    // A line that fills the queue exactly still fits; one byte more and the whole line is dropped,
    // never a part of it.
    if (m_queue->pending.size() + line.size() > m_queue->limit) {
        return false;
    }
    m_queue->pending += line;
    m_queue->changed.notify_one();
    return true;
}

ObservedApi::ObservedApi(http::Handler &inner, Metrics &metrics, const RequestLog &log)
    : m_inner(inner), m_metrics(metrics), m_log(log)
{
}

void ObservedApi::handle(http::Request &request, http::Response &response)
{
    const auto started = std::chrono::steady_clock::now();
    m_inner.handle(request, response);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    observe(request, response, took.count());
}

void ObservedApi::refuse(const http::Request &head, http::Refusal refusal, http::Response &response)
{
    m_inner.refuse(head, refusal, response);
    observe(head, response, 0);
}

void ObservedApi::observe(const http::Request &request, const http::Response &response, double seconds)
{
    // An address the handler left in the response wins over the peer's own. An empty action
    // becomes "unknown", in the metrics as well as in the log.
    const RequestRecord record{
        nowMs(),         response.clientAddress.empty() ? request.peerAddress : response.clientAddress,
        response.user,   response.action.empty() ? std::string("unknown") : response.action,
        response.status, seconds};
    m_metrics.record(record.action, record.status, seconds);
    if (record.action == "login" && record.status != 200) {
        m_metrics.loginRefused();
    }
    if (!m_log.write(record)) {
        m_metrics.logLineDropped();
    }
}

http::Plan MetricsEndpoint::plan(const http::Request &)
{
    http::Plan plan;
    plan.answerFromHead = true;
    return plan;
}

void MetricsEndpoint::handle(http::Request &request, http::Response &response)
{
    if (request.path() != "/metrics" || (request.method != "GET" && request.method != "HEAD")) {
        response.status = 404;
        return;
    }
    Metrics::Gauges gauges = measure(m_service);
    // Without a call to watch() the three transport gauges keep their defaults.
    if (m_transport) {
        const http::TransportState state = m_transport->state();
        gauges.bodyBufferBytes = state.bufferedBytes;
        gauges.headBufferBytes = state.headBytes;
        gauges.bodiesWaiting = state.waitingForBuffer;
    }
    response.setContent(m_metrics.render(gauges), "text/plain; version=0.0.4; charset=utf-8");
    response.setHeader("Cache-Control", "no-store");
}

void MetricsEndpoint::refuse(const http::Request &, http::Refusal, http::Response &response)
{
    response.status = 400;
}

} // namespace server
