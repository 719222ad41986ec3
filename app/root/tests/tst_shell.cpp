// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"
#include "app/core/buildinfo.h"
#include "app/core/settings.h"
#include "app/root/mainview.h"
#include "app/root/navigationrail.h"
#include "app/root/tests/shelltestenv.h"
#include "app/root/views.h"
#include "app/service/cloudclient.h"
#include "app/ui/dialogs.h"
#include "app/ui/messagearea.h"
#include "app/ui/theme.h"
#include "app/update/installjournal.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using Root::BrenuApp;
using Ui::Page;
using View = Root::BrenuApp::View;

Q_DECLARE_METATYPE(Root::BrenuApp::View)

namespace {

void writeSettingsFile(const QByteArray &json)
{
    QFile file(Core::settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
}

QByteArray settingsFile()
{
    QFile file(Core::settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the next question over the frame the way a person would: a click on the button with this
// label, or Escape when the label is empty. Sets asked when a question was there.
void answerNextQuestion(QWidget *frame, const QString &label, bool *asked)
{
    QTimer::singleShot(0, frame, [frame, label, asked] {
        Ui::ModalDialog *dialog = Ui::ModalDialog::current(frame);
        if (!dialog || !dialog->isVisible()) {
            // The question opens in a later step of the coroutine.
            answerNextQuestion(frame, label, asked);
            return;
        }
        *asked = true;
        if (label.isEmpty()) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog,
                            Qt::Key_Escape);
            return;
        }
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == label) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(u"no button "_s + label));
    });
}

bool questionOpen(QWidget *frame)
{
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(frame);
    return dialog && dialog->isVisible() && !dialog->isFinished();
}

void clickDestination(BrenuApp &app, Page page)
{
    Root::RailDestination *destination =
        app.mainView()->rail()->destination(static_cast<int>(Ui::pageIndex(page)));
    QVERIFY(destination);
    QTest::mouseClick(destination, Qt::LeftButton);
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void anUndoThatFailedIsSaidOnce();
    void titleBar();
    void viewSelection_data();
    void viewSelection();
    void updateRequiredClosesThePages();
    void pageSwitching_data();
    void pageSwitching();
    void viewChangeClosesTheMenuQuestion_data();
    void viewChangeClosesTheMenuQuestion();
    void callbacksOutliveTheFrameHarmlessly();
    void newLoginRebuildsThePages();
    void loginExpiredEndsTheLoginOnce();
    void logoutKeepsTheUserName();
    void newWindowStartsTheOwnProgram();
    void languageAndColourTakeEffectAtOnce();
    void failedSaveKeepsTheSettingsInMemory();
    void changeDuringASaveIsSavedAfterIt();
};

void TestShell::titleBar()
{
    RootTest::Fixture fixture;
    BrenuApp app(fixture.environment());
    app.resize(1280, 720);
    app.show();
    QTRY_COMPARE(app.view(), View::Login);
    auto *logo = app.findChild<QLabel *>(u"titleLogo"_s);
    auto *name = app.findChild<QLabel *>(u"productName"_s);
    auto *version = app.findChild<QLabel *>(u"versionText"_s);
    QVERIFY(logo && name && version);
    QCOMPARE(logo->size(), QSize(28, 28));
    QVERIFY(!logo->pixmap().isNull());
    QCOMPARE(name->text(), u"Korvane"_s);
    QCOMPARE(version->text(), Core::versionText());
    QCOMPARE(version->font().pixelSize(), 13);
    QCOMPARE(version->palette().color(QPalette::WindowText), Ui::Colors::muted);
    // The title is centred in the bar, with or without the New window button.
    auto *bar = app.findChild<QWidget *>(u"titleBar"_s);
    const int left = logo->mapTo(bar, QPoint(0, 0)).x();
    const int right = version->mapTo(bar, QPoint(version->width(), 0)).x();
    QVERIFY2(qAbs((left + right) / 2 - bar->width() / 2) <= 2, qPrintable(QString::number(left + right)));
    QCOMPARE(app.newWindowButton()->text(), u"add_to_queue"_s); // the Material icon's name
}

void TestShell::viewSelection_data()
{
    QTest::addColumn<QByteArray>("storedToken");
    QTest::addColumn<bool>("checkFinishes");
    QTest::addColumn<bool>("offersUpdate");
    QTest::addColumn<View>("view");
    QTest::addColumn<bool>("newWindowVisible");

    QTest::newRow("no token: login") << QByteArray() << true << false << View::Login << true;
    QTest::newRow("stored token: main view") << QByteArray("tok") << true << false << View::Main << true;
    QTest::newRow("check running: checking view")
        << QByteArray("tok") << false << false << View::Checking << false;
    QTest::newRow("newer build: update screen")
        << QByteArray("tok") << true << true << View::Blocked << false;
    QTest::newRow("newer build without login") << QByteArray() << true << true << View::Blocked << false;
}

void TestShell::viewSelection()
{
    QFETCH(QByteArray, storedToken);
    QFETCH(bool, checkFinishes);
    QFETCH(bool, offersUpdate);
    QFETCH(View, view);
    QFETCH(bool, newWindowVisible);

    RootTest::Fixture fixture;
    if (!storedToken.isEmpty())
        fixture.tokens->write(QString::fromUtf8(storedToken));
    fixture.gate->open = checkFinishes;
    if (offersUpdate)
        fixture.gate->offer = Update::UpdateInfo{};

    BrenuApp app(fixture.environment());
    app.resize(1280, 720);
    QCOMPARE(app.view(), View::Checking); // the first frame, before the check starts
    app.show();
    QTRY_COMPARE(app.view(), view);
    QCOMPARE(app.newWindowButton()->isVisibleTo(&app), newWindowVisible);
    if (view == View::Main) {
        QCOMPARE(app.state().page, Page::Calculation);
        QVERIFY(app.state().client);
        QCOMPARE(app.state().client->token(), QString::fromUtf8(storedToken));
        QCOMPARE(app.mainView()->rail()->selectedIndex(), 0);
    }
    if (!checkFinishes) {
        fixture.gate->release();
        QTRY_COMPARE(app.view(), View::Main);
        QVERIFY(app.newWindowButton()->isVisibleTo(&app));
    }
}

void TestShell::updateRequiredClosesThePages()
{
    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    QPointer<Ui::AppPage> menu = app.mainView()->pages()[Ui::pageIndex(Page::Menu)];
    clickDestination(app, Page::Menu);
    QTRY_COMPARE(app.state().page, Page::Menu);
    app.state().setMenuDirty(true);

    // The service refused this build: blocked even though the feed offers nothing newer.
    fixture.gate->open = false;
    app.state().updateRequiredReaction();
    app.state().updateRequiredReaction(); // a second failing request starts no second check
    QCOMPARE(app.view(), View::Checking);
    QVERIFY(!app.newWindowButton()->isVisibleTo(&app));
    QTRY_VERIFY(menu.isNull()); // the pages close at once, edits and all, without a question
    QVERIFY(!questionOpen(&app));
    fixture.gate->release();
    QTRY_COMPARE(app.view(), View::Blocked);
    QVERIFY(!app.newWindowButton()->isVisibleTo(&app));
    QVERIFY(app.state().settings.isLoggedIn());

    // A retry from the update screen comes back to it: the block lasts for the process.
    auto *retry = app.currentView()->findChild<QPushButton *>();
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QTRY_COMPARE(app.view(), View::Blocked);
}

void TestShell::pageSwitching_data()
{
    QTest::addColumn<Page>("from");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<Page>("target");
    QTest::addColumn<QString>("answer"); // button label, empty for Escape
    QTest::addColumn<bool>("asked");
    QTest::addColumn<Page>("page");

    const QString leave = Core::englishTexts().leave;
    const QString cancel = Core::englishTexts().cancel;
    QTest::newRow("calculation to files")
        << Page::Calculation << false << Page::Files << QString() << false << Page::Files;
    QTest::newRow("clean menu to files")
        << Page::Menu << false << Page::Files << QString() << false << Page::Files;
    QTest::newRow("unsaved menu, Cancel keeps the menu")
        << Page::Menu << true << Page::Files << cancel << true << Page::Menu;
    QTest::newRow("unsaved menu, Leave switches")
        << Page::Menu << true << Page::Files << leave << true << Page::Files;
    QTest::newRow("unsaved menu, Escape keeps the menu")
        << Page::Menu << true << Page::Settings << QString() << true << Page::Menu;
    QTest::newRow("unsaved menu, menu again asks nothing")
        << Page::Menu << true << Page::Menu << QString() << false << Page::Menu;
    QTest::newRow("leaving another page asks nothing")
        << Page::Settings << true << Page::Calculation << QString() << false << Page::Calculation;
}

void TestShell::pageSwitching()
{
    QFETCH(Page, from);
    QFETCH(bool, dirty);
    QFETCH(Page, target);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(Page, page);

    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.resize(1280, 720);
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    const auto pages = app.mainView()->pages();
    clickDestination(app, from);
    QTRY_COMPARE(app.state().page, from);
    app.state().setMenuDirty(dirty);

    bool wasAsked = false;
    if (asked)
        answerNextQuestion(&app, answer, &wasAsked);
    QSignalSpy ended(&app.state(), &Root::BrenuAppState::pageRequestEnded);
    clickDestination(app, target);
    if (asked)
        QTRY_VERIFY(wasAsked);
    QTRY_VERIFY(!questionOpen(&app));
    QTRY_COMPARE(ended.size(), 1); // the answer's continuation has run
    QCOMPARE(app.state().page, page);
    QCOMPARE(app.mainView()->rail()->selectedIndex(), static_cast<int>(Ui::pageIndex(page)));
    QCOMPARE(app.mainView()->currentPage(), pages[Ui::pageIndex(page)]);
    QCOMPARE(app.state().menuDirty, dirty && !(asked && page != from)); // only Leave clears it
    // Switching keeps every page alive.
    QCOMPARE(app.mainView()->pages(), pages);
    for (auto *p : pages)
        QCOMPARE(p->isVisible(), p == app.mainView()->currentPage());

    // The edits were saved (the editor reports false): leaving asks nothing.
    if (page == Page::Menu) {
        app.state().setMenuDirty(false);
        clickDestination(app, Page::Calculation);
        QTRY_COMPARE(app.state().page, Page::Calculation);
    }
}

void TestShell::viewChangeClosesTheMenuQuestion_data()
{
    QTest::addColumn<bool>("updateRequired"); // else the login expires
    QTest::newRow("update required") << true;
    QTest::newRow("login expired") << false;
}

void TestShell::viewChangeClosesTheMenuQuestion()
{
    QFETCH(bool, updateRequired);
    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    clickDestination(app, Page::Menu);
    QTRY_COMPARE(app.state().page, Page::Menu);
    app.state().setMenuDirty(true);
    QSignalSpy ended(&app.state(), &Root::BrenuAppState::pageRequestEnded);
    clickDestination(app, Page::Files);
    QTRY_VERIFY(questionOpen(&app));
    QPointer<Ui::ModalDialog> question = Ui::ModalDialog::current(&app);
    QPushButton *leave = nullptr;
    for (auto *button : question->findChildren<QPushButton *>()) {
        if (button->text() == Core::englishTexts().leave)
            leave = button;
    }
    QVERIFY(leave);

    if (updateRequired) {
        fixture.gate->open = false;
        app.state().updateRequiredReaction();
        QCOMPARE(app.view(), View::Checking);
    } else {
        app.state().loginExpired();
        QCOMPARE(app.view(), View::Login);
    }
    // The question about the old view is gone at once; a Leave that still gets through does nothing.
    QVERIFY(!questionOpen(&app));
    if (question)
        question->accept();
    QTRY_COMPARE(ended.size(), 1); // the answer's continuation has run
    QCOMPARE(app.state().page, Page::Menu);
    if (updateRequired) {
        fixture.gate->release();
        QTRY_COMPARE(app.view(), View::Blocked);
    }
    QCOMPARE(app.state().page, Page::Menu);
    QVERIFY(!questionOpen(&app));
}

void TestShell::callbacksOutliveTheFrameHarmlessly()
{
    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    auto app = std::make_unique<BrenuApp>(fixture.environment());
    app->show();
    QTRY_COMPARE(app->view(), View::Main);
    // What a page keeps for a service call that is still under way.
    const Ui::AppContext kept = app->pageContext();
    QVERIFY(kept.onLoginExpired);
    app.reset();
    // Its 401 arrives after the window closed: nothing is left to log out, and nothing is touched.
    kept.onLoginExpired();
    QVERIFY(fixture.tokens->read());
}

void TestShell::newLoginRebuildsThePages()
{
    RootTest::Fixture fixture;
    fixture.tokens->write(u"first"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    clickDestination(app, Page::Files);
    QTRY_COMPARE(app.state().page, Page::Files);
    std::vector<QPointer<Ui::AppPage>> before;
    for (auto *page : app.mainView()->pages())
        before.emplace_back(page);

    const std::weak_ptr<Service::CloudClient> oldClient = app.state().client;
    // What the login page does on success, then its callback.
    app.state().settings.token = u"second"_s;
    app.state().settings.username = u"anna"_s;
    app.state().loggedIn();
    QCOMPARE(app.view(), View::Main);
    QCOMPARE(app.state().page, Page::Calculation);
    QCOMPARE(app.mainView()->rail()->selectedIndex(), 0);
    QCOMPARE(app.state().client->token(), u"second"_s);
    // The old pages go at the next turn of the event loop; until then their client stays alive.
    QVERIFY(!oldClient.expired());
    QVERIFY(oldClient.lock().get() != app.state().client.get());
    for (const auto &old : before)
        QTRY_VERIFY(old.isNull());
    QTRY_VERIFY(oldClient.expired());
    for (auto *page : app.mainView()->pages())
        QVERIFY(page);
    QCOMPARE(fixture.tokens->read(), std::optional<QString>(u"second"_s));
    QVERIFY(settingsFile().contains(R"("username":"anna")"));

    // A redraw without a new login keeps the pages.
    const auto pages = app.mainView()->pages();
    app.state().settingsChanged();
    QCOMPARE(app.mainView()->pages(), pages);
}

void TestShell::loginExpiredEndsTheLoginOnce()
{
    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    const int writes = fixture.tokens->writes;
    // Two requests failing with 401 in a row.
    app.state().loginExpired();
    app.state().loginExpired();
    QCOMPARE(fixture.tokens->writes, writes + 1);
    QCOMPARE(app.view(), View::Login);
    QVERIFY(!fixture.tokens->read());
    QVERIFY(settingsFile().contains(R"("token":null)"));
}

void TestShell::logoutKeepsTheUserName()
{
    RootTest::Fixture fixture;
    QVERIFY(QDir().mkpath(Core::appFolder()));
    writeSettingsFile(R"({"isRussian":false,"color":"red","username":"chef","role":"admin"})");
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    app.state().logout(); // the service cannot be reached: the logout still completes
    QTRY_COMPARE(app.view(), View::Login);
    QCOMPARE(
        settingsFile(),
        QByteArray(
            R"({"isRussian":false,"color":"red","emptyFilePath":null,"folderPath":null,"token":null,"username":"chef","role":"admin"})"));
    QVERIFY(!fixture.tokens->read());
    QCOMPARE(app.state().settings.username, u"chef"_s);
}

void TestShell::newWindowStartsTheOwnProgram()
{
    RootTest::Fixture fixture;
    fixture.gate->open = false;
    BrenuApp app(fixture.environment());
    app.show();
    QVERIFY(!app.newWindowButton()->isVisible()); // not while checking
    fixture.gate->release();
    QTRY_COMPARE(app.view(), View::Login);
    QVERIFY(app.newWindowButton()->isVisible());
    QCOMPARE(app.newWindowButton()->toolTip(), u"New window"_s);
    QTest::mouseClick(app.newWindowButton(), Qt::LeftButton);
    QTest::mouseClick(app.newWindowButton(), Qt::LeftButton);
    QCOMPARE(fixture.started, QStringList({u"/opt/korvane/Korvane|"_s, u"/opt/korvane/Korvane|"_s}));

    // The real starter runs the program detached, without arguments.
    const Root::ShellEnvironment standard = Root::ShellEnvironment::standard();
    QCOMPARE(standard.executablePath(), QCoreApplication::applicationFilePath());
    const QString marker = fixture.dir.filePath(u"started"_s);
    QVERIFY(standard.startDetached(u"/bin/sh"_s, {u"-c"_s, u"echo $# > \"$0\""_s, marker}));
    QTRY_VERIFY(QFile::exists(marker));
}

void TestShell::languageAndColourTakeEffectAtOnce()
{
    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    auto *rail = app.mainView()->rail();
    QCOMPARE(rail->destination(3)->text(), u"Settings"_s);
    QCOMPARE(app.themeAnimator()->currentAccent(), Ui::colorFromName(u"blue"_s));

    // What the settings page does: change the shared record, then report it.
    app.state().settings.isRussian = true;
    app.state().settings.color = u"yellow"_s;
    app.state().settingsChanged();
    QCOMPARE(rail->destination(0)->text(), u"Расчёт"_s);
    QCOMPARE(rail->destination(3)->text(), u"Настройки"_s);
    QCOMPARE(app.newWindowButton()->toolTip(), u"Новое окно"_s);
    QVERIFY(app.themeAnimator()->isAnimating());
    QCOMPARE(app.themeAnimator()->targetAccent(), QColor(0xFACC15));
    QTRY_COMPARE(QApplication::palette().color(QPalette::Highlight), QColor(0xFACC15));
    QVERIFY(settingsFile().contains(R"("isRussian":true,"color":"yellow")"));
}

void TestShell::anUndoThatFailedIsSaidOnce()
{
    // The program file leaves its word in the environment; the first window takes it, later ones
    // (a new window, a restart) have nothing to say.
    qputenv(Update::undoFailedMark, "1");
    RootTest::Fixture fixture;
    BrenuApp app(fixture.environment());
    app.show();
    QVERIFY(app.messageArea()->isShowing());
    QCOMPARE(app.messageArea()->text(), Core::textsFor(false).updateUndoFailed);
    QVERIFY(!qEnvironmentVariableIsSet(Update::undoFailedMark));
    BrenuApp next(fixture.environment());
    next.show();
    QVERIFY(!next.messageArea()->isShowing());
}

void TestShell::failedSaveKeepsTheSettingsInMemory()
{
    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    // settings.json cannot be written: nothing is shown and the program goes on.
    QVERIFY(QDir().mkpath(Core::settingsFilePath()));
    app.state().settings.isRussian = true;
    app.state().settingsChanged();
    QCOMPARE(app.mainView()->rail()->destination(1)->text(), u"Меню"_s);
    QVERIFY(!questionOpen(&app));
    QVERIFY(!app.messageArea()->isShowing());
}

void TestShell::changeDuringASaveIsSavedAfterIt()
{
    RootTest::Fixture fixture;
    fixture.tokens->write(u"tok"_s);
    BrenuApp app(fixture.environment());
    app.show();
    QTRY_COMPARE(app.view(), View::Main);
    const int writes = fixture.tokens->writes;
    auto &state = app.state();
    fixture.tokens->holding = true;
    state.settings.isRussian = true;
    state.settingsChanged();
    // The window goes on while the store answers: no event loop inside the save.
    QCOMPARE(fixture.tokens->waiting, 1);
    state.settings.color = u"green"_s;
    state.settingsChanged();
    QCOMPARE(fixture.tokens->waiting, 2);
    fixture.tokens->answerAll();
    QTRY_COMPARE(fixture.tokens->waiting, 0);
    QCOMPARE(fixture.tokens->writes, writes + 2);
    // Saved in the order the changes came, so the last one is on disk.
    QVERIFY(settingsFile().contains(R"("isRussian":true,"color":"green")"));
}

// The pages' own requests (to a port where nothing listens) end in a moment; let them finish
// before the next case, so nothing of one case is still running in the next.
void TestShell::cleanup()
{
    QTest::qWait(100);
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
