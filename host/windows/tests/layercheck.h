// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

// The checks of the test programs that run on Windows or under Wine, where there is no test
// framework: each line says PASS, FAIL or NOTE, and the program's exit code is 0 when nothing failed.

#include <cstdio>
#include <string>

namespace LayerCheck {

inline int failures = 0;

inline void check(bool passed, const std::string &what)
{
    std::printf("%s: %s\n", passed ? "PASS" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!passed)
        ++failures;
}

// Something the platform cannot show here, said instead of asserted.
inline void note(const std::string &what)
{
    std::printf("NOTE: %s\n", what.c_str());
    std::fflush(stdout);
}

inline int exitCode()
{
    return failures == 0 ? 0 : 1;
}

} // namespace LayerCheck
