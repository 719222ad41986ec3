// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace server {

namespace {

// Hashes bytes and passwords and makes login tokens, with OpenSSL for SHA-256 and libsodium for
// random bytes and Argon2id. sha256Hex() digests bytes in one call, while Sha256 takes them
// through add() and closes with finish(); both end in toHex(), as newToken() does. limitsOf()
// turns a HashCost into the work and memory limits that hashPassword() and needsRehash() share.
std::string toHex(const unsigned char *data, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // The high half comes first: byte 0x3c becomes "3c", from 0x3c >> 4 = 3 and 0x3c & 0x0f =
        // 12.
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0x0f];
    }
    return out;
}

} // namespace

void initCrypto()
{
    // sodium_init() gives 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::string sha256Hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return toHex(digest.data(), length);
}

struct Sha256::State
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Frees the context even when the Sha256 constructor throws, since m_state is already built by
    // then; freeing null does nothing.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

// Defined here, where State is complete, because unique_ptr must see its destructor.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes)
{
    if (EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::string Sha256::finish()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_state->context, digest.data(), &length) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return toHex(digest.data(), length);
}

std::string newToken()
{
    std::array<unsigned char, 32> raw{};
    randombytes_buf(raw.data(), raw.size());
    return toHex(raw.data(), raw.size());
}

// Leaves `cost` untouched when it returns false.
bool parseHashCost(std::string_view text, HashCost &cost)
{
    if (text == "min") {
        cost = HashCost::Min;
    } else if (text == "interactive") {
        cost = HashCost::Interactive;
    } else if (text == "moderate") {
        cost = HashCost::Moderate;
    } else {
        return false;
    }
    return true;
}

namespace {

std::pair<unsigned long long, std::size_t> limitsOf(HashCost cost)
{
    if (cost == HashCost::Min) {
        return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    }
    if (cost == HashCost::Moderate) {
        return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    }
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

} // namespace

bool needsRehash(const std::string &stored, HashCost cost)
{
    const auto [ops, mem] = limitsOf(cost);
    return crypto_pwhash_str_needs_rehash(stored.c_str(), ops, mem) != 0;
}

// The string carries its own random salt, so hashing one password twice gives two different
// strings; compare with verifyPassword(), never by equality.
std::string hashPassword(std::string_view password, HashCost cost)
{
    const auto [ops, mem] = limitsOf(cost);
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return std::string(out.data());
}

bool verifyPassword(const std::string &stored, std::string_view password)
{
    // Limits and salt are read from `stored`, so hashes made at another cost still verify.
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

} // namespace server
