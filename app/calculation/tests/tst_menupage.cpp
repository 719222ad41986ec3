// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The Menu page against a real korvane-server (and a scripted one where the order of requests is
// the point), clicked as a person clicks it.
#include "app/calculation/menupage.h"
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/editor/sheeteditor.h"
#include "app/editor/sheetgrid.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/signedinusers.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/messagearea.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::longWait;
using namespace TestWorkbooks;

// Drives the page through its real buttons and reads its state back. init() gives every test
// function, and every data row, a new server, two signed-in clients and an empty window, so that
// no stored file or lock carries over. openPage() then puts a page into that window.
class TestMenuPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void onlyMenuXlsxCounts_data();
    void onlyMenuXlsxCounts();
    void createWithoutTemplate();
    void createOpensTheEditorWithoutAnotherListing();
    void leavingClosesAndComingBackReloads();

private:
    // Without an argument the page talks to the real server as anna; the scripted test passes its
    // own client.
    Calculation::MenuPage *openPage(const std::shared_ptr<Service::CloudClient> &client = nullptr);

    std::unique_ptr<TestSupport::KorvaneServer> m_server;
    std::shared_ptr<Service::CloudClient> m_client;
    // A second user on the same server, needed to show from outside that a lock is held.
    std::shared_ptr<Service::CloudClient> m_other;
    std::unique_ptr<TestSupport::ScriptedHttpServer> m_scripted;
    std::shared_ptr<Service::CloudClient> m_scriptedClient;
    Core::Settings m_settings;
    std::unique_ptr<QWidget> m_window;
    // Every value the page reports through its dirty callback, in order, so that a repeated report
    // would show up as well as a missing one.
    QList<bool> m_dirtyHeard;
};

void TestMenuPage::initTestCase()
{
    // Real windows are shown and clicked, so the platform plugin must be chosen by whoever runs
    // the test instead of falling back to the desktop's default.
    QVERIFY(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    Ui::applyTheme(Ui::colorFromName(u"blue"_s));
}

// Members are filled from the sign-in result by move, after its failure text has been checked. The
// settings are replaced as a whole, then get the token and name of anna, so they match the client
// that openPage() uses by default.
void TestMenuPage::init()
{
    TestSupport::SignedInUsers users = TestSupport::signInAnnaAndBoris();
    QVERIFY2(users.failure.isEmpty(), qPrintable(users.failure));
    m_server = std::move(users.server);
    m_client = std::move(users.anna);
    m_other = std::move(users.boris);
    m_settings = Core::Settings();
    m_settings.token = m_client->token();
    m_settings.username = u"anna"_s;
    m_dirtyHeard.clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
}

// The order is the reverse of the dependencies. The window goes first and takes its page and
// editor along, the short wait lets the event loop handle what their closing started, and the
// clients go before the servers they talk to.
void TestMenuPage::cleanup()
{
    m_window.reset();
    QTest::qWait(50);
    m_scriptedClient.reset();
    m_scripted.reset();
    m_client.reset();
    m_other.reset();
    m_server.reset();
}

// Creates the page as a child of m_window, which owns it; the returned pointer is valid until
// cleanup() resets the window. The page is made current before it gets its context, and a caller
// may expect loading to be under way on return.
Calculation::MenuPage *TestMenuPage::openPage(const std::shared_ptr<Service::CloudClient> &client)
{
    auto *page =
        new Calculation::MenuPage([this](bool dirty) { m_dirtyHeard.append(dirty); }, m_window.get());
    page->setGeometry(m_window->rect());
    Ui::AppContext context;
    context.texts = &Core::englishTexts();
    // Settings are passed by address, so they have to be the member and not a local copy: the page
    // outlives this function.
    context.settings = &m_settings;
    context.client = client ? client : m_client;
    context.onLoginExpired = [] {};
    page->setCurrentPage(true);
    page->setContext(context);
    // Showing the window is more than decoration: isVisible() on a child is false while its window
    // is hidden, and the tests ask for it.
    m_window->show();
    return page;
}

// The name must match in case as well: Menu.xlsx on the server is not the Menu. The null name in
// the last row stands for an empty folder.
void TestMenuPage::onlyMenuXlsxCounts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("counts");
    QTest::newRow("menu.xlsx") << u"menu.xlsx"_s << true;
    QTest::newRow("Menu.xlsx") << u"Menu.xlsx"_s << false;
    QTest::newRow("none") << QString() << false;
}

void TestMenuPage::onlyMenuXlsxCounts()
{
    QFETCH(QString, stored);
    QFETCH(bool, counts);
    if (!stored.isEmpty())
        QVERIFY(m_server->putFile(u"menu"_s, stored, workbook(Rows{{u"Item"_s, u"Flour"_s}}), u"admin"_s));
    Calculation::MenuPage *page = openPage();
    // Checked before the event loop runs again, so loading has to begin inside openPage() itself.
    QVERIFY(page->state().loading);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().loading, longWait);
    QCOMPARE(page->state().menuExists, counts);
    auto *text = page->findChild<QLabel *>(u"noMenuText"_s);
    QCOMPARE(text->isVisible(), !counts);
    QCOMPARE(page->editor() != nullptr, counts);
    // The two rows without a Menu go on: they store one and press Refresh. From here on all rows
    // are in the same situation, and the checks after this block hold for each of them.
    if (!counts) {
        QCOMPARE(text->text(), u"There is no Menu on the server yet."_s);
        QCOMPARE(page->findChild<QPushButton *>(u"createMenu"_s)->text(), u"Create Menu"_s);
        QCOMPARE(page->findChild<QPushButton *>(u"refreshMenu"_s)->text(), u"Refresh"_s);
        // Refresh finds a Menu stored meanwhile.
        QVERIFY(m_server->putFile(u"menu"_s, u"menu.xlsx"_s, workbook(Rows{{u"Item"_s}}), u"admin"_s));
        QTest::mouseClick(page->findChild<QPushButton *>(u"refreshMenu"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->state().menuExists, longWait);
    }
    // The identity is still menu-0, whether the Menu was found at once or by Refresh. Creating one
    // gives menu-1, as createOpensTheEditorWithoutAnotherListing shows.
    QCOMPARE(page->editorIdentity(), u"menu-0"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!page->editor()->state().loading, longWait);
    QVERIFY(!page->editor()->state().loadError);
}

// The test server has been given no template, so Create must fail with the no_template text and
// leave the page as it was, with its hint visible and no Menu.
void TestMenuPage::createWithoutTemplate()
{
    Calculation::MenuPage *page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().loading, longWait);
    QTest::mouseClick(page->findChild<QPushButton *>(u"createMenu"_s), Qt::LeftButton);
    // The message is waited for first because it can only come from the click, while loading was
    // already false before it.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()),
                              Core::englishTexts().errors.value(u"no_template"_s), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().loading, longWait);
    QVERIFY(!page->state().menuExists);
    QVERIFY(page->findChild<QLabel *>(u"noMenuText"_s)->isVisible());
    TestSupport::screenshot(m_window.get(), u"menu-none"_s);
}

// Uses scripted answers because the exact sequence of requests is the subject. After creating, the
// page must open the editor from the file entry in the answer and not list the folder again.
void TestMenuPage::createOpensTheEditorWithoutAnotherListing()
{
    m_scripted = std::make_unique<TestSupport::ScriptedHttpServer>();
    const QByteArray file =
        R"({"name":"menu.xlsx","size":100,"modified":"2026-03-05T14:07:00Z","hash":"h1","updated_by":"anna"})";
    // Answers are handed out in this order: list, create, lock, download. An extra listing would
    // take the answer meant for the lock and would also appear in the recorded actions.
    m_scripted->enqueue(TestSupport::ScriptedAnswer::json(200, R"({"files":[]})"));
    m_scripted->enqueue(TestSupport::ScriptedAnswer::json(200, "{\"file\":" + file + "}"));
    m_scripted->enqueue(TestSupport::ScriptedAnswer::empty(200)); // lock
    // The hash header repeats the h1 of the created file entry, so the download agrees with what
    // the create answer announced.
    m_scripted->enqueue(TestSupport::ScriptedAnswer::raw(200, workbook(Rows{{u"Item"_s, u"Flour"_s}}),
                                                         {{"X-File-Hash", "h1"}}));
    // Later requests, such as those sent while the editor closes, get an empty success instead of
    // running out of answers.
    m_scripted->setFallback(TestSupport::ScriptedAnswer::empty(200));
    m_scriptedClient = std::make_shared<Service::CloudClient>(m_scripted->apiUrl(), u"token"_s);
    Calculation::MenuPage *page = openPage(m_scriptedClient);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().loading, longWait);
    QTest::mouseClick(page->findChild<QPushButton *>(u"createMenu"_s), Qt::LeftButton);
    // The editor does not exist until the create answer arrives, so the pointer is tested before
    // its state is read, on each round of the wait.
    QTRY_VERIFY_WITH_TIMEOUT(page->editor() && !page->editor()->state().loading, longWait);
    QCOMPARE(TestSupport::messageShown(m_window.get()), u"Created: menu.xlsx"_s);
    QCOMPARE(page->editorIdentity(), u"menu-1"_s);
    QStringList actions;
    for (const TestSupport::RecordedRequest &request : m_scripted->requests())
        actions.append(QString::fromLatin1(request.query().split('&').value(0)));
    QCOMPARE(actions, (QStringList{u"action=list"_s, u"action=create_from_template"_s, u"action=lock"_s,
                                   u"action=download"_s}));
}

// Follows one edit through a page change: typed text makes the page dirty, leaving drops it
// together with the editor and its lock, and returning loads the stored file into a new editor.
void TestMenuPage::leavingClosesAndComingBackReloads()
{
    QVERIFY(
        m_server->putFile(u"menu"_s, u"menu.xlsx"_s, workbook(Rows{{u"Item"_s, u"Flour"_s}}), u"admin"_s));
    Calculation::MenuPage *page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(page->editor() && !page->editor()->state().loading, longWait);
    // A QPointer turns null when its object is destroyed, which makes the deletion visible. The
    // plain grid pointer below gets no such sign and must not be used after the page is left.
    QPointer<Editor::SheetEditor> first = page->editor();
    Editor::SheetGrid *grid = first->grid();
    // The click makes the first cell current, with its position taken in viewport coordinates as
    // visualRect() gives it. Typing then opens an input field over the cell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::keyClicks(grid, u"x"_s);
    // Return goes to the widget that has the focus, as the open input field and not the grid
    // should take it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // One report for the whole edit, not one for each key.
    QCOMPARE(m_dirtyHeard, QList<bool>{true});

    // Another page becomes current (the root has asked already): the editor closes and lets go.
    page->setCurrentPage(false);
    // Tested without waiting, so the editor has to be destroyed within setCurrentPage(false) and
    // not by a later event.
    QVERIFY(first.isNull());
    QVERIFY(page->editor() == nullptr);
    QCOMPARE(m_dirtyHeard, (QList<bool>{true, false}));
    // Releasing the lock takes a request to the server, so the listing is repeated until it names
    // nobody as having the file open.
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::runTask(m_client->listFiles(u"menu"_s)).value(0).openBy.isEmpty(),
                             longWait);

    // No new context is given: the page remembers it and has an editor as soon as the call
    // returns, although its content is still loading.
    page->setCurrentPage(true);
    QVERIFY(page->editor() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!page->editor()->state().loading, longWait);
    // The cell reads Item as on the server, not the typed x, which proves that the unsaved edit
    // was neither stored nor kept.
    QCOMPARE(page->editor()->grid()->model()->index(0, 0).data().toString(), u"Item"_s);
    QVERIFY(!page->editor()->isDirty());
    // The new editor holds the lock: boris is refused.
    QVERIFY_THROWS_EXCEPTION(Core::CloudException,
                             TestSupport::runTask(m_other->lock(u"menu"_s, u"menu.xlsx"_s)));
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestMenuPage)
#include "tst_menupage.moc"
