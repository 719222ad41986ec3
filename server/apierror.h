// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace server {

// A refusal the client is meant to read: a stable code from the client's catalogue and a detail.
// Everything else that is thrown counts as an internal failure and reaches the client only as
// "server_error", never with its own text.
class ApiError : public std::exception
{
public:
    explicit ApiError(std::string code, std::string detail = {})
        : m_code(std::move(code)), m_detail(std::move(detail))
    {
    }

    [[nodiscard]] const std::string &code() const noexcept { return m_code; }
    [[nodiscard]] const std::string &detail() const noexcept { return m_detail; }
    [[nodiscard]] const char *what() const noexcept override { return m_code.c_str(); }

private:
    std::string m_code;
    std::string m_detail;
};

// The one table from error code to HTTP status. Unknown codes are 400.
[[nodiscard]] int httpStatusFor(std::string_view code);

// {"error": code, "detail": detail} as compact JSON.
[[nodiscard]] std::string errorBody(std::string_view code, std::string_view detail);

} // namespace server
