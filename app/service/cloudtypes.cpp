// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/service/cloudtypes.h"

#include "app/core/cloudexception.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <string>

namespace Service {

namespace {

// Turns the service's JSON objects into users, files and versions, and its time stamps into local
// times. Each fromJson reads field by field through the required and optional helpers, and the
// first unusable field throws AnswerError, so a caller never gets a half-filled value. Numbers
// pass through wholeNumber and times through parseServiceDateTime, which reports bad text as an
// empty optional that requiredTime turns into the exception.
[[noreturn]] void fail(const std::string &what)
{
    throw Core::AnswerError(what);
}

QString requiredText(const QJsonObject &object, const char *key, const char *what)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString())
        fail(std::string(what) + " has no text \"" + key + '"');
    return value.toString();
}

QString optionalText(const QJsonObject &object, const char *key, const char *what)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    // Missing and null both give an empty text, so callers need only test isEmpty(). A value of
    // another type still fails.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        fail(std::string(what) + " has a \"" + key + "\" that is not a text");
    return value.toString();
}

// A JSON number as a whole count of bytes, any fraction cut off.
qint64 wholeNumber(const QJsonValue &value)
{
    // Every integer that qint64 holds is exact up to 2^53 as a double; above that only an exact
    // integer can be taken, since a double there has no fraction to cut anyway.
    constexpr double exactLimit = 9007199254740992.0;
    const double number = value.toDouble();
    // Within this bound the cast to qint64 cannot overflow. The fraction is cut towards zero:
    // 1536.9 gives 1536.
    if (std::abs(number) < exactLimit)
        return static_cast<qint64>(std::trunc(number));
    // toInteger returns this default when the value is no exact qint64, as with 1e30. The smallest
    // qint64 serves as that marker and is therefore refused too.
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    const qint64 whole = value.toInteger(notWhole);
    if (whole == notWhole)
        fail("a file size is out of range");
    return whole;
}

qint64 requiredNumber(const QJsonObject &object, const char *key, const char *what)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    // isDouble is true for whole JSON numbers as well; a number sent as text, such as "12", is
    // refused.
    if (!value.isDouble())
        fail(std::string(what) + " has no number \"" + key + '"');
    return wholeNumber(value);
}

QDateTime requiredTime(const QJsonObject &object, const char *key, const char *what)
{
    const QString text = requiredText(object, key, what);
    const std::optional<QDateTime> when = parseServiceDateTime(text);
    if (!when)
        fail(std::string(what) + " has a \"" + key + "\" that is not a date and time: " + text.toStdString());
    return *when;
}

QDateTime optionalTime(const QJsonObject &object, const char *key, const char *what)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    // Tested before requiredTime, which would throw for null. A value that is present must parse,
    // so an empty text fails here too.
    if (value.isUndefined() || value.isNull())
        return {};
    return requiredTime(object, key, what);
}

} // namespace

CloudUser CloudUser::fromJson(const QJsonObject &object)
{
    CloudUser user;
    user.username = requiredText(object, "username", "A user");
    user.role = requiredText(object, "role", "A user");
    return user;
}

CloudFile CloudFile::fromJson(const QJsonObject &object)
{
    CloudFile file;
    file.name = requiredText(object, "name", "A file");
    file.size = requiredNumber(object, "size", "A file");
    file.modified = requiredTime(object, "modified", "A file");
    file.hash = requiredText(object, "hash", "A file");
    file.updatedBy = optionalText(object, "updated_by", "A file");
    file.openBy = optionalText(object, "open_by", "A file");
    // Without a holder both lock times stay invalid and are not even read, so a malformed one
    // cannot fail the whole file.
    if (!file.openBy.isEmpty()) {
        file.openSince = optionalTime(object, "open_since", "A file");
        file.lockRenewed = optionalTime(object, "lock_renewed", "A file");
    }
    return file;
}

CloudVersion CloudVersion::fromJson(const QJsonObject &object)
{
    const char *what = "A version";
    CloudVersion version;
    version.id = requiredNumber(object, "id", what);
    version.name = requiredText(object, "name", what);
    version.size = requiredNumber(object, "size", what);
    version.modified = requiredTime(object, "modified", what);
    version.hash = requiredText(object, "hash", what);
    version.updatedBy = optionalText(object, "updated_by", what);
    version.replaced = requiredTime(object, "replaced", what);
    version.replacedBy = optionalText(object, "replaced_by", what);
    // Any other reason, or none at all, leaves the version marked as not deleted.
    version.deleted = optionalText(object, "reason", what) == u"deleted";
    return version;
}

std::optional<QDateTime> parseServiceDateTime(const QString &text)
{
    // Groups 1 to 3 are the date, 4 to 7 the time with its fraction, 8 is "Z", and 9 to 11 are the
    // sign, hours and minutes of an offset. The time and zone parts are independent, so a date
    // followed directly by "Z" means midnight UTC.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})"
                       "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "(?:(Z)|([+-])([0-9]{2})(?::?([0-9]{2}))?)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    // The pattern checks only digit counts; QDate rejects impossible days such as 30 February.
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;

    QTime time(0, 0);
    if (match.hasCaptured(4)) {
        int milliseconds = 0;
        // Two zeros are appended and three digits kept, so "5" gives 500 ms, "12" gives 120 and
        // "1239" gives 123, cut rather than rounded.
        if (match.hasCaptured(7))
            milliseconds = QString(match.captured(7) + QStringLiteral("00")).left(3).toInt();
        time = QTime(number(4), number(5), match.hasCaptured(6) ? number(6) : 0, milliseconds);
        if (!time.isValid())
            return std::nullopt;
    }

    if (match.hasCaptured(8))
        return QDateTime(date, time, Qt::UTC).toLocalTime();
    if (match.hasCaptured(9)) {
        const int hours = number(10);
        const int minutes = match.hasCaptured(11) ? number(11) : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int sign = match.capturedView(9) == u"-" ? -1 : 1;
        // An offset says how far the clock is ahead of UTC, so it is subtracted to reach UTC.
        // 12:00 at +03:00 gives 10800 and becomes 09:00 UTC; 12:00 at -05:30 gives -19800 and
        // becomes 17:30 UTC.
        const qint64 aheadOfUtc = sign * (hours * 3600 + minutes * 60);
        return QDateTime(date, time, Qt::UTC).addSecs(-aheadOfUtc).toLocalTime();
    }
    return QDateTime(date, time, Qt::LocalTime);
}

} // namespace Service
