// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/configfile.h"

#include "server/commandline.h"

#include <fstream>

namespace server {

namespace {

// Turns a configuration file into command-line words that can be parsed like typed ones.
// takeConfigOption() pulls the file's path out of the real command line; configFileWords() then
// reads that file line by line, cuts blanks with trimmed(), and either appends words or throws a
// UsageError at the first bad line. The sets of switches and options passed in decide which names
// are known.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    // For "  a b \r" first is 2 and the last kept index is 4, so 4 - 2 + 1 = 3 characters remain:
    // "a b". Cutting "\r" lets files with Windows line ends through.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

std::vector<std::string> configFileWords(const std::filesystem::path &file,
                                         const std::set<std::string> &switches,
                                         const std::set<std::string> &options)
{
    std::error_code ec;
    // On Linux a folder can be opened as a stream and would read like an empty file, so it is
    // refused here. A missing file passes this test and fails at the open below.
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
        throw UsageError("the configuration file " + file.string() + " is not a file");
    }
    std::ifstream in(file);
    if (!in) {
        throw UsageError("cannot read the configuration file " + file.string());
    }
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file.string() + " line " + std::to_string(number) + ": ";
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
            throw UsageError(where + "starts with a byte order mark; save the file as UTF-8 without one");
        }
        line = trimmed(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first "=" splits, so "database = host=db dbname=x" keeps "host=db dbname=x" as
        // its value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            throw UsageError(where + "expected name = value");
        }
        const std::string name = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        // Values are taken as written: a quote or a comment after one would silently become part
        // of a path or a number.
        if (!value.empty() &&
            (value.front() == '"' || value.front() == '\'' || value.back() == '"' || value.back() == '\'')) {
            throw UsageError(where + "the value of " + name + " is quoted; write it without quotes");
        }
        // A "#" with no blank before it, as in "a#b", stays part of the value.
        if (value.find(" #") != std::string::npos || value.find("\t#") != std::string::npos) {
            throw UsageError(where + "a comment must stand on a line of its own");
        }
        if (!seen.insert(name).second) {
            throw UsageError(where + name + " is set twice");
        }
        if (switches.contains(name)) {
            if (value != "true" && value != "false") {
                throw UsageError(where + name + " must be true or false");
            }
            // A switch set to false adds no word, just as if the line were absent.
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
            // erase() returns the element after the removed ones, so the loop must not step again.
            // Each occurrence is taken out, and the last one's path wins.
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
