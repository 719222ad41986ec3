// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

namespace server {

namespace {

// wrong_password is 403, not 401: the client ends the whole login on any 401.
constexpr std::array<std::pair<std::string_view, int>, 27> kStatuses{{
    {"bad_request", 400},
    {"bad_name", 400},
    {"empty_file", 400},
    {"weak_password", 400},
    {"bad_username", 400},
    {"cannot_delete_self", 400},
    {"wrong_login", 401},
    {"not_logged_in", 401},
    {"admin_only", 403},
    {"upload_not_allowed", 403},
    {"wrong_password", 403},
    {"not_found", 404},
    {"no_template", 404},
    {"no_such_user", 404},
    {"method_not_allowed", 405},
    {"exists", 409},
    {"changed", 409},
    {"locked", 409},
    {"user_exists", 409},
    {"update_required", 409},
    {"too_big", 413},
    {"not_excel", 415},
    {"too_many_attempts", 429},
    {"server_error", 500},
    {"server_setup", 503},
    {"unknown_action", 400},
    {"bad_category", 400},
}};

} // namespace

int httpStatusFor(std::string_view code)
{
    for (const auto &[name, status] : kStatuses) {
        if (name == code) {
            return status;
        }
    }
    return 400;
}

std::string errorBody(std::string_view code, std::string_view detail)
{
    nlohmann::ordered_json body;
    body["error"] = code;
    body["detail"] = detail;
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace server
