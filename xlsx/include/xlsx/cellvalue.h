// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace xlsx {

struct Formula
{
    std::string text; // without the leading "="
    friend bool operator==(const Formula &, const Formula &) = default;
};

struct Date
{
    int year = 1900, month = 1, day = 1;
    friend bool operator==(const Date &, const Date &) = default;
};

struct Time
{
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const Time &, const Time &) = default;
};

struct DateTime
{
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0, microsecond = 0;
    friend bool operator==(const DateTime &, const DateTime &) = default;
};

// The value of a stored cell: text (the runs of rich text joined), integer, real number, formula,
// boolean, date, time or date-time. An error value such as "#N/A" reads as its text.
using CellValue = std::variant<std::string, std::int64_t, double, Formula, bool, Date, Time, DateTime>;

enum class CellKind
{
    Text,
    Integer,
    Real,
    Formula,
    Boolean,
    Date,
    Time,
    DateTime
};

[[nodiscard]] inline CellKind kindOf(const CellValue &value)
{
    return static_cast<CellKind>(value.index());
}

} // namespace xlsx
