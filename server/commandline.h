// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// A wrong command line; main prints the text and the usage and ends with status 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "--key value" options, "--flag" switches and positional words, in any order.
class CommandLine
{
public:
    CommandLine(const std::vector<std::string> &words, const std::set<std::string> &switches,
                const std::set<std::string> &options);

    [[nodiscard]] bool has(const std::string &name) const;
    [[nodiscard]] std::optional<std::string> value(const std::string &name) const;
    [[nodiscard]] std::string required(const std::string &name) const;
    [[nodiscard]] const std::vector<std::string> &positional() const { return m_positional; }

private:
    std::map<std::string, std::string> m_values;
    std::set<std::string> m_switches;
    std::vector<std::string> m_positional;
};

} // namespace server
