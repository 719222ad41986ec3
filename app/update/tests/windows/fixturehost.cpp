// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The host library of a tiny program folder on Windows: notes the build it belongs to in the file
// that KORVANE_FIXTURE_LOG names, and ends.
#include "host/hostmain.h"

#include <cstdio>
#include <cstdlib>

int korvaneHostMain(int, char *[])
{
    if (const char *log = std::getenv("KORVANE_FIXTURE_LOG")) {
        if (FILE *file = std::fopen(log, "ab")) {
            std::fprintf(file, "build %s\n", FIXTURE_BUILD);
            std::fclose(file);
        }
    }
    return 0;
}
