// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Which blank templates count as uploaded, and which files may become one.
#include "app/calculation/tests/testworkbooks.h"
#include "app/core/apptexts.h"
#include "app/service/cloudtypes.h"
#include "app/settings/blanktemplates.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Checks two rules about blank templates from tables of rows: which listed file names count as
// uploaded, and which bytes are accepted as a workbook. QtTest runs each _data slot first and then
// its test once per row. Both rules are called directly as functions, with no server and no
// window, so a failure here points at the rule and not at the page that uses it.
class TestBlankTemplates : public QObject
{
    Q_OBJECT

private slots:
    void uploadedByExactName_data();
    void uploadedByExactName();
    void workbookProblem_data();
    void workbookProblem();
};

void TestBlankTemplates::uploadedByExactName_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("uploaded"); // kinds, in display order
    QTest::newRow("nothing listed") << QStringList() << QStringList();
    QTest::newRow("all three") << QStringList{u"ostatok.xlsx"_s, u"menu.xlsx"_s, u"akt.xlsx"_s}
                               << QStringList{u"menu"_s, u"akt"_s, u"ostatok"_s};
    // The comparison respects case, so of these three names only ostatok.xlsx matches.
    QTest::newRow("other case does not count")
        << QStringList{u"Menu.xlsx"_s, u"AKT.xlsx"_s, u"ostatok.xlsx"_s} << QStringList{u"ostatok"_s};
    // Each near miss differs in one way: something after .xlsx, a date in the stem, .xls, a
    // leading space. Only the exact akt.xlsx counts.
    QTest::newRow("other files are ignored") << QStringList{u"akt.xlsx.bak"_s, u"akt 2026-03.xlsx"_s,
                                                            u"menu.xls"_s, u" menu.xlsx"_s, u"akt.xlsx"_s}
                                             << QStringList{u"akt"_s};
}

void TestBlankTemplates::uploadedByExactName()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, uploaded);
    QList<Service::CloudFile> files;
    for (const QString &name : listed) {
        Service::CloudFile file;
        file.name = name;
        files.append(file);
    }
    const QSet<QString> names = Settings::fileNames(files);
    QStringList found;
    // Walks the kinds in their display order, so files listed as ostatok, menu, akt are still
    // found as menu, akt, ostatok.
    for (QLatin1StringView kind : Settings::templateKinds)
        if (Settings::isUploaded(names, kind))
            found.append(kind);
    QCOMPARE(found, uploaded);
}

void TestBlankTemplates::workbookProblem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem"); // how the description starts; empty: none
    const QByteArray workbook = TestWorkbooks::workbookWithSheets(
        {{u"Menu"_s, {{u"Item"_s, u"Product"_s, u"Amount"_s}, {u"Борщ"_s, u"свёкла"_s, 0.2}}},
         {u"Notes"_s, {{u"kept as it is"_s}}}});
    QTest::newRow("a workbook") << workbook << QString();
    QTest::newRow("a blank workbook") << TestWorkbooks::workbook({}) << QString();
    QTest::newRow("text named .xlsx") << QByteArray("Item;Product;Amount\n") << u"Excel format unsupported"_s;
    QTest::newRow("empty file") << QByteArray() << u"Excel format unsupported"_s;
    // Half an archive still begins like a workbook but has lost its end, so it must be called
    // corrupted and not an unsupported format.
    QTest::newRow("cut short")
        << workbook.left(workbook.size() / 2)
        << u"Corrupted Excel file. The ZIP archive or one of its parts cannot be unpacked."_s;
}

void TestBlankTemplates::workbookProblem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    const std::optional<QString> found = Settings::workbookProblem(bytes, Core::englishTexts());
    if (problem.isEmpty()) {
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
        return;
    }
    // Stops the test on an empty optional, which the next line would dereference.
    QVERIFY(found);
    QVERIFY2(found->startsWith(problem), qPrintable(*found));
}

QTEST_APPLESS_MAIN(TestBlankTemplates)
#include "tst_blanktemplates.moc"
