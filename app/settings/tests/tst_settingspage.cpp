// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The settings page, the users box and the templates box, driven through the whole frame against a
// real korvane-server: clicks, keys and the answers a person gives to the dialogs.
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "app/core/buildinfo.h"
#include "app/core/settings.h"
#include "app/core/webhost.h"
#include "app/root/brenuapp.h"
#include "app/root/loginpage.h"
#include "app/root/mainview.h"
#include "app/root/navigationrail.h"
#include "app/root/tests/shelltestenv.h"
#include "app/service/cloudclient.h"
#include "app/settings/colourbutton.h"
#include "app/settings/pathbox.h"
#include "app/settings/settingspage.h"
#include "app/settings/templatesbox.h"
#include "app/settings/usersbox.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/dialogs.h"
#include "app/ui/interaction.h"
#include "app/ui/messagearea.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <random>

using namespace Qt::StringLiterals;
using Root::BrenuApp;
using TestSupport::longWait;
using View = Root::BrenuApp::View;
using TestSupport::runTask;

namespace {

// Drives the settings page through a whole BrenuApp window and checks what a person sees, what is
// written to the settings file and what a locally started server holds. init() gives each row a
// new server and fixture and points the window at that server through KORVANE_WEB_HOST. startAs()
// then stores a login and opens the window on the Settings page, so a test begins behind the login
// page. Choosers of local files are replaced by a queue of answers. Requests run on the event
// loop, so their results are awaited with QTRY macros or waitForWorkToEnd() before anything is
// compared.
QByteArray settingsBytes()
{
    QFile file(Core::settingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A coroutine that finishes at once with the given answer, so a fake chooser returns the type the
// window awaits without opening a dialog. The answer is taken by value and so lives in the
// coroutine's own frame.
QCoro::Task<std::optional<QString>> answered(std::optional<QString> answer)
{
    co_return answer;
}

// What a person sees in one row of the users box.
struct UserRowView
{
    QString name;
    QString icon;
    bool adminCaption = false;
    bool canDelete = false;
    friend bool operator==(const UserRowView &, const UserRowView &) = default;
};

// Reads the rows back from the widgets by object name, in the order findChildren() gives them. A
// row must have a name and an icon label. The role caption and the delete button may be missing,
// and it is their presence that the view records.
QList<UserRowView> userRows(const Settings::UsersBox *box)
{
    QList<UserRowView> rows;
    for (QWidget *row : box->findChildren<QWidget *>(u"userRow"_s)) {
        UserRowView view;
        view.name = row->findChild<QLabel *>(u"userName"_s)->text();
        view.icon = row->findChild<QLabel *>(u"userIcon"_s)->property("icon").toString();
        view.adminCaption = row->findChild<QLabel *>(u"userRole"_s) != nullptr;
        view.canDelete = row->findChild<QToolButton *>(u"deleteUserButton"_s) != nullptr;
        rows.append(view);
    }
    return rows;
}

// Keeps the order of the rows, so comparing two of these lists compares the order as well as the
// names.
QStringList userNames(const Settings::UsersBox *box)
{
    QStringList names;
    for (const UserRowView &row : userRows(box))
        names.append(row.name);
    return names;
}

// Looks at the row's username property and not at its label. Gives nullptr when no row belongs to
// that name.
QWidget *userRow(const Settings::UsersBox *box, const QString &name)
{
    for (QWidget *row : box->findChildren<QWidget *>(u"userRow"_s))
        if (row->property("username").toString() == name)
            return row;
    return nullptr;
}

} // namespace

// Opens the namespace Qt was built in, so the specialisation below joins the real QTest even where
// Qt uses a namespace of its own.
QT_BEGIN_NAMESPACE
namespace QTest {
// QCOMPARE calls this to print the two values when they differ.
template <> char *toString(const UserRowView &row)
{
    // QtTest frees the text with delete[], so it has to come from qstrdup(). A row for boss, for
    // example, prints as "boss admin_panel_settings Admin deletable".
    return qstrdup(
        qPrintable(u"%1 %2%3%4"_s.arg(row.name, row.icon, row.adminCaption ? u" Admin"_s : QString(),
                                      row.canDelete ? u" deletable"_s : QString())));
}
} // namespace QTest
QT_END_NAMESPACE

class TestSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sectionsByRole_data();
    void sectionsByRole();
    void colourBorders_data();
    void colourBorders();
    void languageAndColourRedrawEveryPage();
    void localCopyPaths();
    void changePassword_data();
    void changePassword();
    void logoutKeepsTheName();

    void usersRows();
    void addUser_data();
    void addUser();
    void setPasswordShowsDoneAndFetchesNothing();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void failedFirstLoadKeepsTheProgressBars();

    void templatesByExactName();
    void uploadTemplate_data();
    void uploadTemplate();
    void aLargeTemplateShowsHowFarItIsAndTakesOneClick();
    void aTemplateOverTheServersLimitIsTooBig();

    void screenshots_data();
    void screenshots();

private:
    // Logged in as that user (as a stored login from an earlier run), on the Settings page.
    std::unique_ptr<BrenuApp> startAs(const QString &user, const QString &password,
                                      const std::function<void(Core::Settings &)> &adjust = {});
    // An administrator's frame on the Settings page, once both boxes have loaded.
    std::unique_ptr<BrenuApp> startAdmin(const std::function<void(Core::Settings &)> &adjust = {});
    [[nodiscard]] bool boxesLoaded(BrenuApp &app) const;
    [[nodiscard]] Settings::SettingsPage *page(BrenuApp &app) const;
    [[nodiscard]] Ui::MessageArea *messages(BrenuApp &app) const { return Ui::MessageArea::of(&app); }
    // Types into the open text dialog and presses its confirming button, or cancels it.
    void answerText(BrenuApp &app, const QString &text, bool confirm = true);
    [[nodiscard]] std::unique_ptr<Service::CloudClient> adminClient() const;
    // The fixture's world, with the choosers of this computer's files answering what the test
    // queued, as a person would.
    [[nodiscard]] Root::ShellEnvironment environment();
    [[nodiscard]] bool canLogIn(const QString &user, const QString &password) const;
    [[nodiscard]] QString templateVersions();

    // Made anew by init() for each row, and once more by the test of the upload limit, which needs
    // a server with other options.
    std::unique_ptr<TestSupport::KorvaneServer> m_server;
    std::unique_ptr<RootTest::Fixture> m_fixture;
    // Answers for the choosers, used up from the front. Both std::nullopt and an empty queue act
    // as a cancelled chooser.
    QList<std::optional<QString>> m_chooserAnswers;
    // What each chooser was asked for, in order; its size tells how many were opened.
    QList<Ui::PcChoice> m_chooserAsked;
};

// QtTest runs this before each row, so no user, template or queued answer passes from one row to
// the next. A failed check here makes QtTest skip the row's test.
void TestSettingsPage::init()
{
    m_fixture = std::make_unique<RootTest::Fixture>();
    m_server = std::make_unique<TestSupport::KorvaneServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    // boss is an administrator besides the server's own, so there is one whose row may offer
    // deletion. anna is plain staff.
    QVERIFY(m_server->addUser(u"boss"_s, u"boss-password"_s, true));
    QVERIFY(m_server->addUser(u"anna"_s, u"anna-password"_s));
    // Set before a test opens its window, and set again whenever the server is replaced.
    qputenv("KORVANE_WEB_HOST", m_server->origin().toUtf8());
    m_chooserAnswers.clear();
    m_chooserAsked.clear();
}

// The test's window is a local variable and is gone by now, so nothing uses the server or the
// fixture's token store when they are destroyed.
void TestSettingsPage::cleanup()
{
    m_server.reset();
    m_fixture.reset();
}

// The fixture's environment with just the path chooser replaced. The lambda keeps this, so a
// window must not outlive the test object.
Root::ShellEnvironment TestSettingsPage::environment()
{
    Root::ShellEnvironment env = m_fixture->environment();
    env.choosePcPath = [this](QWidget *, Ui::PcChoice choice) {
        // Noted before an answer is taken, so a cancelled chooser is counted too.
        m_chooserAsked.append(choice);
        return answered(m_chooserAnswers.isEmpty() ? std::nullopt : m_chooserAnswers.takeFirst());
    };
    return env;
}

// Logs in with a client of its own, saves token, name and role, and builds the window, which then
// reaches the main view without the login page. adjust runs just before saving and can override
// any of these values, even the role. If the main view does not come within longWait, the window
// is returned as it stands, so a caller checks view() or boxesLoaded() before using the page.
std::unique_ptr<BrenuApp> TestSettingsPage::startAs(const QString &user, const QString &password,
                                                    const std::function<void(Core::Settings &)> &adjust)
{
    Service::CloudClient client(m_server->apiUrl());
    const Service::CloudUser who = runTask(client.login(user, password));
    Core::Settings settings;
    settings.token = client.token();
    settings.username = who.username;
    settings.role = who.role;
    if (adjust)
        adjust(settings);
    // Must be finished before the window is built, because the window starts from the stored
    // login.
    runTask(Core::saveSettings(settings, *m_fixture->tokens));
    auto app = std::make_unique<BrenuApp>(environment());
    app->resize(1280, 720);
    app->show();
    // The window a person types into: keys reach the focused widget of the active window.
    app->activateWindow();
    (void)QTest::qWaitForWindowActive(app.get());
    if (!QTest::qWaitFor([&] { return app->view() == View::Main; }, longWait))
        return app;
    // The enum value serves as the index in the rail, so the rail's order and Ui::Page must agree.
    QTest::mouseClick(app->mainView()->rail()->destination(static_cast<int>(Ui::Page::Settings)),
                      Qt::LeftButton);
    // The page shows at once; the wait only gives the redraw its turn.
    (void)QTest::qWaitFor([&] { return app->state().page == Ui::Page::Settings; });
    return app;
}

// QVERIFY returns without a value and cannot be used in a function that returns one. The outcome
// of the wait is therefore dropped, and each caller checks boxesLoaded() itself.
std::unique_ptr<BrenuApp> TestSettingsPage::startAdmin(const std::function<void(Core::Settings &)> &adjust)
{
    auto app = startAs(m_server->adminName(), m_server->adminPassword(), adjust);
    (void)QTest::qWaitFor([&] { return boxesLoaded(*app); }, longWait);
    return app;
}

// Can be polled from the moment the window exists: the page is looked up only in the main view,
// and a staff page, which has no users box, gives false. The two boxes come together, as
// sectionsByRole() checks, so the test for the users box covers the templates box too.
bool TestSettingsPage::boxesLoaded(BrenuApp &app) const
{
    const Settings::SettingsPage *settings = app.view() == View::Main ? page(app) : nullptr;
    // Absent means not loaded yet. A server without templates gives an empty set, and that counts
    // as loaded.
    return settings && settings->usersBox() && settings->usersBox()->state().userList &&
           settings->templatesBox()->state().uploadedNames;
}

// Searches the window's widgets by type and gives nullptr when there is no settings page.
Settings::SettingsPage *TestSettingsPage::page(BrenuApp &app) const
{
    return app.findChild<Settings::SettingsPage *>();
}

// Typed on the keyboard, to whatever has the focus, and answered with Enter or Escape: a dialog
// that opens without the keyboard loses what is typed.
void TestSettingsPage::answerText(BrenuApp &app, const QString &text, bool confirm)
{
    // The dialog can open a moment after the click, or after the dialog before it has closed, so
    // it is awaited.
    QTRY_VERIFY(Ui::ModalDialog::current(&app));
    // A guarded pointer, which becomes null when the dialog is deleted. The wait at the end relies
    // on that.
    QPointer<Ui::ModalDialog> dialog = Ui::ModalDialog::current(&app);
    auto *field = dialog->findChild<QLineEdit *>(u"askTextField"_s);
    QVERIFY(field);
    // Each dialog answered through this helper asks for a password, so what is typed must be
    // hidden.
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    // keyClicks() takes only a widget; for a window the keys are sent one by one. Because of
    // toLatin1() the text must consist of Latin-1 characters.
    for (const QChar ch : text)
        QTest::keyClick(app.windowHandle(), ch.toLatin1());
    QTest::keyClick(app.windowHandle(), confirm ? Qt::Key_Return : Qt::Key_Escape);
    // Gone for good, deferred deletion and all, before the next dialog is used.
    QTRY_VERIFY(!dialog);
}

// Logged in apart from the window, so what it reads is what the server holds and not what the page
// believes.
std::unique_ptr<Service::CloudClient> TestSettingsPage::adminClient() const
{
    auto client = std::make_unique<Service::CloudClient>(m_server->apiUrl());
    runTask(client->login(m_server->adminName(), m_server->adminPassword()));
    return client;
}

// Tries a real login with a fresh client. A CloudException of whatever cause counts as no, so
// false alone does not tell a wrong password from another service error.
bool TestSettingsPage::canLogIn(const QString &user, const QString &password) const
{
    Service::CloudClient client(m_server->apiUrl());
    try {
        runTask(client.login(user, password));
        return true;
    } catch (const Core::CloudException &) {
        return false;
    }
}

// The server's own listing of template versions, kept as plain text. It is not parsed:
// uploadTemplate() compares the text from before and after a refused upload, and a difference
// means something was stored.
QString TestSettingsPage::templateVersions()
{
    QString output;
    m_server->runCommand({u"versions"_s, u"--category"_s, u"templates"_s}, {}, &output);
    return output;
}

void TestSettingsPage::sectionsByRole_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("storedRole"); // empty: as the service said
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QString>("accountLine");
    // The caption in brackets belongs to the account line of an administrator; the two rows below
    // expect the bare name.
    QTest::newRow("administrator") << u"admin"_s << u"admin-password"_s << QString() << true
                                   << u"Logged in as: admin (Admin)"_s;
    QTest::newRow("staff") << u"anna"_s << u"anna-password"_s << QString() << false
                           << u"Logged in as: anna"_s;
    // boss is an administrator on the server, but the role stored on this computer is "Admin" and
    // not "admin". The page goes by the exact stored text, so it shows neither the boxes nor the
    // caption.
    QTest::newRow("role Admin is not an administrator")
        << u"boss"_s << u"boss-password"_s << u"Admin"_s << false << u"Logged in as: boss"_s;
}

void TestSettingsPage::sectionsByRole()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, storedRole);
    QFETCH(bool, administrator);
    QFETCH(QString, accountLine);
    // Changes the role after the login and before it is saved. An empty column keeps the role the
    // server gave.
    auto app = startAs(user, password, [&](Core::Settings &s) {
        if (!storedRole.isEmpty())
            s.role = storedRole;
    });
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    Settings::SettingsPage *settings = page(*app);
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->findChild<QLabel *>(u"accountHeading"_s)->text(), u"Account"_s);
    QCOMPARE(settings->findChild<QLabel *>(u"accountLine"_s)->text(), accountLine);
    QCOMPARE(settings->findChild<QLabel *>(u"hostLine"_s)->text(), m_server->hostAndPort());
    QCOMPARE(settings->findChild<QLabel *>(u"versionLine"_s)->text(), u"Version: "_s + Core::versionText());
    // Only an administrator's page has the boxes, and only then do they load anything.
    QCOMPARE(settings->usersBox() != nullptr, administrator);
    QCOMPARE(settings->templatesBox() != nullptr, administrator);
    const auto *usersHeading = settings->findChild<QLabel *>(u"usersHeading"_s);
    const auto *templatesHeading = settings->findChild<QLabel *>(u"templatesHeading"_s);
    // A missing heading and a hidden one both count as not shown. The pointer is tested first, so
    // isVisible() is not called on null.
    QCOMPARE(usersHeading && usersHeading->isVisible(), administrator);
    QCOMPARE(templatesHeading && templatesHeading->isVisible(), administrator);
    if (administrator) {
        QCOMPARE(usersHeading->text(), u"Users"_s);
        QCOMPARE(templatesHeading->text(), u"Blank templates"_s);
        // Nothing is clicked to start the loads: both lists must arrive by themselves once the
        // window has its login.
        QTRY_VERIFY_WITH_TIMEOUT(settings->usersBox()->state().userList, longWait);
        QTRY_VERIFY_WITH_TIMEOUT(settings->templatesBox()->state().uploadedNames, longWait);
        QVERIFY(!settings->usersBox()->findChild<QProgressBar *>()->isVisible());
    }
    // A message could still come from an answer under way, so its absence is checked only when all
    // work has ended.
    QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
    QVERIFY(!messages(*app)->isShowing());
}

void TestSettingsPage::colourBorders_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("chosen"); // the button with the thick border; -1: none
    // The number is the button's place in the order blue, red, green, yellow, so yellow is 3.
    QTest::newRow("blue") << u"blue"_s << 0;
    QTest::newRow("yellow") << u"yellow"_s << 3;
    // Stored names are compared with their case, so "Red" selects none of the buttons.
    QTest::newRow("other case") << u"Red"_s << -1;
    QTest::newRow("unknown") << u"purple"_s << -1;
}

void TestSettingsPage::colourBorders()
{
    QFETCH(QString, stored);
    QFETCH(int, chosen);
    auto app = startAs(u"anna"_s, u"anna-password"_s, [&](Core::Settings &s) { s.color = stored; });
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    const QStringList values{u"blue"_s, u"red"_s, u"green"_s, u"yellow"_s};
    const QStringList labels{u"Blue"_s, u"Red"_s, u"Green"_s, u"Yellow"_s};
    for (int i = 0; i < 4; ++i) {
        // Button names are built from the stored value: "blue" gives blueColourButton.
        auto *button = page(*app)->findChild<Settings::ColourButton *>(values[i] + u"ColourButton"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), labels[i]);
        QCOMPARE(button->swatch(), Ui::colorFromName(values[i]));
        // The chosen button has a border of 3, the others 1. With chosen at -1 no index is equal,
        // so all four must be thin.
        QCOMPARE(button->borderWidth(), i == chosen ? 3 : 1);
    }
    // Whatever is stored, the theme shows one of the four.
    QCOMPARE(app->themeAnimator()->targetAccent(), Ui::colorFromName(stored));
}

void TestSettingsPage::languageAndColourRedrawEveryPage()
{
    auto app = startAs(u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    Settings::SettingsPage *settings = page(*app);
    auto *english = settings->findChild<QPushButton *>(u"englishButton"_s);
    auto *russian = settings->findChild<QPushButton *>(u"russianButton"_s);
    QCOMPARE(english->property("variant").toString(), u"filled"_s);
    QCOMPARE(russian->property("variant").toString(), u"outlined"_s);

    // Saving the settings goes through this token store, so its counter tells how often they were
    // saved. One click must add exactly one.
    int writes = m_fixture->tokens->writes;
    QTest::mouseClick(russian, Qt::LeftButton);
    QVERIFY(app->state().settings.isRussian);
    QCOMPARE(m_fixture->tokens->writes, writes + 1);
    // Reads the file without waiting: the save has to be complete by the time the click returns.
    QVERIFY(settingsBytes().contains(R"("isRussian":true)"));
    // Every page, the rail and the fixed labels.
    QCOMPARE(app->mainView()->rail()->destination(0)->text(), u"Расчёт"_s);
    QCOMPARE(app->mainView()->rail()->destination(3)->text(), u"Настройки"_s);
    QCOMPARE(app->findChild<QLabel *>(u"aktLabel"_s)->text(), u"Акт"_s);
    QCOMPARE(settings->findChild<QLabel *>(u"accountLine"_s)->text(), u"Вы вошли как: anna"_s);
    QCOMPARE(settings->findChild<QLabel *>(u"languageHeading"_s)->text(), u"Язык"_s);
    QCOMPARE(settings->findChild<Settings::PathBox *>(u"folderBox"_s)->browseButton()->text(), u"Обзор"_s);
    // Each language button keeps its name in its own language, whichever language is chosen.
    QCOMPARE(english->text(), u"English"_s);
    QCOMPARE(russian->text(), u"Русский"_s);
    QCOMPARE(russian->property("variant").toString(), u"filled"_s);
    QCOMPARE(english->property("variant").toString(), u"outlined"_s);

    // The chosen one again: saved and redrawn all the same.
    writes = m_fixture->tokens->writes;
    QTest::mouseClick(russian, Qt::LeftButton);
    QCOMPARE(m_fixture->tokens->writes, writes + 1);
    QVERIFY(app->state().settings.isRussian);

    writes = m_fixture->tokens->writes;
    // The language is still Russian here, so the label of this button is checked in Russian
    // further down.
    auto *red = settings->findChild<Settings::ColourButton *>(u"redColourButton"_s);
    QTest::mouseClick(red, Qt::LeftButton);
    QCOMPARE(m_fixture->tokens->writes, writes + 1);
    QVERIFY(settingsBytes().contains(R"("color":"red")"));
    // The accent the theme is heading for changes with the click. The application's palette is
    // read only after the animation has ended.
    QCOMPARE(app->themeAnimator()->targetAccent(), QColor(0xEF, 0x44, 0x44));
    QTRY_VERIFY(!app->themeAnimator()->isAnimating());
    QCOMPARE(qApp->palette().color(QPalette::Highlight), QColor(0xEF, 0x44, 0x44));
    QCOMPARE(red->borderWidth(), 3);
    QCOMPARE(settings->findChild<Settings::ColourButton *>(u"blueColourButton"_s)->borderWidth(), 1);
    QCOMPARE(red->text(), u"Красный"_s);

    QTest::mouseClick(english, Qt::LeftButton);
    // A change of language must not lose the colour chosen before. The search text also needs the
    // two fields to stay side by side in the file.
    QVERIFY(settingsBytes().contains(R"("isRussian":false,"color":"red")"));
    QCOMPARE(app->mainView()->rail()->destination(0)->text(), u"Calculation"_s);
    QCOMPARE(app->findChild<QLabel *>(u"aktLabel"_s)->text(), u"Akt"_s);
}

void TestSettingsPage::localCopyPaths()
{
    auto app = startAs(u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    Settings::SettingsPage *settings = page(*app);
    auto *emptyFile = settings->findChild<Settings::PathBox *>(u"emptyFileBox"_s);
    auto *folder = settings->findChild<Settings::PathBox *>(u"folderBox"_s);
    QCOMPARE(emptyFile->field()->label(), u"Empty File (name for the local copy)"_s);
    QCOMPARE(folder->field()->label(), u"Folder for a local copy"_s);
    QCOMPARE(
        settings->findChild<QLabel *>(u"localCopyHint"_s)->text(),
        u"Reports are always saved on the server. Choose a folder to also save a copy on this computer."_s);
    // With nothing stored both fields are empty, and there is nothing to clear.
    for (Settings::PathBox *box : {emptyFile, folder}) {
        QCOMPARE(box->field()->text(), QString());
        QVERIFY(!box->clearButton()->isEnabled());
        QCOMPARE(box->browseButton()->text(), u"Browse"_s);
    }

    // A chooser that gives nothing changes nothing.
    int writes = m_fixture->tokens->writes;
    // One cancelled answer for each of the two clicks.
    m_chooserAnswers = {std::nullopt, std::nullopt};
    QTest::mouseClick(folder->browseButton(), Qt::LeftButton);
    QTest::mouseClick(emptyFile->browseButton(), Qt::LeftButton);
    // Shows that each button asks for its own kind of path, in the order of the clicks.
    QCOMPARE(m_chooserAsked, (QList{Ui::PcChoice::Folder, Ui::PcChoice::ExcelFile}));
    QCOMPARE(m_fixture->tokens->writes, writes);
    // Both paths must still be absent, not merely empty.
    QVERIFY(!app->state().settings.folderPath && !app->state().settings.emptyFilePath);

    // The folder is stored without its trailing slash. The file is stored with its whole path, but
    // its box shows the name alone.
    m_chooserAnswers = {u"/srv/reports/"_s, u"/home/anna/Blanks/Пустой.xlsx"_s};
    QTest::mouseClick(folder->browseButton(), Qt::LeftButton);
    QTest::mouseClick(emptyFile->browseButton(), Qt::LeftButton);
    // The count dates from before the cancelled choosers, so plus two means one save for each
    // accepted path and none for a cancelled one.
    QCOMPARE(m_fixture->tokens->writes, writes + 2);
    QCOMPARE(app->state().settings.folderPath, u"/srv/reports"_s);
    QCOMPARE(app->state().settings.emptyFilePath, u"/home/anna/Blanks/Пустой.xlsx"_s);
    QCOMPARE(folder->field()->text(), u"/srv/reports"_s);
    QCOMPARE(emptyFile->field()->text(), u"Пустой.xlsx"_s);
    QVERIFY(folder->clearButton()->isEnabled() && emptyFile->clearButton()->isEnabled());
    // The Cyrillic name is looked for as it stands, so the file must hold it as UTF-8 and not as
    // escape sequences.
    QVERIFY(settingsBytes().contains(
        R"("emptyFilePath":"/home/anna/Blanks/Пустой.xlsx","folderPath":"/srv/reports")"));

    // A path too long for the field is cut, and shown whole as its tooltip.
    const QString deep = u"/srv/"_s + QString(u"very-long-folder-name/"_s).repeated(12) + u"reports"_s;
    m_chooserAnswers = {deep};
    QTest::mouseClick(folder->browseButton(), Qt::LeftButton);
    QCOMPARE(app->state().settings.folderPath, deep);
    QVERIFY(folder->field()->text().contains(u'…'));
    // The last folder stays readable, so the cut must not fall at the end of the path.
    QVERIFY(folder->field()->text().endsWith(u"reports"_s));
    QCOMPARE(folder->field()->toolTip(), deep);

    QTest::mouseClick(folder->clearButton(), Qt::LeftButton);
    // Clearing makes the path absent. The file then holds null and not an empty string, as the
    // last check shows.
    QVERIFY(!app->state().settings.folderPath);
    QCOMPARE(folder->field()->text(), QString());
    QVERIFY(!folder->clearButton()->isEnabled());
    QTest::mouseClick(emptyFile->clearButton(), Qt::LeftButton);
    QVERIFY(!app->state().settings.emptyFilePath);
    QVERIFY(settingsBytes().contains(R"("emptyFilePath":null,"folderPath":null)"));
}

void TestSettingsPage::changePassword_data()
{
    QTest::addColumn<QString>("current");  // empty: the first dialog is cancelled
    QTest::addColumn<QString>("next");     // empty: the second dialog is cancelled
    QTest::addColumn<QString>("repeated"); // empty: the third dialog is cancelled
    QTest::addColumn<QString>("message");  // empty: none
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("validPassword"); // the one anna logs in with afterwards
    // The spaces at both ends are part of the password and must be neither trimmed nor refused;
    // the login at the end uses them too.
    QTest::newRow("changed") << u"anna-password"_s << u" new anna pass "_s << u" new anna pass "_s
                             << u"Password changed."_s << false << u" new anna pass "_s;
    // A wrong current password is not reported at the first dialog. The other two are still asked,
    // and the error comes after the third.
    QTest::newRow("wrong current password")
        << u"not-her-password"_s << u"new-anna-pass"_s << u"new-anna-pass"_s
        << u"The current password is wrong."_s << true << u"anna-password"_s;
    // Five characters, below the minimum of eight. Both entries are equal, so the length is what
    // must be reported and not a difference.
    QTest::newRow("too short") << u"anna-password"_s << u"short"_s << u"short"_s
                               << u"The password must be at least 8 characters."_s << true
                               << u"anna-password"_s;
    // The second entry lacks the last letter.
    QTest::newRow("repeated with a slip")
        << u"anna-password"_s << u"new-anna-pass"_s << u"new-anna-pas"_s
        << u"The two new passwords differ. The password was not changed."_s << true << u"anna-password"_s;
    // In this row and the two below the flow is left at one of its dialogs. That is no error, so
    // no message is expected and the old password stays valid.
    QTest::newRow("third dialog cancelled")
        << u"anna-password"_s << u"new-anna-pass"_s << QString() << QString() << false << u"anna-password"_s;
    QTest::newRow("second dialog cancelled")
        << u"anna-password"_s << QString() << QString() << QString() << false << u"anna-password"_s;
    QTest::newRow("first dialog cancelled")
        << QString() << QString() << QString() << QString() << false << u"anna-password"_s;
}

// Goes through up to three dialogs in a row: current password, new password, repetition. An empty
// column means that its dialog is cancelled, and then no further one may be expected.
void TestSettingsPage::changePassword()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, repeated);
    QFETCH(QString, message);
    QFETCH(bool, error);
    QFETCH(QString, validPassword);
    auto app = startAs(u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    QTest::mouseClick(page(*app)->findChild<QPushButton *>(u"changePasswordButton"_s), Qt::LeftButton);

    QTRY_VERIFY(Ui::ModalDialog::current(app.get()));
    auto *first = Ui::ModalDialog::current(app.get());
    QCOMPARE(first->findChild<Ui::OutlinedField *>(u"askTextField"_s)->label(), u"Current password"_s);
    QCOMPARE(first->findChild<QPushButton *>(u"dialogOk"_s)->text(), u"OK"_s);
    // Returns only when the dialog has been deleted, so the next one found is really a new one.
    answerText(*app, current, !current.isEmpty());
    // The second and third dialog differ only in label and answer and share the loop below. typed
    // refers to next and repeated, which live until the test ends.
    const struct
    {
        const QString &typed;
        QString label;
    } later[] = {{next, u"New password (at least 8 characters)"_s}, {repeated, u"Repeat the new password"_s}};
    // Says whether another dialog is due. After a cancelled one the flow is over, and waiting for
    // the next would run into the timeout.
    bool asked = !current.isEmpty();
    for (const auto &dialog : later) {
        if (!asked)
            break;
        QTRY_VERIFY(Ui::ModalDialog::current(app.get()));
        auto *shown = Ui::ModalDialog::current(app.get());
        QCOMPARE(shown->findChild<Ui::OutlinedField *>(u"askTextField"_s)->label(), dialog.label);
        QCOMPARE(shown->findChild<QPushButton *>(u"dialogOk"_s)->text(), u"Change password"_s);
        QVERIFY(shown->findChild<Ui::OutlinedField *>(u"askTextField"_s)->echoMode() == QLineEdit::Password);
        answerText(*app, dialog.typed, !dialog.typed.isEmpty());
        asked = !dialog.typed.isEmpty();
    }
    // With no message to wait for, the flow is run to its end first; before that, a missing
    // message would prove nothing.
    if (message.isEmpty()) {
        QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
        QVERIFY(!messages(*app)->isShowing());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(messages(*app)->text(), message, longWait);
        QCOMPARE(messages(*app)->kind(), error ? Ui::MessageArea::Kind::Error : Ui::MessageArea::Kind::Info);
    }
    QCOMPARE(app->view(), View::Main);
    // A real login decides: the new password works after a change, and the old one still works in
    // the other rows.
    QVERIFY(canLogIn(u"anna"_s, validPassword));
}

void TestSettingsPage::logoutKeepsTheName()
{
    auto app = startAs(u"anna"_s, u"anna-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
    QTest::mouseClick(page(*app)->findChild<QPushButton *>(u"logOutButton"_s), Qt::LeftButton);
    // The login page replaces the main view after the click, so pointers into the settings page
    // are not used from here on.
    QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Login, longWait);
    auto *login = qobject_cast<Root::LoginPage *>(app->loginView());
    // The name is filled in for the next login, while the password field must be empty.
    QCOMPARE(login->findChild<QLineEdit *>(u"usernameField"_s)->text(), u"anna"_s);
    QCOMPARE(login->findChild<QLineEdit *>(u"passwordField"_s)->text(), QString());
    QVERIFY(!app->state().settings.token);
    // Only the token is dropped; name and role stay in the file.
    QVERIFY(settingsBytes().contains(R"("token":null,"username":"anna","role":"user")"));
    // The token store must be empty as well, or the token would remain on this computer after
    // logging out.
    QCOMPARE(m_fixture->tokens->read(), std::nullopt);
}

void TestSettingsPage::usersRows()
{
    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    Settings::UsersBox *box = page(*app)->usersBox();
    // In the service's order, whatever that is.
    QStringList order;
    // Asks the server directly for the expected order, so the test does not assume how users are
    // sorted.
    for (const Service::CloudUser &user : runTask(adminClient()->users()))
        order.append(user.username);
    QCOMPARE(userNames(box), order);
    const QList<UserRowView> rows = userRows(box);
    // Copies the row with the given name. The find result is dereferenced, so the name must exist;
    // the comparison with the server's list comes first for that reason.
    const auto row = [&](const QString &name) {
        return *std::find_if(rows.begin(), rows.end(), [&](const UserRowView &r) { return r.name == name; });
    };
    // admin is the account logged in here and gets no delete button. boss has the same icon and
    // caption but can be deleted.
    QCOMPARE(row(u"admin"_s), (UserRowView{u"admin"_s, u"admin_panel_settings"_s, true, false}));
    QCOMPARE(row(u"boss"_s), (UserRowView{u"boss"_s, u"admin_panel_settings"_s, true, true}));
    QCOMPARE(row(u"anna"_s), (UserRowView{u"anna"_s, u"person"_s, false, true}));
    QWidget *anna = userRow(box, u"anna"_s);
    QCOMPARE(anna->findChild<QToolButton *>(u"setPasswordButton"_s)->toolTip(), u"Set password"_s);
    QCOMPARE(anna->findChild<QToolButton *>(u"deleteUserButton"_s)->toolTip(), u"Delete"_s);
    QCOMPARE(userRow(box, u"boss"_s)->findChild<QLabel *>(u"userRole"_s)->text(), u"Admin"_s);
    QCOMPARE(box->findChild<QPushButton *>(u"addUserButton"_s)->text(), u"Add user"_s);
}

void TestSettingsPage::addUser_data()
{
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("message");    // empty: none
    QTest::addColumn<QString>("storedName"); // empty: nobody is added
    // The name loses its outer spaces and is stored as carol, while the password keeps them.
    QTest::newRow("administrator, name trimmed, password as typed")
        << u"  carol  "_s << u" carol pass "_s << true << true << u"Done."_s << u"carol"_s;
    QTest::newRow("staff") << u"dave"_s << u"dave-password"_s << false << true << u"Done."_s << u"dave"_s;
    QTest::newRow("password too short") << u"erin"_s << u"short"_s << false << true
                                        << u"The password must be at least 8 characters."_s << QString();
    // An empty name is refused with the rule for names. The dialog closes as it does for other
    // refused values.
    QTest::newRow("empty name") << QString() << u"long-enough-1"_s << false << true
                                << u"Username: 3-50 letters, numbers, dot, dash or underscore."_s
                                << QString();
    QTest::newRow("name taken") << u"anna"_s << u"another-password"_s << false << true
                                << u"This username is already taken."_s << QString();
    // Name and password are both acceptable, so only the cancel button can keep frank from being
    // added.
    QTest::newRow("cancelled") << u"frank"_s << u"frank-password"_s << false << false << QString()
                               << QString();
}

// Fills in the dialog with the keyboard, as a person would, and closes it with one of its buttons.
// Afterwards the page and the server are both compared with the state before.
void TestSettingsPage::addUser()
{
    QFETCH(QString, typedName);
    QFETCH(QString, password);
    QFETCH(bool, admin);
    QFETCH(bool, confirm);
    QFETCH(QString, message);
    QFETCH(QString, storedName);
    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    Settings::UsersBox *box = page(*app)->usersBox();
    const QStringList before = userNames(box);

    QTest::mouseClick(box->findChild<QPushButton *>(u"addUserButton"_s), Qt::LeftButton);
    QTRY_VERIFY(Ui::ModalDialog::current(app.get()));
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(app.get());
    QCOMPARE(dialog->findChild<QLabel *>(u"addUserTitle"_s)->text(), u"Add user"_s);
    auto *name = dialog->findChild<Ui::OutlinedField *>(u"newUsernameField"_s);
    auto *secret = dialog->findChild<Ui::OutlinedField *>(u"newPasswordField"_s);
    auto *check = dialog->findChild<QCheckBox *>(u"adminCheck"_s);
    // The focus arrives some time after the dialog is shown, so it is awaited. The name must be
    // the first field to get it.
    QTRY_COMPARE(QApplication::focusWidget(), name);
    QCOMPARE(name->label(), u"Username"_s);
    QCOMPARE(secret->label(), u"New password (at least 8 characters)"_s);
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    QCOMPARE(check->text(), u"Admin"_s);
    QVERIFY(!check->isChecked());
    QTest::keyClicks(name, typedName);
    // Tab has to lead from the name straight to the password.
    QTest::keyClick(name, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), secret);
    QTest::keyClicks(secret, password);
    // Enter in a field does not close the dialog.
    QTest::keyClick(secret, Qt::Key_Return);
    // Key_Return is the main Enter key and Key_Enter the one on the keypad. Neither may close the
    // dialog, which is still the same one afterwards.
    QTest::keyClick(name, Qt::Key_Enter);
    QCOMPARE(Ui::ModalDialog::current(app.get()), dialog);
    // Clicks 10 pixels from the left, where the box is. A check box wider than its text does not
    // react across its whole width.
    if (admin)
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(10, check->height() / 2));
    QCOMPARE(check->isChecked(), admin);
    QTest::mouseClick(dialog->findChild<QPushButton *>(confirm ? u"dialogOk"_s : u"dialogCancel"_s),
                      Qt::LeftButton);
    // The dialog goes away even when the values are refused; the reason then appears in the
    // message area.
    QTRY_VERIFY(!Ui::ModalDialog::current(app.get()));

    if (message.isEmpty()) {
        QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
        QVERIFY(!messages(*app)->isShowing());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(messages(*app)->text(), message, longWait);
        // A row without a stored name that expects a message expects an error.
        QCOMPARE(messages(*app)->kind(),
                 storedName.isEmpty() ? Ui::MessageArea::Kind::Error : Ui::MessageArea::Kind::Info);
    }
    // Nobody may have been added, neither to the rows on the page nor on the server.
    if (storedName.isEmpty()) {
        QCOMPARE(userNames(box), before);
        QCOMPARE(runTask(adminClient()->users()).size(), before.size());
        return;
    }
    // Reloaded after the add: the new row is there, as the service stored it.
    QTRY_VERIFY_WITH_TIMEOUT(userNames(box).contains(storedName), longWait);
    // Exactly one more row, so the reload has neither doubled nor lost a user.
    QCOMPARE(userNames(box).size(), before.size() + 1);
    QCOMPARE(userRow(box, storedName)->findChild<QLabel *>(u"userIcon"_s)->property("icon").toString(),
             admin ? u"admin_panel_settings"_s : u"person"_s);
    // Uses the password just as it was typed, so it would fail for carol if the spaces had been
    // trimmed.
    QVERIFY(canLogIn(storedName, password));
}

void TestSettingsPage::setPasswordShowsDoneAndFetchesNothing()
{
    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    Settings::UsersBox *box = page(*app)->usersBox();
    const QStringList before = userNames(box);
    // Someone added behind the box's back: a reload would show them.
    QVERIFY(m_server->addUser(u"gina"_s, u"gina-password"_s));

    QTest::mouseClick(userRow(box, u"anna"_s)->findChild<QToolButton *>(u"setPasswordButton"_s),
                      Qt::LeftButton);
    QTRY_VERIFY(Ui::ModalDialog::current(app.get()));
    auto *dialog = Ui::ModalDialog::current(app.get());
    // The label names the user, so it is clear whose password is about to be set.
    QCOMPARE(dialog->findChild<Ui::OutlinedField *>(u"askTextField"_s)->label(),
             u"New password (at least 8 characters): anna"_s);
    QCOMPARE(dialog->findChild<QPushButton *>(u"dialogOk"_s)->text(), u"Set password"_s);
    answerText(*app, u"anna-second-password"_s);
    QTRY_COMPARE_WITH_TIMEOUT(messages(*app)->text(), u"Done."_s, longWait);
    QCOMPARE(messages(*app)->kind(), Ui::MessageArea::Kind::Info);
    // The new password has to work on the server; the message alone would not show that.
    QVERIFY(canLogIn(u"anna"_s, u"anna-second-password"_s));
    // The message can appear before all work has ended. A reload that followed it would get its
    // turn here and bring in gina.
    QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
    QCOMPARE(userNames(box), before);
}

void TestSettingsPage::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("answer"); // "delete", "cancel" or "escape"
    QTest::newRow("delete") << u"delete"_s;
    QTest::newRow("cancel") << u"cancel"_s;
    QTest::newRow("escape") << u"escape"_s;
}

// Opens the question for anna and answers it in one of three ways. Only "delete" may change
// anything, and the outcome is checked on the page and by a login attempt.
void TestSettingsPage::deleteAsksFirst()
{
    QFETCH(QString, answer);
    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    Settings::UsersBox *box = page(*app)->usersBox();
    const QStringList before = userNames(box);
    // gina is added when the box has already loaded. After a delete she must appear, which proves
    // that the list was fetched again; after a refusal she must not.
    QVERIFY(m_server->addUser(u"gina"_s, u"gina-password"_s));

    QTest::mouseClick(userRow(box, u"anna"_s)->findChild<QToolButton *>(u"deleteUserButton"_s),
                      Qt::LeftButton);
    QTRY_VERIFY(Ui::ModalDialog::current(app.get()));
    auto *dialog = Ui::ModalDialog::current(app.get());
    // The user's name stands below the question, so a click in the wrong row can be noticed before
    // confirming.
    QCOMPARE(dialog->findChild<QLabel *>(u"askYesNoQuestion"_s)->text(), u"Delete this user?\n\nanna"_s);
    auto *confirm = dialog->findChild<QPushButton *>(u"dialogOk"_s);
    QCOMPARE(confirm->text(), u"Delete"_s);
    QCOMPARE(confirm->property("variant").toString(), u"danger"_s);
    // Escape is sent to the widget that has the focus, so that case works only if the dialog has
    // taken the focus.
    if (answer == u"delete")
        QTest::mouseClick(confirm, Qt::LeftButton);
    else if (answer == u"cancel")
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"dialogCancel"_s), Qt::LeftButton);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!Ui::ModalDialog::current(app.get()));

    QStringList onServer;
    if (answer == u"delete") {
        // Reloaded without a message: anna gone, gina (added meanwhile) there.
        QTRY_VERIFY_WITH_TIMEOUT(!userNames(box).contains(u"anna"_s), longWait);
        QVERIFY(userNames(box).contains(u"gina"_s));
        // The account must be gone on the server and not just from the list.
        QVERIFY(!canLogIn(u"anna"_s, u"anna-password"_s));
    } else {
        // A deletion started despite the refusal would have finished by now, so the rows and the
        // login below would reveal it.
        QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
        QCOMPARE(userNames(box), before);
        QVERIFY(canLogIn(u"anna"_s, u"anna-password"_s));
    }
    // None of the three answers brings a message; after a delete the missing row is the sign that
    // it worked.
    QVERIFY(!messages(*app)->isShowing());
}

void TestSettingsPage::failedFirstLoadKeepsTheProgressBars()
{
    // The stored login is from before the server went away.
    Service::CloudClient client(m_server->apiUrl());
    // startAs() does not fit here, because the server has to stop between saving the login and
    // building the window.
    runTask(client.login(m_server->adminName(), m_server->adminPassword()));
    Core::Settings settings;
    settings.token = client.token();
    settings.username = m_server->adminName();
    // With this role the page has the two boxes whose loads are meant to fail.
    settings.role = u"admin"_s;
    runTask(Core::saveSettings(settings, *m_fixture->tokens));
    // Requests fail from here on. The window still gets to the main view, since the stored login
    // is enough for that.
    m_server->stop();

    BrenuApp app(environment());
    app.resize(1280, 720);
    app.show();
    QTRY_COMPARE_WITH_TIMEOUT(app.view(), View::Main, longWait);
    QTest::mouseClick(app.mainView()->rail()->destination(3), Qt::LeftButton);
    Settings::SettingsPage *settingsPage = page(app);
    QTRY_COMPARE_WITH_TIMEOUT(messages(app)->text(),
                              u"Cannot reach the server. Check the internet and the server address."_s,
                              longWait);
    // Both loads must be over before the state is read; otherwise absent lists would mean only
    // that no answer had come yet.
    QVERIFY(TestSupport::waitForWorkToEnd(&app));
    QVERIFY(!settingsPage->usersBox()->state().userList);
    QVERIFY(!settingsPage->templatesBox()->state().uploadedNames);
    // The bars stay because the lists are still unknown, which differs from lists that were loaded
    // and are empty.
    QVERIFY(settingsPage->usersBox()->findChild<QProgressBar *>(u"usersProgress"_s)->isVisible());
    QVERIFY(settingsPage->templatesBox()->findChild<QProgressBar *>(u"templatesProgress"_s)->isVisible());
    QVERIFY(settingsPage->usersBox()->findChildren<QWidget *>(u"userRow"_s).isEmpty());
    // The template rows exist from the start and are merely hidden, whereas rows for users are not
    // created before a list arrives.
    QVERIFY(!settingsPage->templatesBox()->findChild<QWidget *>(u"menuTemplateRow"_s)->isVisible());
    // Adding a user stays possible while the list is missing.
    QVERIFY(settingsPage->usersBox()->findChild<QPushButton *>(u"addUserButton"_s)->isVisible());
}

void TestSettingsPage::templatesByExactName()
{
    // Three files are on the server, but Menu.xlsx differs from menu.xlsx in case and notes.xlsx
    // belongs to no kind. That leaves akt.xlsx as the only template counted.
    const QByteArray blank = TestWorkbooks::workbook({{u"Item"_s, u"Portions"_s}});
    QVERIFY(m_server->putFile(u"templates"_s, u"Menu.xlsx"_s, blank));
    QVERIFY(m_server->putFile(u"templates"_s, u"akt.xlsx"_s, blank));
    QVERIFY(m_server->putFile(u"templates"_s, u"notes.xlsx"_s, blank));
    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    Settings::TemplatesBox *box = page(*app)->templatesBox();
    QCOMPARE(box->findChild<QLabel *>(u"templatesHint"_s)->text(),
             u"Upload each blank Excel file once. New Akt and Leftover files (one per month) and the Menu "
             u"are made "
             u"as copies of these."_s);
    struct Expected
    {
        const char *kind;
        QString name;
        QString icon;
        QString status;
    };
    // The kind gives the row its object name and the texts give the caption: ostatok is shown as
    // Leftover.
    const QList<Expected> expected{{"menu", u"Menu"_s, u"error"_s, u"not uploaded yet"_s},
                                   {"akt", u"Akt"_s, u"check_circle"_s, u"uploaded"_s},
                                   {"ostatok", u"Leftover"_s, u"error"_s, u"not uploaded yet"_s}};
    // Starts at -1, so a first row at y = 0 passes the check for growing positions.
    int previousTop = -1;
    for (const Expected &e : expected) {
        auto *row = box->findChild<QWidget *>(QLatin1String(e.kind) + u"TemplateRow"_s);
        QVERIFY(row && row->isVisible());
        QVERIFY2(row->y() > previousTop, e.kind); // in this order, top to bottom
        previousTop = row->y();
        QCOMPARE(row->findChild<QLabel *>(u"templateName"_s)->text(), e.name);
        QCOMPARE(row->findChild<QLabel *>(u"templateIcon"_s)->property("icon").toString(), e.icon);
        QCOMPARE(row->findChild<QLabel *>(u"templateStatus"_s)->text(), e.status);
        auto *upload = row->findChild<QPushButton *>(u"uploadTemplateButton"_s);
        QCOMPARE(upload->text(), u"Upload from PC"_s);
        // The button stays usable for a template that is there too, since an upload replaces it.
        QVERIFY(upload->isEnabled());
    }
}

void TestSettingsPage::uploadTemplate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileOnPc"); // empty: the chooser is cancelled
    QTest::addColumn<bool>("isWorkbook");
    QTest::addColumn<bool>("alreadyThere");
    QTest::addColumn<QString>("message"); // empty: none
    // The name on this computer has nothing in common with akt.xlsx. The file must still end up
    // under the kind's own name.
    QTest::newRow("replaces without a question")
        << u"akt"_s << u"Шаблон акта (новый).xlsx"_s << true << true << u"Uploaded."_s;
    QTest::newRow("first upload") << u"menu"_s << u"Menu.xlsx"_s << true << false << u"Uploaded."_s;
    QTest::newRow("not a workbook")
        << u"ostatok"_s << u"ostatok.xlsx"_s << false << false
        << u"Could not read the files: Excel format unsupported. Only .xlsx files are "
           u"supported"_s;
    // A refused file must leave the template already on the server as it was.
    QTest::newRow("not a workbook over a template")
        << u"akt"_s << u"akt.xlsx"_s << false << true
        << u"Could not read the files: Excel format unsupported. Only .xlsx files are supported"_s;
    // The file name cut.xlsx tells the test to write just the first part of a workbook.
    QTest::newRow("a workbook cut off")
        << u"ostatok"_s << u"cut.xlsx"_s << false << false
        << u"Could not read the files: Corrupted Excel file. The ZIP archive or one of its parts cannot be unpacked."_s;
    QTest::newRow("chooser cancelled") << u"akt"_s << QString() << true << true << QString();
    // The folder "gone" is not created, so the chosen path cannot be opened. The message ends with
    // the system's own description of the error.
    QTest::newRow("file gone before it was read") << u"menu"_s << u"gone/menu.xlsx"_s << true << false
                                                  << u"Could not read the files: No such file or directory"_s;
}

// Puts a file on this computer, lets the chooser return it and clicks the row's upload button. A
// good file must arrive unchanged under the kind's name; in the other rows the server must stay as
// it was.
void TestSettingsPage::uploadTemplate()
{
    QFETCH(QString, kind);
    QFETCH(QString, fileOnPc);
    QFETCH(bool, isWorkbook);
    QFETCH(bool, alreadyThere);
    QFETCH(QString, message);
    const QString serverName = kind + u".xlsx"_s;
    const QByteArray old = TestWorkbooks::workbook({{u"old template"_s}});
    // Put there before the window opens, so the first load of the list already shows the row as
    // uploaded.
    if (alreadyThere)
        QVERIFY(m_server->putFile(u"templates"_s, serverName, old));
    const QByteArray workbook =
        TestWorkbooks::workbookWithSheets({{u"Бланк"_s, {{u"Item"_s, u"Portions"_s}}}});
    // Three contents are possible: a whole workbook, the first two thirds of one, or plain text
    // under an Excel name.
    const QByteArray bytes = isWorkbook                  ? workbook
                             : fileOnPc == u"cut.xlsx"_s ? workbook.left(workbook.size() * 2 / 3)
                                                         : QByteArray("Item;Portions\nБорщ;3\n");
    // The folder and its files are removed when the test ends.
    QTemporaryDir pc;
    if (fileOnPc.startsWith(u"gone/"_s)) {
        m_chooserAnswers = {pc.filePath(fileOnPc)};
    } else if (!fileOnPc.isEmpty()) {
        // The file is closed when this block ends, so its bytes are on disk before the window
        // reads them.
        QFile file(pc.filePath(fileOnPc));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        m_chooserAnswers = {file.fileName()};
    }

    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    Settings::TemplatesBox *box = page(*app)->templatesBox();
    // Taken after the old template was stored, so a later difference can only come from the
    // upload.
    const QString versionsBefore = templateVersions();
    auto *row = box->findChild<QWidget *>(kind + u"TemplateRow"_s);
    QTest::mouseClick(row->findChild<QPushButton *>(u"uploadTemplateButton"_s), Qt::LeftButton);
    // Checked without a wait: the chooser has been asked by the time the click returns.
    QCOMPARE(m_chooserAsked, QList{Ui::PcChoice::ExcelFile});

    // "Uploaded." is the one message of success in the table; the other messages there are errors.
    const bool stored = message == u"Uploaded.";
    if (message.isEmpty()) {
        QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
        QVERIFY(!messages(*app)->isShowing());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(messages(*app)->text(), message, longWait);
        QCOMPARE(messages(*app)->kind(), stored ? Ui::MessageArea::Kind::Info : Ui::MessageArea::Kind::Error);
    }
    // Never a question, not even over a template that is there.
    QVERIFY(!Ui::ModalDialog::current(app.get()));
    auto *status = row->findChild<QLabel *>(u"templateStatus"_s);
    if (stored) {
        // Under the kind's own name, the bytes unchanged, and the list loaded again.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), u"uploaded"_s, longWait);
        QCOMPARE(runTask(adminClient()->download(u"templates"_s, serverName)).bytes, bytes);
        QStringList names;
        for (const Service::CloudFile &file : runTask(adminClient()->listFiles(u"templates"_s)))
            names.append(file.name);
        // There must be one file and no second one under the name it had on this computer.
        QCOMPARE(names, QStringList{serverName});
        return;
    }
    // Nothing reached the server.
    QCOMPARE(templateVersions(), versionsBefore);
    QCOMPARE(status->text(), alreadyThere ? u"uploaded"_s : u"not uploaded yet"_s);
    // The bytes are compared because the status would read "uploaded" for a replaced template as
    // well.
    if (alreadyThere)
        QCOMPARE(runTask(adminClient()->download(u"templates"_s, serverName)).bytes, old);
}

namespace {

// A real workbook of about 1.9 MB packed: texts that do not compress.
QByteArray largeWorkbook()
{
    TestWorkbooks::Rows rows;
    // A fixed seed gives the same texts on each call.
    std::mt19937 random(7);
    // 26 capitals, 26 small letters, 10 digits and 2 signs make 64 characters. The generator's
    // range is a multiple of 64, so the remainder picks each equally often.
    const QString letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"_s;
    // 3000 rows of 800 characters are 2.4 million. A random choice among 64 carries 6 bits, so
    // packing cannot bring them much below 1.8 million bytes.
    for (int r = 0; r < 3000; ++r) {
        QString text(800, u' ');
        for (QChar &ch : text)
            ch = letters.at(static_cast<qsizetype>(random() % 64));
        rows.append({text});
    }
    return TestWorkbooks::workbook(rows);
}

} // namespace

// Records the values of the bar and the status next to each while the upload runs, because the
// final state would no longer show them. The same run checks that a second click is ignored.
void TestSettingsPage::aLargeTemplateShowsHowFarItIsAndTakesOneClick()
{
    const QByteArray bytes = largeWorkbook();
    // Makes sure the file is as large as this test and the one on the upload limit need it to be.
    QVERIFY(bytes.size() > 1'500'000);
    QTemporaryDir pc;
    QFile file(pc.filePath(u"Menu blank.xlsx"_s));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // The QFile object lives until the test ends, so it is closed here to have all its bytes on
    // disk before the click.
    file.close();
    m_chooserAnswers = {file.fileName()};
    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    Settings::TemplatesBox *box = page(*app)->templatesBox();
    auto *row = box->findChild<QWidget *>(u"menuTemplateRow"_s);
    auto *progress = row->findChild<QProgressBar *>(u"templateUploadProgress"_s);
    auto *status = row->findChild<QLabel *>(u"templateStatus"_s);
    QList<int> shown;
    QStringList statuses;
    // The status is read at the moment the bar changes. The row must therefore set its label
    // before the bar, or the text for 100% would not be caught.
    connect(progress, &QProgressBar::valueChanged, this, [&](int value) {
        shown.append(value);
        statuses.append(status->text());
        // Saves a picture of the box at 100%, and only if the environment variable names a folder.
        if (value == 100 && qEnvironmentVariableIsSet("KORVANE_SCREENSHOT_DIR"))
            box->grab().save(qEnvironmentVariable("KORVANE_SCREENSHOT_DIR") +
                             u"/settings-template-upload.png"_s);
    });
    auto *upload = row->findChild<QPushButton *>(u"uploadTemplateButton"_s);
    QTest::mouseClick(upload, Qt::LeftButton);
    // From the click on, no upload button takes another.
    for (QPushButton *button : box->findChildren<QPushButton *>(u"uploadTemplateButton"_s))
        QVERIFY(!button->isEnabled());
    // The bar shows from the click on, before the file has been checked or any part of it sent.
    QVERIFY(progress->isVisible());
    // This click meets a disabled button. Had it been taken, the chooser would have been asked a
    // second time.
    QTest::mouseClick(upload, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages(*app)->text(), u"Uploaded."_s, longWait);
    QCOMPARE(m_chooserAsked.size(), 1); // the second click chose nothing
    // On failure this prints the last value seen, or -1 if the bar did not move.
    QVERIFY2(shown.contains(100), qPrintable(QString::number(shown.value(shown.size() - 1, -1))));
    QVERIFY2(statuses.contains(u"uploading… 100%"_s), qPrintable(statuses.join(u" | "_s)));
    // The list is loaded again after the upload, so the status gets a wait of its own beside the
    // one for the message.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), u"uploaded"_s, longWait);
    QVERIFY(!progress->isVisible());
    // With the upload over, the three buttons must take clicks again.
    for (QPushButton *button : box->findChildren<QPushButton *>(u"uploadTemplateButton"_s))
        QVERIFY(button->isEnabled());
    QCOMPARE(runTask(adminClient()->download(u"templates"_s, u"menu.xlsx"_s)).bytes, bytes);
}

void TestSettingsPage::aTemplateOverTheServersLimitIsTooBig()
{
    // The limit is set when the server starts, so the one from init() is replaced. anna and boss
    // are not added again, since this test needs only the server's own administrator.
    m_server.reset();
    TestSupport::KorvaneServer::Options options;
    // Allows 1 MB. The workbook sent below has more than 1.5 million bytes, so the file itself is
    // good and only its size can be refused.
    options.serveArguments = {u"--max-upload-mb"_s, u"1"_s};
    m_server = std::make_unique<TestSupport::KorvaneServer>(options);
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    // The new server has an origin of its own, so the variable must be set again before the window
    // opens.
    qputenv("KORVANE_WEB_HOST", m_server->origin().toUtf8());
    QTemporaryDir pc;
    QFile file(pc.filePath(u"akt.xlsx"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(largeWorkbook());
    file.close();
    m_chooserAnswers = {file.fileName()};
    auto app = startAdmin();
    QVERIFY(boxesLoaded(*app));
    auto *row = page(*app)->templatesBox()->findChild<QWidget *>(u"aktTemplateRow"_s);
    QTest::mouseClick(row->findChild<QPushButton *>(u"uploadTemplateButton"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messages(*app)->text(), u"The file is too big for the server."_s, longWait);
    // The row must leave its uploading state after a refusal, so that another file can be tried.
    QTRY_COMPARE(row->findChild<QLabel *>(u"templateStatus"_s)->text(), u"not uploaded yet"_s);
    QVERIFY(row->findChild<QPushButton *>(u"uploadTemplateButton"_s)->isEnabled());
    // Not even a part of the file may be left on the server as a template.
    QVERIFY(runTask(adminClient()->listFiles(u"templates"_s)).isEmpty());
}

// Two languages by four colours give eight rows, with names such as ru-red.
void TestSettingsPage::screenshots_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("color");
    for (const bool russian : {false, true})
        for (const QString &color : {u"blue"_s, u"red"_s, u"green"_s, u"yellow"_s})
            QTest::addRow("%s-%s", russian ? "ru" : "en", qPrintable(color)) << russian << color;
}

// Saves pictures of the page and its dialogs and compares them with nothing. It fails when a
// picture cannot be written or the window does not reach the state to be shown.
void TestSettingsPage::screenshots()
{
    QFETCH(bool, russian);
    QFETCH(QString, color);
    // Here KORVANE_SCREENSHOT_DIR is a macro that must be a string literal at build time. The
    // upload test reads an environment variable of the same name instead.
    const QString folder = QStringLiteral(KORVANE_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    // In the row ru-red the picture "admin" is saved as settings-admin-ru-red.png.
    const QString suffix = (russian ? u"-ru-"_s : u"-en-"_s) + color + u".png"_s;
    const auto save = [&](QWidget &widget, const QString &name) {
        const QString path = folder + u"/settings-"_s + name + suffix;
        QVERIFY2(TestSupport::saveScreenshot(&widget, path), qPrintable(path));
    };
    // With one template in place the picture shows an uploaded row as well as missing ones.
    QVERIFY(m_server->putFile(u"templates"_s, u"menu.xlsx"_s, TestWorkbooks::workbook({{u"Item"_s}})));
    // Used for both windows below. It runs before the settings are saved, so the window starts in
    // the right language and colour and with both paths filled in.
    const auto prepare = [&](Core::Settings &s) {
        s.isRussian = russian;
        s.color = color;
        s.folderPath = u"/home/manager/Reports"_s;
        s.emptyFilePath = u"/home/manager/Blanks/Report blank.xlsx"_s;
    };
    {
        // Each window has a block of its own, so the administrator's is destroyed before the one
        // for staff opens.
        auto app = startAdmin(prepare);
        QVERIFY(boxesLoaded(*app));
        // During the animation a picture would show colours between the old and the new theme.
        QTRY_VERIFY(!app->themeAnimator()->isAnimating());
        // A tall window for the whole page; the usual size follows, and then a narrow one.
        app->resize(1280, 1400);
        save(*app, u"admin"_s);
        app->resize(1280, 720);
        save(*app, u"admin-top"_s);
        app->resize(640, 600);
        save(*app, u"narrow-admin"_s);
        app->resize(1280, 720);
        QTest::mouseClick(page(*app)->usersBox()->findChild<QPushButton *>(u"addUserButton"_s),
                          Qt::LeftButton);
        QTRY_VERIFY(Ui::ModalDialog::current(app.get()));
        Ui::ModalDialog *dialog = Ui::ModalDialog::current(app.get());
        // A half-filled form is photographed. The dialog is then rejected, so olga is not added.
        QTest::keyClicks(dialog->findChild<QLineEdit *>(u"newUsernameField"_s), u"olga"_s);
        save(*app, u"add-user"_s);
        dialog->reject();
        // The flow behind the dialog ends before its window goes, or its task never finishes.
        QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
    }
    {
        auto app = startAs(u"anna"_s, u"anna-password"_s, prepare);
        QTRY_COMPARE_WITH_TIMEOUT(app->view(), View::Main, longWait);
        QTRY_VERIFY(!app->themeAnimator()->isAnimating());
        save(*app, u"staff"_s);
        // Narrow: the rows of buttons wrap instead of widening the page.
        app->resize(480, 900);
        save(*app, u"narrow-staff"_s);
        app->resize(1280, 720);
        QTest::mouseClick(page(*app)->findChild<QPushButton *>(u"changePasswordButton"_s), Qt::LeftButton);
        // Two answers are needed to reach the third dialog. That one is rejected after its
        // picture, so the password does not change.
        answerText(*app, u"anna-password"_s);
        answerText(*app, u"new-anna-pass"_s);
        QTRY_VERIFY(Ui::ModalDialog::current(app.get()));
        Ui::ModalDialog *repeat = Ui::ModalDialog::current(app.get());
        QTest::keyClicks(repeat->findChild<QLineEdit *>(u"askTextField"_s), u"new-a"_s);
        save(*app, u"repeat-password"_s);
        repeat->reject();
        // The flow behind the dialog ends before its window goes, or its task never finishes.
        QVERIFY(TestSupport::waitForWorkToEnd(app.get()));
    }
}

// Creates the QApplication that widgets need; the tests of plain functions do without one.
QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
