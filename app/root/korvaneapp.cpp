// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/korvaneapp.h"

#include "app/root/brenuapp.h"
#include "app/update/updateflow.h"

#include <QApplication>
#include <QLocale>
#include <QProcess>
#include <QStyleFactory>
#include <QTimer>

#include <exception>

namespace Korvane {

QWidget *createRootView(const HostProject &project, QWidget *parent)
{
    Q_UNUSED(project);
    if (Update::cleanUpAtStart()) {
        // An install was cut short and has been undone; this process may already be running parts
        // of the build that was taken back, so the restored program starts afresh in its place.
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {},
                                QCoreApplication::applicationDirPath());
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return new QWidget(parent);
    }
    // The toolkit's own texts stay in US English; every text of ours comes from the catalogue.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The dark palette and the accent rules are drawn by the same style on every platform.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    try {
        return new Shell::BrenuApp(Shell::ShellEnvironment::standard(), parent);
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace Korvane
