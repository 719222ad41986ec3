// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The service against peers that are slow, greedy or ambiguous on purpose: every loop here is
// bounded in count and time, and all traffic stays on loopback.
#include "server/tests/fixture.h"
#include "server/tests/support/rawhttp.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace servertest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Client addresses of their own on loopback, so that many peers stay within the bound per address.
std::string peerAddress(int i)
{
    return "127.0.0." + std::to_string(2 + i % 200);
}

std::string apiHead(const std::string &query, const std::string &token, const std::string &extra = {})
{
    return "POST /api.php?" + query +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-App-Build: 13\r\nX-Client-Id: w\r\n" +
           (token.empty() ? "" : "X-Auth-Token: " + token + "\r\n") + extra;
}

// Reads an answer's status line, or "" when none came.
std::string statusLine(const std::string &answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

class Transport : public FreshServer
{
protected:
    [[nodiscard]] long residentKb() const { return processMemoryKb(server->pid(), "VmHWM"); }
};

// Slow peers each hold a connection with a head that never ends; they cost the others nothing,
// and each is dropped once the head deadline (10 s) has passed.
TEST_F(Transport, peersDribblingHeadsNeitherStarveOthersNorStay)
{
    ASSERT_EQ(admin->upload("akt", "Month.xlsx", makeWorkbook("month", 2000)).status, 200);
    constexpr int kSlowPeers = 200;
    std::vector<RawConnection> slow;
    for (int i = 0; i < kSlowPeers; ++i) {
        slow.emplace_back(server->port(), peerAddress(i));
        ASSERT_TRUE(slow.back().connected());
        slow.back().send("POST /api.php?action=list&category=akt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    }
    const auto started = Clock::now();
    std::atomic<bool> normalDone{false};
    std::thread dribbler([&] {
        for (int line = 0; Clock::now() - started < 14s; ++line) {
            bool anyOpen = false;
            for (auto &peer : slow) {
                if (!peer.ended()) {
                    peer.send("X-Slow-" + std::to_string(line) + ": still typing\r\n");
                    peer.receive(0ms);
                    anyOpen = anyOpen || !peer.ended();
                }
            }
            if (!anyOpen && normalDone) {
                return;
            }
            std::this_thread::sleep_for(500ms);
        }
    });

    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> normal;
    for (int c = 0; c < 20; ++c) {
        normal.emplace_back([&, c] {
            ApiClient client(server->port());
            client.token = admin->token;
            for (int i = 0; i < 30; ++i) {
                const Reply reply = (c + i) % 2 ? client.post("list", {{"category", "akt"}})
                                                : client.download("akt", "Month.xlsx");
                ++(reply.status == 200 ? answered : failed);
            }
        });
    }
    for (auto &thread : normal) {
        thread.join();
    }
    normalDone = true;
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(answered.load(), 20 * 30);
    EXPECT_LT(Clock::now() - started, 10s) << "normal requests were held up by the slow peers";

    dribbler.join();
    int stillOpen = 0;
    for (auto &peer : slow) {
        stillOpen += peer.ended() ? 0 : 1;
    }
    EXPECT_EQ(stillOpen, 0) << "a head that never ends must not hold its connection for ever";
}

struct HeadCase
{
    const char *label;
    std::string head; // sent after the request line
    std::size_t repeat;
};

void PrintTo(const HeadCase &c, std::ostream *out)
{
    *out << c.label;
}

class OversizedHeads : public Transport, public ::testing::WithParamInterface<HeadCase>
{
};

// A head past 100 lines or 64 KB is refused with 431 (or the connection is cut) before it is held.
TEST_P(OversizedHeads, areRefusedWithoutGrowingTheServer)
{
    const HeadCase &c = GetParam();
    const long before = residentKb();
    RawConnection peer(server->port());
    std::string answer;
    peer.send("POST /api.php?action=list&category=akt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    for (std::size_t i = 0; i < c.repeat && peer.send(c.head); ++i) {
        if (i % 64 == 0) {
            answer += peer.receive(0ms);
        }
    }
    peer.send("\r\n");
    answer += peer.receive(5s);
    EXPECT_TRUE(peer.ended());
    if (!answer.empty()) {
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 431 Request Header Fields Too Large");
    }
    EXPECT_LT(residentKb() - before, 100 * 1024);
    // The service goes on.
    EXPECT_EQ(admin->post("list", {{"category", "akt"}}).status, 200);
}

const HeadCase kHeads[] = {
    {"manyShortLines", "X-Line: 1\r\n", 101},
    {"oneLongLine", "X-Long: " + std::string(70 * 1024, 'a') + "\r\n", 1},
    // 400 MB if nothing stopped it: the old grew by about 1.5 GB this way.
    {"endlessLines", "X-Flood: " + std::string(4000, 'f') + "\r\n", 100000},
};

INSTANTIATE_TEST_SUITE_P(Transport, OversizedHeads, ::testing::ValuesIn(kHeads),
                         [](const ::testing::TestParamInfo<HeadCase> &p) {
                             return std::string(p.param.label);
                         });

TEST_F(Transport, aHeadOfOneHundredLinesIsServed)
{
    RawConnection peer(server->port());
    std::string head = apiHead("action=list&category=akt", admin->token, "Connection: close\r\n");
    for (int i = 0; i < 94; ++i) {
        head += "X-Line-" + std::to_string(i) + ": 1\r\n";
    }
    peer.send(head + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(statusLine(peer.receive(5s)), "HTTP/1.1 200 OK");
}

// A client that sends its whole body before it reads an answer (as the program's upload does)
// still gets the refusal, not a reset: the rest of the body is read and dropped.
TEST_F(Transport, refusalsReachAClientThatSendsItsBodyFirst)
{
    struct Case
    {
        const char *what;
        std::size_t bodyBytes;
        bool loggedIn;
        const char *status;
        const char *error;
    };
    const Case cases[] = {
        {"over the upload limit", std::size_t{51} << 20, true, "HTTP/1.1 413 Payload Too Large", "too_big"},
        {"from nobody logged in", std::size_t{20} << 20, false, "HTTP/1.1 401 Unauthorized", "not_logged_in"},
    };
    for (const auto &c : cases) {
        const std::string body(c.bodyBytes, 'z');
        for (int round = 0; round < 10; ++round) {
            RawConnection peer(server->port());
            peer.send(apiHead("action=upload&category=akt&name=Big.xlsx", c.loggedIn ? admin->token : "",
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
            peer.send(body);
            const std::string answer = peer.receive(10s);
            ASSERT_EQ(statusLine(answer), c.status) << c.what << ", round " << round;
            EXPECT_NE(answer.find(std::string("\"error\":\"") + c.error + "\""), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(admin->post("list", {{"category", "akt"}}).json["files"].size(), 0U);
}

// Uploads that stop one byte short of their end cost the server disk, not memory: their bodies
// stream to files as they come.
TEST_F(Transport, stalledUploadsAreNotHeldInMemory)
{
    constexpr int kUploads = 16;
    const std::string body((std::size_t{50} << 20) - 1, 'z');
    std::vector<ApiClient> users;
    for (int i = 0; i < kUploads; ++i) {
        users.push_back(addUser("stall" + std::to_string(i)));
    }
    const long before = residentKb();
    std::vector<RawConnection> peers;
    for (int i = 0; i < kUploads; ++i) {
        peers.emplace_back(server->port());
        // Sent once the server has read all but what the sockets buffer.
        ASSERT_TRUE(
            peers.back().send(apiHead("action=upload&category=akt&name=Stall.xlsx", users[i].token,
                                      "Content-Length: " + std::to_string(body.size() + 1) + "\r\n\r\n") +
                              body));
    }
    EXPECT_LT(residentKb() - before, 100 * 1024) << "KB held for " << kUploads << " stalled uploads";
    EXPECT_EQ(admin->post("list", {{"category", "akt"}}).status, 200);
}

class ChunkedUploads : public FreshServer
{
protected:
    void SetUp() override { start({"--max-upload-mb", "2"}); }

    // The head of a chunked upload; its chunks follow.
    [[nodiscard]] std::string uploadHead(const std::string &name) const
    {
        return apiHead("action=upload&category=akt&name=" + name, admin->token,
                       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    }
};

std::string chunk(std::string_view bytes)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + std::string(bytes) + "\r\n";
}

// The limit holds while the body streams: the upload is cut off at 2 MB, not read to its end.
TEST_F(ChunkedUploads, pastTheLimitAreCutOffAsTheyStream)
{
    const long before = processMemoryKb(server->pid(), "VmHWM");
    RawConnection peer(server->port());
    peer.send(uploadHead("Huge.xlsx"));
    const std::string piece = chunk(std::string(64 * 1024, 'z'));
    std::string answer;
    std::size_t sent = 0;
    // Up to 1,000 MB, unless the server stops reading first.
    for (int i = 0; i < 16000 && peer.send(piece); ++i) {
        sent += piece.size();
        if (i % 16 == 0) {
            answer += peer.receive(0ms);
        }
    }
    answer += peer.receive(5s);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 413 Payload Too Large");
    EXPECT_NE(answer.find("\"error\":\"too_big\""), std::string::npos) << answer.substr(0, 300);
    EXPECT_LT(sent, std::size_t{200} << 20) << "the server read far past the limit";
    EXPECT_LT(processMemoryKb(server->pid(), "VmHWM") - before, 100 * 1024);
}

TEST_F(ChunkedUploads, withinTheLimitAreStored)
{
    const std::string workbook = makeWorkbook("chunked", 500);
    RawConnection peer(server->port());
    std::string body;
    for (std::size_t at = 0; at < workbook.size(); at += 1000) {
        body += chunk(std::string_view(workbook).substr(at, 1000));
    }
    peer.send(uploadHead("Chunked.xlsx") + body + "0\r\n\r\n");
    const std::string answer = peer.receive(10s);
    ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK") << answer;
    const Reply stored = admin->download("akt", "Chunked.xlsx");
    EXPECT_EQ(stored.body, workbook);
}

struct FramingCase
{
    const char *label;
    std::string lengthHeaders;
    std::string body;
    std::string status;
};

void PrintTo(const FramingCase &c, std::ostream *out)
{
    *out << c.label;
}

class Framing : public FreshServer, public ::testing::WithParamInterface<FramingCase>
{
};

// A body whose length could be read two ways is refused: a proxy in front might read it the other way.
TEST_P(Framing, ambiguousBodyLengthsAreRefused)
{
    const FramingCase &c = GetParam();
    RawConnection peer(server->port());
    peer.send(apiHead("action=list&category=akt", admin->token) + c.lengthHeaders + "\r\n" + c.body);
    const std::string answer = peer.receive(5s);
    EXPECT_EQ(statusLine(answer), c.status) << answer;
    if (c.status.find(" 400 ") != std::string::npos) {
        EXPECT_NE(answer.find("\"error\":\"bad_request\""), std::string::npos) << answer;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << "nothing more is read from it";
    }
}

const FramingCase kFraming[] = {
    {"oneLength", "Content-Length: 2\r\nConnection: close\r\n", "{}", "HTTP/1.1 200 OK"},
    {"twoEqualLengths", "Content-Length: 2\r\nContent-Length: 2\r\n", "{}", "HTTP/1.1 400 Bad Request"},
    {"twoLengths", "Content-Length: 2\r\nContent-Length: 40\r\n", "{}", "HTTP/1.1 400 Bad Request"},
    {"lengthList", "Content-Length: 2, 2\r\n", "{}", "HTTP/1.1 400 Bad Request"},
    {"lengthAndChunked", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n",
     "HTTP/1.1 400 Bad Request"},
    {"badChunkSize", "Transfer-Encoding: chunked\r\n", "zz\r\n{}\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    {"chunked", "Transfer-Encoding: chunked\r\nConnection: close\r\n", "2\r\n{}\r\n0\r\n\r\n",
     "HTTP/1.1 200 OK"},
    {"chunkedNotLast", "Transfer-Encoding: chunked, gzip\r\n", "2\r\n{}\r\n0\r\n\r\n",
     "HTTP/1.1 400 Bad Request"},
    {"otherCoding", "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n", "{}", "HTTP/1.1 400 Bad Request"},
    {"chunkedTwice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n",
     "HTTP/1.1 400 Bad Request"},
    {"twoHosts", "Host: elsewhere.example\r\nContent-Length: 2\r\n", "{}", "HTTP/1.1 400 Bad Request"},
};

INSTANTIATE_TEST_SUITE_P(Transport, Framing, ::testing::ValuesIn(kFraming),
                         [](const ::testing::TestParamInfo<FramingCase> &p) {
                             return std::string(p.param.label);
                         });

TEST_F(Transport, aClientThatWaitsForContinueIsAsked)
{
    RawConnection peer(server->port());
    peer.send(apiHead("action=list&category=akt", admin->token,
                      "Expect: 100-continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(statusLine(peer.receive(500ms)), "HTTP/1.1 100 Continue");
    peer.send("{}");
    const std::string answer = peer.receive(5s);
    EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
}

// One address may hold a bounded number of connections; more wait for a slot, in a bounded
// waiting room, and other addresses are not affected.
// Connections that send no head give way only after a minute here: the bound itself is tested.
class PatientAdmission : public Transport
{
protected:
    void SetUp() override { start({"--admission-seconds", "60"}); }
};

TEST_F(PatientAdmission, connectionsPerAddressAreBounded)
{
    const std::string list = apiHead("action=list&category=akt", admin->token, "Content-Length: 0\r\n\r\n");
    std::vector<RawConnection> held;
    for (int i = 0; i < 64; ++i) {
        held.emplace_back(server->port(), "127.0.0.2");
        ASSERT_TRUE(held.back().connected());
    }
    // Connections are accepted in order: once the last is answered, all of them are counted.
    held.back().send(list);
    ASSERT_EQ(statusLine(held.back().receive(1s)), "HTTP/1.1 200 OK");

    RawConnection waiting(server->port(), "127.0.0.2");
    waiting.send(list);
    EXPECT_EQ(waiting.receive(500ms), "");
    EXPECT_FALSE(waiting.ended());

    ApiClient other(server->port(), "127.0.0.3");
    other.token = admin->token;
    EXPECT_EQ(other.post("list", {{"category", "akt"}}).status, 200);

    held.front().close();
    EXPECT_EQ(statusLine(waiting.receive(2s)), "HTTP/1.1 200 OK") << "a freed slot goes to the one waiting";

    std::vector<RawConnection> room;
    for (int i = 0; i < 3 * 64; ++i) {
        room.emplace_back(server->port(), "127.0.0.2");
    }
    RawConnection refused(server->port(), "127.0.0.2");
    EXPECT_EQ(refused.receive(2s), "");
    EXPECT_TRUE(refused.ended()) << "past the waiting room a connection is closed";
}

// Idle connections are the first to go when their address is at its bound: a client behind the
// same address as hundreds of them is served, not refused or kept waiting.
class QuickAdmission : public Transport
{
protected:
    void SetUp() override { start({"--admission-seconds", "0.001"}); }
};

TEST_F(QuickAdmission, idleConnectionsGiveWayToAClientThatSends)
{
    std::vector<RawConnection> idle;
    for (int i = 0; i < 300; ++i) {
        idle.emplace_back(server->port(), "127.0.0.70");
    }
    ApiClient office(server->port(), "127.0.0.70");
    office.token = admin->token;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(office.post("list", {{"category", "akt"}}).status, 200) << "request " << i;
    }
    // A connection in the middle of a request is never taken for an idle one.
    RawConnection slowUpload(server->port(), "127.0.0.70");
    const std::string workbook = makeWorkbook("slow");
    slowUpload.send(
        apiHead("action=upload&category=akt&name=Slow.xlsx", admin->token,
                "Connection: close\r\nContent-Length: " + std::to_string(workbook.size()) + "\r\n\r\n") +
        workbook.substr(0, 100));
    for (int i = 0; i < 70; ++i) {
        idle.emplace_back(server->port(), "127.0.0.70");
    }
    EXPECT_EQ(office.post("list", {{"category", "akt"}}).status, 200);
    slowUpload.send(workbook.substr(100));
    EXPECT_EQ(statusLine(slowUpload.receive(10s)), "HTTP/1.1 200 OK");
}

class RealHashes : public FreshServer
{
protected:
    void SetUp() override { start({"--hash-cost", "interactive"}); }
};

TEST_F(RealHashes, aBurstOfLoginsLeavesListAnswering)
{
    // Five at once per name: a sixth in flight would be throttled as a guess.
    constexpr int kUsers = 20;
    constexpr int kLogins = 100;
    for (int u = 0; u < kUsers; ++u) {
        ASSERT_EQ(admin
                      ->postJson("user_create", {{"username", "cook" + std::to_string(u)},
                                                 {"password", kUserPassword},
                                                 {"role", "user"}})
                      .status,
                  200);
    }
    std::atomic<int> loginsLeft{kLogins};
    std::atomic<int> loggedIn{0};
    std::vector<std::thread> logins;
    for (int i = 0; i < kLogins; ++i) {
        logins.emplace_back([&, i] {
            ApiClient client(server->port(), peerAddress(i));
            const Reply reply = client.login("cook" + std::to_string(i % kUsers), kUserPassword);
            loggedIn += reply.status == 200 ? 1 : 0;
            --loginsLeft;
        });
    }
    int listsDuringLogins = 0;
    int listFailures = 0;
    ApiClient lister(server->port(), "127.0.0.250");
    lister.token = admin->token;
    for (int i = 0; i < 100000 && loginsLeft > 0; ++i) {
        const Reply reply = lister.post("list", {{"category", "akt"}});
        listFailures += reply.status == 200 ? 0 : 1;
        listsDuringLogins += loginsLeft > 0 ? 1 : 0;
    }
    for (auto &thread : logins) {
        thread.join();
    }
    EXPECT_EQ(loggedIn.load(), kLogins);
    EXPECT_EQ(listFailures, 0);
    // With logins holding the request threads, list waited for all of them: one or two answers.
    EXPECT_GE(listsDuringLogins, 20);
}

// SIGTERM ends the service within seconds, whatever state its peers leave their requests in.
TEST_F(Transport, stopsPromptlyUnderSlowPeers)
{
    std::vector<RawConnection> peers;
    for (int i = 0; i < 100; ++i) {
        peers.emplace_back(server->port(), peerAddress(i));
        peers.back().send("POST /api.php?action=list&category=akt HTTP/1.1\r\nHost: 1");
    }
    for (int i = 0; i < 5; ++i) {
        peers.emplace_back(server->port(), peerAddress(i));
        peers.back().send(
            apiHead("action=list&category=akt", admin->token, "Content-Length: 1000\r\n\r\n{\"a\""));
    }
    // Every peer taken in before the stop (beside the listening socket; the administrator's
    // connection may have gone meanwhile).
    const int held = static_cast<int>(peers.size()) + 1;
    const auto deadline = Clock::now() + 30s;
    while (processSockets(server->pid()) < held && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(processSockets(server->pid()), held);
    const auto started = Clock::now();
    EXPECT_EQ(server->stop(), 0);
    EXPECT_LT(Clock::now() - started, 5s);
}

// Behind a proxy the client is the address the proxy appended last; what came before is the
// client's own to write.
TEST(BehindProxy, theClientIsTheLastForwardedAddress)
{
    TempDir dir;
    initData(dir.path() / "data");
    ServerProcess server(dir.path() / "data", {"--behind-tls-proxy"});
    const auto login = [&](const std::string &name, const std::string &password,
                           const std::string &forwarded) {
        ApiClient client(server.port());
        client.extraHeaders = {{"X-Forwarded-For", "203.0.113.9"}, {"X-Forwarded-For", forwarded}};
        return client.login(name, password).error;
    };
    // Five wrong logins under five names, so only the address can be throttled.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(
            login("nobody" + std::to_string(i), "wrong", "198.51.100." + std::to_string(i) + ", 192.0.2.1"),
            "wrong_login");
    }
    EXPECT_EQ(login(kAdmin, kAdminPassword, "192.0.2.1"), "too_many_attempts");
    EXPECT_EQ(login(kAdmin, kAdminPassword, "192.0.2.1, 192.0.2.2"), "");
}

// A download is sent from the blob opened for it, at the pace its reader takes: readers that
// stall hold no thread, even when they outnumber the threads, and each then gets the announced bytes whole,
// though the blob was removed from disk meanwhile (as housekeeping may do).
class TwoThreads : public FreshServer
{
protected:
    void SetUp() override { start({"--threads", "2"}); }
};

TEST_F(TwoThreads, stalledDownloadsHoldNoThreadAndKeepTheirBytes)
{
    // Larger than what loopback socket buffers take in while nobody reads.
    const std::string workbook = makeWorkbook("stalled", 120000);
    ASSERT_GT(workbook.size(), std::size_t{8} << 20);
    ASSERT_EQ(admin->upload("akt", "Big.xlsx", workbook).status, 200);
    const std::string hash = sha256(workbook);

    std::vector<RawConnection> stalled;
    std::vector<std::string> begun;
    for (int i = 0; i < 4; ++i) {
        stalled.emplace_back(server->port());
        ASSERT_TRUE(stalled.back().send(apiHead("action=download&category=akt&name=Big.xlsx", admin->token,
                                                "Connection: close\r\n\r\n")));
    }
    // Each download has begun to send, and stalls once the socket buffers are full.
    for (auto &peer : stalled) {
        begun.push_back(peer.receive(20s, 1));
        ASSERT_FALSE(begun.back().empty());
    }
    EXPECT_EQ(admin->post("list", {{"category", "akt"}}).status, 200) << "a stalled reader held the thread";
    const Reply whole = admin->download("akt", "Big.xlsx");
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == workbook);

    ASSERT_TRUE(fs::remove(data() / "blobs" / hash));
    for (std::size_t i = 0; i < stalled.size(); ++i) {
        const std::string answer = begun[i] + stalled[i].receive(20s);
        const auto headEnd = answer.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        const std::string head = answer.substr(0, headEnd);
        EXPECT_EQ(statusLine(head), "HTTP/1.1 200 OK");
        EXPECT_NE(head.find("X-File-Hash: " + hash), std::string::npos) << head;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(workbook.size())), std::string::npos) << head;
        EXPECT_TRUE(answer.compare(headEnd + 4, std::string::npos, workbook) == 0)
            << "got " << answer.size() - headEnd - 4 << " of " << workbook.size() << " bytes";
    }
}

// The web root serves its own files only: nothing hidden, nothing a link leads out to.
TEST(WebRoot, servesNoHiddenFilesAndNoLinksOutOfTheRoot)
{
    TempDir dir;
    initData(dir.path() / "data");
    const fs::path web = dir.path() / "web";
    fs::create_directories(web / "dl");
    fs::create_directories(web / ".git");
    std::ofstream(web / "version.json") << "{\"build\":14}";
    std::ofstream(web / "dl" / "package.zip") << "PACKAGE";
    std::ofstream(web / ".htpasswd") << "SECRET";
    std::ofstream(web / ".git" / "config") << "SECRET";
    std::ofstream(dir.path() / "outside.txt") << "SECRET";
    fs::create_symlink(dir.path() / "outside.txt", web / "outside.txt");
    fs::create_directory_symlink(dir.path() / "data", web / "data");
    fs::create_symlink(web / "dl" / "package.zip", web / "latest.zip");
    ::mkfifo((web / "pipe").c_str(), 0600);
    ServerProcess server(dir.path() / "data", {"--web-root", web.string()});
    const auto get = [&](const std::string &path) {
        RawConnection peer(server.port());
        peer.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return peer.receive(5s);
    };
    EXPECT_NE(get("/version.json").find("{\"build\":14}"), std::string::npos);
    EXPECT_NE(get("/dl/package.zip").find("PACKAGE"), std::string::npos);
    EXPECT_NE(get("/latest.zip").find("PACKAGE"), std::string::npos) << "a link within the root is served";
    for (const char *path : {"/.htpasswd", "/.git/config", "/dl/../.htpasswd", "/%2ehtpasswd", "/outside.txt",
                             "/data/korvane.db", "/pipe"}) {
        const std::string answer = get(path);
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 404 Not Found") << path;
        EXPECT_EQ(answer.find("SECRET"), std::string::npos) << path;
        EXPECT_EQ(answer.find("SQLite"), std::string::npos) << path;
    }
}

} // namespace
