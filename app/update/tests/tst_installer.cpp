// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Installing over the program folder: ".old" files, rollback, the journal that survives a kill, and
// the clean-up at the next start.
#include "app/testsupport/taskwait.h"
#include "app/update/installer.h"
#include "app/update/updateexception.h"
#include "updatefixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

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

struct Folders
{
    QTemporaryDir temp;
    QString program = temp.filePath(u"Korvane"_s);
    QString packageRoot = temp.filePath(u"KorvaneUpdate/new"_s);

    Folders()
    {
        lay(program, previousBuild);
        lay(packageRoot, package);
    }
};

} // namespace

class TestInstaller final : public QObject
{
    Q_OBJECT

private slots:
    void installsOverTheProgram();
    void oldFileInTheWayMovesToATimeStampedName();
    void failureOnTheThirdOfFiveRollsBack();
    void killedMidInstallLeavesThePreviousBuild_data();
    void killedMidInstallLeavesThePreviousBuild();
    void noJournalNothingToUndo();
    void cleanUpOldFiles_data();
    void cleanUpOldFiles();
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

    // The next start takes the previous build's files away.
    QCOMPARE(Update::recoverUnfinishedInstall(f.program), false);
    Update::cleanUpOldFiles(f.program);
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
    QVERIFY(!QFileInfo::exists(Update::journalPath(f.program)));
}

void TestInstaller::killedMidInstallLeavesThePreviousBuild_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::newRow("first copy, the program") << 1;
    QTest::newRow("second copy, a new file") << 2;
    QTest::newRow("third copy, in a new folder") << 3;
    QTest::newRow("fourth copy, the library") << 4;
    QTest::newRow("last copy, a new file") << 5;
}

void TestInstaller::killedMidInstallLeavesThePreviousBuild()
{
    QFETCH(int, stopAt);
    Folders f;
    QProcess child;
    child.start(QStringLiteral(KORVANE_INSTALL_CHILD), {f.packageRoot, f.program, QString::number(stopAt)});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForReadyRead(30000), "the child never reached its stop");
    QCOMPARE(child.readLine().trimmed(), "stopped");
    child.kill();
    QVERIFY(child.waitForFinished());
    QVERIFY(QFileInfo::exists(Update::journalPath(f.program)));
    const Files during = snapshot(f.program);
    QVERIFY(during != previousBuild);
    // Every name of the installed build holds a whole file, old or new: the folder still starts.
    for (auto it = previousBuild.begin(); it != previousBuild.end(); ++it)
        QVERIFY2(during.value(it.key()) == it.value() || during.value(it.key()) == package.value(it.key()),
                 qPrintable(it.key()));

    QCOMPARE(Update::recoverUnfinishedInstall(f.program), true);
    Update::cleanUpOldFiles(f.program);
    QCOMPARE(snapshot(f.program), previousBuild);
}

void TestInstaller::noJournalNothingToUndo()
{
    Folders f;
    writeFile(f.program + u"/Korvane.old"_s, "from the update before");
    const Files before = snapshot(f.program);
    QCOMPARE(Update::recoverUnfinishedInstall(f.program), false);
    QCOMPARE(snapshot(f.program), before);
}

void TestInstaller::cleanUpOldFiles_data()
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

void TestInstaller::cleanUpOldFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, deleted);
    QTemporaryDir program;
    writeFile(program.filePath(name), "x");
    writeFile(program.filePath(u"Korvane"_s), "program");
    Update::cleanUpOldFiles(program.path());
    QCOMPARE(!QFileInfo::exists(program.filePath(name)), deleted);
    QVERIFY(QFileInfo::exists(program.filePath(u"Korvane"_s)));
}

QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"
