// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace server {

// An Ed25519 key pair for update packages, both halves as standard base64.
struct SigningKeyPair
{
    std::string secretKey; // 64 bytes: what publish --sign-key reads
    std::string publicKey; // 32 bytes: what a program build is made with
};

[[nodiscard]] SigningKeyPair newSigningKeyPair();

// Writes the secret key to `path` (readable by its owner only) and the public key to `path`.pub;
// an existing file is never replaced, so a key in use cannot be lost by a second keygen.
void writeSigningKeyPair(const std::filesystem::path &path, const SigningKeyPair &keys);

// The secret key kept in that file; a file that holds anything else is refused.
[[nodiscard]] std::string readSigningKey(const std::filesystem::path &path);

// The detached Ed25519 signature of the package bytes, standard base64.
[[nodiscard]] std::string signPackage(std::string_view bytes, std::string_view secretKeyBase64);

} // namespace server
