// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/tests/testworkbooks.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestWorkbooks;

namespace {

// Tests the command-line calculator from outside: fixture workbooks are written to one temporary
// directory, the program runs as a child process, and its exit code, both output streams and the
// report workbook are compared with exact expectations. The test methods build an argument list,
// pass it to runCalc, and read the report's sheet titles back through sheetTitles. They share the
// directory and the workbooks that initTestCase puts there, so that slot must succeed first and
// later tests must leave those files unchanged. Across the tests, exit code 0 goes with a written
// report, 1 with a file that can't be read or written, and 2 with arguments that are refused.
struct Run
{
    // Stays at -1 when the program didn't start, crashed or timed out, so it matches none of the
    // codes the tests expect (0, 1 and 2).
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the child process ends, then decodes both streams as UTF-8, which the Cyrillic
// output and paths depend on. The program to start is the string in the KORVANE_CALC macro, set by
// the build.
Run runCalc(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(KORVANE_CALC), args);
    // The limit is in milliseconds, so two minutes. A failed start also makes waitForFinished
    // return false, and a crash is caught by exitStatus, because exitCode means nothing after one.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Must return void, since QVERIFY and QCOMPARE leave the function with a bare return when they
// fail. The file is closed when the function returns, so the bytes are on disk before a child
// process opens it.
void save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives the titles in the order dump lists the sheets. A report that is missing or can't be opened
// gives an empty list, which then fails the caller's comparison.
QStringList sheetTitles(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList titles;
    for (const QJsonValue sheet : dump(file.readAll())[u"sheets"_s].toArray())
        titles.append(sheet[u"title"_s].toString());
    return titles;
}

} // namespace

// Qt Test runs the private slots in the order declared here, and calls a slot ending in _data
// first to supply the rows for the slot of the same name.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void calculatesAndPrints_data();
    void calculatesAndPrints();
    void unreadableFiles_data();
    void unreadableFiles();
    void usageErrors_data();
    void usageErrors();
    void reportOverAnInput_data();
    void reportOverAnInput();
    void reportNotWritable();
    void unicodePaths();
    void printsWhatTheDifferencesCost();
    void warnsOfAnEmptyAktOfAnotherMonth_data();
    void warnsOfAnEmptyAktOfAnotherMonth();

private:
    // Only joins the name to the directory: "./" and "../" parts stay as written, which
    // reportOverAnInput needs for its alternative spellings.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The Leftover and the Menu are always the shared fixtures; only the Akt and the report vary.
    // Callers append further options at the end.
    QStringList args(const QString &akt, const QString &out) const
    {
        return {u"--akt"_s,           path(akt),  u"--leftover"_s, path(u"leftover.xlsx"_s), u"--menu"_s,
                path(u"menu.xlsx"_s), u"--out"_s, path(out)};
    }

    // Lives as long as the test object and deletes its contents when destroyed, so reports from
    // earlier tests stay beside the fixtures during the run. Each test therefore needs its own
    // report name.
    QTemporaryDir m_dir;
};

void TestCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // "Burger" and "burger" differ only in case and are summed to 12, which the Menu's "BURGER"
    // also matches. Tea has no Menu row. The Soup quantity is text with a unit and sits in cell
    // B5, the cell named by the data check.
    save(path(u"akt.xlsx"_s), workbook({{u"Item"_s, u"Qty"_s},
                                        {u"Burger"_s, 10},
                                        {u"Tea"_s, 3},
                                        {u"burger"_s, 2},
                                        {u"Soup"_s, u"2 шт"_s}}));
    save(path(u"leftover.xlsx"_s),
         workbook({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s}, {u"Beef"_s, 3, 0.5, 1}}));
    save(path(u"menu.xlsx"_s),
         workbook({{u"Menu"_s, u"Bun"_s, u"Beef"_s}, {u"BURGER"_s, 1, 0.15}, {u"Soup"_s, 0, 0.3}}));
    // Plain text under an .xlsx name, so the content is what gets refused and not the extension.
    save(path(u"notes.xlsx"_s), QByteArray("Burger;10\n"));
}

void TestCli::calculatesAndPrints_data()
{
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<QStringList>("expectedSheets");

    // Beef sold is 12 burgers × 0.15 = 1.80, with Soup adding 0 × 0.3. The stock should be 3 + 1 -
    // 1.80 = 2.20, but 0.50 is left, so the difference is 0.50 - 2.20 = -1.70. Bun isn't in the
    // Leftover and counts as 0 there: 12 sold from nothing gives 0 - (0 + 0 - 12) = 12.
    QTest::newRow("English")
        << QStringList{}
        << QStringList{u"Product  Start  Bought  Sold   End  Difference"_s,
                       u"Beef         3       1  1.80  0.50       -1.70"_s,
                       u"Bun          0       0    12     0          12"_s, u"Not in Menu: Tea"_s, u""_s,
                       u"Data check:"_s,
                       // The Calculation page's own sentence: one catalogue for both.
                       u"  Akt B5: \u201C2 шт\u201D is not a plain number (a number with a unit or text), so it counts as 0."_s}
        << QStringList{u"Total"_s, u"Not in Menu"_s};
    // The language changes the sentences, the column headings with their widths, and the sheet
    // titles. Product names and numbers stay the same, including the decimal point.
    QTest::newRow("Russian")
        << QStringList{u"--lang"_s, u"ru"_s}
        << QStringList{u"Продукт  Начало  Куплено  Продано  Конец  Разница"_s,
                       u"Beef          3        1     1.80   0.50    -1.70"_s,
                       u"Bun           0        0       12      0       12"_s,
                       u"Нет в меню: Tea"_s,
                       u""_s,
                       u"Проверка данных:"_s,
                       u"  Акт B5: «2 шт» — не число (число с единицей измерения или текстом), поэтому считается равным 0."_s}
        << QStringList{u"Итого"_s, u"Нет в меню"_s};
}

void TestCli::calculatesAndPrints()
{
    QFETCH(QStringList, extraArgs);
    QFETCH(QStringList, expectedLines);
    QFETCH(QStringList, expectedSheets);
    // The row's tag goes into the name, as in report-English.xlsx, so one row can't pass on a
    // report written by another.
    const QString report = u"report-%1.xlsx"_s.arg(QString::fromUtf8(QTest::currentDataTag()));
    const Run run = runCalc(args(u"akt.xlsx"_s, report) + extraArgs);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // The output is taken apart from the end: the empty string after the final newline, the line
    // ending with the report's path, then a blank line. What remains must equal the expected lines
    // exactly, column spacing included.
    QStringList lines = run.out.split(u'\n');
    QCOMPARE(lines.takeLast(), QString());
    QVERIFY2(lines.takeLast().endsWith(path(report)), qPrintable(run.out));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines, expectedLines);
    QCOMPARE(sheetTitles(path(report)), expectedSheets);
}

void TestCli::unreadableFiles_data()
{
    QTest::addColumn<QString>("akt");
    QTest::addColumn<QString>("expectedError");
    QTest::newRow("not a workbook")
        << u"notes.xlsx"_s
        << u"Could not read the files: Excel format unsupported. Only .xlsx files are supported"_s;
    // %1 stands for the full path, known only once the temporary directory exists. The text stops
    // after the colon because the reason that follows isn't pinned down.
    QTest::newRow("missing file") << u"absent.xlsx"_s << u"Could not read the files: %1: "_s;
}

void TestCli::unreadableFiles()
{
    QFETCH(QString, akt);
    QFETCH(QString, expectedError);
    const Run run = runCalc(args(akt, u"never.xlsx"_s));
    QCOMPARE(run.exitCode, 1);
    // The row without a placeholder skips arg, which would print a warning when there is no %1 to
    // replace.
    const QString expected = expectedError.contains(u"%1"_s) ? expectedError.arg(path(akt)) : expectedError;
    QVERIFY2(run.err.startsWith(expected), qPrintable(run.err));
    QCOMPARE(run.out, QString());
    // A failed read must leave no report behind. This holds only while no other test writes
    // never.xlsx.
    QVERIFY(!QFile::exists(path(u"never.xlsx"_s)));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    // None of these files exist. Exit code 2 instead of 1 therefore also shows that the arguments
    // are judged before any file is opened.
    const QStringList all{u"--akt"_s,  u"a.xlsx"_s, u"--leftover"_s, u"l.xlsx"_s,
                          u"--menu"_s, u"m.xlsx"_s, u"--out"_s,      u"r.xlsx"_s};
    QTest::newRow("nothing") << QStringList{} << u"--akt is missing"_s;
    // The first six entries are three options with their values, which leaves out --out and
    // r.xlsx.
    QTest::newRow("no report") << all.mid(0, 6) << u"--out is missing"_s;
    QTest::newRow("unknown language")
        << all + QStringList{u"--lang"_s, u"de"_s} << u"--lang must be en or ru, not 'de'"_s;
    QTest::newRow("unknown argument") << all + QStringList{u"extra"_s} << u"unknown argument 'extra'"_s;
    QTest::newRow("value missing") << QStringList{u"--akt"_s} << u"--akt needs a value"_s;
    // The repeat uses the --menu=value form, so both spellings must count as the same option.
    QTest::newRow("given twice") << all + QStringList{u"--menu=x.xlsx"_s} << u"--menu is given twice"_s;
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const Run run = runCalc(arguments);
    QCOMPARE(run.exitCode, 2);
    QStringList lines = run.err.split(u'\n');
    // value() gives an empty string when the line doesn't exist, so short output fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(lines.value(0), u"korvane-calc: "_s + problem);
    QVERIFY(lines.value(1).startsWith(u"Usage: korvane-calc --akt"_s));
}

// A report path that names one of the workbooks, however it is spelt, is refused
// before anything is read or written: the workbook stays as it was.
void TestCli::reportOverAnInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("option");
    QTest::newRow("the Akt") << u"akt.xlsx"_s << u"akt.xlsx"_s << u"--akt"_s;
    QTest::newRow("the Leftover, another spelling")
        << u"leftover.xlsx"_s << u"./sub/../leftover.xlsx"_s << u"--leftover"_s;
    QTest::newRow("the Menu, a relative spelling") << u"menu.xlsx"_s << u"sub/../menu.xlsx"_s << u"--menu"_s;
}

void TestCli::reportOverAnInput()
{
    QFETCH(QString, input);
    QFETCH(QString, out);
    QFETCH(QString, option);
    // The folder has to exist for "sub/.." to resolve on file systems that look up each part of a
    // path. mkpath also succeeds when an earlier row has already made it.
    QVERIFY(QDir(m_dir.path()).mkpath(u"sub"_s));
    QFile file(path(input));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed so that the test holds no handle while the program runs; opening it again below reads
    // from the start.
    file.close();
    const Run run = runCalc(args(u"akt.xlsx"_s, out));
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err.split(u'\n').value(0),
             u"korvane-calc: --out names the same file as %1; the report would replace it"_s.arg(option));
    QCOMPARE(run.out, QString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// The folder is never created, so the inputs are read normally and only writing the report fails.
// That gives exit code 1, not the 2 of a refused argument.
void TestCli::reportNotWritable()
{
    const Run run = runCalc(args(u"akt.xlsx"_s, u"no-such-folder/report.xlsx"_s));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(u"Could not write the report: "_s + path(u"no-such-folder/report.xlsx"_s)),
             qPrintable(run.err));
}

// Cyrillic letters and spaces must survive in both directions: the Akt's name when reading and the
// report's name when writing.
void TestCli::unicodePaths()
{
    QVERIFY(QFile::copy(path(u"akt.xlsx"_s), path(u"Акт 2026-03.xlsx"_s)));
    const Run run = runCalc(args(u"Акт 2026-03.xlsx"_s, u"Отчёт 2026-03-05 14-07-09.xlsx"_s));
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sheetTitles(path(u"Отчёт 2026-03-05 14-07-09.xlsx"_s)),
             (QStringList{u"Total"_s, u"Not in Menu"_s}));
}

// With a price column the totals follow the table, then the count of products without a price
// (here Bun, which only the Menu names).
void TestCli::printsWhatTheDifferencesCost()
{
    // The price heading is Russian among English ones, and Salt's price is text with a decimal
    // comma, which must be read as 0.5.
    save(path(u"priced.xlsx"_s), workbook({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s, u"Цена"_s},
                                           {u"Beef"_s, 3, 0.5, 1, 10},
                                           {u"Salt"_s, 1, 2, 0, u"0,5"_s}}));
    const Run run = runCalc({u"--akt"_s, path(u"akt.xlsx"_s), u"--leftover"_s, path(u"priced.xlsx"_s),
                             u"--menu"_s, path(u"menu.xlsx"_s), u"--out"_s, path(u"priced-report.xlsx"_s)});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // Beef costs -1.70 × 10 = -17. Salt has 2 left where 1 + 0 - 0 = 1 was expected, so its
    // surplus is 1 × 0.5 = 0.50. The net is -17 + 0.50 = -16.50.
    const QString expected = u"Not in Menu: Tea\n\nShortage value: -17\nSurplus value: 0.50\nNet value: "
                             u"-16.50\n1 product has no price\n\nData check:"_s;
    QVERIFY2(run.out.contains(expected), qPrintable(run.out));
    // The Summary sheet comes with the prices; the runs without a price column expect only the
    // first two sheets.
    QCOMPARE(sheetTitles(path(u"priced-report.xlsx"_s)),
             (QStringList{u"Total"_s, u"Not in Menu"_s, u"Summary"_s}));
}

// The same sentences as the Calculation page's, the months read from the files' names.
void TestCli::warnsOfAnEmptyAktOfAnotherMonth_data()
{
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::newRow("English") << QStringList{}
                             << QStringList{
                                    u"Data check:"_s,
                                    u"  The Akt is for January 2027 and the Leftover for December 2026; "
                                    u"both are usually of the same month."_s,
                                    u"  Akt: there are no sales rows under the header, so nothing "
                                    u"counts as sold. Check that the right Akt was chosen."_s};
    QTest::newRow("Russian") << QStringList{u"--lang"_s, u"ru"_s}
                             << QStringList{u"Проверка данных:"_s,
                                            u"  Акт за январь 2027, а остаток за декабрь 2026; обычно оба за "
                                            u"один месяц."_s,
                                            u"  Акт: под заголовком нет строк продаж, поэтому ничего не "
                                            u"считается проданным. Проверьте, тот ли акт выбран."_s};
}

void TestCli::warnsOfAnEmptyAktOfAnotherMonth()
{
    QFETCH(QStringList, extraArgs);
    QFETCH(QStringList, expectedLines);
    // A header row alone: the file is readable but has no sales, so the run warns and still exits
    // with 0.
    save(path(u"Akt 2027-01.xlsx"_s), workbook({{u"Item"_s, u"Qty"_s}}));
    save(path(u"Leftover 2026-12.xlsx"_s),
         workbook({{u"Product"_s, u"Start"_s, u"End"_s, u"Bought"_s}, {u"Beef"_s, 3, 0.5, 1}}));
    const QStringList args{
        u"--akt"_s,  path(u"Akt 2027-01.xlsx"_s), u"--leftover"_s, path(u"Leftover 2026-12.xlsx"_s),
        u"--menu"_s, path(u"menu.xlsx"_s),        u"--out"_s,      path(u"empty-akt.xlsx"_s)};
    const Run run = runCalc(args + extraArgs);
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n');
    const qsizetype at = lines.indexOf(expectedLines.first());
    // indexOf gives -1 when the heading is missing. Position 0 is refused too, because the table
    // has to come before the data check.
    QVERIFY2(at > 0, qPrintable(run.out));
    // Compares the heading and the lines right after it, so both warnings must appear in this
    // order with nothing between them.
    QCOMPARE(lines.mid(at, expectedLines.size()), expectedLines);
}

// Supplies a main without a GUI application, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
