// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Verifying and unpacking a package: digest, signature, the two package roots and hostile entries.
#include "app/testsupport/taskwait.h"
#include "app/update/packagecheck.h"
#include "app/update/updateexception.h"
#include "updatefixtures.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Update::PackageCheck;
using Update::UpdateException;
using UpdateFixtures::ZipEntry;

Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

const QString program = u"Korvane"_s;

QList<ZipEntry> programFiles(const QString &prefix)
{
    return {{prefix + u"Korvane"_s, "new program", 0100755},
            {prefix + u"lib/libkorvane_app.so"_s, "new library"},
            {prefix + u"plugins/platforms/libqxcb.so"_s, "platform plugin"}};
}

const QMap<QString, QByteArray> installedProgram{{u"Korvane"_s, "new program"},
                                                 {u"lib/libkorvane_app.so"_s, "new library"},
                                                 {u"plugins/platforms/libqxcb.so"_s, "platform plugin"}};

PackageCheck checkOf(const QByteArray &zip, const QString &updateFolder)
{
    PackageCheck check;
    check.bytes = zip;
    check.sha256 = UpdateFixtures::sha256Of(zip);
    check.updateFolder = updateFolder;
    check.executableName = program;
    return check;
}

// The code of an UpdateException, "(succeeded)", or the text of another failure.
QString outcomeOf(const PackageCheck &check)
{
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

class TestPackageCheck final : public QObject
{
    Q_OBJECT

private slots:
    void safeEntryPath_data();
    void safeEntryPath();
    void packageRoots_data();
    void packageRoots();
    void wrongDigestLeavesTheEarlierFolder();
    void signature_data();
    void signature();
    void hostileEntriesNeverReachTheDisk();
    void notAZip();
};

void TestPackageCheck::safeEntryPath_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << u"Korvane"_s << u"Korvane"_s;
    QTest::newRow("nested") << u"Korvane/lib/a.so"_s << u"Korvane/lib/a.so"_s;
    QTest::newRow("dot parts") << u"./lib//./a.so"_s << u"lib/a.so"_s;
    QTest::newRow("backslashes") << u"lib\\a.so"_s << u"lib/a.so"_s;
    QTest::newRow("folder") << u"lib/"_s << QString();
    QTest::newRow("absolute") << u"/etc/passwd"_s << QString();
    QTest::newRow("drive") << u"C:/Windows/x.dll"_s << QString();
    QTest::newRow("up and out") << u"../x"_s << QString();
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
    QTest::newRow("top level") << programFiles({}) << QString();
    QTest::newRow("inside Korvane") << programFiles(u"Korvane/"_s) << u"/Korvane"_s;
    QTest::newRow("another folder") << programFiles(u"Program/"_s) << u"damaged"_s;
    QTest::newRow("no program") << QList<ZipEntry>{{u"lib/libkorvane_app.so"_s, "x"}} << u"damaged"_s;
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
    if (root == u"damaged") {
        QCOMPARE(outcomeOf(check), u"damaged"_s);
        return;
    }
    const QString packageRoot = TestSupport::runTask(Update::unpackInBackground(check));
    QCOMPARE(packageRoot, updateFolder + u"/new"_s + root);
    QCOMPARE(UpdateFixtures::snapshot(packageRoot), installedProgram);
    QVERIFY(QFileInfo(packageRoot + u"/Korvane"_s).isExecutable());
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
    const auto earlier = UpdateFixtures::snapshot(updateFolder);

    PackageCheck other = checkOf(UpdateFixtures::makeZip(programFiles(u"Korvane/"_s)), updateFolder);
    other.sha256 = UpdateFixtures::sha256Of(zip + "x");
    QCOMPARE(outcomeOf(other), u"damaged"_s);
    QCOMPARE(UpdateFixtures::snapshot(updateFolder), earlier);
}

void TestPackageCheck::signature_data()
{
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<QString>("signature"); // "right", "other key", "other bytes", "garbage" or empty
    QTest::addColumn<QString>("outcome");
    QTest::newRow("no key, no signature") << false << QString() << u"(succeeded)"_s;
    QTest::newRow("no key, any signature") << false << u"garbage"_s << u"(succeeded)"_s;
    QTest::newRow("key, right signature") << true << u"right"_s << u"(succeeded)"_s;
    QTest::newRow("key, no signature") << true << QString() << u"damaged"_s;
    QTest::newRow("key, signed by another key") << true << u"other key"_s << u"damaged"_s;
    QTest::newRow("key, signature of other bytes") << true << u"other bytes"_s << u"damaged"_s;
    QTest::newRow("key, not base64") << true << u"garbage"_s << u"damaged"_s;
}

void TestPackageCheck::signature()
{
    QFETCH(bool, keyed);
    QFETCH(QString, signature);
    const auto key = UpdateFixtures::SigningKey::generate();
    const auto otherKey = UpdateFixtures::SigningKey::generate();
    QTemporaryDir temp;
    const QString updateFolder = temp.filePath(u"KorvaneUpdate"_s);
    const QByteArray zip = UpdateFixtures::makeZip(programFiles({}));
    PackageCheck check = checkOf(zip, updateFolder);
    if (keyed)
        check.publicKey = key.publicKey;
    if (signature == u"right")
        check.signature = key.sign(zip);
    else if (signature == u"other key")
        check.signature = otherKey.sign(zip);
    else if (signature == u"other bytes")
        check.signature = key.sign(zip + "x");
    else if (signature == u"garbage")
        check.signature = u"not a signature!"_s;
    QTEST(outcomeOf(check), "outcome");
    if (outcomeOf(check) == u"damaged")
        QVERIFY2(!QFileInfo::exists(updateFolder), "a refused package touches nothing");
}

void TestPackageCheck::hostileEntriesNeverReachTheDisk()
{
    QTemporaryDir temp;
    const QString updateFolder = temp.filePath(u"deep/KorvaneUpdate"_s);
    QDir().mkpath(updateFolder);
    QList<ZipEntry> entries = programFiles({});
    entries.append({u"../escaped"_s, "out"});
    entries.append({u"lib/../../../escaped-too"_s, "out"});
    entries.append({u"/tmp/korvane-absolute-entry"_s, "out"});
    entries.append({u"link-to-passwd"_s, "/etc/passwd", 0120777});
    entries.append({u"lib/"_s, {}, 040755});
    const QString root = TestSupport::runTask(
        Update::unpackInBackground(checkOf(UpdateFixtures::makeZip(entries), updateFolder)));
    QMap<QString, QByteArray> everything;
    for (auto it = installedProgram.begin(); it != installedProgram.end(); ++it)
        everything.insert(u"deep/KorvaneUpdate/new/"_s + it.key(), it.value());
    QCOMPARE(UpdateFixtures::snapshot(temp.path()), everything);
    QVERIFY(!QFileInfo::exists(u"/tmp/korvane-absolute-entry"_s));
    QVERIFY(!QFileInfo(root + u"/link-to-passwd"_s).exists() &&
            !QFileInfo(root + u"/link-to-passwd"_s).isSymLink());
}

void TestPackageCheck::notAZip()
{
    QTemporaryDir temp;
    const QString outcome =
        outcomeOf(checkOf("PK\x03\x04 but nothing more", temp.filePath(u"KorvaneUpdate"_s)));
    QVERIFY2(outcome.startsWith(u"other: The package is not a ZIP file"), qPrintable(outcome));
}

QTEST_GUILESS_MAIN(TestPackageCheck)
#include "tst_packagecheck.moc"
