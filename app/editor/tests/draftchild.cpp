// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// A program window that opens one server workbook, types into one cell and keeps running until it
// is killed: the editor test's crash. Prints "draft written" each time the editor wrote its draft and
// "typed" once the text is in. Ends as the program does on SIGTERM.
// Arguments: server address, token, user, category, file name, row, column, text[, draft delay in ms].
#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/editor/sheeteditor.h"
#include "app/service/cloudclient.h"
#include "app/ui/appcontext.h"
#include "app/ui/termination.h"
#include "editortestenv.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 9 && args.size() != 10)
        return 64;
    Ui::closeWindowsOnTermination();
    const auto client = std::make_shared<Service::CloudClient>(args[1], args[2]);
    Core::Settings settings;
    settings.token = args[2];
    settings.username = args[3];
    Ui::AppContext context;
    context.texts = &Core::englishTexts();
    context.settings = &settings;
    context.client = client;
    QWidget window;
    window.resize(900, 600);
    Editor::SheetEditorOptions options;
    options.draftDelay = std::chrono::milliseconds(args.size() == 10 ? args[9].toInt() : 100);
    auto *editor = new Editor::SheetEditor(context, args[4], args[5], {}, &window, options);
    editor->setGeometry(window.rect());
    window.show();
    QObject::connect(editor, &Editor::SheetEditor::draftWritten, [] {
        std::fputs("draft written\n", stdout);
        std::fflush(stdout);
    });
    if (!QTest::qWaitFor([editor] { return !editor->state().loading; }, 30000) || editor->state().loadError)
        return 2;
    EditorTest::typeInto(editor->grid(), args[6].toInt(), args[7].toInt(), args[8]);
    std::fputs("typed\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
