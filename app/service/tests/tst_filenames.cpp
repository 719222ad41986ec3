// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/service/filenames.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Pins down how file names are built: cleaning free text into a workbook name, naming a month's
// file by category and date, and naming a template. Each test slot runs once per row of the slot
// with the same name plus _data, fetching the columns by their names. Most cleaning rows fix one
// exact result, while a second table checks only the properties that hold for difficult input.
class TestFileNames final : public QObject
{
    Q_OBJECT

private slots:
    void safeFileName_data();
    void safeFileName();
    void safeFileNameIsAlwaysAcceptable_data();
    void safeFileNameIsAlwaysAcceptable();
    void monthFileName_data();
    void monthFileName();
    void templateName_data();
    void templateName();
};

void TestFileNames::safeFileName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks around, ending kept")
        << u" Отчёт 2026-03-05 14-07-09.xlsx "_s << u"Отчёт 2026-03-05 14-07-09.xlsx"_s;
    QTest::newRow("ending in capitals") << u"Book.XLSX"_s << u"Book.xlsx"_s;
    // Only the last ending is taken off before a new one is added, so the inner ".xlsx" stays as
    // part of the stem.
    QTest::newRow("one ending removed") << u"a.xlsx.xlsx"_s << u"a.xlsx.xlsx"_s;
    QTest::newRow("colon and slash") << u"Menu: March/April"_s << u"Menu_ March_April.xlsx"_s;
    QTest::newRow("numero sign") << u"Остаток (копия) №2"_s << u"Остаток (копия) _2.xlsx"_s;
    QTest::newRow("percent") << u"Итого 50%"_s << u"Итого 50_.xlsx"_s;
    // A run of two or more dots turns into a single underscore, whatever its length.
    QTest::newRow("runs of dots") << u"a..b...c"_s << u"a_b_c.xlsx"_s;
    QTest::newRow("dots at the ends") << u"..report..v2.."_s << u"_report_v2_.xlsx"_s;
    QTest::newRow("only dots") << u"..."_s << u"_.xlsx"_s;
    // Trimming leaves one dot, which is no run and is dropped from the end; the empty stem then
    // falls back to "file".
    QTest::newRow("nothing left") << u" . "_s << u"file.xlsx"_s;
    QTest::newRow("tab") << u"a\tb"_s << u"a_b.xlsx"_s;
    // The stem is limited to 140 UTF-16 units, and the ending comes on top.
    QTest::newRow("too long") << QString(200, u'x') << QString(140, u'x') + u".xlsx"_s;
    // The input has 141 units. Cutting at 140 leaves a blank at the end, so trimming has to happen
    // again after the cut.
    QTest::newRow("cut, then trailing blank")
        << QString(139, u'a') + u" b"_s << QString(139, u'a') + u".xlsx"_s;

    QTest::newRow("empty") << QString() << u"file.xlsx"_s;
    QTest::newRow("only the ending") << u".xlsx"_s << u"file.xlsx"_s;
    QTest::newRow("byte-order mark and no-break space trimmed")
        << u"\uFEFF\u00A0Plan\u00A0\uFEFF"_s << u"Plan.xlsx"_s;
    QTest::newRow("no-break space inside replaced") << u"a\u00A0b"_s << u"a_b.xlsx"_s;
    // Each control character gets its own underscore, so the pair \r\n yields two.
    QTest::newRow("line break") << u"a\nb\r\nc"_s << u"a_b__c.xlsx"_s;
    QTest::newRow("comma, brackets, dash, underscore kept")
        << u"Akt, (old) - v_2"_s << u"Akt, (old) - v_2.xlsx"_s;
    // Two runs of dots and two backslashes make the four leading underscores; the slash makes the
    // last one.
    QTest::newRow("path separators") << u"..\\..\\etc/passwd"_s << u"____etc_passwd.xlsx"_s;
    QTest::newRow("other numbers kept") << u"½ Ⅻ ²"_s << u"½ Ⅻ ².xlsx"_s;
    QTest::newRow("combining mark replaced") << u"e\u0301"_s << u"e_.xlsx"_s;
    QTest::newRow("symbols replaced") << u"a+b=c €5"_s << u"a_b_c _5.xlsx"_s;
    QTest::newRow("letter outside the BMP kept") << u"\U0001D400x"_s << u"\U0001D400x.xlsx"_s;
    // The emoji takes two UTF-16 units but gives one underscore, so replacement goes by code
    // point.
    QTest::newRow("emoji is one character") << u"a\U0001F600b"_s << u"a_b.xlsx"_s;
    QTest::newRow("lone surrogate replaced") << u"a"_s + QChar(0xD800) + u"b"_s << u"a_b.xlsx"_s;
    QTest::newRow("ending compared after trimming") << u"x.Xlsx  "_s << u"x.xlsx"_s;
    // Removing the ending leaves "Report.", whose single dot is trimmed. Replacing runs of dots
    // first would have spoiled the ending.
    QTest::newRow("dots before the ending") << u"Report..xlsx"_s << u"Report.xlsx"_s;
    // 139 letters and a surrogate pair make 141 units. A cut at 140 would keep half the pair, so
    // the whole character goes.
    QTest::newRow("cut never splits a pair")
        << QString(139, u'a') + u"\U0001D400"_s << QString(139, u'a') + u".xlsx"_s;
    QTest::newRow("pair that fits is kept")
        << QString(138, u'a') + u"\U0001D400"_s << QString(138, u'a') + u"\U0001D400.xlsx"_s;
}

void TestFileNames::safeFileName()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(Service::safeFileName(input), expected);
}

// Whatever goes in, the result is well-formed text the service's naming rule accepts.
void TestFileNames::safeFileNameIsAlwaysAcceptable_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("long emoji") << (u"\U0001F600"_s).repeated(300);
    // One copy is 6 units, so 23 copies fill 138 and a plain cut at 140 would end on the dot of
    // the next copy.
    QTest::newRow("long mixed") << (u"ё. \U0001D400,"_s).repeated(60);
    // The length is passed because the text begins with a NUL, which would otherwise end it at
    // once.
    QTest::newRow("control characters") << QString::fromUtf16(u"\0\x01\x7f\u200B", 4);
}

void TestFileNames::safeFileNameIsAlwaysAcceptable()
{
    QFETCH(QString, input);
    const QString result = Service::safeFileName(input);
    QVERIFY(result.endsWith(u".xlsx"_s));
    // 140 units of stem and 5 of ending.
    QVERIFY(result.size() <= 145);
    QVERIFY(result.isValidUtf16());
    // The ending was verified above, so chopping 5 units leaves exactly the stem.
    const QString stem = result.chopped(5);
    QVERIFY(!stem.isEmpty());
    QVERIFY(!stem.startsWith(u'.') && !stem.startsWith(u' '));
    QVERIFY(!stem.endsWith(u'.') && !stem.endsWith(u' '));
    QVERIFY(!stem.contains(u".."_s));
}

void TestFileNames::monthFileName_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("expected");
    // The day plays no part: the 17th and the 1st give the same name.
    QTest::newRow("akt, March") << u"akt"_s << QDate(2026, 3, 17) << u"Akt 2026-03.xlsx"_s;
    QTest::newRow("akt, first day") << u"akt"_s << QDate(2026, 3, 1) << u"Akt 2026-03.xlsx"_s;
    QTest::newRow("ostatok, December") << u"ostatok"_s << QDate(2025, 12, 31) << u"Leftover 2025-12.xlsx"_s;
    // Every category here other than the exact "akt" takes the "Leftover" prefix, even one with
    // templates of its own such as "menu".
    QTest::newRow("other category") << u"menu"_s << QDate(2026, 1, 5) << u"Leftover 2026-01.xlsx"_s;
    QTest::newRow("akt compared exactly") << u"Akt"_s << QDate(2026, 3, 5) << u"Leftover 2026-03.xlsx"_s;
}

void TestFileNames::monthFileName()
{
    QFETCH(QString, category);
    QFETCH(QDate, date);
    QFETCH(QString, expected);
    QCOMPARE(Service::monthFileName(category, date), expected);
}

void TestFileNames::templateName_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("expected");
    QTest::newRow("akt") << u"akt"_s << u"akt.xlsx"_s;
    QTest::newRow("ostatok") << u"ostatok"_s << u"ostatok.xlsx"_s;
    QTest::newRow("menu") << u"menu"_s << u"menu.xlsx"_s;
}

void TestFileNames::templateName()
{
    QFETCH(QString, category);
    QFETCH(QString, expected);
    QCOMPARE(Service::templateName(category), expected);
}

// Runs the tests under a QCoreApplication, without a display. The moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
