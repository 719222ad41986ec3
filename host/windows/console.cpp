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

// A program of the Windows subsystem starts with its standard streams bound to nothing unless
// whoever started it handed it a file or pipe.
bool isConnected(FILE *stream)
{
    const int descriptor = _fileno(stream);
    return descriptor >= 0 && _get_osfhandle(descriptor) >= 0;
}

// Reopens one standard stream on the console; if that fails, the descriptor becomes a copy of
// standard output's.
void redirect(FILE *stream, int descriptor)
{
    FILE *reopened = nullptr;
    // A descriptor below 0 would reach the C run time's handler of invalid arguments, which ends
    // the program.
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0 && _fileno(stdout) >= 0) {
        _dup2(_fileno(stdout), descriptor);
    }
}

void resynchroniseStreams()
{
    // The C++ streams follow the C streams again.
    std::ios::sync_with_stdio();
    std::cout.clear();
    std::cerr.clear();
}

} // namespace

Console attachConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // Attaching gives the process a console but leaves its C streams where they were, so
        // without this the output of a program started from a console would still go nowhere.
        if (!isConnected(stdout))
            redirect(stdout, 1);
        if (!isConnected(stderr))
            redirect(stderr, 2);
        resynchroniseStreams();
        return Console::parent;
    }
    if (!IsDebuggerPresent() || !AllocConsole())
        return Console::none;
    redirect(stdout, 1);
    redirect(stderr, 2);
    resynchroniseStreams();
    return Console::created;
}

} // namespace WindowsHost
