// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/commandline.h"

namespace server {

// Sorts command-line words into switches, options with values and positional words, then answers
// lookups on the result. The constructor parses everything in one left-to-right pass and throws
// UsageError at the first word it cannot place. A name is accepted only if the caller listed it,
// and a later mention of an option replaces the earlier one.
CommandLine::CommandLine(const std::vector<std::string> &words, const std::set<std::string> &switches,
                         const std::set<std::string> &options)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (!word.starts_with("--")) {
            m_positional.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first '=' splits, so "--database=host=db" gives the name "database" and the
        // value "host=db".
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (switches.contains(name)) {
            // "--name=false" undoes a switch given earlier (by the settings file).
            if (!inlineValue || *inlineValue == "true") {
                m_switches.insert(name);
            } else if (*inlineValue == "false") {
                m_switches.erase(name);
            } else {
                throw UsageError("--" + name + " takes true or false");
            }
        } else if (options.contains(name)) {
            if (inlineValue) {
                m_values[name] = *inlineValue;
            } else if (i + 1 < words.size()) {
                // The next word is the value whatever it looks like, even with a leading "--"; ++i
                // keeps the loop from reading it again.
                m_values[name] = words[++i];
            } else {
                throw UsageError("--" + name + " needs a value");
            }
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
}

bool CommandLine::has(const std::string &name) const
{
    return m_switches.contains(name);
}

std::optional<std::string> CommandLine::value(const std::string &name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string CommandLine::required(const std::string &name) const
{
    const auto found = value(name);
    // An empty value, as in "--data=", counts as missing.
    if (!found || found->empty()) {
        throw UsageError("--" + name + " is required");
    }
    return *found;
}

} // namespace server
