// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace server {

// The settings of a configuration file as command-line words ("--name", "value"), to be read before
// the real command line so that a flag given there wins. One "name = value" per line, the names of
// the flags without "--"; "#" starts a comment line; a switch is "name = true" or "name = false".
// An unknown name, a missing "=" or a repeated name is a UsageError naming the file and line.
[[nodiscard]] std::vector<std::string> configFileWords(const std::filesystem::path &file,
                                                       const std::set<std::string> &switches,
                                                       const std::set<std::string> &options);

// Takes "--config FILE" (or "--config=FILE") out of `words`; empty when it is not there.
[[nodiscard]] std::filesystem::path takeConfigOption(std::vector<std::string> &words);

} // namespace server
