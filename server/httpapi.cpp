// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/httpapi.h"

#include "server/actions.h"
#include "server/apierror.h"
#include "server/database.h"
#include "server/names.h"
#include "server/query.h"
#include "server/uploadspool.h"
#include "server/webroot.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace server {

namespace {

constexpr std::size_t kMaxClientIdBytes = 128;
// Every action but upload sends at most a small JSON object; a bigger body is read before the
// login is checked, so it is refused rather than held in memory.
constexpr std::size_t kMaxJsonBodyBytes = std::size_t{64} * 1024;
// Uploads of one user read and checked at once; more wait their turn, unread. Two windows saving at
// once is the most a person does; more is a script, which then waits only for itself.
constexpr int kUploadsPerUser = 2;

// A code checked against the error table while compiling.
void sendError(http::Response &response, ErrorCode code, std::string_view detail = {})
{
    response.status = code.status();
    response.setContent(errorBody(code.code(), detail), kJsonType);
}

void sendError(http::Response &response, const ApiError &error)
{
    response.status = error.status();
    response.setContent(errorBody(error.code(), error.detail(), error.reason()), kJsonType);
}

// The database is out of reach for this request; the service itself is fine.
void sendUnavailable(http::Response &response, std::string_view detail)
{
    sendError(response, "server_error", detail);
    response.status = 503;
}

bool buildAccepted(const http::Request &request, std::int64_t minBuild)
{
    if (minBuild <= 0) {
        return true;
    }
    const std::string_view text = request.header("X-App-Build");
    std::int64_t build = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), build);
    return ec == std::errc() && end == text.data() + text.size() && build >= minBuild;
}

// Behind a proxy every request comes from the proxy; the address it appends names the client.
// Earlier entries, and earlier header lines, are whatever the client chose to send.
std::string clientAddress(const http::Request &request, bool behindProxy)
{
    if (behindProxy) {
        const auto lines = request.headerLines("X-Forwarded-For");
        if (!lines.empty()) {
            const std::string_view line = lines.back();
            const auto comma = line.rfind(',');
            std::string_view last = comma == std::string_view::npos ? line : line.substr(comma + 1);
            const auto first = last.find_first_not_of(" \t");
            const auto end = last.find_last_not_of(" \t");
            if (first != std::string_view::npos) {
                return std::string(last.substr(first, end - first + 1));
            }
        }
    }
    return request.peerAddress;
}

// The action a request names, decoded as the dispatcher decodes it; null for a malformed query,
// a missing action or a name that is none (the handler answers those).
const Action *actionOf(const http::Request &request)
{
    try {
        const Query query = parseQuery(request.target);
        const auto action = query.find("action");
        return action == query.end() ? nullptr : findAction(action->second);
    } catch (const ApiError &) {
        return nullptr;
    }
}

// What the request log and the metrics call a request: only names of the table, never text the
// client chose.
std::string actionLabel(const http::Request &request)
{
    if (request.path() != "/api.php") {
        return "web";
    }
    const Action *action = actionOf(request);
    return action ? std::string(action->name) : "unknown";
}

} // namespace

HttpApi::HttpApi(Service &service) : m_service(service) {}

http::Plan HttpApi::plan(const http::Request &head)
{
    http::Plan plan;
    plan.bodyLimit = kMaxJsonBodyBytes;
    if (head.path() != "/api.php" || head.method != "POST") {
        return plan;
    }
    const Action *action = actionOf(head);
    if (!action) {
        return plan;
    }
    plan.lane = action->lane;
    if (action->name == "upload") {
        plan.bodyLimit = m_service.config().maxUploadBytes;
        // A workbook from someone not logged in is never read: the refusal is answered from the
        // head, as the login check decides.
        std::optional<Caller> caller;
        try {
            caller = m_service.authenticate(std::string(head.header("X-Auth-Token")),
                                            std::string(head.header("X-Client-Id")));
        } catch (const std::exception &) {
            // handleAction() meets the same failure and answers it.
        }
        if (!caller) {
            plan.answerFromHead = true;
            plan.lane = http::Lane::Quick;
        } else {
            plan.queueKey = "upload:" + caller->username;
            plan.perKey = kUploadsPerUser;
            try {
                plan.bodySink = std::make_shared<UploadSpool>(blobFolder(m_service.config()));
            } catch (const std::exception &error) {
                // Held in memory instead, as small bodies are.
                std::fprintf(stderr, "korvane-server: %s\n", error.what());
            }
        }
    }
    return plan;
}

void HttpApi::handle(http::Request &request, http::Response &response)
{
    response.action = actionLabel(request);
    if (request.path() == "/api.php") {
        if (request.method == "POST") {
            handleAction(request, response);
        } else {
            response.setHeader("Cache-Control", "no-store");
            sendError(response, "method_not_allowed", "use POST");
        }
        return;
    }
    if (request.method == "GET" || request.method == "HEAD") {
        serveWeb(m_service.config(), request, response);
        return;
    }
    response.status = 404;
}

void HttpApi::refuse(const http::Request &head, http::Refusal refusal, http::Response &response)
{
    response.action = actionLabel(head);
    switch (refusal) {
    case http::Refusal::Malformed:
        sendError(response, "bad_request", "malformed request");
        break;
    case http::Refusal::HeadTooLarge:
        sendError(response, "bad_request", "request head too large");
        response.status = 431;
        break;
    case http::Refusal::Failure:
        sendError(response, "server_error");
        break;
    case http::Refusal::BodyTooLarge:
        if (response.action == "upload" && m_service.config().maxUploadBytes == 0) {
            sendError(response, "upload_not_allowed");
        } else {
            sendError(response, "too_big");
        }
        break;
    }
    if (head.path() == "/api.php") {
        response.setHeader("Cache-Control", "no-store");
    } else {
        response.body.clear();
        response.headers.clear();
    }
}

void HttpApi::runAction(const Action &action, Call &call, const std::string &clientId)
{
    if (action.access != Access::Anyone) {
        call.caller = m_service.authenticate(std::string(call.request.header("X-Auth-Token")), clientId);
        if (!call.caller) {
            throw ApiError("not_logged_in");
        }
        call.response.user = call.caller->username;
        if (action.access == Access::Admin && !call.caller->admin) {
            throw ApiError("admin_only");
        }
    }
    action.run(call);
}

void HttpApi::handleAction(const http::Request &request, http::Response &response)
{
    response.setHeader("Cache-Control", "no-store");
    try {
        const Config &config = m_service.config();
        if (!buildAccepted(request, config.minBuild)) {
            throw ApiError("update_required");
        }
        const Query query = parseQuery(request.target);
        const auto actionName = query.find("action");
        if (actionName == query.end()) {
            throw ApiError("unknown_action", "missing action");
        }
        const Action *action = findAction(actionName->second);
        if (!action) {
            throw ApiError("unknown_action", "no such action");
        }
        if (!m_service.isSetUp()) {
            throw ApiError("server_setup");
        }
        const std::string clientId(request.header("X-Client-Id"));
        if (clientId.size() > kMaxClientIdBytes || !isCleanUtf8(clientId)) {
            throw ApiError("bad_request", "bad X-Client-Id");
        }
        Call call{m_service,
                  request,
                  response,
                  query,
                  request.body,
                  std::nullopt,
                  clientAddress(request, config.behindTlsProxy),
                  {}};
        response.clientAddress = call.address;
        // A transaction whose connection broke stored nothing: the request runs once more from its
        // start, on another connection, as if it had just arrived.
        for (int round = 1;; ++round) {
            try {
                runAction(*action, call, clientId);
                break;
            } catch (const sql::TransactionLost &error) {
                if (round == 2) {
                    throw;
                }
                std::fprintf(stderr, "korvane-server: %s; the request runs again\n", error.what());
            }
        }
    } catch (const ApiError &error) {
        sendError(response, error);
    } catch (const sql::TransactionLost &error) {
        std::fprintf(stderr, "korvane-server: %s, twice\n", error.what());
        sendUnavailable(response, "the database connection broke twice; nothing of this request is stored");
    } catch (const sql::CommitUncertain &error) {
        std::fprintf(stderr, "korvane-server: %s\n", error.what());
        sendUnavailable(response,
                        "the database connection broke while this change was stored; it may or may not "
                        "be stored: look before doing it again");
    } catch (const std::exception &error) {
        // The text may name paths or SQL; it belongs in the log, not in the answer.
        std::fprintf(stderr, "korvane-server: internal failure: %s\n", error.what());
        sendError(response, "server_error");
    } catch (...) {
        std::fprintf(stderr, "korvane-server: internal failure\n");
        sendError(response, "server_error");
    }
}

} // namespace server
