// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/packagesigning.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace server {

namespace {

// Makes, stores and reads Ed25519 signing keys, signs bytes with them, and reads the build
// identity out of a ZIP package. Keys and signatures pass between the functions as standard base64
// and are decoded only where the raw bytes are needed. A key goes from newSigningKeyPair() through
// writeSigningKeyPair() to a file, comes back through readSigningKey(), and is handed to
// signPackage(). Failures are thrown as std::runtime_error.
std::string toBase64(const unsigned char *data, std::size_t size)
{
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing NUL, which must not stay in the string: 64 bytes need 89
    // characters of room and give 88 of text.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::vector<unsigned char> fromBase64(std::string_view text)
{
    // Base64 decodes to fewer bytes than it has characters, so the length of the text is room
    // enough.
    std::vector<unsigned char> out(text.size());
    std::size_t length = 0;
    const char *end = nullptr;
    // No characters are given to skip, so a blank or line break stops the decoder. It reports
    // where it stopped instead of failing, hence the comparison of end with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        throw std::runtime_error("the signing key is not base64");
    }
    out.resize(length);
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

// Created, never replaced, with the given permissions from the first byte on.
void writeNewFile(const std::filesystem::path &path, const std::string &text, mode_t mode)
{
    // O_EXCL makes the check for an existing file and the creation one step, so two runs at once
    // cannot both succeed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    }
    // A short write counts as a failure, and fsync has the key on disk before the caller is told
    // that it is stored.
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

SigningKeyPair newSigningKeyPair()
{
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    SigningKeyPair keys{toBase64(secretKey.data(), secretKey.size()),
                        toBase64(publicKey.data(), publicKey.size())};
    // Wipes the raw secret key from the stack; the base64 copy in the result is the caller's to
    // look after.
    sodium_memzero(secretKey.data(), secretKey.size());
    return keys;
}

void writeSigningKeyPair(const std::filesystem::path &path, const SigningKeyPair &keys)
{
    std::filesystem::path publicPath = path;
    publicPath += ".pub";
    // Looked at before anything is written, or an old .pub file would end up beside a new secret
    // key that does not match it.
    if (std::filesystem::exists(publicPath)) {
        throw std::runtime_error(publicPath.string() + " exists already");
    }
    writeNewFile(path, keys.secretKey + "\n", 0600);
    writeNewFile(publicPath, keys.publicKey + "\n", 0644);
}

std::string readSigningKey(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read the signing key " + path.string());
    }
    std::string text;
    // Reads one line, as writeSigningKeyPair() writes it. A carriage return left by an editor is
    // trimmed, since fromBase64() would refuse it.
    std::getline(in, text);
    const std::string key(trimmed(text));
    // The length tells the two halves apart: a public key decodes to 32 bytes and is refused here.
    if (fromBase64(key).size() != crypto_sign_SECRETKEYBYTES) {
        throw std::runtime_error(path.string() + " holds no signing key (made by korvane-server keygen)");
    }
    return key;
}

std::string signPackage(std::string_view bytes, std::string_view secretKeyBase64)
{
    std::vector<unsigned char> secretKey = fromBase64(secretKeyBase64);
    // crypto_sign_detached takes no key length and reads 64 bytes regardless, so a shorter key
    // must be stopped before the call.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        throw std::runtime_error("the signing key has the wrong length");
    }
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char *>(bytes.data()),
                         bytes.size(), secretKey.data());
    sodium_memzero(secretKey.data(), secretKey.size());
    return toBase64(signature.data(), signature.size());
}

std::string releaseText(long long build, std::string_view version, std::string_view zip,
                        unsigned long long size, std::string_view sha256)
{
    // A line break would let one value pass for several fields: version "1.0\nsize 9" would add a
    // size line of its own.
    for (const std::string_view text : {version, zip}) {
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            throw std::runtime_error("the version and the package path must be one line each");
        }
    }
    return "korvane release 1\nbuild " + std::to_string(build) + "\nversion " + std::string(version) +
           "\nzip " + std::string(zip) + "\nsize " + std::to_string(size) + "\nsha256 " +
           std::string(sha256) + "\n";
}

PackageRelease readPackageRelease(std::string_view zipBytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller. libzip reads straight from zipBytes, which must
    // stay valid until the archive is discarded on return.
    zip_source_t *source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    zip_t *opened = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!opened) {
        // Opening takes over the source only when it succeeds, so after a failure it is freed
        // here.
        if (source) {
            zip_source_free(source);
        }
        throw std::runtime_error("the package is not a readable ZIP file");
    }
    const std::unique_ptr<zip_t, decltype(&zip_discard)> archive(opened, &zip_discard);
    for (const char *name : {"release.json", "Korvane/release.json"}) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // A name that is missing, of unknown size or above 4096 bytes is passed over for the next
        // one. Once an entry is opened there is no second try: bad content leaves the loop and
        // throws.
        if (zip_stat(archive.get(), name, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > 4096) {
            continue;
        }
        const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive.get(), name, 0),
                                                                      &zip_fclose);
        std::string text(static_cast<std::size_t>(stat.size), '\0');
        if (!file ||
            zip_fread(file.get(), text.data(), text.size()) != static_cast<zip_int64_t>(text.size())) {
            break;
        }
        // Parsing without exceptions turns malformed text into a discarded value, which is no
        // object and so fails the next check.
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_object() && json.contains("build") && json["build"].is_number_integer() &&
            json.contains("version") && json["version"].is_string()) {
            return {json["build"].get<long long>(), json["version"].get<std::string>()};
        }
        break;
    }
    throw std::runtime_error("the package carries no readable release.json (made by scripts/make-bundle.sh)");
}

} // namespace server
