// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

// The few file operations of an install whose form depends on the platform. Qt-free: the window
// host runs them before it loads any library of the program folder.

#include <cstdint>
#include <filesystem>
#include <string>

namespace Update::FileSteps {

// The name is taken: a file, a folder or a link (a dangling one too); links are not followed.
[[nodiscard]] bool exists(const std::filesystem::path &path);

// Removes one file or link (never what a link points to); true when the name is free afterwards.
bool removeFile(const std::filesystem::path &path);

// Gives `to` the file `from` in one step, over what was there: the name never stands empty. On
// Windows a `to` in use (a running program, a loaded library) is renamed aside first, to a
// time-stamped ".old" name, and the name stands empty between the two renames.
[[nodiscard]] bool replace(const std::filesystem::path &from, const std::filesystem::path &to);

// Keeps the target's file under `old` too, before the target is replaced: a second link to the same
// file, or a whole copy where links are not available. Where a running program cannot be replaced
// but only renamed (Windows) the target is renamed aside, and the name stands empty until the new
// file takes it.
[[nodiscard]] bool keepPrevious(const std::filesystem::path &target, const std::filesystem::path &old);

// Copies `from` to `to`, which must not exist, with its permissions: every write checked, the copy
// on the disk and of the source's size before it returns. On failure `error` says why and nothing
// stays at `to`.
[[nodiscard]] bool copyWhole(const std::filesystem::path &from, const std::filesystem::path &to,
                             std::string *error = nullptr);

// Makes `folder` (its parent is this user's own) a folder of this user alone and never a link: one
// that is missing is created owner-only; a link, a file or another account's folder in its place is
// renamed out of the way, never followed, emptied or written into. False, with the reason, when that
// fails.
[[nodiscard]] bool makePrivateFolder(const std::filesystem::path &folder, std::string *error = nullptr);

// Puts the folder's entries on the disk, so that a rename in it survives a power cut.
void flushFolder(const std::filesystem::path &folder);

// An open file of the platform; -1 for none. Never inherited by programs started later.
using Handle = std::intptr_t;

// Opens (creating it) the file and takes its exclusive lock without waiting; -1 when another process
// holds it. The system releases it when the process dies.
[[nodiscard]] Handle takeLock(const std::filesystem::path &file);

// Creates the file afresh for writing (one that is there is emptied, a link is not followed).
[[nodiscard]] Handle createForAppending(const std::filesystem::path &file);

// Writes all bytes; false, with the system's reason (a full disk says so), when that fails.
[[nodiscard]] bool writeBytes(Handle handle, const char *data, std::size_t size,
                              std::string *error = nullptr);

// Appends all bytes and waits until they are on the disk.
[[nodiscard]] bool appendDurably(Handle handle, const std::string &bytes);

void closeHandle(Handle handle);

// The running program's full path.
[[nodiscard]] std::filesystem::path runningProgram();

} // namespace Update::FileSteps
