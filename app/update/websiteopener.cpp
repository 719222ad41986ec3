// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/websiteopener.h"

#ifdef Q_OS_WIN
#include "app/update/websitecommand.h"

#include <QProcess>
#else
#include <QDesktopServices>
#include <QUrl>
#endif

using namespace Qt::StringLiterals;

namespace Update {

// Hands the address to the system and returns at once: on Windows through a detached rundll32
// process, whose arguments go as a list without a shell, elsewhere through QDesktopServices.
void openWebsite(const QString &url)
{
#ifdef Q_OS_WIN
    QProcess::startDetached(QString::fromWCharArray(WebSiteCommand::program),
                            {QString::fromWCharArray(WebSiteCommand::handler), url});
#else
    QDesktopServices::openUrl(QUrl(url));
#endif
}

} // namespace Update
