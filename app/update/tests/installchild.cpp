// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// A program that installs a package and freezes in the middle, so a test can kill it there:
//   update_install_child PACKAGE_ROOT PROGRAM_FOLDER N
// Before the N-th copy (counted from 1) it writes half of that file, prints "stopped" and waits to be
// killed; after a minute it gives up by itself.
#include "app/testsupport/taskwait.h"
#include "app/update/installer.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4)
        return 2;
    const int stopAt = args.at(3).toInt();
    int copies = 0;
    Update::InstallOptions options;
    options.copyFile = [stopAt, &copies](const QString &from, const QString &to) {
        if (++copies == stopAt) {
            QFile source(from);
            QFile target(to);
            if (source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly)) {
                target.write(source.read(source.size() / 2 + 1));
                target.flush();
            }
            std::puts("stopped");
            std::fflush(stdout);
            QThread::sleep(60);
            return false;
        }
        return Update::InstallOptions::defaultCopy(from, to);
    };
    try {
        TestSupport::runTask(Update::installFiles(args.at(1), args.at(2), {}, options));
    } catch (const std::exception &) {
        return 1;
    }
    return 0;
}
