// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"
#include "app/core/cloudexception.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/dialogs.h"
#include "app/ui/interaction.h"
#include "app/ui/messagearea.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using TestSupport::runTask;

namespace {

// Fails after a short wait, as a service call does.
QCoro::Task<int> failLater(QString code, int status)
{
    // The timer lives in the coroutine's frame, so it survives the suspension. Awaiting it makes
    // the exception come out of a resumed coroutine, after the caller already holds the task, and
    // not out of the call itself.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5ms);
    co_await timer;
    throw Core::CloudException(std::move(code), status);
}

// Ends with a service refusal of that status, or with a throw of something that is no exception.
QCoro::Task<> failWithoutResult(int status, bool *ended)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5ms);
    co_await timer;
    *ended = true;
    // An int is not caught by a handler for std::exception, so this reaches the last resort for
    // unknown failures.
    if (status < 0)
        throw 42;
    throw Core::CloudException(status == 401 ? u"not_logged_in"_s : u"exists"_s, status);
}

// Gives its value through the event loop too, so success and failure take the same asynchronous
// path in the tests.
QCoro::Task<int> succeedLater(int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5ms);
    co_await timer;
    co_return value;
}

} // namespace

// Tests the dialogs, messages, failure handling and file pickers that pages use to talk to the
// user. Qt Test runs init() and cleanup() around each data row, so every row gets a fresh window,
// page and login counter. A case usually starts a task, answers the dialog it opened, and then
// fetches the result with runTask().
class TestInteraction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void askTextAnswers_data();
    void askTextAnswers();
    void askTextPasswordMasks();
    void askTextResumesWhenPageIsDestroyed();
    void askYesNoAnswers_data();
    void askYesNoAnswers();
    void askYesNoResumesWhenPageIsDestroyed();
    void theSecondOfTwoDialogsTakesTheKeyboard_data();
    void theSecondOfTwoDialogsTakesTheKeyboard();

    void errorIsRedForSixSecondsAndReplacesTheLastOne();
    void messageSurvivesAChangeOfView();

    void guardYieldsTheResult();
    void guardShowsTheMessageOfAFailure();
    void guardEndsTheLoginOn401AndKeepsTheMessage();
    void guardOfAClosedPageShowsNothingButStillEndsTheLogin();
    void attemptGivesTheValueOrTheFailure_data();
    void attemptGivesTheValueOrTheFailure();
    void detachedFailureIsShown_data();
    void detachedFailureIsShown();

    void saveExcelToPc_data();
    void saveExcelToPc();
    void pickExcelFromPc_data();
    void pickExcelFromPc();
    void chooseFolder_data();
    void chooseFolder();
    void fileDialogsOpenInTheUsersFolder_data();
    void fileDialogsOpenInTheUsersFolder();

    void showDateTime_data();
    void showDateTime();

private:
    Ui::AppContext context();

    // Owns the page and whatever else is parented to the window, such as the message area.
    std::unique_ptr<QWidget> m_window;
    // Becomes null when the page is deleted, which several cases do on purpose in the middle of a
    // task.
    QPointer<QWidget> m_page;
    // How often the context's login handler ran in the current row.
    int m_loginExpiredCalls = 0;
};

// The colour the message bar is painted in, beside its text.
static QColor messageBackground(QWidget *area)
{
    // The bar's layout keeps 16 pixels free at the left, so x = 4 hits the background and not a
    // letter.
    return area->grab().toImage().pixelColor(4, area->height() / 2);
}

void TestInteraction::init()
{
    // The program's look, as the root applies it.
    Ui::applyTheme(Ui::colorFromName(u"blue"_s));
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 640);
    // The window owns the page as its child; the QPointer only watches it.
    m_page = new QWidget(m_window.get());
    m_page->setGeometry(0, 0, 900, 600);
    m_window->show();
    // Later steps read the keyboard focus and painted pixels, which need the window on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_loginExpiredCalls = 0;
}

void TestInteraction::cleanup()
{
    // Takes the page, open dialogs and the message area with its timer along, so nothing of this
    // row shows up in the next.
    m_window.reset();
    // Let queued resumptions and deferred deletions run before the next case.
    QTest::qWait(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Ui::AppContext TestInteraction::context()
{
    // Sets just the texts and the login handler; the other members keep their defaults. The
    // handler captures this test object, which outlives the tasks of a row.
    Ui::AppContext c;
    c.texts = &Core::englishTexts();
    c.onLoginExpired = [this] {
        ++m_loginExpiredCalls;
        // Deleting here, inside the failure handling, checks that the code under test does not
        // touch the page afterwards. When the page is already gone, m_page is null and the delete
        // does nothing.
        delete m_page; // the login page replaces the view at once
    };
    return c;
}

// `how` names the way the dialog is ended. An empty `typed` sends no keys, so the initial text
// stays; `expected` is compared only when there is a result.
void TestInteraction::askTextAnswers_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("hasResult");
    QTest::addColumn<QString>("expected");

    // The blanks at both ends must come back: the dialog does not trim the answer.
    QTest::newRow("enter gives the text")
        << QString() << u"  Akt 2026-03 "_s << u"enter"_s << true << u"  Akt 2026-03 "_s;
    // An empty answer is still an answer: the optional holds an empty string, unlike after Escape
    // or Cancel.
    QTest::newRow("enter on an empty field gives empty text")
        << QString() << QString() << u"enter"_s << true << QString();
    QTest::newRow("ok button") << u"old.xlsx"_s << QString() << u"ok"_s << true << u"old.xlsx"_s;
    // If the initial text were not selected, the keys would be added to it and the result would
    // not be plain "new".
    QTest::newRow("typing replaces the selected initial text")
        << u"old.xlsx"_s << u"new"_s << u"enter"_s << true << u"new"_s;
    QTest::newRow("escape gives nothing") << u"old.xlsx"_s << u"x"_s << u"escape"_s << false << QString();
    QTest::newRow("cancel gives nothing") << QString() << u"x"_s << u"cancel"_s << false << QString();
    QTest::newRow("a click outside gives nothing")
        << QString() << u"x"_s << u"outside"_s << false << QString();
}

void TestInteraction::askTextAnswers()
{
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(QString, how);
    QFETCH(bool, hasResult);
    QFETCH(QString, expected);

    // A QCoro task runs at once up to its first suspension, so the dialog is already open on the
    // next line, before anything awaits the task.
    auto task = Ui::askText(m_page, u"Cancel"_s, u"New name"_s, u"Rename"_s, {.initial = initial});
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(m_page);
    QVERIFY(dialog);
    auto *field = dialog->findChild<QLineEdit *>(u"askTextField"_s);
    QVERIFY(field);
    QCOMPARE(field->width(), 400);
    QCOMPARE(field->text(), initial);
    // Focus may arrive only with a later event, so it is polled and not read once.
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(qobject_cast<Ui::OutlinedField *>(field)->label(), u"New name"_s);
    // From here the dialog is answered by direct events. The click outside lands at (10, 10) on
    // the dialog widget itself, so it has to cover the area around its visible box.
    if (!typed.isEmpty())
        QTest::keyClicks(field, typed);
    if (how == u"enter")
        QTest::keyClick(field, Qt::Key_Return);
    else if (how == u"escape")
        QTest::keyClick(field, Qt::Key_Escape);
    else if (how == u"ok")
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"dialogOk"_s), Qt::LeftButton);
    else if (how == u"cancel")
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"dialogCancel"_s), Qt::LeftButton);
    else
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));

    // The answer was given before anyone awaited the task; the task keeps it until it is fetched
    // here.
    const std::optional<QString> result = runTask(std::move(task), 5s);
    QCOMPARE(result.has_value(), hasResult);
    if (hasResult) {
        // QCOMPARE treats a null and an empty QString as equal. This line tells them apart: a null
        // result passes only where the expected text is empty.
        QVERIFY(!result->isNull() || expected.isEmpty());
        QCOMPARE(*result, expected);
    }
    // The dialog may go by a deferred deletion, so its end is polled.
    QTRY_VERIFY(!Ui::ModalDialog::current(m_page));
}

void TestInteraction::askTextPasswordMasks()
{
    auto task = Ui::askText(m_page, u"Cancel"_s, u"Current password"_s, u"OK"_s, {.password = true});
    auto *field = Ui::ModalDialog::current(m_page)->findChild<QLineEdit *>(u"askTextField"_s);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    // The style is asked with the field as its widget, so a mask character set for this field in a
    // style sheet counts too.
    QCOMPARE(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), 0x2022);
    // The blanks belong to the password and must survive, as in the plain text case.
    QTest::keyClicks(field, u" secret "_s);
    TestSupport::screenshot(m_window.get(), u"ask-text-password"_s, u"green"_s);
    // The Enter of the number pad; the other cases use Return, so both keys are covered.
    QTest::keyClick(field, Qt::Key_Enter);
    QCOMPARE(runTask(std::move(task), 5s), std::optional<QString>(u" secret "_s));
}

void TestInteraction::askTextResumesWhenPageIsDestroyed()
{
    auto task = Ui::askText(m_page, u"Cancel"_s, u"New name"_s, u"Rename"_s);
    QVERIFY(Ui::ModalDialog::current(m_page));
    // Runs inside the event loop while runTask() waits, so the page dies under a suspended
    // question. The task must still end, with no answer.
    QTimer::singleShot(0, m_page, [this] { delete m_page; });
    QCOMPARE(runTask(std::move(task), 5s), std::optional<QString>());
    // The page is gone, so leftover dialogs are sought from the window.
    QTRY_VERIFY(m_window->findChildren<Ui::ModalDialog *>().isEmpty());
}

// Each way out gives a plain bool: leaving the question without an answer counts as false. Only
// the last two rows show what `danger` does to the keyboard.
void TestInteraction::askYesNoAnswers_data()
{
    QTest::addColumn<bool>("danger");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("expected");

    QTest::newRow("yes") << false << u"yes"_s << true;
    QTest::newRow("yes when dangerous") << true << u"yes"_s << true;
    QTest::newRow("cancel") << false << u"cancel"_s << false;
    QTest::newRow("escape") << false << u"escape"_s << false;
    QTest::newRow("a click outside") << true << u"outside"_s << false;
    QTest::newRow("enter confirms a plain question") << false << u"enter"_s << true;
    // Enter must end the question with false here, as Cancel does, where the plain question gives
    // true.
    QTest::newRow("enter never confirms a dangerous one") << true << u"enter"_s << false;
}

void TestInteraction::askYesNoAnswers()
{
    QFETCH(bool, danger);
    QFETCH(QString, how);
    QFETCH(bool, expected);

    auto task = Ui::askYesNo(m_page, u"Delete this file?"_s, u"Cancel"_s, u"Delete"_s, {.danger = danger});
    Ui::ModalDialog *dialog = Ui::ModalDialog::current(m_page);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>(u"askYesNoQuestion"_s)->text(), u"Delete this file?"_s);
    auto *yes = dialog->findChild<QPushButton *>(u"dialogOk"_s);
    // A property that is not set converts to an empty string, which is what a plain question is
    // expected to give.
    QCOMPARE(yes->property("variant").toString(), danger ? u"danger"_s : QString());
    if (danger && how == u"yes")
        TestSupport::screenshot(m_window.get(), u"ask-yes-no-danger"_s, u"green"_s);
    // Escape and Enter go to whatever has the focus and not to a button named here, so those rows
    // also depend on where the dialog puts the focus.
    if (how == u"yes")
        QTest::mouseClick(yes, Qt::LeftButton);
    else if (how == u"cancel")
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"dialogCancel"_s), Qt::LeftButton);
    else if (how == u"outside")
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    else
        QTest::keyClick(QApplication::focusWidget(), how == u"enter" ? Qt::Key_Return : Qt::Key_Escape);
    QCOMPARE(runTask(std::move(task), 5s), expected);
}

void TestInteraction::askYesNoResumesWhenPageIsDestroyed()
{
    auto task = Ui::askYesNo(m_page, u"Leave?"_s, u"Cancel"_s, u"Leave"_s);
    // Unlike the text case, the page goes before the event loop runs again: the task is already
    // suspended in the question and must still end with false.
    delete m_page;
    QCOMPARE(runTask(std::move(task), 5s), false);
}

namespace {

// Keys as a keyboard sends them: to the window, which hands them to whatever has the focus.
void typeIntoWindow(QWindow *window, const QString &text)
{
    // toLatin1() gives 0 for a character outside Latin-1, so only Latin-1 texts can be typed this
    // way.
    for (const QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}

// What the settings page does for a new password: one question, then at once the next.
QCoro::Task<QString> twoInARow(QWidget *page, bool thenYesNo)
{
    // A task can be moved but not copied, hence the std::move when this named one is awaited.
    QCoro::Task<std::optional<QString>> asking =
        Ui::askText(page, u"Cancel"_s, u"Current password"_s, u"Next"_s, {.password = true});
    const std::optional<QString> first = co_await std::move(asking);
    // Each early end has its own text, so a failed comparison shows how far the sequence came.
    if (!first)
        co_return u"no first answer"_s;
    // The answer to the question replaces the whole result here; the first text is dropped.
    if (thenYesNo) {
        const bool reload = co_await Ui::askYesNo(page, u"Reload?"_s, u"Keep my edits"_s, u"Reload"_s);
        co_return reload ? u"yes"_s : u"no"_s;
    }
    const std::optional<QString> second = co_await Ui::askText(page, u"Cancel"_s, u"New password"_s, u"OK"_s);
    // With "old" and "new pass" this gives "old then new pass"; a cancelled second dialog gives
    // "old then nothing".
    co_return *first + u" then "_s + second.value_or(u"nothing"_s);
}

} // namespace

void TestInteraction::theSecondOfTwoDialogsTakesTheKeyboard_data()
{
    // `typed` and `lastKey` go to the second dialog; the first is always answered with "old" and
    // Return.
    QTest::addColumn<bool>("thenYesNo");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("lastKey");
    QTest::addColumn<QString>("expected");

    QTest::newRow("typing and Enter")
        << false << u"new pass"_s << int(Qt::Key_Return) << u"old then new pass"_s;
    QTest::newRow("Escape") << false << u"x"_s << int(Qt::Key_Escape) << u"old then nothing"_s;
    // Space presses the focused button, so "yes" also shows that the confirming button has the
    // focus.
    QTest::newRow("a question: Space") << true << QString() << int(Qt::Key_Space) << u"yes"_s;
    QTest::newRow("a question: Escape") << true << QString() << int(Qt::Key_Escape) << u"no"_s;
}

// The keys go to the window as from a keyboard, to whatever has the focus: never to the button
// that opened the first dialog.
void TestInteraction::theSecondOfTwoDialogsTakesTheKeyboard()
{
    QFETCH(bool, thenYesNo);
    QFETCH(QString, typed);
    QFETCH(int, lastKey);
    QFETCH(QString, expected);

    auto *opener = new QPushButton(u"Change password"_s, m_page);
    // An autoDefault button answers Return as well as Space, so a key that strays to it is counted
    // below.
    opener->setAutoDefault(true);
    int pressedBehind = 0;
    connect(opener, &QPushButton::clicked, this, [&pressedBehind] { ++pressedBehind; });
    opener->show();
    opener->setFocus();
    QTRY_VERIFY(opener->hasFocus());

    auto task = twoInARow(m_page, thenYesNo);
    // Turns null when the dialog is destroyed, not merely closed, which is what the wait below
    // needs.
    QPointer<Ui::ModalDialog> first = Ui::ModalDialog::current(m_page);
    QVERIFY(first);
    typeIntoWindow(m_window->windowHandle(), u"old"_s);
    // Return ends the first dialog; the coroutine then resumes and opens the second.
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
    // The first dialog is gone for good, deferred deletion and all, before the second is used.
    QTRY_VERIFY(!first);
    // The second dialog must already be open, or the next keys would reach the button behind.
    QVERIFY(Ui::ModalDialog::current(m_page));
    typeIntoWindow(m_window->windowHandle(), typed);
    QTest::keyClick(m_window->windowHandle(), Qt::Key(lastKey));

    QCOMPARE(runTask(std::move(task), 5s), expected);
    // Zero shows that not one of the keys reached the opener, in either dialog or between them.
    QCOMPARE(pressedBehind, 0);
    QTRY_VERIFY(!Ui::ModalDialog::current(m_page));
    QTRY_VERIFY(opener->hasFocus()); // and back where it was
}

void TestInteraction::errorIsRedForSixSecondsAndReplacesTheLastOne()
{
    Ui::showError(m_page, u"first"_s);
    // Finds the area that showError() made, since both calls start from the same page and the area
    // hangs on the window.
    Ui::MessageArea *area = Ui::MessageArea::of(m_page);
    QVERIFY(area->isShowing());
    QCOMPARE(area->text(), u"first"_s);
    QCOMPARE(messageBackground(area), Ui::Colors::snackbarError);
    // Reads the interval instead of waiting for it. The next line pins the constant itself, as
    // this one would hold for whatever value it had.
    QCOMPARE(area->findChild<QTimer *>()->interval(), Ui::MessageArea::errorDurationMs);
    QCOMPARE(Ui::MessageArea::errorDurationMs, 6000);

    Ui::showInfo(m_page, u"second"_s);
    // The second message reuses the first one's bar; the area found above must now show the new
    // text, kind and colour.
    QCOMPARE(m_window->findChildren<Ui::MessageArea *>().size(), 1);
    QCOMPARE(area->text(), u"second"_s);
    QCOMPARE(area->kind(), Ui::MessageArea::Kind::Info);
    QCOMPARE(messageBackground(area), Ui::Colors::infoMessage);
    // At the bottom of the window, inside it.
    QVERIFY(area->geometry().bottom() < m_window->height());
    // Together with the check above, the bar lies wholly in the lower half: in a window 640 high,
    // below 320 and above 640.
    QVERIFY(area->geometry().top() > m_window->height() / 2);
}

void TestInteraction::messageSurvivesAChangeOfView()
{
    Ui::showError(m_page, u"Your login has expired. Please log in again."_s);
    // The message belongs to the window, so deleting the page that raised it must leave it alone.
    delete m_page;
    auto *next = new QWidget(m_window.get());
    // Covers the whole window, so the message can be seen only if it is stacked above the new
    // view.
    next->setGeometry(m_window->rect());
    next->show();
    // Going up from the new view must lead to the same area; a newly made one would have no text.
    Ui::MessageArea *area = Ui::MessageArea::of(next);
    QCOMPARE(area->text(), u"Your login has expired. Please log in again."_s);
    // The area raises itself from a zero timer after a child is added, so the stacking check below
    // is polled as well.
    QTRY_VERIFY(area->isVisible());
    // Drawn over the new view, not under it.
    QTRY_COMPARE(m_window->childAt(area->geometry().center()) == next, false);
}

void TestInteraction::guardYieldsTheResult()
{
    const std::optional<int> value = runTask(Ui::guard(context(), m_page.data(), succeedLater(7)));
    QCOMPARE(value, std::optional<int>(7));
    // of() makes an area if the window has none yet; a new one is hidden, so this holds whether or
    // not one existed.
    QVERIFY(!Ui::MessageArea::of(m_window.get())->isShowing());
}

void TestInteraction::guardShowsTheMessageOfAFailure()
{
    // Both calls are waiting at the same time. The message of the second must be the one left
    // standing, in place of the one for "exists".
    auto first = Ui::guard(context(), m_page.data(), failLater(u"exists"_s, 409));
    auto second = Ui::guard(context(), m_page.data(), failLater(u"no_connection"_s, 0));
    QCOMPARE(runTask(std::move(first)), std::optional<int>());
    QCOMPARE(runTask(std::move(second)), std::optional<int>());
    Ui::MessageArea *area = Ui::MessageArea::of(m_window.get());
    QCOMPARE(area->text(), u"Cannot reach the server. Check the internet and the server address."_s);
    QCOMPARE(area->kind(), Ui::MessageArea::Kind::Error);
    // Only a 401 ends the login: after these failures the page is still there and the handler was
    // not called.
    QVERIFY(m_page);
    QCOMPARE(m_loginExpiredCalls, 0);
}

void TestInteraction::guardEndsTheLoginOn401AndKeepsTheMessage()
{
    QCOMPARE(runTask(Ui::guard(context(), m_page.data(), failLater(u"not_logged_in"_s, 401))),
             std::optional<int>());
    QCOMPARE(m_loginExpiredCalls, 1);
    // The handler deleted the page while guard() was still at work. The message is on the window,
    // so it is still there to read.
    QVERIFY(!m_page);
    QCOMPARE(Ui::MessageArea::of(m_window.get())->text(), u"Your login has expired. Please log in again."_s);
}

void TestInteraction::guardOfAClosedPageShowsNothingButStillEndsTheLogin()
{
    // The page is deleted while the call waits on its timer. The failure then has no page to be
    // shown on, but an expired login concerns the whole program and must still be reported.
    auto task = Ui::guard(context(), m_page.data(), failLater(u"not_logged_in"_s, 401));
    QWidget *page = m_page;
    // With m_page null, the login handler's own delete does nothing.
    m_page = nullptr;
    delete page;
    QVERIFY(!runTask(std::move(task)).has_value());
    QCOMPARE(m_loginExpiredCalls, 1);
    QVERIFY(!Ui::MessageArea::of(m_window.get())->isShowing());
}

void TestInteraction::attemptGivesTheValueOrTheFailure_data()
{
    QTest::addColumn<QString>("code"); // empty: the call succeeds
    QTest::addColumn<int>("status");
    // The status is not used in this row, as an empty code picks the successful call.
    QTest::newRow("value") << QString() << 0;
    QTest::newRow("changed") << u"changed"_s << 409;
    QTest::newRow("not found") << u"not_found"_s << 404;
    // Status 0 means that no reply came, so there was no HTTP status to pass on.
    QTest::newRow("no answer") << u"no_connection"_s << 0;
}

// The caller decides: nothing is shown and the login stays, whatever the failure.
void TestInteraction::attemptGivesTheValueOrTheFailure()
{
    QFETCH(QString, code);
    QFETCH(int, status);
    // Both branches have the type QCoro::Task<int>, so one expression covers success and failure.
    // attempt() is given neither a page nor a context, which leaves the reaction to its caller.
    const Ui::Attempt<int> result =
        runTask(Ui::attempt(code.isEmpty() ? succeedLater(7) : failLater(code, status)));
    QCOMPARE(bool(result), code.isEmpty());
    if (code.isEmpty()) {
        QCOMPARE(result.value, std::optional<int>(7));
    } else {
        // A failed attempt carries a failure and no value; code and status must arrive as they
        // were thrown.
        QVERIFY(!result.value);
        QCOMPARE(result.failure->code, code);
        QCOMPARE(result.failure->status, status);
        QVERIFY(result.failure->is(QLatin1StringView(code.toLatin1())));
        QVERIFY(result.failure->error);
    }
    // The lookup may create the area, but a new one is hidden.
    QVERIFY(!Ui::MessageArea::of(m_window.get())->isShowing());
    QCOMPARE(m_loginExpiredCalls, 0);
}

void TestInteraction::detachedFailureIsShown_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("loginEnds");
    QTest::newRow("refused") << 409 << u"A file with this name already exists."_s << 0;
    QTest::newRow("login expired") << 401 << u"Your login has expired. Please log in again."_s << 1;
    // A negative status makes failWithoutResult() throw an int, which has no code or message to
    // show, so a general text is expected.
    QTest::newRow("no exception") << -1 << u"Server error. (unknown failure)"_s << 0;
}

// A task nobody awaits still reports what escapes it, once it ends.
void TestInteraction::detachedFailureIsShown()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, loginEnds);
    // The coroutine writes through this address, so the variable must live until the wait below
    // has seen the write.
    bool ended = false;
    QCoro::Task<> task = failWithoutResult(status, &ended);
    // The task is moved away and nothing is left to await; from here the polling macros keep the
    // event loop turning.
    Ui::detach(context(), m_page.data(), std::move(task), "a test's work");
    QTRY_VERIFY(ended);
    Ui::MessageArea *area = Ui::MessageArea::of(m_window.get());
    // `ended` is set just before the throw, so the message may come a little later and is polled.
    QTRY_COMPARE(area->text(), message);
    QCOMPARE(area->kind(), Ui::MessageArea::Kind::Error);
    QCOMPARE(m_loginExpiredCalls, loginEnds);
}

// "cancel" and "folder" differ in how they fail: a cancelled save returns false, a refused write
// throws.
void TestInteraction::saveExcelToPc_data()
{
    QTest::addColumn<QString>("answer"); // "save", "cancel" or "folder" (a path that cannot be written)
    QTest::addColumn<bool>("expected");
    QTest::newRow("save replaces the file") << u"save"_s << true;
    QTest::newRow("cancel") << u"cancel"_s << false;
    QTest::newRow("refused write") << u"folder"_s << false;
}

void TestInteraction::saveExcelToPc()
{
    QFETCH(QString, answer);
    QFETCH(bool, expected);
    QTemporaryDir dir;
    // A folder cannot be opened as a file, so this write fails whatever rights the test runs with.
    const QString target = answer == u"folder" ? dir.path() : dir.filePath(u"Akt 2026-03.xlsx"_s);
    if (answer == u"save") {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 27 bytes, against 14 in the new content: if the save did not truncate the file, the old
        // tail would remain and the final comparison would fail. The file is closed at the end of
        // this block.
        old.write("an older and longer content");
    }
    // Answered as soon as it opens.
    QTimer::singleShot(0, m_window.get(), [this, answer, target] {
        // Runs from the event loop, after saveExcelToPc() below has opened the dialog. A failing
        // QVERIFY in here leaves only this lambda.
        auto *dialog = m_window->findChild<QFileDialog *>(u"saveExcelDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(dialog->selectedFiles().value(0).endsWith(u"Akt 2026-03.xlsx"_s));
        if (answer == u"cancel") {
            dialog->reject();
        } else {
            dialog->selectFile(target);
            // done() is protected in QFileDialog but public in QDialog, hence the cast. It goes
            // past accept(), so the dialog's own question about replacing an existing file does
            // not come up.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        }
    });
    auto task = Ui::saveExcelToPc(m_page, u"Akt 2026-03.xlsx"_s, QByteArray("workbook bytes"));
    if (answer == u"folder") {
        // The refusal must come out of the task as an exception and not as false, which means
        // cancelled.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(std::move(task)));
        return;
    }
    QCOMPARE(runTask(std::move(task)), expected);
    QFile written(target);
    // A cancelled save must not leave even an empty file behind.
    QCOMPARE(written.exists(), expected);
    if (expected) {
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("workbook bytes"));
    }
}

void TestInteraction::pickExcelFromPc_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("a file") << true;
    QTest::newRow("cancel") << false;
}

void TestInteraction::pickExcelFromPc()
{
    QFETCH(bool, choose);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"menu.xlsx"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Not a real workbook: picking has to hand over the bytes as they are, without reading them as
    // one.
    file.write("PK whatever the bytes are");
    // Closed before the dialog opens, so that the whole content is on disk when it is read.
    file.close();
    QTimer::singleShot(0, m_window.get(), [this, choose, path] {
        auto *dialog = m_window->findChild<QFileDialog *>(u"pickExcelDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QVERIFY(dialog->nameFilters().join(u' ').contains(u"*.xlsx"_s));
        if (choose) {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        } else {
            // A cancelled dialog gives an empty optional, which differs from a file with no bytes.
            dialog->reject();
        }
    });
    const std::optional<Ui::PcFile> picked = runTask(Ui::pickExcelFromPc(Ui::AppContext(), m_page));
    QCOMPARE(picked.has_value(), choose);
    if (choose)
        QCOMPARE(picked->bytes, QByteArray("PK whatever the bytes are"));
}

void TestInteraction::chooseFolder_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("a folder") << true;
    QTest::newRow("cancel") << false;
}

void TestInteraction::chooseFolder()
{
    QFETCH(bool, choose);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"Reports"_s));
    const QString folder = dir.filePath(u"Reports"_s);
    QTimer::singleShot(0, m_window.get(), [this, choose, folder] {
        auto *dialog = m_window->findChild<QFileDialog *>(u"chooseFolderDialog"_s);
        QVERIFY(dialog);
        // In this mode the dialog accepts a folder as the choice itself, where the file modes
        // would enter it.
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        if (choose) {
            dialog->selectFile(folder);
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        } else {
            dialog->reject();
        }
    });
    const std::optional<QString> chosen =
        runTask(Ui::choosePcPath(Ui::AppContext(), m_page, Ui::PcChoice::Folder));
    QCOMPARE(chosen.has_value(), choose);
    // Compared in canonical form, as the temporary folder may be reached through a symbolic link.
    if (choose)
        QCOMPARE(QDir(*chosen).canonicalPath(), QDir(folder).canonicalPath());
}

void TestInteraction::fileDialogsOpenInTheUsersFolder_data()
{
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<bool>("hasDocuments");
    // Three dialogs, each with and without a Documents folder, make six rows.
    for (const char *name : {"saveExcelDialog", "pickExcelDialog", "chooseFolderDialog"}) {
        QTest::addRow("%s, Documents", name) << QString::fromLatin1(name) << true;
        QTest::addRow("%s, home alone", name) << QString::fromLatin1(name) << false;
    }
}

// Not the program's working folder: the user's Documents, or the home folder without one.
void TestInteraction::fileDialogsOpenInTheUsersFolder()
{
    QFETCH(QString, dialogName);
    QFETCH(bool, hasDocuments);
    QTemporaryDir home;
    QTemporaryDir config; // no folders of the user's own configured
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Runs on each way out, also when a QVERIFY returns early, so the next rows do not inherit the
    // temporary home.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    // On Unix, Qt finds the home folder through HOME and the configured user folders through
    // XDG_CONFIG_HOME, so both must point to the temporary places before a dialog opens.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (hasDocuments)
        QVERIFY(QDir(home.path()).mkdir(u"Documents"_s));
    const QString expected = QDir(hasDocuments ? home.filePath(u"Documents"_s) : home.path()).canonicalPath();
    // Gives the dialog a file to list in its folder.
    QFile listed(QDir(expected).filePath(u"Akt 2026-02.xlsx"_s));
    QVERIFY(listed.open(QIODevice::WriteOnly));
    listed.close();
    // If the two were the same, a dialog that opened in the working folder would pass unnoticed.
    QVERIFY(QDir::currentPath() != expected);

    QString openedIn;
    QString proposed;
    // Captures by reference: the locals are filled while runTask() turns the event loop below and
    // are read after it returns.
    QTimer::singleShot(0, m_window.get(), [&] {
        auto *dialog = m_window->findChild<QFileDialog *>(dialogName);
        QVERIFY(dialog);
        openedIn = QDir(dialog->directory()).canonicalPath();
        proposed = dialog->selectedFiles().value(0);
        if (hasDocuments)
            TestSupport::screenshot(dialog, dialogName, u"green"_s);
        dialog->reject();
    });
    if (dialogName == u"saveExcelDialog") {
        QVERIFY(!runTask(Ui::saveExcelToPc(m_page, u"Akt 2026-03.xlsx"_s, QByteArray("bytes"))));
        // The proposed path is taken apart, since its folder has to be compared in canonical form.
        QCOMPARE(QFileInfo(proposed).fileName(), u"Akt 2026-03.xlsx"_s);
        QCOMPARE(QFileInfo(proposed).dir().canonicalPath(), expected);
    } else {
        const auto choice =
            dialogName == u"chooseFolderDialog" ? Ui::PcChoice::Folder : Ui::PcChoice::ExcelFile;
        // The dialog is rejected in each row, so the optional must be empty.
        QVERIFY(!runTask(Ui::choosePcPath(Ui::AppContext(), m_page, choice)));
    }
    // If the dialog was not found, openedIn is still empty and the comparison fails here.
    QCOMPARE(openedIn, expected);
}

void TestInteraction::showDateTime_data()
{
    QTest::addColumn<QDateTime>("input");
    QTest::addColumn<QString>("expected");
    // Seconds are cut off and not rounded: 08:05:59 shows as 08:05. Month, day and hour are padded
    // to two digits.
    QTest::newRow("morning") << QDateTime(QDate(2026, 1, 9), QTime(8, 5, 59)) << u"2026-01-09 08:05"_s;
    QTest::newRow("afternoon") << QDateTime(QDate(2026, 3, 5), QTime(14, 7)) << u"2026-03-05 14:07"_s;
    // Midnight is 00:00 of the day that begins, on the 24-hour clock.
    QTest::newRow("midnight") << QDateTime(QDate(2025, 12, 31), QTime(0, 0)) << u"2025-12-31 00:00"_s;
    // A conversion to local time would change the hour in other zones and, east of UTC, even the
    // date.
    QTest::newRow("utc is shown unchanged")
        << QDateTime(QDate(2025, 7, 1), QTime(23, 59), Qt::UTC) << u"2025-07-01 23:59"_s;
}

void TestInteraction::showDateTime()
{
    QFETCH(QDateTime, input);
    QFETCH(QString, expected);
    QCOMPARE(Ui::showDateTime(input), expected);
}

// Creates the application object and runs the slots above. The class is declared in a source file,
// so the moc output has to be included after it.
QTEST_MAIN(TestInteraction)
#include "tst_interaction.moc"
