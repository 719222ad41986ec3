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

// The detached Ed25519 signature of the bytes (a package, or a release text), standard base64.
[[nodiscard]] std::string signPackage(std::string_view bytes, std::string_view secretKeyBase64);

// What the feed's "release_signature" signs: build, version, package path, size and digest, one per
// line. The program builds the same text from the feed it reads (app/update/releasesignature.cpp)
// and refuses the release unless the signature fits. Throws for a version or path with a line break.
[[nodiscard]] std::string releaseText(long long build, std::string_view version, std::string_view zip,
                                      unsigned long long size, std::string_view sha256);

// The build identity a package carries in its release.json (make-bundle.sh writes it beside the
// program, at the top or in the folder "Korvane"). Throws when the package has none or it is unreadable.
struct PackageRelease
{
    long long build = 0;
    std::string version;
};
[[nodiscard]] PackageRelease readPackageRelease(std::string_view zipBytes);

} // namespace server
