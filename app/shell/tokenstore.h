// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

#include <optional>

namespace Shell {

// Where the login token lives, apart from settings.json, readable only by the current user.
class TokenStore
{
public:
    virtual ~TokenStore() = default;

    // The stored token, or nothing when none is stored or the store cannot be read.
    [[nodiscard]] virtual std::optional<QString> read() = 0;
    // Stores the token, or empties the store when there is none. Throws std::runtime_error on failure.
    virtual void write(const std::optional<QString> &token) = 0;
};

// The platform's per-user credential store (Windows Credential Manager, the Secret Service on Linux).
class KeychainTokenStore final : public TokenStore
{
public:
    explicit KeychainTokenStore(QString service = QStringLiteral("Korvane"),
                                QString key = QStringLiteral("login-token"));

    [[nodiscard]] std::optional<QString> read() override;
    void write(const std::optional<QString> &token) override;

private:
    QString m_service;
    QString m_key;
};

// A plain file, for tests only: it does NOT protect the token.
class FileTokenStore final : public TokenStore
{
public:
    explicit FileTokenStore(QString path);

    [[nodiscard]] std::optional<QString> read() override;
    void write(const std::optional<QString> &token) override;

    [[nodiscard]] const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace Shell
