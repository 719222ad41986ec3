// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The program file a user starts. It loads nothing of the program folder until that folder holds one
// whole build: an install that a kill cut short is undone first, by this file's own code, whichever
// build's libraries the kill left beside it. Then it loads the host library and runs the window.
#include "app/update/filesteps.h"
#include "app/update/installjournal.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include "host/windows/console.h"

#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A path as UTF-8 text; the system's code page (path::string on Windows) may not hold a user's
// folder name, and converting into it throws.
std::string textOf(const fs::path &path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

using HostMain = int (*)(int, char **);

// Set for the program this one restarts after an undo, so that it never restarts in turn.
constexpr const char *restartedMark = "KORVANE_RESTARTED_AFTER_UNDO";

bool takeRestartedMark()
{
    const bool marked = std::getenv(restartedMark) != nullptr;
#ifdef _WIN32
    _putenv_s(restartedMark, "");
#else
    ::unsetenv(restartedMark);
#endif
    return marked;
}

#ifdef _WIN32

// The undo gave the program file its previous content: that build starts in this one's place.
void restart(const fs::path &program, char **)
{
    _putenv_s(restartedMark, "1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       program.parent_path().c_str(), &startup, &process) != 0) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::exit(0);
    }
}

HostMain loadHost(const fs::path &folder, std::string &error)
{
    const fs::path library = folder / "korvane_host.dll";
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        error = "cannot load " + textOf(library);
        return nullptr;
    }
    auto entry =
        reinterpret_cast<HostMain>(reinterpret_cast<void *>(GetProcAddress(module, "korvaneHostMain")));
    if (!entry)
        error = textOf(library) + " has no window host";
    return entry;
}

#else

void restart(const fs::path &program, char **argv)
{
    ::setenv(restartedMark, "1", 1);
    ::execv(program.c_str(), argv);
    // Not restarted: this process carries on with the restored libraries.
    ::unsetenv(restartedMark);
}

HostMain loadHost(const fs::path &folder, std::string &error)
{
    const fs::path library = folder / "lib" / "libkorvane_host.so";
    // Every symbol bound now: a library that does not fit fails here with a message, not later.
    void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        error = ::dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<HostMain>(::dlsym(handle, "korvaneHostMain"));
    if (!entry)
        error = textOf(library) + " has no window host";
    return entry;
}

#endif

} // namespace

int main(int argc, char *argv[])
{
#ifdef _WIN32
    // First, so that what this file says reaches the console the program was started from.
    WindowsHost::attachConsole();
#endif
    const bool restarted = takeRestartedMark();
    const fs::path program = Update::FileSteps::runningProgram();
    if (program.empty()) {
        std::fputs("Cannot find the program's own folder.\n", stderr);
        return 1;
    }
    const fs::path folder = program.parent_path();
    const Update::StartCleanUp start = Update::cleanUpAtStart(folder, textOf(program.filename()));
    if (start.failed) {
        // Said once per start; the files stay as they are and the next start tries again.
        std::fputs("The last update could not be undone completely; the next start tries again.\n", stderr);
#ifdef _WIN32
        _putenv_s(Update::undoFailedMark, "1");
#else
        ::setenv(Update::undoFailedMark, "1", 1);
#endif
    }
    if (start.programReplaced && !restarted)
        restart(program, argv);

    std::string error;
    const HostMain hostMain = loadHost(folder, error);
    if (!hostMain) {
        std::fprintf(stderr, "Cannot start Korvane: %s\n", error.c_str());
        return 1;
    }
    return hostMain(argc, argv);
}
