// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/webroot.h"

#include "server/query.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace server {

namespace {

namespace fs = std::filesystem;

// Answers a web request with a file from the configured web root, a small built-in page or a 404.
// serveWeb drives it: openWebFile turns the request path into an open handle, and webContentType
// picks the type from the extension. When no file opened and the path is "/", homePage builds the
// HTML, with a download link if version.json in the root supplies one. Strings from that feed go
// through escapeHtml, because they land in markup and in a quoted attribute. An empty webRoot
// skips the file lookup and the feed.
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

// The download link appears only when the feed gives both "zip" and "version" as strings. A feed
// that is absent, unreadable or malformed costs the link, not the page.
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
                // Reading stops once 65536 bytes are held, so a huge file cannot fill memory. A
                // longer feed is cut there and then usually fails to parse, which drops the link.
                while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < 65536) {
                    text.append(buffer, got);
                }
                std::fclose(file);
            }
            // With exceptions off, bad JSON gives a discarded value, and so does the empty text
            // left by a failed open; is_object() is false for it.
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

// The match is exact, case included, so ".PNG" gets the generic binary type just as an unknown
// extension does.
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
    // Decoding comes before the checks below, so that %2e and %2F are judged as the dot and slash
    // they stand for. It runs once: "%252e" becomes the literal name "%2e".
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // Both digits must lie inside the path. "%41" gives 4 * 16 + 1 = 65, an 'A'; "%4" yields
        // -1 and a closed handle.
        const int high = i + 2 < path.size() ? hexValue(path[i + 1]) : -1;
        const int low = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return {};
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // A NUL would end the name early once it reaches open() as a C string.
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) {
        return {};
    }
    fs::path relative;
    std::string_view rest(decoded);
    // Empty parts are dropped, so "//a/b" becomes a/b. The result must stay relative: joining an
    // absolute path to the root would replace the root.
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty()) {
            continue;
        }
        // This also stops "..", so the path text itself cannot climb out of the root.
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
    // fstat asks about the descriptor already open, so the file checked is the file sent even if
    // the name changes meanwhile.
    if (!file.isOpen() || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    // Whatever links the path went through, this is where the open file lies.
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(file.fd()), ec);
    // The closing slash matters: without it a root /srv/web would also accept /srv/web2/x.
    const std::string prefix = realRoot.string() + "/";
    if (ec || opened.string().compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    return file;
}

} // namespace

void serveWeb(const Config &config, const http::Request &request, http::Response &response)
{
    if (!config.webRoot.empty()) {
        const std::string_view path = request.path();
        http::FileHandle file = openWebFile(config.webRoot, path);
        if (file.isOpen()) {
            response.status = 200;
            response.file = std::move(file);
            // no-cache lets a client keep a copy but makes it ask again before use, so a replaced
            // feed is noticed.
            response.setHeader("Cache-Control", "no-cache");
            // A path ending in a slash was answered from index.html, so the type comes from that
            // name.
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

} // namespace server
