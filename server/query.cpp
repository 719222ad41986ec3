// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/query.h"

#include "server/apierror.h"

namespace server {

// Turns the query part of a request target into decoded name and value pairs. parseQuery() cuts
// the text at "&" and "=" first and only then passes each piece to formDecode(), which reads
// escapes through hexValue(). That order lets an encoded "%26" or "%3D" stay part of a value
// instead of splitting it.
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

std::string formDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie within the text, so a trailing "%4" is refused. "%41" gives 4 *
            // 16 + 1 = 65, the byte "A".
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
        // A name without "=" gets an empty value; further "=" signs belong to the value, so
        // "a=b=c" gives "b=c".
        std::string value = eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
        query.emplace(std::move(name), std::move(value));
    }
    return query;
}

} // namespace server
