// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The host library of a tiny program folder: prints the build it runs and ends.
#include <cstdio>

extern "C" const char *korvaneFixtureBuild();
#ifdef FIXTURE_NEW_INTERFACE
extern "C" const char *korvaneFixtureNewInterface();
#endif

extern "C" __attribute__((visibility("default"))) int korvaneHostMain(int, char **)
{
#ifdef FIXTURE_NEW_INTERFACE
    std::printf("build %s%s\n", korvaneFixtureBuild(), korvaneFixtureNewInterface());
#else
    std::printf("build %s\n", korvaneFixtureBuild());
#endif
    return 0;
}
