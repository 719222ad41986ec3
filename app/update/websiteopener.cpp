// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/websiteopener.h"

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

using namespace Qt::StringLiterals;

namespace Update {

void openWebsite(const QString &url)
{
#ifdef Q_OS_WIN
    // Windows' own URL handler picks the default browser.
    QProcess::startDetached(u"rundll32"_s, {u"url.dll,FileProtocolHandler"_s, url});
#else
    QDesktopServices::openUrl(QUrl(url));
#endif
}

} // namespace Update
