// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// How the two local paths of the settings page are stored and shown, in both path styles.
#include "app/settings/localpaths.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Settings::PathStyle;

// Checks, from tables of rows, how a chosen path is turned into the stored one and how a stored
// path is shown. The path style is a column of each row and an argument of each function, so the
// Windows and Posix rules are both tested on whichever system runs the test. The functions work on
// strings alone, and the paths in the rows need not exist.
class TestLocalPaths : public QObject
{
    Q_OBJECT

private slots:
    void folderToStore_data();
    void folderToStore();
    void emptyFileToStore_data();
    void emptyFileToStore();
    void shownFileName_data();
    void shownFileName();
};

void TestLocalPaths::folderToStore_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("stored");
    const PathStyle win = PathStyle::Windows;
    const PathStyle posix = PathStyle::Posix;
    QTest::newRow("win: trailing backslash") << win << u"D:\\Reports\\"_s << u"D:\\Reports"_s;
    QTest::newRow("win: chooser slashes") << win << u"D:/Reports/"_s << u"D:\\Reports"_s;
    QTest::newRow("win: several trailing") << win << u"D:\\Reports\\\\\\"_s << u"D:\\Reports"_s;
    // A drive root keeps its separator: D: alone means the current directory of that drive, not
    // its root.
    QTest::newRow("win: drive root stays") << win << u"D:\\"_s << u"D:\\"_s;
    QTest::newRow("win: drive root from chooser") << win << u"D:/"_s << u"D:\\"_s;
    // Stripping stops at three characters: this path has four, loses one backslash and ends as the
    // root.
    QTest::newRow("win: four characters lose one") << win << u"D:\\\\"_s << u"D:\\"_s;
    // The two leading backslashes mark a network share and stay; the trailing one goes.
    QTest::newRow("win: share") << win << u"\\\\nas\\reports\\"_s << u"\\\\nas\\reports"_s;
    QTest::newRow("win: nothing to strip")
        << win << u"C:\\Users\\anna\\Отчёты"_s << u"C:\\Users\\anna\\Отчёты"_s;
    QTest::newRow("posix: trailing slash") << posix << u"/home/anna/Reports/"_s << u"/home/anna/Reports"_s;
    QTest::newRow("posix: several trailing") << posix << u"/srv/reports///"_s << u"/srv/reports"_s;
    QTest::newRow("posix: root stays") << posix << u"/"_s << u"/"_s;
    // One slash is left over, so the root does not turn into an empty string.
    QTest::newRow("posix: double root") << posix << u"//"_s << u"/"_s;
    // On Posix a backslash is a legal character in a name, so it is neither stripped nor
    // converted.
    QTest::newRow("posix: backslash is part of a name") << posix << u"/srv/a\\"_s << u"/srv/a\\"_s;
    QTest::newRow("posix: nothing to strip") << posix << u"/home/anna"_s << u"/home/anna"_s;
}

void TestLocalPaths::folderToStore()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, chosen);
    QFETCH(QString, stored);
    QCOMPARE(Settings::folderToStore(chosen, style), stored);
}

void TestLocalPaths::emptyFileToStore_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("stored");
    QTest::newRow("win: chooser slashes")
        << PathStyle::Windows << u"C:/Blanks/Report.xlsx"_s << u"C:\\Blanks\\Report.xlsx"_s;
    QTest::newRow("posix: as chosen")
        << PathStyle::Posix << u"/home/anna/Blank.xlsx"_s << u"/home/anna/Blank.xlsx"_s;
}

void TestLocalPaths::emptyFileToStore()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, chosen);
    QFETCH(QString, stored);
    QCOMPARE(Settings::emptyFileToStore(chosen, style), stored);
}

void TestLocalPaths::shownFileName_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<std::optional<QString>>("path");
    QTest::addColumn<QString>("shown");
    const PathStyle win = PathStyle::Windows;
    const PathStyle posix = PathStyle::Posix;
    QTest::newRow("win: after the last backslash")
        << win << std::optional(u"C:\\Blanks\\Report.xlsx"_s) << u"Report.xlsx"_s;
    // In Windows style only a backslash separates, so this path is shown whole. It is the reason
    // emptyFileToStore() has to turn the chooser's slashes into backslashes.
    QTest::newRow("win: slashes do not split")
        << win << std::optional(u"C:/Blanks/Report.xlsx"_s) << u"C:/Blanks/Report.xlsx"_s;
    QTest::newRow("win: no separator") << win << std::optional(u"Report.xlsx"_s) << u"Report.xlsx"_s;
    // An absent path is shown as an empty text.
    QTest::newRow("win: nothing stored") << win << std::optional<QString>() << QString();
    QTest::newRow("posix: after the last slash")
        << posix << std::optional(u"/home/anna/Пустой.xlsx"_s) << u"Пустой.xlsx"_s;
    QTest::newRow("posix: a Windows path")
        << posix << std::optional(u"C:\\Blanks\\Report.xlsx"_s) << u"Report.xlsx"_s;
    // In Posix style both separators count and the later one decides: the last slash is at index 4
    // and the backslash at index 6, so b.xlsx remains.
    QTest::newRow("posix: the later separator wins")
        << posix << std::optional(u"/srv/a\\b.xlsx"_s) << u"b.xlsx"_s;
    QTest::newRow("posix: no separator") << posix << std::optional(u"Blank.xlsx"_s) << u"Blank.xlsx"_s;
    QTest::newRow("posix: nothing stored") << posix << std::optional<QString>() << QString();
}

void TestLocalPaths::shownFileName()
{
    QFETCH(PathStyle, style);
    QFETCH(std::optional<QString>, path);
    QFETCH(QString, shown);
    QCOMPARE(Settings::shownFileName(path, style), shown);
}

QTEST_APPLESS_MAIN(TestLocalPaths)
#include "tst_localpaths.moc"
