// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The sheet editor driven as a person drives it, against a real korvane-server (and a scripted one
// where the service must misbehave or be slow).
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/editor/drafts.h"
#include "app/editor/sheeteditor.h"
#include "app/editor/sheeteditorpage.h"
#include "app/editor/sheetsession.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/signedinusers.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/dialogs.h"
#include "app/ui/messagearea.h"
#include "app/ui/theme.h"
#include "editortestenv.h"
#include "xlsx/workbook.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using TestSupport::longWait;
using namespace TestWorkbooks;
using Editor::SheetEditor;

namespace {

// Opens editors in a window, sends them mouse and key events and checks what the grid shows, what
// the editor's state says and what the server stored. init gives each test and each data row a new
// server, clients for anna and boris and a window; put stores a file, openEditor shows it and
// fetch reads it back. Tests that need odd or slow answers call scriptedServer, queue answers in
// the order the editor asks (lock, download, upload) and then call scriptedClient. Loading and
// saving run asynchronously, so a test waits on the state before it looks.
const QString akt = u"akt"_s;
const QString aktFile = u"Akt 2026-03.xlsx"_s;

// Turns the cell list of a dumped sheet into an object keyed by reference, so that a test can ask
// for "B2" directly. A reference that is not there yields an undefined value, which the
// comparisons then report as a difference.
QJsonObject cellsByRef(const QJsonObject &sheet)
{
    QJsonObject byRef;
    for (const QJsonValue cell : sheet[u"cells"_s].toArray())
        byRef[cell[u"ref"_s].toString()] = cell;
    return byRef;
}

// Holds the editor's writer until the test lets it go, one write per permit.
struct WriterGate
{
    // Counts the writes that may pass. It is shared because the hook runs on the writer's thread
    // and holds its own reference, so the semaphore lives as long as either the gate or the hook.
    std::shared_ptr<QSemaphore> permits = std::make_shared<QSemaphore>();
    Editor::SheetEditorOptions options() const
    {
        Editor::SheetEditorOptions o;
        // The pointer is captured by value under the same name. Capturing the gate itself would
        // tie the hook to a local object of the test.
        o.beforeWriting = [permits = permits] { permits->acquire(); };
        return o;
    }
    // Permits add up and may be given in advance: one released before a save lets that save's
    // write pass without stopping.
    void letOneWrite() const { permits->release(); }
};

// Builds the value as std::string, so a comparison with it holds only for a cell that stores text;
// a cell with the number 7 does not equal text("7").
std::optional<xlsx::CellValue> text(const char *s)
{
    return std::string(s);
}

// The service's description of a stored file, which tests wrap in {"file": ...} as the answer to
// an upload. Its hash h2 differs from the h1 of the scripted downloads, so a test can see whether
// the session took over the new version.
const QByteArray scriptedFile =
    R"({"name":"Akt 2026-03.xlsx","size":100,"modified":"2026-03-05T14:07:00Z","hash":"h2","updated_by":"anna"})";

} // namespace

class TestSheetEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedCellsAreSavedAsTheirKinds();
    void structuralMenusAndToolbar();
    void sheetSwitchKeepsEdits();
    void keyboardAndClipboard();
    void undoTakesBackCellChanges();
    void lockedByAnotherUser();
    void conflict_data();
    void conflict();
    void twoSavesInARow();
    void reloadAsksWhenDirty();
    void downloadWithoutHashSavesWithOverwrite();
    void renewalShowsLockedEachTime();
    void editsDuringASlowSaveStayUnsaved();
    void structureChangedWhileWriting();
    void reloadWhileSaving();
    void numbersShowAndCopyExactly();
    void spreadsheetHabits();
    void menusOnRightClick();
    void tooLongTexts();
    void saveRefused_data();
    void saveRefused();
    void expiredLoginOnLoad();
    void producersKeepEverythingElse_data();
    void producersKeepEverythingElse();
    void pageAsksBeforeLeaving();
    void aDraftOutlivesACrash_data();
    void aDraftOutlivesACrash();
    void aDraftOlderThanOwnSaveIsNotOffered();
    void endedFromOutsideKeepsTheDraftAndGivesBackTheLock_data();
    void endedFromOutsideKeepsTheDraftAndGivesBackTheLock();
    void anAdministratorReleasesTheLock_data();
    void anAdministratorReleasesTheLock();
    void screenshots();

private:
    // Runs a program window that types `text` into a cell of the file, waits for its draft and kills it.
    void crashAfterTyping(const QString &category, const QString &name, int row, int column,
                          const QString &text);
    Ui::AppContext context(const std::shared_ptr<Service::CloudClient> &client);
    SheetEditor *openEditor(const QString &category, const QString &name,
                            const std::shared_ptr<Service::CloudClient> client = nullptr,
                            Editor::SheetEditorOptions options = {});
    void put(const QString &category, const QString &name, const QByteArray &bytes);
    QByteArray fetch(const QString &category, const QString &name);
    void clickSave(SheetEditor *editor);
    // A service that misbehaves as a test scripts it, and a client of it; both outlive the window.
    TestSupport::ScriptedHttpServer &scriptedServer();
    std::shared_ptr<Service::CloudClient> scriptedClient();

    // A new server for every test and data row, so locks and files left by one never reach the
    // next.
    std::unique_ptr<TestSupport::KorvaneServer> m_server;
    std::shared_ptr<Service::CloudClient> m_client; // anna
    std::shared_ptr<Service::CloudClient> m_other;  // boris, in another window
    // Set only in tests that script the service. The client below is built from this server's
    // address, so the server has to exist first.
    std::unique_ptr<TestSupport::ScriptedHttpServer> m_scripted;
    std::shared_ptr<Service::CloudClient> m_scriptedClient;
    Core::Settings m_settings;
    // Parent of the editors the tests open. Destroying it closes the ones a test has not deleted
    // itself.
    std::unique_ptr<QWidget> m_window;
    // Every report of the unsaved state, in order. Comparing the whole list shows repeated reports
    // too, which isDirty alone would hide.
    QList<bool> m_dirtyHeard;
    // How often an editor said that the login had ended; a test expects an exact count, so a
    // second report for the same failure is caught.
    int m_loginExpired = 0;
    // Lives as long as the test object, because drafts are written and looked up in it throughout
    // the run.
    QTemporaryDir m_appData;
};

void TestSheetEditor::initTestCase()
{
    QVERIFY(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    // Drafts go to a data folder of this run's own.
    QVERIFY(m_appData.isValid());
    // Has to be set before any editor or child program starts. A child inherits the environment,
    // so the draft it writes lands where DraftStore::forThisUser looks in this process.
    qputenv("APPDATA", m_appData.path().toLocal8Bit());
    Ui::applyTheme(Ui::colorFromName(u"blue"_s));
}

// QTest calls this before every data row as well as every plain test. The lists and counters are
// cleared here because the test object itself lives through the whole run.
void TestSheetEditor::init()
{
    TestSupport::SignedInUsers users = TestSupport::signInAnnaAndBoris();
    QVERIFY2(users.failure.isEmpty(), qPrintable(users.failure));
    m_server = std::move(users.server);
    m_client = std::move(users.anna);
    m_other = std::move(users.boris);
    m_settings = Core::Settings();
    // The settings carry the same token as anna's client, since crashAfterTyping hands it to a
    // child program that must act as anna.
    m_settings.token = m_client->token();
    m_settings.username = u"anna"_s;
    m_dirtyHeard.clear();
    m_loginExpired = 0;
    m_window = std::make_unique<QWidget>();
    m_window->resize(1100, 700);
}

// The order matters. The window goes first, because closing an editor that holds a lock sends an
// unlock through its client. The short wait runs the event loop so that such requests can get out,
// and after that the clients go before the servers they talk to.
void TestSheetEditor::cleanup()
{
    m_window.reset();
    QTest::qWait(50);
    m_scriptedClient.reset();
    m_scripted.reset();
    m_client.reset();
    m_other.reset();
    m_server.reset();
}

// Fills in what an editor needs from the program. A null client stands for anna's client on the
// real server, and the texts are English unless the caller replaces them. The context points into
// this object, so m_settings must outlive the editor.
Ui::AppContext TestSheetEditor::context(const std::shared_ptr<Service::CloudClient> &client)
{
    Ui::AppContext c;
    c.texts = &Core::englishTexts();
    c.settings = &m_settings;
    c.client = client ? client : m_client;
    c.onLoginExpired = [this] { ++m_loginExpired; };
    return c;
}

// Creates the editor as a child of the window, which owns it, and returns before the file is
// loaded; callers wait until state().loading is false. Changes of the unsaved state are recorded
// in m_dirtyHeard. The window has no layout, so the size is set by hand.
SheetEditor *TestSheetEditor::openEditor(const QString &category, const QString &name,
                                         const std::shared_ptr<Service::CloudClient> client,
                                         Editor::SheetEditorOptions options)
{
    auto *editor = new SheetEditor(
        context(client), category, name, [this](bool dirty) { m_dirtyHeard.append(dirty); }, m_window.get(),
        options);
    editor->setGeometry(m_window->rect());
    m_window->show();
    editor->show();
    return editor;
}

// Stores the file straight on the server under the name "admin", without a lock and without going
// through an editor. Tests use it to prepare a file and also to let someone else's version appear
// behind an open editor.
void TestSheetEditor::put(const QString &category, const QString &name, const QByteArray &bytes)
{
    QVERIFY(m_server->putFile(category, name, bytes, u"admin"_s));
}

// Downloads through boris's client, so the result is what the server holds and owes nothing to the
// state of anna's editor. runTask runs the task to its end before returning.
QByteArray TestSheetEditor::fetch(const QString &category, const QString &name)
{
    return TestSupport::runTask(m_other->download(category, name)).bytes;
}

// Replaces an earlier scripted server. Call it before scriptedClient, which reads the address from
// m_scripted and would otherwise follow a null pointer.
TestSupport::ScriptedHttpServer &TestSheetEditor::scriptedServer()
{
    m_scripted = std::make_unique<TestSupport::ScriptedHttpServer>();
    return *m_scripted;
}

std::shared_ptr<Service::CloudClient> TestSheetEditor::scriptedClient()
{
    m_scriptedClient = std::make_shared<Service::CloudClient>(m_scripted->apiUrl(), u"token"_s);
    return m_scriptedClient;
}

// Leaves behind what a crash leaves: a draft on disk and a lock that nobody gives back. The draft
// is complete before the kill, because the child reports it only after writing it. The lock is
// then released by an administrator so that the test can open the file itself.
void TestSheetEditor::crashAfterTyping(const QString &category, const QString &name, int row, int column,
                                       const QString &text)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Eight arguments, nine with the program's name, so the child falls back on its draft delay of
    // 100 ms.
    child.start(QStringLiteral(DRAFT_CHILD),
                {m_client->baseUrl(), *m_settings.token, m_settings.username, category, name,
                 QString::number(row), QString::number(column), text});
    QVERIFY(child.waitForStarted());
    QByteArray heard;
    // The output is collected across the polls, since one read may hold only part of a line. The
    // wait also ends when the child has stopped, so a failed start is reported at once with what
    // it printed instead of after the full timeout.
    QTRY_VERIFY_WITH_TIMEOUT((heard += child.readAllStandardOutput()).contains("draft written") ||
                                 child.state() == QProcess::NotRunning,
                             longWait);
    QVERIFY2(heard.contains("draft written"), heard.constData());
    // kill cannot be handled by the child, so no closing code runs there; terminate, used by the
    // next test, lets it end in order.
    child.kill();
    QVERIFY(child.waitForFinished());
    // Its lock would keep the file for a minute and a half: an administrator frees it.
    Service::CloudClient admin(m_client->baseUrl());
    TestSupport::runTask(admin.login(m_server->adminName(), m_server->adminPassword()));
    TestSupport::runTask(admin.releaseLock(category, name));
}

void TestSheetEditor::endedFromOutsideKeepsTheDraftAndGivesBackTheLock_data()
{
    QTest::addColumn<bool>("serviceAnswers");
    QTest::newRow("the service answers") << true;
    // A logout is held up only briefly: the program ends without the answer, the draft on disk.
    QTest::newRow("the release is never answered") << false;
}

// Ends the child in the orderly way while it has unsaved text. The draft must then be written on
// the way out, the program must exit with 0, and the lock must be given back, or at least the
// request for it sent when the service stays silent.
void TestSheetEditor::endedFromOutsideKeepsTheDraftAndGivesBackTheLock()
{
#ifndef Q_OS_UNIX
    QSKIP("the end of a session arrives through Qt's quit here, not as a signal");
#else
    QFETCH(bool, serviceAnswers);
    const QString category = u"ostatok"_s;
    const QString name = u"Leftover 2027-02.xlsx"_s;
    const QByteArray bytes = workbook(Rows{{u"Product"_s, u"Start"_s}, {u"Flour"_s, 4}});
    std::shared_ptr<Service::CloudClient> client = m_client;
    // The real server shows that the lock is really free afterwards. The scripted one answers just
    // the lock and the download; everything later, the unlock included, meets silence.
    if (serviceAnswers) {
        put(category, name, bytes);
    } else {
        TestSupport::ScriptedHttpServer &scripted = scriptedServer();
        scripted.enqueue(TestSupport::ScriptedAnswer::empty(200)); // lock
        scripted.enqueue(TestSupport::ScriptedAnswer::raw(200, bytes, {{"X-File-Hash", "h1"}}));
        scripted.setFallback(TestSupport::ScriptedAnswer::silent());
        client = scriptedClient();
    }
    // Drafts are kept per service address and user, joined by a line feed. The scripted service
    // has another address, so the key has to come from the client in use and not from anna's.
    const QString user = client->baseUrl() + u'\n' + m_settings.username;
    const Editor::DraftStore store = Editor::DraftStore::forThisUser();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No draft of its own while it runs: the one found afterwards was written on the way out.
    child.start(QStringLiteral(DRAFT_CHILD), {client->baseUrl(), client->token(), m_settings.username,
                                              category, name, u"1"_s, u"1"_s, u"4,75"_s, u"3600000"_s});
    QVERIFY(child.waitForStarted());
    QByteArray heard;
    QTRY_VERIFY_WITH_TIMEOUT((heard += child.readAllStandardOutput()).contains("typed") ||
                                 child.state() == QProcess::NotRunning,
                             longWait);
    QVERIFY2(heard.contains("typed"), heard.constData());
    // Makes sure that the draft found later is not one written while the program was running.
    QVERIFY(!store.read(user, category, name));
    // What a logout or `kill` sends.
    child.terminate();
    // The test's own loop runs meanwhile: the scripted service is in this process.
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, longWait);
    // A child ended by the signal itself would show as a crash here. A normal exit with code 0
    // means that the signal was turned into the program's own way of quitting.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    heard += child.readAllStandardOutput();
    QVERIFY(!heard.contains("draft written"));

    const std::optional<Editor::Draft> draft = store.read(user, category, name);
    QVERIFY(draft);
    // Row 1 and column 1 count from zero, so the typed cell is B2. The text 4,75 with a decimal
    // comma must be in the draft as the number 4.75.
    const QJsonObject cells = cellsByRef(dump(draft->bytes)[u"sheets"_s].toArray()[0].toObject());
    QCOMPARE(cells[u"B2"_s][u"value"_s].toDouble(), 4.75);
    store.remove(user, category, name);
    if (serviceAnswers) {
        // Boris opens the file at once, without waiting for the lock to lapse.
        QVERIFY_THROWS_NO_EXCEPTION(TestSupport::runTask(m_other->lock(category, name)));
        // Gives the lock back, so the file is free again when the test ends.
        TestSupport::runTask(m_other->unlock(category, name));
    } else {
        // With no answer to wait for, the last request received is the proof that the unlock was
        // sent before the program ended. Spaces in the file name travel as plus signs.
        QCOMPARE(m_scripted->lastRequest().query(),
                 "action=unlock&category=ostatok&name=Leftover+2027-02.xlsx");
    }
#endif
}

void TestSheetEditor::aDraftOutlivesACrash_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("restored and saved") << u"restore"_s;
    QTest::newRow("someone saved since") << u"conflict"_s;
    QTest::newRow("discarded") << u"discard"_s;
    // The file's save then looks newer than the draft by the server's clock: it is still offered.
    QTest::newRow("client clock hours behind the server's") << u"skew"_s;
}

// A child types 4,75 over the 4 in B2 and is killed, then this process opens the same file. The
// editor must ask about the draft before anything else; the outcome decides what happened
// meanwhile and which button is pressed. The restored text stays unsaved until a save succeeds,
// and the draft file lasts as long as the changes are at risk.
void TestSheetEditor::aDraftOutlivesACrash()
{
    QFETCH(QString, outcome);
    const QString category = u"ostatok"_s;
    const QString name = u"Leftover 2027-01.xlsx"_s;
    put(category, name, workbook(Rows{{u"Product"_s, u"Start"_s}, {u"Flour"_s, 4}}));
    crashAfterTyping(category, name, 1, 1, u"4,75"_s);
    const QString draftPath = Editor::DraftStore::forThisUser().pathFor(
        m_client->baseUrl() + u'\n' + m_settings.username, category, name);
    QVERIFY(QFile::exists(draftPath));
    // The user's counts, for the user alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(!(QFile::permissions(draftPath) & others));
    // The folder is checked too, since its permissions decide who may list the drafts.
    QVERIFY(!(QFile::permissions(QFileInfo(draftPath).path()) & others));
    if (outcome == u"skew") {
        const Editor::DraftStore store = Editor::DraftStore::forThisUser();
        const QString user = m_client->baseUrl() + u'\n' + m_settings.username;
        std::optional<Editor::Draft> draft = store.read(user, category, name);
        QVERIFY(draft);
        // Moves the draft's time three hours back, as a slow client clock would have done. Its
        // base hash is still the server's current one, so it has to be offered all the same.
        draft->written = draft->written.addSecs(-3 * 3600);
        QVERIFY(store.write(user, category, name, *draft));
    }
    // Boris saves after the crash, so the draft is now based on a version the server no longer
    // holds.
    if (outcome == u"conflict") {
        TestSupport::runTask(m_other->lock(category, name));
        TestSupport::runTask(m_other->upload(category, name, workbook(Rows{{u"Product"_s}, {u"boris's"_s}}),
                                             Service::UploadOptions::replacing()));
        TestSupport::runTask(m_other->unlock(category, name));
    }
    // Kept to show at the end that the refused saves changed nothing, byte for byte.
    const QByteArray before = fetch(category, name);

    // The discarding user reads Russian.
    const bool russian = outcome == u"discard";
    Ui::AppContext context = this->context(nullptr);
    if (russian)
        context.texts = &Core::russianTexts();
    auto *editor = new SheetEditor(context, category, name, {}, m_window.get());
    editor->setGeometry(m_window->rect());
    m_window->show();
    editor->show();
    QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(m_window.get()), longWait);
    Ui::ModalDialog *question = Ui::ModalDialog::current(m_window.get());
    const QString asked = question->findChild<QLabel *>(u"askChoiceQuestion"_s)->text();
    const QString lead =
        russian ? u"Восстановить несохранённые изменения от "_s : u"Restore unsaved changes from "_s;
    // Between the fixed beginning and the question mark stands the draft's time, which differs
    // from run to run, so only the two ends are compared.
    QVERIFY2(asked.startsWith(lead) && asked.endsWith(u'?'), qPrintable(asked));
    TestSupport::screenshot(editor->window(), u"draft-question-"_s + (russian ? u"ru"_s : u"en"_s),
                            u"blue"_s);
    // Choice 0 drops the draft: the file goes, the grid shows the server's 4 and nothing counts as
    // unsaved.
    if (outcome == u"discard") {
        QTest::mouseClick(question->findChild<QPushButton *>(u"dialogChoice0"_s), Qt::LeftButton);
        QTRY_VERIFY(!QFile::exists(draftPath));
        QCOMPARE(editor->grid()->model()->index(1, 1).data().toString(), u"4"_s);
        QVERIFY(!editor->isDirty());
        return;
    }
    QTest::mouseClick(question->findChild<QPushButton *>(u"dialogChoice1"_s), Qt::LeftButton);
    // The cell shows 4.75 with a point although 4,75 was typed, because the draft holds a workbook
    // with the number and not the keys that were pressed.
    QTRY_COMPARE_WITH_TIMEOUT(editor->grid()->model()->index(1, 1).data().toString(), u"4.75"_s, longWait);
    QVERIFY(editor->isDirty());
    if (outcome == u"conflict") {
        // Boris's version is not replaced: the user is asked at once, and the draft stays until it is
        // settled; Cancel keeps the restored changes, and the next save asks again.
        QTRY_VERIFY_WITH_TIMEOUT(
            Ui::ModalDialog::current(m_window.get()) &&
                Ui::ModalDialog::current(m_window.get())->findChild<QLabel *>(u"conflictQuestion"_s),
            longWait);
        TestSupport::screenshot(editor->window(), u"draft-over-newer-en"_s, u"blue"_s);
        QTest::mouseClick(
            Ui::ModalDialog::current(m_window.get())->findChild<QPushButton *>(u"conflictCancel"_s),
            Qt::LeftButton);
        QTRY_VERIFY(!Ui::ModalDialog::current(m_window.get()));
        QVERIFY(editor->isDirty());
        QCOMPARE(editor->grid()->model()->index(1, 1).data().toString(), u"4.75"_s);
        clickSave(editor);
        QTRY_VERIFY_WITH_TIMEOUT(
            Ui::ModalDialog::current(m_window.get()) &&
                Ui::ModalDialog::current(m_window.get())->findChild<QLabel *>(u"conflictQuestion"_s),
            longWait);
        // The question alone must not have stored anything: the server still has boris's bytes and
        // the draft is still on disk.
        QCOMPARE(fetch(category, name), before);
        QVERIFY(QFile::exists(draftPath));
        return;
    }
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isDirty(), longWait);
    // Once the save has succeeded the draft has no more use and must be gone, or the next opening
    // would ask about changes already stored.
    QVERIFY(!QFile::exists(draftPath));
    const QByteArray saved = fetch(category, name);
    // The view points into saved, so those bytes have to stay alive while the workbook is read.
    const xlsx::Workbook book =
        xlsx::Workbook::read(std::string_view(saved.constData(), std::size_t(saved.size())));
    QCOMPARE(book.sheet(0).valueAt(1, 1), std::optional<xlsx::CellValue>(4.75));
}

// Builds a draft that is older than the user's own save. The draft holds 6 in B2, the save holds
// the same 6, and a 3 typed during the save never reaches a draft. When the file is opened again,
// the server's hash differs from the draft's base, but the recorded own save from that base shows
// that the draft is contained in it, so it is removed without a question.
void TestSheetEditor::aDraftOlderThanOwnSaveIsNotOffered()
{
    put(akt, aktFile, workbook(Rows{{u"Item"_s, u"Portions"_s}, {u"Tea"_s, 5}, {u"Cake"_s, 2}}));
    const QString hashBefore = TestSupport::runTask(m_other->download(akt, aktFile)).hash;
    // The first write is the draft, the second the save, held until the test has typed more; the
    // program is gone before it writes any later draft.
    auto writes = std::make_shared<std::atomic<int>>(0);
    // Two semaphores make a handshake: saveWriting tells the test that the writer has arrived, and
    // saveGate holds it there until the test has typed. The counter is atomic because the hook
    // runs on the writers' threads.
    auto saveGate = std::make_shared<QSemaphore>();
    auto saveWriting = std::make_shared<QSemaphore>();
    Editor::SheetEditorOptions options;
    options.draftDelay = std::chrono::milliseconds(50);
    options.beforeWriting = [writes, saveGate, saveWriting] {
        const int write = ++*writes;
        if (write == 2) {
            saveWriting->release();
            saveGate->acquire();
        } else if (write > 2) {
            // The exception makes every write after the save fail, so the older draft stays on
            // disk just as if the program had ended.
            throw std::runtime_error("the program ended before this draft");
        }
    };
    SheetEditor *editor = openEditor(akt, aktFile, nullptr, options);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QSignalSpy drafts(editor, &SheetEditor::draftWritten);
    EditorTest::typeInto(editor->grid(), 1, 1, u"6"_s);
    QVERIFY(drafts.wait(longWait));
    clickSave(editor);
    // Waits until the save's bytes are about to be written. Typing earlier could put the 3 into
    // the save and leave nothing unsaved.
    QTRY_COMPARE_WITH_TIMEOUT(saveWriting->available(), 1, longWait);
    EditorTest::typeInto(editor->grid(), 2, 1, u"3"_s);
    saveGate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    // Typed during the save, so unsaved; the draft on disk is the one from before the save.
    QVERIFY(editor->isDirty());
    const Editor::DraftStore store = Editor::DraftStore::forThisUser();
    const QString user = m_client->baseUrl() + u'\n' + m_settings.username;
    const std::optional<Editor::Draft> left = store.read(user, akt, aktFile);
    QVERIFY(left);
    // The session has moved on to the new version's hash by now; the draft still carries the one
    // from before the save.
    QCOMPARE(left->baseHash, hashBefore);
    delete editor;

    SheetEditor *again = openEditor(akt, aktFile);
    // Opening only starts the load, so the spy is in place before the signal can come.
    QSignalSpy stale(again, &SheetEditor::staleDraftRemoved);
    QVERIFY(stale.wait(longWait));
    QVERIFY(!Ui::ModalDialog::current(m_window.get()));
    QVERIFY(!store.read(user, akt, aktFile));
    QVERIFY(!again->isDirty());
    // The saved 6 is shown, read from the server and not from the draft.
    QCOMPARE(again->grid()->model()->index(1, 1).data().toString(), u"6"_s);
}

void TestSheetEditor::anAdministratorReleasesTheLock_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("russian");
    QTest::newRow("unsaved changes, saved at once") << u"7"_s << u"save"_s << false;
    // Boris opens the file as soon as it is free and saves his version: a save while he has it
    // open is refused, and the draft stays.
    QTest::newRow("unsaved changes, someone else saved since") << u"7"_s << u"boris"_s << true;
    QTest::newRow("nothing unsaved") << QString() << QString() << true;
}

// The editor finds out at its next renewal that an administrator took its lock away. With nothing
// typed it just says so and lets go of the file. With changes it first writes a draft and then
// offers to save now or later; whether saving works depends on who has the file by then.
void TestSheetEditor::anAdministratorReleasesTheLock()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(bool, russian);
    const Core::AppTexts &t = russian ? Core::russianTexts() : Core::englishTexts();
    put(akt, aktFile, workbook(Rows{{u"Item"_s, u"Portions"_s}, {u"Tea"_s, 5}}));
    Ui::AppContext context = this->context(nullptr);
    context.texts = &t;
    Editor::SheetEditorOptions options;
    // Renews every 200 ms, so the loss is noticed within the test's wait.
    options.lockPeriod = std::chrono::milliseconds(200);
    auto *editor = new SheetEditor(context, akt, aktFile, {}, m_window.get(), options);
    editor->setGeometry(m_window->rect());
    m_window->show();
    editor->show();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QVERIFY(!editor->state().loadError);
    QSignalSpy drafts(editor, &SheetEditor::draftWritten);
    if (!typed.isEmpty())
        EditorTest::typeInto(editor->grid(), 1, 1, typed);

    Service::CloudClient admin(m_client->baseUrl());
    TestSupport::runTask(admin.login(m_server->adminName(), m_server->adminPassword()));
    TestSupport::runTask(admin.releaseLock(akt, aktFile));
    const QByteArray borisVersion = workbook(Rows{{u"Item"_s, u"Portions"_s}, {u"Tea"_s, 9}});
    // Boris keeps the lock after his upload, so the save that follows meets a locked file.
    if (answer == u"boris") {
        TestSupport::runTask(m_other->lock(akt, aktFile));
        TestSupport::runTask(
            m_other->upload(akt, aktFile, borisVersion, Service::UploadOptions::replacing()));
    }
    const QString who = m_server->adminName();

    if (typed.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()),
                                  t.lockReleasedNothingUnsaved.arg(who), longWait);
        QVERIFY(!Ui::ModalDialog::current(m_window.get()));
        TestSupport::screenshot(editor->window(), u"lock-released-nothing-unsaved-ru"_s, u"blue"_s);
        // Free for the one it was released for: the editor no longer renews it.
        QVERIFY(!editor->state().lockHeld);
        // Throws if the editor had taken the lock again in the meantime, so reaching the next line
        // already proves that the file was free.
        TestSupport::runTask(m_other->lock(akt, aktFile));
        QCOMPARE(TestSupport::runTask(m_other->listFiles(akt)).value(0).openBy, u"boris"_s);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(m_window.get()), longWait);
    Ui::ModalDialog *question = Ui::ModalDialog::current(m_window.get());
    // The question names the administrator who released the lock, not the user who may hold it
    // now.
    QCOMPARE(question->findChild<QLabel *>(u"askChoiceQuestion"_s)->text(), t.lockReleasedKeptDraft.arg(who));
    QCOMPARE(question->findChild<QPushButton *>(u"dialogCancel"_s)->text(), t.later);
    QCOMPARE(question->findChild<QPushButton *>(u"dialogChoice0"_s)->text(), t.saveNow);
    // The changes are on disk before the question is asked, well before the usual pause.
    QCOMPARE(drafts.size(), 1);
    const Editor::DraftStore store = Editor::DraftStore::forThisUser();
    const QString user = m_client->baseUrl() + u'\n' + m_settings.username;
    // Under the same key the editor uses, address and user name, so this is the very file it
    // wrote.
    const QString draftPath = store.pathFor(user, akt, aktFile);
    QVERIFY(QFile::exists(draftPath));
    TestSupport::screenshot(editor->window(), u"lock-released-"_s + (russian ? u"ru"_s : u"en"_s), u"blue"_s);
    QTest::mouseClick(question->findChild<QPushButton *>(u"dialogChoice0"_s), Qt::LeftButton);
    if (answer == u"boris") {
        // The refusal names boris as the one who has the file open. The unsaved state, the draft
        // and his version must all survive the attempt.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()).contains(u"boris"_s), longWait);
        QVERIFY(!editor->state().saving);
        QVERIFY(!editor->state().lockHeld);
        QCOMPARE(fetch(akt, aktFile), borisVersion);
        QCOMPARE(TestSupport::runTask(m_other->listFiles(akt)).value(0).openBy, u"boris"_s);
        QVERIFY(editor->isDirty());
        QVERIFY(QFile::exists(draftPath));
        return;
    }
    // Saving here works although the lock was gone a moment before: the file is free and its
    // version is still the one the editor loaded.
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isDirty(), longWait);
    QVERIFY(!QFile::exists(draftPath));
    const QByteArray saved = fetch(akt, aktFile);
    const xlsx::Workbook book =
        xlsx::Workbook::read(std::string_view(saved.constData(), std::size_t(saved.size())));
    // A whole number typed into a cell is stored as an integer, so the comparison uses
    // std::int64_t; 7.0 would be a different kind of value.
    QCOMPARE(book.sheet(0).valueAt(1, 1), std::optional<xlsx::CellValue>(std::int64_t{7}));
}

// Checks the button first, because a click on a disabled button does nothing and the test would
// then wait for a save that never began.
void TestSheetEditor::clickSave(SheetEditor *editor)
{
    auto *save = editor->findChild<QPushButton *>(u"editorSave"_s);
    QVERIFY(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
}

// Types one text of each sort and looks at the type the saved file gives it: numbers with either
// decimal sign, text with leading zeros, formulas, a lone equals sign, text with spaces around it
// and blanks. The two empty rows in the workbook give the test empty cells to type into.
void TestSheetEditor::typedCellsAreSavedAsTheirKinds()
{
    put(akt, aktFile,
        workbook(Rows{{u"Item"_s, u"Portions"_s}, {u"Tea"_s, 5}, {u"Cake"_s, 2}, {}, {}, {u"Juice"_s, 1}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QVERIFY(!editor->state().loadError);
    auto *save = editor->findChild<QPushButton *>(u"editorSave"_s);
    QVERIFY(!save->isEnabled());
    // One sheet leaves nothing to choose, so the list of sheets is hidden.
    QVERIFY(!editor->findChild<QComboBox *>(u"editorSheets"_s)->isVisible());

    const struct
    {
        int row, column;
        const char16_t *typed;
    } typing[] = {
        {1, 1, u"1,5"},    {2, 1, u"2.25"}, {3, 0, u"007"},   {3, 1, u"-07"},
        {4, 0, u"=B2+B3"}, {4, 1, u"="},    {5, 0, u" abc "}, {1, 0, u"   "},
    };
    for (const auto &t : typing)
        EditorTest::typeInto(editor->grid(), t.row, t.column, QString::fromUtf16(t.typed));
    QVERIFY(save->isEnabled());
    // Eight cells were typed but the state changed once, so one report is expected.
    QCOMPARE(m_dirtyHeard, QList<bool>{true});
    // What was typed stays shown as typed.
    QCOMPARE(editor->grid()->model()->index(1, 1).data().toString(), u"1,5"_s);

    QTest::keyClick(editor->grid(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving && !editor->isDirty(), longWait);
    QCOMPARE(TestSupport::messageShown(m_window.get()), u"Saved on the server."_s);
    QVERIFY(!save->isEnabled());
    QCOMPARE(m_dirtyHeard, (QList<bool>{true, false}));

    // The rows typed above count from zero and the references from one: {3, 1} is B4.
    const QJsonObject cells = cellsByRef(dump(fetch(akt, aktFile))[u"sheets"_s].toArray()[0].toObject());
    // Compares type and value together. A 7 stored as text would look the same in the grid but not
    // here.
    const auto check = [&](const char *ref, const char *type, const QJsonValue &value) {
        const QJsonObject cell = cells[QString::fromLatin1(ref)].toObject();
        QCOMPARE(cell[u"type"_s].toString(), QString::fromLatin1(type));
        QCOMPARE(cell[u"value"_s], value);
    };
    check("B2", "n", 1.5);
    check("B3", "n", 2.25);
    // "007" stays text, since as a number it would lose its zeros, while "-07" a few lines down
    // becomes the number -7.
    check("A4", "s", u"007"_s);
    check("B4", "n", -7);
    check("A5", "f", u"=B2+B3"_s);
    // An equals sign with nothing after it is no formula and is kept as text.
    check("B5", "s", u"="_s);
    check("A6", "s", u" abc "_s);
    // Only spaces empty the cell.
    QVERIFY(cells[u"A2"_s][u"value"_s].toVariant().isNull());
    // A cell nobody touched, to show that the save left it alone.
    check("A1", "s", u"Item"_s);
}

// Works through both header menus and the two toolbar buttons. Inserting and adding raise the
// counts, while deleting moves the cells up or left and leaves the counts as they are: rows go 3,
// 4, 4, 5 and columns 3, 3, 4, 5. The saved sheet must have the same size and order as the grid.
void TestSheetEditor::structuralMenusAndToolbar()
{
    put(akt, aktFile,
        workbook(Rows{{u"A"_s, u"B"_s, u"C"_s}, {u"1"_s, u"2"_s, u"3"_s}, {u"x"_s, u"y"_s, u"z"_s}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    // The last argument picks the menu entry: 0 inserts in front of the row or column, 1 deletes
    // it.
    QVERIFY(EditorTest::pickFromHeader(grid, Qt::Vertical, 2, 0)); // insert above the last row
    QTRY_COMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(grid->model()->index(3, 0).data().toString(), u"x"_s);
    QVERIFY(EditorTest::pickFromHeader(grid, Qt::Horizontal, 0, 1)); // delete column A
    QTRY_COMPARE(grid->model()->index(0, 0).data().toString(), u"B"_s);
    // Column A is gone, yet three columns remain: B and C have moved left and the last one is
    // empty.
    QCOMPARE(grid->model()->columnCount(), 3);
    QVERIFY(EditorTest::pickFromHeader(grid, Qt::Vertical, 0, 1)); // delete row 1
    QTRY_COMPARE(grid->model()->index(0, 0).data().toString(), u"2"_s);
    QVERIFY(EditorTest::pickFromHeader(grid, Qt::Horizontal, 1, 0)); // insert left of B
    QTRY_COMPARE(grid->model()->columnCount(), 4);
    QTest::mouseClick(editor->findChild<QPushButton *>(u"editorAddRow"_s), Qt::LeftButton);
    QTest::mouseClick(editor->findChild<QPushButton *>(u"editorAddColumn"_s), Qt::LeftButton);
    // Both were 4 before the buttons; each press adds one at the end.
    QCOMPARE(grid->model()->rowCount(), 5);
    QCOMPARE(grid->model()->columnCount(), 5);
    QVERIFY(editor->isDirty());
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isDirty(), longWait);

    const xlsx::Workbook saved = xlsx::Workbook::read(fetch(akt, aktFile).toStdString());
    const xlsx::Sheet &sheet = saved.sheet(0);
    QCOMPARE(sheet.rowCount(), 5u);
    QCOMPARE(sheet.columnCount(), 5u);
    // What is left of the first rows: row 1 with 2 and 3 on top and the inserted empty column
    // between them, then the inserted empty row, then y and z. The headings and the first column
    // were deleted.
    QVERIFY(sheet.valueAt(0, 0) == std::optional<xlsx::CellValue>(std::string("2")));
    QVERIFY(!sheet.valueAt(0, 1).has_value());
    QVERIFY(sheet.valueAt(0, 2) == std::optional<xlsx::CellValue>(std::string("3")));
    QVERIFY(sheet.valueAt(2, 0) == std::optional<xlsx::CellValue>(std::string("y")));
}

// Edits one sheet, switches, edits the other and saves once. Both changes must be in the file, and
// the switch must not report the unsaved state again.
void TestSheetEditor::sheetSwitchKeepsEdits()
{
    put(akt, aktFile, workbookWithSheets({{u"First"_s, Rows{{u"one"_s}}}, {u"Second"_s, Rows{{u"two"_s}}}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    auto *sheets = editor->findChild<QComboBox *>(u"editorSheets"_s);
    QVERIFY(sheets->isVisible());
    QCOMPARE(sheets->count(), 2);
    QCOMPARE(sheets->itemText(1), u"Sheet: Second"_s);
    EditorTest::typeInto(editor->grid(), 0, 0, u"uno"_s);
    // Setting the index from code does not emit activated, which QComboBox keeps for choices by
    // the user, so the test emits it itself.
    sheets->setCurrentIndex(1);
    emit sheets->activated(1);
    QCOMPARE(editor->grid()->model()->index(0, 0).data().toString(), u"two"_s);
    EditorTest::typeInto(editor->grid(), 0, 0, u"dos"_s);
    QCOMPARE(m_dirtyHeard, QList<bool>{true});
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isDirty(), longWait);
    const QJsonArray saved = dump(fetch(akt, aktFile))[u"sheets"_s].toArray();
    QCOMPARE(cellsByRef(saved[0].toObject())[u"A1"_s][u"value"_s].toString(), u"uno"_s);
    QCOMPARE(cellsByRef(saved[1].toObject())[u"A1"_s][u"value"_s].toString(), u"dos"_s);
}

// Moves with the arrow keys, types over a cell, copies and pastes a block, pastes foreign text and
// empties a selection. From here on the values are read from the sheet itself where the kind
// matters, because the grid shows a number and a text alike.
void TestSheetEditor::keyboardAndClipboard()
{
    put(akt, aktFile, workbook(Rows{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    QAbstractItemModel *model = grid->model();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(0, 0)).center());
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(grid->currentIndex(), model->index(1, 1));
    QTest::keyClick(grid, Qt::Key_Up);
    // Typing on a selected cell replaces its text; Enter moves down.
    QTest::keyClicks(grid, u"4"_s);
    // The first key opened a text box that took the focus, so the following keys go to whatever
    // has it now.
    QTest::keyClicks(QApplication::focusWidget(), u"2"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(model->index(0, 1).data().toString(), u"42"_s);
    QCOMPARE(grid->currentIndex(), model->index(1, 1));

    // Copy a block, paste it one row lower: the grid grows.
    grid->setCurrentIndex(model->index(0, 0));
    grid->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(1, 1)),
                                   QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // The block is the whole grid after 42 replaced b. Each row ends with a line feed, the last
    // one included, and that must not become an extra row when it is pasted.
    QCOMPARE(QApplication::clipboard()->text(), u"a\t42\nc\td\n"_s);
    grid->setCurrentIndex(model->index(1, 0));
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    // Two rows pasted from row 1 on need rows 1 and 2, one more than the grid had.
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(2, 1).data().toString(), u"d"_s);
    QCOMPARE(model->index(1, 1).data().toString(), u"42"_s);
    // Text from another program, with a number in the local way.
    QApplication::clipboard()->setText(u"1,5\t007"_s);
    grid->setCurrentIndex(model->index(0, 0));
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    const xlsx::Sheet &sheet = *editor->session()->model()->sheet();
    // The pasted text is read like typed text: 1,5 becomes the number 1.5 and 007 stays text.
    QVERIFY(sheet.valueAt(0, 0) == std::optional<xlsx::CellValue>(1.5));
    QVERIFY(sheet.valueAt(0, 1) == std::optional<xlsx::CellValue>(std::string("007")));
    // Delete empties the selection.
    grid->selectionModel()->select(QItemSelection(model->index(1, 0), model->index(2, 1)),
                                   QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(grid, Qt::Key_Delete);
    QVERIFY(!sheet.valueAt(1, 0).has_value());
    QVERIFY(!sheet.valueAt(2, 1).has_value());
    // Row 0 was outside the selection and must keep its value.
    QVERIFY(sheet.valueAt(0, 0).has_value());
}

// Ctrl+A chooses the whole grid, so Delete empties the sheet; Ctrl+Z brings it back before anyone
// saves it. Inside an open text box the same keys work on its text alone.
void TestSheetEditor::undoTakesBackCellChanges()
{
    const QByteArray original =
        workbook(Rows{{u"Item"_s, u"Portions"_s}, {u"Tea"_s, 5}, {u"Cake"_s, 2.25}, {u"Soup"_s, u"=B2*2"_s}});
    put(akt, aktFile, original);
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    QAbstractItemModel *model = grid->model();
    const xlsx::Sheet &sheet = *editor->session()->model()->sheet();
    // The text of all cells, row by row, so one comparison covers the whole grid.
    const auto shown = [&] {
        QStringList cells;
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                cells.append(model->index(r, c).data().toString());
        return cells;
    };
    const QStringList before = shown();
    // The stored values next to the shown text: undo that turned a formula into its text or a
    // number into a string could look right on screen and still be wrong here.
    const std::vector<std::optional<xlsx::CellValue>> values = {sheet.valueAt(0, 0), sheet.valueAt(1, 1),
                                                                sheet.valueAt(2, 1), sheet.valueAt(3, 1)};
    const auto valuesNow = [&] {
        return std::vector<std::optional<xlsx::CellValue>>{sheet.valueAt(0, 0), sheet.valueAt(1, 1),
                                                           sheet.valueAt(2, 1), sheet.valueAt(3, 1)};
    };
    const auto click = [&](int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(model->index(row, column)).center());
    };

    // The whole sheet emptied, then brought back with its exact values and formulas.
    click(1, 0);
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    // Nothing outside the grid and no cell left out: the number of selected cells equals rows
    // times columns.
    QCOMPARE(grid->selectionModel()->selectedIndexes().size(), model->rowCount() * model->columnCount());
    QTest::keyClick(grid, Qt::Key_Delete);
    // A list of as many empty strings as there are cells.
    QCOMPARE(shown(), QStringList(before.size()));
    QVERIFY(editor->isDirty());
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shown(), before);
    QVERIFY(valuesNow() == values);

    // Typing into one cell is one step, however many keys it took; a paste is another.
    click(1, 1);
    QTest::keyClicks(grid, u"7"_s);
    QTest::keyClicks(QApplication::focusWidget(), u"5"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::clipboard()->setText(u"x\ty"_s);
    click(2, 0);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(model->index(2, 1).data().toString(), u"y"_s);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    // One undo takes back the whole paste, both cells of it, and leaves the typed 75 from the step
    // before.
    QCOMPARE(model->index(2, 0).data().toString(), u"Cake"_s);
    QCOMPARE(model->index(1, 1).data().toString(), u"75"_s);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    // The second undo goes from 75 straight to the first 5, not by way of 7.
    QVERIFY(valuesNow() == values);
    // Nothing more to take back: the keys change nothing.
    const std::uint64_t edits = editor->session()->model()->editCount();
    // The edit count shows more than the cells would: an undo that rewrote equal values would
    // still raise it and leave the workbook looking changed.
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor->session()->model()->editCount(), edits);

    // In an open text box Ctrl+A chooses its text: what is typed replaces that cell alone.
    click(2, 0);
    QTest::keyClick(grid, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), u"Pie"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(model->index(2, 0).data().toString(), u"Pie"_s);
    // The row below is untouched; if Ctrl+A had selected the grid instead of the text, it could
    // have been hit as well.
    QCOMPARE(model->index(3, 0).data().toString(), u"Soup"_s);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shown(), before);

    // A structural change begins the history anew: the rows of older changes have moved.
    click(1, 1);
    // Empties the 5 beside Tea and then inserts a row above it, which moves that cell from row 1
    // to row 2. An undo that still used the old place would write 5 over Portions.
    QTest::keyClick(grid, Qt::Key_Delete);
    QVERIFY(EditorTest::pickFromHeader(grid, Qt::Vertical, 0, 0));
    QTRY_COMPARE(model->rowCount(), 5);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(model->index(1, 1).data().toString(), u"Portions"_s);
    // The number stays gone: the history was dropped, so the undo had nothing to take back.
    QCOMPARE(model->index(2, 1).data().toString(), QString());

    // What undo brought back is what is saved.
    QVERIFY(EditorTest::pickFromHeader(grid, Qt::Vertical, 0, 1));
    QTRY_COMPARE(model->index(0, 0).data().toString(), u"Item"_s);
    // Types the 5 again, since the part before deleted it for good, so the sheet matches the
    // original once more before it is emptied, brought back and saved.
    click(1, 1);
    QTest::keyClicks(grid, u"5"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Delete);
    QTest::keyClick(grid, Qt::Key_Z, Qt::ControlModifier);
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving && !editor->isDirty(), longWait);
    const xlsx::Workbook saved = xlsx::Workbook::read(fetch(akt, aktFile).toStdString());
    // Read from the server's file, so that a difference between what undo shows and what a save
    // writes would come out.
    QVERIFY(saved.sheet(0).valueAt(1, 1) == std::optional<xlsx::CellValue>(std::int64_t(5)));
    QVERIFY(saved.sheet(0).valueAt(2, 1) == values[2]);
    QVERIFY(saved.sheet(0).valueAt(3, 1) == values[3]);
    QVERIFY(saved.sheet(0).valueAt(0, 0) == values[0]);
}

// Boris locks the file first, so anna's editor gets no further than its lock request. It shows who
// has the file and a button to try again, and on closing it must not send an unlock.
void TestSheetEditor::lockedByAnotherUser()
{
    put(akt, aktFile, workbook(Rows{{u"a"_s}}));
    TestSupport::runTask(m_other->lock(akt, aktFile));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QVERIFY(editor->state().loadError);
    QVERIFY(!editor->state().lockHeld);
    auto *text = editor->findChild<QLabel *>(u"editorFailureText"_s);
    QVERIFY(text->isVisible());
    QCOMPARE(text->text(), u"boris has this file open right now. Try again when they close it."_s);
    QVERIFY(editor->findChild<QPushButton *>(u"editorFailureReload"_s)->isVisible());
    delete editor;
    // No unlock was sent for a lock this editor never held: boris still holds the file.
    QCOMPARE(TestSupport::runTask(m_client->listFiles(akt)).value(0).openBy, u"boris"_s);
    // Counted on the server over the whole test. Boris does not unlock here either, so a single
    // answered unlock could come only from the editor.
    QCOMPARE(m_server->answered(u"unlock"_s), 0);
}

// The values are the object names of the buttons in the conflict question, so a row says directly
// which one is pressed.
void TestSheetEditor::conflict_data()
{
    QTest::addColumn<QString>("choice");
    QTest::newRow("cancel") << u"conflictCancel"_s;
    QTest::newRow("reload") << u"conflictReload"_s;
    QTest::newRow("save as copy") << u"conflictSaveCopy"_s;
}

// Another version is stored while anna has unsaved changes, so her save is based on a hash the
// server no longer has. Whatever she answers, the stored version must survive: cancelling keeps
// her changes open, reloading drops them for the new version, and saving a copy puts them into
// another file.
void TestSheetEditor::conflict()
{
    QFETCH(QString, choice);
    put(akt, aktFile, workbook(Rows{{u"mine"_s}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    EditorTest::typeInto(editor->grid(), 0, 0, u"anna's"_s);
    // Boris stores his version meanwhile (his lock lapsed, or he saved before anna opened it).
    put(akt, aktFile, workbook(Rows{{u"boris's"_s}}));
    // Waits for the question, checks its wording and presses the given button. It is a helper
    // because the cancel case has to answer twice.
    const auto answer = [&](const QString &button) {
        QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(editor) != nullptr, longWait);
        Ui::ModalDialog *dialog = Ui::ModalDialog::current(editor);
        QCOMPARE(dialog->findChild<QLabel *>(u"conflictQuestion"_s)->text(),
                 Core::englishTexts().conflictQuestion);
        QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
    };
    clickSave(editor);
    answer(choice);
    if (choice == u"conflictCancel"_s) {
        QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
        QVERIFY(editor->isDirty());
        // The next Save meets the same conflict.
        clickSave(editor);
        answer(u"conflictCancel"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
        QVERIFY(editor->isDirty());
    } else if (choice == u"conflictReload"_s) {
        // The reload belongs to the save that met the conflict, so both states have to settle.
        QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving && !editor->state().loading, longWait);
        QVERIFY(!editor->isDirty());
        QCOMPARE(editor->grid()->model()->index(0, 0).data().toString(), u"boris's"_s);
        QVERIFY(!editor->findChild<QPushButton *>(u"editorSave"_s)->isEnabled());
    } else {
        // A second dialog asks for the name of the copy and offers one made from the file's name
        // and the user's.
        QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(editor) != nullptr, longWait);
        auto *field = Ui::ModalDialog::current(editor)->findChild<QLineEdit *>(u"askTextField"_s);
        QCOMPARE(field->text(), u"Akt 2026-03 (anna).xlsx"_s);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()),
                                  u"Saved: Akt 2026-03 (anna).xlsx"_s, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
        // The copy is another file; the open one still differs from the server's version and stays
        // unsaved.
        QVERIFY(editor->isDirty());
        // The copy is looked for in "reports" and not beside the original, whose folder must still
        // hold one file.
        const QJsonObject copy = dump(fetch(u"reports"_s, u"Akt 2026-03 (anna).xlsx"_s));
        QCOMPARE(cellsByRef(copy[u"sheets"_s].toArray()[0].toObject())[u"A1"_s][u"value"_s].toString(),
                 u"anna's"_s);
        QVERIFY(TestSupport::runTask(m_client->listFiles(akt)).size() == 1);
    }
    // Boris's version is still the one in "akt" in every case.
    QCOMPARE(cellsByRef(dump(fetch(akt, aktFile))[u"sheets"_s].toArray()[0].toObject())[u"A1"_s][u"value"_s]
                 .toString(),
             u"boris's"_s);
}

// The second save must start from the hash that the first one was given. Otherwise the server
// would see a stale base and the user would meet a conflict with their own version.
void TestSheetEditor::twoSavesInARow()
{
    put(akt, aktFile, workbook(Rows{{u"a"_s}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    const QString loaded = editor->session()->serverHash();
    QVERIFY(!loaded.isEmpty());
    for (const QString &text : {u"first"_s, u"second"_s}) {
        EditorTest::typeInto(editor->grid(), 0, 0, text);
        clickSave(editor);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
        // A save based on a stale hash would have met a conflict.
        QVERIFY(Ui::ModalDialog::current(editor) == nullptr);
        QVERIFY(!editor->isDirty());
    }
    // The session's hash agrees with the server's list, so a third save would fit as well.
    QCOMPARE(editor->session()->serverHash(), TestSupport::runTask(m_client->listFiles(akt)).value(0).hash);
    QVERIFY(editor->session()->serverHash() != loaded);
}

// Goes through the question twice, first cancelling and then agreeing. Cancelling must leave the
// typed text in place, agreeing brings back the stored text and ends the unsaved state.
void TestSheetEditor::reloadAsksWhenDirty()
{
    put(akt, aktFile, workbook(Rows{{u"stored"_s}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    auto *reload = editor->findChild<QPushButton *>(u"editorReload"_s);
    EditorTest::typeInto(editor->grid(), 0, 0, u"typed"_s);
    for (const QString &answer : {u"dialogCancel"_s, u"dialogOk"_s}) {
        QTest::mouseClick(reload, Qt::LeftButton);
        QTRY_VERIFY(Ui::ModalDialog::current(editor) != nullptr);
        QCOMPARE(Ui::ModalDialog::current(editor)->findChild<QLabel *>(u"askYesNoQuestion"_s)->text(),
                 Core::englishTexts().confirmLeaveUnsaved);
        QTest::mouseClick(Ui::ModalDialog::current(editor)->findChild<QPushButton *>(answer), Qt::LeftButton);
        QTRY_VERIFY(Ui::ModalDialog::current(editor) == nullptr);
        if (answer == u"dialogCancel"_s) {
            // Lets work already started finish, so that a reload begun in spite of Cancel would
            // show in the checks below.
            QVERIFY(TestSupport::waitForWorkToEnd(editor));
            QVERIFY(editor->isDirty());
            QCOMPARE(editor->grid()->model()->index(0, 0).data().toString(), u"typed"_s);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!editor->isDirty(), longWait);
    QCOMPARE(editor->grid()->model()->index(0, 0).data().toString(), u"stored"_s);
    QCOMPARE(m_dirtyHeard, (QList<bool>{true, false}));
    // Without changes it reloads at once.
    QTest::mouseClick(reload, Qt::LeftButton);
    // Loading is already set when the click returns, so a question that held it up would be
    // noticed here.
    QVERIFY(editor->state().loading);
    QVERIFY(Ui::ModalDialog::current(editor) == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
}

// A download without a hash gives the save nothing to compare with. The upload must then ask to
// overwrite instead of naming a base version, and take the hash from the answer, so that later
// saves can detect conflicts again.
void TestSheetEditor::downloadWithoutHashSavesWithOverwrite()
{
    TestSupport::ScriptedHttpServer &scripted = scriptedServer();
    const QByteArray bytes = workbook(Rows{{u"a"_s}});
    scripted.enqueue(TestSupport::ScriptedAnswer::empty(200));      // lock
    scripted.enqueue(TestSupport::ScriptedAnswer::raw(200, bytes)); // download, no hash
    scripted.enqueue(TestSupport::ScriptedAnswer::json(200, "{\"file\":" + scriptedFile + "}"));
    scripted.setFallback(TestSupport::ScriptedAnswer::empty(200));
    const std::shared_ptr<Service::CloudClient> client = scriptedClient();
    // Renewals an hour apart stay out of the test; one in between would use up the answer meant
    // for the upload.
    SheetEditor *editor = openEditor(akt, aktFile, client, {std::chrono::hours(1), {}});
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QCOMPARE(editor->session()->serverHash(), QString());
    EditorTest::typeInto(editor->grid(), 0, 0, u"b"_s);
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    // Requests count from zero: lock, download, upload.
    const TestSupport::RecordedRequest upload = scripted.requests().at(2);
    QCOMPARE(upload.query(), "action=upload&category=akt&name=Akt+2026-03.xlsx&overwrite=1");
    QCOMPARE(editor->session()->serverHash(), u"h2"_s);
}

// After the first lock each renewal is told that boris has the file. The message has to come back
// every time, the grid has to stay so that no typing is lost, and renewals have to go on.
void TestSheetEditor::renewalShowsLockedEachTime()
{
    TestSupport::ScriptedHttpServer &scripted = scriptedServer();
    scripted.enqueue(TestSupport::ScriptedAnswer::empty(200)); // the editor's own lock
    scripted.enqueue(
        TestSupport::ScriptedAnswer::raw(200, workbook(Rows{{u"a"_s}}), {{"X-File-Hash", "h1"}}));
    // Every renewal from here on: boris took the file after anna's lock lapsed.
    scripted.setFallback(TestSupport::ScriptedAnswer::serviceError(409, u"locked"_s, u"boris"_s));
    const std::shared_ptr<Service::CloudClient> client = scriptedClient();
    SheetEditor *editor = openEditor(akt, aktFile, client, {std::chrono::milliseconds(150), {}});
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QVERIFY(editor->state().lockHeld);
    Ui::MessageArea *area = Ui::MessageArea::of(m_window.get());
    // Clearing the message first makes each round wait for a new one; without it the first message
    // would satisfy all three.
    for (int tick = 0; tick < 3; ++tick) {
        area->clearMessage();
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()),
                                  u"boris has this file open right now. Try again when they close it."_s,
                                  longWait);
    }
    QVERIFY(!editor->state().loadError); // the grid stays
    // The first two requests are the lock and the download; what follows comes from the renewals.
    const qsizetype renewals = scripted.requests().size() - 2;
    QVERIFY(renewals >= 3);
    for (qsizetype i = 2; i < scripted.requests().size(); ++i)
        QVERIFY(scripted.requests().at(i).query().startsWith("action=lock&"));
    // Closing sends an unlock for the lock it held.
    delete editor;
    // The editor did get the lock at the start, so it asks to give it back even though the
    // renewals were refused.
    QTRY_VERIFY_WITH_TIMEOUT(scripted.lastRequest().query().startsWith("action=unlock&"), longWait);
}

// The upload is answered only after 1.5 seconds, and a second cell is typed in that time. The new
// hash is taken, but the later edit was not in the bytes sent, so the editor stays unsaved and the
// Save button works again.
void TestSheetEditor::editsDuringASlowSaveStayUnsaved()
{
    TestSupport::ScriptedHttpServer &scripted = scriptedServer();
    scripted.enqueue(TestSupport::ScriptedAnswer::empty(200));
    scripted.enqueue(
        TestSupport::ScriptedAnswer::raw(200, workbook(Rows{{u"a"_s, u"b"_s}}), {{"X-File-Hash", "h1"}}));
    scripted.enqueue(TestSupport::ScriptedAnswer::json(200, "{\"file\":" + scriptedFile + "}")
                         .delayedBy(std::chrono::milliseconds(1500)));
    scripted.setFallback(TestSupport::ScriptedAnswer::empty(200));
    const std::shared_ptr<Service::CloudClient> client = scriptedClient();
    SheetEditor *editor = openEditor(akt, aktFile, client, {std::chrono::hours(1), {}});
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    EditorTest::typeInto(editor->grid(), 0, 0, u"sent"_s);
    clickSave(editor);
    // The state changes within the click itself. The button is off from that moment, so a second
    // click cannot start another save beside the first.
    QVERIFY(editor->state().saving);
    QVERIFY(!editor->findChild<QPushButton *>(u"editorSave"_s)->isEnabled());
    EditorTest::typeInto(editor->grid(), 0, 1, u"typed meanwhile"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    QCOMPARE(editor->session()->serverHash(), u"h2"_s);
    QVERIFY(editor->isDirty());
    QVERIFY(editor->findChild<QPushButton *>(u"editorSave"_s)->isEnabled());
    // The unsaved state never went through false on the way, not even briefly when the answer
    // came.
    QCOMPARE(m_dirtyHeard, QList<bool>{true});
    // The upload held the first edit only.
    const xlsx::Workbook sent = xlsx::Workbook::read(scripted.requests().at(2).body.toStdString());
    // The body of the upload, read as a workbook: A1 is new and B1 still has the b from the
    // download.
    QVERIFY(sent.sheet(0).valueAt(0, 0) == std::optional<xlsx::CellValue>(std::string("sent")));
    QVERIFY(sent.sheet(0).valueAt(0, 1) == std::optional<xlsx::CellValue>(std::string("b")));
}

// Save, then, while the workbook is being written, a row inserted above Cake and RACE typed on the
// row below it: RACE replaces Cake's portions, on screen, after the save and in the next one.
void TestSheetEditor::structureChangedWhileWriting()
{
    put(akt, aktFile,
        workbook(Rows{{u"Item"_s, u"Portions"_s}, {u"Tea"_s, 5}, {u"Cake"_s, 2}, {u"Juice"_s, 1}}));
    // Without a permit the writer stops before its first byte, which gives the test as long as it
    // needs for its edits.
    const WriterGate gate;
    SheetEditor *editor = openEditor(akt, aktFile, nullptr, gate.options());
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    EditorTest::typeInto(grid, 1, 1, u"10"_s);
    clickSave(editor);
    QVERIFY(editor->session()->isWriting());
    // Row 2 is Cake's, so the new row pushes Cake to row 3. The grid must show this at once
    // although the workbook itself is being written.
    QVERIFY(EditorTest::pickFromHeader(grid, Qt::Vertical, 2, 0));
    QTRY_COMPARE(grid->model()->rowCount(), 5);
    QCOMPARE(grid->model()->index(3, 0).data().toString(), u"Cake"_s);
    // Typed at Cake's new place. If the held edits were applied in another order, or with the old
    // row numbers, RACE would end up beside Juice or in the empty row.
    EditorTest::typeInto(grid, 3, 1, u"RACE"_s);
    // Still writing, so both edits were made while the writer had the workbook.
    QVERIFY(editor->session()->isWriting());
    gate.letOneWrite();
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::messageShown(m_window.get()), u"Saved on the server."_s, longWait);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    QVERIFY(editor->isDirty());
    const xlsx::Workbook first = xlsx::Workbook::read(fetch(akt, aktFile).toStdString());
    // The first file has the old four rows, the 10 typed before the save and Cake's old 2: nothing
    // typed during the writing slipped in.
    QCOMPARE(first.sheet(0).rowCount(), 4u);
    QVERIFY(first.sheet(0).valueAt(1, 1) == std::optional<xlsx::CellValue>(std::int64_t(10)));
    QVERIFY(first.sheet(0).valueAt(2, 1) == std::optional<xlsx::CellValue>(std::int64_t(2)));
    const auto shows = [grid](int row) {
        return QStringList{grid->model()->index(row, 0).data().toString(),
                           grid->model()->index(row, 1).data().toString()};
    };
    // The held edits have now been applied to the workbook, and the grid shows the same as before:
    // an empty row, then Cake with RACE.
    QCOMPARE(shows(2), (QStringList{QString(), QString()}));
    QCOMPARE(shows(3), (QStringList{u"Cake"_s, u"RACE"_s}));

    // Given before the click, so this save runs through without a stop.
    gate.letOneWrite();
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving && !editor->isDirty(), longWait);
    const xlsx::Workbook second = xlsx::Workbook::read(fetch(akt, aktFile).toStdString());
    const xlsx::Sheet &saved = second.sheet(0);
    // The second file holds the structure and the text together, with Juice pushed down to the
    // fifth row.
    QCOMPARE(saved.rowCount(), 5u);
    QVERIFY(saved.valueAt(1, 0) == text("Tea"));
    QVERIFY(saved.valueAt(1, 1) == std::optional<xlsx::CellValue>(std::int64_t(10)));
    QVERIFY(!saved.valueAt(2, 0) && !saved.valueAt(2, 1));
    QVERIFY(saved.valueAt(3, 0) == text("Cake"));
    QVERIFY(saved.valueAt(3, 1) == text("RACE"));
    QVERIFY(saved.valueAt(4, 0) == text("Juice"));
}

// Save, then Reload while the save is still under way: the editor shows the version it loaded and
// keeps that version's hash, so the next save meets the version the first save stored as a
// conflict instead of silently replacing it.
void TestSheetEditor::reloadWhileSaving()
{
    put(akt, aktFile, workbook(Rows{{u"first"_s}}));
    const WriterGate gate;
    SheetEditor *editor = openEditor(akt, aktFile, nullptr, gate.options());
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    // The hash of the version on the server before any save; the reload brings back that same
    // version.
    const QString loaded = editor->session()->serverHash();
    EditorTest::typeInto(editor->grid(), 0, 0, u"mine"_s);
    clickSave(editor);
    // The save is still held by the gate, so the reload overtakes it and loads the old content.
    QTest::mouseClick(editor->findChild<QPushButton *>(u"editorReload"_s), Qt::LeftButton);
    QTRY_VERIFY(Ui::ModalDialog::current(editor) != nullptr);
    QTest::mouseClick(Ui::ModalDialog::current(editor)->findChild<QPushButton *>(u"dialogOk"_s),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading && !editor->isDirty(), longWait);
    // Shows that the reload finished first, which is the order this test is about.
    QVERIFY(editor->state().saving);
    gate.letOneWrite();
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    QCOMPARE(TestSupport::messageShown(m_window.get()), u"Saved on the server."_s);
    QVERIFY(!editor->isDirty());
    // The finished save reports success, but its bytes came from the workbook that was replaced.
    // The grid keeps "first" and the session keeps the hash of what it shows.
    QCOMPARE(editor->grid()->model()->index(0, 0).data().toString(), u"first"_s);
    QCOMPARE(editor->session()->serverHash(), loaded);

    EditorTest::typeInto(editor->grid(), 0, 0, u"again"_s);
    gate.letOneWrite();
    clickSave(editor);
    // The server now holds the version the first save stored while the session is based on the one
    // before it, so this save must ask.
    QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(editor) != nullptr, longWait);
    QVERIFY(Ui::ModalDialog::current(editor)->findChild<QLabel *>(u"conflictQuestion"_s));
    QTest::mouseClick(Ui::ModalDialog::current(editor)->findChild<QPushButton *>(u"conflictCancel"_s),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    // The first save's text is on the server, untouched by the second save that was cancelled.
    QCOMPARE(cellsByRef(dump(fetch(akt, aktFile))[u"sheets"_s].toArray()[0].toObject())[u"A1"_s][u"value"_s]
                 .toString(),
             u"mine"_s);
}

// A Menu's quantities show, copy and paste as the numbers they are; numbers sit on the right.
void TestSheetEditor::numbersShowAndCopyExactly()
{
    put(u"menu"_s, u"menu.xlsx"_s,
        workbook(Rows{
            {u"Item"_s, u"Coffee"_s, u"Tea"_s}, {u"Espresso"_s, 0.018, 0.004}, {u"Big"_s, 1234.5678, 2.5}}));
    SheetEditor *editor = openEditor(u"menu"_s, u"menu.xlsx"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    QAbstractItemModel *model = grid->model();
    QCOMPARE(model->index(1, 1).data().toString(), u"0.018"_s);
    QCOMPARE(model->index(1, 2).data().toString(), u"0.004"_s);
    QCOMPARE(model->index(2, 1).data().toString(), u"1234.5678"_s);
    // The alignment also has a vertical part, so the mask picks out the horizontal one before
    // comparing.
    QCOMPARE(Qt::Alignment(model->index(1, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>()) &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(Qt::Alignment(model->index(1, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>()) &
                 Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(1, 1)).center());
    // A click with Shift extends the selection from the first cell, giving the block B2 to C3.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid->visualRect(model->index(2, 2)).center());
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"0.018\t0.004\n1234.5678\t2.5\n"_s);
    // F2 opens the cell with its exact text.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(1, 1)).center());
    QTest::keyClick(grid, Qt::Key_F2);
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(field);
    QCOMPARE(field->text(), u"0.018"_s);
    // Escape closes the text box without a change, so it does not count as an edit or take the
    // next keys.
    QTest::keyClick(field, Qt::Key_Escape);
    // The three columns become five. The block is two wide and goes to column 3, so it fills
    // columns 3 and 4 exactly.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(editor->findChild<QPushButton *>(u"editorAddColumn"_s), Qt::LeftButton);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(1, 3)).center());
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving && !editor->isDirty(), longWait);
    const xlsx::Workbook saved = xlsx::Workbook::read(fetch(u"menu"_s, u"menu.xlsx"_s).toStdString());
    // The first two entries are originals, the others the copies two columns further right.
    for (const auto &[row, column, value] :
         {std::tuple{1u, 1u, 0.018}, std::tuple{1u, 2u, 0.004}, std::tuple{1u, 3u, 0.018},
          std::tuple{1u, 4u, 0.004}, std::tuple{2u, 3u, 1234.5678}, std::tuple{2u, 4u, 2.5}})
        QVERIFY2(saved.sheet(0).valueAt(row, column) == std::optional<xlsx::CellValue>(value),
                 qPrintable(u"%1,%2"_s.arg(row).arg(column)));
}

// What hands used to other spreadsheets expect of the keys, the mouse and the clipboard.
void TestSheetEditor::spreadsheetHabits()
{
    put(u"menu"_s, u"menu.xlsx"_s,
        workbook(Rows{{u"Item"_s, u"Coffee"_s, u"Double"_s}, {u"Espresso"_s, 0.018, u"=B2*2"_s}}));
    SheetEditor *editor = openEditor(u"menu"_s, u"menu.xlsx"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    QAbstractItemModel *model = grid->model();
    const xlsx::Sheet &sheet = *editor->session()->model()->sheet();
    const auto click = [&](int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(model->index(row, column)).center());
    };
    // Looks up the focus for every key, because the first one may open a text box and move the
    // focus there.
    const auto keys = [](const QString &typed) {
        for (const QChar ch : typed)
            QTest::keyClicks(QApplication::focusWidget(), QString(ch));
    };

    // Escape puts back the cell as it was, its exact value included.
    click(1, 1);
    keys(u"5"_s);
    // The typed text is visible in the model while the text box is still open, so Escape has to
    // put the old value back and not just close the box.
    QCOMPARE(model->index(1, 1).data().toString(), u"5"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(model->index(1, 1).data().toString(), u"0.018"_s);
    QVERIFY(sheet.valueAt(1, 1) == std::optional<xlsx::CellValue>(0.018));
    QCOMPARE(grid->currentIndex(), model->index(1, 1));

    // F2 and a double click go on with the text instead of replacing it.
    click(1, 0);
    QTest::keyClick(grid, Qt::Key_F2);
    // The space at the start proves that the text goes on from the old one: the result is
    // "Espresso doppio".
    keys(u" doppio"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(sheet.valueAt(1, 0) == text("Espresso doppio"));
    // A double click is a press and a release, then the second press.
    click(0, 0);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(model->index(0, 0)).center());
    keys(u"s"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(sheet.valueAt(0, 0) == text("Items"));

    // Enter in the last row goes on to a new one: each dish gets its own row.
    click(1, 0);
    // Row 1 is the last of two, so Enter opens row 2. Each Enter after a dish does the same again,
    // and no key is needed to add rows.
    QTest::keyClick(grid, Qt::Key_Return);
    for (const QString &dish : {u"Soup"_s, u"Salad"_s, u"Tea"_s}) {
        keys(dish);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    QVERIFY(sheet.valueAt(2, 0) == text("Soup"));
    QVERIFY(sheet.valueAt(3, 0) == text("Salad"));
    QVERIFY(sheet.valueAt(4, 0) == text("Tea"));
    // The cursor stands in row 5 while the sheet still has five rows, 0 to 4: a row becomes part
    // of the sheet only once something is put in it.
    QCOMPARE(grid->currentIndex(), model->index(5, 0));
    QCOMPARE(sheet.rowCount(), 5u); // the row the cursor moved on to holds nothing yet
    // Tab in the last column goes on to a new one.
    click(4, 2);
    QTest::keyClick(grid, Qt::Key_Tab);
    // The sheet had columns 0 to 2. The same rule holds sideways: typing 7 fills column 3 and the
    // next Tab moves on to column 4.
    QCOMPARE(grid->currentIndex(), model->index(4, 3));
    keys(u"7"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(sheet.valueAt(4, 3) == std::optional<xlsx::CellValue>(std::int64_t(7)));
    QCOMPARE(grid->currentIndex(), model->index(4, 4));

    // A formula copied and pasted one row lower reads the row it lands in.
    click(1, 2);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    click(2, 2);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    // C2 holds B2*2. Pasted into C3, one row lower, its reference moves by one row as well and
    // becomes B3*2.
    QVERIFY(sheet.valueAt(2, 2) == std::optional<xlsx::CellValue>(xlsx::Formula{"B3*2"}));
    // Text from another program is pasted as it is.
    QApplication::clipboard()->setText(u"=B2*2"_s);
    click(3, 2);
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    // The same text, but set on the clipboard from outside the grid, so there is no source cell to
    // count from and B2 stays B2.
    QVERIFY(sheet.valueAt(3, 2) == std::optional<xlsx::CellValue>(xlsx::Formula{"B2*2"}));

    // A click beside the cells leaves no cell chosen, so Ctrl+V pastes over nothing.
    const std::uint64_t edits = editor->session()->model()->editCount();
    const QRect cells = grid->visualRect(model->index(0, model->columnCount() - 1));
    // Makes sure there is free space to the right of the last column; otherwise the click below
    // would hit a cell or miss the view.
    QVERIFY(cells.right() + 40 < grid->viewport()->width());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cells.right() + 40, cells.center().y()));
    QVERIFY(!grid->currentIndex().isValid());
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Delete);
    // Neither key may write anywhere, least of all into the cell that was current before.
    QCOMPARE(editor->session()->model()->editCount(), edits);
    QVERIFY(sheet.valueAt(0, 4) == std::nullopt);
}

// A right click on a row number, a column's letters or a cell opens the same menus as a click on
// the headers does.
void TestSheetEditor::menusOnRightClick()
{
    put(akt, aktFile, workbook(Rows{{u"A"_s, u"B"_s}, {u"1"_s, u"2"_s}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    QAbstractItemModel *model = grid->model();
    // Builds the event by hand and sends it straight to the widget, with the position in the
    // widget's and in the screen's coordinates; the menu opens at the latter.
    const auto rightClick = [](QWidget *on, const QPoint &at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, on->mapToGlobal(at));
        QApplication::sendEvent(on, &event);
    };
    // The texts of the open menu with "-" for a separator, so that order and grouping are compared
    // too.
    const auto entries = [grid] {
        QStringList texts;
        for (const QAction *action : grid->openMenu()->actions())
            texts.append(action->isSeparator() ? u"-"_s : action->text());
        return texts;
    };
    Editor::GridHeader *rows = grid->rowHeader();
    rightClick(rows->viewport(), QPoint(rows->width() / 2, rows->sectionViewportPosition(1) + 5));
    QVERIFY(grid->openMenu());
    QCOMPARE(entries(), (QStringList{u"Insert row above"_s, u"Delete row"_s}));
    grid->openMenu()->close();
    Editor::GridHeader *columns = grid->columnHeader();
    rightClick(columns->viewport(), QPoint(columns->sectionViewportPosition(1) + 5, columns->height() / 2));
    QCOMPARE(entries(), (QStringList{u"Insert column left"_s, u"Delete column"_s}));
    grid->openMenu()->close();

    rightClick(grid->viewport(), grid->visualRect(model->index(1, 1)).center());
    // The right click also makes the cell current, so the entries act on the cell under the mouse
    // and not on an earlier one.
    QCOMPARE(grid->currentIndex(), model->index(1, 1));
    QCOMPARE(entries(), (QStringList{u"Insert row above"_s, u"Delete row"_s, u"-"_s, u"Insert column left"_s,
                                     u"Delete column"_s}));
    // Counting the separator, entry 3 is "Insert column left".
    grid->openMenu()->actions().at(3)->trigger();
    grid->openMenu()->close();
    QTRY_COMPARE(model->columnCount(), 3);
    // The 2 has moved one column to the right and left an empty cell where it was.
    QCOMPARE(model->index(1, 2).data().toString(), u"2"_s);
    QVERIFY(model->index(1, 1).data().toString().isEmpty());
}

// A text longer than a cell holds is refused with a word, pasted onto the grid or into an open
// cell, in the user's language; nothing of it is stored and the cell keeps what it had.
void TestSheetEditor::tooLongTexts()
{
    put(akt, aktFile, workbook(Rows{{u"kept"_s}}));
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    Editor::SheetGrid *grid = editor->grid();
    const xlsx::Sheet &sheet = *editor->session()->model()->sheet();
    // 40,000 characters, above the 32,767 a cell can hold.
    QApplication::clipboard()->setText(QString(40000, u'x'));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(TestSupport::messageShown(m_window.get()),
             u"A cell holds at most 32,767 characters. Nothing was stored."_s);
    QVERIFY(sheet.valueAt(0, 0) == text("kept"));
    // A refused paste is no edit, so there is nothing to save either.
    QVERIFY(!editor->isDirty());

    // Clears the English message so that the next check cannot be met by the old one.
    Ui::MessageArea::of(m_window.get())->clearMessage();
    Ui::AppContext russian = context(nullptr);
    russian.texts = &Core::russianTexts();
    // Changes the language while the editor is open; the text box opened after this must refuse in
    // Russian.
    editor->setContext(russian);
    QTest::keyClick(grid, Qt::Key_F2);
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(field);
    QTest::keyClicks(field, u"!"_s);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(TestSupport::messageShown(m_window.get()),
             u"В ячейке помещается не больше 32 767 символов. Ничего не сохранено."_s);
    // Only the paste is refused. The exclamation mark typed just before stays in the text box and
    // in the cell.
    QCOMPARE(field->text(), u"kept!"_s);
    QVERIFY(sheet.valueAt(0, 0) == text("kept!"));
}

// The service refuses a workbook too big for it: the user reads why, and the changes stay unsaved.
void TestSheetEditor::saveRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("loginsEnded");
    QTest::newRow("too big") << 413 << u"too_big"_s << u"The file is too big for the server."_s << 0;
    // The login ends, and its reason is shown.
    QTest::newRow("login expired") << 401 << u"not_logged_in"_s
                                   << u"Your login has expired. Please log in again."_s << 1;
}

// The lock and the download succeed and the upload is refused. The message fits the reason, the
// login is reported as ended only when that is the cause, and the session keeps both its changes
// and the hash h1, so the same save can be tried again.
void TestSheetEditor::saveRefused()
{
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(int, loginsEnded);
    TestSupport::ScriptedHttpServer &scripted = scriptedServer();
    scripted.enqueue(TestSupport::ScriptedAnswer::empty(200));
    scripted.enqueue(
        TestSupport::ScriptedAnswer::raw(200, workbook(Rows{{u"a"_s}}), {{"X-File-Hash", "h1"}}));
    scripted.enqueue(TestSupport::ScriptedAnswer::serviceError(status, code));
    scripted.setFallback(TestSupport::ScriptedAnswer::empty(200));
    const std::shared_ptr<Service::CloudClient> client = scriptedClient();
    SheetEditor *editor = openEditor(akt, aktFile, client, {std::chrono::hours(1), {}});
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    EditorTest::typeInto(editor->grid(), 0, 0, u"b"_s);
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving, longWait);
    QCOMPARE(TestSupport::messageShown(m_window.get()), message);
    QCOMPARE(m_loginExpired, loginsEnded);
    QVERIFY(editor->isDirty());
    QCOMPARE(editor->session()->serverHash(), u"h1"_s);
}

// Every request is answered with an expired login, the lock first of all. The editor must report
// it exactly once, show the failure instead of a grid and not believe that it holds a lock.
void TestSheetEditor::expiredLoginOnLoad()
{
    TestSupport::ScriptedHttpServer &scripted = scriptedServer();
    scripted.setFallback(TestSupport::ScriptedAnswer::serviceError(401, u"not_logged_in"_s));
    const std::shared_ptr<Service::CloudClient> client = scriptedClient();
    SheetEditor *editor = openEditor(akt, aktFile, client);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QCOMPARE(m_loginExpired, 1);
    QVERIFY(editor->state().loadError);
    QVERIFY(!editor->state().lockHeld);
}

// One row for each program whose files are tested, with the file name as the row's name.
void TestSheetEditor::producersKeepEverythingElse_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char *name : {"openpyxl.xlsx", "xlsxwriter.xlsx", "libreoffice.xlsx"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A real workbook of each producer, opened, one cell edited and saved: every other cell, style,
// width, merged range and sheet is as it was.
void TestSheetEditor::producersKeepEverythingElse()
{
    QFETCH(QString, fixture);
    QFile file(QStringLiteral(XLSX_TESTDATA "/") + fixture);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    put(akt, aktFile, original);
    SheetEditor *editor = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().loading, longWait);
    QVERIFY(!editor->state().loadError);
    // Row 1 and column 1 are B2, the one cell that may differ afterwards.
    EditorTest::typeInto(editor->grid(), 1, 1, u"42"_s);
    clickSave(editor);
    QTRY_VERIFY_WITH_TIMEOUT(!editor->state().saving && !editor->isDirty(), longWait);
    const QByteArray saved = fetch(akt, aktFile);

    QJsonObject before = dump(original), after = dump(saved);
    QJsonArray beforeSheets = before[u"sheets"_s].toArray(), afterSheets = after[u"sheets"_s].toArray();
    QCOMPARE(afterSheets.size(), beforeSheets.size());
    for (qsizetype s = 0; s < beforeSheets.size(); ++s) {
        QJsonObject was = cellsByRef(beforeSheets[s].toObject()), is = cellsByRef(afterSheets[s].toObject());
        if (s == 0) {
            QCOMPARE(is[u"B2"_s][u"value"_s].toInt(), 42);
            // The value is new but the cell's style is not: bold must be as it was.
            QCOMPARE(is[u"B2"_s][u"bold"_s], was[u"B2"_s][u"bold"_s]);
            // B2 has been checked, so it leaves both sides and the rest must be equal without
            // exceptions.
            was.remove(u"B2"_s);
            is.remove(u"B2"_s);
        }
        for (auto it = was.begin(); it != was.end(); ++it)
            QVERIFY2(is[it.key()] == it.value(), qPrintable(fixture + u' ' + it.key()));
        // The loop finds cells that were changed or lost; the equal count rules out cells that
        // were added.
        QCOMPARE(is.size(), was.size());
        QCOMPARE(afterSheets[s][u"title"_s], beforeSheets[s][u"title"_s]);
        QCOMPARE(afterSheets[s][u"widths"_s], beforeSheets[s][u"widths"_s]);
    }
    // Merged ranges are compared on the workbooks themselves, read again from both files.
    const xlsx::Workbook a = xlsx::Workbook::read(original.toStdString());
    const xlsx::Workbook b = xlsx::Workbook::read(saved.toStdString());
    for (std::size_t s = 0; s < a.sheetCount(); ++s)
        QVERIFY(a.sheet(s).mergedRanges() == b.sheet(s).mergedRanges());
}

// The page around the editor must not close over unsaved changes, whether the user presses the
// back button or the back keys. Cancelling keeps everything; leaving closes the page once, drops
// the changes and frees the file for others.
void TestSheetEditor::pageAsksBeforeLeaving()
{
    put(akt, aktFile, workbook(Rows{{u"a"_s}}));
    auto *page = new Editor::SheetEditorPage(context(nullptr), akt, aktFile, m_window.get());
    page->setGeometry(m_window->rect());
    m_window->show();
    page->show();
    QSignalSpy closed(page, &Editor::SheetEditorPage::closed);
    QCOMPARE(page->findChild<QLabel *>(u"editorTitle"_s)->text(), aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(page->editor() && !page->editor()->state().loading, longWait);
    EditorTest::typeInto(page->editor()->grid(), 0, 0, u"changed"_s);
    QVERIFY(page->isDirty());
    auto *back = page->findChild<QToolButton *>(u"editorBack"_s);
    // Cancel keeps the page and the changes.
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY(Ui::ModalDialog::current(page) != nullptr);
    QCOMPARE(Ui::ModalDialog::current(page)->findChild<QPushButton *>(u"dialogOk"_s)->text(), u"Leave"_s);
    QTest::mouseClick(Ui::ModalDialog::current(page)->findChild<QPushButton *>(u"dialogCancel"_s),
                      Qt::LeftButton);
    QTRY_VERIFY(Ui::ModalDialog::current(page) == nullptr);
    // Gives a wrongly started closing time to finish, so that the count of zero below means
    // something.
    QVERIFY(TestSupport::waitForWorkToEnd(page));
    QCOMPARE(closed.size(), 0);
    QVERIFY(page->isDirty());
    // The system's back request asks too; Leave closes and releases the lock.
    QTest::keyClick(page->editor()->grid(), Qt::Key_Left, Qt::AltModifier);
    QTRY_VERIFY(Ui::ModalDialog::current(page) != nullptr);
    QTest::mouseClick(Ui::ModalDialog::current(page)->findChild<QPushButton *>(u"dialogOk"_s),
                      Qt::LeftButton);
    QTRY_COMPARE(closed.size(), 1);
    // The page closes without waiting for the service's answer to the unlock, so the list is asked
    // again until nobody has the file open.
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::runTask(m_client->listFiles(akt)).value(0).openBy.isEmpty(),
                             longWait);
    // Throws if the file were still locked for boris.
    TestSupport::runTask(m_other->lock(akt, aktFile));
    // The changes were dropped.
    QCOMPARE(cellsByRef(dump(fetch(akt, aktFile))[u"sheets"_s].toArray()[0].toObject())[u"A1"_s][u"value"_s]
                 .toString(),
             u"a"_s);
}

// Takes pictures of the editor in its various states for people to look at; the checks here only
// make sure that each state was reached. It is skipped unless a folder for the pictures is named.
void TestSheetEditor::screenshots()
{
    if (qEnvironmentVariableIsEmpty("KORVANE_SCREENSHOT_DIR"))
        QSKIP("KORVANE_SCREENSHOT_DIR is not set");
    put(u"menu"_s, u"menu.xlsx"_s,
        workbook(Rows{{u"Item"_s, u"Flour"_s, u"Milk"_s, u"Sugar"_s, u"Eggs"_s, u"Butter"_s, u"Salt"_s},
                      {u"Pancakes"_s, 0.1, 0.2, 0.01, 1, 0.02, 0.001},
                      {u"Tea"_s, Cell(), Cell(), 0.005},
                      {u"Omelette"_s, Cell(), 0.05, Cell(), 3, 0.01, 0.002},
                      {u"Syrniki"_s, 0.03, Cell(), 0.02, 1, 0.015}}));
    // A workbook without rows, to show the editor with nothing in it.
    put(akt, aktFile, workbook(Rows{}));
    SheetEditor *empty = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!empty->state().loading, longWait);
    TestSupport::screenshot(empty->window(), u"editor-empty"_s, u"blue"_s);
    // Deleted before the next editor opens, so that one picture does not show through another and
    // its lock on the file is given back.
    delete empty;

    SheetEditor *menu = openEditor(u"menu"_s, u"menu.xlsx"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!menu->state().loading, longWait);
    // Also leaves the editor with unsaved changes, which the conflict picture further down needs.
    EditorTest::typeInto(menu->grid(), 2, 1, u"0,2"_s);
    menu->grid()->setCurrentIndex(menu->grid()->model()->index(3, 2));
    menu->grid()->setFocus();
    for (const QString &accent : {u"blue"_s, u"red"_s, u"green"_s, u"yellow"_s})
        TestSupport::screenshot(menu->window(), u"editor-menu-"_s + accent, accent);
    // Opens the menu of a row by a click on its number and returns it, null if none came up.
    const auto openRowMenu = [menu](int row) {
        Editor::GridHeader *rows = menu->grid()->rowHeader();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                          QPoint(rows->width() / 2, rows->sectionViewportPosition(row) + 10));
        return menu->grid()->openMenu();
    };
    const auto openCellMenu = [menu](int row, int column) {
        const QPoint at = menu->grid()->visualRect(menu->grid()->model()->index(row, column)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, menu->grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(menu->grid()->viewport(), &event);
        return menu->grid()->openMenu();
    };
    QVERIFY(openRowMenu(2));
    TestSupport::screenshot(menu->window(), u"editor-row-menu"_s);
    menu->grid()->openMenu()->close();
    QVERIFY(openCellMenu(3, 2));
    TestSupport::screenshot(menu->window(), u"editor-cell-menu"_s);
    menu->grid()->openMenu()->close();
    Ui::AppContext russian = context(nullptr);
    russian.texts = &Core::russianTexts();
    menu->setContext(russian);
    TestSupport::screenshot(menu->window(), u"editor-menu-russian"_s, u"blue"_s);
    QVERIFY(openRowMenu(2));
    TestSupport::screenshot(menu->window(), u"editor-row-menu-russian"_s);
    menu->grid()->openMenu()->close();
    QVERIFY(openCellMenu(3, 2));
    TestSupport::screenshot(menu->window(), u"editor-cell-menu-russian"_s);
    menu->grid()->openMenu()->close();
    // Back to English for the remaining pictures.
    menu->setContext(context(nullptr));
    // The editor does not follow the window by itself, so it is resized along with it, both here
    // and on the way back.
    m_window->resize(460, 600);
    menu->setGeometry(m_window->rect());
    TestSupport::screenshot(menu->window(), u"editor-narrow"_s, u"blue"_s);
    m_window->resize(1100, 700);
    menu->setGeometry(m_window->rect());
    // Stores another version behind the open editor, so the save below meets a conflict and shows
    // its question.
    put(u"menu"_s, u"menu.xlsx"_s, workbook(Rows{{u"Item"_s}}));
    clickSave(menu);
    QTRY_VERIFY_WITH_TIMEOUT(Ui::ModalDialog::current(menu) != nullptr, longWait);
    TestSupport::screenshot(menu->window(), u"editor-conflict"_s, u"blue"_s);
    QTest::mouseClick(Ui::ModalDialog::current(menu)->findChild<QPushButton *>(u"conflictCancel"_s),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!menu->state().saving, longWait);
    delete menu;

    // Row numbers of a million rows keep clear of the column's edges.
    xlsx::Workbook tall = xlsx::Workbook::createNew();
    tall.sheet(0).setText(0, 0, "Item");
    // Counted from zero, this is row 1,048,001, close to the 1,048,576 rows the file format
    // allows, so the row numbers are seven digits wide. Just two cells are filled, which keeps the
    // file small.
    tall.sheet(0).setNumber(1048000, 1, 0.018);
    const std::string tallBytes = tall.save();
    put(u"reports"_s, u"tall.xlsx"_s, QByteArray(tallBytes.data(), qsizetype(tallBytes.size())));
    SheetEditor *tallEditor = openEditor(u"reports"_s, u"tall.xlsx"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!tallEditor->state().loading, longWait);
    tallEditor->grid()->scrollToBottom();
    tallEditor->grid()->setCurrentIndex(tallEditor->grid()->model()->index(1048000, 1));
    TestSupport::screenshot(tallEditor->window(), u"editor-million-rows"_s, u"blue"_s);
    delete tallEditor;

    // Works because the first editor on this file was deleted above. The last editor now finds the
    // file locked and shows its failure view.
    TestSupport::runTask(m_other->lock(akt, aktFile));
    SheetEditor *locked = openEditor(akt, aktFile);
    QTRY_VERIFY_WITH_TIMEOUT(!locked->state().loading, longWait);
    TestSupport::screenshot(locked->window(), u"editor-failure"_s, u"blue"_s);
}

// Runs the tests with a full QApplication, which widgets need; the draft tests do without one.
QTEST_MAIN(TestSheetEditor)
#include "tst_sheeteditor.moc"
