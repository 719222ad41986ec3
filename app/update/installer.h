// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace Update {

struct InstallOptions
{
    // Copies one file of the package to a new file; false when it failed.
    std::function<bool(const QString &from, const QString &to)> copyFile = defaultCopy;
    // Milliseconds since 1970 for the name of an ".old" file that cannot be deleted.
    std::function<qint64()> now = defaultNow;
    // Tests: runs before each change to the program folder, numbered from 1.
    std::function<void(int)> beforeStep;

    static bool defaultCopy(const QString &from, const QString &to);
    static qint64 defaultNow();
};

// The platform's form of a folder or file path.
[[nodiscard]] std::filesystem::path toPath(const QString &path);

// Every file below the package root, sorted, as paths relative to it with "/" separators.
[[nodiscard]] QStringList packageFiles(const QString &packageRoot);

// Copies the package over the program folder. Each step is written to the journal first. A file it
// replaces is kept as ".old" (a second link where the system has them) and the new file takes the
// name in one rename, so every name holds a whole file at every moment; a file the package lacks
// stays. On any failure the journal is replayed backwards, which undoes every change, and
// UpdateException("install_failed") is raised. onFraction gets (i + 1) / n after each file. The
// caller holds the install lock.
[[nodiscard]] QCoro::Task<> installFiles(QString packageRoot, QString programFolder,
                                         std::function<void(double)> onFraction, InstallOptions options = {});

} // namespace Update
