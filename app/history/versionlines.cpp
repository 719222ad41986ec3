// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/history/versionlines.h"

#include "app/core/apptexts.h"

using namespace Qt::StringLiterals;

namespace History {

// Builds the line that describes a stored version and the file name it is offered under.
// versionLine joins the time, an optional author and the size worded by sizeText; versionFileName
// works alone and uses no translated texts.
QString sizeText(const Core::AppTexts &texts, qint64 bytes)
{
    constexpr qint64 kilobyte = 1024;
    if (bytes < kilobyte)
        return texts.sizeBytes.arg(bytes);
    // Adding 512 before the integer division rounds to the nearest kilobyte: 1624 bytes give 2136
    // / 1024 = 2.
    if (bytes < kilobyte * kilobyte)
        return texts.sizeKilobytes.arg((bytes + kilobyte / 2) / kilobyte);
    const QString megabytes = QString::number(static_cast<double>(bytes) / (kilobyte * kilobyte), 'f', 1);
    // QString::number writes a point whatever the locale, so the decimal sign of the chosen
    // language is put in afterwards.
    return texts.sizeMegabytes.arg(QString(megabytes).replace(u'.', texts.decimalSign));
}

QString versionLine(const Core::AppTexts &texts, const QDateTime &when, const QString &who, qint64 size)
{
    QString line = when.toString(u"yyyy-MM-dd HH:mm"_s);
    if (!who.isEmpty())
        line += u"  "_s + texts.by + u' ' + who;
    return line + u"  \u00B7 "_s + sizeText(texts, size);
}

QString versionFileName(const QString &name, const QDateTime &saved)
{
    const bool xlsx = name.endsWith(u".xlsx"_s, Qt::CaseInsensitive);
    const QString stem = xlsx ? name.chopped(5) : name;
    return stem + u" ("_s + saved.toString(u"yyyy-MM-dd HH-mm"_s) + u')' +
           (xlsx ? name.right(5) : u".xlsx"_s);
}

} // namespace History
