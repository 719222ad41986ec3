// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/webhost.h"

#include <QByteArray>
#include <QtGlobal>

#ifndef KORVANE_WEB_HOST
#error "KORVANE_WEB_HOST must be defined by the build"
#endif

namespace Core {

namespace {

// Derives the display name and the origin of the web host from one setting, read anew on each
// call. Both go through webHostSetting(), so an override in the environment changes them together.
const QString httpScheme = QStringLiteral("http://");
const QString httpsScheme = QStringLiteral("https://");

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

QString webHostSetting()
{
    // Trimmed before the test, so a variable of blanks only counts as not set.
    const QString fromEnvironment = qEnvironmentVariable("KORVANE_WEB_HOST").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QString::fromUtf8(KORVANE_WEB_HOST).trimmed();
}

QString webHostName()
{
    QString host = webHostSetting();
    if (host.startsWith(httpsScheme))
        host.remove(0, httpsScheme.size());
    else if (host.startsWith(httpScheme))
        host.remove(0, httpScheme.size());
    return withoutTrailingSlashes(host);
}

QString webOrigin()
{
    const QString host = webHostSetting();
    if (host.startsWith(httpsScheme) || host.startsWith(httpScheme))
        return withoutTrailingSlashes(host);
    return httpsScheme + withoutTrailingSlashes(host);
}

} // namespace Core
