// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/observedapi.h"

#include "server/blobstore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

namespace server {

namespace fs = std::filesystem;

namespace {

std::string isoTimeMs(std::int64_t ms)
{
    std::string text = isoTime(ms);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(ms % 1000));
    text.insert(text.size() - 1, fraction);
    return text;
}

Metrics::Gauges measure(Service &service)
{
    Metrics::Gauges gauges;
    gauges.openLocks = service.openLocks();
    std::error_code ec;
    const fs::path database = databasePath(service.config());
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const auto size = fs::file_size(database.string() + suffix, ec);
        if (!ec) {
            gauges.databaseBytes += static_cast<std::int64_t>(size);
        }
    }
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
    line["ms"] = static_cast<double>(static_cast<std::int64_t>(record.seconds * 10000.0)) / 10.0;
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

RequestLog::RequestLog(const std::string &target)
{
    if (target == "off") {
        return;
    }
    if (target == "-") {
        m_fd = STDERR_FILENO;
        return;
    }
    m_fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "open the request log " + target);
    }
    m_owned = true;
}

RequestLog::~RequestLog()
{
    if (m_owned) {
        ::close(m_fd);
    }
}

void RequestLog::write(const RequestRecord &record) const
{
    if (m_fd < 0) {
        return;
    }
    const std::string line = requestLine(record);
    // A full disk or a closed pipe costs the line, never the request.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, line.data(), line.size());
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
    const RequestRecord record{
        nowMs(),         response.clientAddress.empty() ? request.peerAddress : response.clientAddress,
        response.user,   response.action.empty() ? std::string("unknown") : response.action,
        response.status, seconds};
    m_metrics.record(record.action, record.status, seconds);
    if (record.action == "login" && record.status != 200) {
        m_metrics.loginRefused();
    }
    m_log.write(record);
}

http::Plan MetricsEndpoint::plan(const http::Request &)
{
    return http::Plan{0, true, http::Lane::Quick};
}

void MetricsEndpoint::handle(http::Request &request, http::Response &response)
{
    if (request.path() != "/metrics" || (request.method != "GET" && request.method != "HEAD")) {
        response.status = 404;
        return;
    }
    response.setContent(m_metrics.render(measure(m_service)), "text/plain; version=0.0.4; charset=utf-8");
    response.setHeader("Cache-Control", "no-store");
}

void MetricsEndpoint::refuse(const http::Request &, http::Refusal, http::Response &response)
{
    response.status = 400;
}

} // namespace server
