// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"

#include "app/core/cloudexception.h"
#include "app/core/errorcodes.h"
#include "app/core/webhost.h"

using namespace Qt::StringLiterals;

namespace Core {

namespace {

// The catalogue key of a member: its name, without the "_" that keeps "delete_" off the keyword.
QString keyOf(const char *member)
{
    QString key = QString::fromLatin1(member);
    // One underscore at most is removed, and only at the end: "delete_" becomes "delete".
    if (key.endsWith(u'_'))
        key.chop(1);
    return key;
}

} // namespace

// Each catalogue entry expands to one statement in this body, so its text expression can use
// `webHost`. Months are appended in catalogue order, which monthName() relies on.
AppTexts makeEnglishTexts(const QString &webHost)
{
    AppTexts t;
#define KORVANE_TEXT(member, english, russian) t.member = english;
#define KORVANE_OWN_TEXT(member, english, russian) t.member = english;
#define KORVANE_ERROR(code, english, russian) t.errors.insert(QStringLiteral(#code), english);
#define KORVANE_MONTH(english, russian) t.monthNames.append(english);
#include "app/core/texts/catalogue.inc"
    Q_UNUSED(webHost);
    return t;
}

AppTexts makeRussianTexts(const QString &webHost)
{
    AppTexts t;
#define KORVANE_TEXT(member, english, russian) t.member = russian;
#define KORVANE_OWN_TEXT(member, english, russian) t.member = russian;
#define KORVANE_ERROR(code, english, russian) t.errors.insert(QStringLiteral(#code), russian);
#define KORVANE_MONTH(english, russian) t.monthNames.append(russian);
#include "app/core/texts/catalogue.inc"
    Q_UNUSED(webHost);
    return t;
}

const AppTexts &englishTexts()
{
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    static const AppTexts texts = makeEnglishTexts(webHostName());
    return texts;
}

const AppTexts &russianTexts()
{
    static const AppTexts texts = makeRussianTexts(webHostName());
    return texts;
}

QString AppTexts::errorMessage(const std::exception &failure) const
{
    // Null for any other exception type, which then goes straight to the fallback below.
    const auto *cloud = dynamic_cast<const CloudException *>(&failure);
    if (cloud) {
        const auto entry = errors.constFind(cloud->error());
        // The message is copied because replace() changes it in place. A text without "{who}"
        // comes out unchanged, so the detail of such an error is not shown.
        if (entry != errors.cend())
            return QString(*entry).replace(u"{who}"_s, cloud->detail());
    }
    // An unknown code "quota" with detail "full" ends as "Server error. (quota: full)".
    const QString own = cloud ? cloud->text() : QString::fromUtf8(failure.what());
    return errors.value(QString(ErrorCode::server_error)) + u" ("_s + own + u")"_s;
}

QString AppTexts::monthName(QDate date) const
{
    // March is month 3 and has index 2. An invalid date has month 0, and value() answers index -1
    // with an empty string.
    return monthNames.value(date.month() - 1) + u' ' + QString::number(date.year());
}

QList<std::pair<QString, QString>> AppTexts::textEntries() const
{
    QList<std::pair<QString, QString>> entries;
#define KORVANE_TEXT(member, english, russian) entries.append({keyOf(#member), member});
#include "app/core/texts/catalogue.inc"
    return entries;
}

QList<std::pair<QString, QString>> AppTexts::ownEntries() const
{
    QList<std::pair<QString, QString>> entries;
#define KORVANE_OWN_TEXT(member, english, russian) entries.append({keyOf(#member), member});
#include "app/core/texts/catalogue.inc"
    return entries;
}

} // namespace Core
