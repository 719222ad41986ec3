// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/root/korvaneapp.h"

#include "app/root/brenuapp.h"
#include "app/ui/termination.h"

#include <QApplication>
#include <QLocale>
#include <QStyleFactory>

#include <exception>

namespace Root {

QWidget *createRootView(QWidget *parent)
{
    // The toolkit's own texts stay in US English; every text of ours comes from the catalogue.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The dark palette and the accent rules are drawn by the same style on every platform.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    Ui::closeWindowsOnTermination();
    try {
        return new BrenuApp(ShellEnvironment::standard(), parent);
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace Root
