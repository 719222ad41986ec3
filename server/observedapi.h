// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/http/message.h"
#include "server/http/transport.h"
#include "server/metrics.h"
#include "server/service.h"

#include <cstdint>
#include <memory>
#include <string>

namespace server {

// One request as the log writes it.
struct RequestRecord
{
    std::int64_t timeMs = 0;
    std::string address;
    std::string user;
    std::string action;
    int status = 0;
    double seconds = 0;
};

// One JSON object on one line: time, address, user, action, status, ms. Never a header, a query
// other than the action, or a body.
[[nodiscard]] std::string requestLine(const RequestRecord &record);

// Where request lines go: a file opened for appending, standard error, or nowhere. Lines are
// queued and written by a thread of their own, so a reader that stops reading (a paused terminal,
// a stalled collector) costs lines, never a request.
class RequestLog
{
public:
    // "-" is standard error, "off" writes nothing, anything else a file created 0600. At most
    // `queuedBytes` wait to be written; lines past that are dropped.
    explicit RequestLog(const std::string &target, std::size_t queuedBytes = kQueuedBytes);
    ~RequestLog();
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;
    // False when the line was dropped because the queue is full. Lines from several threads never
    // interleave.
    bool write(const RequestRecord &record) const;

    static constexpr std::size_t kQueuedBytes = std::size_t{1} << 20;

private:
    struct Queue;
    std::shared_ptr<Queue> m_queue;
};

// The API with a log line and metrics for every answer, refusals included.
class ObservedApi final : public http::Handler
{
public:
    ObservedApi(http::Handler &inner, Metrics &metrics, const RequestLog &log);

    [[nodiscard]] http::Plan plan(const http::Request &head) override { return m_inner.plan(head); }
    void handle(http::Request &request, http::Response &response) override;
    void refuse(const http::Request &head, http::Refusal refusal, http::Response &response) override;

private:
    void observe(const http::Request &request, const http::Response &response, double seconds);

    http::Handler &m_inner;
    Metrics &m_metrics;
    const RequestLog &m_log;
};

// GET /metrics, for the loopback-only listener.
class MetricsEndpoint final : public http::Handler
{
public:
    MetricsEndpoint(Service &service, const Metrics &metrics) : m_service(service), m_metrics(metrics) {}
    // The service's listener, whose memory use the metrics show; set before this one serves.
    void watch(const http::Server *transport) { m_transport = transport; }

    [[nodiscard]] http::Plan plan(const http::Request &head) override;
    void handle(http::Request &request, http::Response &response) override;
    void refuse(const http::Request &head, http::Refusal refusal, http::Response &response) override;

private:
    Service &m_service;
    const Metrics &m_metrics;
    const http::Server *m_transport = nullptr;
};

} // namespace server
