// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/qttexts.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace Ui {

void useQtTexts(bool russian)
{
    // Built in from the system's Qt translations, so the program folder needs no file of its own.
    static QTranslator *translator = nullptr;
    static bool installed = false;
    if (russian == installed)
        return;
    if (!translator) {
        translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(u":/korvane/translations/qtbase_ru.qm"_s))
            qWarning("Qt's Russian texts are not built in; its dialogs stay in English");
    }
    if (translator->isEmpty())
        return;
    if (russian)
        QCoreApplication::installTranslator(translator);
    else
        QCoreApplication::removeTranslator(translator);
    installed = russian;
}

} // namespace Ui
