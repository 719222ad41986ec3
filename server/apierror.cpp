// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

namespace server {

// Turns an error code known only at run time into an HTTP status and a JSON body; an unknown code
// becomes 500 and "server_error".
int httpStatusFor(std::string_view code)
{
    const std::size_t index = errorIndex(code);
    if (index == kErrorStatuses.size()) {
        std::fprintf(stderr, "korvane-server: no status for error code %.*s\n", static_cast<int>(code.size()),
                     code.data());
        return 500;
    }
    return kErrorStatuses[index].status;
}

std::string errorBody(std::string_view code, std::string_view detail, std::string_view reason)
{
    nlohmann::ordered_json body;
    // Detail and reason go along with the unknown code, so its text stays out of the answer.
    if (errorIndex(code) == kErrorStatuses.size()) {
        code = "server_error";
        detail = {};
        reason = {};
    }
    body["error"] = code;
    body["detail"] = detail;
    if (!reason.empty()) {
        body["reason"] = reason;
    }
    // Invalid UTF-8 is replaced, where the default would throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace server
