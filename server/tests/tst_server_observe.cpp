// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// What an operator reads: the request log and GET /metrics, after a scripted client's requests.
#include "server/tests/fixture.h"
#include "server/tests/support/rawhttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

using namespace servertest;
namespace fs = std::filesystem;

namespace {

// Runs a server process, sends it known requests and checks the traces they leave for an operator:
// the numbers on the metrics listener and the JSON lines of the request log. Counters are compared
// as differences between two scrapes, because starting the fixture already causes requests, while
// gauges are read as they stand or polled until they settle. Tests that read the log file let the
// server end first and then match lines by position, so the order of requests in them matters. The
// last tests start servers of their own for forwarded addresses, a log that is stuck and metrics
// addresses that are refused.
constexpr const char *kWrongPassword = "wrong-password-9";

// A port free a moment ago: the listener's port 0 is not printed where the test can read it.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname() reads this as the room available and writes back the length it used.
    socklen_t length = sizeof address;
    // The port is still 0 from the initialisation, so the kernel picks one at bind() and
    // getsockname() tells which.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        // 0 stands for failure, as it is no port a client could connect to.
        return 0;
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// "name{labels}" -> value, for every sample of a Prometheus text answer.
std::map<std::string, double> samples(const std::string &text)
{
    std::map<std::string, double> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Comment lines (# HELP, # TYPE) and blank lines carry no sample.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Split at the last space, since a label value may contain spaces itself. "korvane_blobs
        // 3" becomes the key "korvane_blobs" with the value 3.
        const auto space = line.rfind(' ');
        out[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return out;
}

// Starts the fixture's server with both outputs switched on. Tests reach them through metrics()
// and log().
class Observed : public FreshServer
{
protected:
    void SetUp() override
    {
        // Chosen before start(), because the address goes on the server's command line.
        metricsPort = freePort();
        start({"--metrics-listen", "127.0.0.1:" + std::to_string(metricsPort), "--request-log",
               log().string()});
    }

    fs::path log() const { return dir.path() / "requests.log"; }

    // The port is a parameter so that a test can also ask the API listener for a path that belongs
    // to the metrics listener, and the other way round. The result is empty when no answer came.
    httplib::Result scrape(int port, const std::string &path = "/metrics") const
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30);
        return client.Get(path.c_str());
    }

    // Scrapes anew at each call, so two calls may give different numbers.
    std::map<std::string, double> metrics() const
    {
        const auto answer = scrape(metricsPort);
        // EXPECT and not ASSERT, because the fatal form can only be used in a function that
        // returns void. A failed scrape is recorded and gives an empty map.
        EXPECT_TRUE(answer);
        if (!answer) {
            return {};
        }
        EXPECT_EQ(answer->status, 200);
        // The content type of the Prometheus text format, by which a scraper picks its parser.
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        return samples(answer->body);
    }

    int metricsPort = 0;
};

TEST_F(Observed, metricsCountWhatAScriptedClientDid)
{
    // Counters run from the server's start and already hold the administrator's login, so only the
    // growth from here on is compared.
    const auto before = metrics();
    ApiClient anna = addUser("anna"); // user_create 200, login 200
    ApiClient stranger(server->port());
    // A wrong password and an unknown name both end in 401 and both count as refused logins.
    EXPECT_EQ(stranger.login("anna", kWrongPassword).status, 401);
    EXPECT_EQ(stranger.login("nobody", kWrongPassword).status, 401);
    for (const char *name : {"A.xlsx", "B.xlsx", "C.xlsx"}) {
        ASSERT_EQ(anna.upload("akt", name, makeWorkbook(name)).status, 200);
    }
    ASSERT_EQ(anna.upload("akt", "D.xlsx", makeWorkbook("A.xlsx")).status, 200)
        << "a fourth file, no new blob";
    ASSERT_EQ(anna.post("lock", {{"category", "akt"}, {"name", "A.xlsx"}}).status, 200);
    ASSERT_EQ(anna.post("list", {{"category", "akt"}}).status, 200);
    ASSERT_EQ(anna.download("akt", "B.xlsx").status, 200);
    EXPECT_EQ(stranger.post("list", {{"category", "akt"}}).status, 401);
    // A name that is no action is counted under "unknown", so a client can't add label values of
    // its own.
    EXPECT_EQ(anna.post("No Such Thing").status, 400);
    const auto after = metrics();

    // A label pair may have no sample until its first request, so a missing one counts as 0.
    const auto delta = [&](const std::string &name) {
        const auto was = before.find(name);
        const auto now = after.find(name);
        return (now == after.end() ? 0.0 : now->second) - (was == before.end() ? 0.0 : was->second);
    };
    // The action counts add up to the 13 of the duration histogram: 1+1+2+4+1+1+1+1+1. The two
    // scrapes are not among them. The +Inf bucket takes in all durations and so equals the count.
    const std::map<std::string, double> expected{
        {R"(korvane_requests_total{action="user_create",status="200"})", 1},
        {R"(korvane_requests_total{action="login",status="200"})", 1},
        {R"(korvane_requests_total{action="login",status="401"})", 2},
        {R"(korvane_requests_total{action="upload",status="200"})", 4},
        {R"(korvane_requests_total{action="lock",status="200"})", 1},
        {R"(korvane_requests_total{action="list",status="200"})", 1},
        {R"(korvane_requests_total{action="list",status="401"})", 1},
        {R"(korvane_requests_total{action="download",status="200"})", 1},
        {R"(korvane_requests_total{action="unknown",status="400"})", 1},
        {"korvane_request_duration_seconds_count", 13},
        {R"(korvane_request_duration_seconds_bucket{le="+Inf"})", 13},
        {"korvane_logins_refused_total", 2},
    };
    for (const auto &[name, value] : expected) {
        EXPECT_EQ(delta(name), value) << name;
    }
    // Gauges show the present state and are compared directly: one lock is open, and four files
    // share three blobs because D.xlsx has the content of A.xlsx.
    EXPECT_EQ(after.at("korvane_open_locks"), 1);
    EXPECT_EQ(after.at("korvane_blobs"), 3);
    EXPECT_GT(after.at(R"(korvane_storage_bytes{part="blobs"})"), 3 * 1000);
    EXPECT_GT(after.at(R"(korvane_storage_bytes{part="database"})"), 0);
    // Buckets are cumulative, so a lower bound can't count more than a higher one.
    EXPECT_LE(after.at(R"(korvane_request_duration_seconds_bucket{le="0.001"})"),
              after.at(R"(korvane_request_duration_seconds_bucket{le="10"})"));

    // Each listener answers only its own part.
    const auto apiMetrics = scrape(server->port());
    ASSERT_TRUE(apiMetrics);
    EXPECT_EQ(apiMetrics->body.find("korvane_requests_total"), std::string::npos);
    // The metrics listener must not be a second way to the API.
    const auto elsewhere = scrape(metricsPort, "/api.php?action=list");
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404);
}

// The body bytes a connection holds show while its body is coming, and go with the connection.
TEST_F(Observed, bodiesHeldInMemoryShowInTheMetrics)
{
    // A missing sample reads as 0 through the map's operator[]; a failed scrape would too, but
    // metrics() has then already failed the test.
    const auto heldNow = [this] { return metrics()["korvane_body_buffer_bytes"]; };
    // Polls up to 600 times with 50 ms between, about 30 s, and judges by one more fresh scrape at
    // the end.
    const auto waitFor = [&](auto reached) {
        for (int i = 0; i < 600 && !reached(heldNow()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return reached(heldNow());
    };
    // The start-up's own connections may still be closing.
    ASSERT_TRUE(waitFor([](double bytes) { return bytes == 0; })) << heldNow();
    // Announces 1000 body bytes and sends only 6 of them, so the request stays in the middle of
    // its body.
    RawConnection stalled(server->port());
    ASSERT_TRUE(stalled.send("POST /api.php?action=login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Build: " +
                             std::string(Korvane::buildNumberText) +
                             "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"user"));
    // Its read buffer and the whole announced body.
    EXPECT_TRUE(waitFor([](double bytes) { return bytes >= 64 * 1024 + 1000; })) << heldNow();
    // The client gives up without finishing the body, and the bytes counted for it have to be
    // given back.
    stalled.close();
    EXPECT_TRUE(waitFor([](double bytes) { return bytes == 0; })) << heldNow();
    EXPECT_EQ(metrics()["korvane_bodies_waiting"], 0);
}

// Heads left half-sent show in the metrics with the bytes their buffers grew by, a client beside
// them is served, and the bytes go with the connections.
TEST_F(Observed, halfSentHeadsShowInTheMetricsBesideAClientThatIsServed)
{
    const auto heldNow = [this] { return metrics()["korvane_head_buffer_bytes"]; };
    // Waits for an exact number, unlike the test above, since growth by a known amount is what is
    // checked.
    const auto waitFor = [&](double bytes) {
        for (int i = 0; i < 600 && heldNow() != bytes; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return heldNow() == bytes;
    };
    ApiClient anna = addUser("anna");
    // Anna's login is already answered: a head that fits the first buffer leaves nothing in this
    // gauge.
    EXPECT_EQ(heldNow(), 0);
    // 40 KB of a head each, in a buffer grown from 4 KB to 64 KB: 60 KB counted.
    constexpr int kHeads = 32;
    // Neither the padding line nor the head is ended, so the server has to keep what it has
    // received.
    const std::string halfHead =
        "POST /api.php?action=login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(40 * 1024, 'p');
    std::vector<RawConnection> stalled;
    for (int i = 0; i < kHeads; ++i) {
        stalled.emplace_back(server->port());
        ASSERT_TRUE(stalled.back().send(halfHead));
    }
    // 32 heads at 60 KB make 1,966,080 bytes.
    EXPECT_TRUE(waitFor(kHeads * 60.0 * 1024)) << heldNow();

    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).status, 200);
    // The value must be unchanged after a served request, not merely close to it.
    EXPECT_EQ(heldNow(), kHeads * 60.0 * 1024) << "a client's ordinary heads were counted";

    for (auto &connection : stalled) {
        connection.close();
    }
    EXPECT_TRUE(waitFor(0)) << heldNow();
}

// The requests below are in a fixed order, and the checks at the end pick their log lines by
// index.
TEST_F(Observed, requestLogHoldsOneLinePerRequestAndNoSecret)
{
    ApiClient anna = addUser("anna");
    ApiClient stranger(server->port());
    // The answers of the stranger's requests are not looked at; what counts is the line each
    // leaves.
    stranger.login("anna", kWrongPassword);
    // A password typed where the name goes, and one sent in the query by a confused client.
    stranger.login(kUserPassword, kUserPassword);
    stranger.post("login", {{"password", kWrongPassword}});
    // The password stands where the action goes, so a log that copied the action unchecked would
    // show it.
    stranger.post(kWrongPassword);
    const std::string workbook = makeWorkbook("the shop's secret recipe");
    ASSERT_EQ(anna.upload("akt", "Recipe.xlsx", workbook).status, 200);
    ASSERT_EQ(anna.download("akt", "Recipe.xlsx").status, 200);
    ASSERT_EQ(anna.postJson("change_password",
                            {{"old_password", kUserPassword}, {"new_password", "new-password-7"}})
                  .status,
              200);
    // The log is read after the server has ended, so that lines still waiting to be written are in
    // the file.
    server->stop();

    std::ifstream in(log());
    // The raw text is kept beside the parsed lines, because the search for secrets has to cover
    // whatever the file holds.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<nlohmann::json> lines;
    std::istringstream rows(text);
    for (std::string row; std::getline(rows, row);) {
        // Throws on a line that is not complete JSON, which fails the test.
        lines.push_back(nlohmann::json::parse(row));
    }
    // The admin's login, user_create and anna's login, four strangers, upload, download, change.
    ASSERT_EQ(lines.size(), 10U) << text;
    for (const auto &line : lines) {
        // Exactly six fields: with the check of the names below, an added field fails as well as a
        // missing one.
        EXPECT_EQ(line.size(), 6U) << line;
        for (const char *key : {"time", "address", "user", "action", "status", "ms"}) {
            EXPECT_TRUE(line.contains(key)) << line;
        }
        EXPECT_EQ(line["address"], "127.0.0.1");
    }
    // By index: 0 is the administrator's login, 1 user_create, 2 anna's login, 3 to 6 the
    // stranger's four requests, 7 the upload, 8 the download and 9 the password change.
    EXPECT_EQ(lines[0]["user"], kAdmin);
    EXPECT_EQ(lines[1]["user"], kAdmin);
    EXPECT_EQ(lines[1]["action"], "user_create");
    EXPECT_EQ(lines[7]["user"], "anna");
    EXPECT_EQ(lines[7]["action"], "upload");
    EXPECT_EQ(lines[3]["status"], 401);
    EXPECT_EQ(lines[3]["user"], "") << "a refused login names nobody";

    // Covers tokens, passwords, the file's text, its first bytes and its hash. The passwords were
    // sent as passwords, as a user name, in the query and as an action.
    for (const std::string &secret :
         {admin->token, anna.token, std::string(kAdminPassword), std::string(kUserPassword),
          std::string(kWrongPassword), std::string("new-password-7"), std::string("secret recipe"),
          workbook.substr(0, 4), sha256(workbook)}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "the log holds " << secret;
    }
}

// The log and the metrics name the action the service ran, decoded as it decodes the query, and
// nothing else a client wrote.
TEST_F(Observed, requestsAreLabelledWithTheActionThatRan)
{
    // Created before the first scrape, so that his login and creation stay out of the differences
    // below.
    ApiClient carl = addUser("carl");
    const auto before = metrics();
    // The query is sent as written, a null body means an empty one, and label is the action
    // expected in the log.
    struct Case
    {
        std::string query;
        nlohmann::json body;
        int status;
        std::string label;
    };
    // %69 is "i", %74 is "t" and %5F is "_", so the first query reads
    // action=user_delete&action=list, and the first of the two wins. "login_" is no action, and
    // %zz is no valid escape.
    const std::vector<Case> cases{
        {"act%69on=user_delete&action=list", {{"username", "carl"}}, 200, "user_delete"},
        {"action=lis%74&category=akt", {}, 200, "list"},
        {"act%69on=login&action=list", {{"username", "carl"}, {"password", kWrongPassword}}, 401, "login"},
        {"action=made_up_name", {}, 400, "unknown"},
        {"action=login%5F", {}, 400, "unknown"},
        {"action=%zz", {}, 400, "unknown"},
    };
    for (const auto &c : cases) {
        httplib::Client http("127.0.0.1", server->port());
        // Otherwise the client library could encode the query again, and the escapes under test
        // would not arrive as written.
        http.set_url_encode(false);
        const httplib::Headers headers{
            {"X-Auth-Token", admin->token}, {"X-Client-Id", "w"}, {"X-App-Build", admin->build}};
        // A null value dumped as JSON would send the word null instead of no body.
        const auto answer = http.Post(("/api.php?" + c.query).c_str(), headers,
                                      c.body.is_null() ? std::string() : c.body.dump(), "application/json");
        ASSERT_TRUE(answer) << c.query;
        EXPECT_EQ(answer->status, c.status) << c.query << ": " << answer->body;
    }
    // Carl's token no longer works, which shows that the deletion really ran and was not just
    // labelled so.
    EXPECT_EQ(carl.post("list", {{"category", "akt"}}).status, 401) << "the encoded action deleted carl";
    const auto after = metrics();
    const auto delta = [&](const std::string &name) {
        const auto was = before.find(name);
        const auto now = after.find(name);
        return (now == after.end() ? 0.0 : now->second) - (was == before.end() ? 0.0 : was->second);
    };
    EXPECT_EQ(delta(R"(korvane_requests_total{action="user_delete",status="200"})"), 1);
    EXPECT_EQ(delta(R"(korvane_requests_total{action="list",status="200"})"), 1);
    // The made-up name, the one with the extra underscore and the broken escape share one label.
    EXPECT_EQ(delta(R"(korvane_requests_total{action="unknown",status="400"})"), 3);
    EXPECT_EQ(delta("korvane_logins_refused_total"), 1) << "an encoded login is still a login";
    for (const auto &[name, value] : after) {
        EXPECT_EQ(name.find("made_up"), std::string::npos) << name;
    }
    server->stop();

    std::ifstream in(log());
    std::vector<std::string> labels;
    for (std::string row; std::getline(in, row);) {
        labels.push_back(nlohmann::json::parse(row)["action"]);
    }
    // The admin's login, user_create, carl's login, then the cases and carl's refused list.
    ASSERT_EQ(labels.size(), 3 + cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The cases start at index 3, after the three lines of the set-up.
        EXPECT_EQ(labels[3 + i], cases[i].label) << cases[i].query;
    }
}

TEST(ObservedProxy, theLogNamesTheClientTheProxyForwarded)
{
    const TempDir dir;
    initData(dir.path() / "data");
    const fs::path log = dir.path() / "requests.log";
    {
        // Lives in a block of its own, so the server is gone before the log is read.
        ServerProcess server(dir.path() / "data", {"--behind-tls-proxy", "--request-log", log.string()});
        ApiClient client(server.port());
        // A proxy appends the address it saw at the end, so the last of the two is expected; the
        // first is whatever the client sent.
        client.extraHeaders.emplace("X-Forwarded-For", "198.51.100.1, 203.0.113.7");
        ASSERT_EQ(client.login(kAdmin, kAdminPassword).status, 200);
        ASSERT_EQ(client.post("list", {{"category", "akt"}}).status, 200);
    }
    std::ifstream in(log);
    std::string row;
    // One line for the login and one for the list request.
    for (int n = 0; n < 2; ++n) {
        ASSERT_TRUE(std::getline(in, row));
        const auto line = nlohmann::json::parse(row);
        EXPECT_EQ(line["address"], "203.0.113.7") << row;
        EXPECT_EQ(line["user"], kAdmin) << row;
    }
}

// A request log whose reader stopped reading (a paused terminal, a stalled collector) holds up no
// request: the lines it cannot take are dropped and counted.
TEST(ObservedLog, aReaderThatStopsReadingHoldsUpNoRequest)
{
    // The log goes into a named pipe here, because a pipe fills up when nobody reads it and a file
    // does not.
    const TempDir dir;
    initData(dir.path() / "data");
    const fs::path pipe = dir.path() / "log.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opened for reading, so the server can open it, and never read.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int metricsPort = freePort();
    ServerProcess server(dir.path() / "data", {"--request-log", pipe.string(), "--metrics-listen",
                                               "127.0.0.1:" + std::to_string(metricsPort)});
    ApiClient boss(server.port());
    ASSERT_EQ(boss.login(kAdmin, kAdminPassword).status, 200);
    httplib::Client http("127.0.0.1", server.port());
    // One connection serves the whole run, so thousands of connection set-ups don't add to its
    // time.
    http.set_keep_alive(true);
    http.set_read_timeout(30);
    const httplib::Headers headers{
        {"X-Auth-Token", boss.token}, {"X-Client-Id", "w"}, {"X-App-Build", boss.build}};
    int answered = 0;
    // Past what the pipe (64 KB) and the queue (1 MB, about 9,500 lines) hold.
    constexpr int kRequests = 15000;
    for (int i = 0; i < kRequests; ++i) {
        const auto answer = http.Post("/api.php?action=list&category=akt", headers, "", "application/json");
        // Stops at the first failure: a server that hangs then costs one read timeout of 30 s and
        // not thousands of them.
        if (!answer || answer->status != 200) {
            break;
        }
        ++answered;
    }
    EXPECT_EQ(answered, kRequests);
    httplib::Client scrape("127.0.0.1", metricsPort);
    const auto metrics = scrape.Get("/metrics");
    ASSERT_TRUE(metrics);
    // Of 15,000 lines about 9,500 fit the queue and some 600 the pipe, which leaves roughly 4,900
    // to drop; the bound keeps some distance from that.
    EXPECT_GT(samples(metrics->body)["korvane_request_log_dropped_total"], 3000) << metrics->body;
    // The reader is still open at this point. Closing it first would break the pipe, and the stop
    // would no longer meet a log that is stuck.
    EXPECT_EQ(server.stop(), 0) << "the server stops though its log is stuck";
    ::close(reader);
}

// The metrics address must be refused at start-up when it can be reached from elsewhere.
TEST(ObservedListener, metricsStayOnTheMachine)
{
    const TempDir dir;
    // All IPv4 interfaces, one address outside loopback, and all IPv6 interfaces.
    for (const char *address : {"0.0.0.0:0", "192.0.2.1:9464", "[::]:0"}) {
        // The data folder is not set up here, so the address has to be refused before the folder
        // matters.
        const auto result = runServerCommand({"serve", "--data", (dir.path() / "d").string(), "--listen",
                                              "127.0.0.1:0", "--metrics-listen", address});
        EXPECT_EQ(result.exitCode, 2) << address;
        EXPECT_NE(result.err.find("--metrics-listen must be a loopback address"), std::string::npos)
            << result.err;
    }
}

} // namespace
