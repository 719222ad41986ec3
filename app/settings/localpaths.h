// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

#include <optional>

namespace Settings {

// How the paths of this computer are written: with "\" and drive letters, or with "/".
enum class PathStyle
{
    Windows,
    Posix
};

// The style of the platform this build runs on.
[[nodiscard]] PathStyle hostPathStyle();

// The local-copy folder as it is stored, from what a chooser gave. On Windows the path is written
// with "\" and loses trailing "\" while it is at least 4 characters long, so "D:\Reports\" becomes
// "D:\Reports" and a drive root "D:\" keeps its backslash. Elsewhere trailing "/" go, except for
// the root "/" itself.
[[nodiscard]] QString folderToStore(const QString &chosen, PathStyle style = hostPathStyle());

// The empty file's path as it is stored: the chooser's path in the platform's own separators.
[[nodiscard]] QString emptyFileToStore(const QString &chosen, PathStyle style = hostPathStyle());

// What the empty-file box shows: the part after the last "\" (on Windows), or after the last "/" or
// "\" (elsewhere); a path without one is shown whole, no path as nothing.
[[nodiscard]] QString shownFileName(const std::optional<QString> &path, PathStyle style = hostPathStyle());

} // namespace Settings
