// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace server {

struct ErrorStatus
{
    std::string_view code;
    int status = 0;
};

// Every code the server can answer with, and its HTTP status: the client's catalogue has a message
// for each. wrong_password is 403, not 401: the client ends the whole login on any 401.
inline constexpr std::array<ErrorStatus, 27> kErrorStatuses{{
    {"bad_request", 400},        {"bad_name", 400},        {"bad_category", 400}, {"unknown_action", 400},
    {"empty_file", 400},         {"weak_password", 400},   {"bad_username", 400}, {"cannot_delete_self", 400},
    {"wrong_login", 401},        {"not_logged_in", 401},   {"admin_only", 403},   {"upload_not_allowed", 403},
    {"wrong_password", 403},     {"not_found", 404},       {"no_template", 404},  {"no_such_user", 404},
    {"method_not_allowed", 405}, {"exists", 409},          {"changed", 409},      {"locked", 409},
    {"user_exists", 409},        {"update_required", 409}, {"too_big", 413},      {"not_excel", 415},
    {"too_many_attempts", 429},  {"server_error", 500},    {"server_setup", 503},
}};

// The position of a code in kErrorStatuses, or kErrorStatuses.size() when it is none of them.
[[nodiscard]] constexpr std::size_t errorIndex(std::string_view code)
{
    std::size_t i = 0;
    while (i < kErrorStatuses.size() && kErrorStatuses[i].code != code) {
        ++i;
    }
    return i;
}

// A code from the table, checked while compiling: a misspelt code does not build.
class ErrorCode
{
public:
    consteval ErrorCode(const char *code) : m_index(errorIndex(code))
    {
        if (m_index == kErrorStatuses.size()) {
            throw "not a code of kErrorStatuses";
        }
    }

    [[nodiscard]] constexpr std::string_view code() const { return kErrorStatuses[m_index].code; }
    [[nodiscard]] constexpr int status() const { return kErrorStatuses[m_index].status; }

private:
    std::size_t m_index;
};

// A refusal the client is meant to read: a stable code from the client's catalogue, a detail and,
// where one code has causes a program tells apart, a reason (a client that does not know it still
// reads the code). Everything else that is thrown counts as an internal failure and reaches the
// client only as "server_error", never with its own text.
class ApiError : public std::exception
{
public:
    explicit ApiError(ErrorCode code, std::string detail = {}, std::string reason = {})
        : m_code(code.code()), m_status(code.status()), m_detail(std::move(detail)),
          m_reason(std::move(reason))
    {
    }

    [[nodiscard]] const std::string &code() const noexcept { return m_code; }
    [[nodiscard]] int status() const noexcept { return m_status; }
    [[nodiscard]] const std::string &detail() const noexcept { return m_detail; }
    [[nodiscard]] const std::string &reason() const noexcept { return m_reason; }
    [[nodiscard]] const char *what() const noexcept override { return m_code.c_str(); }

private:
    std::string m_code;
    int m_status;
    std::string m_detail;
    std::string m_reason;
};

// Why `locked` answers a window's renewal: an administrator released its lock.
inline constexpr std::string_view kReleasedReason = "released";

// The status of a code given at run time. A code missing from the table is a fault of this
// program, so it answers as one (500), never as the client's mistake.
[[nodiscard]] int httpStatusFor(std::string_view code);

// {"error": code, "detail": detail} as compact JSON, with "reason" when there is one.
[[nodiscard]] std::string errorBody(std::string_view code, std::string_view detail,
                                    std::string_view reason = {});

} // namespace server
