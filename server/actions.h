// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/apierror.h"
#include "server/http/message.h"
#include "server/query.h"
#include "server/service.h"

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace server {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";

enum class Access
{
    Anyone,
    User,
    Admin
};

// One request on its way through an action: its decoded query, its body read as JSON on demand,
// and who sent it once the login is checked.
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

struct Action
{
    std::string_view name;
    Access access;
    // Where it runs: password hashes, disk writes and workbook checks each on their own lane, so
    // that a queue on one never delays the others nor the quick ones.
    http::Lane lane;
    void (*run)(Call &);
};

// The action of that name in the table, or null.
[[nodiscard]] const Action *findAction(std::string_view name);

} // namespace server
