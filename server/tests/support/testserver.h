// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/core/buildnumber.h"

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace servertest {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    [[nodiscard]] const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct CommandResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `korvane-server ARGS` to its end, feeding `input` on standard input.
CommandResult runServerCommand(const std::vector<std::string> &args, const std::string &input = {});

// A data folder set up with `init`: the administrator "boss" with the password kAdminPassword.
inline constexpr const char *kAdmin = "boss";
inline constexpr const char *kAdminPassword = "boss-password-1";
void initData(const std::filesystem::path &data);

// On PostgreSQL (onPostgres), the database that belongs to a data folder, made on first use; else "".
// Every command and server the tests start on that folder is given it.
std::string databaseFor(const std::filesystem::path &data);
// A folder whose data stays in its korvane.db even on PostgreSQL.
void keepOnSqlite(const std::filesystem::path &data);

// The time of the servers started on it: it starts at the wall clock's and stands still until the
// test moves it, so lock lapse, token idle time and login blocks are tested without waiting.
class MovedClock
{
public:
    MovedClock();
    void advance(std::chrono::milliseconds by);
    [[nodiscard]] const std::filesystem::path &file() const { return m_file; }

private:
    void write() const;

    TempDir m_dir;
    std::filesystem::path m_file;
    std::int64_t m_ms = 0;
};

// A real korvane-server child process on 127.0.0.1, port 0; with `clock`, one whose locks, tokens and
// login blocks run on it (the clock must outlive the process).
class ServerProcess
{
public:
    ServerProcess(const std::filesystem::path &data, const std::vector<std::string> &extraArgs = {},
                  const MovedClock *clock = nullptr);
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int pid() const { return m_pid; }
    [[nodiscard]] const std::string &listeningLine() const { return m_line; }
    // SIGTERM, and the exit status once it has ended.
    int stop();
    // SIGKILL, without any chance to clean up.
    void kill();

private:
    int m_pid = -1;
    int m_port = 0;
    std::string m_line;
};

// One answer of the service.
struct Reply
{
    int status = 0; // 0: no HTTP answer at all
    std::string body;
    httplib::Headers headers;
    nlohmann::json json; // the parsed body, or null
    std::string error;   // json["error"] or ""
    std::string detail;  // json["detail"] or ""
    [[nodiscard]] std::string header(const std::string &name) const;
};

using Params = std::vector<std::pair<std::string, std::string>>;

// Speaks to the service as the program does: POST /api.php?action=… with the same headers.
class ApiClient
{
public:
    explicit ApiClient(int port, std::string bindAddress = {});

    Reply post(const std::string &action, const Params &params = {}, const std::string &body = {},
               const std::string &contentType = {});
    Reply postJson(const std::string &action, const nlohmann::json &body, const Params &params = {});
    // Sets token on success.
    Reply login(const std::string &username, const std::string &password);
    Reply upload(const std::string &category, const std::string &name, const std::string &bytes,
                 const std::string &baseHash = {}, bool overwrite = false);
    Reply download(const std::string &category, const std::string &name);

    std::string token;
    std::string clientId;
    std::string build = Korvane::buildNumberText;
    httplib::Headers extraHeaders;

private:
    int m_port;
    std::string m_bindAddress;
};

// The query text the program sends: HTML form encoding, blank as "+".
std::string formEncode(const std::string &text);

// A real .xlsx workbook whose first cell holds `marker`; `padRows` extra rows make it bigger.
std::string makeWorkbook(const std::string &marker, std::size_t padRows = 0);

// A workbook whose shared strings unpack to about `unpackedBytes`, packed as tightly as the workbook
// reader still accepts.
std::string makeSharedStringBomb(std::size_t unpackedBytes);

// A workbook whose one sheet unpacks to about `unpackedBytes` of cells that keep nothing: slow to
// check, small to send.
std::string makeSlowSheet(std::size_t unpackedBytes);

std::string sha256(const std::string &bytes);

} // namespace servertest
