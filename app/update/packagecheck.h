// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace Update {

// What the background worker needs, all of it copied: it shares nothing with the window.
struct PackageCheck
{
    QString packageFile; // the downloaded package
    QString sha256;      // lower case
    // What the feed says the package is; the package's own release.json must say the same.
    qint64 buildNumber = 0;
    QString versionName;
    QString updateFolder;
    QString executableName;
};

// The ZIP entry name as a path below the extraction folder; empty for an entry that is not written:
// a folder, a link, an absolute path or one that would lead outside.
[[nodiscard]] QString safeEntryPath(const QString &entryName);

// Makes the update folder ready: a folder of this user alone (owner-only), never reached through a
// link. A link, a file or another account's folder in its place is moved out of the way, never
// followed or emptied. Throws std::runtime_error with the reason.
void prepareUpdateFolder(const QString &updateFolder);

// Verifies the package, replaces the extraction folder ("new" in the update folder) with its
// contents and gives the package root: the extraction folder, or its "Korvane" folder, whichever
// holds the executable. Fails with UpdateException("damaged") before touching the extraction folder
// when the digest is wrong, and after extracting when no root holds the executable or the package's
// release.json names another build or version than the feed; file and ZIP failures, a full disk
// among them, carry their own description. Runs on the worker.
[[nodiscard]] QString checkAndUnpack(const PackageCheck &check);

// checkAndUnpack on the one background worker; its failure is raised again here.
[[nodiscard]] QCoro::Task<QString> unpackInBackground(PackageCheck check);

} // namespace Update
