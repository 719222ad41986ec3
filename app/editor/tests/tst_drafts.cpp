// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Which drafts are offered when a file is opened, and how the store keeps them.
#include "app/editor/drafts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Editor::Draft;
using Editor::DraftOffer;
using Editor::DraftStore;
using Editor::OwnSave;

// Checks how a draft found for an opened file is judged and how the store keeps drafts and own
// saves on disk. The first test is data driven: a row gives the draft's base hash and time, the
// server's hash and the own saves, and judgeDraft must return the expected offer. The second
// writes to a store in a temporary folder, reads everything back and then cuts the draft file
// short. The two types are declared as metatypes because the data columns carry them.
Q_DECLARE_METATYPE(Editor::DraftOffer)
Q_DECLARE_METATYPE(Editor::OwnSave)

class TestDrafts : public QObject
{
    Q_OBJECT

private slots:
    void whichDraftsAreOffered_data();
    void whichDraftsAreOffered();
    void storeKeepsDraftsAndOwnSaves();
};

namespace {

// A fixed local time that the rows count from in minutes, so the outcome does not depend on when
// the test runs.
const QDateTime noon(QDate(2027, 1, 31), QTime(12, 0));

QDateTime at(int minutes)
{
    return noon.addSecs(qint64(minutes) * 60);
}

} // namespace

// The rows bear out one rule. A draft based on the server's current hash is offered whatever the
// times say. Otherwise it is stale if an own save from the same base was taken at or after the
// draft, and else it is offered over the newer version.
void TestDrafts::whichDraftsAreOffered_data()
{
    QTest::addColumn<QString>("draftBase");
    QTest::addColumn<QDateTime>("draftTaken");
    QTest::addColumn<QString>("serverHash");
    QTest::addColumn<QList<OwnSave>>("ownSaves");
    QTest::addColumn<DraftOffer>("expected");

    const QList<OwnSave> none;
    // The server's times never enter: with the client's clock hours behind the server's, a draft of
    // the current version looks older than that version's save, and is still the user's typing.
    QTest::newRow("changes to the current version")
        << u"h1"_s << at(0) << u"h1"_s << none << DraftOffer::Offer;
    QTest::newRow("current version, client clock far behind")
        << u"h1"_s << at(-24 * 60) << u"h1"_s << none << DraftOffer::Offer;
    QTest::newRow("current version again after an own save from it")
        << u"h1"_s << at(0) << u"h1"_s << QList<OwnSave>{{u"h1"_s, at(5)}} << DraftOffer::Offer;
    QTest::newRow("someone else saved since")
        << u"h1"_s << at(0) << u"h2"_s << none << DraftOffer::OfferOverNewer;
    QTest::newRow("stale: an own save from the same version took it")
        << u"h1"_s << at(0) << u"h2"_s << QList<OwnSave>{{u"h1"_s, at(1)}} << DraftOffer::Stale;
    // The boundary case: equal times count as contained in the save, so the comparison must be "at
    // or after".
    QTest::newRow("stale: taken in the same millisecond as the save")
        << u"h1"_s << at(0) << u"h2"_s << QList<OwnSave>{{u"h1"_s, at(0)}} << DraftOffer::Stale;
    QTest::newRow("stale, and someone else saved after that")
        << u"h1"_s << at(0) << u"h3"_s << QList<OwnSave>{{u"h1"_s, at(1)}, {u"h2"_s, at(2)}}
        << DraftOffer::Stale;
    QTest::newRow("typed after the own save's workbook was taken")
        << u"h1"_s << at(2) << u"h2"_s << QList<OwnSave>{{u"h1"_s, at(1)}} << DraftOffer::OfferOverNewer;
    // The save started from h2, so it says nothing about edits based on h1.
    QTest::newRow("own save from another version")
        << u"h1"_s << at(0) << u"h3"_s << QList<OwnSave>{{u"h2"_s, at(1)}} << DraftOffer::OfferOverNewer;
    // An invalid QDateTime sorts before every valid one, so a plain comparison with the save's
    // time would make this draft stale.
    QTest::newRow("draft without a time is never taken for stale")
        << u"h1"_s << QDateTime() << u"h2"_s << QList<OwnSave>{{u"h1"_s, at(1)}}
        << DraftOffer::OfferOverNewer;
}

void TestDrafts::whichDraftsAreOffered()
{
    QFETCH(QString, draftBase);
    QFETCH(QDateTime, draftTaken);
    QFETCH(QString, serverHash);
    QFETCH(QList<OwnSave>, ownSaves);
    QFETCH(DraftOffer, expected);
    const Draft draft{"bytes", draftBase, draftTaken};
    QCOMPARE(Editor::judgeDraft(draft, serverHash, ownSaves), expected);
}

void TestDrafts::storeKeepsDraftsAndOwnSaves()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The test does not make the "drafts" folder; that is up to the store, and reading before any
    // write must simply find nothing.
    const DraftStore store(folder.filePath(u"drafts"_s));
    const QString user = u"http://127.0.0.1:1\nanna"_s;
    const QString name = u"Leftover 2027-01.xlsx"_s;
    QVERIFY(!store.read(user, u"ostatok"_s, name));
    QVERIFY(store.ownSaves(user, u"ostatok"_s, name).isEmpty());

    // The length 30 takes in the zero byte that ends the literal, after 29 characters. Neither
    // that byte nor the line feed may cut the draft when it is read back.
    const QByteArray bytes("PK\x03\x04 workbook\n with a newline", 30);
    QVERIFY(store.write(user, u"ostatok"_s, name, Draft{bytes, u"h1"_s, at(3)}));
    const std::optional<Draft> read = store.read(user, u"ostatok"_s, name);
    QVERIFY(read);
    QCOMPARE(read->bytes, bytes);
    QCOMPARE(read->baseHash, u"h1"_s);
    QCOMPARE(read->written, at(3));
    // Another user, category or name has a draft of its own.
    QVERIFY(!store.read(u"http://127.0.0.1:1\nboris"_s, u"ostatok"_s, name));
    QVERIFY(!store.read(user, u"akt"_s, name));

    // Twelve saves, h0 to h11, go past what the store keeps. The newest must come last; how many
    // remain is left open, as long as it is fewer than twelve.
    for (int i = 0; i < 12; ++i)
        QVERIFY(store.addOwnSave(user, u"ostatok"_s, name, OwnSave{u"h%1"_s.arg(i), at(i)}));
    const QList<OwnSave> saves = store.ownSaves(user, u"ostatok"_s, name);
    QVERIFY(!saves.isEmpty());
    QCOMPARE(saves.last().baseHash, u"h11"_s);
    QCOMPARE(saves.last().taken, at(11));
    QVERIFY(saves.size() < 12); // the oldest go
    QVERIFY(store.ownSaves(user, u"akt"_s, name).isEmpty());
    // The user's counts, for the user alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfoList kept = QDir(folder.filePath(u"drafts"_s)).entryInfoList(QDir::Files);
    // The failed reads for boris and for "akt" must not have left files of their own.
    QCOMPARE(kept.size(), 2); // the draft and the record of the saves
    for (const QFileInfo &info : kept)
        QVERIFY2(!(info.permissions() & others), qPrintable(info.fileName()));

    // A draft cut short (the disk filled as it was copied in) is no draft.
    const QString path = store.pathFor(user, u"ostatok"_s, name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    QVERIFY(QFile::remove(path));
    // The file was removed first, so this opens a new one holding just the first 12 bytes of the
    // old.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(whole.left(12));
    file.close();
    QVERIFY(!store.read(user, u"ostatok"_s, name));

    // remove must delete even a file that read turns down.
    store.remove(user, u"ostatok"_s, name);
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestDrafts)
#include "tst_drafts.moc"
