// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/settings.h"

#include "app/core/atomicfile.h"
#include "app/core/tokenstore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace Core {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Json nullable(const std::optional<QString> &value)
{
    return value ? Json(utf8(*value)) : Json(nullptr);
}

QString baseFolder()
{
    if (!qEnvironmentVariableIsEmpty("APPDATA"))
        return qEnvironmentVariable("APPDATA");
#ifdef Q_OS_WIN
    return QStringLiteral(".");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
}

// One key of the file: missing or null keeps the default; a wrong type ends the reading.
struct Reader
{
    const Json &object;

    bool missing(const char *key) const
    {
        const auto it = object.find(key);
        return it == object.end() || it->is_null();
    }
    void take(const char *key, bool &field) const
    {
        if (missing(key))
            return;
        field = object.at(key).get<bool>();
    }
    void take(const char *key, QString &field) const
    {
        if (missing(key))
            return;
        field = QString::fromStdString(object.at(key).get<std::string>());
    }
    void take(const char *key, std::optional<QString> &field) const
    {
        if (missing(key))
            return;
        field = QString::fromStdString(object.at(key).get<std::string>());
    }
};

} // namespace

QString appFolder()
{
    const QString folder = QDir::cleanPath(baseFolder() + QStringLiteral("/BrenuApp"));
    QDir().mkpath(folder);
    return folder;
}

QString settingsFilePath()
{
    return appFolder() + QStringLiteral("/settings.json");
}

QByteArray settingsToJson(const Settings &settings)
{
    Json object;
    object["isRussian"] = settings.isRussian;
    object["color"] = utf8(settings.color);
    object["emptyFilePath"] = nullable(settings.emptyFilePath);
    object["folderPath"] = nullable(settings.folderPath);
    // The token never goes into this file; it lives in the token store.
    object["token"] = nullptr;
    object["username"] = utf8(settings.username);
    object["role"] = utf8(settings.role);
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray::fromStdString(text);
}

Settings settingsFromJson(const QByteArray &bytes)
{
    Settings settings;
    try {
        const Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!parsed.is_object())
            return settings;
        const Reader reader{parsed};
        reader.take("isRussian", settings.isRussian);
        reader.take("color", settings.color);
        reader.take("emptyFilePath", settings.emptyFilePath);
        reader.take("folderPath", settings.folderPath);
        reader.take("token", settings.token);
        reader.take("username", settings.username);
        reader.take("role", settings.role);
    } catch (const Json::exception &) {
        // Not JSON, not UTF-8 or a wrong type: what was taken so far stays.
    }
    return settings;
}

Settings loadSettings(TokenStore &tokens)
{
    Settings settings;
    QFile file(settingsFilePath());
    if (file.exists() && file.open(QIODevice::ReadOnly))
        settings = settingsFromJson(file.readAll());
    // A token from the store wins; otherwise a token that an earlier build left in the file stays,
    // and the next save moves it into the store.
    if (auto stored = tokens.read())
        settings.token = std::move(stored);
    return settings;
}

QCoro::Task<> saveSettings(Settings settings, TokenStore &tokens)
{
    std::optional<std::runtime_error> tokenFailure;
    try {
        co_await tokens.write(settings.token);
    } catch (const std::runtime_error &failure) {
        // The other settings are still worth keeping.
        tokenFailure = failure;
    }
    const QString path = settingsFilePath();
    if (const std::optional<QString> failure = writeFileAtomically(path, settingsToJson(settings)))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + failure->toStdString());
    if (tokenFailure)
        throw *tokenFailure;
}

} // namespace Core
