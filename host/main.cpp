// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/korvaneapp.h"
#include "host/hostwindow.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

#ifdef Q_OS_WIN
#include "host/windows/console.h"
#endif

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    WindowsHost::attachConsole();
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));

    Korvane::HostProject project;
    project.dataFolder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    project.arguments = QCoreApplication::arguments().mid(1);

    Host::HostWindow window;
    window.setWindowTitle(QStringLiteral("Korvane"));
    // Logical pixels: Qt scales them by the monitor's DPI.
    window.move(10, 10);
    window.resize(1280, 720);
    QWidget *view = Korvane::createRootView(project, &window);
    if (!view) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    window.embedContent(view);
    window.showAfterFirstFrame();
    QApplication::exec();
    return 0;
}
