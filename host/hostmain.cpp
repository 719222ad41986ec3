// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "host/hostmain.h"

#include "app/root/korvaneapp.h"
#include "host/hostwindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt ends the process with abort() when it finds no display; this program ends with exit code 1 and
// says why instead. Active only while the application object is being made.
void failWithoutWindow(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    Q_UNUSED(context);
    Q_UNUSED(message); // Qt has already said what is missing
    std::fputs("Failed to create window.\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

int korvaneHostMain(int argc, char *argv[])
{
    // On Windows the program file has attached the console before it loaded this library.
    previousHandler = qInstallMessageHandler(failWithoutWindow);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setApplicationName(QStringLiteral("Korvane"));

    Host::HostWindow window;
    window.setWindowTitle(QStringLiteral("Korvane"));
    // Logical pixels: Qt scales them by the monitor's DPI. The outer frame, as the system sizes it.
    window.setFrameGeometry(QRect(10, 10, 1280, 720));
    QWidget *view = Root::createRootView(&window);
    if (!view) {
        std::fputs("Failed to create view controller.\n", stderr);
        return 1;
    }
    window.embedContent(view);
    window.showAfterFirstFrame();
    QApplication::exec();
    return 0;
}
