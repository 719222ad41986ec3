// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

// The record of an install in progress, the lock that keeps installs apart, and their undoing at the
// next start. Qt-free: the window host undoes a cut-short install before it loads any library of the
// program folder, so the undoing never depends on which build's libraries a kill left there.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Update {

// ".update_journal" in the program folder. While it exists the ".old" files it names are the only
// complete copy of the previous build.
[[nodiscard]] std::filesystem::path journalFile(const std::filesystem::path &programFolder);

// The names an install gives a file beside its target.
[[nodiscard]] std::filesystem::path oldFileOf(const std::filesystem::path &target);
[[nodiscard]] std::filesystem::path incomingFileOf(const std::filesystem::path &target);

// One install at a time per program folder: the lock on ".update_lock", held until destroyed and
// released by the system when the process dies. Not inherited by programs it starts.
class InstallLock final
{
public:
    // Null when another process holds it or the file cannot be made.
    [[nodiscard]] static std::unique_ptr<InstallLock> tryTake(const std::filesystem::path &programFolder);
    ~InstallLock();
    InstallLock(const InstallLock &) = delete;
    InstallLock &operator=(const InstallLock &) = delete;

private:
    explicit InstallLock(std::intptr_t handle) : m_handle(handle) {}
    std::intptr_t m_handle;
};

// Appends each step of an install and waits until it is on the disk, before the step is done.
class InstallJournal final
{
public:
    explicit InstallJournal(std::filesystem::path programFolder);
    ~InstallJournal();
    InstallJournal(const InstallJournal &) = delete;
    InstallJournal &operator=(const InstallJournal &) = delete;

    [[nodiscard]] bool open();
    // The target (relative, UTF-8, "/" separators) existed and is about to be replaced.
    [[nodiscard]] bool noteReplace(const std::string &relative);
    // The target did not exist and is about to be created.
    [[nodiscard]] bool noteCreate(const std::string &relative);
    // The install is complete or undone: the journal goes. False when it could not be removed.
    bool finish();

private:
    bool append(const std::string &line);

    std::filesystem::path m_folder;
    std::intptr_t m_handle = -1;
};

// Set by the program file for the application when the start could not undo a cut-short install, so
// the window says so once.
inline constexpr const char *undoFailedMark = "KORVANE_UPDATE_UNDO_FAILED";

// What the start found and did.
struct StartCleanUp
{
    bool undone = false;          // a cut-short install was undone
    bool programReplaced = false; // ... and the executable that runs is not the restored one
    bool failed = false;          // the undoing or the journal's removal did not complete
    bool busy = false;            // another process is installing: nothing was touched
};

// Undoes the install the journal records: each replaced file gets its ".old" back by a rename over
// the target, each created one is removed, then the journal goes. Every step leaves each name with a
// whole file and may be repeated, so a kill at any point leaves a journal that a later start replays
// again. beforeStep (tests) runs before each change, numbered from 1.
StartCleanUp replayJournal(const std::filesystem::path &programFolder, const std::string &executableName,
                           const std::function<void(int)> &beforeStep = {});

// Deletes every regular file below the folder whose name ends with ".old"; links are not followed and
// a file that cannot be deleted (still in use) stays for a later start. Never fails.
void removeOldFiles(const std::filesystem::path &programFolder);

// At the start of the program, before anything of the program folder is loaded: under the install
// lock, undoes a cut-short install, and once nothing is left to undo removes the ".old" files. Leaves
// everything alone while another process installs.
StartCleanUp cleanUpAtStart(const std::filesystem::path &programFolder, const std::string &executableName);

} // namespace Update
