// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The service as an attacker sees it: raw HTTP, oversized and malformed input, racing writers.
#include "app/core/buildnumber.h"
#include "server/tests/fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

using namespace servertest;
namespace fs = std::filesystem;

namespace {

// Sends bytes as they stand on one connection and reads until the server closes it or
// `seconds` pass.
std::string rawExchange(int port, const std::string &bytes, int seconds = 20)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) {
            continue;
        }
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string request(const std::string &target, const std::string &body, bool close = false)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Build: " + Korvane::buildNumberText +
           "\r\nX-Client-Id: w\r\n" + (close ? "Connection: close\r\n" : "") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::uintmax_t folderBytes(const fs::path &folder)
{
    std::uintmax_t total = 0;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

class Hostile : public FreshServer
{
};

// Only uploads carry a large body; any other body is refused before it is held, and the rest of
// it is consumed so that none of it passes for a request of its own.
TEST_F(Hostile, anOversizedJsonBodyIsRefusedAndNoneOfItIsTakenForARequest)
{
    const std::string smuggled = "\r\n\r\nPOST /api.php?action=none HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                 "Content-Length: 0\r\n\r\n";
    const std::string big = std::string(100000, 'x') + smuggled;
    const std::string answer = rawExchange(server->port(), request("/api.php?action=login", big, true));
    ASSERT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 300);
    EXPECT_NE(answer.find("{\"error\":\"too_big\""), std::string::npos) << answer.substr(0, 300);
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;

    // An upload of the same size is still read whole.
    const std::string workbook = makeWorkbook("big enough", 3000);
    ASSERT_GT(workbook.size(), std::size_t{64} * 1024);
    EXPECT_EQ(admin->upload("akt", "Big.xlsx", workbook).status, 200);
}

// A memory figure of the server in kB: "VmHWM" (its peak) or "VmRSS" (now).
long memoryKb(int pid, const std::string &field = "VmHWM")
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

long peakMemoryKb(int pid)
{
    return memoryKb(pid);
}

// Uploads from someone not logged in are refused without being held in memory.
TEST_F(Hostile, anonymousUploadsAreNotHeldInMemory)
{
    const long before = peakMemoryKb(server->pid());
    ASSERT_GT(before, 0);
    const std::string body(std::size_t{30} << 20, 'x');
    std::vector<std::thread> threads;
    std::atomic<int> refused = 0;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            ApiClient client(server->port());
            if (client.upload("akt", "Anonymous.xlsx", body).error == "not_logged_in") {
                ++refused;
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refused.load(), 8);
    EXPECT_LT(peakMemoryKb(server->pid()) - before, 100 * 1024);
}

// A small upload whose shared strings unpack to 256 MB is refused by the workbook check before it
// keeps more than its budget (64 MB and 16 times the upload); two checks run at once at most.
class StringBomb : public FreshServer, public ::testing::WithParamInterface<int>
{
};

TEST_P(StringBomb, isRefusedWithinTheCheckBudget)
{
    const int uploads = GetParam();
    const std::string bomb = makeSharedStringBomb(std::size_t{256} << 20);
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    const long budgetKb = (64L << 10) + 16 * static_cast<long>(bomb.size()) / 1024;
    // Buffers of the reader, the request and the allocator come on top of what the check keeps.
    const long slackKb = 64L << 10;
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer holds up to 256 MB of freed blocks back from reuse, and shadows what is live.
    const long sanitizerKb = 320L << 10;
#else
    const long sanitizerKb = 0;
#endif
    const long before = memoryKb(server->pid(), "VmRSS");
    std::vector<std::thread> threads;
    std::atomic<int> refused = 0;
    for (int i = 0; i < uploads; ++i) {
        threads.emplace_back([&, i] {
            ApiClient client = *admin;
            const Reply reply = client.upload("akt", "Bomb" + std::to_string(i) + ".xlsx", bomb);
            // Refused for what it would keep, not taken for a zip bomb by its packing.
            if (reply.error == "not_excel" && reply.detail.find("shared strings") != std::string::npos) {
                ++refused;
            } else {
                ADD_FAILURE() << reply.status << " " << reply.body.substr(0, 200);
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refused.load(), uploads);
    EXPECT_LT(peakMemoryKb(server->pid()) - before,
              std::min(uploads, 2) * (budgetKb + slackKb) + sanitizerKb);
}

INSTANTIATE_TEST_SUITE_P(Service, StringBomb, ::testing::Values(1, 4),
                         [](const auto &test) { return std::to_string(test.param) + "AtOnce"; });

// A small upload that takes long to check is refused once its check has used its processor time,
// and the check slot it held serves the next upload at once.
class SlowCheck : public FreshServer
{
protected:
    void SetUp() override { start({"--check-threads", "1", "--check-seconds", "0.05"}); }
};

TEST_F(SlowCheck, isRefusedPastItsProcessorTimeAndFreesItsSlot)
{
    const std::string slow = makeSlowSheet(std::size_t{300} << 20);
    ASSERT_LT(slow.size(), std::size_t{1} << 20);
    for (int round = 0; round < 2; ++round) {
        const Reply refused = admin->upload("akt", "Slow.xlsx", slow);
        EXPECT_EQ(refused.error, "too_big") << refused.status << " " << refused.body.substr(0, 200);
        EXPECT_NE(refused.detail.find("processor time"), std::string::npos) << refused.detail;
        EXPECT_EQ(admin->upload("akt", "Quick" + std::to_string(round) + ".xlsx", makeWorkbook("q")).status,
                  200);
    }
    EXPECT_EQ(admin->download("akt", "Slow.xlsx").error, "not_found");
}

// A refused login must not store whatever was typed as a name: each could be as long as the body.
TEST_F(Hostile, refusedLoginsWithJunkNamesStoreNothingOfThem)
{
    const std::uintmax_t before = folderBytes(data());
    for (int i = 0; i < 5; ++i) {
        ApiClient client(server->port());
        const std::string name = std::to_string(i) + std::string(60000, 'n');
        EXPECT_EQ(client.login(name, "whatever").error, "wrong_login");
    }
    // Each login writes a few pages of bookkeeping; the names alone would be 300 KB.
    EXPECT_LT(folderBytes(data()), before + 150000);
    // The address is still throttled.
    ApiClient client(server->port());
    EXPECT_EQ(client.login(kAdmin, kAdminPassword).error, "too_many_attempts");
}

struct QueryCase
{
    const char *label;
    std::string query; // after "/api.php?"
    int status;
    std::string error;
};

void PrintTo(const QueryCase &c, std::ostream *out)
{
    *out << c.label;
}

class Queries : public FreshServer, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P(Queries, malformedOrOddQueriesGetAClearAnswer)
{
    const QueryCase &c = GetParam();
    ASSERT_EQ(admin->upload("akt", "A b.xlsx", makeWorkbook("a")).status, 200);
    // The query goes out exactly as written, past any client's encoding.
    const std::string answer = rawExchange(
        server->port(), "POST /api.php?" + c.query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Build: " +
                            Korvane::buildNumberText + "\r\nX-Client-Id: w\r\nX-Auth-Token: " + admin->token +
                            "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(answer.compare(0, 12, "HTTP/1.1 " + std::to_string(c.status)), 0) << answer;
    if (!c.error.empty()) {
        EXPECT_NE(answer.find("\"error\":\"" + c.error + "\""), std::string::npos) << answer;
    }
}

const QueryCase kQueries[] = {
    {"badEscape", "action=list&category=%zz", 400, "bad_request"},
    {"cutEscape", "action=list&category=%4", 400, "bad_request"},
    {"loneEscape", "action=list&category=%", 400, "bad_request"},
    {"noAction", "category=akt", 400, "unknown_action"},
    {"emptyPairs", "&&&=&", 400, "unknown_action"},
    {"actionInCapitals", "action=LIST&category=akt", 400, "unknown_action"},
    {"escapedName", "act%69on=lis%74&category=akt", 200, ""},
    {"firstOfRepeatedCounts", "action=list&category=akt&category=nothing", 200, ""},
    {"nulInCategory", "action=list&category=akt%00", 400, "bad_category"},
    {"overlongUtf8Category", "action=list&category=%C0%80", 400, "bad_category"},
    {"nulInName", "action=download&category=akt&name=A+b.xlsx%00", 404, "not_found"},
    {"traversalInName", "action=download&category=akt&name=..%2F..%2Fkorvane.db", 404, "not_found"},
    {"notUtf8Name", "action=download&category=akt&name=%FF%FE.xlsx", 404, "not_found"},
    {"plusIsABlank", "action=download&category=akt&name=A+b.xlsx", 200, ""},
    {"traversalAsUploadName", "action=rename&category=akt&name=A+b.xlsx&new_name=..%2Fx.xlsx", 400,
     "bad_name"},
};

INSTANTIATE_TEST_SUITE_P(Service, Queries, ::testing::ValuesIn(kQueries),
                         [](const ::testing::TestParamInfo<QueryCase> &p) {
                             return std::string(p.param.label);
                         });

// Nothing outside the web root is served, however the path is written.
TEST(WebRoot, pathsOutsideTheRootAreNotServed)
{
    TempDir dir;
    initData(dir.path() / "data");
    fs::create_directories(dir.path() / "web");
    const std::string feed = std::string("{\"version\":\"") + Korvane::versionText +
                             "\",\"build\":" + Korvane::buildNumberText + "}";
    std::ofstream(dir.path() / "web" / "version.json") << feed;
    std::ofstream(dir.path() / "secret.txt") << "SECRET";
    ServerProcess server(dir.path() / "data", {"--web-root", (dir.path() / "web").string()});
    const auto get = [&](const std::string &path) {
        return rawExchange(server.port(),
                           "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    };
    EXPECT_NE(get("/version.json").find(feed), std::string::npos);
    for (const char *path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/%2e%2e%2fsecret.txt",
          "/./../secret.txt", "//../secret.txt", "/..\\secret.txt", "/../data/korvane.db"}) {
        const std::string answer = get(path);
        EXPECT_EQ(answer.find("SECRET"), std::string::npos) << path;
        EXPECT_EQ(answer.find("SQLite"), std::string::npos) << path;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), std::string::npos) << path << ": " << answer.substr(0, 40);
    }
}

// Deletes, renames and saves of one file racing each other leave one consistent listing, every
// stored version readable.
TEST_F(Hostile, racingDeleteRenameAndUploadOfOneFileStayConsistent)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    ASSERT_EQ(admin->upload("akt", "X.xlsx", makeWorkbook("x")).status, 200);
    const std::string workbook = makeWorkbook("racing");
    std::atomic<int> serverErrors = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            ApiClient client = t % 2 ? anna : carl;
            client.clientId = "window-" + std::to_string(t);
            for (int i = 0; i < 15; ++i) {
                Reply reply;
                switch ((t + i) % 4) {
                case 0:
                    reply = client.post("rename",
                                        {{"category", "akt"}, {"name", "X.xlsx"}, {"new_name", "Y.xlsx"}});
                    break;
                case 1:
                    reply = client.post("rename",
                                        {{"category", "akt"}, {"name", "Y.xlsx"}, {"new_name", "X.xlsx"}});
                    break;
                case 2:
                    reply =
                        client.post("delete", {{"category", "akt"}, {"name", i % 2 ? "X.xlsx" : "Y.xlsx"}});
                    break;
                default:
                    reply = client.upload("akt", i % 2 ? "Y.xlsx" : "X.xlsx", workbook, {}, true);
                }
                if (reply.status == 0 || reply.status >= 500) {
                    ++serverErrors;
                }
            }
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(serverErrors.load(), 0);
    const Reply list = admin->post("list", {{"category", "akt"}});
    ASSERT_EQ(list.status, 200);
    std::set<std::string> names;
    for (const auto &file : list.json["files"]) {
        EXPECT_TRUE(names.insert(file["name"].get<std::string>()).second) << list.body;
        const Reply got = admin->download("akt", file["name"].get<std::string>());
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(sha256(got.body), file["hash"].get<std::string>());
    }
    server->stop();
    const auto check = runServerCommand({"check", "--data", data().string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

} // namespace
