// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The application library of a tiny program folder, in two builds; build 14 adds a function that its
// host library needs, so a host of 14 does not load beside the library of 13.
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

FIXTURE_EXPORT const char *korvaneFixtureBuild()
{
    return FIXTURE_BUILD;
}

#ifdef FIXTURE_NEW_INTERFACE
FIXTURE_EXPORT const char *korvaneFixtureNewInterface()
{
    return " with the new interface";
}
#endif
