// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "host/windows/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

namespace WindowsHost {
namespace {

// Reopens one standard stream on the console; if that fails, the descriptor becomes a copy of
// standard output's.
void redirect(FILE *stream, int descriptor)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
        _dup2(_fileno(stdout), descriptor);
    }
}

} // namespace

bool attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return true;
    if (!IsDebuggerPresent() || !AllocConsole())
        return false;
    redirect(stdout, 1);
    redirect(stderr, 2);
    // The C++ streams follow the C streams again.
    std::ios::sync_with_stdio();
    std::cout.clear();
    std::cerr.clear();
    return true;
}

} // namespace WindowsHost
