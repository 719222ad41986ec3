// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/service/cloudtypes.h"

#include <QList>
#include <QString>

#include <optional>

namespace Files {

// What one file list has loaded and whether a load runs.
struct FileListState
{
    // Absent until the first load succeeds; always in the order the service listed the files.
    std::optional<QList<Service::CloudFile>> files;
    // From creation until the first load ends, and again while a later one runs.
    bool loading = true;
};

// Loads are not queued: each one that starts sets `loading`, each one that ends clears it, and a
// successful one replaces the files. So the last load to finish decides what is shown, and a failed
// load keeps what the list showed before.
void startLoad(FileListState &state);
void finishLoad(FileListState &state, std::optional<QList<Service::CloudFile>> loaded);

// The grey "No files yet." text: nothing loaded, or an empty list, and no load running.
[[nodiscard]] bool showsNoFiles(const FileListState &state);

// The name a rename sends for what the user typed, or nothing when it comes back to the current
// name (compared exactly, case included).
[[nodiscard]] std::optional<QString> renamedName(const QString &current, const QString &typed);

} // namespace Files
