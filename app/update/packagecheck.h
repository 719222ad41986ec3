// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace Update {

// What the background worker needs, all of it copied: it shares nothing with the window.
struct PackageCheck
{
    QByteArray bytes;
    QString sha256; // lower case
    // Base64 signature from the feed, and the raw Ed25519 public key of this build; without a key
    // the digest alone decides.
    QString signature;
    QByteArray publicKey;
    QString updateFolder;
    QString executableName;
};

// True when the signature is a valid Ed25519 signature of the bytes under the key.
[[nodiscard]] bool signatureMatches(const QByteArray &bytes, const QString &signatureBase64,
                                    const QByteArray &publicKey);

// The ZIP entry name as a path below the extraction folder; empty for an entry that is not written:
// a folder, a link, an absolute path or one that would lead outside.
[[nodiscard]] QString safeEntryPath(const QString &entryName);

// Verifies the package, replaces the update folder with its extraction and gives the package root:
// the extraction folder, or its "Korvane" folder, whichever holds the executable. Fails with
// UpdateException("damaged") before touching the disk when the digest or the signature is wrong,
// and after extracting when no root holds the executable; file and ZIP failures carry their own
// description. Runs on the worker.
[[nodiscard]] QString checkAndUnpack(const PackageCheck &check);

// checkAndUnpack on the one background worker; its failure is raised again here.
[[nodiscard]] QCoro::Task<QString> unpackInBackground(PackageCheck check);

} // namespace Update
