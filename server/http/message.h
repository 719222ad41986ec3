// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server::http {

struct Header
{
    std::string name;
    std::string value;
};

// Where a large body goes as it arrives, instead of into memory. Called from one thread at a time.
class BodySink
{
public:
    virtual ~BodySink() = default;
    // False when the bytes cannot be kept (a full disk): the request is answered as a failure.
    virtual bool write(std::string_view bytes) = 0;
    // The body is complete.
    virtual bool finish() = 0;
};

// One request as the service sees it: the head as sent, the peer, and the body once it is read.
struct Request
{
    std::string method;
    std::string target;
    std::vector<Header> headers;
    std::string peerAddress;
    // The body, unless the plan gave it a sink; then the sink holds it.
    std::string body;
    std::shared_ptr<BodySink> bodySink;

    // The first line of a header, its name compared without case; empty when absent.
    [[nodiscard]] std::string_view header(std::string_view name) const;
    // Every line of a header in the order sent.
    [[nodiscard]] std::vector<std::string_view> headerLines(std::string_view name) const;
    // The target without its query.
    [[nodiscard]] std::string_view path() const;
};

// An open file descriptor that closes itself.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle &&other) noexcept : m_fd(other.release()) {}
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle();

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }
    int release();

private:
    int m_fd = -1;
};

struct Response
{
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    // Sent instead of `body` when open: the file from its start to its end as it was opened.
    FileHandle file;
    // Never sent: whose login the request carried and the client address the service counted
    // (behind a proxy, not the proxy's), for the request log.
    std::string user;
    std::string clientAddress;
    // The action the service ran ("unknown" for a name that is none, "web" for the web root), as
    // decoded from the query: the log and the metrics name nothing the client wrote verbatim.
    std::string action;

    // Replaces a header of the same name.
    void setHeader(std::string_view name, std::string value);
    void setContent(std::string content, std::string_view type);
};

// Where the work of a request runs once its body is in. Each lane but the quick one has a bounded
// pool of its own, and a request waiting for a thread of its lane holds none: a full lane delays
// only its own requests.
enum class Lane
{
    // On the connection's own thread: reads and changes in memory that take microseconds.
    Quick,
    // Password hashes: logins, password changes, new users.
    Login,
    // Writes that wait for the disk: deletes, renames, restores, logouts.
    Write,
    // Workbook checks: uploads.
    Check,
};

// What the transport does with a request whose head has been read.
struct Plan
{
    std::size_t bodyLimit = 0;
    // Answered from the head alone: a body is never read into the request, and when one is still
    // coming the connection closes after the answer, the rest read and dropped for a bounded time.
    bool answerFromHead = false;
    Lane lane = Lane::Quick;
    // Set: the body streams into it, never into memory, and reaches `handle` as Request::bodySink.
    std::shared_ptr<BodySink> bodySink;
    // Requests of one key (a user's uploads) in flight at once; more wait their turn, before
    // their body is read, holding no thread. Empty: no bound.
    std::string queueKey;
    int perKey = 0;
};

// What the transport refuses before the request reaches `handle`.
enum class Refusal
{
    Malformed,
    HeadTooLarge,
    BodyTooLarge,
    // The server could not keep the body (a full disk).
    Failure,
};

// The service side of the transport. Every call may come from several threads at once.
class Handler
{
public:
    virtual ~Handler() = default;
    // Decided from the head alone, before any of the body is read.
    [[nodiscard]] virtual Plan plan(const Request &head) = 0;
    virtual void handle(Request &request, Response &response) = 0;
    // `head` is as much of the request as could be read; the connection closes after the answer.
    virtual void refuse(const Request &head, Refusal refusal, Response &response) = 0;
};

} // namespace server::http
