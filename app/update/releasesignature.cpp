// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/releasesignature.h"

#include <sodium.h>

#ifndef KORVANE_UPDATE_PUBLIC_KEY
#error "KORVANE_UPDATE_PUBLIC_KEY must be defined by the build (empty for a developer's build)"
#endif

namespace Update {

// Turns an update record into a fixed byte text and checks the publisher's Ed25519 signature over
// it with libsodium. releaseSignatureMatches rebuilds that text through releaseText, decodes the
// record's signature and verifies it under the key its caller passes; buildPublicKey supplies the
// build's own key as raw bytes.
QByteArray buildPublicKey()
{
    return QByteArray::fromBase64(QByteArrayLiteral(KORVANE_UPDATE_PUBLIC_KEY));
}

QByteArray releaseText(const UpdateInfo &info)
{
    const QByteArray version = info.versionName.toUtf8();
    const QByteArray zip = info.zipPath.toUtf8();
    if (version.contains('\n') || version.contains('\r') || zip.contains('\n') || zip.contains('\r'))
        return {};
    return "korvane release 1\nbuild " + QByteArray::number(info.buildNumber) + "\nversion " + version +
           "\nzip " + zip + "\nsize " + QByteArray::number(info.size) + "\nsha256 " + info.sha256.toLatin1() +
           '\n';
}

bool releaseSignatureMatches(const UpdateInfo &info, const QByteArray &publicKey)
{
    // Gives 1 when the library is already set up, so repeated calls are fine and only a negative
    // result is a failure.
    if (sodium_init() < 0)
        return false;
    const QByteArray text = releaseText(info);
    const auto decoded = QByteArray::fromBase64Encoding(info.releaseSignature.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // libsodium reads 64 bytes of signature and 32 of key through bare pointers, so both lengths
    // must be settled before the call.
    if (text.isEmpty() || !decoded || decoded.decoded.size() != crypto_sign_BYTES ||
        publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(decoded.decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(text.constData()),
                                       static_cast<unsigned long long>(text.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

} // namespace Update
