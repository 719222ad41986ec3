// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace server {

// What the service has answered since it started, for GET /metrics. Thread-safe.
class Metrics
{
public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 12> kBuckets{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1.0,  2.5,   10.0};
    // Distinct action names kept apart; more count as "other". The service names only its own
    // actions, so this bounds nothing but a fault.
    static constexpr std::size_t kMaxActions = 64;

    void record(std::string_view action, int status, double seconds);
    void loginRefused();
    // A request log line the log's reader did not take in time.
    void logLineDropped();

    // What is measured at the moment of asking.
    struct Gauges
    {
        std::size_t openLocks = 0;
        std::int64_t databaseBytes = 0;
        std::int64_t blobBytes = 0;
        std::int64_t blobCount = 0;
        // Request bodies held in memory, heads past a connection's first few KB, and bodies
        // waiting for room under the bound that counts both.
        std::uint64_t bodyBufferBytes = 0;
        std::uint64_t headBufferBytes = 0;
        std::size_t bodiesWaiting = 0;
    };
    // The Prometheus text format, version 0.0.4.
    [[nodiscard]] std::string render(const Gauges &gauges) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, int>, std::int64_t> m_requests;
    std::set<std::string, std::less<>> m_actions;
    std::array<std::int64_t, kBuckets.size()> m_bucketCounts{};
    std::int64_t m_count = 0;
    double m_sum = 0;
    std::int64_t m_loginsRefused = 0;
    std::int64_t m_logLinesDropped = 0;
};

} // namespace server
