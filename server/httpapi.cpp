// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/httpapi.h"

#include "server/apierror.h"
#include "server/names.h"

#include <fcntl.h>
#include <sys/stat.h>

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
namespace fs = std::filesystem;

constexpr std::string_view kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr std::size_t kMaxClientIdBytes = 128;
// Every action but upload sends at most a small JSON object; a bigger body is read before the
// login is checked, so it is refused rather than held in memory.
constexpr std::size_t kMaxJsonBodyBytes = std::size_t{64} * 1024;
// Uploads of one user read and checked at once; more wait their turn, unread. Two windows saving at
// once is the most a person does; more is a script, which then waits only for itself.
constexpr int kUploadsPerUser = 2;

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
    const http::Request &request;
    http::Response &response;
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

    std::int64_t idParam(const char *name) const
    {
        const std::string &text = param(name);
        std::int64_t id = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (ec != std::errc() || end != text.data() + text.size() || id <= 0) {
            throw ApiError("bad_request", std::string("not an id: ") + name);
        }
        return id;
    }

    const Caller &who() const { return *caller; }

    void answer(const Json &json)
    {
        response.status = 200;
        response.setContent(json.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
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

// A kept version; "replaced" and "replaced_by" say when and by whom it was replaced or deleted.
Json versionJson(const VersionInfo &version)
{
    Json out;
    out["id"] = version.id;
    out["name"] = version.name;
    out["size"] = version.size;
    out["modified"] = isoTime(version.modifiedMs);
    out["hash"] = version.hash;
    out["updated_by"] = version.updatedBy;
    out["replaced"] = isoTime(version.replacedMs);
    out["replaced_by"] = version.replacedBy;
    out["reason"] = version.reason;
    return out;
}

Json versionsJson(const std::vector<VersionInfo> &versions)
{
    Json list = Json::array();
    for (const auto &version : versions) {
        list.push_back(versionJson(version));
    }
    return list;
}

Json userJson(const UserInfo &user)
{
    return Json{{"username", user.username}, {"role", user.role}};
}

void login(Call &call)
{
    const auto result = call.service.login(call.field("username"), call.field("password"), call.address);
    call.response.user = result.user.username;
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
    // With "version", one of the file's kept versions.
    auto file = call.query.contains("version")
                    ? call.service.downloadVersion(call.who(), call.param("category"), call.param("name"),
                                                   call.idParam("version"))
                    : call.service.download(call.param("category"), call.param("name"));
    call.response.status = 200;
    call.response.setHeader("X-File-Hash", file.hash);
    call.response.setHeader("Content-Type", std::string(kXlsxType));
    // Sent from the open blob itself, without a copy in memory.
    call.response.file = std::move(file.file);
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

void versions(Call &call)
{
    const FileHistory history = call.service.history(call.who(), call.param("category"), call.param("name"));
    call.answer(Json{{"file", history.current ? fileJson(*history.current) : Json()},
                     {"versions", versionsJson(history.kept)}});
}

void restore(Call &call)
{
    const auto file = call.service.restoreVersion(call.who(), call.param("category"), call.param("name"),
                                                  call.idParam("version"), call.optionalParam("base_hash"));
    call.answer(Json{{"file", fileJson(file)}});
}

void deleted(Call &call)
{
    call.answer(
        Json{{"deleted", versionsJson(call.service.deletedFiles(call.who(), call.param("category")))}});
}

void undelete(Call &call)
{
    const auto file = call.service.undelete(call.who(), call.param("category"), call.param("name"),
                                            call.idParam("version"));
    call.answer(Json{{"file", fileJson(file)}});
}

struct Action
{
    std::string_view name;
    Access access;
    // Where it runs: password hashes, disk writes and workbook checks each on their own lane, so
    // that a queue on one never delays the others nor the quick ones.
    http::Lane lane;
    void (*run)(Call &);
};

using enum http::Lane;

constexpr std::array<Action, 19> kActions{{
    {"login", Access::Anyone, Login, login},
    {"logout", Access::User, Write, logout},
    {"users", Access::Admin, Quick, users},
    {"user_create", Access::Admin, Login, userCreate},
    {"user_delete", Access::Admin, Write, userDelete},
    {"user_password", Access::Admin, Login, userPassword},
    {"change_password", Access::User, Login, changePassword},
    {"list", Access::User, Quick, list},
    {"lock", Access::User, Quick, lock},
    {"unlock", Access::User, Quick, unlock},
    {"delete", Access::User, Write, remove},
    {"rename", Access::User, Write, rename},
    {"download", Access::User, Quick, download},
    {"upload", Access::User, Check, upload},
    {"create_from_template", Access::User, Write, createFromTemplate},
    {"versions", Access::User, Quick, versions},
    {"restore", Access::User, Write, restore},
    {"deleted", Access::User, Quick, deleted},
    {"undelete", Access::User, Write, undelete},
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

void sendError(http::Response &response, std::string_view code, std::string_view detail)
{
    response.status = httpStatusFor(code);
    response.setContent(errorBody(code, detail), kJsonType);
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

std::string_view webContentType(const fs::path &file)
{
    static const std::map<std::string, std::string_view, std::less<>> kTypes{
        {".css", "text/css"},       {".html", "text/html; charset=utf-8"}, {".ico", "image/x-icon"},
        {".js", "text/javascript"}, {".json", "application/json"},         {".png", "image/png"},
        {".svg", "image/svg+xml"},  {".txt", "text/plain; charset=utf-8"}, {".zip", "application/zip"},
    };
    const auto it = kTypes.find(file.extension().string());
    return it == kTypes.end() ? std::string_view("application/octet-stream") : it->second;
}

// The file of the web root a path names, opened; closed when there is none. Names starting with
// a dot are never served, and the file opened must lie inside the root wherever links point.
http::FileHandle openWebFile(const fs::path &root, std::string_view path)
{
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        const int high = i + 2 < path.size() ? hexValue(path[i + 1]) : -1;
        const int low = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return {};
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) {
        return {};
    }
    fs::path relative;
    std::string_view rest(decoded);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty()) {
            continue;
        }
        if (part.front() == '.') {
            return {};
        }
        relative /= fs::path(std::string(part));
    }
    if (decoded.empty() || decoded.back() == '/') {
        relative /= "index.html";
    }
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) {
        return {};
    }
    // Non-blocking, so that a named pipe put in the root cannot hold the thread.
    http::FileHandle file(
        ::open((realRoot / relative).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info
    {
    };
    if (!file.isOpen() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    // Whatever links the path went through, this is where the open file lies.
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(file.fd()), ec);
    const std::string prefix = realRoot.string() + "/";
    if (ec || opened.string().compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    return file;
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
        handleWeb(request, response);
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
    case http::Refusal::BodyTooLarge:
        if (response.action == "upload" && m_service.config().maxUploadBytes == 0) {
            sendError(response, "upload_not_allowed", "");
        } else {
            sendError(response, "too_big", "");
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

void HttpApi::handleWeb(const http::Request &request, http::Response &response)
{
    const Config &config = m_service.config();
    if (!config.webRoot.empty()) {
        const std::string_view path = request.path();
        http::FileHandle file = openWebFile(config.webRoot, path);
        if (file.isOpen()) {
            response.status = 200;
            response.file = std::move(file);
            response.setHeader("Cache-Control", "no-cache");
            const auto name =
                path.empty() || path.back() == '/' ? fs::path("index.html") : fs::path(std::string(path));
            response.setHeader("Content-Type", std::string(webContentType(name)));
            return;
        }
    }
    if (request.path() == "/") {
        response.setContent(homePage(config), "text/html; charset=utf-8");
        return;
    }
    response.status = 404;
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
        if (action->access != Access::Anyone) {
            call.caller = m_service.authenticate(std::string(request.header("X-Auth-Token")), clientId);
            if (!call.caller) {
                throw ApiError("not_logged_in");
            }
            response.user = call.caller->username;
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

} // namespace server
