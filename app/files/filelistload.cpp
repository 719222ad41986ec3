// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/files/filelistload.h"

#include "app/service/filenames.h"

namespace Files {

// Keeps what a file list has loaded between startLoad and finishLoad, and works out the name a
// rename sends.
void startLoad(FileListState &state)
{
    state.loading = true;
}

void finishLoad(FileListState &state, std::optional<QList<Service::CloudFile>> loaded)
{
    state.loading = false;
    if (loaded)
        state.files = std::move(*loaded);
}

bool showsNoFiles(const FileListState &state)
{
    return !state.loading && (!state.files || state.files->isEmpty());
}

std::optional<QString> renamedName(const QString &current, const QString &typed)
{
    // Cleaned before it is compared, so a difference that safeFileName removes does not count as a
    // new name.
    QString name = Service::safeFileName(typed);
    if (name == current)
        return std::nullopt;
    return name;
}

} // namespace Files
