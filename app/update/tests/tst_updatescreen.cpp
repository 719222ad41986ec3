// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The update screen driven by clicks: the offer, every stage, a failure and the screen without a
// newer build, in both languages with screenshots; and one real update from a korvane-server.
#include "app/core/apptexts.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/uitest.h"
#include "app/ui/theme.h"
#include "app/update/installer.h"
#include "app/update/installjournal.h"
#include "app/update/updateexception.h"
#include "app/update/updatescreen.h"
#include "updatefixtures.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Update::UpdateInfo;
using Update::UpdateScreen;
using Update::UpdateStage;

// Clicks through UpdateScreen widgets and compares their texts, visibility and bar after every
// step of an update. Most tests put FakeUpdate behind the screen: Screen wires it into the
// environment, a click starts its coroutine, the test feeds stages through the stored callback,
// and finish() ends the run in a counted quit or an error text. The last test swaps the fake for
// the real downloadAndInstall, with a served ZIP and a program folder in a temporary directory.
// The order click, progress, finish has to be kept, since the callback exists only once a click
// has started a run.
Q_DECLARE_METATYPE(UpdateStage)

namespace {

// downloadAndInstall under the test's control: it stays running until finish().
class FakeUpdate final : public QObject
{
    Q_OBJECT

public:
    // Set by run(), so a test may call it only after a click has started an update; a further run
    // replaces it.
    Update::UpdateProgress progress;
    int runs = 0;

    // Runs up to its first suspension inside the call itself, so the count and the callback are
    // there as soon as the click returns.
    QCoro::Task<> run(UpdateInfo, Update::UpdateProgress onProgress)
    {
        ++runs;
        progress = std::move(onProgress);
        // The outcome is read only after this wakes, which lets finish() decide how a run already
        // under way ends.
        co_await qCoro(this, &FakeUpdate::finished);
        if (!m_failure.isEmpty())
            throw Update::UpdateException(m_failure);
    }
    // The outcome is stored before the signal, because the waiting run() reads it on waking. The
    // empty default also clears the failure of an earlier run on the same object.
    void finish(const QString &failure = {})
    {
        m_failure = failure;
        emit finished();
    }

signals:
    void finished();

private:
    QString m_failure;
};

// Holds a screen together with the fake and the counters that its callbacks change. The callbacks
// capture `this`, so the object has to stay where it was built. The screen is declared last and so
// destroyed first, while the fake and the counters still exist.
struct Screen
{
    FakeUpdate fake;
    int quits = 0;
    int retries = 0;
    int websites = 0;
    std::unique_ptr<UpdateScreen> screen;

    Screen(std::optional<UpdateInfo> info, bool russian)
    {
        Update::UpdateScreenEnvironment env;
        env.downloadAndInstall = [this](UpdateInfo i, Update::UpdateProgress p) {
            return fake.run(std::move(i), std::move(p));
        };
        env.quit = [this] { ++quits; };
        env.openWebsite = [this] { ++websites; };
        screen = std::make_unique<UpdateScreen>(
            std::move(info), Core::textsFor(russian), [this] { ++retries; }, env);
        screen->resize(1280, 664);
        // A child's isVisible() is true only while its window is shown, so the visibility checks
        // depend on this call.
        screen->show();
    }

    // Finds a widget by object name and type anywhere below the screen and gives null when nothing
    // matches. Renaming an object in UpdateScreen therefore breaks these tests.
    template <typename T> T *find(const char *name) const
    {
        return screen->findChild<T *>(QString::fromLatin1(name));
    }
    QString message() const { return find<QLabel>("updateMessage")->text(); }
    QPushButton *action() const { return find<QPushButton>("updateAction"); }
    QPushButton *website() const { return find<QPushButton>("websiteButton"); }
    QProgressBar *bar() const { return find<QProgressBar>("updateProgress"); }
    QLabel *percent() const { return find<QLabel>("updatePercent"); }
    QLabel *error() const { return find<QLabel>("updateError"); }
};

// The address, size, digest and signature stay at their defaults, which is enough for the fake;
// updatesFromARealServer() fills them in.
UpdateInfo offer()
{
    UpdateInfo info;
    info.versionName = u"v6.2"_s;
    info.buildNumber = 14;
    return info;
}

// A failed QVERIFY in here marks the test as failed but returns only from this helper, so the
// calling test goes on.
void screenshot(QWidget &widget, const QString &name, bool russian)
{
    // Active, so the focused button shows its ring.
    QVERIFY(QTest::qWaitForWindowActive(widget.window()));
    // For example, "offered" in Russian becomes update-offered-ru.png in the screenshot folder.
    const QString path = QStringLiteral(KORVANE_SCREENSHOT_DIR) + u"/update-"_s + name +
                         (russian ? u"-ru.png"_s : u"-en.png"_s);
    QVERIFY2(TestSupport::saveScreenshot(&widget, path), qPrintable(path));
}

} // namespace

class TestUpdateScreen final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stages_data();
    void stages();
    void failureShowsTheCodeAndOffersTheWebsite();
    void withoutANewerBuild_data();
    void withoutANewerBuild();
    void eachNewStageIsOnTheScreenAtOnce();
    void updatesFromARealServer();

private:
    // A member and not a local of initTestCase(), so it still exists while the tests show their
    // screens.
    Ui::ThemeAnimator m_theme;
};

void TestUpdateScreen::initTestCase()
{
    m_theme.setAccent(Ui::colorFromName(u"blue"_s));
}

// Makes six rows for each language, twelve in all. An empty fraction means a stage that reports no
// measure: its row expects a bar without a measure and an empty percentage.
void TestUpdateScreen::stages_data()
{
    // The values streamed into a row are matched to the columns by position, so a new column needs
    // its value at the same place in each row.
    QTest::addColumn<bool>("russian");
    QTest::addColumn<UpdateStage>("stage");
    QTest::addColumn<std::optional<double>>("fraction");
    QTest::addColumn<QString>("step");    // the message's start
    QTest::addColumn<bool>("measured");   // a bar with a measure
    QTest::addColumn<QString>("percent"); // empty: none shown
    QTest::addColumn<QString>("shot");
    for (const bool ru : {false, true}) {
        const QString step = ru ? u"Шаг "_s : u"Step "_s;
        const char *lang = ru ? "ru" : "en";
        // A fraction of 0.0 is a value, not a missing one: the text says "0 %" although the bar
        // has no measure yet.
        QTest::addRow("%s downloading, nothing yet", lang)
            << ru << UpdateStage::downloading << std::optional<double>(0.0) << step + u"1 / 4: "_s << false
            << u"0 %"_s << u"downloading-0"_s;
        // 0.125 is 12.5 percent and exact in binary, so this is a true half: 13 is expected, where
        // cutting would give 12.
        QTest::addRow("%s downloading, a half rounds up", lang)
            << ru << UpdateStage::downloading << std::optional<double>(0.125) << step + u"1 / 4: "_s << true
            << u"13 %"_s << u"downloading"_s;
        // When more arrives than the announced size, the text goes on to 107 % while the bar stops
        // at its maximum, as stages() caps the fraction at 1.0.
        QTest::addRow("%s downloading past the size", lang)
            << ru << UpdateStage::downloading << std::optional<double>(1.07) << step + u"1 / 4: "_s << true
            << u"107 %"_s << u"downloading-over"_s;
        QTest::addRow("%s unpacking", lang) << ru << UpdateStage::unpacking << std::optional<double>()
                                            << step + u"2 / 4: "_s << false << QString() << u"unpacking"_s;
        QTest::addRow("%s installing", lang) << ru << UpdateStage::installing << std::optional<double>(0.6)
                                             << step + u"3 / 4: "_s << true << u"60 %"_s << u"installing"_s;
        QTest::addRow("%s restarting", lang) << ru << UpdateStage::restarting << std::optional<double>()
                                             << step + u"4 / 4: "_s << false << QString() << u"restarting"_s;
    }
}

// Each row gets a screen of its own and reports just one stage, so the screen has to draw, say,
// step 4 without having seen steps 1 to 3.
void TestUpdateScreen::stages()
{
    QFETCH(bool, russian);
    QFETCH(UpdateStage, stage);
    QFETCH(std::optional<double>, fraction);
    QFETCH(QString, step);
    QFETCH(bool, measured);
    QFETCH(QString, percent);
    QFETCH(QString, shot);
    Screen s(offer(), russian);
    const Core::AppTexts &texts = Core::textsFor(russian);
    // replace() changes the string it is called on, so the constant text is copied first.
    QCOMPARE(s.message(), QString(texts.versionRequired).replace(u"{v}"_s, u"v6.2"_s));
    QVERIFY(s.action()->isVisible());
    QCOMPARE(s.action()->text(), texts.updateNow);
    QVERIFY(!s.website()->isVisible());
    QVERIFY(!s.bar()->isVisible());
    // The offer looks alike in all rows of a language, so only the first one takes its picture. An
    // empty fraction does not equal 0.0, so rows without one never match.
    if (stage == UpdateStage::downloading && fraction == 0.0)
        screenshot(*s.screen, u"offered"_s, russian);

    QTest::mouseClick(s.action(), Qt::LeftButton);
    QCOMPARE(s.fake.runs, 1);
    s.fake.progress(stage, fraction);
    QVERIFY2(s.message().startsWith(step), qPrintable(s.message()));
    QVERIFY(s.bar()->isVisible());
    // A QProgressBar whose maximum is 0 shows a busy animation instead of a value.
    QCOMPARE(s.bar()->maximum() > 0, measured);
    // Rows with `measured` set have a fraction, so it may be dereferenced here. The bar's value is
    // cut where the text is rounded: with a maximum of 100, 0.125 would give 12 beside "13 %".
    if (measured)
        QCOMPARE(s.bar()->value(), static_cast<int>(std::min(*fraction, 1.0) * s.bar()->maximum()));
    QCOMPARE(s.percent()->text(), percent);
    QVERIFY(!s.action()->isVisible());
    QVERIFY(!s.website()->isVisible());
    screenshot(*s.screen, shot, russian);

    // Ends the run before the screen goes, so no coroutine is left waiting on the fake. The quit
    // may come in a later turn of the event loop, hence the wait.
    s.fake.finish();
    QTRY_COMPARE(s.quits, 1);
}

// Takes one screen per language through three runs: a failure with a code, an update already
// running elsewhere, and a success. Using the same screen shows that each attempt starts without
// traces of the one before.
void TestUpdateScreen::failureShowsTheCodeAndOffersTheWebsite()
{
    for (const bool russian : {false, true}) {
        Screen s(offer(), russian);
        const Core::AppTexts &texts = Core::textsFor(russian);
        QTest::mouseClick(s.action(), Qt::LeftButton);
        // The failure comes in the middle of a stage, so the way back from the progress view to
        // the offer is covered as well.
        s.fake.progress(UpdateStage::unpacking, std::nullopt);
        s.fake.finish(u"damaged"_s);
        QTRY_VERIFY(s.error()->isVisible());
        QCOMPARE(s.quits, 0);
        // The exception's code follows the translated text in brackets, while the message above
        // goes back to the offer.
        QCOMPARE(s.error()->text(), texts.updateFailed + u" (damaged)"_s);
        QVERIFY(s.action()->isVisible());
        QCOMPARE(s.message(), QString(texts.versionRequired).replace(u"{v}"_s, u"v6.2"_s));
        QVERIFY(s.website()->isVisible());
        QCOMPARE(s.website()->text(), texts.openWebsite);
        screenshot(*s.screen, u"failed"_s, russian);
        QTest::mouseClick(s.website(), Qt::LeftButton);
        QCOMPARE(s.websites, 1);

        // Another window installing already is said as such, not as a failure with a code.
        QTest::mouseClick(s.action(), Qt::LeftButton);
        s.fake.finish(u"update_running"_s);
        // Starting a run hides the error label, as checked further down, so this waits for the new
        // error and not for the old one.
        QTRY_VERIFY(s.error()->isVisible());
        QCOMPARE(s.error()->text(), texts.updateRunning);
        screenshot(*s.screen, u"update-running"_s, russian);

        // A further attempt starts from the beginning and clears the failure.
        QTest::mouseClick(s.action(), Qt::LeftButton);
        QCOMPARE(s.fake.runs, 3);
        QVERIFY(!s.error()->isVisible());
        // Nothing has been reported yet: the click itself sets the percentage back to zero.
        QCOMPARE(s.percent()->text(), u"0 %"_s);
        s.fake.progress(UpdateStage::downloading, 0.0);
        QVERIFY(s.message().endsWith(texts.downloadingUpdate));
        s.fake.finish();
        QTRY_COMPARE(s.quits, 1);
    }
}

void TestUpdateScreen::withoutANewerBuild_data()
{
    QTest::addColumn<bool>("russian");
    QTest::newRow("en") << false;
    QTest::newRow("ru") << true;
}

// Without an offer the same button means another try: it calls the retry callback and starts no
// update, and the web site is offered from the beginning.
void TestUpdateScreen::withoutANewerBuild()
{
    QFETCH(bool, russian);
    Screen s(std::nullopt, russian);
    const Core::AppTexts &texts = Core::textsFor(russian);
    QCOMPARE(s.message(), texts.errors.value(u"update_required"_s));
    QCOMPARE(s.action()->text(), texts.tryAgain);
    QVERIFY(s.website()->isVisible());
    screenshot(*s.screen, u"required"_s, russian);
    QTest::mouseClick(s.action(), Qt::LeftButton);
    QCOMPARE(s.retries, 1);
    QCOMPARE(s.fake.runs, 0);
}

// Counts what the user saw: the texts of the message and percentage when they were last painted.
class PaintWatch final : public QObject
{
public:
    // The labels have to live as long as the watch is asked about them. Qt drops an event filter
    // by itself when the filter object is destroyed, so the watch may go before the labels.
    explicit PaintWatch(QLabel *message, QLabel *percent) : m_message(message), m_percent(percent)
    {
        message->installEventFilter(this);
        percent->installEventFilter(this);
    }
    QString shownMessage;
    QString shownPercent;

protected:
    // A filter sees the paint event before the label does, so the text read here is the one about
    // to be drawn. Returning false lets the label paint as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == m_message)
                shownMessage = m_message->text();
            else if (watched == m_percent)
                shownPercent = m_percent->text();
        }
        return false;
    }

private:
    QLabel *m_message;
    QLabel *m_percent;
};

// A label's text() changes with setText(), but the user sees the change only after a paint event,
// which normally waits for the event loop. This test looks at what was painted, not at what was
// set.
void TestUpdateScreen::eachNewStageIsOnTheScreenAtOnce()
{
    Screen s(offer(), false);
    // A window that is not exposed gets no paint events, and the watch would stay empty.
    QVERIFY(QTest::qWaitForWindowExposed(s.screen.get()));
    PaintWatch watch(s.find<QLabel>("updateMessage"), s.percent());
    QTest::mouseClick(s.action(), Qt::LeftButton);
    s.fake.progress(UpdateStage::installing, 1.0);
    // Lets the event loop paint the third stage, so the watch holds old texts that the next report
    // has to replace.
    QTRY_COMPARE(watch.shownPercent, u"100 %"_s);
    // The program ends right after the last report, before the event loop turns again.
    s.fake.progress(UpdateStage::restarting, std::nullopt);
    // Deliberately no waiting here: the progress call must have painted both labels before it
    // returned. A queued paint would leave the step 3 message and "100 %" in the watch.
    QVERIFY2(watch.shownMessage.startsWith(u"Step 4 / 4: "_s), qPrintable(watch.shownMessage));
    QCOMPARE(watch.shownPercent, QString());
    s.fake.finish();
    QTRY_COMPARE(s.quits, 1);
}

// Installs build 14 over build 13 with the real steps, then clicks three more screens that must be
// refused: one while the lock is held, one with a changed build number and one without a program
// folder. The later parts rely on the folder and the stage list that the first leaves behind.
void TestUpdateScreen::updatesFromARealServer()
{
    QTemporaryDir temp;
    const QString program = temp.filePath(u"Korvane"_s);
    UpdateFixtures::writeFile(program + u"/Korvane"_s, "program 13");
    UpdateFixtures::writeFile(program + u"/lib/libkorvane_app.so"_s, "library 13");
    const QByteArray release = R"({"build": 14, "version": "v6.2"})";
    // The entries lie below a top folder "Korvane/" that is not part of the installed paths:
    // "Korvane/lib/libkorvane_app.so" ends up as lib/libkorvane_app.so in the program folder.
    const QByteArray zip = UpdateFixtures::makeZip({{u"Korvane/Korvane"_s, "program 14", 0100755},
                                                    {u"Korvane/lib/libkorvane_app.so"_s, "library 14"},
                                                    {u"Korvane/release.json"_s, release}});
    const QString webRoot = temp.filePath(u"web"_s);
    UpdateFixtures::writeFile(webRoot + u"/dl/korvane-14.zip"_s, zip);
    TestSupport::KorvaneServer server(
        TestSupport::KorvaneServer::Options{.serveArguments = {u"--web-root"_s, webRoot}});
    QVERIFY2(server.isRunning(), qPrintable(server.errorText()));

    // Signed as publish signs it: build, version, package, size and digest together.
    const auto key = UpdateFixtures::SigningKey::generate();
    UpdateInfo info = offer();
    info.zipPath = u"dl/korvane-14.zip"_s;
    // Only the path without the query is in the signed text; the "?b=14" belongs to the address
    // alone.
    info.zipUrl = QUrl(server.origin() + u"/dl/korvane-14.zip?b=14"_s);
    info.sha256 = UpdateFixtures::sha256Of(zip);
    info.size = zip.size();
    // The signature covers these exact bytes, so the order, the single spaces and the last newline
    // all matter: one difference from the text that the check builds makes it fail.
    info.releaseSignature =
        key.sign("korvane release 1\nbuild 14\nversion v6.2\nzip dl/korvane-14.zip\nsize " +
                 QByteArray::number(zip.size()) + "\nsha256 " + info.sha256.toLatin1() + "\n");
    Update::UpdateEnvironment environment;
    environment.programFolder = program;
    environment.executableName = u"Korvane"_s;
    // Nothing in the test makes this folder, so the update has to; its permissions are checked
    // below.
    environment.updateFolder = temp.filePath(u"appdata/update"_s);
    environment.publicKey = key.publicKey;
    QStringList started;
    // Notes the start and reports success. The installed program file is only the text "program
    // 14", so it could not really be run.
    environment.startDetached = [&started](const QString &path, const QString &folder) {
        started << path << folder;
        return true;
    };
    QList<UpdateStage> stages;
    int quits = 0;
    Update::UpdateScreenEnvironment env;
    // Captures by reference, so the later change of `environment.programFolder` also reaches
    // screens built from `env` after it.
    env.downloadAndInstall = [&](UpdateInfo i, Update::UpdateProgress p) {
        return Update::downloadAndInstall(
            std::move(i),
            [&stages, p](UpdateStage stage, std::optional<double> f) {
                // A stage may be reported many times with new fractions; only a change is kept, so
                // downloading, downloading, unpacking gives two entries.
                if (stages.isEmpty() || stages.constLast() != stage)
                    stages.append(stage);
                p(stage, f);
            },
            environment);
    };
    env.quit = [&quits] { ++quits; };
    UpdateScreen screen(info, Core::textsFor(false), {}, env);
    screen.show();
    QTest::mouseClick(screen.findChild<QPushButton *>(u"updateAction"_s), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 20000);
    QCOMPARE(stages, (QList<UpdateStage>{UpdateStage::downloading, UpdateStage::unpacking,
                                         UpdateStage::installing, UpdateStage::restarting}));
    QCOMPARE(started, (QStringList{program + u"/Korvane"_s, program}));
    // Each replaced file stays beside the new one under ".old". release.json had no predecessor,
    // so it has none.
    QCOMPARE(UpdateFixtures::snapshot(program),
             (QMap<QString, QByteArray>{{u"Korvane"_s, "program 14"},
                                        {u"Korvane.old"_s, "program 13"},
                                        {u"lib/libkorvane_app.so"_s, "library 14"},
                                        {u"lib/libkorvane_app.so.old"_s, "library 13"},
                                        {u"release.json"_s, release}}));
    // With the owner's bits masked out, nothing may be left for the group or others. Qt reports
    // the current user's rights apart from the owner's, so both sets are masked.
    QCOMPARE(QFileInfo(environment.updateFolder).permissions() &
                 ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                   QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             QFileDevice::Permissions());

    // A second window's update while one runs is told so and touches nothing.
    {
        const auto lock = Update::InstallLock::tryTake(Update::toPath(program));
        QVERIFY(lock);
        // snapshot() leaves out the lock's own file, so taking the lock does not disturb the
        // comparison.
        const QMap<QString, QByteArray> before = UpdateFixtures::snapshot(program);
        UpdateScreen second(info, Core::textsFor(false), {}, env);
        second.show();
        QTest::mouseClick(second.findChild<QPushButton *>(u"updateAction"_s), Qt::LeftButton);
        QTRY_VERIFY(second.findChild<QLabel *>(u"updateError"_s)->isVisible());
        QCOMPARE(second.findChild<QLabel *>(u"updateError"_s)->text(), Core::textsFor(false).updateRunning);
        QCOMPARE(UpdateFixtures::snapshot(program), before);
    }

    // A feed relabelled as another build no longer fits its signature: nothing is fetched (a fetch
    // would find no package and fail as a download).
    QVERIFY(QFile::remove(webRoot + u"/dl/korvane-14.zip"_s));
    // The signature was made over "build 14", while the info now says 99.
    info.buildNumber = 99;
    UpdateScreen relabelled(info, Core::textsFor(false), {}, env);
    relabelled.show();
    QTest::mouseClick(relabelled.findChild<QPushButton *>(u"updateAction"_s), Qt::LeftButton);
    QTRY_VERIFY(relabelled.findChild<QLabel *>(u"updateError"_s)->isVisible());
    QVERIFY(relabelled.findChild<QLabel *>(u"updateError"_s)->text().endsWith(u"(damaged)"_s));
    // Back to the signed number, so that the refusal below comes from the folder and not from the
    // signature.
    info.buildNumber = 14;

    // Without a folder to write in nothing is fetched.
    environment.programFolder = temp.filePath(u"missing"_s);
    UpdateScreen refused(info, Core::textsFor(false), {}, env);
    refused.show();
    QTest::mouseClick(refused.findChild<QPushButton *>(u"updateAction"_s), Qt::LeftButton);
    QTRY_VERIFY(refused.findChild<QLabel *>(u"updateError"_s)->isVisible());
    QVERIFY(refused.findChild<QLabel *>(u"updateError"_s)->text().endsWith(u"(no_write_access)"_s));
    // None of the refused runs got as far as downloading, or that stage would stand last in the
    // list.
    QCOMPARE(stages.constLast(), UpdateStage::restarting);
}

QTEST_MAIN(TestUpdateScreen)
#include "tst_updatescreen.moc"
