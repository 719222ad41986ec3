// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Request bodies in the transport, in-process under a handler that counts what arrives: the
// minimum rate on a clock the test moves, and the bound on the bytes of bodies and heads held
// across connections.
#include "server/http/transport.h"
#include "server/tests/support/rawhttp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using namespace server;
using namespace servertest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Upper bound on any wait for an event that must come; never reached when the server is right.
constexpr auto kPatience = 30s;

// Counts the body bytes that reached the service, so that the test knows what the server has read.
class CountingHandler final : public http::Handler
{
public:
    class Sink final : public http::BodySink
    {
    public:
        explicit Sink(CountingHandler &owner) : m_owner(owner) {}
        bool write(std::string_view bytes) override
        {
            m_owner.received(bytes.size());
            return true;
        }
        bool finish() override { return true; }

    private:
        CountingHandler &m_owner;
    };

    http::Plan plan(const http::Request &head) override
    {
        http::Plan plan;
        plan.bodyLimit = std::size_t{4} << 20;
        // "/upload" streams into a sink as uploads do; anything else is read whole as JSON is.
        if (head.path() == "/upload") {
            plan.bodySink = std::make_shared<Sink>(*this);
        }
        return plan;
    }
    void handle(http::Request &, http::Response &response) override
    {
        response.setContent("ok", "text/plain");
    }
    void refuse(const http::Request &, http::Refusal refusal, http::Response &response) override
    {
        response.status = refusal == http::Refusal::HeadTooLarge ? 431 : 500;
    }

    void received(std::size_t bytes)
    {
        const std::lock_guard lock(m_mutex);
        m_received += bytes;
        m_changed.notify_all();
    }
    // Waits until the sinks have taken `bytes` in all.
    bool waitForReceived(std::uint64_t bytes)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_received >= bytes; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_received = 0;
};

class Bodies : public ::testing::Test
{
protected:
    void start(http::Limits limits)
    {
        limits.ioThreads = 2;
        limits.now = [this] { return m_origin + std::chrono::milliseconds(m_movedMs.load()); };
        m_server = std::make_unique<http::Server>(m_handler, limits, nullptr);
        m_port = m_server->listen("127.0.0.1", 0);
        m_thread = std::thread([this] { m_server->run(); });
    }
    void TearDown() override
    {
        if (m_server) {
            m_server->stop();
            m_thread.join();
        }
    }

    void advance(std::chrono::milliseconds by) { m_movedMs += by.count(); }

    static std::string head(const char *path, std::size_t length)
    {
        return std::string("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
               "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    // Waits until the transport's state shows what the test expects.
    template <typename Shown> bool waitForState(Shown shown)
    {
        const auto until = Clock::now() + kPatience;
        while (!shown(m_server->state())) {
            if (Clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool waitForBufferWaiters(std::size_t waiting)
    {
        return waitForState([&](const auto &state) { return state.waitingForBuffer == waiting; });
    }
    bool waitForHeadBytes(std::uint64_t bytes)
    {
        return waitForState([&](const auto &state) { return state.headBytes == bytes; });
    }

    CountingHandler m_handler;
    std::unique_ptr<http::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    const Clock::time_point m_origin = Clock::now();
    std::atomic<std::int64_t> m_movedMs{0};
};

struct RateCase
{
    const char *label;
    // Sent before the clock moves on a minute, then `after` more of a body of `length`.
    std::size_t before;
    std::size_t after;
    std::size_t length;
    bool cut;
};

void PrintTo(const RateCase &c, std::ostream *out)
{
    *out << c.label;
}

class BodyRate : public Bodies, public ::testing::WithParamInterface<RateCase>
{
};

// Past the 30 s grace, a body must have come at 8 KB/s on average: a minute in, 240 KB.
TEST_P(BodyRate, aBodyBelowTheRateIsCutAndOneAboveItIsServed)
{
    http::Limits limits;
    // Only the rate may end the body: no read waits long enough to be cut by its own deadline.
    limits.bodyReadDeadline = 10min;
    start(limits);
    const RateCase &c = GetParam();
    RawConnection peer(m_port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(head("/upload", c.length) + std::string(c.before, 'x')));
    ASSERT_TRUE(m_handler.waitForReceived(c.before));
    advance(60s);
    peer.send(std::string(c.after, 'y'));
    const std::string answer = peer.receive(kPatience);
    ASSERT_TRUE(peer.ended()) << "the connection was neither answered nor cut";
    if (c.cut) {
        EXPECT_EQ(answer, "");
    } else {
        EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer;
    }
}

const RateCase kRates[] = {
    {"aTrickleOfOneByte", 1, 1, 1000, true},
    {"belowTheRate", 200 * 1024, 20 * 1024, 1 << 20, true},
    {"aSlowButSteadyUpload", 300 * 1024, 1, 300 * 1024 + 1, false},
};

INSTANTIATE_TEST_SUITE_P(Transport, BodyRate, ::testing::ValuesIn(kRates),
                         [](const auto &test) { return std::string(test.param.label); });

// Bodies held at once never pass the bound: a body that finds no room waits, unread, and goes on
// as soon as a body before it is done.
TEST_F(Bodies, aBodyWaitsForRoomUnderTheBoundAndGoesOnWhenSomeIsFree)
{
    // Three streamed bodies hold their read buffer (64 KB) each; a fourth body does not fit.
    http::Limits limits;
    limits.maxBufferedBytes = 3 * 64 * 1024 + 1024;
    start(limits);
    std::vector<RawConnection> uploads;
    for (int i = 0; i < 3; ++i) {
        uploads.emplace_back(m_port);
        ASSERT_TRUE(uploads.back().send(head("/upload", 100) + std::string(10, 'u')));
    }
    ASSERT_TRUE(m_handler.waitForReceived(30));
    EXPECT_EQ(m_server->state().bufferedBytes, 3 * 64 * 1024);

    RawConnection json(m_port);
    const std::string body = R"({"a":1})";
    ASSERT_TRUE(json.send(head("/json", body.size()) + body));
    ASSERT_TRUE(waitForBufferWaiters(1)) << "a body past the bound was read at once";

    uploads.front().send(std::string(90, 'u'));
    EXPECT_EQ(uploads.front().receive(kPatience).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(json.receive(kPatience).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(m_server->state().waitingForBuffer, 0U);
}

// A body that gives up waiting passes its place on: one behind it that fits goes on at once,
// not only when a body that holds room is done.
TEST_F(Bodies, aBodyThatGivesUpWaitingLetsOneBehindItThatFitsGoOn)
{
    // One streamed body holds its read buffer; a large JSON body needs all the room, so it waits
    // first in line, and a second upload, which would fit beside the first, waits behind it.
    http::Limits limits;
    limits.maxBufferedBytes = 2 * 64 * 1024 + 1024;
    limits.bodyReadDeadline = 2s;
    start(limits);
    RawConnection holder(m_port);
    ASSERT_TRUE(holder.send(head("/upload", 1 << 20) + "h"));
    ASSERT_TRUE(m_handler.waitForReceived(1));
    RawConnection large(m_port);
    ASSERT_TRUE(large.send(head("/json", 1 << 20)));
    ASSERT_TRUE(waitForBufferWaiters(1));
    // Orders the two waits' ends: the large body's comes well before the small one's.
    std::this_thread::sleep_for(1s);
    RawConnection small(m_port);
    ASSERT_TRUE(small.send(head("/upload", 10) + std::string(10, 's')));
    ASSERT_TRUE(waitForBufferWaiters(2));

    // The holder keeps its room by sending now and then, well within its read deadline.
    std::string answer;
    const auto until = Clock::now() + kPatience;
    while (!small.ended() && Clock::now() < until) {
        holder.send("h");
        answer += small.receive(100ms);
    }
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer;
    EXPECT_EQ(large.receive(kPatience).substr(0, 12), "HTTP/1.1 500") << "the large body was not refused";
}

// Heads left half-sent hold room in the same bound as bodies: a head that finds none is refused
// at once, an ordinary head needs none and is served beside them, and the room comes back.
TEST_F(Bodies, halfSentHeadsStayInsideTheBoundAndOrdinaryRequestsAreServedBesideThem)
{
    // 20 KB of a head grows its buffer from 4 KB to 32 KB: 28 KB counted. Two fit; a third is
    // refused when it grows past 8 KB.
    constexpr std::uint64_t kHeld = 28 * 1024;
    http::Limits limits;
    limits.maxBufferedBytes = 2 * kHeld + 4 * 1024;
    // Only the bound may end a half-sent head here, however slow the machine.
    limits.headDeadline = 10min;
    start(limits);
    const std::string halfHead =
        "GET /json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(20 * 1024, 'p');
    std::vector<RawConnection> stalled;
    for (int i = 0; i < 2; ++i) {
        stalled.emplace_back(m_port);
        ASSERT_TRUE(stalled.back().send(halfHead));
        ASSERT_TRUE(waitForHeadBytes((i + 1) * kHeld)) << m_server->state().headBytes;
    }

    RawConnection refused(m_port);
    refused.send(halfHead);
    EXPECT_EQ(refused.receive(kPatience).substr(0, 12), "HTTP/1.1 431");
    refused.close();
    ASSERT_TRUE(waitForHeadBytes(2 * kHeld)) << "the refused head kept its room";

    RawConnection ordinary(m_port);
    ASSERT_TRUE(ordinary.send("GET /json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(ordinary.receive(kPatience).substr(0, 15), "HTTP/1.1 200 OK");

    // Once one goes, the other's head is completed and served (its parsed lines take room too),
    // and every head's room goes back.
    stalled.back().close();
    ASSERT_TRUE(waitForHeadBytes(kHeld)) << m_server->state().headBytes;
    ASSERT_TRUE(stalled.front().send("\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(stalled.front().receive(kPatience).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(waitForHeadBytes(0)) << m_server->state().headBytes;
    EXPECT_EQ(m_server->state().bufferedBytes, 0U);
}

} // namespace
