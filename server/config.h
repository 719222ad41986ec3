// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/crypto.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace server {

// Every setting of the service, filled from the command line.
struct Config
{
    std::filesystem::path dataDir;
    // A PostgreSQL connection string (postgresql://... or host=... dbname=...); empty: SQLite's
    // korvane.db in the data folder.
    std::string database;
    std::string listenHost = "127.0.0.1";
    int listenPort = 8080;
    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;
    std::filesystem::path webRoot;
    bool behindTlsProxy = false;
    // GET /metrics on a listener of its own, always on a loopback address; port -1 serves none.
    std::string metricsHost = "127.0.0.1";
    int metricsPort = -1;
    // One line per request: "-" standard error, "off" none, else a file appended to.
    std::string requestLog = "-";
    // Requests with an older "X-App-Build" get "update_required"; 0 accepts every build.
    std::int64_t minBuild = 0;
    // 0 turns uploads off ("upload_not_allowed").
    std::size_t maxUploadBytes = std::size_t{50} * 1024 * 1024;
    // Must outlive the client's 30-second renewal.
    std::chrono::milliseconds lockDuration{std::chrono::seconds(90)};
    std::chrono::milliseconds tokenIdle{std::chrono::hours(24 * 30)};
    // Replaced and deleted versions are kept this long; 0 keeps them for ever.
    std::chrono::milliseconds retention{std::chrono::hours(24 * 90)};
    int loginFailureLimit = 5;
    std::chrono::milliseconds loginWindow{std::chrono::minutes(15)};
    std::chrono::milliseconds loginBlock{std::chrono::minutes(15)};
    HashCost hashCost = HashCost::Interactive;
    // Threads that read, write and answer requests; waiting on a slow peer takes none of them.
    int threads = 16;
    // Threads of each lane: password hashes (each takes tens of megabytes), writes that wait for
    // the disk, and workbook checks (each may keep its budget of memory), so that a queue on one
    // leaves the others free.
    int loginThreads = 4;
    int writeThreads = 4;
    int checkThreads = 2;
    // Open connections from one client address; 0 sets no bound.
    int connectionsPerAddress = 64;
    // Processor time one workbook check may take: this much per MB uploaded, and at least this much.
    std::chrono::milliseconds checkTimePerMb{std::chrono::seconds(1)};
    // A connection that has sent no whole head this long gives way to a newcomer from its address.
    std::chrono::milliseconds admission{std::chrono::seconds(2)};
    // Set by serve: a background thread moves the write-ahead log into the database file.
    bool backgroundCheckpoints = false;
};

[[nodiscard]] inline std::filesystem::path databasePath(const Config &config)
{
    return config.dataDir / "korvane.db";
}

[[nodiscard]] inline bool usesPostgres(const Config &config)
{
    return !config.database.empty();
}

[[nodiscard]] inline std::filesystem::path blobFolder(const Config &config)
{
    return config.dataDir / "blobs";
}

} // namespace server
