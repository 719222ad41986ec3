// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

// The window host's run, in the host library that the program file loads once the program folder
// is known to hold one whole build. Looked up by name, so its form stays the same in every build.

#if defined(_WIN32)
#define KORVANE_HOST_EXPORT __declspec(dllexport)
#else
#define KORVANE_HOST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KORVANE_HOST_EXPORT int korvaneHostMain(int argc, char *argv[]);
