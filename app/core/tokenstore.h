// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace Core {

// Where the login token lives, apart from settings.json, readable only by the current user.
class TokenStore
{
public:
    virtual ~TokenStore() = default;

    // The stored token, or nothing when none is stored or the store cannot be read. Read once, at
    // start, before any window exists.
    [[nodiscard]] virtual std::optional<QString> read() = 0;
    // Stores the token, or empties the store when there is none; finishes when the store has
    // answered. Writes finish in the order they were started. Throws std::runtime_error on failure.
    virtual QCoro::Task<> write(std::optional<QString> token) = 0;
};

// The platform's per-user credential store (Windows Credential Manager, the Secret Service on Linux).
class KeychainTokenStore final : public TokenStore
{
public:
    explicit KeychainTokenStore(QString service = QStringLiteral("Korvane"),
                                QString key = QStringLiteral("login-token"));
    // The entry of the settings folder `folder`: two folders (a demo and a real install) never share
    // a token, and one folder finds its token again however its path is spelled.
    [[nodiscard]] static KeychainTokenStore forFolder(const QString &folder);

    [[nodiscard]] const QString &service() const { return m_service; }
    [[nodiscard]] const QString &key() const { return m_key; }

    [[nodiscard]] std::optional<QString> read() override;
    QCoro::Task<> write(std::optional<QString> token) override;

private:
    QString m_service;
    QString m_key;
};

// The entry name for the settings folder `folder`: "login-token-" and 12 hex digits of a hash of
// its absolute, cleaned path (letter case ignored on Windows, where paths ignore it too).
[[nodiscard]] QString tokenEntryName(const QString &folder);

// A plain file, for tests only: it does NOT protect the token.
class FileTokenStore final : public TokenStore
{
public:
    explicit FileTokenStore(QString path);

    [[nodiscard]] std::optional<QString> read() override;
    QCoro::Task<> write(std::optional<QString> token) override;
    // The same, done at once.
    void writeNow(const std::optional<QString> &token);

    [[nodiscard]] const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace Core
