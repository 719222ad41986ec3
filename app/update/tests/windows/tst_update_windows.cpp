// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The update's Windows side, on Windows or under Wine: what a file in use allows the install, locks
// held by other processes, the undoing of a cut-short install in a folder with a Cyrillic name (as a
// Russian user's profile folder has), and the command that opens the web site. One part per run,
// named by the first argument.
#include "app/update/filesteps.h"
#include "app/update/installjournal.h"
#include "app/update/websitecommand.h"
#include "host/windows/tests/layercheck.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace steps = Update::FileSteps;
using LayerCheck::check;
using LayerCheck::note;

namespace {

// Checks the update's file steps, lock, journal and start on real files, one part per run; wmain()
// picks the part and returns its result as the exit code. Parts work in a folder from
// freshFolder() and remove it at the end. `running` and `lock` need a second process, so they
// start this program again, or a copy of it, as "program" or "hold-lock". Named events order the
// two: the child signals that it is ready before the parent touches the files, and a "program"
// child waits for the parent's signal to quit.
std::string contentOf(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path &file, const std::string &content)
{
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a check reads or renames it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// The first call only measures and the second fills the buffer. The length is passed in, so no
// closing zero is counted: five Cyrillic letters give ten bytes.
std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

// A fresh folder of this run under the temporary folder, named as a user's folder may be.
fs::path freshFolder(const wchar_t *name)
{
    // The process id keeps runs at the same time apart. Leftovers of an earlier run that had the
    // same id are removed before the folder is made.
    const fs::path folder = fs::temp_directory_path() / (std::wstring(L"Корване ") + name + L" " +
                                                         std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Another program holding the file open, as a virus scanner or a viewer does; `share` says what
// it lets others do meanwhile.
HANDLE holdOpen(const fs::path &file, DWORD share)
{
    // Windows holds `share` against every later open of the file: renaming or deleting it needs
    // FILE_SHARE_DELETE, writing it FILE_SHARE_WRITE. The caller closes the handle.
    return CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// Reads from the start of the file behind the handle, whatever name that file has by now. It gives
// at most 256 bytes, more than the contents used here.
std::string readHandle(HANDLE handle)
{
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    char buffer[256];
    DWORD read = 0;
    ReadFile(handle, buffer, sizeof(buffer), &read, nullptr);
    return std::string(buffer, read);
}

// ---- replace --------------------------------------------------------------------------------

int replaceWhileRead()
{
    const fs::path folder = freshFolder(L"replace");
    // The source of the copies below; it stays in place and serves all three cases.
    const fs::path package = folder / L"package.dll";
    write(package, "build 14");

    // A loaded library lets others rename and delete it, not write it.
    {
        const fs::path target = folder / L"loaded.dll";
        const fs::path old = Update::oldFileOf(target);
        const fs::path incoming = Update::incomingFileOf(target);
        write(target, "build 13");
        HANDLE reader = holdOpen(target, FILE_SHARE_READ | FILE_SHARE_DELETE);
        check(reader != INVALID_HANDLE_VALUE, "a reader holds the file that the install replaces");
        check(steps::keepPrevious(target, old), "a file in use is moved aside under its \".old\" name");
        check(!steps::exists(target) && contentOf(old) == "build 13",
              "the previous file is whole under \".old\"");
        // A handle follows the file and not its name, so the reader opened as loaded.dll now reads
        // the file called ".old".
        check(readHandle(reader) == "build 13", "the reader still reads the previous file");
        // The copy is made under a name of its own and takes the target's name only when complete,
        // so that name never stands for half a file.
        check(steps::copyWhole(package, incoming) && steps::replace(incoming, target),
              "the new file takes the name while the reader holds the previous one");
        check(contentOf(target) == "build 14" && !steps::exists(incoming), "the name holds the new file");
        // The undo gives the name its previous file back, over a new file that is in use too.
        HANDLE newReader = holdOpen(target, FILE_SHARE_READ | FILE_SHARE_DELETE);
        check(steps::replace(old, target), "the previous file takes the name back from a new file in use");
        check(contentOf(target) == "build 13" && !steps::exists(old),
              "the name holds the previous file again");
        check(readHandle(newReader) == "build 14", "the reader of the new file keeps reading it");
        CloseHandle(newReader);
        CloseHandle(reader);
    }

    // A reader that allows no renaming: the steps fail and leave every name as it was.
    {
        const fs::path target = folder / L"held.dll";
        const fs::path old = Update::oldFileOf(target);
        const fs::path incoming = Update::incomingFileOf(target);
        write(target, "build 13");
        // Without FILE_SHARE_DELETE the system refuses to rename or replace the file for as long
        // as this handle is open.
        HANDLE strict = holdOpen(target, FILE_SHARE_READ);
        check(!steps::keepPrevious(target, old), "a file held without leave to rename is not moved aside");
        check(contentOf(target) == "build 13" && !steps::exists(old), "it stays whole under its name");
        check(steps::copyWhole(package, incoming) && !steps::replace(incoming, target), "nor is it replaced");
        check(contentOf(target) == "build 13" && contentOf(incoming) == "build 14",
              "both files stay whole under their names");
        CloseHandle(strict);
    }

    // An ".old" left by an earlier update is never overwritten by the move aside: the install
    // deletes it first or moves it to a time-stamped name.
    {
        const fs::path target = folder / L"earlier.dll";
        const fs::path old = Update::oldFileOf(target);
        write(target, "build 13");
        write(old, "build 12");
        check(!steps::keepPrevious(target, old) && contentOf(old) == "build 12" &&
                  contentOf(target) == "build 13",
              "an existing \".old\" is not overwritten");
        std::string error;
        // copyWhole() makes new files only, so a name already taken is a failure and not an
        // overwrite.
        check(!steps::copyWhole(package, target, &error) && contentOf(target) == "build 13" && !error.empty(),
              "a copy onto an existing file fails, says why, and leaves it");
        // Removing a file that is not there counts as success, so a clean-up can be repeated.
        check(steps::removeFile(old) && !steps::exists(old) && steps::removeFile(folder / L"missing"),
              "removing frees the name, also of a file that is not there");
    }

    fs::remove_all(folder);
    return LayerCheck::exitCode();
}

// ---- running --------------------------------------------------------------------------------

struct Process
{
    // Stays null when the program could not be started.
    HANDLE process = nullptr;
    // Keeps STILL_ACTIVE while the process runs, which tells a child that is ready from one that
    // ended too early.
    DWORD exitCode = STILL_ACTIVE;
};

// Starts `program` with the arguments and waits until it has signalled `ready` or ended.
Process start(const fs::path &program, const std::wstring &arguments, HANDLE ready)
{
    // The path is quoted because the test folders have spaces in their names. CreateProcessW may
    // write into the command line, so it has to be a string of its own that can be changed.
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    Process started;
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return started;
    CloseHandle(info.hThread);
    started.process = info.hProcess;
    // The order matters: index 1 is the process, so WAIT_OBJECT_0 + 1 means that it ended without
    // a signal. When both are signalled the lower index wins and the child counts as ready.
    const HANDLE waits[] = {ready, info.hProcess};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
        GetExitCodeProcess(info.hProcess, &started.exitCode);
    return started;
}

// Also closes the handle, so it is called once for each started process, and only the exit code
// remains afterwards.
DWORD waitForEnd(Process &process)
{
    WaitForSingleObject(process.process, INFINITE);
    GetExitCodeProcess(process.process, &process.exitCode);
    CloseHandle(process.process);
    process.process = nullptr;
    return process.exitCode;
}

// The name holds the id of the process that calls this. A child would build a different one, so
// the parent passes the finished name on the command line.
std::wstring eventName(const wchar_t *what)
{
    return std::wstring(L"Local\\korvane-filesteps-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

// The child: the program that runs while it is replaced. Exit code 0 when it knows its own path.
int runAsProgram(const std::wstring &readyName, const std::wstring &quitName, const fs::path &expected)
{
    // Asked for before the ready signal, while the file still has its name; the parent moves it
    // aside right after.
    const fs::path self = steps::runningProgram();
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName.c_str());
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, quitName.c_str());
    if (!ready || !quit)
        return 3;
    SetEvent(ready);
    WaitForSingleObject(quit, INFINITE);
    // 4 means a wrong path, as against 3 for events that could not be opened, so the parent's exit
    // code check tells them apart from a normal end.
    return fs::equivalent(self, expected) && self.is_absolute() && self.filename() == L"Korvane.exe" ? 0 : 4;
}

// Replaces a program while it runs, using a copy of this test program as Korvane.exe. The first
// child lives through an update, the second through an undo, and in both cases the old file can go
// once the child has ended.
int running()
{
    const fs::path folder = freshFolder(L"running");
    const fs::path program = folder / L"Korvane.exe";
    const fs::path old = Update::oldFileOf(program);
    const fs::path self = steps::runningProgram();
    check(self.is_absolute() && self.extension() == L".exe" &&
              self.native().find(L'\\') != std::wstring::npos,
          "the running program's path is whole, with Windows separators and its \".exe\"");
    check(steps::copyWhole(self, program), "a copy of a program is made");

    // Manual-reset events stay set until ResetEvent(), so a signal is not lost when the other side
    // is not waiting yet. The second child needs both reset first, or it would count as ready and
    // quit at once.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName(L"ready").c_str());
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, eventName(L"quit").c_str());
    Process child = start(program,
                          L"program " + eventName(L"ready") + L" " + eventName(L"quit") + L" \"" +
                              program.wstring() + L"\"",
                          ready);
    check(child.process && child.exitCode == STILL_ACTIVE, "the copy runs");
    check(steps::keepPrevious(program, old), "the running program is moved aside");
    if (steps::removeFile(old))
        note("Wine lets a running program's file be deleted; Windows refuses, and the clean-up at the next "
             "start "
             "removes it then");
    else
        check(steps::exists(old), "the running program's file cannot be deleted, and stays");
    // Brings both systems to the same state, with an ".old" file present, before the steps that
    // follow.
    if (!steps::exists(old) && !steps::copyWhole(self, old))
        check(false, "the deleted \".old\" file is made again");
    check(steps::copyWhole(self, Update::incomingFileOf(program)) &&
              steps::replace(Update::incomingFileOf(program), program),
          "the new program takes the name while the previous one runs");
    SetEvent(quit);
    check(waitForEnd(child) == 0, "the running program knew its own path and ended normally");
    check(steps::removeFile(old), "once it has ended its \".old\" file goes");

    // A start of the new program that undoes its own install: the previous program file takes the
    // name back from the program that runs, which the start after it removes.
    check(steps::copyWhole(self, old), "the previous program is kept as \".old\"");
    ResetEvent(ready);
    ResetEvent(quit);
    child = start(program,
                  L"program " + eventName(L"ready") + L" " + eventName(L"quit") + L" \"" + program.wstring() +
                      L"\"",
                  ready);
    // The file being displaced belongs to the running child, so it may still be on the disk under
    // another name until that child ends.
    check(steps::replace(old, program), "the previous program file takes the name from the running one");
    check(!steps::exists(old) && steps::exists(program), "the name holds the previous program");
    SetEvent(quit);
    waitForEnd(child);
    Update::removeOldFiles(folder);
    // Counts everything but the program itself, so a displaced file left under an unexpected name
    // is noticed too.
    std::size_t left = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        left += entry.path() != program ? 1 : 0;
    check(left == 0, "once it has ended, the clean-up at the next start leaves the program alone");
    CloseHandle(ready);
    CloseHandle(quit);
    fs::remove_all(folder);
    return LayerCheck::exitCode();
}

// ---- lock -----------------------------------------------------------------------------------

// The child: takes the install lock, says so and holds it until it is killed.
int holdLock(const std::wstring &readyName, const fs::path &folder)
{
    const auto lock = Update::InstallLock::tryTake(folder);
    if (!lock)
        return 3;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName.c_str());
    if (!ready)
        return 4;
    SetEvent(ready);
    // Never returns, so `lock` stays in scope and only the end of the process can release it.
    Sleep(INFINITE);
    return 0;
}

int lock()
{
    const fs::path folder = freshFolder(L"lock");
    const fs::path file = folder / L".update_lock";
    const steps::Handle first = steps::takeLock(file);
    check(first != -1, "the lock is taken");
    // Refused within the same process as well: the lock belongs to the handle, not to the process.
    check(steps::takeLock(file) == -1, "a second taker is refused while it is held");
    steps::closeHandle(first);
    const steps::Handle again = steps::takeLock(file);
    check(again != -1, "it can be taken again once released");
    steps::closeHandle(again);

    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName(L"locked").c_str());
    // The child signals only after it has the lock, so the refusal checked next cannot come too
    // early or too late.
    Process holder = start(steps::runningProgram(),
                           L"hold-lock " + eventName(L"locked") + L" \"" + folder.wstring() + L"\"", ready);
    check(holder.process && holder.exitCode == STILL_ACTIVE, "another process takes the install lock");
    check(Update::InstallLock::tryTake(folder) == nullptr, "this one is refused while the other holds it");
    // Looks like the journal of an install that was cut short. With the lock free a start would
    // undo it; here it has to wait, because the holder might still be installing.
    write(Update::journalFile(folder), "korvane install journal 1\nreplace Korvane.exe\n");
    const Update::StartCleanUp start = Update::cleanUpAtStart(folder, "Korvane.exe");
    check(start.busy && !start.undone && steps::exists(Update::journalFile(folder)),
          "a start leaves an install in progress alone");
    // Killed, as by the task manager: the system releases the lock.
    TerminateProcess(holder.process, 9);
    // TerminateProcess() only begins the ending, and the lock is released while the process goes,
    // so the next attempt has to wait for it.
    waitForEnd(holder);
    check(Update::InstallLock::tryTake(folder) != nullptr, "the lock of a killed process is free");
    CloseHandle(ready);
    fs::remove_all(folder);
    return LayerCheck::exitCode();
}

// ---- journal --------------------------------------------------------------------------------

int journal()
{
    const fs::path folder = freshFolder(L"journal");

    // Each step is on the disk, and readable by another process, before the step is done.
    const fs::path notes = folder / L"notes";
    const steps::Handle appending = steps::createForAppending(notes);
    check(appending != -1 && steps::appendDurably(appending, "one\n") &&
              steps::appendDurably(appending, "two\n"),
          "steps are appended and flushed to the disk");
    // FILE_SHARE_WRITE is needed because the journal's own handle has write access; without it
    // this open would be refused.
    HANDLE reader = holdOpen(notes, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    check(readHandle(reader) == "one\ntwo\n", "another reader sees every step while the journal is open");
    CloseHandle(reader);
    steps::closeHandle(appending);
    // The handle has read access only, so the append is bound to fail.
    const HANDLE readOnly = holdOpen(notes, FILE_SHARE_READ);
    check(!steps::appendDurably(reinterpret_cast<steps::Handle>(readOnly), "three\n"),
          "a write that fails is reported");
    CloseHandle(readOnly);

    // An install of build 14 over build 13, killed after the program file was replaced, while the
    // library stood moved aside, and after a new plugin was made.
    const fs::path program = folder / L"Korvane.exe";
    const fs::path library = folder / L"lib" / L"korvane_app.dll";
    const fs::path plugin = folder / L"plugins" / L"styles" / L"new.dll";
    write(program, "program 13");
    write(library, "library 13");
    // Has ".old" inside its name but not at the end, so the clean-up must pass it by.
    write(folder / L"kept.old.txt", "a user's file");
    {
        Update::InstallJournal install(folder);
        check(install.open(), "the journal opens in a folder with a Cyrillic name");
        // The step is noted before the file is touched. If the install dies in between, the next
        // start still knows which name to look at.
        check(install.noteReplace("Korvane.exe") && steps::keepPrevious(program, Update::oldFileOf(program)),
              "the program file is moved aside");
        write(Update::incomingFileOf(program), "program 14");
        check(steps::replace(Update::incomingFileOf(program), program),
              "the new program file takes its name");
        // The library gets no new file, so the undo meets a name that exists only as ".old".
        // Journal names are relative to the program folder and use "/".
        check(install.noteReplace("lib/korvane_app.dll") &&
                  steps::keepPrevious(library, Update::oldFileOf(library)),
              "the library is moved aside");
        // A created file has no previous version, so undoing it means deleting it.
        check(install.noteCreate("plugins/styles/new.dll"), "the new plugin is noted");
        write(plugin, "plugin 14");
        // Killed here: the journal is never finished.
    }
    // The second argument names the running program's file, and programReplaced tells whether the
    // undo changed that one.
    const Update::StartCleanUp start = Update::cleanUpAtStart(folder, "Korvane.exe");
    check(start.undone && start.programReplaced && !start.failed && !start.busy,
          "the next start undoes the install and knows that the program file changed");
    check(contentOf(program) == "program 13" && contentOf(library) == "library 13", "build 13 is back whole");
    check(!steps::exists(plugin) && !steps::exists(Update::journalFile(folder)),
          "the new plugin and the journal are gone");
    check(!steps::exists(Update::oldFileOf(program)) && !steps::exists(Update::oldFileOf(library)) &&
              contentOf(folder / L"kept.old.txt") == "a user's file",
          "no \".old\" file is left, and other files stay");

    // Names beyond the system's code page: the journal holds UTF-8, as the install writes it, and a
    // user's own file in the folder does not stop the clean-up.
    const fs::path created = folder / L"plugins" / L"Отчёт ✓ 報告.dll";
    // Both names mix Cyrillic, a check mark and Chinese characters, so they fit neither a Cyrillic
    // nor a Western code page.
    const fs::path users = folder / L"Заметки ✓ 筆記.txt";
    write(users, "a user's notes");
    {
        Update::InstallJournal install(folder);
        // generic_wstring() turns the separators into "/", the form the names noted above have,
        // and utf8() keeps each character.
        check(install.open() &&
                  install.noteCreate(utf8(created.lexically_relative(folder).generic_wstring())),
              "the install notes a file whose name is beyond the system's code page");
        write(created, "plugin 14");
    }
    const Update::StartCleanUp beyond = Update::cleanUpAtStart(folder, "Korvane.exe");
    check(beyond.undone && !beyond.failed && !steps::exists(created), "the next start removes that file");
    check(contentOf(users) == "a user's notes", "the user's file stays");

    // A finished install leaves the ".old" files for the next start, which removes them.
    write(Update::oldFileOf(program), "program 13");
    check(!Update::cleanUpAtStart(folder, "Korvane.exe").undone && !steps::exists(Update::oldFileOf(program)),
          "a start after a finished install removes the \".old\" files");
    fs::remove_all(folder);
    return LayerCheck::exitCode();
}

// ---- website --------------------------------------------------------------------------------

int website()
{
    namespace command = Update::WebSiteCommand;
    wchar_t found[MAX_PATH];
    check(SearchPathW(nullptr, command::program, nullptr, MAX_PATH, found, nullptr) != 0,
          "the program that opens the web site is on the system's path");
    const HMODULE handler = LoadLibraryW(command::library);
    check(handler && GetProcAddress(handler, command::entry),
          "the system's handler of web addresses has the entry the command names");
    // GetProcAddress() takes narrow names, so the entry is a char string. It is widened character
    // by character here, which is right for plain ASCII.
    check(std::wstring(command::handler) ==
              std::wstring(command::library) + L"," +
                  std::wstring(command::entry, command::entry + std::strlen(command::entry)),
          "the command's argument names that library and entry");
    if (handler)
        FreeLibrary(handler);
    note("the browser itself is not started here");
    return LayerCheck::exitCode();
}

// ---- start ----------------------------------------------------------------------------------

// Runs the program and waits until it and every program it started have ended; gives its own exit
// code. `output`, when given, is its standard output and error.
long runWithDescendants(const fs::path &program, HANDLE output = nullptr)
{
    // A process handle tells only of that process's own end. The job also takes in the programs it
    // starts, and the port gets a message when the last of them is gone.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = job;
    association.CompletionPort = port;
    SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                            sizeof(association));
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (output) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION info{};
    // Stays -1 when the program could not be started, which none of the expected codes equals.
    long exitCode = -1;
    // Started suspended, so that it is in the job before it runs: a child started earlier would
    // not be waited for. Handles are inherited only when there is an output to pass on.
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, output != nullptr,
                       CREATE_SUSPENDED, nullptr, program.parent_path().c_str(), &startup, &info)) {
        AssignProcessToJobObject(job, info.hProcess);
        ResumeThread(info.hThread);
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        // The job also reports each process that begins or ends; those messages are passed over
        // until none is left.
        while (GetQueuedCompletionStatus(port, &message, &key, &overlapped, INFINITE) &&
               message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
        }
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        exitCode = static_cast<long>(code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    CloseHandle(port);
    CloseHandle(job);
    return exitCode;
}

// Looks at the folder itself and not below it, where start() keeps its files. Only the last part
// of a name counts, so "kept.old.txt" would not.
std::size_t oldFilesIn(const fs::path &folder)
{
    std::size_t count = 0;
    for (const auto &entry : fs::directory_iterator(folder))
        count += entry.path().extension() == L".old" ? 1 : 0;
    return count;
}

// The program file a user starts, in a folder of its own with the host library of build 13 or 14.
int start(const fs::path &programFile, const fs::path &host13, const fs::path &host14)
{
    const fs::path folder = freshFolder(L"start");
    const fs::path program = folder / L"Korvane.exe";
    const fs::path host = folder / L"korvane_host.dll";
    const fs::path log =
        fs::temp_directory_path() / (L"korvane-start-" + std::to_wstring(GetCurrentProcessId()));
    // Started programs inherit this, and so do the programs they start, so every run of a host
    // library adds its line to the same log.
    SetEnvironmentVariableW(L"KORVANE_FIXTURE_LOG", log.c_str());
    // Reads the log and deletes it, so each call tells of the runs since the one before, and an
    // empty text means that no host ran. In the checks it has to stand to the right of the run it
    // asks about.
    const auto hostsRun = [&] {
        const std::string text = contentOf(log);
        steps::removeFile(log);
        return text;
    };
    check(steps::copyWhole(programFile, program), "the program file is in its folder");

    check(runWithDescendants(program) == 1 && hostsRun().empty(), "without its host library it ends with 1");
    // Said on standard error, with the folder's name whole, whatever the system's code page.
    const fs::path said =
        fs::temp_directory_path() / (L"korvane-said-" + std::to_wstring(GetCurrentProcessId()));
    // The TRUE makes the handle inheritable; without it the started program could not write to the
    // file.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE saidFile = CreateFileW(said.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    check(runWithDescendants(program, saidFile) == 1,
          "started with its output in a file, it ends with 1 too");
    CloseHandle(saidFile);
    // The folder's name is Cyrillic, so finding it here in UTF-8 shows that the message did not go
    // through the system's code page.
    check(contentOf(said).find("Cannot start Korvane: cannot load " + utf8(host.wstring())) !=
              std::string::npos,
          "and says which host library it cannot load");
    steps::removeFile(said);

    check(steps::copyWhole(host13, host), "the host library of build 13 is beside it");
    check(runWithDescendants(program) == 0 && hostsRun() == "build 13\n", "it loads its host and runs it");

    // Killed while installing build 14: the program file and the host library were replaced, and
    // the previous ones are kept as ".old".
    check(steps::copyWhole(program, Update::oldFileOf(program)) &&
              steps::copyWhole(host13, Update::oldFileOf(host)),
          "the previous files are kept as \".old\"");
    {
        Update::InstallJournal install(folder);
        // The block ends without finishing the journal, which leaves it on the disk as a kill
        // would.
        check(install.open() && install.noteReplace("Korvane.exe") && install.noteReplace("korvane_host.dll"),
              "the install notes both files");
        // The program file is the same for both builds, so only the host library, through the line
        // it logs, tells which build ran.
        check(steps::removeFile(host) && steps::copyWhole(host14, host),
              "the host library of build 14 is in place");
    }
    // The exit code is that of the first process, while the log line comes from the program it
    // starts again, so the wait for descendants is needed before the log is read.
    check(runWithDescendants(program) == 0, "the start undoes the install and starts the program again");
    // Exactly one line: a host loaded by the first process as well would have added its own.
    check(hostsRun() == "build 13\n", "only the restored program ran a host, and it was build 13's");
    check(contentOf(host) == contentOf(host13) && !steps::exists(Update::journalFile(folder)),
          "build 13 is back whole and the journal is gone");
    check(runWithDescendants(program) == 0 && hostsRun() == "build 13\n" && oldFilesIn(folder) == 0,
          "the next start runs build 13 and removes every \".old\" file");

    fs::remove_all(folder);
    return LayerCheck::exitCode();
}

} // namespace

int wmain(int count, wchar_t **arguments)
{
    // A missing argument reads as an empty text, so a run without arguments ends at the usage
    // message.
    const auto argument = [&](int i) { return i < count ? std::wstring(arguments[i]) : std::wstring(); };
    const std::wstring part = argument(1);
    // 2 remains for an unknown part. "program" and "hold-lock" are left out of the usage text
    // because only this program starts itself with them.
    int result = 2;
    if (part == L"replace")
        result = replaceWhileRead();
    else if (part == L"running")
        result = running();
    else if (part == L"program")
        result = runAsProgram(argument(2), argument(3), argument(4));
    else if (part == L"lock")
        result = lock();
    else if (part == L"hold-lock")
        result = holdLock(argument(2), argument(3));
    else if (part == L"journal")
        result = journal();
    else if (part == L"website")
        result = website();
    else if (part == L"start")
        result = start(argument(2), argument(3), argument(4));
    else
        std::fputs("usage: tst_update_windows replace | running | lock | journal | website | start PROGRAM "
                   "HOST13 HOST14\n",
                   stderr);
    return result;
}
