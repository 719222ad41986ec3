// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"
#include "app/core/cloudexception.h"
#include "app/core/settings.h"
#include "app/files/editoroverlay.h"
#include "app/files/filelist.h"
#include "app/files/filerow.h"
#include "app/files/filespage.h"
#include "app/files/newmonthfilebutton.h"
#include "app/service/cloudclient.h"
#include "app/service/filenames.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/signedinusers.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/dialogs.h"
#include "app/ui/elidinglabel.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/messagearea.h"
#include "app/ui/theme.h"
#include "xlsx/workbook.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::longWait;

namespace {

// The day that init() sets as today. Expected names in many tests follow from it: the current
// month is January 2026, and the menu offers November 2025, December 2025 and February 2026.
const QDate fifteenthOfJanuary(2026, 1, 15);
// Expected both when Anna opens a file that Boris holds and when she renames one, so a test can
// use it as proof that a request reached the service.
const QString lockedMessage = u"boris has this file open right now. Try again when they close it."_s;

// The values are tab positions: showTab() passes them to tabRect() and to the page's list(). Their
// order must stay that of the tab bar.
enum Tab
{
    AktTab,
    LeftoverTab,
    ReportsTab
};

QByteArray workbookBytes()
{
    // FILES_TEST_DATA has to be a string literal, because it is joined to the file name at compile
    // time.
    QFile file(QStringLiteral(FILES_TEST_DATA "/first.xlsx"));
    // A file that cannot be opened gives empty bytes instead of an error here; initTestCase()
    // checks for that once, before any test uploads them.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A one-sheet workbook of texts and numbers (an invalid QVariant leaves the cell out).
QByteArray sheetBytes(const QList<QVariantList> &rows)
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    for (std::uint32_t row = 0; row < std::uint32_t(rows.size()); ++row)
        for (std::uint32_t column = 0; column < std::uint32_t(rows[row].size()); ++column) {
            const QVariant &value = rows[row][column];
            if (value.typeId() == QMetaType::QString)
                book.sheet(0).setText(row, column, value.toString().toStdString());
            else if (value.isValid())
                book.sheet(0).setNumber(row, column, value.toDouble());
        }
    const std::string bytes = book.save();
    // The length is passed along because a workbook is a ZIP archive and may contain zero bytes.
    // QByteArray makes its own copy, so the local string may go.
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// A stored number, whole or not; NaN for anything else.
double numberAt(const xlsx::Sheet &sheet, std::uint32_t row, std::uint32_t column)
{
    // A number may come back as a double or as a 64-bit integer. Both are accepted, so a test can
    // expect 1.0 without knowing how the cell was read.
    const std::optional<xlsx::CellValue> value = sheet.valueAt(row, column);
    if (value && std::holds_alternative<double>(*value))
        return std::get<double>(*value);
    if (value && std::holds_alternative<std::int64_t>(*value))
        return double(std::get<std::int64_t>(*value));
    // NaN equals no expected number, so an empty cell or a text fails the comparison instead of
    // passing as zero.
    return std::nan("");
}

QStringList namesOf(const QList<Service::CloudFile> &files)
{
    QStringList names;
    for (const Service::CloudFile &file : files)
        names.append(file.name);
    return names;
}

// Reads the labels, so it tests what the rows display, in display order. rowNamed() goes by the
// file data behind the row instead.
QStringList rowNames(const Files::FileList *list)
{
    QStringList names;
    for (const Files::FileRow *row : list->rows())
        names.append(row->findChild<QLabel *>(u"fileName"_s)->text());
    return names;
}

// Returns null when no row has this name. Tests look a row up again after a reload instead of
// relying on a pointer taken before it.
Files::FileRow *rowNamed(const Files::FileList *list, const QString &name)
{
    for (Files::FileRow *row : list->rows())
        if (row->file().name == name)
            return row;
    return nullptr;
}

void clickIn(Files::FileRow *row, const char *button)
{
    // Object names such as openButton are the same in the different rows, so the search has to
    // start at the row and not at the list.
    QTest::mouseClick(row->findChild<QToolButton *>(QString::fromLatin1(button)), Qt::LeftButton);
}

// Whether the widget as drawn has the lock's orange anywhere.
bool showsOrange(QWidget *widget)
{
    // grab() paints the widget into an image, so the check covers the colour really drawn and not
    // only a style property.
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The ranges are wide enough for an orange that is blended at the glyph's edges. White
            // and grey fail, since their blue is as high as their red, and a single matching pixel
            // is enough.
            if (c.red() > 200 && c.green() > 110 && c.green() < 180 && c.blue() < 60)
                return true;
        }
    return false;
}

} // namespace

// Drives the whole page with clicks and keys against a server that init() sets up anew for each
// test row. A test usually puts files on the server first, then opens the page, waits for the list
// to load, acts, and waits for the result. The page works through Anna's client, while Boris's
// client plays the other user who holds locks. Files put on the server directly stay unknown to
// the page until a list loads again.
class TestFilesPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void iconsAreLigatures();
    void tabsAndTheirButtons();
    void rowsInServiceOrder();
    void listsKeepTheirStateAcrossTabs();
    void rowLines();
    void longNamesKeepTheButtonsInView();
    void theButtonsWrapInAHalfScreenWindow_data();
    void theButtonsWrapInAHalfScreenWindow();
    void openHeldByAnotherUser();
    void anAdministratorReleasesALock();
    void closingTheEditorReloadsItsTab();
    void theSheetEditorOverTheWindow();
    void aDoubleClickOpensOneEditor();
    void theKeyboardOpensAFocusedRow();
    void theKeyboardStaysOnItsFileAfterASave();
    void renameThatSendsNothing_data();
    void renameThatSendsNothing();
    void renameOutcomes_data();
    void renameOutcomes();
    void deleteAsks_data();
    void deleteAsks();
    void saveToPc_data();
    void saveToPc();
    void failedReloadKeepsTheList();
    void expiredLoginEndsIt();
    void pageGoneDuringAWait_data();
    void pageGoneDuringAWait();
    void monthMenuOn_data();
    void monthMenuOn();
    void monthFiles();
    void monthFileFromTheMonthBefore_data();
    void monthFileFromTheMonthBefore();
    void monthFileWithoutTemplate();
    void screenshots_data();
    void screenshots();

private:
    // With a stand-in editor unless realEditor.
    Files::FilesPage *openPage(bool realEditor = false);
    // Gives the list only after the click on its tab, because the lists of the second and third
    // tabs do not exist before their first visit.
    Files::FileList *showTab(Tab tab);
    void waitLoaded(Files::FileList *list);
    void put(const QString &category, const QString &name, const QString &user = {});
    void lockAsBoris(const QString &category, const QString &name);
    void answerText(const QString &text);
    void clickDialogButton(const char *name);
    void chooseFromMonthMenu(Files::FileList *list, int entry, QStringList *entries = nullptr);

    std::unique_ptr<TestSupport::KorvaneServer> m_server;
    // Shared with the page through its context, and also used by the tests to ask the service
    // directly. anAdministratorReleasesALock() swaps in another client before the page is opened.
    std::shared_ptr<Service::CloudClient> m_anna;
    std::shared_ptr<Service::CloudClient> m_boris;
    // The page's context points at this object, so it has to live as long as the page does.
    Core::Settings m_settings;
    // Owns the page and what is shown over it. Resetting it takes all of them away.
    std::unique_ptr<QWidget> m_window;
    // A plain pointer to a child of m_window. It must not be used once the window is reset or a
    // test has deleted the page.
    Files::FilesPage *m_page = nullptr;
    // Read by openPage(), so a test sets it beforehand. A page that is already open needs a new
    // setContext() call to change its language.
    const Core::AppTexts *m_texts = &Core::englishTexts();
    // Read through the function given to setToday(), so a test can move the date while the page is
    // open, as monthFiles() does.
    QDate m_today = fifteenthOfJanuary;
    QStringList m_editorsOpened;
    QPointer<QWidget> m_editor;
    // A counter and not a flag, so that a test can see a second request report the expired login
    // again.
    int m_loginExpired = 0;
};

void TestFilesPage::initTestCase()
{
    // The platform has to be named by the environment, so that a run does not depend on the one Qt
    // would choose by itself.
    QVERIFY(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    // Without the test workbook the uploads below would carry empty bytes, so the run stops here
    // with a clear cause.
    QVERIFY(!workbookBytes().isEmpty());
    // The rows take their looks from the theme, as in the program.
    Ui::applyTheme(Ui::colorFromName(u"blue"_s));
}

void TestFilesPage::init()
{
    TestSupport::SignedInUsers users = TestSupport::signInAnnaAndBoris();
    // When a check fails in init(), Qt Test does not run the test function, so the tests can count
    // on two signed-in users.
    QVERIFY2(users.failure.isEmpty(), qPrintable(users.failure));
    m_server = std::move(users.server);
    m_anna = std::move(users.anna);
    m_boris = std::move(users.boris);
    // Only the akt category gets a template. monthFileWithoutTemplate() relies on ostatok having
    // none, and the tests that need one upload it themselves.
    QVERIFY(m_server->putFile(u"templates"_s, u"akt.xlsx"_s, workbookBytes()));
    // Starting from default settings drops the role and the colour that an earlier test may have
    // set.
    m_settings = Core::Settings();
    m_settings.token = m_anna->token();
    m_settings.username = u"anna"_s;
    m_texts = &Core::englishTexts();
    m_today = fifteenthOfJanuary;
    m_editorsOpened.clear();
    m_loginExpired = 0;
    // The window stays empty and hidden until openPage(), so a test can choose its size and fill
    // the server before the first list loads.
    m_window = std::make_unique<QWidget>();
    m_window->resize(1100, 720);
    m_page = nullptr;
}

void TestFilesPage::cleanup()
{
    // The order matters: the page in the window uses the settings and Anna's client, and both
    // clients talk to the server. Each goes before what it depends on.
    m_window.reset();
    m_anna.reset();
    m_boris.reset();
    m_server.reset();
}

Files::FilesPage *TestFilesPage::openPage(bool realEditor)
{
    // The page becomes a child of the window and is deleted with it, so nobody deletes m_page
    // except a test that wants the page gone early.
    m_page = new Files::FilesPage(m_window.get());
    // Today and the editor factory are set before setContext() hands over the client, so they are
    // in place before the page can ask the service for anything.
    m_page->setToday([this] { return m_today; });
    // A stand-in for the sheet editor: a page that closes when it is deleted, as the real one does.
    if (!realEditor)
        m_page->setEditorFactory(
            [this](const Ui::AppContext &, const QString &category, const QString &name) {
                // Recorded when the editor is made, which may be a little before it is visible.
                // Tests that need it on screen wait for that separately.
                m_editorsOpened.append(category + u'/' + name);
                // Created without a parent and handed to the page, which puts it over the window.
                // No test deletes it except to close it.
                auto *editor = new QLabel(name);
                editor->setObjectName(u"standInEditor"_s);
                m_editor = editor;
                return editor;
            });
    auto *layout = new QVBoxLayout(m_window.get());
    // Without margins the page gets the full width of the window, which the tests of narrow
    // windows count on.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    Ui::AppContext context;
    context.texts = m_texts;
    context.settings = &m_settings;
    // The same client object as the tests use. pageGoneDuringAWait() needs this, because its own
    // request then queues behind the page's.
    context.client = m_anna;
    context.onLoginExpired = [this] { ++m_loginExpired; };
    m_page->setContext(context);
    m_window->show();
    return m_page;
}

Files::FileList *TestFilesPage::showTab(Tab tab)
{
    QTabBar *tabs = m_page->tabBar();
    // A real click at the middle of the tab, so the tab bar's own handling creates and shows the
    // list as it does for a user.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    return m_page->list(tab);
}

void TestFilesPage::waitLoaded(Files::FileList *list)
{
    // A failed check in this helper returns from the helper only; the test that called it goes on,
    // though it is marked as failed.
    QVERIFY(list);
    // Waits for the end of a load, not for its success: a failure clears the flag too. A new list
    // counts as loading from the start, and Refresh sets the flag within the click, so calling
    // this right after either cannot return too early.
    QTRY_VERIFY_WITH_TIMEOUT(!list->state().loading, longWait);
}

void TestFilesPage::put(const QString &category, const QString &name, const QString &user)
{
    // Writes on the server itself, past both clients. The user becomes the writer shown in the
    // row; without one the row has no "by" part. Putting an existing name again makes it the
    // newest file.
    QVERIFY2(m_server->putFile(category, name, workbookBytes(), user), qPrintable(m_server->errorText()));
}

void TestFilesPage::lockAsBoris(const QString &category, const QString &name)
{
    // Takes the lock, or renews it when Boris holds it already. A refusal comes out as a
    // CloudException, which some tests catch as proof that someone else holds the file; elsewhere
    // it fails the test.
    TestSupport::runTask(m_boris->lock(category, name));
}

void TestFilesPage::answerText(const QString &text)
{
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(m_window.get());
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(u"askTextField"_s);
    QVERIFY(field);
    // The rename dialog opens with the current name filled in. Selecting and deleting it first
    // also covers an empty answer, for which keyClicks() types nothing and would leave the old
    // name.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

void TestFilesPage::clickDialogButton(const char *name)
{
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(m_window.get());
    QVERIFY(dialog);
    // The buttons go by object name (dialogOk, dialogCancel, dialogChoice0), so the tests work in
    // both languages.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QString::fromLatin1(name)), Qt::LeftButton);
}

// Opens the drop-down as a user does, notes its entries and picks one (or none when entry < 0).
// The menu runs its own loop while it is open, so it is answered by a queued call.
void TestFilesPage::chooseFromMonthMenu(Files::FileList *list, int entry, QStringList *entries)
{
    QMenu *menu = list->monthButton()->menu();
    // Queued before the click, because the click returns only once the menu has closed. The menu
    // is the timer's context, so the call is dropped if the menu goes away first.
    QTimer::singleShot(0, menu, [entries, menu, entry] {
        for (QAction *action : menu->actions())
            if (entries)
                entries->append(action->text());
        // Entries count from 0, oldest month first: on 15 January 2026 entry 1 is December 2025
        // and entry 2 is February 2026. A negative entry only reads the texts.
        if (entry >= 0)
            menu->actions().at(entry)->trigger();
        menu->close();
    });
    QTest::mouseClick(list->monthButton()->menuButton(), Qt::LeftButton);
    QTRY_VERIFY(!menu->isVisible());
}

void TestFilesPage::iconsAreLigatures()
{
    // A name the font does not know would show as its letters.
    for (const QString &name :
         {u"lock"_s, u"grid_on"_s, u"edit"_s, u"download"_s, u"drive_file_rename_outline"_s, u"delete"_s,
          u"refresh"_s, u"add"_s, u"arrow_drop_down"_s}) {
        // Shapes the icon's name with the icon font. When the font knows the name, its letters
        // merge into one glyph, so "edit" gives one glyph and not four.
        QTextLayout layout(name, Ui::materialIconFont(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        // A single run means that one font drew the whole name; letters taken from a fallback font
        // would add runs.
        QCOMPARE(runs.size(), 1);
        QVERIFY2(runs.first().glyphIndexes().size() == 1, qPrintable(name));
    }
}

void TestFilesPage::tabsAndTheirButtons()
{
    openPage();
    QTabBar *tabs = m_page->tabBar();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    const QStringList labels{tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)};
    QCOMPARE(labels, (QStringList{u"Akt"_s, u"Leftover"_s, u"Reports"_s}));
    // Only the first list exists, and loads, with the page.
    QVERIFY(m_page->list(AktTab));
    QVERIFY(!m_page->list(LeftoverTab));
    QVERIFY(!m_page->list(ReportsTab));

    // Reports has no month files, so its list is expected to have no month button at all, not a
    // hidden one.
    const struct
    {
        Tab tab;
        QLatin1StringView category;
        bool monthButton;
    } expected[] = {{AktTab, Service::Category::akt, true},
                    {LeftoverTab, Service::Category::ostatok, true},
                    {ReportsTab, Service::Category::reports, false}};
    for (const auto &each : expected) {
        Files::FileList *list = showTab(each.tab);
        QVERIFY(list);
        QCOMPARE(list->category(), QString(each.category));
        QVERIFY(list->isVisible());
        waitLoaded(list);
        QCOMPARE(list->monthButton() != nullptr, each.monthButton);
        QPushButton *refresh = list->findChild<QPushButton *>(u"refreshButton"_s);
        QCOMPARE(refresh->text(), u"Refresh"_s);
        if (each.monthButton) {
            // The month button stands before Refresh.
            QVERIFY(list->monthButton()->isVisible());
            // The two buttons may sit in different parents, so both positions are mapped into the
            // list before they are compared.
            QVERIFY(list->monthButton()->mapTo(list, QPoint()).x() < refresh->mapTo(list, QPoint()).x());
        }
        // Nothing on the server yet.
        QVERIFY(list->findChild<QLabel *>(u"noFilesYet"_s)->isVisible());
        QCOMPARE(list->findChild<QLabel *>(u"noFilesYet"_s)->text(), u"No files yet."_s);
    }
}

// The names are chosen so that the expected order a, c, b is neither alphabetical, nor its
// reverse, nor the order of upload. A page that sorted or turned the list round would therefore
// fail.
void TestFilesPage::rowsInServiceOrder()
{
    // The service lists the newest first; the page must neither sort nor reverse that.
    for (const QString &name : {u"b.xlsx"_s, u"c.xlsx"_s, u"a.xlsx"_s})
        put(u"reports"_s, name);
    openPage();
    Files::FileList *list = showTab(ReportsTab);
    waitLoaded(list);
    const QStringList listed = namesOf(TestSupport::runTask(m_anna->listFiles(u"reports"_s)));
    // The service's own order is checked first, so a failure tells whether the service or the page
    // changed it.
    QCOMPARE(listed, (QStringList{u"a.xlsx"_s, u"c.xlsx"_s, u"b.xlsx"_s}));
    QCOMPARE(rowNames(list), listed);
}

void TestFilesPage::listsKeepTheirStateAcrossTabs()
{
    // Twenty rows are more than the window can show, which gives the list something to scroll. The
    // padded numbers run from 00 to 19.
    for (int i = 0; i < 20; ++i)
        put(u"akt"_s, u"Akt %1.xlsx"_s.arg(i, 2, 10, QLatin1Char('0')));
    openPage();
    Files::FileList *akt = m_page->list(AktTab);
    waitLoaded(akt);
    QCOMPARE(akt->rows().size(), 20);
    QScrollBar *scroll = akt->findChild<QScrollArea *>()->verticalScrollBar();
    QTRY_VERIFY(scroll->maximum() > 0);
    // Halfway down, so that both a jump to the top and a jump to the end would be noticed.
    scroll->setValue(scroll->maximum() / 2);
    const int position = scroll->value();

    // Put on the server while the list is open. The row count tells a reload apart: 20 before
    // Refresh, 21 after it.
    put(u"akt"_s, u"Later.xlsx"_s);
    waitLoaded(showTab(ReportsTab));
    QCOMPARE(showTab(AktTab), akt);
    // Not reloaded by coming back: only Refresh shows the new file.
    QVERIFY(!akt->state().loading);
    QCOMPARE(akt->rows().size(), 20);
    QCOMPARE(scroll->value(), position);

    QTest::mouseClick(akt->findChild<QPushButton *>(u"refreshButton"_s), Qt::LeftButton);
    // The click itself sets the flag, before any answer arrives. waitLoaded() depends on this, as
    // it would otherwise return on the old state.
    QVERIFY(akt->state().loading);
    waitLoaded(akt);
    QCOMPARE(akt->rows().size(), 21);
    QCOMPARE(rowNames(akt).first(), u"Later.xlsx"_s);
}

void TestFilesPage::rowLines()
{
    put(u"akt"_s, u"Quiet.xlsx"_s);
    put(u"akt"_s, u"Written.xlsx"_s, u"anna"_s);
    put(u"akt"_s, u"Held.xlsx"_s, u"anna"_s);
    lockAsBoris(u"akt"_s, u"Held.xlsx"_s);
    // Taken before the page opens and with no change after it, so the times here are the ones the
    // rows must show.
    const QList<Service::CloudFile> listed = TestSupport::runTask(m_anna->listFiles(u"akt"_s));
    QCOMPARE(listed.size(), 3);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    // Boris renewed the lock just now, so the line names no silence.
    const QDateTime heldSince = rowNamed(list, u"Held.xlsx"_s)->file().openSince;
    QVERIFY(heldSince.isValid());
    // The line leaves out the date only for a lock taken today, and the expected text below has
    // the time alone.
    QCOMPARE(heldSince.date(), QDate::currentDate());
    // Taken from the row and not from the clock, so a minute that passes between the lock and the
    // check does no harm.
    const QString since = heldSince.toString(u"HH:mm"_s);

    const struct
    {
        QString name;
        QString icon;
        QString by;
        QString openBy;
    } expected[] = {{u"Held.xlsx"_s, u"lock"_s, u"  by anna"_s, u"Open by boris since "_s + since},
                    {u"Written.xlsx"_s, u"grid_on"_s, u"  by anna"_s, QString()},
                    {u"Quiet.xlsx"_s, u"grid_on"_s, QString(), QString()}};
    for (const auto &each : expected) {
        Files::FileRow *row = rowNamed(list, each.name);
        QVERIFY2(row, qPrintable(each.name));
        // Finds the service's entry by name, since the expected rows stand in an order of their
        // own.
        const auto served = std::find_if(listed.begin(), listed.end(),
                                         [&](const Service::CloudFile &f) { return f.name == each.name; });
        QCOMPARE(row->findChild<QLabel *>(u"fileIcon"_s)->text(), each.icon);
        QTRY_VERIFY(row->isVisible());
        // The icon must be orange exactly when someone holds the file: true for Held.xlsx, false
        // for the other two.
        QCOMPARE(showsOrange(row->findChild<QLabel *>(u"fileIcon"_s)), !each.openBy.isEmpty());
        const QString when = served->modified.toString(u"yyyy-MM-dd HH:mm"_s);
        QCOMPARE(row->findChild<QLabel *>(u"fileModified"_s)->text(), when + each.by);
        auto *openBy = row->findChild<QLabel *>(u"fileOpenBy"_s);
        // isVisibleTo() asks whether the row itself hides the line, whatever the state of the
        // widgets above it.
        QCOMPARE(openBy->isVisibleTo(row), !each.openBy.isEmpty());
        if (!each.openBy.isEmpty())
            QCOMPARE(openBy->text(), each.openBy);
        const QStringList tips{row->findChild<QToolButton *>(u"openButton"_s)->toolTip(),
                               row->findChild<QToolButton *>(u"saveToPcButton"_s)->toolTip(),
                               row->findChild<QToolButton *>(u"renameButton"_s)->toolTip(),
                               row->findChild<QToolButton *>(u"deleteButton"_s)->toolTip()};
        QCOMPARE(tips, (QStringList{u"Open"_s, u"Save to PC"_s, u"Rename"_s, u"Delete"_s}));
    }
    // The held file's row has room for its third line.
    QTRY_VERIFY(rowNamed(list, u"Held.xlsx"_s)->height() > rowNamed(list, u"Quiet.xlsx"_s)->height());

    // A change of language reaches the rows that are already there.
    m_texts = &Core::russianTexts();
    Ui::AppContext context;
    context.texts = m_texts;
    context.settings = &m_settings;
    context.client = m_anna;
    m_page->setContext(context);
    // No reload happens between the two languages, so the new text shows that setContext() rewrote
    // the rows in place.
    QCOMPARE(rowNamed(list, u"Held.xlsx"_s)->findChild<QLabel *>(u"fileOpenBy"_s)->text(),
             u"Открыт у boris с "_s + since);
    QCOMPARE(m_page->tabBar()->tabText(1), u"Остаток"_s);
}

void TestFilesPage::longNamesKeepTheButtonsInView()
{
    // The longest name the service takes, and a long writer's name.
    const QString name = QString(140, u'W') + u".xlsx"_s;
    QVERIFY(m_server->addUser(u"a_very_long_user_name_of_someone"_s, u"long-password"_s));
    put(u"akt"_s, name, u"a_very_long_user_name_of_someone"_s);
    m_window->resize(760, 600);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    Files::FileRow *row = rowNamed(list, name);
    QVERIFY(row);
    QTRY_VERIFY(row->isVisible());
    // The layout settles over several events, so the width is waited for. A row wider than the
    // list would push its buttons out of view.
    QTRY_VERIFY(row->width() <= list->width());
    auto *remove = row->findChild<QToolButton *>(u"deleteButton"_s);
    const QRect inRow(remove->mapTo(row, QPoint()), remove->size());
    QVERIFY2(row->rect().contains(inRow), qPrintable(u"%1 in %2"_s.arg(inRow.right()).arg(row->width())));
    // Lying inside the row is not enough, as the scroll area could still cut the button off. The
    // part that is really visible must be as large as the button.
    QVERIFY(remove->visibleRegion().boundingRect().size() == remove->size());
    // The whole name stays at hand.
    auto *label = row->findChild<QLabel *>(u"fileName"_s);
    QCOMPARE(label->text(), name);
    // Forces a paint before the tooltip is read, so the check does not depend on whether the label
    // has been drawn at its final width.
    label->grab();
    QCOMPARE(label->toolTip(), name);
    // The date line gives up the writer's name first and keeps the time.
    m_window->resize(560, 600);
    // At 560 pixels the line no longer fits. text() keeps the whole line while shownText() gives
    // the shortened one, so the two differ as soon as the label has been cut.
    auto *modified = row->findChild<Ui::ElidingLabel *>(u"fileModified"_s);
    const QString time = Ui::showDateTime(row->file().modified);
    QTRY_VERIFY(modified->shownText() != modified->text());
    // The time must still be whole and the writer's name cut somewhere after "a_very", with an
    // ellipsis at the end.
    QVERIFY2(modified->shownText().startsWith(time + u"  by a_very"_s), qPrintable(modified->shownText()));
    QVERIFY(modified->shownText().endsWith(u'…'));
}

void TestFilesPage::theButtonsWrapInAHalfScreenWindow_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<int>("width");
    // 683 pixels is half of a screen that is 1366 pixels wide.
    QTest::newRow("en, half a laptop screen") << false << 683;
    QTest::newRow("ru, half a laptop screen") << true << 683;
    QTest::newRow("ru, 800 pixels") << true << 800;
}

void TestFilesPage::theButtonsWrapInAHalfScreenWindow()
{
    QFETCH(bool, russian);
    QFETCH(int, width);
    // Texts, date and width are all set before openPage(), so the first layout already has to fit.
    m_texts = &Core::textsFor(russian);
    m_today = QDate(2026, 12, 15);
    put(u"akt"_s, u"Akt 2026-12.xlsx"_s, u"anna"_s);
    m_window->resize(width, 600);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    // Also a check of the page's minimum width: a layout that needed more room would keep the
    // window wider than asked.
    QTRY_COMPARE(m_window->width(), width);
    QTRY_VERIFY(list->isVisible());
    // Each button whole, with its whole text, and inside the window.
    for (QPushButton *button : list->findChildren<QPushButton *>()) {
        // Hidden buttons have no place of their own in the layout, so only the visible ones are
        // measured.
        if (!button->isVisible())
            continue;
        // A button narrower than its size hint would have to cut its text. The next check finds
        // buttons that keep their width but stick out of the window.
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        const QRect inWindow(button->mapTo(m_window.get(), QPoint()), button->size());
        QVERIFY2(m_window->rect().contains(inWindow), qPrintable(button->text()));
    }
    const QString label = russian ? u"Новый файл за декабрь 2026"_s : u"New file for December 2026"_s;
    QCOMPARE(list->findChild<QPushButton *>(u"newMonthFileButton"_s)->text(), label);
    // The row's name becomes the picture's name: "en, half a laptop screen" turns into
    // en-half-a-laptop-screen-akt.
    TestSupport::screenshot(
        m_window.get(),
        QString::fromLatin1(QTest::currentDataTag()).replace(u", "_s, u"-"_s).replace(u' ', u'-') + u"-akt"_s,
        m_settings.color);
}

void TestFilesPage::openHeldByAnotherUser()
{
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    // Makes sure that the page starts from an outdated list, so the refusal below can come only
    // from the service.
    QVERIFY(rowNamed(list, u"Akt 2026-01.xlsx"_s)->file().openBy.isEmpty());

    // Boris opens it after Anna's list was loaded; her list does not know yet.
    lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    clickIn(rowNamed(list, u"Akt 2026-01.xlsx"_s), "openButton");
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page), lockedMessage, longWait);
    QCOMPARE(Ui::MessageArea::of(m_page)->kind(), Ui::MessageArea::Kind::Error);
    // The refused lock also makes the list load again, so the row now names Boris although nobody
    // pressed Refresh.
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(list, u"Akt 2026-01.xlsx"_s)->file().openBy, u"boris"_s, longWait);
    Files::FileRow *held = rowNamed(list, u"Akt 2026-01.xlsx"_s);
    QVERIFY(held->findChild<QLabel *>(u"fileOpenBy"_s)->isVisibleTo(held));
    QVERIFY2(!held->findChild<QToolButton *>(u"releaseLockButton"_s)->isVisibleTo(held),
             "only an administrator may release another's lock");
    // After a refusal nothing may be left over: neither an editor was made nor an overlay put over
    // the window.
    QVERIFY(m_editorsOpened.isEmpty());
    QVERIFY(!m_window->findChild<Files::EditorOverlay *>());
}

void TestFilesPage::anAdministratorReleasesALock()
{
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    // The page of the server's administrator.
    auto admin = std::make_shared<Service::CloudClient>(m_server->apiUrl());
    TestSupport::runTask(admin->login(m_server->adminName(), m_server->adminPassword()));
    // openPage() gives the page whatever client m_anna holds, so the administrator's takes its
    // place. Anna's own client stays alive in the local variable until the test ends.
    std::swap(m_anna, admin);
    m_settings.username = m_server->adminName();
    // The role reaches the page through the settings. With the default role, as in
    // openHeldByAnotherUser(), the release button stays hidden.
    m_settings.role = u"admin"_s;
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    Files::FileRow *row = rowNamed(list, u"Akt 2026-01.xlsx"_s);
    auto *release = row->findChild<QToolButton *>(u"releaseLockButton"_s);
    QVERIFY(release->isVisibleTo(row));
    QCOMPARE(release->toolTip(), u"Release lock"_s);

    // Cancelling keeps the lock: boris renews as before.
    clickIn(row, "releaseLockButton");
    QTRY_VERIFY(Ui::ModalDialog::current(m_window.get()));
    // The question names both the holder and the file, so the administrator sees whose work is
    // affected before confirming.
    QCOMPARE(
        Ui::ModalDialog::current(m_window.get())->findChild<QLabel *>(u"askYesNoQuestion"_s)->text(),
        u"Release the lock that boris holds on Akt 2026-01.xlsx? Others can then open it; boris's editor "
        u"is told and keeps what was typed."_s);
    clickDialogButton("dialogCancel");
    QTRY_VERIFY(!Ui::ModalDialog::current(m_window.get()));
    lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);

    clickIn(row, "releaseLockButton");
    QTRY_VERIFY(Ui::ModalDialog::current(m_window.get()));
    clickDialogButton("dialogOk");
    // The empty holder can come only from a reload, since the row was loaded while Boris held the
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(list, u"Akt 2026-01.xlsx"_s)->file().openBy.isEmpty(), longWait);
    waitLoaded(list);
    QVERIFY(!rowNamed(list, u"Akt 2026-01.xlsx"_s)
                 ->findChild<QToolButton *>(u"releaseLockButton"_s)
                 ->isVisibleTo(row));

    // Boris's next renewal hears who released it, once; then the file is free again.
    try {
        // The first renewal after a release must fail, which is how Boris's editor learns of it.
        // The refusal's detail carries the administrator's name, and the call after this block
        // then gets the lock as usual.
        TestSupport::runTask(m_boris->lock(u"akt"_s, u"Akt 2026-01.xlsx"_s));
        QFAIL("the renewal after a release went through");
    } catch (const Core::CloudException &refusal) {
        QCOMPARE(refusal.error(), u"locked"_s);
        QCOMPARE(refusal.detail(), m_server->adminName());
    }
    lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);
}

void TestFilesPage::closingTheEditorReloadsItsTab()
{
    put(u"ostatok"_s, u"Leftover 2026-01.xlsx"_s);
    openPage();
    Files::FileList *akt = m_page->list(AktTab);
    waitLoaded(akt);
    Files::FileList *leftover = showTab(LeftoverTab);
    waitLoaded(leftover);

    // A click on the row itself, away from its buttons, opens the file.
    Files::FileRow *row = rowNamed(leftover, u"Leftover 2026-01.xlsx"_s);
    // The click lands on the name label, so this also shows that the label does not keep the click
    // from its row.
    QTest::mouseClick(row->findChild<QLabel *>(u"fileName"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_editor, longWait);
    QCOMPARE(m_editorsOpened, QStringList{u"ostatok/Leftover 2026-01.xlsx"_s});
    // Shown over the whole window, and Anna holds the lock now.
    QTRY_VERIFY(m_editor->isVisible());
    // Same window, top left corner at the origin and the same size: together these mean that the
    // editor covers the window completely.
    QCOMPARE(m_editor->window(), m_window.get());
    QCOMPARE(m_editor->mapTo(m_window.get(), QPoint()), QPoint());
    QCOMPARE(m_editor->size(), m_window->size());
    try {
        // Boris's attempt is the test: it must throw, because opening the file has taken the lock
        // for Anna.
        lockAsBoris(u"ostatok"_s, u"Leftover 2026-01.xlsx"_s);
        QFAIL("the lock was not taken");
    } catch (const Core::CloudException &refused) {
        QCOMPARE(refused.error(), u"locked"_s);
    }

    // One new file in each of the two loaded lists. After the editor closes, only the Leftover
    // list may show its new file: two rows there, and still none in Akt.
    put(u"ostatok"_s, u"Leftover 2026-02.xlsx"_s);
    put(u"akt"_s, u"Akt 2026-02.xlsx"_s);
    QVERIFY(!leftover->state().loading);
    delete m_editor.data();
    QTRY_COMPARE_WITH_TIMEOUT(leftover->rows().size(), 2, longWait);
    waitLoaded(leftover);
    // Free again, and shown so, even though this stand-in let go of nothing itself.
    QCOMPARE(rowNamed(leftover, u"Leftover 2026-01.xlsx"_s)->file().openBy, QString());
    QVERIFY(!m_window->findChild<Files::EditorOverlay *>());
    // Only the list it came from.
    QVERIFY(akt->rows().isEmpty());
}

void TestFilesPage::aDoubleClickOpensOneEditor()
{
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    // Both clicks arrive before the lock's answer, as with any network between: press and release,
    // then the second press that the system reports as a double click, and its release.
    QLabel *name = rowNamed(list, u"Akt 2026-01.xlsx"_s)->findChild<QLabel *>(u"fileName"_s);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::mouseDClick(name, Qt::LeftButton);
    QTest::mouseRelease(name, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_editor, longWait);
    delete m_editor.data();
    // Closed and released; a second editor would have come before the reload that follows.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<Files::EditorOverlay *>(), longWait);
    waitLoaded(list);
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(list, u"Akt 2026-01.xlsx"_s)->file().openBy.isEmpty(), longWait);
    // One entry in spite of three mouse events: the clicks that came while the lock was awaited
    // did not start a second opening.
    QCOMPARE(m_editorsOpened, QStringList{u"akt/Akt 2026-01.xlsx"_s});
    // Once closed, the file opens again (clicked until the reload's cover is gone), and only once.
    const auto clickRow = [list] {
        // The row is looked up at each call, since a reload may have replaced it.
        QTest::mouseClick(rowNamed(list, u"Akt 2026-01.xlsx"_s)->findChild<QLabel *>(u"fileName"_s),
                          Qt::LeftButton);
    };
    // The comma expression clicks again at each poll and then tests the editor. The count below
    // shows that these repeated clicks opened only one more editor.
    QTRY_VERIFY_WITH_TIMEOUT((clickRow(), m_editor), longWait);
    QCOMPARE(m_editorsOpened.size(), 2);
}

void TestFilesPage::theKeyboardOpensAFocusedRow()
{
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    // Keyboard focus follows the active window, so hasFocus() can become true only once the window
    // is active.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    Files::FileRow *row = rowNamed(list, u"Akt 2026-01.xlsx"_s);
    // Tab along the page's buttons to the row, as a person does.
    for (int presses = 0; presses < 20 && !row->hasFocus(); ++presses)
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
    QVERIFY(row->hasFocus());
    // Sent to the window and not to the row, so Qt passes the key to whatever has the focus, as
    // with a real keyboard.
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_editorsOpened, QStringList{u"akt/Akt 2026-01.xlsx"_s}, longWait);
}

// A saved file moves to the top of the list; back from its editor the keyboard is on it there, so
// Enter opens that file again and not the one that took its old row.
void TestFilesPage::theKeyboardStaysOnItsFileAfterASave()
{
    for (const QString &name : {u"Akt 2026-01.xlsx"_s, u"Akt 2026-02.xlsx"_s, u"Akt 2026-03.xlsx"_s})
        put(u"akt"_s, name);
    openPage();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    QCOMPARE(list->rows().size(), 3);
    // The list is newest first (03, 02, 01), so the middle row is Akt 2026-02. After the save it
    // has to move up to row 0, which makes a focus that stayed at the old position visible.
    Files::FileRow *row = list->rows().at(1);
    const QString name = row->file().name;
    for (int presses = 0; presses < 20 && !row->hasFocus(); ++presses)
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
    QVERIFY(row->hasFocus());
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(m_editorsOpened, QStringList{u"akt/"_s + name}, longWait);
    // The name is recorded while the editor is being made. Waiting until it is visible lets the
    // page finish opening it before it is deleted.
    QTRY_VERIFY(m_editor && m_editor->isVisible());

    put(u"akt"_s, name); // what the editor's save does
    delete m_editor.data();
    QTRY_COMPARE_WITH_TIMEOUT(list->rows().first()->file().name, name, longWait);
    waitLoaded(list);
    // The keyboard follows the file and not the position. Row 1 now belongs to another file, and
    // Enter there would open the wrong one.
    QTRY_VERIFY(list->rows().first()->hasFocus());
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
    // The same name twice shows that the second Enter opened the moved file again.
    QTRY_COMPARE_WITH_TIMEOUT(m_editorsOpened, (QStringList{u"akt/"_s + name, u"akt/"_s + name}), longWait);
}

void TestFilesPage::theSheetEditorOverTheWindow()
{
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    // The real editor is used here, so m_editor and m_editorsOpened stay empty and the test finds
    // the editor by its object name.
    openPage(true);
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    clickIn(rowNamed(list, u"Akt 2026-01.xlsx"_s), "openButton");
    QWidget *editor = nullptr;
    // Assigns inside the condition, so each poll searches again and the pointer is set once the
    // wait succeeds.
    QTRY_VERIFY_WITH_TIMEOUT((editor = m_window->findChild<QWidget *>(u"sheetEditorPage"_s)), longWait);
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(editor->size(), m_window->size());
    QCOMPARE(editor->findChild<QLabel *>(u"editorTitle"_s)->text(), u"Akt 2026-01.xlsx"_s);
    try {
        lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);
        QFAIL("the lock was not taken");
    } catch (const Core::CloudException &refused) {
        QCOMPARE(refused.error(), u"locked"_s);
    }
    TestSupport::screenshot(m_window.get(), u"en-blue-akt-editor"_s, m_settings.color);

    // A change of language reaches the open editor at once, not only once it has closed.
    Ui::AppContext russian;
    // A new context with the same client and settings, so that only the language differs from the
    // one the page has.
    russian.texts = &Core::russianTexts();
    russian.settings = &m_settings;
    russian.client = m_anna;
    m_page->setContext(russian);
    QCOMPARE(editor->findChild<QPushButton *>(u"editorSave"_s)->text(), Core::russianTexts().save);

    // Back releases the lock, and the list that opened the file shows it free again.
    QTest::mouseClick(editor->findChild<QToolButton *>(u"editorBack"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<QWidget *>(u"sheetEditorPage"_s), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(!list->state().loading, longWait);
    // The service is asked as well as the list, because each could be right while the other is
    // not. value(0) gives an empty entry if the list were empty, instead of reading past its end.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::runTask(m_anna->listFiles(u"akt"_s)).value(0).openBy, QString(),
                              longWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(list, u"Akt 2026-01.xlsx"_s)->file().openBy, QString(), longWait);
    // The final proof that the lock is gone: this throws if Anna still holds the file.
    lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);
}

void TestFilesPage::renameThatSendsNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("sent");
    QTest::newRow("the current name") << u"Akt 2026-01.xlsx"_s << false;
    QTest::newRow("without its ending") << u"Akt 2026-01"_s << false;
    QTest::newRow("with blanks around") << u"  Akt 2026-01.xlsx  "_s << false;
    // The counterpart to the other rows: it shows that Boris's lock does produce a message when a
    // rename goes out.
    QTest::newRow("another name is sent") << u"Akt January"_s << true;
}

// Boris holds the file, so any rename that reaches the service is refused with a message.
void TestFilesPage::renameThatSendsNothing()
{
    QFETCH(QString, typed);
    QFETCH(bool, sent);
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);

    clickIn(rowNamed(list, u"Akt 2026-01.xlsx"_s), "renameButton");
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(m_window.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLineEdit *>(u"askTextField"_s)->text(), u"Akt 2026-01.xlsx"_s);
    const QStringList buttons{dialog->findChild<QPushButton *>(u"dialogCancel"_s)->text(),
                              dialog->findChild<QPushButton *>(u"dialogOk"_s)->text()};
    QCOMPARE(buttons, (QStringList{u"Cancel"_s, u"Rename"_s}));
    answerText(typed);
    QTRY_VERIFY(!Ui::ModalDialog::current(m_window.get()));
    // A name that is sent ends in the refusal, and the file stays as it was, so nothing is left to
    // check for this row.
    if (sent) {
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page), lockedMessage, longWait);
        return;
    }
    // A reload after it: had a request gone out, its refusal would have come back first.
    QTest::mouseClick(list->findChild<QPushButton *>(u"refreshButton"_s), Qt::LeftButton);
    waitLoaded(list);
    // No message means that no rename was sent, since Boris's lock would have had it refused.
    QCOMPARE(TestSupport::messageShown(m_page), QString());
    QCOMPARE(rowNames(list), QStringList{u"Akt 2026-01.xlsx"_s});
}

void TestFilesPage::renameOutcomes_data()
{
    // An empty answer and a cancelled dialog are told apart by null: u""_s is empty but not null,
    // while QString() is null.
    QTest::addColumn<QString>("typed"); // null: the dialog is cancelled
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("message");

    QTest::newRow("renamed") << u"Akt January"_s << QStringList{u"Akt January.xlsx"_s, u"Akt 2025-12.xlsx"_s}
                             << QString();
    // An empty answer is not a cancel: the file is renamed to the fallback name file.xlsx.
    QTest::newRow("empty text") << u""_s << QStringList{u"file.xlsx"_s, u"Akt 2025-12.xlsx"_s} << QString();
    QTest::newRow("taken name") << u"Akt 2025-12"_s
                                << QStringList{u"Akt 2026-01.xlsx"_s, u"Akt 2025-12.xlsx"_s}
                                << u"A file with this name already exists."_s;
    QTest::newRow("cancelled") << QString() << QStringList{u"Akt 2026-01.xlsx"_s, u"Akt 2025-12.xlsx"_s}
                               << QString();
}

void TestFilesPage::renameOutcomes()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    // December is put first and January second, so January stands at the top of the expected
    // lists, newest first.
    put(u"akt"_s, u"Akt 2025-12.xlsx"_s);
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);

    clickIn(rowNamed(list, u"Akt 2026-01.xlsx"_s), "renameButton");
    if (typed.isNull())
        clickDialogButton("dialogCancel");
    else
        answerText(typed);
    QTRY_VERIFY(!Ui::ModalDialog::current(m_window.get()));
    if (!message.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page), message, longWait);
    // First the service, then the page: the rename must have arrived there before the reloaded
    // list can show it.
    QTRY_COMPARE_WITH_TIMEOUT(namesOf(TestSupport::runTask(m_anna->listFiles(u"akt"_s))), names, longWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(list), names, longWait);
    waitLoaded(list);
}

void TestFilesPage::deleteAsks_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("cancel") << u"dialogCancel"_s << QStringList{u"Akt 2026-01.xlsx"_s, u"Akt 2025-12.xlsx"_s};
    // Escape has to count as a refusal, just like the Cancel button.
    QTest::newRow("escape") << u"escape"_s << QStringList{u"Akt 2026-01.xlsx"_s, u"Akt 2025-12.xlsx"_s};
    QTest::newRow("delete") << u"dialogOk"_s << QStringList{u"Akt 2025-12.xlsx"_s};
}

void TestFilesPage::deleteAsks()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, names);
    put(u"akt"_s, u"Akt 2025-12.xlsx"_s);
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);

    clickIn(rowNamed(list, u"Akt 2026-01.xlsx"_s), "deleteButton");
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(m_window.get());
    QVERIFY(dialog);
    QCOMPARE(
        dialog->findChild<QLabel *>(u"askYesNoQuestion"_s)->text(),
        u"Delete this file from the server? You can bring it back from Recently deleted.\n\nAkt 2026-01.xlsx"_s);
    auto *yes = dialog->findChild<QPushButton *>(u"dialogOk"_s);
    QCOMPARE(yes->text(), u"Delete"_s);
    // The property marks the button that deletes, so that it can be styled apart from an ordinary
    // confirmation.
    QCOMPARE(yes->property("variant").toString(), u"danger"_s);
    // The key goes to the widget that has the focus, so the row also shows that the focus is
    // inside the dialog.
    if (answer == u"escape")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    else
        clickDialogButton(answer.toLatin1().constData());
    QTRY_VERIFY(!Ui::ModalDialog::current(m_window.get()));
    // For the two refusals the names match at once. For a deletion this waits until the reload has
    // removed the row, and the service is asked afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(list), names, longWait);
    waitLoaded(list);
    QCOMPARE(namesOf(TestSupport::runTask(m_anna->listFiles(u"akt"_s))), names);
}

void TestFilesPage::saveToPc_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("saved") << u"save"_s;
    QTest::newRow("cancelled") << u"cancel"_s;
    QTest::newRow("a folder in the way") << u"folder"_s;
}

void TestFilesPage::saveToPc()
{
    QFETCH(QString, answer);
    put(u"reports"_s, u"Report 2026-01-15 09-30-00.xlsx"_s);
    openPage();
    Files::FileList *list = showTab(ReportsTab);
    waitLoaded(list);
    QTemporaryDir folder;
    const QString target = folder.filePath(u"copy.xlsx"_s);
    // A folder that already has the target's name makes writing the copy fail, which leads to the
    // error message without depending on file permissions.
    if (answer == u"folder")
        QVERIFY(QDir().mkpath(target));

    clickIn(rowNamed(list, u"Report 2026-01-15 09-30-00.xlsx"_s), "saveToPcButton");
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_window->findChild<QFileDialog *>(u"saveExcelDialog"_s)), longWait);
    // The dialog has to propose the file's own name, whatever folder it starts in.
    QVERIFY(dialog->selectedFiles().value(0).endsWith(u"/Report 2026-01-15 09-30-00.xlsx"_s));
    if (answer == u"cancel") {
        dialog->reject();
    } else {
        // As a user does: go to the folder, then type the name.
        dialog->setDirectory(folder.path());
        auto *nameField = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(nameField);
        nameField->selectAll();
        QTest::keyClicks(nameField, u"copy.xlsx"_s);
        QCOMPARE(dialog->selectedFiles(), QStringList{target});
        // done() is protected in QFileDialog but public in QDialog, hence the cast. It ends the
        // dialog directly, whereas accepting it in the usual way would step into the folder of
        // that name.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    }
    if (answer == u"save") {
        QTRY_VERIFY(QFile::exists(target));
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The copy must match the uploaded file byte for byte.
        QCOMPARE(written.readAll(), workbookBytes());
    } else if (answer == u"folder") {
        // The message goes on with a reason in brackets that depends on the system, so only its
        // start is compared.
        QTRY_VERIFY(TestSupport::messageShown(m_page).startsWith(
            u"Can't save the local copy. If it's open in Excel, close it. ("_s));
    } else {
        QTRY_VERIFY(!m_window->findChild<QFileDialog *>(u"saveExcelDialog"_s));
        // Cancelling must not leave even an empty file behind.
        QVERIFY(QDir(folder.path()).isEmpty());
    }
    // Saving a copy does not reload the list.
    QVERIFY(!list->state().loading);
}

void TestFilesPage::failedReloadKeepsTheList()
{
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    // With the server stopped, the next request fails for lack of a connection and not because it
    // was refused.
    m_server->stop();
    QTest::mouseClick(list->findChild<QPushButton *>(u"refreshButton"_s), Qt::LeftButton);
    waitLoaded(list);
    QVERIFY(!TestSupport::messageShown(m_page).isEmpty());
    QCOMPARE(Ui::MessageArea::of(m_page)->kind(), Ui::MessageArea::Kind::Error);
    // The rows of the last successful load stay, and the scroll area with them, while the message
    // tells of the error.
    QCOMPARE(rowNames(list), QStringList{u"Akt 2026-01.xlsx"_s});
    QVERIFY(list->findChild<QScrollArea *>()->isVisible());

    // A list that never loaded shows its grey text under the error.
    Files::FileList *leftover = showTab(LeftoverTab);
    waitLoaded(leftover);
    QVERIFY(leftover->findChild<QLabel *>(u"noFilesYet"_s)->isVisible());
}

void TestFilesPage::expiredLoginEndsIt()
{
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    // A new password ends every login of the user.
    QVERIFY(m_server->setPassword(u"anna"_s, u"another-password"_s));
    QTest::mouseClick(list->findChild<QPushButton *>(u"refreshButton"_s), Qt::LeftButton);
    // Each request that meets the expired login reports it: the reload brings the count to 1, the
    // month file below to 2.
    QTRY_COMPARE_WITH_TIMEOUT(m_loginExpired, 1, longWait);
    QTest::mouseClick(list->monthButton()->button(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_loginExpired, 2, longWait);
    // The reason is shown too, and nothing was made.
    QCOMPARE(Ui::MessageArea::of(m_page)->kind(), Ui::MessageArea::Kind::Error);
    QVERIFY(!TestSupport::messageShown(m_page).isEmpty());
    // Asked through Boris, because Anna's login is no longer valid.
    QVERIFY(TestSupport::runTask(m_boris->listFiles(u"akt"_s)).isEmpty());
}

void TestFilesPage::pageGoneDuringAWait_data()
{
    // The object name of the button to click. Each one stops the page at another kind of wait: for
    // an answer or for a dialog.
    QTest::addColumn<QString>("step");
    QTest::newRow("a load") << u"refreshButton"_s;
    QTest::newRow("the lock") << u"openButton"_s;
    QTest::newRow("the rename dialog") << u"renameButton"_s;
    QTest::newRow("the delete question") << u"deleteButton"_s;
    QTest::newRow("a month file") << u"newMonthFileButton"_s;
}

// A new login takes the page away while its work waits; what comes back afterwards changes nothing.
void TestFilesPage::pageGoneDuringAWait()
{
    QFETCH(QString, step);
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    // These two buttons belong to the list and are QPushButtons, while the other steps are tool
    // buttons in the row.
    if (step == u"refreshButton" || step == u"newMonthFileButton")
        QTest::mouseClick(list->findChild<QPushButton *>(step), Qt::LeftButton);
    else
        clickIn(list->rows().first(), step.toLatin1().constData());
    // Deleted with its work still waiting. m_page is not used again after this; init() clears it
    // for the next test.
    delete m_page;
    // Answered in order by the same client: the page's request has come back by then.
    const QStringList names = namesOf(TestSupport::runTask(m_anna->listFiles(u"akt"_s)));
    // The click's work, which outlives the page, has ended.
    QVERIFY(TestSupport::waitForWorkToEnd(m_window.get()));
    // Work that went on without its page could have opened an editor, left a dialog in the window
    // or shown a message there. The checks cover all three.
    QVERIFY(m_editorsOpened.isEmpty());
    QVERIFY(!Ui::ModalDialog::current(m_window.get()));
    QCOMPARE(names.contains(u"Akt 2026-01.xlsx"_s), true);
    QCOMPARE(TestSupport::messageShown(m_window.get()), QString());
}

void TestFilesPage::monthMenuOn_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("15 January 2026") << fifteenthOfJanuary << false << u"New file for January 2026"_s
                                     << QStringList{u"New file for November 2025"_s,
                                                    u"New file for December 2025"_s,
                                                    u"New file for February 2026"_s};
    // From December the last entry crosses into the next year: January 2027.
    QTest::newRow("a day in December")
        << QDate(2026, 12, 9) << false << u"New file for December 2026"_s
        << QStringList{u"New file for October 2026"_s, u"New file for November 2026"_s,
                       u"New file for January 2027"_s};
    QTest::newRow("15 January 2026 in Russian")
        << fifteenthOfJanuary << true << u"Новый файл за январь 2026"_s
        << QStringList{u"Новый файл за ноябрь 2025"_s, u"Новый файл за декабрь 2025"_s,
                       u"Новый файл за февраль 2026"_s};
}

void TestFilesPage::monthMenuOn()
{
    QFETCH(QDate, today);
    QFETCH(bool, russian);
    QFETCH(QString, button);
    QFETCH(QStringList, entries);
    // Both are set before openPage(), so the button has the right month and language from its
    // first display.
    m_today = today;
    m_texts = &Core::textsFor(russian);
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);
    QCOMPARE(list->monthButton()->button()->text(), button);
    QCOMPARE(list->monthButton()->menuButton()->toolTip(), m_texts->otherMonth);
    QStringList offered;
    // An entry of -1 opens the menu, reads its texts and closes it, so no file is made.
    chooseFromMonthMenu(list, -1, &offered);
    QCOMPARE(offered, entries);
}

void TestFilesPage::monthFiles()
{
    openPage();
    Files::FileList *list = m_page->list(AktTab);
    waitLoaded(list);

    // The second menu entry on 15 January: December 2025.
    chooseFromMonthMenu(list, 1);
    // The message names the created file, so this also shows that the menu entry passed on its own
    // month and not the current one.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page), u"Created: Akt 2025-12.xlsx"_s, longWait);
    QCOMPARE(Ui::MessageArea::of(m_page)->kind(), Ui::MessageArea::Kind::Info);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(list), QStringList{u"Akt 2025-12.xlsx"_s}, longWait);

    // December is there now, so January may start from it; this one starts blank.
    QTest::mouseClick(list->monthButton()->button(), Qt::LeftButton);
    // The question comes only after the page has found December's file on the server, hence the
    // wait for the dialog. The first creation had no earlier month and asked nothing.
    QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(m_window.get()), longWait);
    clickDialogButton("dialogChoice0");
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page), u"Created: Akt 2026-01.xlsx"_s, longWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(list), (QStringList{u"Akt 2026-01.xlsx"_s, u"Akt 2025-12.xlsx"_s}),
                              longWait);
    waitLoaded(list);

    // Made from the template: the same workbook.
    QCOMPARE(TestSupport::runTask(m_anna->download(u"akt"_s, u"Akt 2026-01.xlsx"_s)).bytes, workbookBytes());

    // A second creation finds the file, says so and still reloads the list. Midnight has passed
    // meanwhile, but the button makes the month it names.
    put(u"akt"_s, u"Akt by hand.xlsx"_s);
    // Moves today to February while the button still reads January. The expected message names Akt
    // 2026-01.xlsx, so the click uses the month shown and not the new date.
    m_today = QDate(2026, 2, 1);
    QTest::mouseClick(list->monthButton()->button(), Qt::LeftButton);
    QVERIFY(list->monthButton()->button()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page), u"Already exists: Akt 2026-01.xlsx"_s,
                              longWait);
    QCOMPARE(Ui::MessageArea::of(m_page)->kind(), Ui::MessageArea::Kind::Info);
    // Two month files and the one put by hand. The third row can appear only through a reload, so
    // a file that already exists has to trigger one too.
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(list).size(), 3, longWait);
    QCOMPARE(rowNames(list).first(), u"Akt by hand.xlsx"_s);
}

void TestFilesPage::monthFileFromTheMonthBefore_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("fromLabel");
    QTest::newRow("en") << false
                        << u"How should Leftover 2026-01.xlsx start?\n\nStarting from Leftover 2025-12.xlsx "
                           u"carries its products and their end stock into the start column."_s
                        << u"Start from December"_s;
    QTest::newRow("ru") << true
                        << u"С чего начать Leftover 2026-01.xlsx?\n\nНа основе файла Leftover 2025-12.xlsx: "
                           u"его товары и их конечный остаток станут начальным остатком."_s
                        << u"На основе: декабрь"_s;
}

void TestFilesPage::monthFileFromTheMonthBefore()
{
    QFETCH(bool, russian);
    QFETCH(QString, question);
    QFETCH(QString, fromLabel);
    m_texts = &Core::textsFor(russian);
    // The template has the heading row only, so any product in the new file must come from
    // December.
    const QByteArray blank = sheetBytes({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s}});
    QVERIFY(m_server->putFile(u"templates"_s, u"ostatok.xlsx"_s, blank));
    // Flour starts at 10, ends at 4.5 and has 20 bought; Sugar starts at 3 and ends at 1. January
    // has to begin with 4.5 and 1.
    QVERIFY(m_server->putFile(u"ostatok"_s, u"Leftover 2025-12.xlsx"_s,
                              sheetBytes({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s},
                                          {u"Flour"_s, 10.0, 4.5, 20.0},
                                          {u"Sugar"_s, 3.0, 1.0, QVariant()}})));
    openPage();
    Files::FileList *list = showTab(LeftoverTab);
    waitLoaded(list);

    // Closing the question makes nothing: the next click asks again, and its file is the only one.
    QTest::mouseClick(list->monthButton()->button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(m_window.get()), longWait);
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(m_window.get());
    QCOMPARE(dialog->findChild<QLabel *>(u"askChoiceQuestion"_s)->text(), question);
    auto *fromDecember = dialog->findChild<QPushButton *>(u"dialogChoice1"_s);
    QCOMPARE(fromDecember->text(), fromLabel);
    // Starting from the month before is the default, which the test later relies on when it
    // presses Enter.
    QVERIFY(fromDecember->hasFocus());
    QCOMPARE(dialog->findChild<QPushButton *>(u"dialogChoice0"_s)->text(), m_texts->blankFile);
    TestSupport::screenshot(m_window.get(),
                            u"month-file-question-"_s + QString::fromLatin1(QTest::currentDataTag()),
                            m_settings.color);
    // Escape answers neither choice, so no file may be made. The "created" message after the
    // second click confirms it, as an existing file would be reported differently.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!Ui::ModalDialog::current(m_window.get()));

    QTest::mouseClick(list->monthButton()->button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(m_window.get()), longWait);
    // Enter takes the focused default.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page),
                              m_texts->created + u" Leftover 2026-01.xlsx"_s, longWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        rowNames(list), (QStringList{u"Leftover 2026-01.xlsx"_s, u"Leftover 2025-12.xlsx"_s}), longWait);

    const QByteArray january =
        TestSupport::runTask(m_anna->download(u"ostatok"_s, u"Leftover 2026-01.xlsx"_s)).bytes;
    // The view is built with its length, as the bytes may contain zeros. It points into `january`,
    // which stays alive to the end of the test.
    const xlsx::Workbook book =
        xlsx::Workbook::read(std::string_view(january.constData(), std::size_t(january.size())));
    const xlsx::Sheet &sheet = book.sheet(0);
    // The heading and the two products, with no rows added or lost.
    QCOMPARE(sheet.rowCount(), 3u);
    QCOMPARE(std::get<std::string>(*sheet.valueAt(1, 0)), std::string("Flour"));
    QCOMPARE(std::get<std::string>(*sheet.valueAt(2, 0)), std::string("Sugar"));
    // Column 1 is Start. December's end stock of 4.5 has moved there, in place of December's own
    // start of 10.
    QCOMPARE(numberAt(sheet, 1, 1), 4.5);
    QCOMPARE(numberAt(sheet, 2, 1), 1.0);
    // Flour had both an end stock and a purchase in December, so these empty cells show that the
    // old figures were not carried along.
    QVERIFY(!sheet.valueAt(1, 2) && !sheet.valueAt(1, 3));
}

void TestFilesPage::monthFileWithoutTemplate()
{
    openPage();
    Files::FileList *list = showTab(LeftoverTab);
    waitLoaded(list);
    // The third entry, February 2026. init() uploads no template for this category, so the request
    // has to end in the error message.
    chooseFromMonthMenu(list, 2);
    QTRY_COMPARE_WITH_TIMEOUT(
        TestSupport::messageShown(m_page),
        u"There is no blank template for this yet. An admin can upload it in Settings."_s, longWait);
    QCOMPARE(Ui::MessageArea::of(m_page)->kind(), Ui::MessageArea::Kind::Error);
    QVERIFY(TestSupport::runTask(m_anna->listFiles(u"ostatok"_s)).isEmpty());
    // A failed creation hands no name to the callback, so the list is not loaded again.
    QVERIFY(!list->state().loading);

    // A month file that is there is reported as such, template or not.
    const QString january = Service::monthFileName(u"ostatok"_s, fifteenthOfJanuary);
    put(u"ostatok"_s, january);
    QTest::mouseClick(list->findChild<QPushButton *>(u"newMonthFileButton"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_page), u"Already exists: "_s + january, longWait);
}

void TestFilesPage::screenshots_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("color");
    // The row names become the start of the picture names, so they must stay unique.
    QTest::newRow("en-blue") << false << u"blue"_s;
    QTest::newRow("ru-yellow") << true << u"yellow"_s;
    QTest::newRow("en-red") << false << u"red"_s;
    QTest::newRow("ru-green") << true << u"green"_s;
}

void TestFilesPage::screenshots()
{
    // The pictures are for people to look at, so an ordinary run skips them. The variable names
    // the folder and has to be set to get them.
    if (qEnvironmentVariableIsEmpty("KORVANE_SCREENSHOT_DIR"))
        QSKIP("KORVANE_SCREENSHOT_DIR is not set");
    QFETCH(bool, russian);
    QFETCH(QString, color);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    m_settings.color = color;
    m_texts = &Core::textsFor(russian);
    // The style below selects by this name. That limits the background to the window itself and
    // keeps it off the widgets inside.
    m_window->setObjectName(u"window"_s);
    m_window->setStyleSheet(u"#window { background: #0F1115; }"_s);

    put(u"akt"_s, u"Akt 2025-12.xlsx"_s, u"anna"_s);
    put(u"akt"_s, u"Akt 2026-01.xlsx"_s, u"anna"_s);
    put(u"akt"_s, u"Akt 2026-01 (copy).xlsx"_s);
    // A name too long for its row, so that the pictures show how it is shortened beside rows of
    // normal length.
    put(u"akt"_s,
        u"Akt 2026-01 kitchen, bar and terrace, counted again after the stocktaking of the last week (second copy).xlsx"_s);
    lockAsBoris(u"akt"_s, u"Akt 2026-01.xlsx"_s);
    openPage();
    Files::FileList *akt = m_page->list(AktTab);
    // There is no waitLoaded() before this picture, because it is meant to show the list during
    // its first load.
    TestSupport::screenshot(m_window.get(), tag + u"-akt-loading"_s, m_settings.color);
    waitLoaded(akt);
    TestSupport::screenshot(m_window.get(), tag + u"-akt-list"_s, m_settings.color);

    Files::FileList *leftover = showTab(LeftoverTab);
    waitLoaded(leftover);
    TestSupport::screenshot(m_window.get(), tag + u"-leftover-empty"_s, m_settings.color);
    Files::FileList *reports = showTab(ReportsTab);
    waitLoaded(reports);
    TestSupport::screenshot(m_window.get(), tag + u"-reports-empty"_s, m_settings.color);

    showTab(AktTab);
    QTest::mouseClick(akt->findChild<QPushButton *>(u"refreshButton"_s), Qt::LeftButton);
    TestSupport::screenshot(m_window.get(), tag + u"-akt-reloading"_s, m_settings.color);
    waitLoaded(akt);
    QMenu *menu = akt->monthButton()->menu();
    // Started before the click, which does not return while the menu is open. The 100 ms give the
    // menu time to appear, and closing it lets the click return.
    QTimer::singleShot(100, menu, [this, menu, tag] {
        TestSupport::screenshot(m_window.get(), tag + u"-akt-month-menu"_s, m_settings.color);
        menu->close();
    });
    QTest::mouseClick(akt->monthButton()->menuButton(), Qt::LeftButton);
    QTRY_VERIFY(!menu->isVisible());

    clickIn(rowNamed(akt, u"Akt 2026-01 (copy).xlsx"_s), "renameButton");
    QTRY_VERIFY(Ui::ModalDialog::current(m_window.get()));
    TestSupport::screenshot(m_window.get(), tag + u"-akt-rename"_s, m_settings.color);
    // Cancelled, so the pictures leave the files on the server under their own names.
    clickDialogButton("dialogCancel");
}

// Creates a QApplication, which widgets need. It exists before initTestCase() runs, so the
// platform must be set in the environment and not in the code.
QTEST_MAIN(TestFilesPage)
#include "tst_filespage.moc"
