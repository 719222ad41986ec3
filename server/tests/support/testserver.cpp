// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/tests/support/testserver.h"

#include "server/tests/support/postgres.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

// Gives the tests a real server process and the means to drive it: commands run to their end, a
// long-lived serve process, an HTTP client and generated workbooks. Arguments pass through
// withDatabase, which adds a connection string when the tests run on PostgreSQL, and spawnServer
// then starts the binary with pipes on its standard streams. runServerCommand feeds and drains
// those pipes until the child ends, while ServerProcess reads the listening line for the port that
// a test hands to ApiClient. The map from data folder to database is shared behind a mutex, so a
// command and a server on one folder reach the same data.
extern char **environ;

namespace servertest {

namespace fs = std::filesystem;

namespace {

std::string randomHex(std::size_t length)
{
    // One engine per thread, seeded at its first use, so concurrent callers need no lock. 16
    // divides the engine's 64-bit range evenly, so the modulo favours no digit.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(length, '0');
    for (auto &c : out) {
        c = kDigits[engine() % 16];
    }
    return out;
}

// The parent's side of a started child. There is no destructor: whoever receives it closes the
// three descriptors and reaps the pid.
struct Spawned
{
    int pid = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    int stdinFd = -1;
};

// The binary under test; a benchmark may point KORVANE_SERVER_UNDER_TEST at another build of it.
const char *serverBinary()
{
    const char *other = std::getenv("KORVANE_SERVER_UNDER_TEST");
    // A variable that is set but empty counts as unset, hence the test of its first character.
    return other && *other ? other : KORVANE_SERVER_BINARY;
}

// Starts the binary (on `clock` when given) with pipes on standard input, output and (optionally) error.
Spawned spawnServer(const std::vector<std::string> &args, bool captureStderr,
                    const MovedClock *clock = nullptr)
{
    // Index 0 is the read end and 1 the write end. Without O_CLOEXEC the child would inherit the
    // parent's ends too, and holding in[1] itself it would never see the end of its input.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0, 1 and 2
    // survive the exec while the originals vanish.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Without capture the child keeps the test's own standard error, so its messages land in the
    // test output. The pipe exists either way, which leaves callers a valid stderrFd to close.
    if (captureStderr) {
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    std::vector<std::string> words{serverBinary()};
    // The list starts over with another binary that takes the clock file as its first argument:
    // {binary, ".../now", "serve", "--data", ...}.
    if (clock) {
        words = {KORVANE_MOVED_CLOCK_SERVER_BINARY, clock->file().string()};
    }
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of `words`, so `words` must not change from here until the
    // spawn. The null pointer marks the end of the list.
    std::vector<char *> argv;
    for (auto &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    Spawned child;
    // posix_spawn returns the error number instead of setting errno, which is why strerror gets rc
    // below.
    const int rc = posix_spawn(&child.pid, words.front().c_str(), &actions, nullptr, argv.data(), environ);
    // The parent now gives up the child's ends. If it kept out[1] or err[1], readAll would wait
    // for an end of stream that could not come while this process still held the pipe open for
    // writing.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // No child exists on this path, so the parent's three ends are closed here before the throw;
    // no caller would get them.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error(std::string("cannot start korvane-server: ") + std::strerror(rc));
    }
    child.stdinFd = in[1];
    child.stdoutFd = out[0];
    child.stderrFd = err[0];
    return child;
}

// Reads until the last holder of the write end has closed it. An error other than an interrupted
// call ends the loop as well and returns what had arrived by then.
std::string readAll(int fd)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Reaps the child and folds its fate into one number as a shell does: exit code 3 gives 3, death
// by SIGKILL (9) gives 128 + 9 = 137.
int waitFor(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// How a part is compressed: Default leaves the method to libzip, Tightest asks for deflate at
// level 9.
enum class Packing
{
    Default,
    Stored, // big fixtures stay big, so a size means what it says
    Tightest
};

// The source borrows `text` (the last argument 0 means libzip does not free it) and libzip reads
// it at zip_close. The caller must keep the string alive and unchanged until then, which the
// non-const reference helps with by refusing temporaries.
void addPart(zip_t *archive, const char *name, std::string &text, Packing packing)
{
    zip_source_t *source = zip_source_buffer(archive, text.data(), text.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
    if (index < 0) {
        // The archive takes over the source only when the add succeeds; after a failure it still
        // has to be freed here.
        zip_source_free(source);
        throw std::runtime_error("zip_file_add failed");
    }
    if (packing == Packing::Stored) {
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    } else if (packing == Packing::Tightest) {
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    // A fixed entry time: the same marker must give the same bytes, and so the same hash, whenever
    // it is made (libzip would stamp the current time, two seconds apart at most).
    constexpr time_t kFixedTime = 1767225600; // 2026-01-01
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kFixedTime, 0);
}

// Enough for element text, not for attribute values, since quotes pass through: "a<b & c" becomes
// "a&lt;b &amp; c". Going character by character keeps the & of a fresh entity from being escaped
// again.
std::string xmlEscape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

namespace {

// Guards `databases`; databaseFor and keepOnSqlite hold it for their whole access to the map.
std::mutex databasesMutex;
// "" for a folder kept on SQLite.
std::map<fs::path, std::string> databases;

} // namespace

std::string databaseFor(const fs::path &data)
{
    if (!onPostgres()) {
        return {};
    }
    // The lock stays held while the database is created, so two threads that ask for the same new
    // folder end up with one database.
    const std::lock_guard lock(databasesMutex);
    // The key is the absolute path with dots resolved, so "x/../data" and "data" share an entry.
    // An entry left empty by keepOnSqlite is found here, not added, and therefore stays empty.
    const auto [it, added] = databases.try_emplace(fs::absolute(data).lexically_normal());
    if (added) {
        it->second = PostgresServer::shared().createDatabase();
    }
    return it->second;
}

// Call this before the first command on the folder. It overwrites the entry, so a database already
// made for the folder would no longer be handed out and later commands would not find its data.
void keepOnSqlite(const fs::path &data)
{
    const std::lock_guard lock(databasesMutex);
    databases[fs::absolute(data).lexically_normal()].clear();
}

namespace {

// On PostgreSQL, every command on a data folder names its database too.
std::vector<std::string> withDatabase(std::vector<std::string> args)
{
    // A caller that names its own --database is left alone, so a test can choose another one.
    if (!onPostgres() || std::find(args.begin(), args.end(), "--database") != args.end()) {
        return args;
    }
    const auto data = std::find(args.begin(), args.end(), "--data");
    // Commands without --data, such as publish and keygen, pass unchanged, as does a --data at the
    // very end with no value after it.
    if (data != args.end() && data + 1 != args.end()) {
        const std::string conninfo = databaseFor(*(data + 1));
        if (!conninfo.empty()) {
            args.insert(args.end(), {"--database", conninfo});
        }
    }
    return args;
}

} // namespace

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and it creates the
    // folder for the owner alone.
    std::string pattern = (fs::temp_directory_path() / "korvane-server-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

// The order matters: write the input, close it so the child sees its end, drain both outputs, and
// only then wait for the exit status.
CommandResult runServerCommand(const std::vector<std::string> &args, const std::string &input)
{
    Spawned child = spawnServer(withDatabase(args), true);
    if (!input.empty()) {
        [[maybe_unused]] const ssize_t written = ::write(child.stdinFd, input.data(), input.size());
    }
    ::close(child.stdinFd);
    CommandResult result;
    // Both outputs are drained at the same time. Read one after the other, a child that filled the
    // second pipe would block while this side still waited for the end of the first.
    std::thread errReader([&] { result.err = readAll(child.stderrFd); });
    result.out = readAll(child.stdoutFd);
    // The thread writes result.err through a reference, so it must have finished before the result
    // is used or returned.
    errReader.join();
    ::close(child.stdoutFd);
    ::close(child.stderrFd);
    result.exitCode = waitFor(child.pid);
    return result;
}

void initData(const fs::path &data)
{
    // The lowest hash cost keeps the set-up quick, since nearly every test pays for it. The
    // newline ends the password and does not belong to it.
    const auto result =
        runServerCommand({"init", "--data", data.string(), "--admin", kAdmin, "--hash-cost", "min"},
                         std::string(kAdminPassword) + "\n");
    if (result.exitCode != 0) {
        throw std::runtime_error("init failed: " + result.err);
    }
}

MovedClock::MovedClock()
    : m_file(m_dir.path() / "now"), m_ms(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count())
{
    // Writes the file at once, so a server started on this clock finds a time in it from the
    // beginning. m_dir is declared before m_file, so the folder exists by the time the path is
    // built.
    write();
}

void MovedClock::advance(std::chrono::milliseconds by)
{
    m_ms += by.count();
    write();
}

// Written aside and renamed over, so the server reads the old time or the new, never half of one.
void MovedClock::write() const
{
    // The new file lies in the same folder as the old one, so the rename stays within one file
    // system and replaces it in a single step.
    const fs::path aside = m_dir.path() / "now.new";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << m_ms << '\n';
        // A full disk may show up only when the buffer is written, so the flush is checked before
        // the rename puts the file in place.
        if (!out.flush()) {
            throw std::runtime_error("cannot write the moved clock");
        }
    }
    fs::rename(aside, m_file);
}

ServerProcess::ServerProcess(const fs::path &data, const std::vector<std::string> &extraArgs,
                             const MovedClock *clock)
{
    // Port 0 lets the system pick a free port, so servers running side by side do not collide. The
    // choice is read back from the listening line below.
    std::vector<std::string> args{"serve",       "--data",      data.string(), "--listen",
                                  "127.0.0.1:0", "--hash-cost", "min"};
    // Request lines are made and written as in service, to where they cost no test output.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--request-log") == extraArgs.end()) {
        args.insert(args.end(), {"--request-log", "/dev/null"});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    Spawned child = spawnServer(withDatabase(args), false, clock);
    ::close(child.stdinFd);
    ::close(child.stderrFd);
    m_pid = child.pid;
    // The first line, with a generous limit for sanitizer builds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits in slices of 100 ms, so the deadline is checked even when the child prints nothing.
    while (m_line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{child.stdoutFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(child.stdoutFd, buffer, sizeof buffer);
        // Zero means the child closed its output, as it does when it exits early. The check after
        // the loop then reports whatever was printed.
        if (got <= 0) {
            break;
        }
        m_line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(child.stdoutFd);
    const auto newline = m_line.find('\n');
    const auto colon = m_line.rfind(':', newline);
    if (newline == std::string::npos || colon == std::string::npos || !m_line.starts_with("listening on ")) {
        // The destructor does not run when a constructor throws, so the child has to be ended
        // here.
        kill();
        throw std::runtime_error("korvane-server did not start: '" + m_line + "'");
    }
    m_line.resize(newline);
    m_port = std::atoi(m_line.c_str() + colon + 1);
}

ServerProcess::~ServerProcess()
{
    // stop() and kill() set m_pid to -1, so a server that a test has already ended is not
    // signalled a second time.
    if (m_pid > 0) {
        stop();
    }
}

// Returns the exit code, 128 plus the signal number for a death by signal, or -1 when nothing was
// running or SIGKILL was needed.
int ServerProcess::stop()
{
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, SIGTERM);
    // A server that ignores SIGTERM fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, so the loop can sleep and
    // watch the deadline.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            waitFor(m_pid);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void ServerProcess::kill()
{
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGKILL);
    // Reaping here means the process is really gone on return, and a test may start another on the
    // same folder.
    waitFor(m_pid);
    m_pid = -1;
}

std::string Reply::header(const std::string &name) const
{
    // httplib compares header names without regard to case, so "content-type" finds
    // "Content-Type". An absent header gives "".
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string formEncode(const std::string &text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // char may be signed; without the cast a byte above 127 would give a negative index into
        // kHex. The UTF-8 bytes C3 A4 become "%C3%A4".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The random id makes two clients in one test look like two installations, unless the test sets
// clientId itself.
ApiClient::ApiClient(int port, std::string bindAddress)
    : clientId(randomHex(32)), m_port(port), m_bindAddress(std::move(bindAddress))
{
}

Reply ApiClient::post(const std::string &action, const Params &params, const std::string &body,
                      const std::string &contentType)
{
    std::string path = "/api.php?action=" + formEncode(action);
    for (const auto &[name, value] : params) {
        path += "&" + formEncode(name) + "=" + formEncode(value);
    }
    httplib::Headers headers;
    if (!token.empty()) {
        headers.emplace("X-Auth-Token", token);
    }
    if (!build.empty()) {
        headers.emplace("X-App-Build", build);
    }
    headers.emplace("X-Client-Id", clientId);
    // Headers is a multimap, so an extra header is sent beside a standard one of the same name and
    // does not replace it.
    headers.insert(extraHeaders.begin(), extraHeaders.end());
    httplib::Client http("127.0.0.1", m_port);
    if (!m_bindAddress.empty()) {
        http.set_interface(m_bindAddress);
    }
    http.set_connection_timeout(30);
    http.set_read_timeout(60);
    http.set_keep_alive(false);
    // The path is already form-encoded above; encoding it again would turn "%2F" into "%252F".
    http.set_url_encode(false);
    const auto result = http.Post(path.c_str(), headers, body, contentType.c_str());
    Reply reply;
    // Without an HTTP answer the reply keeps its defaults, so a test recognises this case by
    // status 0.
    if (!result) {
        return reply;
    }
    reply.status = result->status;
    reply.body = result->body;
    reply.headers = result->headers;
    // With exceptions switched off, a body that is not JSON, such as a downloaded workbook, yields
    // a discarded value, which becomes plain null below.
    reply.json = nlohmann::json::parse(reply.body, nullptr, false);
    if (reply.json.is_discarded()) {
        reply.json = nullptr;
    }
    if (reply.json.is_object()) {
        if (reply.json.contains("error") && reply.json["error"].is_string()) {
            reply.error = reply.json["error"].get<std::string>();
        }
        if (reply.json.contains("detail") && reply.json["detail"].is_string()) {
            reply.detail = reply.json["detail"].get<std::string>();
        }
    }
    return reply;
}

Reply ApiClient::postJson(const std::string &action, const nlohmann::json &body, const Params &params)
{
    return post(action, params, body.dump(), "application/json; charset=utf-8");
}

Reply ApiClient::login(const std::string &username, const std::string &password)
{
    Reply reply = postJson("login", {{"username", username}, {"password", password}});
    // After a failed login the earlier token stays in place, so the client goes on with the
    // session it had.
    if (reply.status == 200 && reply.json.is_object() && reply.json.contains("token")) {
        token = reply.json["token"].get<std::string>();
    }
    return reply;
}

Reply ApiClient::upload(const std::string &category, const std::string &name, const std::string &bytes,
                        const std::string &baseHash, bool overwrite)
{
    Params params{{"category", category}, {"name", name}};
    // An empty hash leaves the parameter out altogether, as for a file that is not yet on the
    // server.
    if (!baseHash.empty()) {
        params.emplace_back("base_hash", baseHash);
    }
    if (overwrite) {
        params.emplace_back("overwrite", "1");
    }
    return post("upload", params, bytes);
}

Reply ApiClient::download(const std::string &category, const std::string &name)
{
    return post("download", {{"category", category}, {"name", name}});
}

namespace {

// A one-sheet workbook; `sharedStrings` is the whole shared-string part, or empty for none.
std::string zipWorkbook(const std::string &sheetData, std::string sharedStrings, Packing packing)
{
    // The content type and the relationship for shared strings are written only along with the
    // part itself, so the package never refers to something it lacks.
    const bool withStrings = !sharedStrings.empty();
    std::string types =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
    if (withStrings) {
        types +=
            R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)";
    }
    types += R"(</Types>)";
    std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        R"(</Relationships>)";
    std::string workbook =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    std::string workbookRels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
    if (withStrings) {
        workbookRels +=
            R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    }
    workbookRels += R"(</Relationships>)";
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
        sheetData + "</sheetData></worksheet>";

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        throw std::runtime_error("zip_open_from_source failed");
    }
    // zip_close drops the archive's reference to the buffer. This extra one keeps the finished
    // bytes readable afterwards and is given back by zip_source_free.
    zip_source_keep(buffer);
    addPart(archive, "[Content_Types].xml", types, Packing::Default);
    addPart(archive, "_rels/.rels", rels, Packing::Default);
    addPart(archive, "xl/workbook.xml", workbook, Packing::Default);
    addPart(archive, "xl/_rels/workbook.xml.rels", workbookRels, Packing::Default);
    // Just the sheet and the shared strings follow `packing`; they carry the bulk, while the other
    // parts are small.
    addPart(archive, "xl/worksheets/sheet1.xml", sheet, packing);
    if (withStrings) {
        addPart(archive, "xl/sharedStrings.xml", sharedStrings, packing);
    }
    // The borrowed part texts are read and compressed here, so the local strings above must live
    // at least this long.
    if (zip_close(archive) != 0) {
        zip_source_free(buffer);
        throw std::runtime_error("zip_close failed");
    }
    std::string out;
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    out.resize(static_cast<std::size_t>(size));
    zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(buffer);
    zip_source_free(buffer);
    return out;
}

} // namespace

// The same arguments give the same bytes, so a test can build a workbook again and compare hashes.
std::string makeWorkbook(const std::string &marker, std::size_t padRows)
{
    std::string sheet =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + xmlEscape(marker) + R"(</t></is></c></row>)";
    for (std::size_t i = 0; i < padRows; ++i) {
        // Row 1 holds the marker, so padding starts at row 2. For i = 13, row 15 gets 13 * 7919 %
        // 100003 = 2944 in A and 13.25 in B.
        const std::string r = std::to_string(i + 2);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + std::to_string((i * 7919) % 100003) +
                 "</v></c><c r=\"B" + r + "\"><v>" + std::to_string(i) + ".25</v></c></row>";
    }
    return zipWorkbook(sheet, {}, padRows > 0 ? Packing::Stored : Packing::Default);
}

std::string makeSharedStringBomb(std::size_t unpackedBytes)
{
    // Long runs of one letter with a varying letter in every fifth item: deflate packs it about
    // 370 to one, just under what the workbook reader takes for a zip bomb.
    std::string strings = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    const std::string run(1000, 'a');
    // A fixed seed gives the same file in each run. The unsigned arithmetic wraps by definition,
    // so overflow is harmless.
    std::uint32_t seed = 7;
    for (std::size_t i = 0; strings.size() < unpackedBytes; ++i) {
        strings += "<si><t>";
        strings += run;
        if (i % 5 == 0) {
            seed = seed * 1103515245u + 12345u;
            // Picks one of the 25 letters b to z, so it differs from the run of a. The first seed
            // is 3429651764; shifted it is 52332, and 52332 % 25 = 7 gives 'i'.
            strings += static_cast<char>('b' + (seed >> 16) % 25);
        }
        strings += "</t></si>";
    }
    strings += "</sst>";
    return zipWorkbook(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)", std::move(strings),
                       Packing::Tightest);
}

std::string makeSlowSheet(std::size_t unpackedBytes)
{
    // The bomb's packing, but in cells of the sheet: nothing is kept, every byte must be parsed.
    std::string sheet;
    const std::string run(1000, 'a');
    std::uint32_t seed = 7;
    // The row cap stays below the 1,048,576 rows an .xlsx sheet may have, even when that leaves
    // the sheet short of the wanted size.
    for (std::size_t row = 1; sheet.size() < unpackedBytes && row < 1000000; ++row) {
        const std::string r = std::to_string(row);
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t>";
        // Twenty runs and ten letters make 20,010 characters, within the 32,767 that Excel allows
        // in a cell.
        for (int i = 0; i < 20; ++i) {
            sheet += run;
            if (i % 2 == 0) {
                seed = seed * 1103515245u + 12345u;
                sheet += static_cast<char>('b' + (seed >> 16) % 25);
            }
        }
        sheet += "</t></is></c></row>";
    }
    return zipWorkbook(sheet, {}, Packing::Tightest);
}

// Lower-case hex, 64 digits, the form in which the tests pass base hashes and look up blob files.
std::string sha256(const std::string &bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 15];
    }
    return out;
}

} // namespace servertest
