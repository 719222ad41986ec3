// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/termination.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#endif

namespace Ui {

#ifdef Q_OS_UNIX

namespace {

// The handler's end and the window's end of the pair; a signal handler may only write a byte.
std::array<int, 2> signalPair{-1, -1};

extern "C" void noteTermination(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request to close; nothing is lost.
    static_cast<void>(::write(signalPair[0], &byte, 1));
    errno = saved;
}

bool hasVisibleWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget *w) { return w->isVisible(); });
}

} // namespace

void closeWindowsOnTermination()
{
    if (signalPair[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPair.data()) != 0) {
        signalPair = {-1, -1};
        return;
    }
    auto *notifier = new QSocketNotifier(signalPair[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        std::array<char, 16> bytes{};
        while (::read(signalPair[1], bytes.data(), bytes.size()) > 0) {
        }
        QApplication::closeAllWindows();
        // A window not shown yet does not end the program by closing.
        if (!hasVisibleWindow())
            QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signal, &action, nullptr);
}

#else

void closeWindowsOnTermination()
{
    // Qt turns the end of the session into the application's quit, which closes the windows.
}

#endif

} // namespace Ui
