// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Installing over the program folder: ".old" files, rollback, the journal that survives a kill at any
// step of the install and of its undoing, the install lock, and the clean-up at the next start done
// by the real program file.
#include "app/testsupport/taskwait.h"
#include "app/update/installer.h"
#include "app/update/installjournal.h"
#include "app/update/updateexception.h"
#include "updatefixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using UpdateFixtures::readFile;
using UpdateFixtures::snapshot;
using UpdateFixtures::writeFile;

namespace {

using Files = QMap<QString, QByteArray>;

// The installed build: two of its files are replaced, one the package lacks stays.
const Files previousBuild{{u"Korvane"_s, "program 13"},
                          {u"lib/libkorvane_app.so"_s, "library 13"},
                          {u"shop-notes.txt"_s, "not ours"}};
// Listed in this order (upper case first): Korvane, a-new-file.txt, b/c.txt, lib/..., z-new.txt.
const Files package{{u"Korvane"_s, "program 14"},
                    {u"a-new-file.txt"_s, "new 14"},
                    {u"b/c.txt"_s, "new folder 14"},
                    {u"lib/libkorvane_app.so"_s, "library 14"},
                    {u"z-new.txt"_s, "new 14 too"}};

void lay(const QString &folder, const Files &files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        writeFile(folder + u'/' + it.key(), it.value());
}

QString outcomeOf(QCoro::Task<> task)
{
    try {
        TestSupport::runTask(std::move(task));
    } catch (const Update::UpdateException &e) {
        return e.code();
    }
    return u"(succeeded)"_s;
}

Update::StartCleanUp startCleanUp(const QString &program)
{
    return Update::cleanUpAtStart(Update::toPath(program), "Korvane");
}

struct Folders
{
    QTemporaryDir temp;
    QString program = temp.filePath(u"Korvane"_s);
    QString packageRoot = temp.filePath(u"update/new"_s);

    Folders(const Files &installed = previousBuild, const Files &offered = package)
    {
        lay(program, installed);
        lay(packageRoot, offered);
    }
};

// The child that installs or undoes and freezes before step `step`; "stopped" (then killed), "done"
// or "failed".
QByteArray runChildUntil(const QStringList &arguments)
{
    QProcess child;
    child.start(QStringLiteral(KORVANE_INSTALL_CHILD), arguments);
    if (!child.waitForStarted())
        return "not started";
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(-1);
    const QByteArray word = child.readLine().trimmed();
    if (word == "stopped")
        child.kill();
    child.waitForFinished(-1);
    return word;
}

QByteArray installUntil(const Folders &f, int step)
{
    return runChildUntil({u"install"_s, f.packageRoot, f.program, QString::number(step)});
}

QByteArray undoUntil(const QString &program, int step)
{
    return runChildUntil({u"undo"_s, program, QString::number(step)});
}

// No name of either build stands empty or holds a part of a file.
QString brokenName(const Files &during, const Files &before, const Files &after)
{
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (during.value(it.key()) != it.value() &&
            during.value(it.key()) != after.value(it.key(), it.value()))
            return it.key();
    }
    return {};
}

// A tiny program folder: the real program file with the host and application libraries of build 13
// or 14 (whose host library needs a function the library of 13 lacks), and two data files.
Files fixtureBuild(int build)
{
    QByteArray program = readFile(QStringLiteral(KORVANE_PROGRAM));
    if (build == 14)
        program += "\nbuild 14\n"; // a program file that differs, as a new build's would
    Files files{{u"Korvane"_s, program},
                {u"lib/libkorvane_app.so"_s,
                 readFile(build == 13 ? QStringLiteral(FIXTURE_APP13) : QStringLiteral(FIXTURE_APP14))},
                {u"lib/libkorvane_host.so"_s,
                 readFile(build == 13 ? QStringLiteral(FIXTURE_HOST13) : QStringLiteral(FIXTURE_HOST14))},
                {u"data/shared.txt"_s, "data " + QByteArray::number(build)}};
    if (build == 14)
        files.insert(u"data/only-in-14.txt"_s, "new in 14");
    return files;
}

void layProgram(const QString &folder, const Files &files)
{
    lay(folder, files);
    QFile::setPermissions(folder + u"/Korvane"_s,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

struct Started
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Starts the folder's program as a user would and waits for its end.
Started startProgram(const QString &folder)
{
    QProcess program;
    program.setWorkingDirectory(folder);
    program.start(folder + u"/Korvane"_s, {});
    program.waitForFinished(-1);
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            program.readAllStandardOutput(), program.readAllStandardError()};
}

} // namespace

class TestInstaller final : public QObject
{
    Q_OBJECT

private slots:
    void installsOverTheProgram();
    void oldFileInTheWayMovesToATimeStampedName();
    void failureOnTheThirdOfFiveRollsBack();
    void killedAtEveryStepLeavesWholeFiles();
    void theProgramStartsAfterAKillAtEveryStepOfInstallAndUndo();
    void aJournalThatCannotBeRemovedIsToldOnce();
    void startLeavesAnInstallInProgressAlone();
    void anUndoneJournalIsNeverWrittenOver();
    void unreadableJournalsTouchNothing_data();
    void unreadableJournalsTouchNothing();
    void removeOldFiles_data();
    void removeOldFiles();
};

void TestInstaller::installsOverTheProgram()
{
    Folders f;
    QList<double> fractions;
    QCOMPARE(
        outcomeOf(Update::installFiles(f.packageRoot, f.program, [&](double x) { fractions.append(x); })),
        u"(succeeded)"_s);
    Files expected = package;
    expected.insert(u"shop-notes.txt"_s, "not ours");
    expected.insert(u"Korvane.old"_s, "program 13");
    expected.insert(u"lib/libkorvane_app.so.old"_s, "library 13");
    QCOMPARE(snapshot(f.program), expected);
    QCOMPARE(fractions, (QList<double>{0.2, 0.4, 0.6, 0.8, 1.0}));
    QVERIFY(QFileInfo(f.program + u"/Korvane"_s).isExecutable() ==
            QFileInfo(f.packageRoot + u"/Korvane"_s).isExecutable());

    // The next start takes the previous build's files away and undoes nothing.
    const Update::StartCleanUp start = startCleanUp(f.program);
    QVERIFY(!start.undone && !start.failed && !start.busy);
    expected.remove(u"Korvane.old"_s);
    expected.remove(u"lib/libkorvane_app.so.old"_s);
    QCOMPARE(snapshot(f.program), expected);
}

void TestInstaller::oldFileInTheWayMovesToATimeStampedName()
{
    Folders f;
    // A folder cannot be deleted as a file: it stands for an ".old" that a running instance holds.
    writeFile(f.program + u"/Korvane.old/held"_s, "in use");
    Update::InstallOptions options;
    options.now = [] { return qint64(1700000000000); };
    QCOMPARE(outcomeOf(Update::installFiles(f.packageRoot, f.program, {}, options)), u"(succeeded)"_s);
    const Files after = snapshot(f.program);
    QCOMPARE(after.value(u"Korvane"_s), "program 14");
    QCOMPARE(after.value(u"Korvane.old"_s), "program 13");
    QCOMPARE(after.value(u"Korvane.1700000000000.old/held"_s), "in use");
}

void TestInstaller::failureOnTheThirdOfFiveRollsBack()
{
    Folders f;
    writeFile(f.program + u"/Korvane.old"_s, "left by an earlier update");
    int copies = 0;
    Update::InstallOptions options;
    options.copyFile = [&copies](const QString &from, const QString &to) {
        return ++copies != 3 && Update::InstallOptions::defaultCopy(from, to);
    };
    QCOMPARE(outcomeOf(Update::installFiles(f.packageRoot, f.program, {}, options)), u"install_failed"_s);
    QCOMPARE(copies, 3);
    // The new files are gone, the replaced one is back; the stale ".old" it deleted stays deleted.
    QCOMPARE(snapshot(f.program), previousBuild);
    QVERIFY(
        !QFileInfo::exists(QString::fromStdString(Update::journalFile(Update::toPath(f.program)).string())));
}

void TestInstaller::killedAtEveryStepLeavesWholeFiles()
{
    Files finished = package;
    finished.insert(u"shop-notes.txt"_s, "not ours");
    for (int step = 1;; ++step) {
        QVERIFY2(step < 100, "the install never got through");
        // A stale ".old" adds the steps that move it out of the way.
        Folders f;
        writeFile(f.program + u"/Korvane.old"_s, "from the update before");
        const QByteArray word = installUntil(f, step);
        if (word == "done") {
            QVERIFY(step > 1);
            QCOMPARE(startCleanUp(f.program).undone, false);
            QCOMPARE(snapshot(f.program), finished);
            break;
        }
        QCOMPARE(word, "stopped");
        const QString broken = brokenName(snapshot(f.program), previousBuild, package);
        QVERIFY2(broken.isEmpty(), qPrintable(u"step "_s + QString::number(step) + u": "_s + broken));
        QVERIFY(!startCleanUp(f.program).failed);
        QCOMPARE(snapshot(f.program), previousBuild);
    }
}

void TestInstaller::theProgramStartsAfterAKillAtEveryStepOfInstallAndUndo()
{
    const Files build13 = fixtureBuild(13);
    const Files build14 = fixtureBuild(14);
    {
        // The two builds do not mix: the host library of 14 does not load beside the library of 13.
        Folders mixed(build13, {});
        writeFile(mixed.program + u"/lib/libkorvane_host.so"_s, build14.value(u"lib/libkorvane_host.so"_s));
        layProgram(mixed.program, {});
        const Started start = startProgram(mixed.program);
        QCOMPARE(start.exitCode, 1);
        QVERIFY2(start.errors.contains("korvaneFixtureNewInterface"), start.errors.constData());
    }
    for (int installStep = 1;; ++installStep) {
        QVERIFY2(installStep < 100, "the install never got through");
        Folders f(build13, build14);
        layProgram(f.program, {});
        layProgram(f.packageRoot, {});
        if (installUntil(f, installStep) == "done") {
            QCOMPARE(startProgram(f.program).output, "build 14 with the new interface\n");
            QCOMPARE(snapshot(f.program), build14);
            break;
        }
        // The undo itself is killed at each of its steps, then the program is started.
        for (int undoStep = 1;; ++undoStep) {
            QVERIFY2(undoStep < 100, "the undo never got through");
            Folders g(build13, build14);
            layProgram(g.program, {});
            layProgram(g.packageRoot, {});
            QCOMPARE(installUntil(g, installStep), "stopped");
            const QByteArray undone = undoUntil(g.program, undoStep);
            const QString context = u"install step %1, undo step %2"_s.arg(installStep).arg(undoStep);
            QVERIFY2(brokenName(snapshot(g.program), build13, build14).isEmpty(), qPrintable(context));
            const Started start = startProgram(g.program);
            QVERIFY2(start.exitCode == 0, qPrintable(context + u": "_s + QString::fromUtf8(start.errors)));
            QCOMPARE(start.output, "build 13\n");
            QCOMPARE(snapshot(g.program), build13);
            if (undone == "done")
                break;
            QCOMPARE(undone, "stopped");
        }
    }
}

void TestInstaller::aJournalThatCannotBeRemovedIsToldOnce()
{
    Folders f(fixtureBuild(13), {});
    layProgram(f.program, {});
    writeFile(f.program + u"/lib/libkorvane_app.so.old"_s, "kept while the journal stays");
    // A folder in the journal's place: it can be neither read nor removed as a file.
    QVERIFY(QDir().mkpath(f.program + u"/.update_journal/held"_s));
    for (int start = 0; start < 2; ++start) {
        const Started run = startProgram(f.program);
        QCOMPARE(run.exitCode, 0);
        // One run of the program, no restart, the failure said once.
        QCOMPARE(run.output, "build 13\n");
        QCOMPARE(run.errors.count("could not be undone"), 1);
        QVERIFY(QFileInfo::exists(f.program + u"/lib/libkorvane_app.so.old"_s));
    }
}

void TestInstaller::startLeavesAnInstallInProgressAlone()
{
    Folders f;
    const auto lock = Update::InstallLock::tryTake(Update::toPath(f.program));
    QVERIFY(lock);
    QVERIFY(!Update::InstallLock::tryTake(Update::toPath(f.program)));
    QCOMPARE(installUntil(f, 8), "stopped"); // the child does not take the lock itself
    const Files during = snapshot(f.program);
    QVERIFY(startCleanUp(f.program).busy);
    QCOMPARE(snapshot(f.program), during);
}

void TestInstaller::anUndoneJournalIsNeverWrittenOver()
{
    // Killed in the middle, then a start that could not take the lock (say): the journal stays.
    Folders f;
    QCOMPARE(installUntil(f, 9), "stopped");
    // The next install first finishes the undo, then installs from the previous build.
    QCOMPARE(outcomeOf(Update::installFiles(f.packageRoot, f.program, {})), u"(succeeded)"_s);
    Files expected = package;
    expected.insert(u"shop-notes.txt"_s, "not ours");
    expected.insert(u"Korvane.old"_s, "program 13");
    expected.insert(u"lib/libkorvane_app.so.old"_s, "library 13");
    QCOMPARE(snapshot(f.program), expected);

    // One that cannot be undone (a journal of another form) stops the install before any change.
    Folders g;
    writeFile(g.program + u"/.update_journal"_s, "korvane install journal 9\nreplace Korvane\n");
    const Files before = snapshot(g.program);
    QCOMPARE(outcomeOf(Update::installFiles(g.packageRoot, g.program, {})), u"install_failed"_s);
    QCOMPARE(snapshot(g.program), before);
}

void TestInstaller::unreadableJournalsTouchNothing_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::addColumn<bool>("failed");
    QTest::newRow("outside the folder")
        << QByteArray("korvane install journal 1\nreplace ../victim\n") << true;
    QTest::newRow("absolute") << QByteArray("korvane install journal 1\ncreate /tmp/x\n") << true;
    QTest::newRow("unknown step") << QByteArray("korvane install journal 1\nmove Korvane\n") << true;
    QTest::newRow("another form") << QByteArray("korvane install journal 2\nreplace Korvane\n") << true;
    // Killed while writing: the cut line was never acted on.
    QTest::newRow("header cut") << QByteArray("korvane install jo") << false;
    QTest::newRow("step cut") << QByteArray("korvane install journal 1\nreplace Korv") << false;
}

void TestInstaller::unreadableJournalsTouchNothing()
{
    QFETCH(QByteArray, journal);
    QFETCH(bool, failed);
    QTemporaryDir temp;
    const QString program = temp.filePath(u"program"_s);
    lay(program, previousBuild);
    writeFile(program + u"/Korvane.old"_s, "program 12");
    writeFile(temp.filePath(u"victim.old"_s), "outside");
    writeFile(program + u"/.update_journal"_s, journal);
    const Update::StartCleanUp start = startCleanUp(program);
    QCOMPARE(start.failed, failed);
    QCOMPARE(readFile(program + u"/Korvane"_s), "program 13");
    QCOMPARE(readFile(temp.filePath(u"victim.old"_s)), "outside");
    // A journal that cannot be read keeps the ".old" files; one that named nothing lets them go.
    QCOMPARE(QFileInfo::exists(program + u"/Korvane.old"_s), failed);
    QCOMPARE(QFileInfo::exists(program + u"/.update_journal"_s), failed);
}

void TestInstaller::removeOldFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("x.old") << u"x.old"_s << true;
    QTest::newRow("time-stamped") << u"x.1700000000000.old"_s << true;
    QTest::newRow("in a folder") << u"lib/plugins/x.so.old"_s << true;
    QTest::newRow("hidden") << u".x.old"_s << true;
    QTest::newRow("upper case") << u"x.OLD"_s << false;
    QTest::newRow("not the ending") << u"x.old.txt"_s << false;
    QTest::newRow("just old") << u"xold"_s << false;
}

void TestInstaller::removeOldFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, deleted);
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    writeFile(program.filePath(name), "x");
    writeFile(program.filePath(u"Korvane"_s), "program");
    // A link into another folder is not followed.
    writeFile(elsewhere.filePath(u"theirs.old"_s), "theirs");
    QVERIFY(QFile::link(elsewhere.path(), program.filePath(u"linked"_s)));
    Update::removeOldFiles(Update::toPath(program.path()));
    QCOMPARE(!QFileInfo::exists(program.filePath(name)), deleted);
    QVERIFY(QFileInfo::exists(program.filePath(u"Korvane"_s)));
    QVERIFY(QFileInfo::exists(elsewhere.filePath(u"theirs.old"_s)));
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
