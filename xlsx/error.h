// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <stdexcept>
#include <string>

namespace xlsx {

enum class ErrorKind
{
    NotZip,    // what(): "Excel format unsupported. Only .xlsx files are supported"
    Corrupted, // what(): starts with "Corrupted Excel file."
    Limit,     // a size, nesting or count limit was exceeded
};

// The one error this library throws: what failed, and where (part, cell or offset when known).
class Error : public std::runtime_error
{
public:
    Error(ErrorKind kind, const std::string &message, std::string part = {}, std::string where = {})
        : std::runtime_error(message), m_kind(kind), m_part(std::move(part)), m_where(std::move(where))
    {
    }

    [[nodiscard]] ErrorKind kind() const noexcept { return m_kind; }
    [[nodiscard]] const std::string &part() const noexcept { return m_part; }
    [[nodiscard]] const std::string &where() const noexcept { return m_where; }

private:
    ErrorKind m_kind;
    std::string m_part;
    std::string m_where;
};

} // namespace xlsx
