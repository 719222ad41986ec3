// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The editing session without widgets: cell texts, the grid's size rules, typed texts, clipboard
// blocks and what a save leaves unsaved.
#include "app/editor/celltext.h"
#include "app/editor/sheetmodel.h"
#include "app/editor/sheetsession.h"
#include "app/editor/tabtext.h"
#include "app/testsupport/taskwait.h"
#include "xlsx/workbook.h"

#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using Grid = QList<QStringList>;

// A workbook whose first sheet holds the texts given, row by row ("" stores nothing there).
std::unique_ptr<xlsx::Workbook> bookWith(const Grid &rows)
{
    auto book = std::make_unique<xlsx::Workbook>(xlsx::Workbook::createNew());
    xlsx::Sheet &sheet = book->sheet(0);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                sheet.setText(std::uint32_t(r), std::uint32_t(c), rows[r][c].toStdString());
    return book;
}

// What the grid shows, row by row.
Grid shown(const QAbstractItemModel &model)
{
    Grid rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row.append(model.index(r, c).data().toString());
        rows.append(row);
    }
    return rows;
}

} // namespace

class TestSheetModel : public QObject
{
    Q_OBJECT

private slots:
    void cellText();
    void columnNames();
    void structure_data();
    void structure();
    void typedTextStaysUntilRestart();
    void storedValueIsTheTypedOne();
    void itemModelContract();
    void tabText_data();
    void tabText();
    void pasteGrowsTheGrid();
    void editsDuringASaveStayUnsaved();
    void undoDuringASave();
    void emptyingABlock();
    void sheetSwitchKeepsEdits();
    void changesWaitForTheWriter();
    void saveOfAReplacedWorkbook();
    void refusals();
    void copyName_data();
    void copyName();
};

void TestSheetModel::cellText()
{
    using V = std::optional<xlsx::CellValue>;
    const std::pair<V, QString> cases[] = {
        {V(), QString()},
        {V(xlsx::Formula{"A1+B1"}), u"=A1+B1"_s},
        {V(3.0), u"3"_s},
        {V(-0.0), u"0"_s},
        {V(1.5), u"1.5"_s},
        // A recipe quantity shows, edits and copies as the value it is, never rounded.
        {V(0.018), u"0.018"_s},
        {V(0.004), u"0.004"_s},
        {V(1234.5678), u"1234.5678"_s},
        {V(0.1 + 0.2), u"0.30000000000000004"_s},
        {V(-2.5e-7), u"-0.00000025"_s},
        {V(1e16), u"10000000000000000"_s},
        {V(std::int64_t(-7)), u"-7"_s},
        {V(std::numeric_limits<std::int64_t>::max()), u"9223372036854775807"_s},
        {V(std::string(" Картофель ")), u" Картофель "_s},
        {V(true), u"true"_s},
        {V(false), u"false"_s},
        {V(xlsx::Date{2026, 3, 15}), u"2026-03-15T00:00:00.000Z"_s},
        {V(xlsx::Time{9, 5, 7}), u"09:05:07"_s},
        {V(xlsx::DateTime{2026, 3, 15, 14, 30, 5, 250, 0}), u"2026-03-15T14:30:05.250Z"_s},
        {V(xlsx::DateTime{2026, 3, 15, 14, 30, 5, 250, 7}), u"2026-03-15T14:30:05.250007Z"_s},
    };
    for (const auto &[value, text] : cases)
        QCOMPARE(Editor::cellText(value), text);
}

void TestSheetModel::columnNames()
{
    const std::pair<int, const char *> cases[] = {{0, "A"},    {25, "Z"},    {26, "AA"},
                                                  {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto &[column, letters] : cases)
        QCOMPARE(Editor::columnName(column), QString::fromLatin1(letters));
}

// Each structural change on a starting grid, and the grid shown afterwards.
void TestSheetModel::structure_data()
{
    QTest::addColumn<Grid>("start");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("at");
    QTest::addColumn<Grid>("after");
    const Grid three{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}, {u"e"_s, u"f"_s}};
    QTest::newRow("empty sheet shows one cell") << Grid() << u"none"_s << 0 << Grid{{u""_s}};
    QTest::newRow("add row to empty") << Grid() << u"addRow"_s << 0 << Grid{{u""_s}, {u""_s}};
    QTest::newRow("add column to empty") << Grid() << u"addColumn"_s << 0 << Grid{{u""_s, u""_s}};
    QTest::newRow("insert row in empty keeps one row") << Grid() << u"insertRow"_s << 0 << Grid{{u""_s}};
    QTest::newRow("delete only row of empty") << Grid() << u"deleteRow"_s << 0 << Grid{{u""_s}};
    QTest::newRow("insert above last row")
        << three << u"insertRow"_s << 2
        << Grid{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}, {u""_s, u""_s}, {u"e"_s, u"f"_s}};
    QTest::newRow("insert above first row")
        << three << u"insertRow"_s << 0
        << Grid{{u""_s, u""_s}, {u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}, {u"e"_s, u"f"_s}};
    QTest::newRow("delete middle row leaves an empty last one")
        << three << u"deleteRow"_s << 1 << Grid{{u"a"_s, u"b"_s}, {u"e"_s, u"f"_s}, {u""_s, u""_s}};
    QTest::newRow("delete last row shrinks")
        << three << u"deleteRow"_s << 2 << Grid{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}};
    QTest::newRow("insert column left")
        << three << u"insertColumn"_s << 1
        << Grid{{u"a"_s, u""_s, u"b"_s}, {u"c"_s, u""_s, u"d"_s}, {u"e"_s, u""_s, u"f"_s}};
    QTest::newRow("delete first column keeps the count")
        << three << u"deleteColumn"_s << 0 << Grid{{u"b"_s, u""_s}, {u"d"_s, u""_s}, {u"f"_s, u""_s}};
    QTest::newRow("delete last column shrinks")
        << three << u"deleteColumn"_s << 1 << Grid{{u"a"_s}, {u"c"_s}, {u"e"_s}};
    QTest::newRow("add row below") << three << u"addRow"_s << 0
                                   << Grid{{u"a"_s, u"b"_s},
                                           {u"c"_s, u"d"_s},
                                           {u"e"_s, u"f"_s},
                                           {u""_s, u""_s}};
}

void TestSheetModel::structure()
{
    QFETCH(Grid, start);
    QFETCH(QString, change);
    QFETCH(int, at);
    QFETCH(Grid, after);
    auto book = bookWith(start);
    Editor::SheetModel model;
    model.setSheet(&book->sheet(0));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy edited(&model, &Editor::SheetModel::edited);
    const int generation = model.generation();
    if (change == u"addRow")
        model.addRow();
    else if (change == u"addColumn")
        model.addColumn();
    else if (change == u"insertRow")
        model.insertRowAt(at);
    else if (change == u"deleteRow")
        model.deleteRowAt(at);
    else if (change == u"insertColumn")
        model.insertColumnAt(at);
    else if (change == u"deleteColumn")
        model.deleteColumnAt(at);
    QCOMPARE(shown(model), after);
    if (change != u"none") {
        // Also a change that changed nothing counts as an edit.
        QCOMPARE(edited.size(), 1);
        QCOMPARE(model.generation(), generation + 1);
    }
}

void TestSheetModel::typedTextStaysUntilRestart()
{
    auto book = bookWith({{u"x"_s}});
    Editor::SheetModel model;
    model.setSheet(&book->sheet(0));
    QVERIFY(model.setCell(0, 0, u"1,5"_s));
    QCOMPARE(model.index(0, 0).data().toString(), u"1,5"_s);
    model.restart();
    QCOMPARE(model.index(0, 0).data().toString(), u"1.5"_s);
}

// What a sequence of keystrokes leaves in the workbook is the value of the last text.
void TestSheetModel::storedValueIsTheTypedOne()
{
    auto book = bookWith({{u"x"_s, u"y"_s}});
    Editor::SheetModel model;
    model.setSheet(&book->sheet(0));
    for (const QString &text : {u"0"_s, u"00"_s, u"007"_s})
        model.setCell(0, 1, text);
    QVERIFY(book->sheet(0).valueAt(0, 1) == std::optional<xlsx::CellValue>(std::string("007")));
    model.setCell(0, 1, u"   "_s);
    QVERIFY(!book->sheet(0).valueAt(0, 1).has_value());
    QVERIFY(book->sheet(0).hasCell(0, 1));
    model.setCell(0, 0, u"=SUM(A1:A3)"_s);
    QVERIFY(book->sheet(0).valueAt(0, 0) == std::optional<xlsx::CellValue>(xlsx::Formula{"SUM(A1:A3)"}));
    QCOMPARE(model.editCount(), 5u);
}

void TestSheetModel::itemModelContract()
{
    auto book = bookWith({{u"a"_s, u"b"_s}, {u"c"_s}});
    Editor::SheetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSheet(&book->sheet(0));
    model.setCell(5, 4, u"far"_s);
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(model.columnCount(), 5);
    model.setBlock(0, 0, {{u"1"_s, u"2"_s}, {u"3"_s}});
    QCOMPARE(model.headerData(27, Qt::Horizontal).toString(), u"AB"_s);
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), u"1"_s);
    model.setSheet(nullptr);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 1);
}

void TestSheetModel::tabText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Grid>("block");
    QTest::newRow("one cell") << u"5\n"_s << Grid{{u"5"_s}};
    QTest::newRow("block") << u"a\tb\nc\td\n"_s << Grid{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}};
    QTest::newRow("empty cells") << u"\tb\n\t\n"_s << Grid{{u""_s, u"b"_s}, {u""_s, u""_s}};
    QTest::newRow("quoted tab, line break and quote") << u"\"a\tb\"\t\"line\none\"\t\"say \"\"hi\"\"\"\n"_s
                                                      << Grid{{u"a\tb"_s, u"line\none"_s, u"say \"hi\""_s}};
}

void TestSheetModel::tabText()
{
    QFETCH(QString, text);
    QFETCH(Grid, block);
    QCOMPARE(Editor::toTabText(block), text);
    QCOMPARE(Editor::fromTabText(text), block);
    // What other programs put there: no line break at the end, Windows line ends, stray quotes.
    QCOMPARE(Editor::fromTabText(u"a\tb\r\nc\td"_s), (Grid{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}));
    QCOMPARE(Editor::fromTabText(u"5\" high\tx"_s), (Grid{{u"5\" high"_s, u"x"_s}}));
    QCOMPARE(Editor::fromTabText(QString()), Grid());
}

void TestSheetModel::pasteGrowsTheGrid()
{
    auto book = bookWith({{u"a"_s}});
    Editor::SheetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSheet(&book->sheet(0));
    QVERIFY(model.setBlock(0, 0, Editor::fromTabText(u"1,5\t007\n\t=A1*2\n"_s)));
    QCOMPARE(shown(model), (Grid{{u"1,5"_s, u"007"_s}, {u""_s, u"=A1*2"_s}}));
    QVERIFY(book->sheet(0).valueAt(0, 0) == std::optional<xlsx::CellValue>(1.5));
    QVERIFY(book->sheet(0).valueAt(1, 1) == std::optional<xlsx::CellValue>(xlsx::Formula{"A1*2"}));
}

void TestSheetModel::editsDuringASaveStayUnsaved()
{
    QList<bool> heard;
    Editor::SheetSession session([&heard](bool dirty) { heard.append(dirty); });
    session.replaceWorkbook(bookWith({{u"a"_s}}), u"h0"_s);
    session.model()->setCell(0, 0, u"b"_s);
    const Editor::SaveSnapshot first = session.snapshot();
    session.model()->setCell(0, 0, u"c"_s); // typed while the save runs
    session.saved(first, u"h1"_s);
    QVERIFY(session.isDirty());
    QCOMPARE(session.serverHash(), u"h1"_s);
    const Editor::SaveSnapshot second = session.snapshot();
    session.saved(second, u"h2"_s);
    QVERIFY(!session.isDirty());
    QCOMPARE(heard, (QList<bool>{true, false}));
    QVERIFY(xlsx::Workbook::read(second.bytes.toStdString()).sheet(0).valueAt(0, 0) ==
            std::optional<xlsx::CellValue>(std::string("c")));
}

// A sheet emptied and brought back while the writer holds the workbook: the held changes and the
// undo land in order, and the sheet ends as it began, an untouched empty position included.
void TestSheetModel::undoDuringASave()
{
    auto book = bookWith({{u"a"_s, u""_s}, {u"b"_s, u"c"_s}});
    Editor::SheetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSheet(&book->sheet(0));
    model.setCell(1, 1, u"d"_s);
    model.endTyping();
    model.holdChanges();
    QVERIFY(model.setBlock(0, 0, {{u""_s, u""_s}, {u""_s, u""_s}}));
    QCOMPARE(shown(model), (Grid{{u""_s, u""_s}, {u""_s, u""_s}}));
    QVERIFY(model.undo());
    QCOMPARE(shown(model), (Grid{{u"a"_s, u""_s}, {u"b"_s, u"d"_s}}));
    // The writer still reads the workbook as it was when the save began.
    QVERIFY(book->sheet(0).valueAt(0, 0) == std::optional<xlsx::CellValue>(std::string("a")));
    model.releaseChanges();
    const xlsx::Sheet &sheet = book->sheet(0);
    QVERIFY(sheet.valueAt(0, 0) == std::optional<xlsx::CellValue>(std::string("a")));
    QVERIFY(!sheet.valueAt(0, 1).has_value());
    QVERIFY(sheet.valueAt(1, 1) == std::optional<xlsx::CellValue>(std::string("d")));
    QVERIFY(model.undo());
    QVERIFY(sheet.valueAt(1, 1) == std::optional<xlsx::CellValue>(std::string("c")));
    QVERIFY(!model.undo());
}

// Delete on a choice of cells: what held something is emptied, a text of spaces shown as typed goes
// too, and a choice of empty cells is no edit.
void TestSheetModel::emptyingABlock()
{
    auto book = bookWith({{u"a"_s, u"b"_s, u"c"_s}, {u"d"_s, u""_s, u"f"_s}});
    Editor::SheetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setSheet(&book->sheet(0));
    model.setCell(1, 1, u"  "_s);
    model.endTyping();
    const std::uint64_t edits = model.editCount();
    model.emptyBlock(0, 1, 2, 2);
    QCOMPARE(shown(model), (Grid{{u"a"_s, u""_s, u""_s}, {u"d"_s, u""_s, u""_s}}));
    QVERIFY(model.editCount() > edits);
    QVERIFY(!book->sheet(0).valueAt(0, 2) && book->sheet(0).valueAt(1, 0));
    const std::uint64_t emptied = model.editCount();
    model.emptyBlock(0, 1, 2, 2);
    QCOMPARE(model.editCount(), emptied);
    QVERIFY(model.undo());
    QCOMPARE(shown(model), (Grid{{u"a"_s, u"b"_s, u"c"_s}, {u"d"_s, u""_s, u"f"_s}}));
}

void TestSheetModel::sheetSwitchKeepsEdits()
{
    Editor::SheetSession session({});
    auto book = bookWith({{u"first"_s}});
    book->addSheet("Second").setText(0, 0, "second");
    session.replaceWorkbook(std::move(book), QString());
    QCOMPARE(session.sheetNames(), (QStringList{u"Sheet1"_s, u"Second"_s}));
    session.model()->setCell(0, 0, u"edited"_s);
    session.chooseSheet(u"Second"_s);
    QCOMPARE(session.model()->index(0, 0).data().toString(), u"second"_s);
    QVERIFY(session.isDirty());
    session.chooseSheet(u"Sheet1"_s);
    QCOMPARE(session.model()->index(0, 0).data().toString(), u"edited"_s);
    // A reload keeps the sheet shown when the new workbook has it.
    auto again = bookWith({{u"x"_s}});
    again->addSheet("Second");
    session.chooseSheet(u"Second"_s);
    session.replaceWorkbook(std::move(again), u"h"_s);
    QCOMPARE(session.sheetName(), u"Second"_s);
    QVERIFY(!session.isDirty());
}

// While the workbook is written on the worker, edits are held: the bytes hold none of them, and
// they reach the workbook in order once the writer is done. The grid shows each held change at once,
// structural ones too, so an edit lands in the cell that was typed into, at the coordinates the grid
// gave it, and the release does not start the grid again under the user's hands.
void TestSheetModel::changesWaitForTheWriter()
{
    Editor::SheetSession session({});
    session.replaceWorkbook(bookWith({{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}, {u"e"_s, u"f"_s}}), u"h0"_s);
    Editor::SheetModel *model = session.model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model->setCell(0, 0, u"before"_s);
    QCoro::Task<Editor::SaveSnapshot> writing = session.snapshotAside();
    QVERIFY(session.isWriting());
    model->setCell(0, 1, u"during"_s);
    model->insertRowAt(1);
    QCOMPARE(shown(*model),
             (Grid{{u"before"_s, u"during"_s}, {u""_s, u""_s}, {u"c"_s, u"d"_s}, {u"e"_s, u"f"_s}}));
    // Typed on the row below the new one: the row that holds c.
    model->setCell(2, 0, u"RACE"_s);
    model->insertColumnAt(0);
    model->setCell(1, 0, u"new column"_s);
    model->deleteRowAt(1); // the rows below move up, the count stays
    model->setCell(2, 2, u"was f"_s);
    model->deleteColumnAt(7); // past the last column: changes nothing
    const Grid held{{u""_s, u"before"_s, u"during"_s},
                    {u""_s, u"RACE"_s, u"d"_s},
                    {u""_s, u"e"_s, u"was f"_s},
                    {u""_s, u""_s, u""_s}};
    QCOMPARE(shown(*model), held);
    const xlsx::Sheet &sheet = *model->sheet();
    QVERIFY(sheet.valueAt(0, 1) == std::optional<xlsx::CellValue>(std::string("b")));
    QCOMPARE(sheet.rowCount(), 3u);

    QSignalSpy restarted(model, &QAbstractItemModel::modelReset);
    const Editor::SaveSnapshot sent = TestSupport::runTask(std::move(writing));
    QVERIFY(!session.isWriting());
    QCOMPARE(restarted.size(), 0);
    const xlsx::Workbook written = xlsx::Workbook::read(sent.bytes.toStdString());
    QVERIFY(written.sheet(0).valueAt(0, 0) == std::optional<xlsx::CellValue>(std::string("before")));
    QVERIFY(written.sheet(0).valueAt(0, 1) == std::optional<xlsx::CellValue>(std::string("b")));
    QCOMPARE(written.sheet(0).rowCount(), 3u);
    QCOMPARE(shown(*model), held);
    model->restart();
    QCOMPARE(shown(*model), held);
    QCOMPARE(sheet.rowCount(), 4u);
    QCOMPARE(sheet.columnCount(), 3u);
    session.saved(sent, u"h1"_s);
    QVERIFY(session.isDirty());
}

// A load while a save is being written or sent: the save's answer belongs to the old workbook, so
// its hash is not taken (the next save of the new one must meet a conflict if the version changed),
// and its end does not release the new workbook's holds.
void TestSheetModel::saveOfAReplacedWorkbook()
{
    Editor::SheetSession session({});
    // The first writer goes at once; the second one waits until the test lets it go.
    std::atomic<int> writes = 0;
    QSemaphore second;
    session.setBeforeWriting([&] {
        if (++writes == 2)
            second.acquire();
    });
    session.replaceWorkbook(bookWith({{u"a"_s}}), u"h0"_s);
    session.model()->setCell(0, 0, u"b"_s);
    QCoro::Task<Editor::SaveSnapshot> writing = session.snapshotAside();
    while (writes.load() < 1)
        std::this_thread::yield();
    session.replaceWorkbook(bookWith({{u"reloaded"_s}}), u"h0"_s);
    QVERIFY(!session.isWriting());
    QCoro::Task<Editor::SaveSnapshot> again = session.snapshotAside();
    const Editor::SaveSnapshot sent = TestSupport::runTask(std::move(writing));
    QCOMPARE(sent.baseHash, u"h0"_s);
    QVERIFY(session.isWriting()); // the end of the first write leaves the second one's hold
    second.release();
    static_cast<void>(TestSupport::runTask(std::move(again)));
    QVERIFY(!session.isWriting());
    QVERIFY(!session.saved(sent, u"h1"_s));
    QCOMPARE(session.serverHash(), u"h0"_s);
    QVERIFY(!session.isDirty());
}

// A text longer than a cell holds, or a cell past the sheet's end, is refused whole with its reason,
// also while a save holds the changes, and a paste that holds one is not stored in part.
void TestSheetModel::refusals()
{
    Editor::SheetSession session({});
    session.replaceWorkbook(bookWith({{u"a"_s, u"b"_s}}), u"h0"_s);
    Editor::SheetModel *model = session.model();
    QSignalSpy refused(model, &Editor::SheetModel::refused);
    const QString tooLong(32768, u'x');
    QVERIFY(model->setCell(0, 0, QString(32767, u'x')));
    QVERIFY(!model->setBlock(0, 0, {{u"pasted"_s, tooLong}}));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.at(0).at(0).value<Editor::Refusal>(), Editor::Refusal::TextTooLong);
    QVERIFY(model->sheet()->valueAt(0, 1) == std::optional<xlsx::CellValue>(std::string("b")));
    QCoro::Task<Editor::SaveSnapshot> writing = session.snapshotAside();
    QVERIFY(!model->setCell(1, 1, tooLong));
    QVERIFY(!model->setCell(1048576, 0, u"x"_s));
    QCOMPARE(refused.at(2).at(0).value<Editor::Refusal>(), Editor::Refusal::BeyondSheet);
    QCOMPARE(model->rowCount(), 1);
    static_cast<void>(TestSupport::runTask(std::move(writing)));
    QCOMPARE(refused.size(), 3);
    QCOMPARE(model->sheet()->rowCount(), 1u);
    // A row inserted while the sheet's last row holds a cell would push it off the sheet.
    model->setCell(1048575, 0, u"last"_s);
    model->insertRowAt(0);
    QCOMPARE(refused.size(), 4);
    QCOMPARE(refused.at(3).at(0).value<Editor::Refusal>(), Editor::Refusal::BeyondSheet);
    QVERIFY(model->sheet()->valueAt(1048575, 0) == std::optional<xlsx::CellValue>(std::string("last")));
}

void TestSheetModel::copyName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("copy");
    QTest::newRow("menu") << u"menu.xlsx"_s << u"anna"_s << u"menu (anna).xlsx"_s;
    QTest::newRow("akt") << u"Akt 2026-03.xlsx"_s << u"anna"_s << u"Akt 2026-03 (anna).xlsx"_s;
}

void TestSheetModel::copyName()
{
    QFETCH(QString, file);
    QFETCH(QString, user);
    QFETCH(QString, copy);
    QCOMPARE(Editor::copyName(file, user), copy);
}

QTEST_GUILESS_MAIN(TestSheetModel)
#include "tst_sheetmodel.moc"
