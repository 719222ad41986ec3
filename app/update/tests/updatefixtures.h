// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Small real packages and folders for the update tests.
namespace UpdateFixtures {

struct ZipEntry
{
    QString name;
    QByteArray bytes; // a link's target for a link
    unsigned int mode = 0100644;
};

// A real ZIP file of the entries, in order, with their Unix modes.
[[nodiscard]] QByteArray makeZip(const QList<ZipEntry> &entries);

[[nodiscard]] QString sha256Of(const QByteArray &bytes);

// A fresh Ed25519 key pair, as korvane-server keygen makes one.
struct SigningKey
{
    QByteArray publicKey;
    QByteArray secretKey;

    [[nodiscard]] static SigningKey generate();
    // Base64, as the feed carries it.
    [[nodiscard]] QString sign(const QByteArray &bytes) const;
};

void writeFile(const QString &path, const QByteArray &bytes);
[[nodiscard]] QByteArray readFile(const QString &path);

// Every file below the folder (relative path, "/" separators) with its content; the install lock's
// file left out.
[[nodiscard]] QMap<QString, QByteArray> snapshot(const QString &folder);

} // namespace UpdateFixtures
