// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/updateinfo.h"

#include <QByteArray>

namespace Update {

// The raw Ed25519 public key this build was made with; empty in a developer's build, which then
// trusts the feed's digest alone.
[[nodiscard]] QByteArray buildPublicKey();

// What the feed's "release_signature" signs: build, version, package path, size and digest
// together, one per line, so that no member can be changed without the publisher's key. Empty when
// a member holds a line break (no signed text could be read back unambiguously). korvane-server
// publish writes the same text.
[[nodiscard]] QByteArray releaseText(const UpdateInfo &info);

// True when the feed's release signature is valid for the record under the key.
[[nodiscard]] bool releaseSignatureMatches(const UpdateInfo &info, const QByteArray &publicKey);

} // namespace Update
