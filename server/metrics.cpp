// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/metrics.h"

#include <algorithm>
#include <cstdio>

namespace server {

namespace {

// Counts answered requests, refused logins and dropped log lines since the start, and writes them
// out as text together with gauges the caller has measured. The recording methods and render take
// the same mutex, so one rendering never shows a request counted in one series and absent from
// another. Counters only grow; the gauges are passed in and not kept here.
std::string number(double value)
{
    char text[32];
    // Six significant digits: 0.0025 stays 0.0025, 10.0 becomes 10, and 1234567.8 becomes
    // 1.23457e+06.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

void Metrics::record(std::string_view action, int status, double seconds)
{
    const std::lock_guard guard(m_mutex);
    std::string name(action);
    if (!m_actions.contains(name)) {
        // With 64 names known, a new one is counted as "other", while those already admitted keep
        // their own series. This bounds the label values and so the size of m_requests by action.
        if (m_actions.size() >= kMaxActions) {
            name = "other";
        } else {
            m_actions.insert(name);
        }
    }
    ++m_requests[{name, status}];
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        // Buckets are cumulative, so there is no break: 0.03 s raises the bucket for 0.05 and the
        // six above it. An answer of 12 s raises none and shows only in m_count.
        if (seconds <= kBuckets[i]) {
            ++m_bucketCounts[i];
        }
    }
    ++m_count;
    m_sum += seconds;
}

void Metrics::loginRefused()
{
    const std::lock_guard guard(m_mutex);
    ++m_loginsRefused;
}

void Metrics::logLineDropped()
{
    const std::lock_guard guard(m_mutex);
    ++m_logLinesDropped;
}

std::string Metrics::render(const Gauges &gauges) const
{
    // Held until the text is complete, so the buckets, sum and count belong to the same set of
    // requests.
    const std::lock_guard guard(m_mutex);
    std::string out;
    out += "# HELP korvane_requests_total Requests answered, by action and HTTP status.\n"
           "# TYPE korvane_requests_total counter\n";
    // The map's order gives a stable output, by action and then by status. Before the first
    // request the header stands without samples.
    for (const auto &[key, count] : m_requests) {
        out += "korvane_requests_total{action=\"" + key.first + "\",status=\"" + std::to_string(key.second) +
               "\"} " + std::to_string(count) + "\n";
    }
    out += "# HELP korvane_request_duration_seconds Time from a complete request to its answer.\n"
           "# TYPE korvane_request_duration_seconds histogram\n";
    for (std::size_t i = 0; i < kBuckets.size(); ++i) {
        // The counts are cumulative since record, so they are written as they are; adding them up
        // here would count a request several times.
        out += "korvane_request_duration_seconds_bucket{le=\"" + number(kBuckets[i]) + "\"} " +
               std::to_string(m_bucketCounts[i]) + "\n";
    }
    // The +Inf bucket has to equal the _count line, so both come from m_count.
    out += "korvane_request_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_count) + "\n";
    out += "korvane_request_duration_seconds_sum " + number(m_sum) + "\n";
    out += "korvane_request_duration_seconds_count " + std::to_string(m_count) + "\n";
    out += "# HELP korvane_logins_refused_total Logins answered with anything but success.\n"
           "# TYPE korvane_logins_refused_total counter\n"
           "korvane_logins_refused_total " +
           std::to_string(m_loginsRefused) + "\n";
    out += "# HELP korvane_request_log_dropped_total Request log lines dropped because the log's reader "
           "fell behind.\n"
           "# TYPE korvane_request_log_dropped_total counter\n"
           "korvane_request_log_dropped_total " +
           std::to_string(m_logLinesDropped) + "\n";
    out += "# HELP korvane_open_locks Edit locks held now.\n"
           "# TYPE korvane_open_locks gauge\n"
           "korvane_open_locks " +
           std::to_string(gauges.openLocks) + "\n";
    // Both parts are samples of one metric and share one HELP and TYPE header.
    out += "# HELP korvane_storage_bytes Bytes the data folder holds.\n"
           "# TYPE korvane_storage_bytes gauge\n"
           "korvane_storage_bytes{part=\"database\"} " +
           std::to_string(gauges.databaseBytes) +
           "\n"
           "korvane_storage_bytes{part=\"blobs\"} " +
           std::to_string(gauges.blobBytes) + "\n";
    out += "# HELP korvane_blobs Stored contents, each kept once however many files and versions name it.\n"
           "# TYPE korvane_blobs gauge\n"
           "korvane_blobs " +
           std::to_string(gauges.blobCount) + "\n";
    out += "# HELP korvane_body_buffer_bytes Bytes of request bodies held in memory now.\n"
           "# TYPE korvane_body_buffer_bytes gauge\n"
           "korvane_body_buffer_bytes " +
           std::to_string(gauges.bodyBufferBytes) + "\n";
    out += "# HELP korvane_head_buffer_bytes Bytes of request heads held in memory now, past the first "
           "4 KB of each.\n"
           "# TYPE korvane_head_buffer_bytes gauge\n"
           "korvane_head_buffer_bytes " +
           std::to_string(gauges.headBufferBytes) + "\n";
    out += "# HELP korvane_bodies_waiting Request bodies waiting for room in memory.\n"
           "# TYPE korvane_bodies_waiting gauge\n"
           "korvane_bodies_waiting " +
           std::to_string(gauges.bodiesWaiting) + "\n";
    // The text format wants a line feed after the last line too, so a block added here must end
    // with one.
    return out;
}

} // namespace server
