// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/httpapi.h"

#include "server/apierror.h"
#include "server/names.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace server {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr std::size_t kMaxClientIdBytes = 128;
// Every action but upload sends at most a small JSON object; a bigger body is read before the
// login is checked, so it is refused rather than held in memory.
constexpr std::size_t kMaxJsonBodyBytes = std::size_t{64} * 1024;

enum class Access
{
    Anyone,
    User,
    Admin
};

using Query = std::map<std::string, std::string, std::less<>>;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// HTML form decoding, as the program encodes: "+" is a blank, "%XX" a byte.
std::string formDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                throw ApiError("bad_request", "malformed query");
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The query of the request line alone; a form body never adds parameters. The first of
// repeated names counts.
Query parseQuery(const std::string &target)
{
    Query query;
    const auto mark = target.find('?');
    if (mark == std::string::npos) {
        return query;
    }
    std::string_view rest(target);
    rest.remove_prefix(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const auto eq = pair.find('=');
        std::string name = formDecode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
        query.emplace(std::move(name), std::move(value));
    }
    return query;
}

struct Call
{
    Service &service;
    const httplib::Request &request;
    httplib::Response &response;
    const Query &query;
    const std::string &rawBody;
    std::optional<Caller> caller;
    std::string address;
    std::optional<nlohmann::json> body;

    const std::string &param(const char *name) const
    {
        const auto it = query.find(name);
        if (it == query.end()) {
            throw ApiError("bad_request", std::string("missing parameter ") + name);
        }
        return it->second;
    }

    std::optional<std::string> optionalParam(const char *name) const
    {
        const auto it = query.find(name);
        if (it == query.end() || it->second.empty()) {
            return std::nullopt;
        }
        return it->second;
    }

    const nlohmann::json &json()
    {
        if (!body) {
            body = nlohmann::json::parse(rawBody, nullptr, false);
            if (body->is_discarded() || !body->is_object()) {
                throw ApiError("bad_request", "the body must be a JSON object");
            }
        }
        return *body;
    }

    std::string field(const char *name)
    {
        const auto &object = json();
        const auto it = object.find(name);
        if (it == object.end() || !it->is_string()) {
            throw ApiError("bad_request", std::string("missing text ") + name);
        }
        return it->get<std::string>();
    }

    std::optional<std::string> optionalField(const char *name)
    {
        const auto &object = json();
        const auto it = object.find(name);
        if (it == object.end() || it->is_null()) {
            return std::nullopt;
        }
        if (!it->is_string()) {
            throw ApiError("bad_request", std::string("not a text: ") + name);
        }
        return it->get<std::string>();
    }

    const Caller &who() const { return *caller; }

    void answer(const Json &json)
    {
        response.status = 200;
        response.set_content(json.dump(-1, ' ', false, Json::error_handler_t::replace),
                             std::string(kJsonType));
    }

    void ok() { answer(Json{{"ok", true}}); }
};

Json fileJson(const FileInfo &file)
{
    Json out;
    out["name"] = file.name;
    out["size"] = file.size;
    out["modified"] = isoTime(file.modifiedMs);
    out["hash"] = file.hash;
    out["updated_by"] = file.updatedBy;
    out["open_by"] = file.openBy;
    return out;
}

Json userJson(const UserInfo &user)
{
    return Json{{"username", user.username}, {"role", user.role}};
}

void login(Call &call)
{
    const auto result = call.service.login(call.field("username"), call.field("password"), call.address);
    Json out;
    out["token"] = result.token;
    out["user"] = userJson(result.user);
    call.answer(out);
}

void logout(Call &call)
{
    call.service.logout(call.who());
    call.ok();
}

void users(Call &call)
{
    Json list = Json::array();
    for (const auto &user : call.service.users()) {
        list.push_back(userJson(user));
    }
    call.answer(Json{{"users", list}});
}

void userCreate(Call &call)
{
    const std::string username = call.field("username");
    const std::string password = call.field("password");
    call.service.createUser(username, password, call.optionalField("role").value_or("user"));
    call.ok();
}

void userDelete(Call &call)
{
    call.service.deleteUser(&call.who(), call.field("username"));
    call.ok();
}

void userPassword(Call &call)
{
    const std::string username = call.field("username");
    call.service.setPassword(&call.who(), username, call.field("password"));
    call.ok();
}

void changePassword(Call &call)
{
    const std::string oldPassword = call.field("old_password");
    call.service.changePassword(call.who(), oldPassword, call.field("new_password"), call.address);
    call.ok();
}

void list(Call &call)
{
    Json files = Json::array();
    for (const auto &file : call.service.list(call.param("category"))) {
        files.push_back(fileJson(file));
    }
    call.answer(Json{{"files", files}});
}

void lock(Call &call)
{
    call.service.lock(call.who(), call.param("category"), call.param("name"));
    call.ok();
}

void unlock(Call &call)
{
    call.service.unlock(call.who(), call.param("category"), call.param("name"));
    call.ok();
}

void remove(Call &call)
{
    call.service.remove(call.who(), call.param("category"), call.param("name"));
    call.ok();
}

void rename(Call &call)
{
    call.service.rename(call.who(), call.param("category"), call.param("name"), call.param("new_name"));
    call.ok();
}

void download(Call &call)
{
    auto file = call.service.download(call.param("category"), call.param("name"));
    call.response.status = 200;
    call.response.set_header("X-File-Hash", file.hash);
    // Sent straight from the shared buffer, without a copy per request.
    const std::shared_ptr<const std::string> bytes = std::move(file.bytes);
    call.response.set_content_provider(
        bytes->size(), std::string(kXlsxType),
        [bytes](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
            return sink.write(bytes->data() + offset, length);
        });
}

void upload(Call &call)
{
    Upload request;
    request.category = call.param("category");
    request.name = call.param("name");
    request.bytes = call.rawBody;
    request.baseHash = call.optionalParam("base_hash");
    const auto overwrite = call.optionalParam("overwrite");
    request.overwrite = overwrite && (*overwrite == "1" || *overwrite == "true");
    const auto file = call.service.upload(Writer{call.who().username, call.who().admin}, request);
    call.answer(Json{{"file", fileJson(file)}});
}

void createFromTemplate(Call &call)
{
    const auto file = call.service.createFromTemplate(Writer{call.who().username, call.who().admin},
                                                      call.param("category"), call.param("name"));
    call.answer(Json{{"file", fileJson(file)}});
}

struct Action
{
    std::string_view name;
    Access access;
    void (*run)(Call &);
};

constexpr std::array<Action, 15> kActions{{
    {"login", Access::Anyone, login},
    {"logout", Access::User, logout},
    {"users", Access::Admin, users},
    {"user_create", Access::Admin, userCreate},
    {"user_delete", Access::Admin, userDelete},
    {"user_password", Access::Admin, userPassword},
    {"change_password", Access::User, changePassword},
    {"list", Access::User, list},
    {"lock", Access::User, lock},
    {"unlock", Access::User, unlock},
    {"delete", Access::User, remove},
    {"rename", Access::User, rename},
    {"download", Access::User, download},
    {"upload", Access::User, upload},
    {"create_from_template", Access::User, createFromTemplate},
}};

const Action *findAction(std::string_view name)
{
    for (const auto &action : kActions) {
        if (action.name == name) {
            return &action;
        }
    }
    return nullptr;
}

void sendError(httplib::Response &response, std::string_view code, std::string_view detail)
{
    response.status = httpStatusFor(code);
    response.set_content(errorBody(code, detail), std::string(kJsonType));
}

bool buildAccepted(const httplib::Request &request, std::int64_t minBuild)
{
    if (minBuild <= 0) {
        return true;
    }
    const std::string text = request.get_header_value("X-App-Build");
    std::int64_t build = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), build);
    return ec == std::errc() && end == text.data() + text.size() && build >= minBuild;
}

// Behind a proxy every request comes from the proxy; the address it appends names the client.
std::string clientAddress(const httplib::Request &request, bool behindProxy)
{
    if (behindProxy) {
        const std::string forwarded = request.get_header_value("X-Forwarded-For");
        if (!forwarded.empty()) {
            const auto comma = forwarded.rfind(',');
            std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
            const auto first = last.find_first_not_of(' ');
            return first == std::string::npos ? request.remote_addr : last.substr(first);
        }
    }
    return request.remote_addr;
}

std::string escapeHtml(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string homePage(const Config &config)
{
    std::string download;
    if (!config.webRoot.empty()) {
        std::error_code ec;
        const auto feed = config.webRoot / "version.json";
        if (std::filesystem::is_regular_file(feed, ec)) {
            std::FILE *file = std::fopen(feed.c_str(), "rb");
            std::string text;
            if (file) {
                char buffer[4096];
                std::size_t got = 0;
                while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 65536) {
                    text.append(buffer, got);
                }
                std::fclose(file);
            }
            const auto json = nlohmann::json::parse(text, nullptr, false);
            if (json.is_object() && json.contains("zip") && json["zip"].is_string() &&
                json.contains("version") && json["version"].is_string()) {
                download = "<p><a href=\"/" + escapeHtml(json["zip"].get<std::string>()) +
                           "\">Download Korvane " + escapeHtml(json["version"].get<std::string>()) +
                           "</a></p>";
            }
        }
    }
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Korvane</title></head>"
           "<body style=\"font-family: sans-serif; max-width: 40em; margin: 3em auto\"><h1>Korvane</h1>"
           "<p>Stock workbooks for food businesses. This is the file and user service; "
           "log in from the Korvane program.</p>" +
           download + "</body></html>";
}

} // namespace

HttpApi::HttpApi(Service &service) : m_service(service) {}

void HttpApi::handle(const httplib::Request &request, const std::string &body, httplib::Response &response)
{
    response.set_header("Cache-Control", "no-store");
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
        const std::string clientId = request.get_header_value("X-Client-Id");
        if (clientId.size() > kMaxClientIdBytes || !isCleanUtf8(clientId)) {
            throw ApiError("bad_request", "bad X-Client-Id");
        }
        Call call{m_service,
                  request,
                  response,
                  query,
                  body,
                  std::nullopt,
                  clientAddress(request, config.behindTlsProxy),
                  {}};
        if (action->access != Access::Anyone) {
            call.caller = m_service.authenticate(request.get_header_value("X-Auth-Token"), clientId);
            if (!call.caller) {
                throw ApiError("not_logged_in");
            }
            if (action->access == Access::Admin && !call.caller->admin) {
                throw ApiError("admin_only");
            }
        }
        action->run(call);
    } catch (const ApiError &error) {
        sendError(response, error.code(), error.detail());
    } catch (const std::exception &error) {
        // The text may name paths or SQL; it belongs in the log, not in the answer.
        std::fprintf(stderr, "korvane-server: internal failure: %s\n", error.what());
        sendError(response, "server_error", "");
    } catch (...) {
        std::fprintf(stderr, "korvane-server: internal failure\n");
        sendError(response, "server_error", "");
    }
}

void HttpApi::install(httplib::Server &http)
{
    // The body is read here rather than by httplib, which would parse a form-typed body as
    // parameters and cap it at 8 KB: a raw workbook sent without a content type may arrive
    // labelled as a form by the client's HTTP layer.
    http.Post("/api.php", [this](const httplib::Request &request, httplib::Response &response,
                                 const httplib::ContentReader &reader) {
        bool isUpload = false;
        try {
            const Query query = parseQuery(request.target);
            const auto action = query.find("action");
            isUpload = action != query.end() && action->second == "upload";
        } catch (const ApiError &) {
            // handle() answers a malformed query; its body is never needed.
        }
        // A workbook from someone not logged in is never held: it is read and dropped, and the
        // request is answered as the login check in handle() decides.
        bool anonymousUpload = false;
        if (isUpload) {
            try {
                anonymousUpload = !m_service.authenticate(request.get_header_value("X-Auth-Token"),
                                                          request.get_header_value("X-Client-Id"));
            } catch (const std::exception &) {
                // handle() meets the same failure and answers it.
            }
        }
        const std::size_t limit = anonymousUpload ? 0
                                  : isUpload      ? std::numeric_limits<std::size_t>::max()
                                                  : kMaxJsonBodyBytes;
        std::string body;
        bool overLimit = false;
        // Past the limit the rest is still read, and dropped: stopping would leave it on the
        // connection to be taken for the next request.
        const bool complete = reader([&body, &overLimit, limit](const char *data, std::size_t length) {
            if (overLimit || length > limit - body.size()) {
                overLimit = true;
                body.clear();
                return true;
            }
            body.append(data, length);
            return true;
        });
        if (complete && anonymousUpload) {
            handle(request, std::string(), response);
            return;
        }
        if (complete && overLimit) {
            sendError(response, "too_big", "");
            return;
        }
        if (!complete) {
            // httplib refuses a body over the payload limit with 413 and skips it.
            if (response.status == 413) {
                sendError(response, "too_big", "");
            } else {
                sendError(response, "bad_request", "incomplete body");
            }
            return;
        }
        handle(request, body, response);
    });
    const auto wrongMethod = [](const httplib::Request &, httplib::Response &response) {
        sendError(response, "method_not_allowed", "use POST");
    };
    http.Get("/api.php", wrongMethod);
    http.Put("/api.php", wrongMethod);
    http.Delete("/api.php", wrongMethod);
    http.Patch("/api.php", wrongMethod);

    const Config &config = m_service.config();
    if (!config.webRoot.empty()) {
        http.set_mount_point("/", config.webRoot.string(), {{"Cache-Control", "no-cache"}});
        http.set_file_extension_and_mimetype_mapping("json", "application/json");
        http.set_file_extension_and_mimetype_mapping("zip", "application/zip");
    }
    http.Get("/", [&config](const httplib::Request &, httplib::Response &response) {
        response.set_content(homePage(config), "text/html; charset=utf-8");
    });

    // Answers httplib gives by itself (an oversized body, a malformed request) still reach the
    // client as the JSON it reads.
    http.set_error_handler([](const httplib::Request &request, httplib::Response &response) {
        if (request.path != "/api.php" || !response.body.empty()) {
            return;
        }
        if (response.status == 413) {
            sendError(response, "too_big", "");
        } else if (response.status >= 500) {
            sendError(response, "server_error", "");
        } else {
            const int status = response.status;
            sendError(response, "bad_request", "HTTP " + std::to_string(status));
            response.status = status;
        }
    });
    http.set_exception_handler([](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
        sendError(response, "server_error", "");
    });
}

} // namespace server
