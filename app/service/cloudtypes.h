// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace Service {

// The service's five file categories.
namespace Category {
inline constexpr QLatin1StringView akt{"akt"};
inline constexpr QLatin1StringView ostatok{"ostatok"};
inline constexpr QLatin1StringView menu{"menu"};
inline constexpr QLatin1StringView reports{"reports"};
inline constexpr QLatin1StringView templates{"templates"};
inline constexpr std::array<QLatin1StringView, 5> all{akt, ostatok, menu, reports, templates};
} // namespace Category

// The one Menu workbook in the "menu" category.
inline constexpr QLatin1StringView menuFileName{"menu.xlsx"};

struct CloudUser
{
    QString username;
    QString role; // "admin" or "user", as the service reports it

    [[nodiscard]] bool isAdmin() const { return role == u"admin"; }
    friend bool operator==(const CloudUser &, const CloudUser &) = default;

    // "username" and "role" must be texts; anything else throws AnswerError.
    [[nodiscard]] static CloudUser fromJson(const QJsonObject &object);
};

struct CloudFile
{
    QString name;
    qint64 size = 0;
    QDateTime modified; // local time of this computer
    QString hash;
    QString updatedBy; // may be empty
    QString openBy;    // empty when nobody holds the edit lock
    // While openBy is set: when that window took the file and when it last renewed the lock
    // (invalid for a server that does not say).
    QDateTime openSince;
    QDateTime lockRenewed;

    friend bool operator==(const CloudFile &, const CloudFile &) = default;

    // "name", "size", "modified" and "hash" are required; "updated_by" and "open_by" may be missing
    // or null. Throws AnswerError for anything else.
    [[nodiscard]] static CloudFile fromJson(const QJsonObject &object);
};

// A kept version of a file: one it replaced, or its content when it was deleted.
struct CloudVersion
{
    qint64 id = 0;
    QString name;
    qint64 size = 0;
    QDateTime modified; // when it was saved, local time
    QString hash;
    QString updatedBy;  // who saved it
    QDateTime replaced; // when it was replaced or deleted, local time
    QString replacedBy; // who did that; may be empty
    bool deleted = false;

    friend bool operator==(const CloudVersion &, const CloudVersion &) = default;

    // "id", "name", "size", "modified", "hash" and "replaced" are required. Throws AnswerError.
    [[nodiscard]] static CloudVersion fromJson(const QJsonObject &object);
};

// A file's current version, none once it is deleted, and its kept versions, newest first.
struct FileHistory
{
    std::optional<CloudFile> current;
    QList<CloudVersion> kept;
};

struct DownloadedFile
{
    QByteArray bytes; // exactly as received
    QString hash;     // the "x-file-hash" header, empty when missing
};

// A service time stamp: an ISO 8601 date, or date and time (separated by "T" or a blank, seconds
// and a fraction optional), optionally followed by "Z" or a UTC offset. With a zone it is converted
// to local time; without one it is taken as local time already. Empty when the text is not such a
// date-time.
[[nodiscard]] std::optional<QDateTime> parseServiceDateTime(const QString &text);

} // namespace Service
