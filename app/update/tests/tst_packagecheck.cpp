// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Verifying and unpacking a package: digest, the package's own build identity, the two package roots,
// hostile entries, a full disk, and an update folder that another account tried to turn against us.
#include "app/testsupport/taskwait.h"
#include "app/update/packagecheck.h"
#include "app/update/updateexception.h"
#include "updatefixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

using Update::PackageCheck;
using Update::UpdateException;
using UpdateFixtures::ZipEntry;

// Builds small ZIP packages in temporary folders, runs them through the real unpacking task and
// compares what lands on the disk, or the failure told, with what is expected. checkOf prepares
// the update folder, writes the package there and fills a matching PackageCheck; a test then
// spoils one thing, such as the digest, the release record or the folder itself. outcomeOf turns
// the result into a text to compare, while tests that expect success also run the task directly to
// get the package root. The metatype lets QList<ZipEntry> travel through a test data column.
Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

const QString program = u"Korvane"_s;

// Agrees with the build and version that checkOf puts into the check; change one and the other
// must follow, or the good packages fail too.
const QByteArray release14 = R"({"build": 14, "version": "v6.2"})";

// The release record must stay the last entry, because packageOfAnotherBuild drops it with
// removeLast. Only the program gets mode 0100755, a regular file with execute rights, and
// packageRoots checks that this difference survives unpacking.
QList<ZipEntry> programFiles(const QString &prefix, const QByteArray &release = release14)
{
    return {{prefix + u"Korvane"_s, "new program", 0100755},
            {prefix + u"lib/libkorvane_app.so"_s, "new library"},
            {prefix + u"plugins/platforms/libqxcb.so"_s, "platform plugin"},
            {prefix + u"release.json"_s, release}};
}

// What programFiles gives with its default release, keyed without the prefix: snapshots are taken
// from the package root, so both layouts compare equal to this one map.
const QMap<QString, QByteArray> installedProgram{{u"Korvane"_s, "new program"},
                                                 {u"lib/libkorvane_app.so"_s, "new library"},
                                                 {u"plugins/platforms/libqxcb.so"_s, "platform plugin"},
                                                 {u"release.json"_s, release14}};

// The package as the download leaves it, offered by the feed as build 14, v6.2.
PackageCheck checkOf(const QByteArray &zip, const QString &updateFolder)
{
    // Must come before the package is written, since the package lies inside this folder. In
    // updateFolderInTheWay this is the first call to meet the planted link, file or folder.
    Update::prepareUpdateFolder(updateFolder);
    PackageCheck check;
    check.packageFile = updateFolder + u"/package.zip"_s;
    UpdateFixtures::writeFile(check.packageFile, zip);
    // Taken from the very bytes written, so the digest matches unless a test replaces it, and a
    // later failure has another cause.
    check.sha256 = UpdateFixtures::sha256Of(zip);
    check.buildNumber = 14;
    check.versionName = u"v6.2"_s;
    check.updateFolder = updateFolder;
    check.executableName = program;
    return check;
}

// The code of an UpdateException, "(succeeded)", or the text of another failure.
QString outcomeOf(const PackageCheck &check)
{
    // An UpdateException yields its bare code, such as "damaged"; the prefix on other failures
    // keeps the two kinds apart, which notAZip relies on.
    try {
        (void)TestSupport::runTask(Update::unpackInBackground(check));
    } catch (const UpdateException &e) {
        return e.code();
    } catch (const std::exception &e) {
        return u"other: "_s + QString::fromUtf8(e.what());
    }
    return u"(succeeded)"_s;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot it is named after, which then runs once per row.
class TestPackageCheck final : public QObject
{
    Q_OBJECT

private slots:
    void safeEntryPath_data();
    void safeEntryPath();
    void packageRoots_data();
    void packageRoots();
    void wrongDigestLeavesTheEarlierFolder();
    void packageOfAnotherBuild_data();
    void packageOfAnotherBuild();
    void hostileEntriesNeverReachTheDisk();
    void notAZip();
    void fullDiskIsToldAsSuch();
    void updateFolderInTheWay_data();
    void updateFolderInTheWay();
};

void TestPackageCheck::safeEntryPath_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << u"Korvane"_s << u"Korvane"_s;
    QTest::newRow("nested") << u"Korvane/lib/a.so"_s << u"Korvane/lib/a.so"_s;
    // Empty and "." parts drop out, so "./lib//./a.so" comes down to "lib/a.so".
    QTest::newRow("dot parts") << u"./lib//./a.so"_s << u"lib/a.so"_s;
    QTest::newRow("backslashes") << u"lib\\a.so"_s << u"lib/a.so"_s;
    // A folder entry names no file to write and gets the same empty answer as a refused path.
    QTest::newRow("folder") << u"lib/"_s << QString();
    QTest::newRow("absolute") << u"/etc/passwd"_s << QString();
    QTest::newRow("drive") << u"C:/Windows/x.dll"_s << QString();
    QTest::newRow("up and out") << u"../x"_s << QString();
    // The first ".." only cancels "lib"; the second climbs above the starting folder, so looking
    // at the first part alone would not catch it.
    QTest::newRow("up inside") << u"lib/../../x"_s << QString();
    QTest::newRow("windows up") << u"lib\\..\\..\\x"_s << QString();
}

void TestPackageCheck::safeEntryPath()
{
    QFETCH(QString, entry);
    QTEST(Update::safeEntryPath(entry), "path");
}

void TestPackageCheck::packageRoots_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("root"); // below the extraction folder; empty: "damaged"
    // The root is appended to the "new" folder, so an empty one expects the package root to be the
    // extraction folder itself.
    QTest::newRow("top level") << programFiles({}) << QString();
    QTest::newRow("inside Korvane") << programFiles(u"Korvane/"_s) << u"/Korvane"_s;
    QTest::newRow("another folder") << programFiles(u"Program/"_s) << u"damaged"_s;
    // Here the one entry is a library, so neither of the two accepted places holds the program.
    QTest::newRow("no program") << QList<ZipEntry>{{u"lib/libkorvane_app.so"_s, "x"}} << u"damaged"_s;
    // The program's name is present at Korvane/Korvane, but as a folder: finding the name is not
    // enough, it has to be a file.
    QTest::newRow("program is a folder")
        << QList<ZipEntry>{{u"Korvane/Korvane/readme"_s, "x"}} << u"damaged"_s;
}

void TestPackageCheck::packageRoots()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, root);
    QTemporaryDir temp;
    const QString updateFolder = temp.filePath(u"KorvaneUpdate"_s);
    const PackageCheck check = checkOf(UpdateFixtures::makeZip(entries), updateFolder);
    // The word "damaged" in this column is the expected failure code, not a path, and such a row
    // ends here because there is no root to inspect.
    if (root == u"damaged") {
        QCOMPARE(outcomeOf(check), u"damaged"_s);
        return;
    }
    const QString packageRoot = TestSupport::runTask(Update::unpackInBackground(check));
    QCOMPARE(packageRoot, updateFolder + u"/new"_s + root);
    QCOMPARE(UpdateFixtures::snapshot(packageRoot), installedProgram);
    QVERIFY(QFileInfo(packageRoot + u"/Korvane"_s).isExecutable());
    // Unpacking has to carry over the entries' modes; marking everything executable would pass the
    // line above but fail here.
    QVERIFY(!QFileInfo(packageRoot + u"/lib/libkorvane_app.so"_s).isExecutable());
    // Nobody else may place files among the new program's.
    QCOMPARE(QFileInfo(updateFolder).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
}

void TestPackageCheck::wrongDigestLeavesTheEarlierFolder()
{
    QTemporaryDir temp;
    const QString updateFolder = temp.filePath(u"KorvaneUpdate"_s);
    const QByteArray zip = UpdateFixtures::makeZip(programFiles({}));
    (void)TestSupport::runTask(Update::unpackInBackground(checkOf(zip, updateFolder)));
    // Covers only the extraction folder, because the next checkOf overwrites package.zip beside
    // it.
    const auto earlier = UpdateFixtures::snapshot(updateFolder + u"/new"_s);

    // Uses the nested layout on purpose: had it been unpacked, files would lie under new/Korvane
    // and the snapshot would differ from the earlier one.
    PackageCheck other = checkOf(UpdateFixtures::makeZip(programFiles(u"Korvane/"_s)), updateFolder);
    other.sha256 = UpdateFixtures::sha256Of(zip + "x");
    QCOMPARE(outcomeOf(other), u"damaged"_s);
    QCOMPARE(UpdateFixtures::snapshot(updateFolder + u"/new"_s), earlier);
}

void TestPackageCheck::packageOfAnotherBuild_data()
{
    QTest::addColumn<QByteArray>("release");
    // The first two rows each change one member and keep the other right, so build and version
    // must both be compared.
    QTest::newRow("an older build") << QByteArray(R"({"build": 13, "version": "v6.2"})");
    QTest::newRow("another version") << QByteArray(R"({"build": 14, "version": "v6.1"})");
    // The text "14" must not be converted and accepted as the number 14.
    QTest::newRow("build as text") << QByteArray(R"({"build": "14", "version": "v6.2"})");
    QTest::newRow("not JSON") << QByteArray("build 14");
    QTest::newRow("missing") << QByteArray();
}

void TestPackageCheck::packageOfAnotherBuild()
{
    QFETCH(QByteArray, release);
    QTemporaryDir temp;
    QList<ZipEntry> entries = programFiles(u"Korvane/"_s, release);
    // An empty release stands for a package without the record, so the entry itself goes instead
    // of being left as an empty file.
    if (release.isEmpty())
        entries.removeLast();
    // A feed that relabels a signed old package: its digest is right, its own identity is not.
    QCOMPARE(outcomeOf(checkOf(UpdateFixtures::makeZip(entries), temp.filePath(u"update"_s))), u"damaged"_s);
}

void TestPackageCheck::hostileEntriesNeverReachTheDisk()
{
    QTemporaryDir temp;
    // The extra level keeps escapes visible: from deep/KorvaneUpdate/new,
    // "lib/../../../escaped-too" would land in deep, still inside the temporary folder that is
    // compared below.
    const QString updateFolder = temp.filePath(u"deep/KorvaneUpdate"_s);
    QList<ZipEntry> entries = programFiles({});
    entries.append({u"../escaped"_s, "out"});
    entries.append({u"lib/../../../escaped-too"_s, "out"});
    entries.append({u"/tmp/korvane-absolute-entry"_s, "out"});
    // Mode 0120777 marks a symbolic link, whose content in a ZIP is its target.
    entries.append({u"link-to-passwd"_s, "/etc/passwd", 0120777});
    entries.append({u"lib/"_s, {}, 040755});
    // The package still unpacks: the bad entries are left out and do not make the whole package
    // fail.
    const QString root = TestSupport::runTask(
        Update::unpackInBackground(checkOf(UpdateFixtures::makeZip(entries), updateFolder)));
    QMap<QString, QByteArray> everything;
    for (auto it = installedProgram.begin(); it != installedProgram.end(); ++it)
        everything.insert(u"deep/KorvaneUpdate/new/"_s + it.key(), it.value());
    // Relies on makeZip giving the same bytes for the same entries. The map must name each file
    // below the temporary folder, so a stray one fails the comparison.
    everything.insert(u"deep/KorvaneUpdate/package.zip"_s, UpdateFixtures::makeZip(entries));
    QCOMPARE(UpdateFixtures::snapshot(temp.path()), everything);
    // An absolute path would land outside the compared folder, so it needs a check of its own.
    QVERIFY(!QFileInfo::exists(u"/tmp/korvane-absolute-entry"_s));
    // exists() follows a link and is false when the target is missing, so isSymLink() is asked as
    // well.
    QVERIFY(!QFileInfo(root + u"/link-to-passwd"_s).exists() &&
            !QFileInfo(root + u"/link-to-passwd"_s).isSymLink());
}

void TestPackageCheck::notAZip()
{
    QTemporaryDir temp;
    // The digest matches these bytes, so the failure comes from reading the archive and arrives as
    // a plain exception without an update code.
    const QString outcome =
        outcomeOf(checkOf("PK\x03\x04 but nothing more", temp.filePath(u"KorvaneUpdate"_s)));
    QVERIFY2(outcome.startsWith(u"other: The package is not a ZIP file"), qPrintable(outcome));
}

void TestPackageCheck::fullDiskIsToldAsSuch()
{
#ifdef Q_OS_WIN
    QSKIP("a small disk is mounted on Linux only");
#else
    QTemporaryDir temp;
    const QString disk = temp.filePath(u"small-disk"_s);
    QVERIFY(QDir().mkpath(disk));
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=256k"_s, u"tmpfs"_s, disk}) != 0)
        QSKIP("mounting a small disk needs root");
    // Declared after temp and therefore destroyed before it: the disk is unmounted before the
    // temporary folder is removed, also when a check returns early.
    const auto unmount = qScopeGuard([&disk] { QProcess::execute(u"umount"_s, {disk}); });
    // More than the disk holds, and nothing a packer could shrink.
    QByteArray large(600 * 1024, '\0');
    // Spreads the index over the bytes: 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
    // A run of equal bytes would shrink in the package to almost nothing.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 2654435761u) >> 13);
    QList<ZipEntry> entries = programFiles({});
    entries.append({u"data/large.bin"_s, large});
    const QByteArray zip = UpdateFixtures::makeZip(entries);
    // The package itself stays on the ordinary disk; only the update folder is then pointed at the
    // small one, so the space runs out during unpacking and not while the test writes its ZIP.
    PackageCheck check = checkOf(zip, temp.filePath(u"update"_s));
    check.updateFolder = disk + u"/update"_s;
    // checkOf prepared the first folder only, so the new place needs the same step.
    Update::prepareUpdateFolder(check.updateFolder);
    const QString outcome = outcomeOf(check);
    // The system's own wording must reach the outcome, so that a full disk is not reported as a
    // damaged package.
    QVERIFY2(outcome.contains(u"No space left on device"_s), qPrintable(outcome));
#endif
}

void TestPackageCheck::updateFolderInTheWay_data()
{
    QTest::addColumn<QString>("planted"); // what another account left where the update folder goes
    QTest::newRow("a link to the user's documents") << u"link"_s;
    QTest::newRow("a file") << u"file"_s;
    QTest::newRow("another account's folder") << u"foreign"_s;
    QTest::newRow("our own folder, open to all") << u"open"_s;
}

void TestPackageCheck::updateFolderInTheWay()
{
#ifdef Q_OS_WIN
    QSKIP("links and owners are told apart on Unix; Windows keeps the folder in the user's own profile");
#else
    QFETCH(QString, planted);
    QTemporaryDir temp;
    const QString documents = temp.filePath(u"Documents"_s);
    UpdateFixtures::writeFile(documents + u"/budget.xlsx"_s, "the shop's numbers");
    // Shares its name with the extraction folder: if the planted link were followed, clearing or
    // filling "new" would touch this file.
    UpdateFixtures::writeFile(documents + u"/new/kept.txt"_s, "kept");
    const QString updateFolder = temp.filePath(u"appdata/update"_s);
    // QFile::link does not create missing parent folders.
    QVERIFY(QDir().mkpath(temp.filePath(u"appdata"_s)));
    if (planted == u"link") {
        QVERIFY(QFile::link(documents, updateFolder));
    } else if (planted == u"file") {
        UpdateFixtures::writeFile(updateFolder, "in the way");
    } else {
        UpdateFixtures::writeFile(updateFolder + u"/theirs.txt"_s, "theirs");
        if (planted == u"foreign") {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another account needs root");
            QCOMPARE(::chown(QFile::encodeName(updateFolder).constData(), 65534, 65534), 0);
        } else {
            // Qt's permission flags are hexadecimal with one digit each for owner, user, group and
            // others, so this opens the folder to all of them.
            QVERIFY(QFile::setPermissions(updateFolder, QFileDevice::Permissions(0x7777)));
        }
    }
    const QByteArray zip = UpdateFixtures::makeZip(programFiles({}));
    const QString packageRoot = TestSupport::runTask(Update::unpackInBackground(checkOf(zip, updateFolder)));

    QCOMPARE(packageRoot, updateFolder + u"/new"_s);
    QCOMPARE(UpdateFixtures::snapshot(packageRoot), installedProgram);
    const QFileInfo folder(updateFolder);
    // isDir() follows links, so a link to a folder would pass without the second test.
    QVERIFY(folder.isDir() && !folder.isSymLink());
    QCOMPARE(folder.ownerId(), ::geteuid());
    // Masks out the rights of the owner and the current user; whatever remains would belong to the
    // group or to others, and must be nothing.
    QCOMPARE(folder.permissions() &
                 ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                   QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             QFileDevice::Permissions());
    // What was linked to is untouched; a folder that was not ours was moved aside whole, not emptied.
    QCOMPARE(
        UpdateFixtures::snapshot(documents),
        (QMap<QString, QByteArray>{{u"budget.xlsx"_s, "the shop's numbers"}, {u"new/kept.txt"_s, "kept"}}));
    // Only the foreign folder is checked for the renamed copy beside the new one; the pattern
    // depends on the "update" name chosen above.
    if (planted == u"foreign")
        QVERIFY(!QDir(temp.filePath(u"appdata"_s))
                     .entryList({u"update.moved-*"_s}, QDir::Dirs | QDir::Hidden)
                     .isEmpty());
#endif
}

QTEST_GUILESS_MAIN(TestPackageCheck)
#include "tst_packagecheck.moc"
