// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace Core {

class TokenStore;

// What the program remembers per user between runs. One record per process, owned by the root state;
// pages change it in place and then call the root's settingsChanged.
struct Settings
{
    bool isRussian = false;
    QString color = QStringLiteral("blue");
    std::optional<QString> emptyFilePath;
    std::optional<QString> folderPath;
    std::optional<QString> token;
    QString username;
    QString role = QStringLiteral("user");

    // Exactly "admin"; the case matters.
    [[nodiscard]] bool isAdmin() const { return role == QLatin1String("admin"); }
    // An empty token still counts as logged in.
    [[nodiscard]] bool isLoggedIn() const { return token.has_value(); }

    friend bool operator==(const Settings &, const Settings &) = default;
};

// The per-user folder: $APPDATA, else the platform's config folder ("." on Windows), then "BrenuApp".
// Created, with its parents, on every call when missing.
[[nodiscard]] QString appFolder();
[[nodiscard]] QString settingsFilePath();

// Reads settings.json and then the token store. Never fails: a broken file gives the fields read
// before the fault and defaults for the rest.
[[nodiscard]] Settings loadSettings(TokenStore &tokens);

// Puts the token into the store, then replaces settings.json (with "token": null) atomically, so a
// crash mid-save leaves the previous file whole. Throws std::runtime_error on failure. The store
// must outlive the task.
[[nodiscard]] QCoro::Task<> saveSettings(Settings settings, TokenStore &tokens);

// The file form: the seven keys in their fixed order, compact, non-ASCII written as itself.
[[nodiscard]] QByteArray settingsToJson(const Settings &settings);
// Applies the keys of a file to a default record, stopping at the first fault.
[[nodiscard]] Settings settingsFromJson(const QByteArray &bytes);

} // namespace Core
