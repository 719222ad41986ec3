// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

namespace Update {

struct InstallOptions
{
    // Copies one file of the package to a target that does not exist; false when it failed.
    std::function<bool(const QString &from, const QString &to)> copyFile = defaultCopy;
    // Milliseconds since 1970 for the name of an ".old" file that cannot be deleted.
    std::function<qint64()> now = defaultNow;

    static bool defaultCopy(const QString &from, const QString &to);
    static qint64 defaultNow();
};

// The record of an install in progress, in the program folder. While it exists the ".old" files
// are the only complete copy of the previous build.
[[nodiscard]] QString journalPath(const QString &programFolder);

// Every file below the package root, sorted, as paths relative to it with "/" separators.
[[nodiscard]] QStringList packageFiles(const QString &packageRoot);

// Copies the package over the program folder. A file it replaces is first renamed with ".old"
// appended; a file the package lacks stays. Before the first rename each step is written to the
// journal, so a crash can be undone at the next start. On any failure every change is undone and
// UpdateException("install_failed") is raised. onFraction gets (i + 1) / n after each file.
[[nodiscard]] QCoro::Task<> installFiles(QString packageRoot, QString programFolder,
                                         std::function<void(double)> onFraction, InstallOptions options = {});

// Undoes an install that did not finish (a crash or a kill): restores the ".old" files it names,
// removes the files it created and then the journal. True when there was one. Never fails.
bool recoverUnfinishedInstall(const QString &programFolder);

// Deletes every regular file below the folder whose name ends with ".old"; a file that cannot be
// deleted (still in use) stays for a later start. Never fails.
void cleanUpOldFiles(const QString &programFolder);

} // namespace Update
