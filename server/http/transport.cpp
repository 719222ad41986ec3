// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/http/transport.h"
// (message.h brings <utility>, which Asio 1.74 uses without including.)

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace server::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;

// A burst of clients must queue, not be refused.
constexpr int kBacklog = 512;
constexpr int kRequestsPerConnection = 1000;
// How long a request may wait for a turn among those of its key (a user's uploads) before the
// connection is dropped; each of those ahead is bounded by its own deadlines.
constexpr auto kTurnPatience = std::chrono::minutes(5);
// A refused body of unannounced length (chunked) is dropped only this far: more than the socket
// buffers of both ends hold, so that the answer is read before the reset, but not a whole stream.
constexpr std::uint64_t kUnannouncedLingerBytes = std::uint64_t{64} << 20;
constexpr auto kTlsShutdownTime = std::chrono::seconds(1);
// After the grace, connections are cut; work still running gets this much longer.
constexpr auto kCutWait = std::chrono::seconds(1);
// Connections over the bound of their address that may wait for a slot, per slot.
constexpr int kWaitingPerSlot = 3;

// A body streamed into the service's sink as it arrives.
struct SinkBody
{
    using value_type = std::shared_ptr<BodySink>;

    class reader
    {
    public:
        // The parser makes its reader before the sink is set; it is looked at only once bytes come.
        template <bool isRequest, class Fields>
        reader(bhttp::header<isRequest, Fields> &, value_type &sink) : m_sink(sink)
        {
        }
        void init(const boost::optional<std::uint64_t> &, error_code &ec) { ec = {}; }
        template <class Buffers> std::size_t put(const Buffers &buffers, error_code &ec)
        {
            ec = {};
            std::size_t taken = 0;
            for (const auto buffer : beast::buffers_range_ref(buffers)) {
                if (!m_sink->write(
                        std::string_view(static_cast<const char *>(buffer.data()), buffer.size()))) {
                    ec = make_error_code(boost::system::errc::io_error);
                    return taken;
                }
                taken += buffer.size();
            }
            return taken;
        }
        void finish(error_code &ec)
        {
            ec = m_sink->finish() ? error_code() : make_error_code(boost::system::errc::io_error);
        }

    private:
        value_type &m_sink;
    };
};

// Each thread runs an event loop of its own, and each connection stays on one of them: no hand-off
// between threads per operation, and no strand. The concrete executor type, rather than the
// type-erased one, saves an allocation at every step of every operation.
using Executor = asio::io_context::executor_type;
template <typename T> using Task = asio::awaitable<T, Executor>;
using TcpStream = beast::basic_stream<tcp, Executor>;
using TlsStream = beast::ssl_stream<TcpStream>;

template <typename On = Executor> asio::redirect_error_t<asio::use_awaitable_t<On>> into(error_code &ec)
{
    return asio::redirect_error(asio::use_awaitable_t<On>{}, ec);
}

// Reads of a body take this much at a time; a head is read in smaller pieces.
constexpr std::size_t kBodyReadBytes = 64 * 1024;
constexpr std::size_t kHeadReadBytes = 4096;
// One sendfile(2) call sends at most this much; after this much in a row the loop serves others.
constexpr std::size_t kSendfileBytes = std::size_t{1} << 20;
constexpr std::uint64_t kSendfileTurnBytes = std::uint64_t{4} << 20;

// TCP_CORK for a scope: partial segments are held until it ends. Nothing is set on a socket
// closed meanwhile, whose number may already be another connection's.
template <typename Socket> class Cork
{
public:
    explicit Cork(Socket &socket) : m_socket(socket) { set(1); }
    ~Cork() { set(0); }
    Cork(const Cork &) = delete;
    Cork &operator=(const Cork &) = delete;

private:
    void set(int on) const
    {
        if (m_socket.is_open()) {
            ::setsockopt(m_socket.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        }
    }
    Socket &m_socket;
};

std::string addressText(const tcp::endpoint &endpoint)
{
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

bool quietEnd(const error_code &ec)
{
    return ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
           ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
           ec == asio::error::bad_descriptor || ec == asio::ssl::error::stream_truncated;
}

bool expectsContinue(const bhttp::request<bhttp::empty_body> &head)
{
    return beast::iequals(head[bhttp::field::expect], "100-continue");
}

// A head another parser (a proxy in front) could read another way: two Content-Length lines or
// one with a list; a transfer coding other than chunked alone (chunked must be the last, and the
// service knows no other); no Host, or several, in HTTP/1.1.
bool ambiguousFraming(const bhttp::request<bhttp::empty_body> &head)
{
    if (head.count(bhttp::field::content_length) > 1 ||
        head[bhttp::field::content_length].find(',') != beast::string_view::npos) {
        return true;
    }
    const auto codings = head.count(bhttp::field::transfer_encoding);
    if (codings > 1) {
        return true;
    }
    if (codings == 1) {
        beast::string_view coding = head[bhttp::field::transfer_encoding];
        while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) {
            coding.remove_prefix(1);
        }
        while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) {
            coding.remove_suffix(1);
        }
        if (!beast::iequals(coding, "chunked")) {
            return true;
        }
    }
    const auto hosts = head.count(bhttp::field::host);
    return hosts > 1 || (head.version() >= 11 && hosts == 0);
}

} // namespace

// What connections are counted by: the address, or for IPv6 its /64 prefix, which one
// subscriber usually holds whole.
std::string addressKey(const tcp::endpoint &endpoint)
{
    const auto address = endpoint.address();
    if (!address.is_v6() || address.to_v6().is_v4_mapped()) {
        return addressText(endpoint);
    }
    auto bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::make_address_v6(bytes).to_string() + "/64";
}

// A connection as the server sees it from outside its own thread.
class SessionBase
{
public:
    virtual ~SessionBase() = default;
    // Closes the connection now, or with `onlyWaiting` only when it waits for a request.
    virtual void cut(bool onlyWaiting) = 0;

    // Since when the connection has waited for a whole head (from its start, or the end of its
    // last answer); zero while a request is worked on.
    std::atomic<Clock::rep> idleSince{Clock::now().time_since_epoch().count()};
};

class Engine
{
public:
    Engine(Handler &handler, Limits limits, const TlsFiles *tls);

    int listen(const std::string &host, int port);
    void run();
    void stop();

    Handler &handler() { return m_handler; }
    const Limits &limits() const { return m_limits; }
    [[nodiscard]] bool stopping() const { return m_stopping.load(); }

    // Runs `work` on the pool of its lane and resumes on the caller's thread; false when the
    // server stopped before the work began, and it was skipped. Waiting for the pool holds no thread.
    template <typename Work> Task<bool> runOn(Lane lane, Work work)
    {
        bool ran = false;
        asio::thread_pool &pool = this->pool(lane);
        co_await asio::async_initiate<const asio::use_awaitable_t<Executor> &, void()>(
            [this, &pool, &work, &ran](auto done) {
                asio::post(pool, [this, &work, &ran, done = std::move(done)]() mutable {
                    if (!stopping()) {
                        work();
                        ran = true;
                    }
                    const auto executor = asio::get_associated_executor(done);
                    asio::post(executor, std::move(done));
                });
            },
            asio::use_awaitable_t<Executor>{});
        co_return ran;
    }

    // Counts a connection in; false when it is over a bound and must be closed unserved.
    // Counts a connection in. One over the bound for its address waits for a slot (a burst from
    // one office is queued, not refused); past the waiting room it is closed unserved.
    enum class Admission
    {
        Serve,
        Wait,
        Refuse,
    };
    Admission admit(const std::string &address);
    void release(const std::string &address, bool served);
    void enrol(SessionBase *session, std::weak_ptr<SessionBase> handle, const std::string &address,
               bool served);
    void leave(SessionBase *session, const std::string &address);

    // A connection in the waiting room of its address: woken by cancelling its timer on its own
    // thread when a slot of the address frees or its peer starts to send.
    struct SlotWaiter
    {
        explicit SlotWaiter(Executor executor) : timer(executor) {}
        asio::steady_timer timer;
        const Clock::time_point since = Clock::now();
        std::atomic<bool> sending{false};
        // Set under m_mutex once it takes a slot or gives its place to a newcomer.
        std::atomic<bool> leaving{false};
    };
    // Moves a waiting connection to a slot; false while its address has none free, or once it has
    // given its place away. One that is `sending` may have an idle connection closed for it.
    bool promote(const std::string &address, SlotWaiter &waiter);
    void waitForSlots(const std::string &address, std::shared_ptr<SlotWaiter> waiter);
    void stopWaitingForSlots(const std::string &address, const std::shared_ptr<SlotWaiter> &waiter);

    // A turn among the requests of one key (see Plan::queueKey); false when none came in time.
    Task<bool> takeTurn(const std::string &key, int perKey, Clock::duration patience);
    void endTurn(const std::string &key);

    // Room for `bytes` of body under Limits::maxBufferedBytes, taken in the order asked; false when
    // none came within `patience`.
    Task<bool> takeBuffer(std::uint64_t bytes, Clock::duration patience);
    void giveBuffer(std::uint64_t bytes);
    // Room for a head's growth, now or never: a head never waits, and takes none while bodies wait.
    bool takeHeadRoom(std::uint64_t bytes);
    void giveHeadRoom(std::uint64_t bytes);
    // Hands the room to the waiters in the order they asked, as far as it goes; m_mutex is held.
    void grantBufferLocked();
    [[nodiscard]] TransportState state();

private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> shutDown();
    asio::awaitable<void> waitForSessions(Clock::duration span);
    [[nodiscard]] std::size_t sessionCount();
    void cutAll(bool onlyWaiting);

    Handler &m_handler;
    Limits m_limits;
    std::unique_ptr<asio::ssl::context> m_tls;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    struct AddressCount
    {
        int served = 0;
        int waiting = 0;
        // The served connections, to choose one to close for a newcomer.
        std::vector<SessionBase *> sessions;
        std::vector<std::shared_ptr<SlotWaiter>> slotWaiters;
    };
    // Picks the connection of `address` that has waited longest for a head, if that is past the
    // admission time, and has it closed to make room; m_mutex is held. The caller lets go of the
    // returned handle only after m_mutex: the last handle of a session leaves the table.
    bool evictIdle(AddressCount &address, std::shared_ptr<SessionBase> &victim);
    // Has the waiter of `address` that has waited longest without sending, if that is past the
    // admission time, leave the waiting room; m_mutex is held.
    bool evictSilentWaiter(AddressCount &address);
    std::unordered_map<std::string, AddressCount> m_perAddress;
    int m_connections = 0;
    std::unordered_map<SessionBase *, std::weak_ptr<SessionBase>> m_sessions;
    // One waiting for its turn: woken by cancelling its timer on its own thread.
    struct TurnWaiter
    {
        explicit TurnWaiter(Executor executor) : timer(executor) {}
        asio::steady_timer timer;
        bool granted = false;
    };
    struct KeyTurns
    {
        int running = 0;
        std::deque<std::shared_ptr<TurnWaiter>> waiting;
    };
    std::unordered_map<std::string, KeyTurns> m_turns;
    struct BufferWaiter
    {
        BufferWaiter(Executor executor, std::uint64_t wanted) : timer(executor), bytes(wanted) {}
        asio::steady_timer timer;
        std::uint64_t bytes;
        bool granted = false;
    };
    // Bodies and heads; m_headBytes of it heads.
    std::uint64_t m_buffered = 0;
    std::uint64_t m_headBytes = 0;
    std::deque<std::shared_ptr<BufferWaiter>> m_bufferWaiting;
    asio::thread_pool &pool(Lane lane);
    asio::thread_pool m_loginPool;
    asio::thread_pool m_writePool;
    asio::thread_pool m_checkPool;
    // Last, so that it goes first: its queued handlers hold sessions that use everything above.
    asio::io_context &nextLoop();

    // Last but the acceptor, so that they go before the rest: their queued handlers hold
    // sessions that use everything above.
    std::vector<std::unique_ptr<asio::io_context>> m_loops;
    std::vector<asio::executor_work_guard<Executor>> m_keepRunning;
    std::atomic<std::size_t> m_nextLoop{0};
    std::unique_ptr<tcp::acceptor> m_acceptor;
};

namespace {

// A turn taken with Engine::takeTurn, given back however the request ends.
class Turn
{
public:
    Turn(Engine &engine, std::string key) : m_engine(engine), m_key(std::move(key)) {}
    ~Turn() { m_engine.endTurn(m_key); }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    Engine &m_engine;
    std::string m_key;
};

// Room taken with Engine::takeBuffer, given back however the request ends.
class BufferShare
{
public:
    BufferShare(Engine &engine, std::uint64_t bytes) : m_engine(engine), m_bytes(bytes) {}
    ~BufferShare() { m_engine.giveBuffer(m_bytes); }
    BufferShare(const BufferShare &) = delete;
    BufferShare &operator=(const BufferShare &) = delete;

private:
    Engine &m_engine;
    std::uint64_t m_bytes;
};

// What a request head holds in the memory bound past the kHeadReadBytes each connection has, taken
// as the head grows and given back however the request ends.
class HeadRoom
{
public:
    explicit HeadRoom(Engine &engine) : m_engine(engine) {}
    ~HeadRoom()
    {
        if (m_bytes > 0) {
            m_engine.giveHeadRoom(m_bytes);
        }
    }
    HeadRoom(const HeadRoom &) = delete;
    HeadRoom &operator=(const HeadRoom &) = delete;

    // Covers `held` bytes of head in all; false when the bound has no room for them now.
    bool cover(std::uint64_t held)
    {
        if (held <= kHeadReadBytes + m_bytes) {
            return true;
        }
        const std::uint64_t more = held - kHeadReadBytes - m_bytes;
        if (!m_engine.takeHeadRoom(more)) {
            return false;
        }
        m_bytes += more;
        return true;
    }

private:
    Engine &m_engine;
    std::uint64_t m_bytes = 0;
};

template <typename Stream>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Stream>>
{
public:
    Session(Engine &server, Stream stream, std::string peer, std::string key, bool admitted)
        : m_server(server), m_stream(std::move(stream)), m_peer(std::move(peer)), m_key(std::move(key)),
          m_admitted(admitted)
    {
    }
    ~Session() override
    {
        m_server.leave(this, m_key);
        m_server.release(m_key, m_admitted);
    }

    static Task<void> serve(std::shared_ptr<Session> self)
    {
        try {
            co_await self->serveAll();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "korvane-server: connection failed: %s\n", error.what());
        }
    }

    void cut(bool onlyWaiting) override
    {
        asio::post(m_stream.get_executor(), [self = this->shared_from_this(), onlyWaiting] {
            if (!onlyWaiting || self->m_waiting) {
                beast::get_lowest_layer(self->m_stream).close();
            }
        });
    }

    [[nodiscard]] auto executor() { return m_stream.get_executor(); }

private:
    auto &lowest() { return beast::get_lowest_layer(m_stream); }
    const Limits &limits() const { return m_server.limits(); }

    Task<void> serveAll()
    {
        if (!m_admitted && !co_await waitForSlot()) {
            co_return;
        }
        if (!co_await handshake()) {
            co_return;
        }
        for (int served = 1; !m_server.stopping(); ++served) {
            if (!co_await serveOne(served < kRequestsPerConnection)) {
                co_return;
            }
        }
        co_await closeGently();
    }

    Task<bool> waitForSlot()
    {
        const auto until = Clock::now() + limits().headDeadline;
        auto waiter = std::make_shared<Engine::SlotWaiter>(m_stream.get_executor());
        m_server.waitForSlots(m_key, waiter);
        // Once the peer sends, it may take the place of a connection that has sent nothing.
        lowest().socket().async_wait(tcp::socket::wait_read, [waiter](const error_code &) {
            waiter->sending = true;
            waiter->timer.cancel();
        });
        m_waiting = true;
        while (!m_server.stopping() && !waiter->leaving && lowest().socket().is_open() &&
               Clock::now() < until) {
            if (m_server.promote(m_key, *waiter)) {
                m_admitted = true;
                m_server.enrol(this, this->weak_from_this(), m_key, true);
                break;
            }
            // A sender also looks again now and then, for a connection that has passed its
            // admission time since.
            const auto next =
                waiter->sending ? std::min(until, Clock::now() + limits().admissionTime / 4) : until;
            waiter->timer.expires_at(next);
            error_code ec;
            co_await waiter->timer.async_wait(into(ec));
        }
        m_waiting = false;
        m_server.stopWaitingForSlots(m_key, waiter);
        if (m_admitted) {
            // The wait for the peer's first bytes ends; the read of the head takes over.
            error_code ignored;
            lowest().socket().cancel(ignored);
        }
        co_return m_admitted;
    }

    Task<bool> handshake()
    {
        if constexpr (std::is_same_v<Stream, TcpStream>) {
            co_return true;
        } else {
            error_code ec;
            lowest().expires_after(limits().headDeadline);
            co_await m_stream.async_handshake(asio::ssl::stream_base::server, into(ec));
            co_return !ec;
        }
    }

    // One request and its answer; false when the connection is over.
    Task<bool> serveOne(bool mayKeepAlive)
    {
        // Declared first, so that the head's room goes back only once the request is over.
        HeadRoom room(m_server);
        bhttp::request_parser<bhttp::empty_body> head;
        head.header_limit(static_cast<std::uint32_t>(limits().maxHeaderBytes));
        // The plan sets the real limit once the head is read. (An empty limit here would refuse
        // every Content-Length: Beast 1.74 compares the length against it.)
        head.body_limit(std::numeric_limits<std::uint64_t>::max());
        error_code ec;
        Request request;
        // A large buffer left from a body goes; what is in it (a pipelined request) stays.
        if (m_buffer.capacity() > std::max(m_buffer.size(), kHeadReadBytes)) {
            m_buffer.shrink_to_fit();
        }
        m_buffer.reserve(kHeadReadBytes);
        m_waiting = true;
        lowest().expires_after(limits().headDeadline);
        // The buffer grows only into room taken first, twice as large each time, so that thousands
        // of heads left half-sent stay inside the memory bound; without room the head is refused.
        std::uint64_t headBytes = 0;
        if (room.cover(m_buffer.capacity())) {
            const std::size_t most = std::max(limits().maxHeaderBytes, kHeadReadBytes);
            m_buffer.max_size(m_buffer.capacity());
            for (;;) {
                headBytes = co_await bhttp::async_read_header(m_stream, m_buffer, head, into(ec));
                const std::size_t grown = std::min(2 * m_buffer.max_size(), most);
                if (ec != bhttp::error::buffer_overflow || grown <= m_buffer.max_size() ||
                    !room.cover(grown)) {
                    break;
                }
                m_buffer.max_size(grown);
            }
            m_buffer.max_size(std::numeric_limits<std::size_t>::max());
        } else {
            ec = bhttp::error::buffer_overflow;
        }
        // While the request is worked on, its parsed lines and their copy in the request count too;
        // a buffer the head grew holds nothing more of it.
        if (!ec && m_buffer.capacity() > std::max(m_buffer.size(), kHeadReadBytes)) {
            m_buffer.shrink_to_fit();
            m_buffer.reserve(kHeadReadBytes);
        }
        if (!ec && headBytes > kHeadReadBytes &&
            !room.cover(m_buffer.capacity() + 2 * (headBytes - kHeadReadBytes))) {
            ec = bhttp::error::buffer_overflow;
        }
        m_waiting = false;
        idleSince = 0;
        if (ec) {
            // As much of the request line as was read, so the refusal can be answered in kind.
            request.method = std::string(head.get().method_string());
            request.target = std::string(head.get().target());
            if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
                co_await refuse(request, Refusal::HeadTooLarge, 11);
            } else if (!quietEnd(ec) && head.got_some()) {
                co_await refuse(request, Refusal::Malformed, 11);
            }
            co_return false;
        }

        const auto &message = head.get();
        const unsigned version = message.version();
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.peerAddress = m_peer;
        for (const auto &field : message) {
            if (request.headers.size() == limits().maxHeaderCount) {
                co_await refuse(request, Refusal::HeadTooLarge, version);
                co_return false;
            }
            request.headers.push_back(Header{std::string(field.name_string()), std::string(field.value())});
        }
        if (ambiguousFraming(message)) {
            co_await refuse(request, Refusal::Malformed, version);
            co_return false;
        }
        const bool keepAlive = message.keep_alive() && mayKeepAlive;
        const bool headOnly = message.method() == bhttp::verb::head;

        m_lingerBytes = head.content_length()
                            ? std::min<std::uint64_t>(*head.content_length(), limits().lingerBytes)
                            : kUnannouncedLingerBytes;
        const Plan plan = m_server.handler().plan(request);
        if (plan.answerFromHead) {
            co_return co_await answerFromHead(request, version, keepAlive && head.is_done(), headOnly);
        }
        if (head.content_length() && *head.content_length() > plan.bodyLimit) {
            co_await refuse(request, Refusal::BodyTooLarge, version);
            co_return false;
        }
        std::optional<Turn> turn;
        if (!plan.queueKey.empty()) {
            if (!co_await m_server.takeTurn(plan.queueKey, plan.perKey, kTurnPatience)) {
                co_return false;
            }
            turn.emplace(m_server, plan.queueKey);
        }
        // Declared before the body, so that the room goes back only once the body is gone.
        std::optional<BufferShare> share;
        if (!head.is_done()) {
            const std::uint64_t kept = plan.bodySink ? 0 : head.content_length().value_or(plan.bodyLimit);
            // One body larger than the bound alone waits until it has the room to itself.
            const std::uint64_t bytes = std::min(kBodyReadBytes + kept, limits().maxBufferedBytes);
            if (!co_await m_server.takeBuffer(bytes, limits().bodyReadDeadline)) {
                co_await refuse(request, Refusal::Failure, version);
                co_return false;
            }
            share.emplace(m_server, bytes);
        }
        // The body's time runs from when it is asked for.
        const auto bodyStarted = limits().now();
        if (!head.is_done() && expectsContinue(message)) {
            bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, version};
            lowest().expires_after(limits().writeDeadline);
            co_await bhttp::async_write(m_stream, proceed, into(ec));
            if (ec) {
                co_return false;
            }
        }
        if (plan.bodySink) {
            bhttp::request_parser<SinkBody> body{std::move(head)};
            body.get().body() = plan.bodySink;
            body.body_limit(plan.bodyLimit);
            ec = co_await readBody(body, bodyStarted);
            request.bodySink = plan.bodySink;
        } else {
            bhttp::request_parser<bhttp::string_body> body{std::move(head)};
            body.body_limit(plan.bodyLimit);
            ec = co_await readBody(body, bodyStarted);
            request.body = std::move(body.get().body());
        }
        if (ec) {
            request.bodySink.reset();
            if (ec == bhttp::error::body_limit) {
                request.body.clear();
                co_await refuse(request, Refusal::BodyTooLarge, version);
            } else if (ec == boost::system::errc::io_error) {
                co_await refuse(request, Refusal::Failure, version);
            } else if (!quietEnd(ec)) {
                co_await refuse(request, Refusal::Malformed, version);
            }
            co_return false;
        }

        Response response;
        const auto work = [this, &request, &response] { handle(request, response); };
        if (plan.lane != Lane::Quick) {
            // Work skipped at a stop gets no answer at all, never one that looks like success.
            if (!co_await m_server.runOn(plan.lane, work)) {
                co_return false;
            }
        } else {
            work();
        }
        const bool again = keepAlive && !m_server.stopping();
        if (!co_await answer(response, version, again, headOnly)) {
            co_return false;
        }
        idleSince = Clock::now().time_since_epoch().count();
        co_return again;
    }

    // A request the service answers without its body; a body still coming is never read into
    // memory, and the connection closes with it read and dropped.
    Task<bool> answerFromHead(Request &request, unsigned version, bool keepAlive, bool headOnly)
    {
        Response response;
        handle(request, response);
        const bool again = keepAlive && !m_server.stopping();
        if (!co_await answer(response, version, again, headOnly)) {
            co_return false;
        }
        if (!keepAlive) {
            co_await linger();
        }
        idleSince = Clock::now().time_since_epoch().count();
        co_return again;
    }

    void handle(Request &request, Response &response)
    {
        try {
            m_server.handler().handle(request, response);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "korvane-server: internal failure: %s\n", error.what());
            response = Response{};
            response.status = 500;
        }
    }

    // Each read may wait bodyReadDeadline; past a grace, the body must also keep an average rate,
    // so that a peer sending a byte now and then cannot hold a connection and its upload for ever.
    template <typename Parser> Task<error_code> readBody(Parser &parser, Clock::time_point started)
    {
        error_code ec;
        // Beast reads as much as the buffer has room for, at least 512 bytes.
        m_buffer.reserve(kBodyReadBytes);
        std::uint64_t received = 0;
        while (!parser.is_done() && !ec) {
            lowest().expires_after(limits().bodyReadDeadline);
            received += co_await bhttp::async_read_some(m_stream, m_buffer, parser, into(ec));
            const auto late = limits().now() - started - limits().bodyRateGrace;
            if (!ec && !parser.is_done() && late > Clock::duration::zero() &&
                static_cast<double>(received) <
                    limits().bodyMinBytesPerSecond * std::chrono::duration<double>(late).count()) {
                ec = beast::error::timeout;
            }
        }
        co_return ec;
    }

    // Answers a request the service never sees, and closes.
    Task<void> refuse(Request request, Refusal refusal, unsigned version)
    {
        Response response;
        m_server.handler().refuse(request, refusal, response);
        if (co_await answer(response, version, false, false)) {
            co_await linger();
        }
    }

    // Closing with the peer's bytes unread would reset the connection, and a reset can destroy
    // the answer before the peer reads it: a client that sends its whole body before it reads
    // would see no answer at all. So the sending side is shut and what follows is dropped, for a
    // bounded time and amount.
    Task<void> linger()
    {
        error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        lowest().expires_after(limits().lingerTime);
        // What is read is dropped, so every connection of this thread reads into the same bytes:
        // thousands of refused heads lingering at once hold no buffer each.
        thread_local std::array<char, 65536> scratch{};
        for (std::uint64_t dropped = 0; !ec && dropped < m_lingerBytes;) {
            dropped += co_await lowest().async_read_some(asio::buffer(scratch), into(ec));
        }
        lowest().close();
    }

    Task<void> closeGently()
    {
        error_code ec;
        if constexpr (!std::is_same_v<Stream, TcpStream>) {
            lowest().expires_after(kTlsShutdownTime);
            co_await m_stream.async_shutdown(into(ec));
        }
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        lowest().close();
    }

    template <typename Body>
    void fill(bhttp::response<Body> &message, Response &response, unsigned version, bool keepAlive)
    {
        message.result(static_cast<unsigned>(response.status));
        message.version(version);
        for (const auto &header : response.headers) {
            message.set(header.name, header.value);
        }
        message.keep_alive(keepAlive);
    }

    template <typename Body> Task<bool> send(bhttp::response<Body> &message)
    {
        error_code ec;
        lowest().expires_after(limits().writeDeadline);
        co_await bhttp::async_write(m_stream, message, into(ec));
        co_return !ec;
    }

    // The head through Beast, the body by sendfile(2) from the page cache straight to the socket.
    // The socket is non-blocking: a peer that reads slowly makes the loop wait for room, never the
    // thread, and the whole answer keeps the write deadline.
    Task<bool> sendFile(bhttp::response<bhttp::file_body> &message)
    {
        const int from = message.body().file().native_handle();
        const std::uint64_t size = message.body().size();
        auto &socket = lowest().socket();
        const auto until = Clock::now() + limits().writeDeadline;
        error_code ec;
        // Corked, the head leaves in the same segment as the body's start, not as a packet of its own.
        const Cork cork(socket);
        bhttp::response_serializer<bhttp::file_body> head{message};
        lowest().expires_at(until);
        co_await bhttp::async_write_header(m_stream, head, into(ec));
        if (ec) {
            co_return false;
        }
        socket.native_non_blocking(true, ec);
        if (ec) {
            co_return false;
        }
        // Cancels a wait for room once the deadline has passed; it holds the session, not the frame.
        asio::steady_timer deadline(executor());
        deadline.expires_at(until);
        m_sendingFile = true;
        deadline.async_wait([self = this->shared_from_this()](const error_code &waited) {
            if (!waited && self->m_sendingFile) {
                error_code ignored;
                beast::get_lowest_layer(self->m_stream).socket().cancel(ignored);
            }
        });
        const bool sent = co_await sendFileBody(from, size, until);
        m_sendingFile = false;
        co_return sent;
    }

    Task<bool> sendFileBody(int from, std::uint64_t size, Clock::time_point until)
    {
        auto &socket = lowest().socket();
        error_code ec;
        off_t offset = 0;
        std::uint64_t sentInTurn = 0;
        // sendfile moves offset through its pointer.
        while (static_cast<std::uint64_t>(offset) < size) { // NOLINT(bugprone-infinite-loop)
            const auto left =
                static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, kSendfileBytes));
            const ssize_t sent = ::sendfile(socket.native_handle(), from, &offset, left);
            if (sent > 0) {
                sentInTurn += static_cast<std::uint64_t>(sent);
                if (sentInTurn >= kSendfileTurnBytes) {
                    // A fast peer of a large file must not keep the loop's other connections waiting.
                    sentInTurn = 0;
                    const asio::use_awaitable_t<Executor> resume;
                    co_await asio::post(executor(), resume);
                }
                continue;
            }
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                sentInTurn = 0;
                co_await socket.async_wait(tcp::socket::wait_write, into(ec));
                if (ec || Clock::now() >= until) {
                    co_return false;
                }
                continue;
            }
            // An error, or a file shorter than announced: the peer must not take a cut answer for
            // a whole one.
            co_return false;
        }
        co_return true;
    }

    Task<bool> answer(Response &response, unsigned version, bool keepAlive, bool headOnly)
    {
        if (response.file.isOpen()) {
            bhttp::response<bhttp::file_body> message;
            fill(message, response, version, keepAlive);
            beast::file_posix file;
            file.native_handle(response.file.release());
            error_code ec;
            message.body().reset(std::move(file), ec);
            if (ec) {
                Response failed;
                failed.status = 500;
                co_return co_await answer(failed, version, false, headOnly);
            }
            message.prepare_payload();
            if (headOnly) {
                bhttp::response<bhttp::empty_body> bare{message.base()};
                co_return co_await send(bare);
            }
            if constexpr (std::is_same_v<Stream, TcpStream>) {
                co_return co_await sendFile(message);
            } else {
                co_return co_await send(message);
            }
        }
        bhttp::response<bhttp::string_body> message;
        fill(message, response, version, keepAlive);
        message.body() = std::move(response.body);
        message.prepare_payload();
        if (headOnly) {
            bhttp::response<bhttp::empty_body> bare{message.base()};
            co_return co_await send(bare);
        }
        co_return co_await send(message);
    }

    Engine &m_server;
    Stream m_stream;
    std::string m_peer;
    std::string m_key;
    beast::flat_buffer m_buffer;
    bool m_admitted;
    bool m_waiting = false;
    bool m_sendingFile = false;
    // What a refusal reads and drops: the rest of an announced body up to a bound, else a little.
    std::uint64_t m_lingerBytes = kUnannouncedLingerBytes;
};

} // namespace

Engine::Engine(Handler &handler, Limits limits, const TlsFiles *tls)
    : m_handler(handler), m_limits(limits),
      m_loginPool(static_cast<std::size_t>(std::max(1, limits.loginThreads))),
      m_writePool(static_cast<std::size_t>(std::max(1, limits.writeThreads))),
      m_checkPool(static_cast<std::size_t>(std::max(1, limits.checkThreads))), m_acceptor()
{
    for (int i = 0; i < std::max(1, limits.ioThreads); ++i) {
        m_loops.push_back(std::make_unique<asio::io_context>(1));
        m_keepRunning.push_back(asio::make_work_guard(m_loops.back()->get_executor()));
    }
    m_acceptor = std::make_unique<tcp::acceptor>(*m_loops.front());
    if (tls) {
        m_tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        m_tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                           asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                           asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        error_code ec;
        m_tls->use_certificate_chain_file(tls->certificate.string(), ec);
        if (!ec) {
            m_tls->use_private_key_file(tls->key.string(), asio::ssl::context::pem, ec);
        }
        if (ec) {
            throw std::runtime_error("cannot load the TLS certificate or key");
        }
    }
}

int Engine::listen(const std::string &host, int port)
{
    error_code ec;
    tcp::resolver resolver(*m_loops.front());
    const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || found.empty()) {
        throw std::runtime_error("cannot resolve " + host);
    }
    const tcp::endpoint endpoint = found.begin()->endpoint();
    m_acceptor->open(endpoint.protocol(), ec);
    // SO_REUSEADDR only: a second server must not share the port.
    if (!ec) {
        m_acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        m_acceptor->bind(endpoint, ec);
    }
    if (!ec) {
        m_acceptor->listen(kBacklog, ec);
    }
    if (ec) {
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
    }
    return m_acceptor->local_endpoint().port();
}

asio::io_context &Engine::nextLoop()
{
    return *m_loops[m_nextLoop++ % m_loops.size()];
}

void Engine::run()
{
    asio::io_context &first = *m_loops.front();
    // A stop() before this point is already queued on the first loop.
    asio::co_spawn(first, acceptLoop(), asio::detached);
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_loops.size(); ++i) {
        threads.emplace_back([loop = m_loops[i].get()] { loop->run(); });
    }
    first.run();
    for (auto &thread : threads) {
        thread.join();
    }
    m_loginPool.join();
    m_writePool.join();
    m_checkPool.join();
}

asio::thread_pool &Engine::pool(Lane lane)
{
    switch (lane) {
    case Lane::Login:
        return m_loginPool;
    case Lane::Write:
        return m_writePool;
    case Lane::Quick:
    case Lane::Check:
        break;
    }
    return m_checkPool;
}

Task<bool> Engine::takeTurn(const std::string &key, int perKey, Clock::duration patience)
{
    auto executor = co_await asio::this_coro::executor;
    auto waiter = std::make_shared<TurnWaiter>(executor);
    {
        std::lock_guard lock(m_mutex);
        KeyTurns &turns = m_turns[key];
        if (turns.running < perKey) {
            ++turns.running;
            co_return true;
        }
        turns.waiting.push_back(waiter);
    }
    waiter->timer.expires_after(patience);
    error_code ec;
    co_await waiter->timer.async_wait(into(ec));
    std::lock_guard lock(m_mutex);
    if (waiter->granted) {
        co_return true;
    }
    auto &waiting = m_turns[key].waiting;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), waiter), waiting.end());
    co_return false;
}

void Engine::endTurn(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_turns.find(key);
    if (it == m_turns.end()) {
        return;
    }
    KeyTurns &turns = it->second;
    if (!turns.waiting.empty()) {
        // The turn passes on as it is; the waiter is woken on its own thread.
        auto next = std::move(turns.waiting.front());
        turns.waiting.pop_front();
        next->granted = true;
        asio::post(next->timer.get_executor(), [next] { next->timer.cancel(); });
        return;
    }
    if (--turns.running <= 0) {
        m_turns.erase(it);
    }
}

Task<bool> Engine::takeBuffer(std::uint64_t bytes, Clock::duration patience)
{
    auto executor = co_await asio::this_coro::executor;
    auto waiter = std::make_shared<BufferWaiter>(executor, bytes);
    {
        std::lock_guard lock(m_mutex);
        if (m_bufferWaiting.empty() && m_buffered + bytes <= m_limits.maxBufferedBytes) {
            m_buffered += bytes;
            co_return true;
        }
        m_bufferWaiting.push_back(waiter);
    }
    waiter->timer.expires_after(patience);
    error_code ec;
    co_await waiter->timer.async_wait(into(ec));
    std::lock_guard lock(m_mutex);
    if (waiter->granted) {
        co_return true;
    }
    m_bufferWaiting.erase(std::remove(m_bufferWaiting.begin(), m_bufferWaiting.end(), waiter),
                          m_bufferWaiting.end());
    // Those it held back may fit now.
    grantBufferLocked();
    co_return false;
}

void Engine::giveBuffer(std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_buffered -= bytes;
    grantBufferLocked();
}

bool Engine::takeHeadRoom(std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (!m_bufferWaiting.empty() || m_buffered + bytes > m_limits.maxBufferedBytes) {
        return false;
    }
    m_buffered += bytes;
    m_headBytes += bytes;
    return true;
}

void Engine::giveHeadRoom(std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_buffered -= bytes;
    m_headBytes -= bytes;
    grantBufferLocked();
}

void Engine::grantBufferLocked()
{
    // In the order asked: a large body is not passed for ever by small ones.
    while (!m_bufferWaiting.empty() &&
           m_buffered + m_bufferWaiting.front()->bytes <= m_limits.maxBufferedBytes) {
        auto next = std::move(m_bufferWaiting.front());
        m_bufferWaiting.pop_front();
        m_buffered += next->bytes;
        next->granted = true;
        asio::post(next->timer.get_executor(), [next] { next->timer.cancel(); });
    }
}

TransportState Engine::state()
{
    std::lock_guard lock(m_mutex);
    return TransportState{m_buffered - m_headBytes, m_headBytes, m_bufferWaiting.size()};
}

void Engine::stop()
{
    if (!m_stopping.exchange(true)) {
        asio::io_context &first = *m_loops.front();
        asio::post(first, [this, &first] { asio::co_spawn(first, shutDown(), asio::detached); });
    }
}

asio::awaitable<void> Engine::acceptLoop()
{
    asio::steady_timer pause(*m_loops.front());
    while (!m_stopping && m_acceptor->is_open()) {
        asio::basic_stream_socket<tcp, Executor> socket(nextLoop().get_executor());
        error_code ec;
        co_await m_acceptor->async_accept(socket, into<asio::any_io_executor>(ec));
        if (ec) {
            if (ec == asio::error::operation_aborted || !m_acceptor->is_open()) {
                co_return;
            }
            // Out of file descriptors: give closing connections a moment instead of spinning.
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(into<asio::any_io_executor>(ec));
            continue;
        }
        const auto remote = socket.remote_endpoint(ec);
        if (ec) {
            continue;
        }
        std::string peer = addressText(remote);
        std::string key = addressKey(remote);
        const Admission admission = admit(key);
        if (admission == Admission::Refuse) {
            socket.close(ec);
            continue;
        }
        const bool admitted = admission == Admission::Serve;
        socket.set_option(tcp::no_delay(true), ec);
        TcpStream stream(std::move(socket));
        if (m_tls) {
            auto session = std::make_shared<Session<TlsStream>>(*this, TlsStream(std::move(stream), *m_tls),
                                                                std::move(peer), key, admitted);
            enrol(session.get(), session, key, admitted);
            asio::co_spawn(session->executor(), Session<TlsStream>::serve(session), asio::detached);
        } else {
            auto session = std::make_shared<Session<TcpStream>>(*this, std::move(stream), std::move(peer),
                                                                key, admitted);
            enrol(session.get(), session, key, admitted);
            asio::co_spawn(session->executor(), Session<TcpStream>::serve(session), asio::detached);
        }
    }
}

asio::awaitable<void> Engine::shutDown()
{
    error_code ec;
    m_acceptor->close(ec);
    cutAll(true);
    co_await waitForSessions(m_limits.stopGrace);
    cutAll(false);
    co_await waitForSessions(kCutWait);
    for (auto &guard : m_keepRunning) {
        guard.reset();
    }
    if (sessionCount() > 0) {
        for (auto &loop : m_loops) {
            loop->stop();
        }
    }
}

asio::awaitable<void> Engine::waitForSessions(Clock::duration span)
{
    asio::steady_timer tick(*m_loops.front());
    error_code ec;
    const auto until = Clock::now() + span;
    while (sessionCount() > 0 && Clock::now() < until) {
        tick.expires_after(std::chrono::milliseconds(20));
        co_await tick.async_wait(into<asio::any_io_executor>(ec));
    }
}

bool Engine::evictIdle(AddressCount &address, std::shared_ptr<SessionBase> &victim)
{
    const auto now = Clock::now().time_since_epoch().count();
    const auto patience =
        std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(m_limits.admissionTime))
            .count();
    SessionBase *oldest = nullptr;
    Clock::rep oldestSince = now - patience;
    for (SessionBase *session : address.sessions) {
        const Clock::rep since = session->idleSince.load();
        if (since != 0 && since <= oldestSince) {
            oldest = session;
            oldestSince = since;
        }
    }
    if (!oldest) {
        return false;
    }
    const auto it = m_sessions.find(oldest);
    victim = it == m_sessions.end() ? nullptr : it->second.lock();
    if (!victim) {
        return false;
    }
    // Chosen once: it closes on its own thread, unless a head arrived meanwhile.
    oldest->idleSince = 0;
    victim->cut(true);
    return true;
}

Engine::Admission Engine::admit(const std::string &address)
{
    std::shared_ptr<SessionBase> victim;
    std::lock_guard lock(m_mutex);
    AddressCount &mine = m_perAddress[address];
    if (m_connections >= m_limits.maxConnections) {
        // The ceiling is shared: an address holding more than this one gives up an idle connection.
        AddressCount *largest = nullptr;
        for (auto &[key, count] : m_perAddress) {
            if (!largest || count.served > largest->served) {
                largest = &count;
            }
        }
        if (!largest || largest->served <= mine.served + 1 || !evictIdle(*largest, victim)) {
            if (mine.served == 0 && mine.waiting == 0) {
                m_perAddress.erase(address);
            }
            return Admission::Refuse;
        }
    }
    const int bound = m_limits.connectionsPerAddress;
    Admission admission = Admission::Serve;
    if (bound > 0 && mine.served >= bound) {
        // A newcomer waits to show it sends; with the waiting room full, a connection that has
        // sent no head in its admission time gives way to it.
        if (mine.waiting < kWaitingPerSlot * bound) {
            admission = Admission::Wait;
        } else if (evictIdle(mine, victim)) {
            admission = Admission::Serve;
        } else if (evictSilentWaiter(mine)) {
            // Idle connections chosen before may still be closing and the rest be too new; a
            // silent waiter makes room instead of the newcomer being refused.
            admission = Admission::Wait;
        } else {
            admission = Admission::Refuse;
        }
    }
    if (admission == Admission::Serve) {
        ++mine.served;
    } else if (admission == Admission::Wait) {
        ++mine.waiting;
    } else {
        return Admission::Refuse;
    }
    ++m_connections;
    return admission;
}

bool Engine::evictSilentWaiter(AddressCount &address)
{
    const auto latest = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::milliseconds(m_limits.admissionTime));
    // Waiters are kept in the order they came, the longest waiting first.
    for (const auto &waiter : address.slotWaiters) {
        if (waiter->since > latest) {
            return false;
        }
        if (!waiter->sending && !waiter->leaving) {
            waiter->leaving = true;
            asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
            return true;
        }
    }
    return false;
}

bool Engine::promote(const std::string &address, SlotWaiter &waiter)
{
    std::shared_ptr<SessionBase> victim;
    std::lock_guard lock(m_mutex);
    if (waiter.leaving) {
        return false;
    }
    AddressCount &mine = m_perAddress[address];
    if (mine.served >= m_limits.connectionsPerAddress && !(waiter.sending && evictIdle(mine, victim))) {
        return false;
    }
    waiter.leaving = true;
    --mine.waiting;
    ++mine.served;
    return true;
}

void Engine::waitForSlots(const std::string &address, std::shared_ptr<SlotWaiter> waiter)
{
    std::lock_guard lock(m_mutex);
    m_perAddress[address].slotWaiters.push_back(std::move(waiter));
}

void Engine::stopWaitingForSlots(const std::string &address, const std::shared_ptr<SlotWaiter> &waiter)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_perAddress.find(address);
    if (it != m_perAddress.end()) {
        auto &waiters = it->second.slotWaiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter), waiters.end());
    }
}

void Engine::release(const std::string &address, bool served)
{
    std::lock_guard lock(m_mutex);
    --m_connections;
    const auto it = m_perAddress.find(address);
    if (it == m_perAddress.end()) {
        return;
    }
    if (served) {
        // Each waiter looks for the slot on its own thread; one takes it, the others wait on.
        for (const auto &waiter : it->second.slotWaiters) {
            asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
        }
    }
    --(served ? it->second.served : it->second.waiting);
    if (it->second.served <= 0 && it->second.waiting <= 0) {
        m_perAddress.erase(it);
    }
}

void Engine::enrol(SessionBase *session, std::weak_ptr<SessionBase> handle, const std::string &address,
                   bool served)
{
    std::lock_guard lock(m_mutex);
    m_sessions.emplace(session, std::move(handle));
    if (served) {
        m_perAddress[address].sessions.push_back(session);
    }
}

void Engine::leave(SessionBase *session, const std::string &address)
{
    std::lock_guard lock(m_mutex);
    m_sessions.erase(session);
    const auto it = m_perAddress.find(address);
    if (it != m_perAddress.end()) {
        auto &sessions = it->second.sessions;
        sessions.erase(std::remove(sessions.begin(), sessions.end(), session), sessions.end());
    }
}

std::size_t Engine::sessionCount()
{
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

void Engine::cutAll(bool onlyWaiting)
{
    std::vector<std::shared_ptr<SessionBase>> live;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[raw, handle] : m_sessions) {
            if (auto session = handle.lock()) {
                live.push_back(std::move(session));
            }
        }
    }
    for (const auto &session : live) {
        session->cut(onlyWaiting);
    }
}

Server::Server(Handler &handler, Limits limits, const TlsFiles *tls)
    : m_engine(std::make_unique<Engine>(handler, limits, tls))
{
}

Server::~Server() = default;

int Server::listen(const std::string &host, int port)
{
    return m_engine->listen(host, port);
}

void Server::run()
{
    m_engine->run();
}

void Server::stop()
{
    m_engine->stop();
}

TransportState Server::state() const
{
    return m_engine->state();
}

} // namespace server::http
