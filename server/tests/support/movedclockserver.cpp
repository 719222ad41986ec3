// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// `korvane-server-moved-clock CLOCKFILE COMMAND ...`: korvane-server whose serve reads the time,
// in milliseconds since the epoch, from CLOCKFILE each time it needs it.
#include "server/commands.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: korvane-server-moved-clock CLOCKFILE COMMAND ...\n", stderr);
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const server::Clock clock = [file] {
        std::ifstream in(file);
        std::int64_t ms = 0;
        if (!(in >> ms)) {
            throw std::runtime_error("cannot read the clock in " + file.string());
        }
        return ms;
    };
    argv[1] = argv[0];
    return server::runCommandLine(argc - 1, argv + 1, clock);
}
