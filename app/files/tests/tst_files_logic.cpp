// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/apptexts.h"
#include "app/files/filelistload.h"
#include "app/files/filerow.h"
#include "app/files/monthfiles.h"
#include "app/service/filenames.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Dates = QList<QDate>;

namespace {

// Only the name and a fixed modification time are set. The load tests compare names alone, so the
// other fields can keep their defaults.
Service::CloudFile fileNamed(const QString &name)
{
    Service::CloudFile file;
    file.name = name;
    file.modified = QDateTime(QDate(2026, 1, 15), QTime(9, 30));
    return file;
}

} // namespace

// Checks the list logic without a window or a server. Qt Test runs a slot once for each row that
// its `_data` partner adds, and QFETCH finds a value by column name, so a column and its QFETCH
// must agree in name and type. Today and "now" are passed in as fixed values, which keeps the
// results independent of the clock.
class TestFilesLogic final : public QObject
{
    Q_OBJECT

private slots:
    void months_data();
    void months();
    void monthLabels_data();
    void monthLabels();
    void loads_data();
    void loads();
    void openByLines_data();
    void openByLines();
    void renamedName_data();
    void renamedName();
};

void TestFilesLogic::months_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("current");
    QTest::addColumn<Dates>("others");

    // The other months come oldest first: two back, one back, one ahead. From January 2026 that
    // gives November 2025, December 2025 and February 2026, so the year has to change with the
    // month.
    QTest::newRow("15 January: back into the previous year")
        << QDate(2026, 1, 15) << QDate(2026, 1, 1)
        << Dates{QDate(2025, 11, 1), QDate(2025, 12, 1), QDate(2026, 2, 1)};
    QTest::newRow("1 December: ahead into the next year")
        << QDate(2026, 12, 1) << QDate(2026, 12, 1)
        << Dates{QDate(2026, 10, 1), QDate(2026, 11, 1), QDate(2027, 1, 1)};
    QTest::newRow("31 December") << QDate(2026, 12, 31) << QDate(2026, 12, 1)
                                 << Dates{QDate(2026, 10, 1), QDate(2026, 11, 1), QDate(2027, 1, 1)};
    QTest::newRow("29 February: the day plays no part")
        << QDate(2028, 2, 29) << QDate(2028, 2, 1)
        << Dates{QDate(2027, 12, 1), QDate(2028, 1, 1), QDate(2028, 3, 1)};
    // The 31st has no counterpart in February or April. The expected values are the first days of
    // those months, so a step that spilled over into a neighbouring month would fail here.
    QTest::newRow("31 March, a month whose neighbours are shorter")
        << QDate(2026, 3, 31) << QDate(2026, 3, 1)
        << Dates{QDate(2026, 1, 1), QDate(2026, 2, 1), QDate(2026, 4, 1)};
}

void TestFilesLogic::months()
{
    QFETCH(QDate, today);
    QFETCH(QDate, current);
    QFETCH(Dates, others);
    QCOMPARE(Files::monthOf(today), current);
    const auto offered = Files::otherMonths(today);
    // The offered months are copied into a QList so that they have the column's type. Their order
    // is compared as well as their values.
    QCOMPARE(Dates(offered.begin(), offered.end()), others);
}

void TestFilesLogic::monthLabels_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QDate>("month");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("aktFile");

    QTest::newRow("English") << false << QDate(2026, 1, 1) << u"New file for January 2026"_s
                             << u"Akt 2026-01.xlsx"_s;
    QTest::newRow("Russian, lower-case month")
        << true << QDate(2025, 11, 1) << u"Новый файл за ноябрь 2025"_s << u"Akt 2025-11.xlsx"_s;
    QTest::newRow("Russian December")
        << true << QDate(2026, 12, 1) << u"Новый файл за декабрь 2026"_s << u"Akt 2026-12.xlsx"_s;
}

void TestFilesLogic::monthLabels()
{
    QFETCH(bool, russian);
    QFETCH(QDate, month);
    QFETCH(QString, label);
    QFETCH(QString, aktFile);
    QCOMPARE(Files::newFileLabel(Core::textsFor(russian), month), label);
    // The file names never follow the language.
    QCOMPARE(Service::monthFileName(u"akt"_s, month), aktFile);
}

// A run of load starts and ends; "+" starts one, a name ends one with that list ("a,b", or "" for
// an empty list), "x" ends one with a failure.
void TestFilesLogic::loads_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("noFiles");

    // Without any event the state already counts as loading. That keeps the "no files" text away
    // before the first answer has come.
    QTest::newRow("new list waits for its first load")
        << QStringList{} << true << false << QStringList{} << false;
    // After a failed first load there is still no list (`loaded` is false), yet the "no files"
    // text shows. The next row gives the same text from a list that did arrive and was empty.
    QTest::newRow("first load fails")
        << QStringList{u"+"_s, u"x"_s} << false << false << QStringList{} << true;
    QTest::newRow("empty list") << QStringList{u"+"_s, u""_s} << false << true << QStringList{} << true;
    QTest::newRow("order kept as listed")
        << QStringList{u"+"_s, u"b,c,a"_s} << false << true << QStringList{u"b"_s, u"c"_s, u"a"_s} << false;
    QTest::newRow("failed reload keeps the list") << QStringList{u"+"_s, u"a,b"_s, u"+"_s, u"x"_s} << false
                                                  << true << QStringList{u"a"_s, u"b"_s} << false;
    // Running loads are not counted: after two starts the first end sets `loading` to false,
    // although the second load has not ended.
    QTest::newRow("overlap: first to end clears loading")
        << QStringList{u"+"_s, u"+"_s, u"a"_s} << false << true << QStringList{u"a"_s} << false;
    QTest::newRow("overlap: last to end wins")
        << QStringList{u"+"_s, u"+"_s, u"a"_s, u"b"_s} << false << true << QStringList{u"b"_s} << false;
    QTest::newRow("overlap: a failure ending last keeps the winner")
        << QStringList{u"+"_s, u"+"_s, u"a"_s, u"x"_s} << false << true << QStringList{u"a"_s} << false;
    QTest::newRow("reload running shows the indicator, not the text")
        << QStringList{u"+"_s, u""_s, u"+"_s} << true << true << QStringList{} << false;
}

void TestFilesLogic::loads()
{
    QFETCH(QStringList, events);
    QFETCH(bool, loading);
    QFETCH(bool, loaded);
    QFETCH(QStringList, shown);
    QFETCH(bool, noFiles);

    Files::FileListState state;
    for (const QString &event : events) {
        if (event == u"+") {
            Files::startLoad(state);
        } else if (event == u"x") {
            // A failure is passed as nullopt, which is different from an empty list: the rows
            // above expect it to leave an earlier list in place.
            Files::finishLoad(state, std::nullopt);
        } else {
            QList<Service::CloudFile> files;
            // SkipEmptyParts turns the event "" into no names at all instead of one empty name, so
            // it ends the load with an empty list. "b,c,a" gives three files in that order.
            for (const QString &name : event.split(u',', Qt::SkipEmptyParts))
                files.append(fileNamed(name));
            Files::finishLoad(state, files);
        }
    }
    QCOMPARE(state.loading, loading);
    // Checked apart from the names, because a list that never arrived and an empty one both give
    // no names below.
    QCOMPARE(state.files.has_value(), loaded);
    QStringList names;
    for (const Service::CloudFile &file : state.files.value_or(QList<Service::CloudFile>{}))
        names.append(file.name);
    QCOMPARE(names, shown);
    QCOMPARE(Files::showsNoFiles(state), noFiles);
}

void TestFilesLogic::openByLines_data()
{
    QTest::addColumn<QDateTime>("since");
    QTest::addColumn<QDateTime>("renewed");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    // Must be the same moment as `now` in openByLines(), since the rows count their times back
    // from it.
    const QDateTime now(QDate(2027, 1, 10), QTime(14, 40, 30));
    const auto before = [now](int seconds) { return now.addSecs(-seconds); };
    // 38 minutes before 14:40:30 is 14:02:30, shown as 14:02. The 20 seconds since the last
    // renewal are too short to be mentioned.
    QTest::newRow("renewed just now")
        << before(38 * 60) << before(20) << u"Open by boris since 14:02"_s << u"Открыт у boris с 14:02"_s;
    QTest::newRow("59 s of silence") << before(600) << before(59) << u"Open by boris since 14:30"_s
                                     << u"Открыт у boris с 14:30"_s;
    // The border: 59 seconds of silence say nothing, 60 seconds read as 1 min.
    QTest::newRow("a minute") << before(600) << before(60)
                              << u"Open by boris since 14:30 (not seen for 1 min)"_s
                              << u"Открыт у boris с 14:30 (нет связи 1 мин)"_s;
    // A lock from another day is shown with its date. The 200 seconds of silence are 3 min 20 s
    // and count as 3 whole minutes.
    QTest::newRow("since yesterday") << QDateTime(QDate(2027, 1, 9), QTime(23, 55)) << before(200)
                                     << u"Open by boris since 2027-01-09 23:55 (not seen for 3 min)"_s
                                     << u"Открыт у boris с 2027-01-09 23:55 (нет связи 3 мин)"_s;
    // A server that does not say: the line it always was.
    QTest::newRow("no times") << QDateTime() << QDateTime() << u"Open now by boris"_s
                              << u"Сейчас открыт у boris"_s;
}

void TestFilesLogic::openByLines()
{
    QFETCH(QDateTime, since);
    QFETCH(QDateTime, renewed);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    Service::CloudFile file;
    file.openBy = u"boris"_s;
    file.openSince = since;
    file.lockRenewed = renewed;
    const QDateTime now(QDate(2027, 1, 10), QTime(14, 40, 30));
    QCOMPARE(Files::openByLine(Core::englishTexts(), file, now), english);
    QCOMPARE(Files::openByLine(Core::russianTexts(), file, now), russian);
    // The times are still set here, so this shows that the line depends on a holder: with no name
    // it is empty.
    file.openBy.clear();
    QCOMPARE(Files::openByLine(Core::englishTexts(), file, now), QString());
}

void TestFilesLogic::renamedName_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent"); // empty: nothing is sent

    const QString current = u"Akt 2026-01.xlsx"_s;
    QTest::newRow("unchanged") << current << current << QString();
    QTest::newRow("without the ending") << current << u"Akt 2026-01"_s << QString();
    QTest::newRow("blanks around") << current << u"  Akt 2026-01.xlsx "_s << QString();
    // The ending is compared without regard to case, so this is still the current name. The next
    // row shows that the part before the ending does keep its case.
    QTest::newRow("ending in capitals") << current << u"Akt 2026-01.XLSX"_s << QString();
    QTest::newRow("other case is another name") << current << u"akt 2026-01"_s << u"akt 2026-01.xlsx"_s;
    // The expected name is taken from safeFileName() itself, so the row ties the two functions
    // together without fixing the fallback name here.
    QTest::newRow("empty text") << current << QString() << Service::safeFileName(QString());
    QTest::newRow("cleaned") << current << u"Akt: January"_s << u"Akt_ January.xlsx"_s;
    // Typing back the current name still sends a rename when cleaning changes it: a..b.xlsx
    // becomes a_b.xlsx, which differs from the current name.
    QTest::newRow("current name not clean itself") << u"a..b.xlsx"_s << u"a..b.xlsx"_s << u"a_b.xlsx"_s;
}

void TestFilesLogic::renamedName()
{
    QFETCH(QString, current);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    const std::optional<QString> name = Files::renamedName(current, typed);
    // No value and an empty name look alike after value_or, which fits the column: an empty
    // expected name stands for nothing sent.
    QCOMPARE(name.value_or(QString()), sent);
}

// The guiless main creates no QGuiApplication, so these tests run without a display platform. Code
// that needs widgets or fonts cannot be tested here.
QTEST_GUILESS_MAIN(TestFilesLogic)
#include "tst_files_logic.moc"
