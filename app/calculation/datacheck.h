// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace xlsx {
struct GridCell;
}

namespace Calculation {

enum class SourceWorkbook
{
    Akt,
    Leftover,
    Menu
};

enum class FindingKind
{
    // A quantity cell held something that is not a plain number, so the calculation took it as 0
    // (or, for a number too large for a double, as infinity).
    ReadAsZero,
    // A Leftover name (compared normalised) that comes again further down: only the last row with
    // it receives the sold quantity. `related*` names that last row.
    RepeatedLeftoverName,
    // A Menu header name equal to an earlier one but for letter case: both feed the same report
    // row, and the later one's sold quantity replaces the earlier one's. `related*` names the
    // earlier header cell.
    MenuProductCaseVariant,
    // A Menu header name written exactly as an earlier one: only this (rightmost) column's
    // quantities count. `related*` names the earlier header cell.
    RepeatedMenuProduct,
    // A Menu item whose name (compared normalised) comes again further down: the later row's
    // recipe replaces this one. `related*` names the row that stands.
    RepeatedMenuItem,
    // An Akt item that the Menu does not know, but that equals a Menu item once ё is read as е and
    // runs of spaces (no-break ones included) as one space. `related*` names the Menu item.
    DidYouMean,
    // A Menu product that no Leftover row matches, so it gets a new report row, while a Leftover
    // row differs from it only by ё/е or spaces. `related*` names that Leftover row.
    ProductDidYouMean,
    // A name that goes into the report but is longer than a cell holds: the report keeps its
    // beginning. `text` is the name's beginning, `length` its whole length.
    CutInReport,
    // The Akt has no sales rows under its header: nothing counts as sold, so the differences
    // show the stock as if nothing went to sales.
    NoSales,
    // The Akt's and the Leftover's file names carry different months ("Akt 2027-01.xlsx",
    // "Leftover 2026-12.xlsx"). `text` is the Akt's month and `relatedText` the Leftover's, both
    // as "2027-01".
    MonthsDiffer,
};

// Why a ReadAsZero cell was not a number.
enum class ZeroReason
{
    None,
    Formula,     // a formula is never evaluated
    ErrorValue,  // a stored error such as #DIV/0!
    DigitGroups, // "1 000", "1,234.5"
    Unit,        // a number followed by a unit or other text: "2 kg", "5%"
    Text,        // any other text, "NaN" included
    DateOrTime,  // a date or time format
    Boolean,     // TRUE or FALSE
    OutOfRange,  // a number too large for a double
};

// One thing the data check noticed. It never changes the calculation or the report.
struct DataFinding
{
    FindingKind kind = FindingKind::ReadAsZero;
    ZeroReason reason = ZeroReason::None;
    SourceWorkbook workbook = SourceWorkbook::Akt;
    std::size_t row = 0;    // 0 = sheet row 1
    std::size_t column = 0; // 0 = column A
    QString cell;           // "B17"
    QString text;           // the cell's text as read
    SourceWorkbook relatedWorkbook = SourceWorkbook::Akt;
    QString relatedCell; // empty when there is no related cell
    QString relatedText;
    qsizetype length = 0; // CutInReport: the name's length in UTF-16 units

    friend bool operator==(const DataFinding &, const DataFinding &) = default;
};

// "A1" for row 0, column 0; "AA10" for row 9, column 26.
[[nodiscard]] QString cellName(std::size_t row, std::size_t column);

// The month a month file's name ends with, as "2027-01" ("Akt 2027-01.xlsx", "Leftover 2026-12
// (copy).xlsx"): the last year-month in it; empty when it has none.
[[nodiscard]] QString monthOfFileName(const QString &fileName);

// Collects what the readers notice and the cross-workbook checks. Pass one to the readers, then
// ask for findings() once the not-in-Menu list is known.
class DataCheck
{
public:
    // Every finding, ordered by workbook (Akt, Leftover, Menu), then row, then column.
    [[nodiscard]] QList<DataFinding> findings(const QStringList &notInMenuItems) const;

    // Takes over what another check collected from readers that would have run after this one's,
    // so that readers with a check each can run at the same time.
    void append(DataCheck &&later);

    // Used by the readers.
    void checkQuantity(SourceWorkbook workbook, std::size_t row, std::size_t column,
                       const xlsx::GridCell *cell, double value);
    void noteAktItem(std::size_t row, const QString &name);
    void noteLeftoverName(std::size_t row, const QString &normalisedName, const QString &name);
    void noteMenuProduct(std::size_t column, const QString &name);
    void noteMenuItem(std::size_t row, const QString &normalisedName, const QString &name);
    // By readAkt when no row under the header names an item.
    void noteNoSales();
    // The names the two files have on the server or the disk; a name without a month says nothing.
    void compareMonths(const QString &aktFileName, const QString &leftoverFileName);

private:
    struct Note
    {
        std::size_t index;
        QString normalised;
        QString name;
    };

    // About a workbook as a whole, shown before the findings about its cells.
    QList<DataFinding> m_wholeWorkbooks;
    QList<DataFinding> m_zeroCells;
    QHash<QString, std::size_t> m_aktFirstRows;
    QList<Note> m_leftoverNames;
    QList<Note> m_menuProducts;
    QList<Note> m_menuItems;
};

} // namespace Calculation
