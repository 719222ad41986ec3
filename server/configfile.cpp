// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/configfile.h"

#include "server/commandline.h"

#include <fstream>

namespace server {

namespace {

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

std::vector<std::string> configFileWords(const std::filesystem::path &file,
                                         const std::set<std::string> &switches,
                                         const std::set<std::string> &options)
{
    std::ifstream in(file);
    if (!in) {
        throw UsageError("cannot read the configuration file " + file.string());
    }
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file.string() + " line " + std::to_string(number) + ": ";
        line = trimmed(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            throw UsageError(where + "expected name = value");
        }
        const std::string name = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        if (!seen.insert(name).second) {
            throw UsageError(where + name + " is set twice");
        }
        if (switches.contains(name)) {
            if (value != "true" && value != "false") {
                throw UsageError(where + name + " must be true or false");
            }
            if (value == "true") {
                words.push_back("--" + name);
            }
        } else if (options.contains(name)) {
            words.push_back("--" + name);
            words.push_back(value);
        } else {
            throw UsageError(where + "unknown setting " + name);
        }
    }
    return words;
}

std::filesystem::path takeConfigOption(std::vector<std::string> &words)
{
    std::filesystem::path file;
    for (auto it = words.begin(); it != words.end();) {
        if (*it == "--config") {
            if (it + 1 == words.end()) {
                throw UsageError("--config needs a value");
            }
            file = *(it + 1);
            it = words.erase(it, it + 2);
        } else if (it->starts_with("--config=")) {
            file = it->substr(9);
            it = words.erase(it);
        } else {
            ++it;
        }
    }
    return file;
}

} // namespace server
