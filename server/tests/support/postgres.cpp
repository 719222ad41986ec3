// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/tests/support/postgres.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace servertest {

namespace fs = std::filesystem;

namespace {

// Runs a throwaway PostgreSQL server for the tests and gives them sessions on it. The
// PostgresServer constructor finds the installed programs, makes a temporary folder, then runs
// initdb and pg_ctl as child processes; the later methods start their programs through the same
// runProgram, which throws with the log's text on failure. createDatabase returns the connection
// string that SqlSession, runSql and urlOf take. SqlSession talks to the server directly through
// libpq. Under root, initdb and pg_ctl run as nobody, while createdb and psql keep the test's own
// account.
constexpr const char *kSuperuser = "korvane";

// The newest Debian PostgreSQL with both programs a test needs, or empty.
fs::path findBinaries()
{
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code given, a missing folder yields an empty loop and not an exception.
    for (const auto &entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && fs::exists(bin / "createdb") &&
            fs::exists(bin / "psql")) {
            found.push_back(bin);
        }
    }
    // Compares version folders as numbers: as text, "9.6" would sort after "15", while atoi gives
    // 9 and 15.
    std::sort(found.begin(), found.end(), [](const fs::path &a, const fs::path &b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.empty() ? fs::path() : found.back();
}

// Runs a program to its end, as `asUser` when given (uid, gid), its output appended to `log`.
void runProgram(std::vector<std::string> words, const fs::path &log, const passwd *asUser)
{
    // Points into the strings of `words`, which must not change before exec. `words` is a copy
    // because execv wants writable characters.
    std::vector<char *> argv;
    for (auto &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // Appending lets several programs share one log. The descriptor itself closes on exec, but its
    // copies on 1 and 2 stay open for the program.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        throw std::runtime_error("cannot write " + log.string());
    }
    // Prepared before the fork, because building a string allocates memory and that is not allowed
    // in the child.
    const std::string workFolder = log.parent_path().string();
    const char *folder = workFolder.c_str();
    const uid_t uid = asUser ? asUser->pw_uid : 0;
    const gid_t gid = asUser ? asUser->pw_gid : 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(out, 1);
        ::dup2(out, 2);
        // A program that tries to read input gets end of file at once and does not hang on the
        // terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        // The test's own folder may be closed to the unprivileged user.
        if (::chdir(folder) != 0) {
            ::_exit(125);
        }
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        if (asUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out);
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // A signal may interrupt the wait, which is then simply repeated.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal counts as failure, like a nonzero exit. The child's own codes are 125 for
    // the folder, 126 for the change of user and 127 for exec. The message carries the whole log,
    // including what earlier programs wrote to it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        throw std::runtime_error(words.front() + " failed:\n" + text.str());
    }
}

// Null means "run as the current user". It is also the answer for root on a system without nobody,
// which the PostgresServer constructor checks for separately. The result lives in getpwnam's
// static storage, so the next lookup may overwrite it.
const passwd *unprivilegedUser()
{
    return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
}

} // namespace

SqlSession::SqlSession(const std::string &conninfo)
    : m_conninfo(conninfo), m_conn(PQconnectdb(conninfo.c_str()))
{
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // libpq hands out a connection object even on failure. It is freed here because the
        // destructor does not run when a constructor throws, and the message is copied first
        // because it lives in that object.
        const std::string message = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        throw std::runtime_error("cannot connect to the test database: " + message);
    }
}

SqlSession::~SqlSession()
{
    PQfinish(m_conn);
}

// PQexec returns the result of the last statement only. A statement without rows gives an empty
// list, and an SQL NULL reads as an empty string.
std::vector<std::string> SqlSession::query(const std::string &sql)
{
    PGresult *result = PQexec(m_conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const std::string message = PQerrorMessage(m_conn);
        PQclear(result);
        throw std::runtime_error(sql + ": " + message);
    }
    std::vector<std::string> rows;
    for (int row = 0; row < PQntuples(result); ++row) {
        rows.emplace_back(PQgetvalue(result, row, 0));
    }
    PQclear(result);
    return rows;
}

void SqlSession::send(const std::string &sql)
{
    if (PQsendQuery(m_conn, sql.c_str()) != 1) {
        throw std::runtime_error(sql + ": " + PQerrorMessage(m_conn));
    }
}

// Never waits: it takes in what has arrived and drops each complete result. A null result marks
// the end of the whole batch. Errors are dropped with the results, so true means that the
// statements are done, not that they succeeded.
bool SqlSession::finished()
{
    PQconsumeInput(m_conn);
    // One result per statement; PQgetResult would wait for the next one while PQisBusy.
    while (!PQisBusy(m_conn)) {
        PGresult *result = PQgetResult(m_conn);
        if (!result) {
            return true;
        }
        PQclear(result);
    }
    return false;
}

int SqlSession::pid() const
{
    return PQbackendPID(m_conn);
}

// A query that fails throws at once; only an empty result is tried again, every 10 ms.
std::string SqlSession::waitForRow(const std::string &sql)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
        if (auto rows = query(sql); !rows.empty()) {
            return rows.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("no row within a minute: " + sql);
}

bool onPostgres()
{
    const char *engine = std::getenv("KORVANE_TEST_ENGINE");
    return engine && std::strcmp(engine, "postgres") == 0;
}

// The server starts on the first call and is stopped by the static's destructor at normal program
// exit.
PostgresServer &PostgresServer::shared()
{
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() : m_bin(findBinaries())
{
    if (m_bin.empty()) {
        std::printf("skipped: these tests need PostgreSQL's server programs (initdb, pg_ctl, createdb) "
                    "under /usr/lib/postgresql/VERSION/bin; install the package postgresql-15\n");
        // _Exit does not flush, so without this the message could be lost when the output is a
        // pipe.
        std::fflush(stdout);
        std::_Exit(77);
    }
    // mkdtemp replaces the X's in this string with the name it chose.
    std::string pattern = "/tmp/korvane-pg-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_folder = pattern;
    const passwd *user = unprivilegedUser();
    if (::geteuid() == 0 && !user) {
        throw std::runtime_error("the tests run as root, and there is no user nobody to run PostgreSQL as");
    }
    // The folder belongs to root at first, and initdb has to create the data folder inside it as
    // nobody.
    if (user && ::chown(m_folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("chown " + m_folder.string() + " failed");
    }
    // Two writers share this log: runProgram opens it with the test's rights, and the server opens
    // it by name as its own user.
    const fs::path log = m_folder / "server.log";
    // Created by root, so open it up to the server's user.
    {
        std::ofstream(log.string());
    }
    if (user && ::chown(log.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("chown " + log.string() + " failed");
    }
    const std::string data = (m_folder / "data").string();
    runProgram({(m_bin / "initdb").string(), "-D", data, "-U", kSuperuser, "-A", "trust", "-E", "UTF8",
                "--locale=C.UTF-8", "--no-sync", "--no-instructions"},
               log, user);
    // A socket in the folder only; no disk syncs, which a test's crash never needs.
    const std::string options = "-k " + m_folder.string() +
                                " -c listen_addresses='' -c fsync=off -c full_page_writes=off"
                                " -c max_connections=300 -c shared_buffers=32MB";
    // -w waits, up to 120 seconds, until the server accepts connections, so createDatabase can
    // follow directly.
    runProgram({(m_bin / "pg_ctl").string(), "-D", data, "-l", log.string(), "-o", options, "-w", "-t", "120",
                "start"},
               log, user);
    m_running = true;
}

// "immediate" skips the orderly shutdown, which is enough as the data is deleted next. Failures
// are only printed, since an exception must not leave a destructor.
PostgresServer::~PostgresServer()
{
    if (m_running) {
        try {
            runProgram({(m_bin / "pg_ctl").string(), "-D", (m_folder / "data").string(), "-m", "immediate",
                        "-w", "stop"},
                       m_folder / "server.log", unprivilegedUser());
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
    }
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

// ON_ERROR_STOP makes psql exit with an error when the SQL fails, which runProgram turns into an
// exception.
void PostgresServer::runSql(const std::string &conninfo, const std::string &sql)
{
    runProgram({(m_bin / "psql").string(), "-v", "ON_ERROR_STOP=1", "-q", "-d", conninfo, "-c", sql},
               m_folder / "psql.log", nullptr);
}

// pg_ctl reuses the options of the first start, so the socket folder and existing connection
// strings stay valid. Sessions opened before it are cut and have to be made anew.
void PostgresServer::restart()
{
    runProgram({(m_bin / "pg_ctl").string(), "-D", (m_folder / "data").string(), "-m", "fast", "-w", "-t",
                "120", "restart"},
               m_folder / "server.log", unprivilegedUser());
}

std::string PostgresServer::createDatabase()
{
    // In process 4711 the first call gives korvane_test_4711_1 and the next korvane_test_4711_2.
    // The counter is atomic, so parallel calls get different names.
    const std::string name =
        "korvane_test_" + std::to_string(::getpid()) + "_" + std::to_string(++m_databases);
    runProgram({(m_bin / "createdb").string(), "-h", m_folder.string(), "-U", kSuperuser, name},
               m_folder / "createdb.log", nullptr);
    return "host=" + m_folder.string() + " user=" + kSuperuser + " dbname=" + name;
}

// Relies on dbname= being the last entry, as createDatabase writes it: everything after its 7
// characters is taken as the name. The socket folder goes into the host parameter because its
// slashes would otherwise be read as the URL's path.
std::string PostgresServer::urlOf(const std::string &conninfo) const
{
    const auto at = conninfo.find("dbname=");
    return "postgresql://" + std::string(kSuperuser) + "@/" + conninfo.substr(at + 7) +
           "?host=" + m_folder.string();
}

} // namespace servertest
