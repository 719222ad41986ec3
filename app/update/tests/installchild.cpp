// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// A program that installs a package, or undoes an install, and freezes before one of its steps so a
// test can kill it there:
//   update_install_child install PACKAGE_ROOT PROGRAM_FOLDER N
//   update_install_child undo PROGRAM_FOLDER N
// Before step N (counted from 1) it prints "stopped" and waits until it is killed (or its input
// closes). When it gets through without reaching step N it prints "done".
#include "app/testsupport/taskwait.h"
#include "app/update/installer.h"
#include "app/update/installjournal.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int stopAt = 0;

void stepReached(int step)
{
    if (step != stopAt)
        return;
    std::puts("stopped");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    std::_Exit(3);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args.at(1) == u"install") {
        stopAt = args.at(4).toInt();
        Update::InstallOptions options;
        options.beforeStep = stepReached;
        try {
            TestSupport::runTask(Update::installFiles(args.at(2), args.at(3), {}, options));
        } catch (const std::exception &) {
            std::puts("failed");
            return 1;
        }
    } else if (args.size() == 4 && args.at(1) == u"undo") {
        stopAt = args.at(3).toInt();
        const Update::StartCleanUp result =
            Update::replayJournal(Update::toPath(args.at(2)), "Korvane", stepReached);
        if (result.failed) {
            std::puts("failed");
            return 1;
        }
    } else {
        return 2;
    }
    std::puts("done");
    return 0;
}
