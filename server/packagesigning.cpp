// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/packagesigning.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace server {

namespace {

std::string toBase64(const unsigned char *data, std::size_t size)
{
    std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::vector<unsigned char> fromBase64(std::string_view text)
{
    std::vector<unsigned char> out(text.size());
    std::size_t length = 0;
    const char *end = nullptr;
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    }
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
    sodium_memzero(secretKey.data(), secretKey.size());
    return keys;
}

void writeSigningKeyPair(const std::filesystem::path &path, const SigningKeyPair &keys)
{
    std::filesystem::path publicPath = path;
    publicPath += ".pub";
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
    std::getline(in, text);
    const std::string key(trimmed(text));
    if (fromBase64(key).size() != crypto_sign_SECRETKEYBYTES) {
        throw std::runtime_error(path.string() + " holds no signing key (made by korvane-server keygen)");
    }
    return key;
}

std::string signPackage(std::string_view bytes, std::string_view secretKeyBase64)
{
    std::vector<unsigned char> secretKey = fromBase64(secretKeyBase64);
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        throw std::runtime_error("the signing key has the wrong length");
    }
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char *>(bytes.data()),
                         bytes.size(), secretKey.data());
    sodium_memzero(secretKey.data(), secretKey.size());
    return toBase64(signature.data(), signature.size());
}

} // namespace server
