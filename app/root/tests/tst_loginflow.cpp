// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Logging in, an expired login and the update gate, driven through the whole frame against a real
// korvane-server.
#include "app/calculation/calculationpage.h"
#include "app/calculation/resulttablemodel.h"
#include "app/core/apptexts.h"
#include "app/core/buildinfo.h"
#include "app/core/settings.h"
#include "app/root/brenuapp.h"
#include "app/root/loginpage.h"
#include "app/root/mainview.h"
#include "app/root/tests/shelltestenv.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/messagearea.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using Root::BrenuApp;
using TestSupport::longWait;
using View = Root::BrenuApp::View;

namespace {

// Returns the raw bytes on disk, so a test can prove that nothing was rewritten. A file that
// cannot be opened reads as an empty array, so an absent file and an empty one compare equal.
QByteArray settingsBytes()
{
    QFile file(Core::settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs init() and cleanup() around each data row as well as each plain case, so every run
// has its own settings folder, token store and server. The window itself is a local of the test
// function and is gone before cleanup() takes down what it talks to.
class TestLoginFlow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wrongPasswordChangesNothing();
    void goodLoginStoresTokenNameAndRole_data();
    void goodLoginStoresTokenNameAndRole();
    void emptyFieldsSendNothing_data();
    void emptyFieldsSendNothing();
    void languageButtonKeepsWhatWasTyped();
    void expiredLoginReturnsToTheLoginPageOnce();
    void expiredLoginDuringARun();
    void updateRequiredBlocksOnce_data();
    void updateRequiredBlocksOnce();
    void mainJobThroughTheFrame();

private:
    std::unique_ptr<BrenuApp> startApp();
    Root::LoginPage *loginPage(BrenuApp &app);
    // Types and submits without waiting for the outcome; the caller waits for the view or message
    // it expects.
    void logIn(BrenuApp &app, const QString &user, const QString &password, bool withEnter = false);

    std::unique_ptr<TestSupport::KorvaneServer> m_server;
    std::unique_ptr<RootTest::Fixture> m_fixture;
};

void TestLoginFlow::init()
{
    // The fixture comes first and the server second. The server's address is known only once it
    // runs, and it has to be in the environment before a case builds its window. A failed check
    // here makes Qt Test skip the test function.
    m_fixture = std::make_unique<RootTest::Fixture>();
    m_server = std::make_unique<TestSupport::KorvaneServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    QVERIFY(m_server->addUser(u"anna"_s, u"anna-password"_s));
    qputenv("KORVANE_WEB_HOST", m_server->origin().toUtf8());
}

void TestLoginFlow::cleanup()
{
    // Takes down in the reverse order of init(): the server ends while the fixture still exists.
    m_server.reset();
    m_fixture.reset();
}

// The caller owns the window, and it closes when the pointer leaves the test function. Showing it
// starts the update check, so the view is not settled on return and callers must wait for the one
// they need.
std::unique_ptr<BrenuApp> TestLoginFlow::startApp()
{
    auto app = std::make_unique<BrenuApp>(m_fixture->environment());
    app->resize(1280, 720);
    app->show();
    return app;
}

Root::LoginPage *TestLoginFlow::loginPage(BrenuApp &app)
{
    // Null when the current login view is not a LoginPage, which is why logIn() checks the result
    // before using it.
    return qobject_cast<Root::LoginPage *>(app.loginView());
}

void TestLoginFlow::logIn(BrenuApp &app, const QString &user, const QString &password, bool withEnter)
{
    // A failed check in this helper returns from the helper alone, and the calling test goes on to
    // its own waits. Cases that allow a slow start wait with longWait before they come here.
    QTRY_COMPARE(app.view(), View::Login);
    Root::LoginPage *page = loginPage(app);
    QVERIFY(page);
    auto *userField = page->findChild<QLineEdit *>(u"usernameField"_s);
    auto *passwordField = page->findChild<QLineEdit *>(u"passwordField"_s);
    // The field may already offer the last user's name. Without clearing it, typing "anna" over an
    // offered "anna" would send "annaanna".
    userField->clear();
    QTest::keyClicks(userField, user);
    QTest::keyClicks(passwordField, password);
    // Both ways of submitting are covered: Return inside the password field, or a click on the
    // button.
    if (withEnter)
        QTest::keyClick(passwordField, Qt::Key_Return);
    else
        QTest::mouseClick(page->findChild<QPushButton *>(u"loginButton"_s), Qt::LeftButton);
}

void TestLoginFlow::wrongPasswordChangesNothing()
{
    auto app = startApp();
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Login, longWait);
    // The baseline is taken once the login page is up, so whatever the start itself writes is
    // already in it and a later difference can come only from the login attempt.
    const QByteArray before = settingsBytes();
    const int writes = m_fixture->tokens->writes;
    Root::LoginPage *page = loginPage(*app);
    auto *button = page->findChild<QPushButton *>(u"loginButton"_s);
    logIn(*app, u"anna"_s, u"wrong-password"_s);
    // These checks follow the click without a wait in between, so they see the page while its
    // request is still out. Waiting first could let the answer arrive and end the busy state.
    QVERIFY(page->isBusy());
    QVERIFY(!button->isEnabled());
    QVERIFY(button->text().isEmpty()); // the spinner stands in for the caption
    auto *error = page->findChild<QLabel *>(u"loginError"_s);
    // The error text marks the end of the attempt. The busy flag, the button and its caption are
    // checked after it because they return to normal with the answer.
    QTRY_COMPARE(error->text(), u"Wrong username or password."_s);
    QCOMPARE(error->palette().color(QPalette::WindowText), Ui::Colors::errorLine);
    QVERIFY(!page->isBusy());
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), u"Log in"_s);
    QCOMPARE(app->view(), View::Login);
    // A refused login must leave the file identical byte for byte and must not touch the token
    // store even once, not even to write the same value again.
    QCOMPARE(settingsBytes(), before);
    QCOMPARE(m_fixture->tokens->writes, writes);
    QVERIFY(!app->state().settings.token);
    TestSupport::screenshot(app.get(), u"login-error-en"_s);
}

void TestLoginFlow::goodLoginStoresTokenNameAndRole_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("withEnter");
    QTest::addColumn<QString>("role");
    // The blanks are typed as they stand. "  anna " must log in as "anna", and the trimmed form is
    // what the test expects in the settings.
    QTest::newRow("user, blanks around the name, Enter")
        << u"  anna "_s << u"anna-password"_s << true << u"user"_s;
    // init() adds just anna; the administrator comes with the test server. This row shows that the
    // role is taken from the service and not fixed to "user".
    QTest::newRow("admin by the button") << u"admin"_s << u"admin-password"_s << false << u"admin"_s;
}

void TestLoginFlow::goodLoginStoresTokenNameAndRole()
{
    QFETCH(QString, typed);
    QFETCH(QString, password);
    QFETCH(bool, withEnter);
    QFETCH(QString, role);
    auto app = startApp();
    logIn(*app, typed, password, withEnter);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    // A reference to the live record and not a copy, so the checks below read what the window
    // holds now.
    const Core::Settings &settings = app->state().settings;
    QVERIFY(settings.token && !settings.token->isEmpty());
    QCOMPARE(settings.username, typed.trimmed());
    QCOMPARE(settings.role, role);
    QCOMPARE(app->state().page, Ui::Page::Calculation);
    // Saved: the settings file names the user, the token store holds the token.
    QVERIFY(settingsBytes().contains(typed.trimmed().toUtf8()));
    // Both sides are optionals, so this compares presence as well as value; the check above has
    // already ruled out two empty ones.
    QCOMPARE(m_fixture->tokens->read(), settings.token);
    // The main view's client carries the new token: the Calculation page lists files.
    auto *calculation = app->findChild<Calculation::CalculationPage *>();
    QVERIFY(calculation);
    QTRY_VERIFY(calculation->findChild<QComboBox *>(u"aktChooser"_s)->placeholderText() ==
                u"Choose a file on the server"_s);
    // Both lists (Akt, then Leftover) have been answered, and neither brought a message.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->answered(u"list"_s) >= 2, longWait);
    QVERIFY(!Ui::MessageArea::of(app.get())->isShowing());
}

void TestLoginFlow::emptyFieldsSendNothing_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // The null string types no keys at all, so the password field stays empty when the button is
    // clicked.
    QTest::newRow("no password") << u"anna"_s << QString();
    // Three blanks are text to the field but nothing after trimming, so a plain test for an empty
    // field would let them through.
    QTest::newRow("blank user name") << u"   "_s << u"anna-password"_s;
}

void TestLoginFlow::emptyFieldsSendNothing()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    auto app = startApp();
    logIn(*app, user, password);
    Root::LoginPage *page = loginPage(*app);
    // Refused before sending: the page is not waiting for an answer, and the service saw no login.
    QVERIFY(!page->isBusy());
    // On its own this count could be 0 while a request is still on its way. The isBusy() check
    // before it rules that out, so no wait is needed here.
    QCOMPARE(m_server->answered(u"login"_s), 0);
    QCOMPARE(page->errorText(), QString());
    QCOMPARE(app->view(), View::Login);
}

void TestLoginFlow::languageButtonKeepsWhatWasTyped()
{
    auto app = startApp();
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Login, longWait);
    Root::LoginPage *page = loginPage(*app);
    auto *language = page->findChild<QPushButton *>(u"languageButton"_s);
    auto *userField = page->findChild<QLineEdit *>(u"usernameField"_s);
    auto *passwordField = page->findChild<QLineEdit *>(u"passwordField"_s);
    QCOMPARE(language->text(), u"Русский"_s);
    // Focus arrives only after the window system has activated the window, hence the wait. The
    // keys below go to the fields directly, but the user should be able to type at once.
    QTRY_VERIFY(userField->hasFocus());
    QCOMPARE(passwordField->echoMode(), QLineEdit::Password);
    // The style hint gives the masking character as a Unicode code point, so this pins what the
    // theme draws in place of the typed letters.
    QCOMPARE(passwordField->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, passwordField),
             0x2022);
    // A failed attempt in English comes first, so that a message is already on the page when the
    // language changes.
    QTest::keyClicks(userField, u"anna"_s);
    QTest::keyClicks(passwordField, u"wrong-password"_s);
    QTest::keyClick(passwordField, Qt::Key_Return);
    QTRY_COMPARE(page->errorText(), u"Wrong username or password."_s);

    QTest::mouseClick(language, Qt::LeftButton);
    QVERIFY(app->state().settings.isRussian);
    // The page must be relabelled in place. A rebuilt page would lose the typed text and leave the
    // field pointers taken above dangling.
    QCOMPARE(loginPage(*app), page);
    QCOMPARE(language->text(), u"English"_s);
    // The cast works because the login page's line edits are OutlinedField objects; the floating
    // label is not part of QLineEdit's own interface.
    QCOMPARE(qobject_cast<Ui::OutlinedField *>(userField)->label(), Core::russianTexts().username);
    QCOMPARE(page->findChild<QPushButton *>(u"loginButton"_s)->text(), Core::russianTexts().logIn);
    QCOMPARE(userField->text(), u"anna"_s);
    QCOMPARE(passwordField->text(), u"wrong-password"_s);
    // The message of the earlier attempt stays in the language it was shown in.
    QCOMPARE(page->errorText(), u"Wrong username or password."_s);
    // Qt's own dialogs (Save to PC) speak the same language, and English again after the switch back.
    const auto saveDialogTexts = [] {
        QFileDialog dialog;
        // A native dialog has no Qt child widgets to read. This option makes Qt build its own,
        // which the findChild() calls below rely on, so it is set before the rest.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QStringList texts;
        // Collects the captions in the order of the button box, Save and then Cancel. The expected
        // lists below depend on that order, and the "&" in them marks the keyboard shortcut.
        for (const QAbstractButton *button : dialog.findChild<QDialogButtonBox *>()->buttons())
            texts.append(button->text());
        // Pictures are written only when the environment names a folder. The Cancel caption tells
        // the two calls apart: one file ends in "Отмена.png", the other in "Cancel.png". value(1)
        // gives an empty string instead of failing if there is no second button.
        if (const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
            dialog.resize(720, 420);
            dialog.grab().save(folder + u"/save-dialog-"_s + texts.value(1) + u".png"_s);
        }
        // The label belongs to Qt's own dialog and is found by the object name Qt gives it. It is
        // appended last, so it is the third entry.
        texts.append(dialog.findChild<QLabel *>(u"lookInLabel"_s)->text());
        return texts;
    };
    QCOMPARE(saveDialogTexts(), (QStringList{u"&Сохранить"_s, u"Отмена"_s, u"Перейти к:"_s}));
    TestSupport::screenshot(app.get(), u"login-ru"_s);
    // The wrong password is still in its field, so Return alone repeats the attempt. This time the
    // message must come in Russian, which shows that new messages follow the switch while old ones
    // stay.
    QTest::keyClick(passwordField, Qt::Key_Return);
    QTRY_COMPARE(page->errorText(), Core::russianTexts().errors.value(u"wrong_login"_s));
    TestSupport::screenshot(app.get(), u"login-error-ru"_s);
    QTest::mouseClick(language, Qt::LeftButton);
    QCOMPARE(saveDialogTexts(), (QStringList{u"&Save"_s, u"Cancel"_s, u"Look in:"_s}));
}

void TestLoginFlow::expiredLoginReturnsToTheLoginPageOnce()
{
    auto app = startApp();
    logIn(*app, u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    auto *calculation = app->findChild<Calculation::CalculationPage *>();
    // Waits until the lists asked for at login are answered. Otherwise they could be counted later
    // as answers to the refreshes, or meet the changed password themselves.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->answered(u"list"_s) >= 2, longWait); // the first lists
    const int writes = m_fixture->tokens->writes;
    const int lists = m_server->answered(u"list"_s);

    // The administrator sets a new password: every token of the user ends.
    QVERIFY(m_server->runCommand({u"user"_s, u"passwd"_s, u"anna"_s}, "new-anna-password\n"));
    // Two requests that both meet the expired login.
    QTest::mouseClick(calculation->findChild<QToolButton *>(u"aktRefresh"_s), Qt::LeftButton);
    // Clicked straight after the other refresh, without a wait, so both requests carry the ended
    // token before the first refusal is handled.
    QTest::mouseClick(calculation->findChild<QToolButton *>(u"leftoverRefresh"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Login, longWait);
    // Both refreshes have met the expired login; the login ended once all the same.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->answered(u"list"_s) >= lists + 2, longWait);
    // Ending the login writes to the token store once, to empty it. If the second refusal ended
    // the login again, the count would be writes + 2.
    QCOMPARE(m_fixture->tokens->writes, writes + 1);
    QVERIFY(!app->state().settings.token);
    QCOMPARE(m_fixture->tokens->read(), std::optional<QString>());
    Ui::MessageArea *messages = Ui::MessageArea::of(app.get());
    QVERIFY(messages->isShowing());
    QCOMPARE(messages->text(), u"Your login has expired. Please log in again."_s);
    QCOMPARE(messages->kind(), Ui::MessageArea::Kind::Error);
    // The user-name field offers the same user again.
    QCOMPARE(loginPage(*app)->findChild<QLineEdit *>(u"usernameField"_s)->text(), u"anna"_s);
    // The name is offered again, but the password has to be typed anew.
    QVERIFY(loginPage(*app)->findChild<QLineEdit *>(u"passwordField"_s)->text().isEmpty());
    TestSupport::screenshot(app.get(), u"login-expired-en"_s);
}

void TestLoginFlow::expiredLoginDuringARun()
{
    QTemporaryDir books;
    QProcess maker;
    // The interpreter and the script that makes the demo workbooks come from the build as string
    // macros. The script gets the temporary folder as its one argument.
    maker.start(QStringLiteral(KORVANE_PYTHON3), {QStringLiteral(DEMO_WORKBOOKS), books.path()});
    QVERIFY(maker.waitForFinished(60000));
    // The demo files are named by month: in March 2025 this is "2025-03" and the file is "Akt
    // 2025-03.xlsx". They are uploaded before the window starts, so its first lists already
    // contain them.
    const QString month = QDate::currentDate().toString(u"yyyy-MM"_s);
    QVERIFY(m_server->runCommand(
        {u"put"_s, u"--category"_s, u"akt"_s, books.filePath(u"Akt "_s + month + u".xlsx"_s)}));
    QVERIFY(m_server->runCommand(
        {u"put"_s, u"--category"_s, u"ostatok"_s, books.filePath(u"Leftover "_s + month + u".xlsx"_s)}));
    auto app = startApp();
    logIn(*app, u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    auto *page = app->findChild<Calculation::CalculationPage *>();
    // The page picks the files by itself once its lists arrive. The run needs both, so the user
    // must not be deleted before this point, or the lists would meet the expired login instead of
    // the run.
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    QVERIFY(m_server->runCommand({u"user"_s, u"delete"_s, u"anna"_s}));
    QTest::mouseClick(page->findChild<QPushButton *>(u"startButton"_s), Qt::LeftButton);
    // The page goes with the login; the reason stays in view over the login page.
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Login, longWait);
    Ui::MessageArea *messages = Ui::MessageArea::of(app.get());
    QTRY_VERIFY(messages->isShowing());
    QCOMPARE(messages->text(), u"Your login has expired. Please log in again."_s);
    QVERIFY(!app->state().settings.token);
}

void TestLoginFlow::updateRequiredBlocksOnce_data()
{
    QTest::addColumn<bool>("storedLogin");
    QTest::newRow("refused at the login") << false;
    QTest::newRow("refused to a page's request") << true;
}

void TestLoginFlow::updateRequiredBlocksOnce()
{
    QFETCH(bool, storedLogin);
    if (storedLogin) {
        // Written before the window exists, so that it starts logged in. runTask() waits for the
        // save to finish. The server never issued this token, but the refusal for the build has to
        // win over that.
        Core::Settings settings;
        settings.token = u"stored-token"_s;
        settings.username = u"anna"_s;
        settings.role = u"user"_s;
        TestSupport::runTask(Core::saveSettings(settings, *m_fixture->tokens));
    }
    // Asks for one build more than this program has: with build 41 the server would demand 42.
    // This is the smallest step that makes the service refuse it.
    QVERIFY(m_server->restart({u"--min-build"_s, QString::number(Core::buildNumber + 1)}));
    // Read again after the restart, since the value set in init() belongs to the server's earlier
    // run.
    qputenv("KORVANE_WEB_HOST", m_server->origin().toUtf8());
    auto app = startApp();
    if (!storedLogin)
        logIn(*app, u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Blocked, longWait);
    QVERIFY(app->state().updateRequired);
    QVERIFY(!app->newWindowButton()->isVisible());
    // With a stored login there may be no login page at all; after a refused login it may still
    // exist but must be hidden. Either is accepted.
    QVERIFY(!app->findChild<Root::LoginPage *>() || !app->findChild<Root::LoginPage *>()->isVisible());
    // The update gate leaves the login alone: a stored token survives, and a refused login adds
    // none.
    QCOMPARE(app->state().settings.token.has_value(), storedLogin);
    auto *retry = app->currentView()->findChild<QPushButton *>();
    QVERIFY(retry);
    QCOMPARE(retry->text(), u"Try again"_s);
    // Both rows end on the same screen and would use the same picture name, so one of them is
    // enough.
    if (!storedLogin)
        TestSupport::screenshot(app.get(), u"update-required-en"_s);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Blocked, longWait);
}

void TestLoginFlow::mainJobThroughTheFrame()
{
    // The demo's café: this month's and last month's files, put on the server by the admin command.
    QTemporaryDir books;
    QProcess maker;
    maker.start(QStringLiteral(KORVANE_PYTHON3), {QStringLiteral(DEMO_WORKBOOKS), books.path()});
    QVERIFY(maker.waitForFinished(60000));
    // waitForFinished() also returns true when the script ends with an error, so the exit code is
    // checked separately.
    QCOMPARE(maker.exitCode(), 0);
    const QString month = QDate::currentDate().toString(u"yyyy-MM"_s);
    const QString akt = u"Akt "_s + month + u".xlsx"_s;
    const QString leftover = u"Leftover "_s + month + u".xlsx"_s;
    // addMonths() carries over the year, so January 2025 gives "2024-12", and it shortens the day
    // where needed, so 31 March still lands in February.
    const QString lastMonth = QDate::currentDate().addMonths(-1).toString(u"yyyy-MM"_s);
    QVERIFY(m_server->runCommand({u"put"_s, u"--category"_s, u"menu"_s, books.filePath(u"menu.xlsx"_s)}));
    // Last month's file is uploaded as well, so the selection checked below proves that the page
    // prefers the current month and does not merely take the sole file.
    for (const QString &name : QStringList{akt, u"Akt "_s + lastMonth + u".xlsx"_s})
        QVERIFY(m_server->runCommand({u"put"_s, u"--category"_s, u"akt"_s, books.filePath(name)}));
    for (const QString &name : QStringList{leftover, u"Leftover "_s + lastMonth + u".xlsx"_s})
        QVERIFY(m_server->runCommand({u"put"_s, u"--category"_s, u"ostatok"_s, books.filePath(name)}));

    QTemporaryDir copies;
    auto app = startApp();
    // Set in the live settings before the run, so the local copy of the report goes into the
    // temporary folder.
    app->state().settings.folderPath = copies.path();
    logIn(*app, u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    auto *page = app->findChild<Calculation::CalculationPage *>();
    QTRY_COMPARE(page->state().selectedAkt, std::optional(akt));
    QTRY_COMPARE(page->state().selectedLeftover, std::optional(leftover));
    QTest::mouseClick(page->findChild<QPushButton *>(u"startButton"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QVERIFY2(!page->state().messageIsError, qPrintable(page->state().message));
    const QStringList lines = page->state().message.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(u"Report saved on the server: Report "_s));
    // Cutting off the fixed text leaves the bare file name, beginning with "Report ", to be looked
    // up in the server's own list below.
    const QString stored = lines.at(0).mid(u"Report saved on the server: "_s.size());
    // The local copy's name is taken after the upload, so it may be a second later than the stored one.
    const QString localPrefix = u"Local copy: "_s + QDir::toNativeSeparators(copies.filePath(u"Report "_s));
    QVERIFY2(lines.at(1).startsWith(localPrefix), qPrintable(lines.at(1)));
    // The message shows the path with the platform's separators, so it is turned back before the
    // file is looked for.
    QVERIFY(QFile::exists(QDir::fromNativeSeparators(lines.at(1).mid(u"Local copy: "_s.size()))));
    // A second client with its own login asks the server directly, so the upload is confirmed
    // without trusting the window's message. It also deletes the Menu further down.
    Service::CloudClient admin(m_server->apiUrl());
    TestSupport::runTask(admin.login(m_server->adminName(), m_server->adminPassword()));
    bool listed = false;
    for (const Service::CloudFile &file : TestSupport::runTask(admin.listFiles(u"reports"_s)))
        listed = listed || file.name == stored;
    QVERIFY(listed);
    QCOMPARE(page->resultModel()->rowCount(), 13);
    QVERIFY(page->findChild<QLabel *>(u"notInMenuLine"_s)->text().endsWith(u": Lemonade"_s));
    // The demo's Leftover has prices: what the differences cost shows at once.
    QVERIFY(page->findChild<QLabel *>(u"valueTotalsLine"_s)->isVisible());
    QVERIFY(page->findChild<QWidget *>(u"shortageChartFrame"_s)->isVisible());
    TestSupport::screenshot(app.get(), u"calculation-result-en"_s);
    // Leaves the window in Russian on purpose: the failing run below is expected to report in that
    // language.
    app->state().toggleLanguage();
    TestSupport::screenshot(app.get(), u"calculation-result-ru"_s);

    // The Menu goes: the run fails before the table, which stays.
    TestSupport::runTask(admin.deleteFile(u"menu"_s, u"menu.xlsx"_s));
    QTest::mouseClick(page->findChild<QPushButton *>(u"startButton"_s), Qt::LeftButton);
    // The successful run left this flag false, so waiting for it to turn true proves that the new
    // run has reported. Checking busy alone could pass before the run had begun.
    QTRY_VERIFY(page->state().messageIsError);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QCOMPARE(page->state().message, Core::russianTexts().noMenuOnServer);
    QCOMPARE(page->resultModel()->rowCount(), 13);
    TestSupport::screenshot(app.get(), u"calculation-nomenu-ru"_s);
    app->state().toggleLanguage();
    // The Russian message is still on the page, so the wait for the English text below cannot be
    // met by the earlier failure.
    QTest::mouseClick(page->findChild<QPushButton *>(u"startButton"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QTRY_COMPARE(page->state().message, Core::englishTexts().noMenuOnServer);
    TestSupport::screenshot(app.get(), u"calculation-nomenu-en"_s);
}

// Creates the QApplication and runs the slots. The .moc file is included because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestLoginFlow)
#include "tst_loginflow.moc"
