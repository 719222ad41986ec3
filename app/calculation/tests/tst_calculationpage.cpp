// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/calculationpage.h"
#include "app/calculation/resulttablemodel.h"
#include "app/calculation/shortagechart.h"
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "app/core/cloudexception.h"
#include "app/core/settings.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/messagearea.h"
#include "app/ui/theme.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::longWait;

// Service round trips and a calculation, with room for a loaded machine and the sanitizers.
using namespace TestWorkbooks;

namespace {

// Drives the calculation page as a user would, against a real service process or a scripted one,
// and checks what it shows, what it stores on the server and what it writes to the local folder. A
// test uploads its workbooks, opens the page, waits for the file lists, presses start and waits
// until the state is no longer busy. The server, client, settings and window are members made anew
// by init, and the workbooks are built once and shared. The page's clock is fixed at this moment,
// which decides both the report's name and which month's files are chosen unasked.
const QDateTime fixedNow(QDate(2026, 3, 5), QTime(14, 7, 9));
// Has to agree with fixedNow and the English texts: the page builds the name itself and the tests
// compare it with this one.
const QString reportFile = u"Report 2026-03-05 14-07-09.xlsx"_s;
// The month in these two names is that of fixedNow, which is why the page selects them without a
// click. A file named for 2026-02 is listed but not selected.
const QString thisAkt = u"Akt 2026-03.xlsx"_s;
const QString thisLeftover = u"Leftover 2026-03.xlsx"_s;

// Flour is short by 0.5, Milk is 0.0005 under (within the tolerance), Sugar 0.75 over.
QByteArray makeMenuBook()
{
    // Amounts are per portion. The two empty cells in the Tea row leave Flour and Milk blank, so
    // that 0.005 stands in the Sugar column.
    return workbook(Rows{
        {u"Item"_s, u"Flour"_s, u"Milk"_s, u"Sugar"_s},
        {u"Pancakes"_s, 0.1, 0.2, 0.01},
        {u"Tea"_s, Cell(), Cell(), 0.005},
    });
}

QByteArray makeAktBook()
{
    // With the Menu above, 100 pancakes take 10 Flour, 20 Milk and 1 Sugar, and 50 teas add 0.25
    // Sugar. Lemonade has no Menu row, so it ends up in the line of items not in the Menu.
    return workbook(Rows{
        {u"Item"_s, u"Portions"_s},
        {u"Pancakes"_s, 100},
        {u"Tea"_s, 50},
        {u"Lemonade"_s, 7},
    });
}

QByteArray makeLeftoverBook()
{
    // Sold: Flour 10, Milk 20, Sugar 1.25. Columns: name, start, end, bought.
    return workbook(Rows{
        {u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s},
        {u"Flour"_s, 5, 4.5, 10},
        {u"Milk"_s, 10, 9.9995, 20},
        {u"Sugar"_s, 2, 3.5, 2},
    });
}

QByteArray makeOldLeftoverBook()
{
    // One product and no price column. It also serves as a second valid workbook whose bytes
    // differ from the others, which the test with the damaged file depends on.
    return workbook(Rows{{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s}, {u"Flour"_s, 1, 1, 0}});
}

// Made once: every workbook comes from a Python process.
struct Books
{
    // The members are filled by their initialisers when a Books is constructed, so the four
    // workbooks are built together.
    QByteArray menu = makeMenuBook();
    QByteArray akt = makeAktBook();
    QByteArray leftover = makeLeftoverBook();
    QByteArray oldLeftover = makeOldLeftoverBook();
};

const Books &books()
{
    // A function-local static is constructed at the first call and kept until the program ends. A
    // plain global would start the Python processes before main has set up the application.
    static const Books made;
    return made;
}

QByteArray menuBook()
{
    // Returns a QByteArray by value, which shares the data instead of copying it, so tests may
    // call this freely.
    return books().menu;
}
QByteArray aktBook()
{
    return books().akt;
}
QByteArray leftoverBook()
{
    return books().leftover;
}
QByteArray oldLeftoverBook()
{
    return books().oldLeftover;
}

// The colour the label's text is drawn in, with the theme's rules applied.
QString colourOf(QLabel *label)
{
    // Style sheet colours reach a widget's palette when it is polished. Without this call a label
    // that has not been shown yet could still report its default colour.
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText).name();
}

} // namespace

// Tests share no server state: init gives each one an empty server with a single user, and cleanup
// takes it down. The helpers below hide the asynchronous client calls, while the page's own work
// is awaited in the tests through its state.
class TestCalculationPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportName_data();
    void reportName();
    void localCopyPath_data();
    void localCopyPath();
    void differenceColours_data();
    void differenceColours();

    void mainJob();
    void nothingToChoose();
    void missingFile_data();
    void missingFile();
    void unreadableAktKeepsTheTable_data();
    void unreadableAktKeepsTheTable();
    void twoReportsInOneSecond_data();
    void twoReportsInOneSecond();
    void localCopyRefused();
    void pageClosedDuringTheRunStoresNothing();
    void loginEndedDuringTheRunStoresNothing();
    void uploadAnswerWithoutAFileIsShown();
    void findingsCollapseWhenMany_data();
    void findingsCollapseWhenMany();
    void emptyAktOfAnotherMonth_data();
    void emptyAktOfAnotherMonth();
    void messageFollowsTheLanguage();
    void listsFollowWhatChangedOnAnotherPage();
    void whatTheDifferencesCost_data();
    void whatTheDifferencesCost();

private:
    void upload(const QString &category, const QString &name, const QByteArray &bytes);
    QStringList names(const QString &category);
    Calculation::CalculationPage *openPage();
    void clickStart(Calculation::CalculationPage *page);
    QLabel *messageLine(Calculation::CalculationPage *page);

    // Destruction runs in reverse order of declaration, so the window with its page goes before
    // the settings, the client and the server that the page uses. A new member the page depends on
    // belongs above m_window.
    std::unique_ptr<TestSupport::KorvaneServer> m_server;
    std::shared_ptr<Service::CloudClient> m_client;
    // The page gets a pointer to this object, not a copy, so it has to outlive the page. Tests set
    // folderPath before they open the page; left unset, no local copy is made.
    Core::Settings m_settings;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QWidget> m_window;
    // Not owned. Tests in two languages point it elsewhere before openPage, and init turns it back
    // to English.
    const Core::AppTexts *m_texts = &Core::englishTexts();
    // Counts the calls of onLoginExpired, so a test can show that a run did not count as an
    // expired login.
    int m_loginExpired = 0;
};

void TestCalculationPage::initTestCase()
{
    // The platform plugin has to be chosen by whoever starts the tests; otherwise Qt would pick
    // one for the machine, and windows and screenshots would depend on it.
    QVERIFY(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
    // The first call of books() builds all the workbooks, so a broken Python setup shows here and
    // not in the middle of some test.
    QVERIFY(!books().menu.isEmpty());
    // The program's look, as the root applies it.
    Ui::applyTheme(Ui::colorFromName(u"blue"_s));
}

void TestCalculationPage::init()
{
    // The order matters: the client needs the server's address, the login needs the user, and the
    // settings take the token that the login brought.
    m_server = std::make_unique<TestSupport::KorvaneServer>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorText()));
    QVERIFY(m_server->addUser(u"anna"_s, u"anna-password"_s));
    m_client = std::make_shared<Service::CloudClient>(m_server->apiUrl());
    TestSupport::runTask(m_client->login(u"anna"_s, u"anna-password"_s));
    m_folder = std::make_unique<QTemporaryDir>();
    // A fresh object drops the folder path a previous test may have set, which would make later
    // runs write local copies.
    m_settings = Core::Settings();
    m_settings.token = m_client->token();
    m_loginExpired = 0;
    m_texts = &Core::englishTexts();
    m_window = std::make_unique<QWidget>();
    // Wide and tall enough for the table and the lines around it; the page takes its geometry from
    // this window.
    m_window->resize(1000, 900);
}

void TestCalculationPage::cleanup()
{
    // The page is a child of the window, so it goes first, while its client and server still
    // exist. The temporary folder stays until the next init replaces it.
    m_window.reset();
    m_client.reset();
    m_server.reset();
}

void TestCalculationPage::upload(const QString &category, const QString &name, const QByteArray &bytes)
{
    // The overwrite flag with an empty base hash lets a test store the same name twice without
    // first asking for the present version.
    TestSupport::runTask(m_client->upload(category, name, bytes, {.baseHash = {}, .overwrite = true}));
}

QStringList TestCalculationPage::names(const QString &category)
{
    QStringList result;
    // The names keep the order of the server's answer. Tests compare a whole list only where it is
    // empty or has one entry, and otherwise ask whether it contains a name.
    for (const Service::CloudFile &file : TestSupport::runTask(m_client->listFiles(category)))
        result.append(file.name);
    return result;
}

Calculation::CalculationPage *TestCalculationPage::openPage()
{
    // The window owns the page, so the returned pointer is valid until cleanup unless the test
    // deletes the page itself or moves it to another parent.
    auto *page = new Calculation::CalculationPage(m_window.get());
    // Set before the context, so that the fixed date already holds when the page picks this
    // month's files.
    page->setClock([] { return fixedNow; });
    page->setGeometry(m_window->rect());
    Ui::AppContext context;
    context.texts = m_texts;
    context.settings = &m_settings;
    context.client = m_client;
    context.onLoginExpired = [this] { ++m_loginExpired; };
    // The page asks for its file lists on its own and the answers come later. Callers therefore
    // wait for a count or a selection before they press start.
    page->setContext(context);
    m_window->show();
    return page;
}

void TestCalculationPage::clickStart(Calculation::CalculationPage *page)
{
    auto *start = page->findChild<QPushButton *>(u"startButton"_s);
    // A failed QVERIFY in a helper marks the test as failed but returns from the helper alone; the
    // calling test goes on to its next line.
    QVERIFY(start->isEnabled());
    // The click is handled before this call returns, so a caller can check the busy state on the
    // very next line, with the downloads still under way.
    QTest::mouseClick(start, Qt::LeftButton);
}

QLabel *TestCalculationPage::messageLine(Calculation::CalculationPage *page)
{
    // Found by object name, as are the other widgets in these tests, so renaming one in the page
    // means renaming it here too.
    return page->findChild<QLabel *>(u"messageLine"_s);
}

void TestCalculationPage::reportName_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    // Only the leading word depends on the language; date and time keep one form. The time is
    // written with hyphens because Windows allows no colon in a file name.
    QTest::newRow("english") << false << fixedNow << reportFile;
    QTest::newRow("russian") << true << fixedNow << u"Отчёт 2026-03-05 14-07-09.xlsx"_s;
    // Single digits and zeros must be padded, so that names have the same length and sort by time.
    QTest::newRow("midnight") << false << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0))
                              << u"Report 2026-01-01 00-00-00.xlsx"_s;
}

void TestCalculationPage::reportName()
{
    QFETCH(bool, russian);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(Calculation::reportName(Core::textsFor(russian), now), expected);
}

void TestCalculationPage::localCopyPath_data()
{
    // The separator is a column and not taken from the platform, so Windows and Unix paths are
    // both checked on any machine.
    QTest::addColumn<std::optional<QString>>("folder");
    QTest::addColumn<std::optional<QString>>("emptyFile");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<std::optional<QString>>("expected");
    const std::optional<QString> none;
    // No folder means no copy at all, even when an empty file is known.
    QTest::newRow("no folder, no copy")
        << none << std::optional(u"C:\\Blanks\\Report.xlsx"_s) << QChar(u'\\') << none;
    // The root already ends in a separator, and a second one must not be added. Without an empty
    // file the copy takes the report's own name.
    QTest::newRow("drive root") << std::optional(u"D:\\"_s) << none << QChar(u'\\')
                                << std::optional<QString>(u"D:\\"_s + reportFile);
    // From the empty file only the name is taken, not its folder: C:\Blanks\Report.xlsx gives
    // D:\Reports\Report.xlsx.
    QTest::newRow("empty file's name")
        << std::optional(u"D:\\Reports"_s) << std::optional(u"C:\\Blanks\\Report.xlsx"_s) << QChar(u'\\')
        << std::optional(u"D:\\Reports\\Report.xlsx"_s);
    QTest::newRow("unix folder") << std::optional(u"/home/anna/reports"_s) << none << QChar(u'/')
                                 << std::optional<QString>(u"/home/anna/reports/"_s + reportFile);
    QTest::newRow("unix empty file") << std::optional(u"/srv/r/"_s)
                                     << std::optional(u"/home/anna/blank.xlsx"_s) << QChar(u'/')
                                     << std::optional(u"/srv/r/blank.xlsx"_s);
}

void TestCalculationPage::localCopyPath()
{
    QFETCH(std::optional<QString>, folder);
    QFETCH(std::optional<QString>, emptyFile);
    QFETCH(QChar, separator);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(Calculation::localCopyPath(folder, emptyFile, reportFile, separator), expected);
}

void TestCalculationPage::differenceColours_data()
{
    QTest::addColumn<double>("end");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    // start 1, bought 0, sold 0: the difference is end - 1.
    QTest::newRow("within tolerance below") << 0.9995 << u"0"_s << Calculation::ResultTableModel::normalColor;
    // The colour follows the difference itself: a little short, though it shows as 0.
    QTest::newRow("missing stock") << 0.998 << u"0"_s << Calculation::ResultTableModel::missingColor;
    // A difference is shown with two decimals, but the zeros in the other rows appear as a plain
    // 0.
    QTest::newRow("more stock") << 1.5 << u"0.50"_s << Calculation::ResultTableModel::surplusColor;
    QTest::newRow("exact") << 1.0 << u"0"_s << Calculation::ResultTableModel::normalColor;
}

void TestCalculationPage::differenceColours()
{
    QFETCH(double, end);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    Calculation::ResultTableModel model;
    // The tester watches the model's signals and indexes and turns an inconsistency into a test
    // failure, so it has to exist before setRows changes the model.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setTexts(&Core::englishTexts());
    // The fields run name, start, bought, sold, end. The difference is end - (start + bought -
    // sold), so an end of 0.998 gives -0.002: shown as 0, yet coloured as missing.
    model.setRows({{u"Flour"_s, 1, 0, 0, end}});
    const QModelIndex cell = model.index(0, Calculation::ResultTableModel::Difference);
    QCOMPARE(cell.data().toString(), text);
    QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), colour);
    QCOMPARE(model.headerData(Calculation::ResultTableModel::Difference, Qt::Horizontal).toString(),
             u"Difference"_s);
    // The role may hold a vertical flag as well, so the horizontal part is tested with & and not
    // by equality.
    QVERIFY(cell.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
}

void TestCalculationPage::mainJob()
{
    // Last month's files are uploaded beside this month's to show that the choice goes by the date
    // and not by the number of files.
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, u"Akt 2026-02.xlsx"_s, aktBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, u"Leftover 2026-02.xlsx"_s, oldLeftoverBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    upload(
        u"ostatok"_s,
        u"Leftover of the summer terrace and the winter hall after the stock count of the whole team.xlsx"_s,
        oldLeftoverBook());
    m_settings.folderPath = m_folder->path();

    Calculation::CalculationPage *page = openPage();
    auto *aktChooser = page->findChild<QComboBox *>(u"aktChooser"_s);
    auto *leftoverChooser = page->findChild<QComboBox *>(u"leftoverChooser"_s);
    // The lists arrive one by one from the server, so each chooser is awaited before the selection
    // is looked at.
    QTRY_COMPARE(aktChooser->count(), 2);
    QTRY_COMPARE(leftoverChooser->count(), 3);
    // This month's files are chosen by themselves.
    QCOMPARE(page->state().selectedAkt, std::optional(thisAkt));
    QCOMPARE(page->state().selectedLeftover, std::optional(thisLeftover));
    // The visible text has more than the file's name, with the rest in brackets. Entries are
    // therefore looked up by their data, which is the bare name.
    QVERIFY(aktChooser->currentText().startsWith(thisAkt + u"   ("_s));
    QVERIFY(aktChooser->currentText().endsWith(u')'));

    // Attached before the run, so that it watches the table being filled.
    QAbstractItemModelTester tester(page->resultModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    clickStart(page);
    // These checks come before the event loop runs again; after a wait the run could already be
    // over.
    QVERIFY(page->state().busy);
    QVERIFY(!page->findChild<QPushButton *>(u"startButton"_s)->isEnabled());
    // The choosers stay usable while the run goes on.
    QVERIFY(aktChooser->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);

    const Calculation::ResultTableModel *model = page->resultModel();
    QCOMPARE(model->rowCount(), 3);
    const auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
    const auto colour = [model](int row) {
        return model->index(row, Calculation::ResultTableModel::Difference)
            .data(Qt::ForegroundRole)
            .value<QColor>();
    };
    // The columns are product, start, bought, sold, end and difference. Flour should have 5 + 10 -
    // 10 = 5 left, but 4.5 was counted, which gives -0.50.
    QCOMPARE(QStringList({cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4), cell(0, 5)}),
             QStringList({u"Flour"_s, u"5"_s, u"10"_s, u"10"_s, u"4.50"_s, u"-0.50"_s}));
    QCOMPARE(colour(0), Calculation::ResultTableModel::missingColor);
    // Milk ends 0.0005 under the expected 10, within the tolerance, so it shows 0 in the normal
    // colour.
    QCOMPARE(cell(1, 5), u"0"_s);
    QCOMPARE(colour(1), Calculation::ResultTableModel::normalColor);
    // Sugar sold is 100 * 0.01 + 50 * 0.005 = 1.25. That leaves 2 + 2 - 1.25 = 2.75 expected
    // against 3.5 counted, a surplus of 0.75.
    QCOMPARE(cell(2, 3), u"1.25"_s);
    QCOMPARE(cell(2, 5), u"0.75"_s);
    QCOMPARE(colour(2), Calculation::ResultTableModel::surplusColor);
    QVERIFY(page->findChild<QTableView *>(u"resultTable"_s)->isVisible());

    auto *notInMenu = page->findChild<QLabel *>(u"notInMenuLine"_s);
    QVERIFY(notInMenu->isVisible());
    QCOMPARE(notInMenu->text(), u"Not in Menu: Lemonade"_s);

    QVERIFY(names(u"reports"_s).contains(reportFile));
    const QString localPath = m_folder->filePath(reportFile);
    QFile local(localPath);
    QVERIFY(local.open(QIODevice::ReadOnly));
    // Downloads the report again and compares it with the local file byte for byte: both must come
    // from the same run and not be written separately.
    const QByteArray stored = TestSupport::runTask(m_client->download(u"reports"_s, reportFile)).bytes;
    QCOMPARE(local.readAll(), stored);

    // The message has one line for the server and one for the local copy, whose path is shown with
    // the platform's own separators.
    QCOMPARE(page->state().message, u"Report saved on the server: "_s + reportFile + u"\nLocal copy: "_s +
                                        QDir::toNativeSeparators(localPath));
    QVERIFY(!page->state().messageIsError);
    QCOMPARE(messageLine(page)->text(), page->state().message);
    QCOMPARE(colourOf(messageLine(page)), u"#4fc3f7"_s);
    QCOMPARE(m_loginExpired, 0);
    TestSupport::screenshot(m_window.get(), u"page-result-en"_s, u"blue"_s);

    // Choosing another entry with the keyboard changes the choice; a long name is cut.
    const int longOne = leftoverChooser->findData(
        u"Leftover of the summer terrace and the winter hall after the stock count of the whole team.xlsx"_s);
    leftoverChooser->setFocus();
    // One key press moves the choice by one entry, so the loop goes in the direction of the target
    // until it gets there, as a user without a mouse would.
    while (leftoverChooser->currentIndex() != longOne)
        QTest::keyClick(leftoverChooser,
                        leftoverChooser->currentIndex() < longOne ? Qt::Key_Down : Qt::Key_Up);
    QVERIFY(page->state().selectedLeftover->startsWith(u"Leftover of the summer"_s));
    TestSupport::screenshot(m_window.get(), u"page-long-name-en"_s, u"blue"_s);
}

void TestCalculationPage::nothingToChoose()
{
    Calculation::CalculationPage *page = openPage();
    auto *aktChooser = page->findChild<QComboBox *>(u"aktChooser"_s);
    // Both lists have been answered, with nothing in them.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->answered(u"list"_s) >= 2, longWait);
    QCOMPARE(aktChooser->count(), 0);
    // An index of -1 is what lets the combo box show its placeholder text in place of an entry.
    QCOMPARE(aktChooser->currentIndex(), -1);
    QCOMPARE(aktChooser->placeholderText(), u"Choose a file on the server"_s);
    // The button stays enabled with nothing chosen; pressing it then explains what to do and
    // starts no run.
    clickStart(page);
    QCOMPARE(messageLine(page)->text(), u"Please choose Akt and Leftover."_s);
    QVERIFY(page->state().messageIsError);
    QCOMPARE(colourOf(messageLine(page)), u"#f44336"_s);
}

void TestCalculationPage::missingFile_data()
{
    QTest::addColumn<bool>("withMenu");
    QTest::addColumn<bool>("deleteAkt");
    // Two ways for a needed file to be missing: a Menu that was never made, and an Akt deleted
    // after the page had listed it. Both expect the same message.
    QTest::newRow("no Menu") << false << false;
    QTest::newRow("the chosen Akt was deleted") << true << true;
}

void TestCalculationPage::missingFile()
{
    QFETCH(bool, withMenu);
    QFETCH(bool, deleteAkt);
    if (withMenu)
        upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    Calculation::CalculationPage *page = openPage();
    // The selection has to be in place before the Akt is deleted; otherwise the page would not
    // offer it in the first place.
    QTRY_COMPARE(page->state().selectedAkt, std::optional(thisAkt));
    QTRY_COMPARE(page->state().selectedLeftover, std::optional(thisLeftover));
    if (deleteAkt)
        TestSupport::runTask(m_client->deleteFile(u"akt"_s, thisAkt));
    // A file added meanwhile shows only when the lists are reloaded.
    upload(u"ostatok"_s, u"Leftover extra.xlsx"_s, leftoverBook());

    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QCOMPARE(messageLine(page)->text(), u"No Menu on the server. Open the Menu page and create it."_s);
    QVERIFY(page->state().messageIsError);
    // Both lists were reloaded: the new Leftover is offered, and a deleted choice is gone.
    QTRY_COMPARE(page->state().leftoverFiles.size(), 2);
    // A choice that still exists survives the reload, while a deleted one is cleared and not
    // replaced by another file.
    QCOMPARE(page->state().selectedAkt, deleteAkt ? std::nullopt : std::optional(thisAkt));
    QCOMPARE(page->findChild<QComboBox *>(u"aktChooser"_s)->currentIndex(), deleteAkt ? -1 : 0);
    // A run that stops for want of a file must leave no rows in the table and no report on the
    // server.
    QVERIFY(page->state().resultRows.isEmpty());
    QVERIFY(names(u"reports"_s).isEmpty());
}

void TestCalculationPage::unreadableAktKeepsTheTable_data()
{
    QTest::addColumn<bool>("russian");
    QTest::newRow("english") << false;
    QTest::newRow("russian") << true;
}

void TestCalculationPage::unreadableAktKeepsTheTable()
{
    QFETCH(bool, russian);
    m_texts = &Core::textsFor(russian);
    const QString broken = u"Akt broken.xlsx"_s;
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"akt"_s, broken, oldLeftoverBook()); // bytes no other file here has, so a blob of its own
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    // The stored file goes bad on the server's disk (the service accepts only readable workbooks).
    QString hash;
    // The blob is named by the hash the server gives for the file, so the listing is searched for
    // it.
    for (const Service::CloudFile &stored : TestSupport::runTask(m_client->listFiles(u"akt"_s)))
        if (stored.name == broken)
            hash = stored.hash;
    QFile blob(QDir(m_server->dataFolder()).filePath(u"blobs/"_s + hash));
    QVERIFY2(blob.exists(), qPrintable(blob.fileName()));
    // Adds write permission for the owner, so that the file can be opened for writing even if it
    // was stored read-only.
    blob.setPermissions(blob.permissions() | QFileDevice::WriteOwner);
    QVERIFY(blob.open(QIODevice::WriteOnly | QIODevice::Truncate));
    blob.write("this is not a workbook");
    blob.close();

    Calculation::CalculationPage *page = openPage();
    QTRY_VERIFY(page->state().selectedLeftover.has_value());
    QTRY_VERIFY(page->state().selectedAkt.has_value());
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    // A first run with the good Akt fills the table, and its rows are kept to show that the failed
    // run does not touch them.
    const QList<Calculation::ReportRow> before = page->state().resultRows;
    QCOMPARE(before.size(), 3);

    // The user picks the broken file with the keyboard.
    auto *chooser = page->findChild<QComboBox *>(u"aktChooser"_s);
    const int target = chooser->findData(broken);
    // findData gives -1 for an unknown entry. The loop below could not reach that index and would
    // press Up without end, so the test stops here instead.
    QVERIFY(target >= 0);
    chooser->setFocus();
    while (chooser->currentIndex() != target)
        QTest::keyClick(chooser, chooser->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(page->state().selectedAkt, std::optional(broken));

    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    const QString lead = m_texts->couldNotReadFiles + u' ';
    QVERIFY2(page->state().message.startsWith(lead), qPrintable(page->state().message));
    // The message must go on after the general sentence with the reason the file could not be
    // read.
    QVERIFY(page->state().message.size() > lead.size());
    QVERIFY(page->state().messageIsError);
    QCOMPARE(page->state().resultRows, before);
    QCOMPARE(page->resultModel()->rowCount(), 3);
    QVERIFY(page->findChild<QTableView *>(u"resultTable"_s)->isVisible());
    // One report, from the first run: the failed one must store nothing.
    QCOMPARE(names(u"reports"_s).size(), 1);
    TestSupport::screenshot(m_window.get(), russian ? u"page-unreadable-ru"_s : u"page-unreadable-en"_s,
                            u"blue"_s);
}

void TestCalculationPage::twoReportsInOneSecond_data()
{
    QTest::addColumn<bool>("russian");
    QTest::newRow("english") << false;
    QTest::newRow("russian") << true;
}

void TestCalculationPage::twoReportsInOneSecond()
{
    QFETCH(bool, russian);
    m_texts = &Core::textsFor(russian);
    // With the clock standing still both runs ask for this name, and it depends on the language of
    // the row.
    const QString report = Calculation::reportName(*m_texts, fixedNow);
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    m_settings.folderPath = m_folder->path();
    Calculation::CalculationPage *page = openPage();
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QVERIFY(!page->state().messageIsError);
    const QString localPath = m_folder->filePath(report);
    // The first run's local copy is removed, so a file found there afterwards can only come from
    // the second run.
    QVERIFY(QFile::remove(localPath));

    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    // The server refuses the second report because the name is taken, but the local copy is still
    // written. The message says both, and the refusal makes it an error.
    QCOMPARE(page->state().message, m_texts->errors.value(u"exists"_s) + u'\n' + m_texts->localCopy + u' ' +
                                        QDir::toNativeSeparators(localPath));
    QVERIFY(page->state().messageIsError);
    QCOMPARE(colourOf(messageLine(page)), u"#f44336"_s);
    QVERIFY(QFile::exists(localPath));
    // Still one report on the server: the second run must neither replace it nor add one under a
    // changed name.
    QCOMPARE(names(u"reports"_s), QStringList{report});
    TestSupport::screenshot(m_window.get(), russian ? u"page-exists-ru"_s : u"page-exists-en"_s, u"blue"_s);
}

void TestCalculationPage::localCopyRefused()
{
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    // A folder that does not exist makes the local write fail. The empty listing below shows that
    // the page does not create it either.
    m_settings.folderPath = m_folder->filePath(u"no such folder"_s);
    Calculation::CalculationPage *page = openPage();
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    // The report is safe on the server and the message says so, yet it counts as an error because
    // a part of the job was not done.
    QCOMPARE(page->state().message, u"Report saved on the server: "_s + reportFile +
                                        u"\nCan't save the local copy. If it's open in Excel, close it."_s);
    QVERIFY(page->state().messageIsError);
    QVERIFY(QDir(m_folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    TestSupport::screenshot(m_window.get(), u"page-localcopy-en"_s, u"blue"_s);
}

void TestCalculationPage::pageClosedDuringTheRunStoresNothing()
{
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    m_settings.folderPath = m_folder->path();
    // QPointer turns null when the page is deleted, so the test holds no dangling pointer during
    // the waits that follow.
    QPointer<Calculation::CalculationPage> page = openPage();
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    clickStart(page);
    QVERIFY(page->state().busy);
    delete page; // logout: the downloads are in flight
    // The run ends once its downloads have come, with the page gone.
    QVERIFY(TestSupport::waitForWorkToEnd(m_window.get()));
    // Menu, Akt and Leftover were all downloaded, so the run had its data and still stored
    // nothing.
    QTRY_COMPARE(m_server->answered(u"download"_s), 3);
    QVERIFY(names(u"reports"_s).isEmpty());
    QVERIFY(QDir(m_folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestCalculationPage::loginEndedDuringTheRunStoresNothing()
{
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    m_settings.folderPath = m_folder->path();
    Calculation::CalculationPage *page = openPage();
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    // The workbooks uploaded by the test count too, so the number is noted just before the run and
    // compared after it.
    const int uploads = m_server->answered(u"upload"_s);
    clickStart(page);
    QVERIFY(page->state().busy);
    m_client.reset(); // the login's client goes while the downloads are in flight; the page stays
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, 10000);
    // The run ends only after its upload is answered, so none was sent.
    QCOMPARE(m_server->answered(u"upload"_s), uploads);
    QVERIFY(page->state().resultRows.isEmpty());
    QVERIFY(QDir(m_folder->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Ending the login on purpose must not be reported as a login that expired.
    QCOMPARE(m_loginExpired, 0);
}

void TestCalculationPage::uploadAnswerWithoutAFileIsShown()
{
    // A service that stores the report but answers without the stored file: the user must hear of
    // it, and the local copy is still written.
    TestSupport::ScriptedHttpServer scripted;
    QVERIFY(scripted.isListening());
    // Both names are in the one listing, so it can answer the request for either list, whichever
    // comes first.
    const QByteArray listing =
        R"({"files":[{"name":"Akt 2026-03.xlsx","size":1,"modified":"2026-03-01T10:00:00",)"
        R"("hash":"a"},{"name":"Leftover 2026-03.xlsx","size":1,"modified":"2026-03-01T10:00:00",)"
        R"("hash":"b"}]})";
    // The answers are given in the order they are queued: two listings, three downloads, then the
    // upload. The queue has to follow the order in which the page sends its kinds of request.
    scripted.enqueue(TestSupport::ScriptedAnswer::json(200, listing));
    scripted.enqueue(TestSupport::ScriptedAnswer::json(200, listing));
    // One workbook that reads as Akt, Leftover and Menu alike, so the order of the three
    // concurrent downloads plays no part.
    const QByteArray any = workbook(Rows{{u"Item"_s, u"Flour"_s}, {u"Pancakes"_s, 1}});
    for (int i = 0; i < 3; ++i)
        scripted.enqueue(TestSupport::ScriptedAnswer::raw(200, any, {{"x-file-hash", "h"}}));
    // Valid JSON with a success status but no stored file in it, which the page has to treat as a
    // server error.
    scripted.enqueue(TestSupport::ScriptedAnswer::json(200, "{}"));
    const auto client = std::make_shared<Service::CloudClient>(scripted.apiUrl(), u"token"_s);
    m_settings.folderPath = m_folder->path();

    // openPage is not used here, because it would hand over m_client, which talks to the other
    // server.
    auto *page = new Calculation::CalculationPage(m_window.get());
    page->setClock([] { return fixedNow; });
    Ui::AppContext context;
    context.texts = m_texts;
    context.settings = &m_settings;
    context.client = client;
    context.onLoginExpired = [this] { ++m_loginExpired; };
    page->setContext(context);
    m_window->show();
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    // Read as Leftover the workbook gives the row Pancakes, and read as Menu it adds the product
    // Flour, so two rows result.
    QCOMPARE(page->state().resultRows.size(), 2);
    const QStringList lines = page->state().message.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(Core::englishTexts().errors.value(u"server_error"_s)),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), u"Local copy: "_s + QDir::toNativeSeparators(m_folder->filePath(reportFile)));
    QVERIFY(page->state().messageIsError);
    QVERIFY(QFile::exists(m_folder->filePath(reportFile)));
    // The scripted server and its client are locals of this test. The page is deleted while they
    // still exist and not left for cleanup, which runs after they are gone.
    delete page;
}

void TestCalculationPage::findingsCollapseWhenMany_data()
{
    QTest::addColumn<bool>("russian");
    QTest::newRow("english") << false;
    QTest::newRow("russian") << true;
}

void TestCalculationPage::findingsCollapseWhenMany()
{
    QFETCH(bool, russian);
    m_texts = &Core::textsFor(russian);
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    Rows akt{{u"Item"_s, u"Portions"_s}};
    // Eight rows with a unit in the quantity, B2 to B9, give one finding each. That is enough for
    // the list to start folded.
    for (int i = 0; i < 8; ++i)
        akt.append({u"Pancakes"_s, u"2 kg"_s});
    upload(u"akt"_s, thisAkt, workbook(akt));
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    Calculation::CalculationPage *page = openPage();
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QCOMPARE(page->state().findings.size(), 8);
    // Findings are notes about the workbooks and not failures: the report is stored and the
    // message stays an ordinary one.
    QVERIFY(!page->state().messageIsError);
    QVERIFY(page->state().message.startsWith(m_texts->reportSavedOnServer + u' '));

    auto *section = page->findChild<QWidget *>(u"findingsSection"_s);
    auto *title = page->findChild<QLabel *>(u"findingsTitle"_s);
    auto *list = page->findChild<QLabel *>(u"findingsList"_s);
    auto *toggle = page->findChild<QPushButton *>(u"findingsToggle"_s);
    QVERIFY(section->isVisible());
    QCOMPARE(title->text(), russian ? u"Проверка данных: замечания к файлам (8)"_s
                                    : u"Data check: 8 notes about the workbooks"_s);
    // The title with the count is visible at once, but the notes themselves only after a click on
    // the toggle, which then offers to hide them.
    QVERIFY(!list->isVisible());
    QCOMPARE(toggle->text(), m_texts->show);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(list->isVisible());
    // Eight notes on separate lines have seven line breaks between them.
    QCOMPARE(list->text().count(u'\n'), 7);
    const QString first = russian ? u"Акт B2: «2 kg» — не число (число с единицей измерения или текстом)"_s
                                  : u"Akt B2: “2 kg” is not a plain number (a number with a unit or text)"_s;
    QVERIFY2(list->text().contains(first), qPrintable(list->text()));
    QCOMPARE(toggle->text(), m_texts->hide);
    TestSupport::screenshot(m_window.get(), russian ? u"page-findings-ru"_s : u"page-findings-en"_s,
                            u"blue"_s);
}

void TestCalculationPage::emptyAktOfAnotherMonth_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("expected");
    // Two findings are expected, the one about the months before the one about the missing sales,
    // each on a line of its own with a bullet.
    QTest::newRow("english")
        << false
        << u"• The Akt is for March 2026 and the Leftover for February 2026; both are usually of the same "
           u"month.\n• Akt: there are no sales rows under the header, so nothing counts as sold. Check that "
           u"the right Akt was chosen."_s;
    QTest::newRow("russian") << true
                             << u"• Акт за март 2026, а остаток за февраль 2026; обычно оба за один месяц.\n"
                                u"• Акт: под заголовком нет строк продаж, поэтому ничего не считается "
                                u"проданным. Проверьте, тот ли акт выбран."_s;
}

// A new month's Akt with its header alone, beside last month's Leftover: every product looks short,
// and the data check says why before anyone believes it.
void TestCalculationPage::emptyAktOfAnotherMonth()
{
    QFETCH(bool, russian);
    QFETCH(QString, expected);
    m_texts = &Core::textsFor(russian);
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    // Only the header row, so the workbook itself is readable but nothing counts as sold.
    upload(u"akt"_s, thisAkt, workbook(Rows{{u"Item"_s, u"Portions"_s}}));
    upload(u"ostatok"_s, u"Leftover 2026-02.xlsx"_s, leftoverBook());
    Calculation::CalculationPage *page = openPage();
    auto *leftoverChooser = page->findChild<QComboBox *>(u"leftoverChooser"_s);
    QTRY_COMPARE(leftoverChooser->count(), 1);
    // The file is last month's, so the page leaves the choice open and the test makes it with the
    // Down key, which goes from no entry to the first.
    QVERIFY(!page->state().selectedLeftover);
    leftoverChooser->setFocus();
    QTest::keyClick(leftoverChooser, Qt::Key_Down);
    QCOMPARE(page->state().selectedLeftover, std::optional(u"Leftover 2026-02.xlsx"_s));
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QCOMPARE(page->resultModel()->rowCount(), 3);
    auto *list = page->findChild<QLabel *>(u"findingsList"_s);
    // Two notes are few enough to be shown without pressing the toggle, unlike the eight of the
    // previous test.
    QVERIFY(list->isVisible());
    QCOMPARE(list->text(), expected);
    TestSupport::screenshot(m_window.get(), russian ? u"page-empty-akt-ru"_s : u"page-empty-akt-en"_s,
                            u"blue"_s);
}

// The message line is said again in the language chosen after it, as the rest of the page is; the
// stored report keeps its name.
void TestCalculationPage::messageFollowsTheLanguage()
{
    Calculation::CalculationPage *page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(m_server->answered(u"list"_s) >= 2, longWait);
    clickStart(page);
    QCOMPARE(messageLine(page)->text(), u"Please choose Akt and Leftover."_s);
    // Gives the open page a new context in the other language, as a change of language does. The
    // client and the settings stay the same, so only the texts differ.
    const auto switchTo = [&](bool russian) {
        Ui::AppContext context;
        context.texts = &Core::textsFor(russian);
        context.settings = &m_settings;
        context.client = m_client;
        page->setContext(context);
    };
    switchTo(true);
    QCOMPARE(messageLine(page)->text(), u"Выберите Акт и Остаток."_s);

    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    // The files were uploaded after the page had loaded its lists, so it has to be told to reload.
    // The test presses the refresh button beside the Akt and expects both choices to be filled.
    QTest::mouseClick(page->findChild<QToolButton *>(u"aktRefresh"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->state().selectedAkt && page->state().selectedLeftover, longWait);
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    const QString stored = u"Отчёт 2026-03-05 14-07-09.xlsx"_s;
    // No folder is set in this test, so the message has no line about a local copy.
    QCOMPARE(messageLine(page)->text(), u"Отчёт сохранён на сервере: "_s + stored);
    switchTo(false);
    // The sentence around the name is translated, but the name is that of a file on the server and
    // must stay as it was stored.
    QCOMPARE(messageLine(page)->text(), u"Report saved on the server: "_s + stored);
    QVERIFY(!page->state().messageIsError);
}

// Back from another page, where a file was saved and one made, the choosers list the files as they
// are now, and keep what was chosen.
void TestCalculationPage::listsFollowWhatChangedOnAnotherPage()
{
    upload(u"akt"_s, thisAkt, aktBook());
    upload(u"ostatok"_s, thisLeftover, leftoverBook());
    // A local object that takes over the page through addWidget, so the page is deleted at the end
    // of this test and not by cleanup.
    QStackedWidget stack(m_window.get());
    stack.setGeometry(m_window->rect());
    auto *other = new QWidget(&stack);
    Calculation::CalculationPage *page = openPage();
    // The first widget added to a stack becomes the current one, so the page is showing until the
    // test switches to the other.
    stack.addWidget(page);
    stack.addWidget(other);
    stack.show();
    auto *aktChooser = page->findChild<QComboBox *>(u"aktChooser"_s);
    QTRY_COMPARE_WITH_TIMEOUT(aktChooser->count(), 1, longWait);
    QTRY_VERIFY(page->state().selectedAkt);
    // Gives the modification time of this month's Akt in a listing, or an invalid QDateTime if the
    // listing does not have it.
    const auto modifiedOf = [](const QList<Service::CloudFile> &files) {
        const auto file = std::find_if(files.cbegin(), files.cend(),
                                       [](const Service::CloudFile &f) { return f.name == thisAkt; });
        return file == files.cend() ? QDateTime() : file->modified;
    };

    stack.setCurrentWidget(other);
    upload(u"akt"_s, u"Akt 2026-02.xlsx"_s, aktBook());
    upload(u"akt"_s, thisAkt, makeAktBook());
    const QDateTime savedAt = modifiedOf(TestSupport::runTask(m_client->listFiles(u"akt"_s)));
    // Taken after the test's own listing above, which the server counts as well. Two more answers
    // must then come from the page, one for each list.
    const int listed = m_server->answered(u"list"_s);
    // Showing the page again is all that happens here; no refresh button is pressed, so the reload
    // has to come from the page itself.
    stack.setCurrentWidget(page);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->answered(u"list"_s) >= listed + 2, longWait);
    QTRY_COMPARE(aktChooser->count(), 2);
    QCOMPARE(page->state().selectedAkt, std::optional(thisAkt));
    QCOMPARE(aktChooser->currentData().toString(), thisAkt);
    // The name was in the list before, so only the time tells that the entry was renewed and not
    // merely kept.
    QCOMPARE(modifiedOf(page->state().aktFiles), savedAt);
}

void TestCalculationPage::whatTheDifferencesCost_data()
{
    QTest::addColumn<bool>("russian");
    QTest::newRow("English") << false;
    QTest::newRow("Russian") << true;
}

// With a price column: the totals under the message, a Value column that sorts, the chart of the
// shortages; a later run without prices takes all three away again.
void TestCalculationPage::whatTheDifferencesCost()
{
    QFETCH(bool, russian);
    m_texts = &Core::textsFor(russian);
    upload(u"menu"_s, u"menu.xlsx"_s, menuBook());
    upload(u"akt"_s, thisAkt, aktBook());
    // Flour -0.5 at 2, Milk -0.0005 at 100, Sugar +0.75 at 1.5; Salt has no price.
    upload(u"ostatok"_s, thisLeftover,
           workbook(Rows{{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s, u"Price"_s},
                         {u"Flour"_s, 5, 4.5, 10, 2},
                         {u"Milk"_s, 10, 9.9995, 20, 100},
                         {u"Sugar"_s, 2, 3.5, 2, u"1,5"_s},
                         {u"Salt"_s, 1, 1, 0}}));
    // This workbook has no price column and is used by the second run at the end of the test.
    upload(u"ostatok"_s, u"Leftover 2026-02.xlsx"_s, oldLeftoverBook());
    Calculation::CalculationPage *page = openPage();
    QTRY_VERIFY(page->state().selectedAkt && page->state().selectedLeftover);
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    QVERIFY(!page->state().messageIsError);

    auto *totals = page->findChild<QLabel *>(u"valueTotalsLine"_s);
    QVERIFY(totals->isVisible());
    const QString line = totals->text();
    // Shortages and surpluses are added up separately: -0.5 * 2 = -1 and -0.0005 * 100 = -0.05
    // give -1.05. Milk counts here although its difference is within the tolerance.
    const QString shortage = m_texts->shortageValue + u": <span style=\"color:%1\">-1.05</span>"_s.arg(
                                                          Calculation::ResultTableModel::missingColor.name());
    // Only Sugar is over: 0.75 * 1.5 = 1.125, shown as 1.13.
    const QString surplus = m_texts->surplusValue + u": <span style=\"color:%1\">1.13</span>"_s.arg(
                                                        Calculation::ResultTableModel::surplusColor.name());
    QVERIFY2(line.contains(shortage), qPrintable(line));
    QVERIFY2(line.contains(surplus), qPrintable(line));
    QVERIFY2(line.contains(m_texts->netValue + u": "_s), qPrintable(line));
    QVERIFY2(line.endsWith(m_texts->oneWithoutPrice), qPrintable(line));

    Calculation::ResultTableModel *model = page->resultModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int value = Calculation::ResultTableModel::Value;
    // Value is the last column, so its index plus one is the number of columns with prices, and
    // the index itself is the number without them.
    QCOMPARE(model->columnCount(), value + 1);
    QCOMPARE(model->headerData(value, Qt::Horizontal).toString(), m_texts->value);
    const auto column = [model](int c) {
        QStringList texts;
        for (int r = 0; r < model->rowCount(); ++r)
            texts.append(model->index(r, c).data().toString());
        return texts;
    };
    // Salt has no price and so an empty cell instead of a 0, which would claim that its difference
    // costs nothing.
    QCOMPARE(column(value), (QStringList{u"-1"_s, u"-0.05"_s, u"1.13"_s, QString()}));
    QCOMPARE(model->index(0, value).data(Qt::ForegroundRole).value<QColor>(),
             Calculation::ResultTableModel::missingColor);

    // A click on a header sorts by it, a second click the other way; a row without a value stays last.
    auto *table = page->findChild<QTableView *>(u"resultTable"_s);
    QHeaderView *header = table->horizontalHeader();
    // The header takes its mouse events through the viewport, so the click goes there, to the
    // middle of the section as it is scrolled at the moment.
    const auto clickHeader = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };
    clickHeader(value);
    const QStringList ascending = column(Calculation::ResultTableModel::Product);
    clickHeader(value);
    const QStringList descending = column(Calculation::ResultTableModel::Product);
    QCOMPARE(ascending, (QStringList{u"Flour"_s, u"Milk"_s, u"Sugar"_s, u"Salt"_s}));
    QCOMPARE(descending, (QStringList{u"Sugar"_s, u"Milk"_s, u"Flour"_s, u"Salt"_s}));
    // A click on a different header starts ascending again, so the largest shortage in amount,
    // Flour at -0.5, comes first.
    clickHeader(Calculation::ResultTableModel::Difference);
    QCOMPARE(column(Calculation::ResultTableModel::Product).first(), u"Flour"_s);

    auto *chartFrame = page->findChild<QWidget *>(u"shortageChartFrame"_s);
    auto *chart = page->findChild<Calculation::ShortageChart *>(u"shortageChart"_s);
    QVERIFY(chartFrame->isVisible());
    QCOMPARE(page->findChild<QLabel *>(u"shortageChartTitle"_s)->text(), m_texts->largestShortages);
    // Only the products worth less than expected get a bar, the costliest first: Flour at -1, then
    // Milk at -0.05.
    QCOMPARE(chart->bars().size(), 2);
    QCOMPARE(chart->bars()[0].name, u"Flour"_s);
    QCOMPARE(chart->bars()[0].text, u"-1"_s);
    QCOMPARE(chart->bars()[1].name, u"Milk"_s);
    QVERIFY(chart->height() >= chart->minimumSizeHint().height());
    const QString language = russian ? u"ru"_s : u"en"_s;
    TestSupport::screenshot(m_window.get(), u"page-prices-"_s + language, u"blue"_s);
    // The page is in no layout here, so it does not follow the window and its geometry is set
    // again by hand.
    m_window->resize(440, 1100);
    page->setGeometry(m_window->rect());
    TestSupport::screenshot(m_window.get(), u"page-prices-narrow-"_s + language, u"blue"_s);

    // Without a price column the page is as it always was.
    auto *leftoverChooser = page->findChild<QComboBox *>(u"leftoverChooser"_s);
    leftoverChooser->setFocus();
    const int old = leftoverChooser->findData(u"Leftover 2026-02.xlsx"_s);
    while (leftoverChooser->currentIndex() != old)
        QTest::keyClick(leftoverChooser, leftoverChooser->currentIndex() < old ? Qt::Key_Down : Qt::Key_Up);
    // The page's clock stands still, so this report's name is taken: the run ends in that message.
    clickStart(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().busy, longWait);
    // The table belongs to the new run even though its report could not be stored, so the prices
    // of the first run must be gone.
    QCOMPARE(page->state().prices, Calculation::Prices::Absent);
    QCOMPARE(model->columnCount(), value);
    QVERIFY(!totals->isVisible());
    QVERIFY(!chartFrame->isVisible());
}

// The page consists of widgets, so the test needs the full QApplication that this macro creates.
QTEST_MAIN(TestCalculationPage)
#include "tst_calculationpage.moc"
