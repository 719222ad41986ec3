// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace server {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

// SHA-256 of bytes that arrive in pieces.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(std::string_view bytes);
    // The digest as in sha256Hex(); nothing may be added after.
    [[nodiscard]] std::string finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A fresh login token: 32 random bytes as 64 hexadecimal digits.
[[nodiscard]] std::string newToken();

// How much work one password hash costs. "interactive" is the safe default; "min" exists so that
// tests can create many accounts quickly and must never be used for a real service.
enum class HashCost
{
    Min,
    Interactive,
    Moderate
};
[[nodiscard]] bool parseHashCost(std::string_view text, HashCost &cost);

// Argon2id in libsodium's self-describing string form.
[[nodiscard]] std::string hashPassword(std::string_view password, HashCost cost);
[[nodiscard]] bool verifyPassword(const std::string &stored, std::string_view password);
// True when `stored` was made at another cost than `cost` (or is no hash of ours).
[[nodiscard]] bool needsRehash(const std::string &stored, HashCost cost);

// Must be called once before any other function here.
void initCrypto();

} // namespace server
