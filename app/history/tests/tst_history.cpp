// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// A file's history and the recently deleted files, used as a person does: from the rows and tabs of
// the Files page and from the editor's toolbar, against a real korvane-server.
#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/editor/sheeteditor.h"
#include "app/editor/sheeteditorpage.h"
#include "app/editor/sheetgrid.h"
#include "app/files/filelist.h"
#include "app/files/filerow.h"
#include "app/files/filespage.h"
#include "app/history/historydialog.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/dialogs.h"
#include "app/ui/messagearea.h"
#include "app/ui/theme.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::longWait;

namespace {

// Drives the history and recently deleted dialogs by mouse and keyboard and compares what they
// show with what the server then holds. Each test gets a new server, two signed-in users and a
// window from init(); anna is the user of the window, while boris works beside her through a
// client of his own. Tests put workbooks on the server, open a tab or the editor, find widgets by
// object name and wait for the dialog to settle before they click. The bytes are then read back
// through boris's client, so the check does not depend on what the window believes. A workbook
// that cannot be opened is read as empty bytes.
QByteArray workbook(const char *name)
{
    QFile file(QStringLiteral(HISTORY_TEST_DATA "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Null when no dialog is open, which the tests wait for after closing one. A question opened over
// the history dialog is the one returned.
Ui::ModalDialog *topDialog(QWidget *window)
{
    return Ui::ModalDialog::current(window);
}

// In row order, as the rows are created in the order of the entries; the first line is the top
// row.
QStringList versionLines(Ui::ModalDialog *dialog)
{
    QStringList lines;
    for (const QLabel *label : dialog->findChildren<QLabel *>(u"versionLine"_s))
        lines.append(label->text());
    return lines;
}

// The button of the entry's row in the open version dialog.
QToolButton *entryButton(Ui::ModalDialog *dialog, int entry, const QString &button)
{
    // The entry counts from 0 as in VersionListState::entries. A hidden button is found as well,
    // so a test can check that it is hidden.
    const auto rows = dialog->findChildren<QFrame *>(u"versionRow"_s);
    return entry < rows.size() ? rows.at(entry)->findChild<QToolButton *>(button) : nullptr;
}

} // namespace

// Qt Test uses one object for all test functions, so what a test changes in the members lasts
// until init() sets it back.
class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void restoreFromAFileRow();
    void restoreRefusedWhileAnotherUserHoldsTheFile();
    void saveAKeptVersionToPc();
    void recentlyDeletedInEachTab_data();
    void recentlyDeletedInEachTab();
    void aStaleRecentlyDeletedListBringsBackNothingElse();
    void theMenuEditorsHistoryThenItsSaveMeetsTheConflict();
    void longNamesInANarrowWindowKeepTheButtonsInView();
    void russianTexts();

private:
    Ui::AppContext context();
    Files::FileList *openTab(int tab);
    Files::FileRow *rowNamed(Files::FileList *list, const QString &name);
    Ui::ModalDialog *waitForVersions(int entries);
    void clickDialogOk();
    QByteArray fetch(const QString &category, const QString &name);

    std::unique_ptr<TestSupport::KorvaneServer> m_server;
    // The client behind the window. It has to be held here, because the AppContext does not keep
    // it alive.
    std::shared_ptr<Service::CloudClient> m_anna;
    // The other user, who locks, deletes and restores behind the window's back.
    std::shared_ptr<Service::CloudClient> m_boris;
    Core::Settings m_settings;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window and made by the first openTab(). It stays null in a test that opens the
    // editor instead.
    Files::FilesPage *m_page = nullptr;
    // Read by context(), so a test that wants another language has to change it before the page is
    // made.
    const Core::AppTexts *m_texts = &Core::englishTexts();
};

// Runs before each test function and each data row. The server comes first, as both clients need
// its address and its users.
void TestHistory::init()
{
    m_server = std::make_unique<TestSupport::KorvaneServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    QVERIFY(m_server->addUser(u"anna"_s, u"anna-password"_s));
    QVERIFY(m_server->addUser(u"boris"_s, u"boris-password"_s));
    m_anna = std::make_shared<Service::CloudClient>(m_server->apiUrl());
    TestSupport::runTask(m_anna->login(u"anna"_s, u"anna-password"_s));
    m_boris = std::make_shared<Service::CloudClient>(m_server->apiUrl());
    TestSupport::runTask(m_boris->login(u"boris"_s, u"boris-password"_s));
    // Settings and texts are set back here because the previous test may have left others, as
    // russianTexts() does.
    m_settings = Core::Settings();
    m_texts = &Core::englishTexts();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1100, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The old page went with the old window; without this openTab() would take the dangling
    // pointer for a page it can reuse.
    m_page = nullptr;
}

void TestHistory::cleanup()
{
    // The window goes first, so that its pages and dialogs still have a client and a server while
    // they are taken down.
    m_window.reset();
    // A dialog that went with the window resumes its waiting flow from the event queue.
    QCoreApplication::sendPostedEvents();
    m_anna.reset();
    m_boris.reset();
    m_server.reset();
}

// Texts and settings are passed as pointers to members, so the page has to be gone before they
// change; cleanup() sees to that.
Ui::AppContext TestHistory::context()
{
    Ui::AppContext context;
    context.texts = m_texts;
    context.settings = &m_settings;
    context.client = m_anna;
    return context;
}

// Makes and shows the page on the first call, then clicks the tab and waits until its list has
// loaded. Gives null when the list is missing or does not load in time, which callers check first.
Files::FileList *TestHistory::openTab(int tab)
{
    if (!m_page) {
        m_page = new Files::FilesPage(m_window.get());
        // A fixed day keeps the page independent of the date on which the tests run.
        m_page->setToday([] { return QDate(2026, 3, 15); });
        m_window->layout()->addWidget(m_page);
        m_page->setContext(context());
        m_window->show();
    }
    QTabBar *tabs = m_page->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    Files::FileList *list = m_page->list(tab);
    const bool loaded = list && QTest::qWaitFor([list] { return !list->state().loading; }, longWait);
    return loaded ? list : nullptr;
}

Files::FileRow *TestHistory::rowNamed(Files::FileList *list, const QString &name)
{
    // A reload may replace the rows, so the tests ask for the row again instead of keeping the
    // pointer.
    for (Files::FileRow *row : list->rows())
        if (row->file().name == name)
            return row;
    return nullptr;
}

// The version dialog on top once it has loaded that many entries, else null.
Ui::ModalDialog *TestHistory::waitForVersions(int entries)
{
    // The count alone would not do: during a reload the old rows stay visible, and the busy
    // indicator tells them from the new ones. A question on top has no such indicator, so the wait
    // also lasts until it has closed.
    QWidget *window = m_window.get();
    const bool shown = QTest::qWaitFor(
        [window, entries] {
            Ui::ModalDialog *dialog = topDialog(window);
            QWidget *busy = dialog ? dialog->findChild<QWidget *>(u"versionListBusy"_s) : nullptr;
            return busy && !busy->isVisible() && versionLines(dialog).size() == entries;
        },
        longWait);
    return shown ? topDialog(window) : nullptr;
}

void TestHistory::clickDialogOk()
{
    // The question is opened by a coroutine and may not be there right after the click that asks
    // for it.
    QTRY_VERIFY(topDialog(m_window.get()) &&
                topDialog(m_window.get())->findChild<QPushButton *>(u"dialogOk"_s));
    QTest::mouseClick(topDialog(m_window.get())->findChild<QPushButton *>(u"dialogOk"_s), Qt::LeftButton);
}

// Reads the current version as boris, straight from the server.
QByteArray TestHistory::fetch(const QString &category, const QString &name)
{
    return TestSupport::runTask(m_boris->download(category, name)).bytes;
}

// The whole way of a restore: list, refusal by the user, restore, and the file list after closing.
void TestHistory::restoreFromAFileRow()
{
    const QString name = u"Akt 2026-03.xlsx"_s;
    // The newest is on top, so row 0 is saves[2], row 1 is saves[1] and row 2 is saves[0].
    const QByteArray saves[] = {workbook("first.xlsx"), workbook("second.xlsx"), workbook("third.xlsx")};
    QVERIFY(m_server->putFile(u"akt"_s, name, saves[0], u"anna"_s));
    QVERIFY(m_server->putFile(u"akt"_s, name, saves[1], u"boris"_s));
    QVERIFY(m_server->putFile(u"akt"_s, name, saves[2], u"boris"_s));
    Files::FileList *list = openTab(0);
    QVERIFY(list);
    QTest::mouseClick(rowNamed(list, name)->findChild<QToolButton *>(u"historyButton"_s), Qt::LeftButton);

    Ui::ModalDialog *dialog = waitForVersions(3);

    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(u"versionHeading"_s)->text(), u"Versions of Akt 2026-03.xlsx"_s);
    const QStringList lines = versionLines(dialog);
    // Date and time, two spaces, the user, two spaces, a middle dot and the size.
    const QRegularExpression shape(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d  by (anna|boris)  \u00B7 5 KB$"_s);
    for (const QString &line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    // The oldest save is the only one by anna, so this proves the order of the rows.
    QVERIFY(lines.last().contains(u"by anna"_s));
    // The current version is marked and has nothing to restore.
    QCOMPARE(dialog->findChild<QLabel *>(u"versionBadge"_s)->text(), u"Current"_s);
    QVERIFY(!entryButton(dialog, 0, u"versionRestore"_s)->isVisible());
    QVERIFY(entryButton(dialog, 2, u"versionRestore"_s)->isVisible());
    TestSupport::screenshot(m_window.get(), u"history-dialog"_s, m_settings.color);

    // Restore asks first; Cancel changes nothing.
    QTest::mouseClick(entryButton(dialog, 2, u"versionRestore"_s), Qt::LeftButton);
    // The click only starts the flow; the question is there once something other than the history
    // dialog is on top.
    QTRY_VERIFY(topDialog(m_window.get()) != dialog);
    TestSupport::screenshot(m_window.get(), u"history-restore-question"_s, m_settings.color);
    QTest::mouseClick(topDialog(m_window.get())->findChild<QPushButton *>(u"dialogCancel"_s), Qt::LeftButton);
    // The same dialog again: the question has closed and the history has stayed open behind it.
    QTRY_COMPARE(topDialog(m_window.get()), dialog);
    QVERIFY(fetch(u"akt"_s, name) == saves[2]);

    QTest::mouseClick(entryButton(dialog, 2, u"versionRestore"_s), Qt::LeftButton);
    clickDialogOk();
    // Four, not three: the restored content becomes a new current version and the three saves stay
    // below it.
    dialog = waitForVersions(4);
    QVERIFY(dialog);
    QTRY_COMPARE(TestSupport::messageShown(m_window.get()), u"The version is restored."_s);
    TestSupport::screenshot(m_window.get(), u"history-restored"_s, m_settings.color);
    // The reloaded list is as tall as its rows, not squeezed to the height it had while they came.
    QVERIFY(dialog->findChild<QScrollArea *>(u"versionScroll"_s)->height() >= 4 * 48);
    QVERIFY(fetch(u"akt"_s, name) == saves[0]);
    // The top row was by boris until now, so anna's name shows that the restore counts as hers.
    QVERIFY(versionLines(dialog).first().contains(u"by anna"_s));

    // Closing it reloads the list, which shows who restored it.
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"versionClose"_s), Qt::LeftButton);
    QTRY_VERIFY(!topDialog(m_window.get()));
    // Both sides are read anew on each try, as the row may be replaced by the reload. The category
    // holds one file, so value(0) is this one.
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(list, name)->file().hash,
                              TestSupport::runTask(m_boris->listFiles(u"akt"_s)).value(0).hash, longWait);
    QCOMPARE(rowNamed(list, name)->file().updatedBy, u"anna"_s);
}

// boris takes the lock after the dialog has loaded, so the window does not know of it and the
// refusal has to come from the server.
void TestHistory::restoreRefusedWhileAnotherUserHoldsTheFile()
{
    const QString name = u"Leftover 2026-03.xlsx"_s;
    QVERIFY(m_server->putFile(u"ostatok"_s, name, workbook("first.xlsx"), u"anna"_s));
    QVERIFY(m_server->putFile(u"ostatok"_s, name, workbook("second.xlsx"), u"anna"_s));
    Files::FileList *list = openTab(1);
    QVERIFY(list);
    QTest::mouseClick(rowNamed(list, name)->findChild<QToolButton *>(u"historyButton"_s), Qt::LeftButton);
    // Row 0 is second.xlsx, the current version, and row 1 is first.xlsx.
    Ui::ModalDialog *dialog = waitForVersions(2);
    QVERIFY(dialog);
    TestSupport::runTask(m_boris->lock(u"ostatok"_s, name));
    QTest::mouseClick(entryButton(dialog, 1, u"versionRestore"_s), Qt::LeftButton);
    clickDialogOk();
    // The message is waited for first, since two rows are listed both before and after the
    // refusal.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()),
                              u"boris has this file open right now. Try again when they close it."_s,
                              longWait);
    dialog = waitForVersions(2);
    QVERIFY(dialog);
    // The current version is still the one from before the attempt.
    QVERIFY(fetch(u"ostatok"_s, name) == workbook("second.xlsx"));
}

// Saves the older of two versions and checks the proposed name, the written bytes and that nothing
// else changed.
void TestHistory::saveAKeptVersionToPc()
{
    const QString name = u"Akt 2026-02.xlsx"_s;
    QVERIFY(m_server->putFile(u"akt"_s, name, workbook("first.xlsx"), u"anna"_s));
    QVERIFY(m_server->putFile(u"akt"_s, name, workbook("second.xlsx"), u"anna"_s));
    Files::FileList *list = openTab(0);
    QVERIFY(list);
    QTest::mouseClick(rowNamed(list, name)->findChild<QToolButton *>(u"historyButton"_s), Qt::LeftButton);
    Ui::ModalDialog *dialog = waitForVersions(2);
    QVERIFY(dialog);
    QTest::mouseClick(entryButton(dialog, 1, u"versionSaveToPc"_s), Qt::LeftButton);
    QFileDialog *chooser = nullptr;
    // The chooser opens after the download has finished, hence the long wait.
    QTRY_VERIFY_WITH_TIMEOUT((chooser = m_window->findChild<QFileDialog *>(u"saveExcelDialog"_s)), longWait);
    // Offered under a name that says which version it is, as Windows allows names.
    const QString proposed = chooser->selectedFiles().value(0);
    // The time is written with a dash, as in "Akt 2026-02 (2026-03-15 14-05).xlsx", because a
    // colon is not allowed there.
    QVERIFY2(QRegularExpression(u"/Akt 2026-02 \\(\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d\\)\\.xlsx$"_s)
                 .match(proposed)
                 .hasMatch(),
             qPrintable(proposed));
    QTemporaryDir folder;
    chooser->setDirectory(folder.path());
    // This field belongs to Qt's own file dialog; a dialog of the system would have no such child.
    auto *nameField = chooser->findChild<QLineEdit *>(u"fileNameEdit"_s);
    QVERIFY(nameField);
    nameField->selectAll();
    QTest::keyClicks(nameField, u"older.xlsx"_s);
    // Called through QDialog because done() is protected in QFileDialog. It accepts the typed name
    // without looking for the button.
    static_cast<QDialog *>(chooser)->done(QDialog::Accepted);
    const QString target = folder.filePath(u"older.xlsx"_s);
    // Writing goes on after the chooser has closed, so the file may appear a little later.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), longWait);
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Row 1 was clicked, so the bytes have to be those of the first save, not of the current
    // version.
    QVERIFY(written.readAll() == workbook("first.xlsx"));
    // Saving a copy here leaves the dialog open and the server alone.
    QCOMPARE(topDialog(m_window.get()), dialog);
    QVERIFY(fetch(u"akt"_s, name) == workbook("second.xlsx"));
}

// The tab's index goes with the category it shows; the leftover tab stands for "ostatok".
void TestHistory::recentlyDeletedInEachTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("category");
    QTest::newRow("akt") << 0 << u"akt"_s;
    QTest::newRow("leftover") << 1 << u"ostatok"_s;
    QTest::newRow("reports") << 2 << u"reports"_s;
}

// Runs once for each row of the data function, each time with a new server.
void TestHistory::recentlyDeletedInEachTab()
{
    QFETCH(int, tab);
    QFETCH(QString, category);
    const QByteArray bytes = workbook("second.xlsx");
    // Two files, so that after the deletion the tab still has one row and the restore is seen as a
    // change from one to two.
    QVERIFY(m_server->putFile(category, u"Old.xlsx"_s, bytes, u"anna"_s));
    QVERIFY(m_server->putFile(category, u"Kept.xlsx"_s, workbook("first.xlsx"), u"anna"_s));
    TestSupport::runTask(m_boris->deleteFile(category, u"Old.xlsx"_s));
    Files::FileList *list = openTab(tab);
    QVERIFY(list);
    QCOMPARE(list->rows().size(), 1);

    QTest::mouseClick(list->findChild<QPushButton *>(u"recentlyDeletedButton"_s), Qt::LeftButton);
    Ui::ModalDialog *dialog = waitForVersions(1);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(u"versionHeading"_s)->text(), u"Recently deleted"_s);
    QCOMPARE(dialog->findChild<QLabel *>(u"versionTitle"_s)->text(), u"Old.xlsx"_s);
    QVERIFY2(versionLines(dialog).first().startsWith(u"Deleted "_s),
             qPrintable(versionLines(dialog).first()));
    // anna saved the file and boris deleted it; the line has to name the one who deleted it.
    QVERIFY(versionLines(dialog).first().contains(u"by boris"_s));
    // The picture's name is the same for each tab, so one tab takes it.
    if (tab == 0)
        TestSupport::screenshot(m_window.get(), u"history-recently-deleted"_s, m_settings.color);

    QTest::mouseClick(entryButton(dialog, 0, u"versionRestore"_s), Qt::LeftButton);
    // The message follows the click directly, as bringing back a deleted file asks no question.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()), u"Restored: Old.xlsx"_s, longWait);
    // The deleted list is loaded again after the restore and is now empty, which brings up the
    // text checked below.
    dialog = waitForVersions(0);
    QVERIFY(dialog);
    QVERIFY(dialog->findChild<QLabel *>(u"versionEmpty"_s)->isVisible());
    QCOMPARE(dialog->findChild<QLabel *>(u"versionEmpty"_s)->text(), u"No files were deleted recently."_s);
    if (tab == 0)
        TestSupport::screenshot(m_window.get(), u"history-recently-deleted-empty"_s, m_settings.color);
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Closing the dialog after a restore makes the page load its list again, and the file is back
    // beside the kept one.
    QTRY_COMPARE_WITH_TIMEOUT(list->rows().size(), 2, longWait);
    QVERIFY(fetch(category, u"Old.xlsx"_s) == bytes);
}

// The list was read a while ago; boris has changed what is deleted since. Restore brings back the file
// shown or nothing, and the list then shows what is deleted now.
void TestHistory::aStaleRecentlyDeletedListBringsBackNothingElse()
{
    const QString november = u"Leftover 2026-11.xlsx"_s;
    const QString december = u"Leftover 2026-12.xlsx"_s;
    QVERIFY(m_server->putFile(u"ostatok"_s, november, workbook("first.xlsx"), u"anna"_s));
    QVERIFY(m_server->putFile(u"ostatok"_s, december, workbook("second.xlsx"), u"boris"_s));
    // November is the one deleted file when the dialog opens, so it is row 0.
    TestSupport::runTask(m_anna->deleteFile(u"ostatok"_s, november));
    Files::FileList *list = openTab(1);
    QVERIFY(list);
    QTest::mouseClick(list->findChild<QPushButton *>(u"recentlyDeletedButton"_s), Qt::LeftButton);
    Ui::ModalDialog *dialog = waitForVersions(1);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(u"versionTitle"_s)->text(), november);

    // The dialog stays open with the old list from here on. On the server December takes
    // November's place as the one deleted file, so the index 0 would now mean a different file.
    const qint64 novemberId = TestSupport::runTask(m_boris->deletedFiles(u"ostatok"_s)).value(0).id;
    TestSupport::runTask(m_boris->undelete(u"ostatok"_s, november, novemberId));
    TestSupport::runTask(m_boris->deleteFile(u"ostatok"_s, december));
    // The row still says November. Its name and id are sent, so the server finds nothing to bring
    // back and leaves December alone.
    QTest::mouseClick(entryButton(dialog, 0, u"versionRestore"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()),
                              u"The file is not on the server (maybe someone deleted it)."_s, longWait);
    // The number of rows is 1 before and after the reload, so waitForVersions(1) cannot tell the
    // two lists apart; the title can. It is empty while no row is on top.
    const auto firstTitle = [this] {
        Ui::ModalDialog *top = topDialog(m_window.get());
        const QLabel *title = top ? top->findChild<QLabel *>(u"versionTitle"_s) : nullptr;
        return title ? title->text() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(firstTitle(), december, longWait);
    dialog = waitForVersions(1);
    QVERIFY(dialog);
    // The one file listed is November, which boris brought back.
    QVERIFY2(TestSupport::runTask(m_boris->listFiles(u"ostatok"_s)).size() == 1, "December stays deleted");

    // Meanwhile a new December is made: its deleted namesake is refused, and no longer listed.
    QVERIFY(m_server->putFile(u"ostatok"_s, december, workbook("third.xlsx"), u"boris"_s));
    QTest::mouseClick(entryButton(dialog, 0, u"versionRestore"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()),
                              u"A file with this name already exists."_s, longWait);
    // The reload after the refusal leaves no row, as a file of that name exists again.
    dialog = waitForVersions(0);
    QVERIFY(dialog);
    // The new December is untouched by the attempt.
    QVERIFY(fetch(u"ostatok"_s, december) == workbook("third.xlsx"));
}

// A restore made from inside the editor while it holds unsaved changes, and what the next save
// does about it.
void TestHistory::theMenuEditorsHistoryThenItsSaveMeetsTheConflict()
{
    QVERIFY(m_server->putFile(u"menu"_s, u"menu.xlsx"_s, workbook("first.xlsx"), u"boris"_s));
    QVERIFY(m_server->putFile(u"menu"_s, u"menu.xlsx"_s, workbook("second.xlsx"), u"boris"_s));
    auto *page = new Editor::SheetEditorPage(context(), u"menu"_s, u"menu.xlsx"_s, m_window.get());
    m_window->layout()->addWidget(page);
    m_window->show();
    m_window->activateWindow();
    // Keys go to the focus widget, and without an active window there would be none.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Editor::SheetEditor *editor = page->editor();
    // The click and the typing below need a loaded sheet whose lock is held.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading && editor->state().lockHeld, longWait);

    // An unsaved edit, as a person types it.
    Editor::SheetGrid *grid = editor->grid();
    // The third row in the first column, counted from 0.
    const QModelIndex cell = grid->model()->index(2, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    // The first key opens the cell's text box; the rest go where the focus is then.
    for (const QChar ch : u"Eggs"_s)
        QTest::keyClicks(QApplication::focusWidget(), QString(ch));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // From here on a reload would lose something, which is what makes the editor ask later.
    QTRY_VERIFY(editor->isDirty());

    QTest::mouseClick(editor->findChild<QPushButton *>(u"editorHistory"_s), Qt::LeftButton);
    // A QPointer, because the test checks further down that the dialog has really been destroyed.
    QPointer<Ui::ModalDialog> dialog = waitForVersions(2);
    QVERIFY(dialog);
    TestSupport::screenshot(m_window.get(), u"history-from-the-editor"_s, m_settings.color);
    // The editor's own window holds the lock, so the restore goes through.
    QTest::mouseClick(entryButton(dialog, 1, u"versionRestore"_s), Qt::LeftButton);
    clickDialogOk();
    // The two saves and the restored version on top of them.
    dialog = waitForVersions(3);
    QVERIFY(dialog);
    QVERIFY(fetch(u"menu"_s, u"menu.xlsx"_s) == workbook("first.xlsx"));
    // Closing lets showFileHistory() complete with true, and that answer leads the editor to its
    // question.
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"versionClose"_s), Qt::LeftButton);

    // With unsaved changes the editor asks before reloading, and the question has the keyboard:
    // Escape keeps the changes. The save then meets the conflict, which names the user's own restore.
    QTRY_VERIFY(topDialog(m_window.get()) &&
                topDialog(m_window.get())->findChild<QLabel *>(u"askYesNoQuestion"_s));
    // Also a QPointer, so that the test can see the question go after Escape.
    QPointer<Ui::ModalDialog> question = topDialog(m_window.get());
    QCOMPARE(
        question->findChild<QLabel *>(u"askYesNoQuestion"_s)->text(),
        u"The version you restored is the current one now. Load it? Your unsaved changes here will be lost."_s);
    QCOMPARE(question->findChild<QPushButton *>(u"dialogCancel"_s)->text(), u"Keep editing"_s);
    QCOMPARE(question->findChild<QPushButton *>(u"dialogOk"_s)->text(), u"Reload"_s);
    QTRY_VERIFY(!dialog); // the history dialog is gone for good, and did not take the keyboard back
    // Sent to the window and not to the question, so the key takes the way of a real one and
    // arrives only if the question has the focus.
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY(!question);
    // No other dialog may follow the refused reload.
    QVERIFY(!topDialog(m_window.get()));
    QVERIFY(editor->isDirty());
    // The editor still works on the version from before the restore, while the server has
    // first.xlsx as the current one.
    QTest::mouseClick(editor->findChild<QPushButton *>(u"editorSave"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(topDialog(m_window.get()) &&
                                 topDialog(m_window.get())->findChild<QLabel *>(u"conflictQuestion"_s),
                             longWait);
    QVERIFY(topDialog(m_window.get())
                ->findChild<QLabel *>(u"conflictQuestion"_s)
                ->text()
                .startsWith(u"You restored another version of this file while editing it."_s));
    QTest::mouseClick(topDialog(m_window.get())->findChild<QPushButton *>(u"conflictCancel"_s),
                      Qt::LeftButton);
    // The save has to be over before the bytes are read, or the check could come too early.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    QVERIFY2(fetch(u"menu"_s, u"menu.xlsx"_s) == workbook("first.xlsx"), "nothing is overwritten unasked");
}

// Whether the whole widget is inside the dialog's card and drawn, not cut off by the window.
static bool wholeInCard(QWidget *widget, Ui::ModalDialog *dialog)
{
    // The widget's place in the card's own coordinates, so that it can be compared with the card's
    // rectangle.
    const QRect inCard(widget->mapTo(dialog->card(), QPoint()), widget->size());
    // Three checks: inside the card, not clipped by the scroll area or the window, and the card
    // itself ending before the dialog's right edge. The first alone would accept a button that is
    // scrolled out of view.
    return dialog->card()->rect().contains(inCard) &&
           widget->visibleRegion().boundingRect().size() == widget->size() &&
           dialog->card()->geometry().right() < dialog->width();
}

void TestHistory::longNamesInANarrowWindowKeepTheButtonsInView()
{
    // Both names are far wider than the list, one with digits at its end and one in Cyrillic
    // letters.
    const QString name = QString(130, u'W') + u" 2026-03.xlsx"_s;
    const QString gone = u"Leftover "_s + QString(120, u'Ж') + u".xlsx"_s;
    QVERIFY(m_server->putFile(u"ostatok"_s, name, workbook("first.xlsx"), u"anna"_s));
    // Enough versions that the list scrolls.
    for (int save = 0; save < 4; ++save) {
        QVERIFY(m_server->putFile(u"ostatok"_s, name, workbook("second.xlsx"), u"boris"_s));
        QVERIFY(m_server->putFile(u"ostatok"_s, name, workbook("third.xlsx"), u"anna"_s));
    }
    QVERIFY(m_server->putFile(u"ostatok"_s, gone, workbook("first.xlsx"), u"anna"_s));
    TestSupport::runTask(m_anna->deleteFile(u"ostatok"_s, gone));
    // Leaves 600 - 80 = 520 for the list, less than its full width of 560.
    m_window->resize(600, 600);
    Files::FileList *list = openTab(1);
    QVERIFY(list);

    QTest::mouseClick(list->findChild<QPushButton *>(u"recentlyDeletedButton"_s), Qt::LeftButton);
    Ui::ModalDialog *dialog = waitForVersions(1);
    QVERIFY(dialog);
    // A long name must not push the window wider; otherwise the checks below would pass for the
    // wrong reason.
    QTRY_COMPARE(m_window->width(), 600);
    // Once laid out.
    for (const char *button : {"versionRestore", "versionSaveToPc"})
        QTRY_VERIFY2(wholeInCard(entryButton(dialog, 0, QString::fromLatin1(button)), dialog), button);
    auto *title = dialog->findChild<QLabel *>(u"versionTitle"_s);
    // Grabbing paints the label, so the tooltip is read after the text has been laid out at its
    // final width.
    title->grab();
    QCOMPARE(title->toolTip(), gone);
    TestSupport::screenshot(m_window.get(), u"history-recently-deleted-long-name"_s, m_settings.color);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!topDialog(m_window.get()));

    QTest::mouseClick(rowNamed(list, name)->findChild<QToolButton *>(u"historyButton"_s), Qt::LeftButton);
    // The current version and the eight kept ones.
    dialog = waitForVersions(9);
    QVERIFY(dialog);
    auto *heading = dialog->findChild<QLabel *>(u"versionHeading"_s);
    heading->grab();
    QCOMPARE(heading->toolTip(), u"Versions of "_s + name);
    // Row 1 is the first that shows Restore, as the current version on row 0 has it hidden.
    QTRY_VERIFY(wholeInCard(entryButton(dialog, 1, u"versionRestore"_s), dialog));
    // Save to PC stands in one column, on the current row too.
    const auto xOf = [dialog](int entry) {
        // Measured in the card, so that rows at different heights can be compared by their x
        // alone.
        QToolButton *save = entryButton(dialog, entry, u"versionSaveToPc"_s);
        return save->mapTo(dialog->card(), QPoint()).x();
    };
    // This holds because the hidden Restore button on row 0 keeps its space; without that, Save to
    // PC would move to the right there.
    QCOMPARE(xOf(0), xOf(1));
    TestSupport::screenshot(m_window.get(), u"history-dialog-long-name"_s, m_settings.color);
}

void TestHistory::russianTexts()
{
    // Set before openTab(), which hands the texts to the page when it makes it.
    m_texts = &Core::russianTexts();
    QVERIFY(m_server->putFile(u"akt"_s, u"Акт 2026-03.xlsx"_s, workbook("first.xlsx"), u"anna"_s));
    QVERIFY(m_server->putFile(u"akt"_s, u"Акт 2026-03.xlsx"_s, workbook("second.xlsx"), u"boris"_s));
    // boris saved last and anna deletes, so the name in the line below tells the two apart.
    TestSupport::runTask(m_anna->deleteFile(u"akt"_s, u"Акт 2026-03.xlsx"_s));
    Files::FileList *list = openTab(0);
    QVERIFY(list);
    QCOMPARE(list->findChild<QPushButton *>(u"recentlyDeletedButton"_s)->text(), u"Недавно удалённые"_s);
    QTest::mouseClick(list->findChild<QPushButton *>(u"recentlyDeletedButton"_s), Qt::LeftButton);
    Ui::ModalDialog *dialog = waitForVersions(1);
    QVERIFY(dialog);
    QVERIFY2(versionLines(dialog).first().startsWith(u"Удалён "_s), qPrintable(versionLines(dialog).first()));
    // The Russian line puts a dash before the name where the English one has "by".
    QVERIFY(versionLines(dialog).first().contains(u"\u2014 anna  \u00B7 5 КБ"_s));
    QCOMPARE(dialog->findChild<QPushButton *>(u"versionClose"_s)->text(), u"Закрыть"_s);
    TestSupport::screenshot(m_window.get(), u"history-recently-deleted-ru"_s, m_settings.color);
    QTest::mouseClick(entryButton(dialog, 0, u"versionRestore"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()), u"Восстановлен: Акт 2026-03.xlsx"_s,
                              longWait);
    QTest::keyClick(topDialog(m_window.get()), Qt::Key_Escape);
    // The deleted file was the only one in the tab, so one row means that it is back.
    QTRY_COMPARE_WITH_TIMEOUT(list->rows().size(), 1, longWait);
    QCOMPARE(list->rows().first()->findChild<QToolButton *>(u"historyButton"_s)->toolTip(), u"История"_s);
    QTest::mouseClick(list->rows().first()->findChild<QToolButton *>(u"historyButton"_s), Qt::LeftButton);
    // Both saves are still there: deleting and bringing back the file neither lost a version nor
    // added one.
    dialog = waitForVersions(2);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(u"versionHeading"_s)->text(), u"Версии файла Акт 2026-03.xlsx"_s);
    QCOMPARE(dialog->findChild<QLabel *>(u"versionBadge"_s)->text(), u"Текущая"_s);
    TestSupport::screenshot(m_window.get(), u"history-dialog-ru"_s, m_settings.color);
}

// Supplies main() with the application object that widgets need. The moc file follows because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
