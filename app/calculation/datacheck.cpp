// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/datacheck.h"

#include "app/calculation/readers.h"
#include "app/calculation/report.h"
#include "xlsx/cellref.h"
#include "xlsx/sheetgrid.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace Qt::StringLiterals;

namespace Calculation {

namespace {

// Gathers what looks odd in the Akt, Leftover and Menu workbooks and turns it into one sorted list
// of findings. Quantity cells are judged at once in checkQuantity(), because the cell itself is
// needed, while names are only noted. findings() compares the notes with one another afterwards,
// since a row can be shadowed by one that comes later. The order of the notes stands for the order
// of the rows, so notes must be added, and checks appended, in reading order. The lookup tables
// are local to findings(), which changes no member.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The strict number form of the reader: sign, digits with at most one point and at least one
// digit, optional exponent. "," counts as ".".
bool isPlainNumber(const QString &text)
{
    // Walks the text once with a single index. "1.234,5" stops at the comma, as a second point,
    // and fails because text is left over; "1,234" passes, being read as 1.234.
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Digits on both sides of the point count together, so "5." and ",5" pass while a lone "."
    // fails.
    int digits = 0;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            ++digits;
        } else if ((c == u'.' || c == u',') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        // An exponent needs a digit of its own: "1e-5" passes, "1e" and "1e-" do not.
        const qsizetype exponentStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        if (i == exponentStart)
            return false;
    }
    return i == n;
}

// Point and comma both count, since either one can part thousands or decimals. isSpace() also
// covers the no-break space that often stands between groups.
bool isGroupSeparator(QChar c)
{
    return c.isSpace() || c == u'\'' || c == u'\u2019' || c == u'.' || c == u',';
}

// Digits in groups: "1 000", "12 345,5", "1,234.5", "1'000".
bool isDigitGroups(const QString &text)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Counts runs of digits, not the length of the groups: "1,234.5" has three runs and "1 000"
    // two, while "1000" has one and fails. One foreign character, as in "1 000 kg", rules the text
    // out, and startsWithNumber() gets it instead.
    int runs = 0;
    bool inRun = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            if (!inRun)
                ++runs;
            inRun = true;
        } else if (isGroupSeparator(c)) {
            inRun = false;
        } else {
            return false;
        }
    }
    return runs >= 2;
}

// A number followed by something else: "2 kg", "1,5л", "5%".
bool startsWithNumber(const QString &text)
{
    // True for plain numbers and digit groups too, so zeroReason() asks this only after it has
    // ruled both out.
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    return i < text.size() && isDigit(text[i]);
}

// The kind of the cell decides first; only text and number cells are judged by their text. The
// text tests then go from narrow to wide: "1 000" also starts with a number, so DigitGroups must
// be tried before Unit, and Text takes what is left.
ZeroReason zeroReason(const xlsx::GridCell *cell, const QString &text, double value)
{
    switch (xlsx::cellKind(cell)) {
    case xlsx::GridCellKind::Empty:
        return ZeroReason::None;
    case xlsx::GridCellKind::Formula:
        return ZeroReason::Formula;
    case xlsx::GridCellKind::Error:
        return ZeroReason::ErrorValue;
    case xlsx::GridCellKind::Date:
    case xlsx::GridCellKind::Time:
    case xlsx::GridCellKind::DateTime:
        return ZeroReason::DateOrTime;
    case xlsx::GridCellKind::Boolean:
        return ZeroReason::Boolean;
    case xlsx::GridCellKind::Text:
    case xlsx::GridCellKind::Number:
        break;
    }
    // Has to come before the next test, where an infinite value would pass as not 0 and give no
    // reason.
    if (!std::isfinite(value))
        return ZeroReason::OutOfRange;
    // A plain number that was read as 0, such as "0" or "0,00", is a true zero and nothing to
    // report.
    if (value != 0 || text.isEmpty() || isPlainNumber(text))
        return ZeroReason::None;
    if (isDigitGroups(text))
        return ZeroReason::DigitGroups;
    if (startsWithNumber(text))
        return ZeroReason::Unit;
    return ZeroReason::Text;
}

// Normalised, ё read as е, every run of white space as one plain space.
QString looseName(const QString &normalised)
{
    // A run of white space is only remembered and written before the next visible character. So a
    // run at the end disappears, while one at the start stays as a single space. Only the small ё
    // is replaced, which is why the input must be normalised already.
    QString result;
    result.reserve(normalised.size());
    bool space = false;
    for (QChar c : normalised) {
        if (c.isSpace()) {
            space = true;
            continue;
        }
        if (space)
            result.append(u' ');
        space = false;
        result.append(c == u'ё' ? QChar(u'е') : c);
    }
    return result;
}

// Leaves reason, length and the related fields at their defaults; the caller fills in those that
// its kind uses.
DataFinding finding(FindingKind kind, SourceWorkbook workbook, std::size_t row, std::size_t column,
                    const QString &text)
{
    DataFinding f;
    f.kind = kind;
    f.workbook = workbook;
    f.row = row;
    f.column = column;
    f.cell = cellName(row, column);
    f.text = text;
    return f;
}

void relate(DataFinding &f, SourceWorkbook workbook, std::size_t row, std::size_t column, const QString &text)
{
    f.relatedWorkbook = workbook;
    f.relatedCell = cellName(row, column);
    f.relatedText = text;
}

// A name too long for a report cell, quoted by its beginning.
DataFinding cutInReport(SourceWorkbook workbook, std::size_t row, std::size_t column, const QString &name)
{
    // first() needs at least this many units in the name. findings() calls this only for names
    // longer than CellTextLimit.
    constexpr qsizetype Shown = 40;
    QStringView beginning = QStringView(name).first(Shown);
    // The cut may fall inside a surrogate pair. Dropping the lone first half leaves 39 units
    // before the ellipsis instead of a broken character.
    if (beginning.back().isHighSurrogate())
        beginning.chop(1);
    DataFinding f = finding(FindingKind::CutInReport, workbook, row, column, beginning + u'…');
    f.length = name.size();
    return f;
}

// Where each normalised name occurs last among the notes.
template <typename Notes> QHash<QString, qsizetype> lastByName(const Notes &notes)
{
    // insert() replaces an existing value, so the highest index stays. For the names salt, rice,
    // salt the result is salt = 2 and rice = 1.
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < notes.size(); ++i)
        last.insert(notes[i].normalised, i);
    return last;
}

// Rows (notes indexed by sheet row) that a later row with the same normalised name stands over:
// each one found, related to the row that counts.
template <typename Notes>
void appendShadowedRows(QList<DataFinding> &result, const Notes &notes, const QHash<QString, qsizetype> &last,
                        FindingKind kind, SourceWorkbook workbook)
{
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const auto &note = notes[i];
        // `last` must be built from these same notes: value() gives 0 for an unknown name, which
        // would relate the row to the first note. Of three rows with one name, the first two are
        // reported, both related to the third.
        const auto &standing = notes[last.value(note.normalised)];
        if (&standing == &note)
            continue;
        DataFinding f = finding(kind, workbook, note.index, 0, note.name);
        relate(f, workbook, standing.index, 0, standing.name);
        result.append(std::move(f));
    }
}

} // namespace

QString cellName(std::size_t row, std::size_t column)
{
    // Both indexes count from 0, so row 16 and column 1 give "B17".
    return QString::fromStdString(
        xlsx::cellReference(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column)));
}

QString monthOfFileName(const QString &fileName)
{
    // The guards on both sides keep a month from being cut out of something longer: "2027-01-15"
    // and "12027-01" match nothing. The month part takes 01 to 12 only, so "2027-13" does not
    // match either.
    static const QRegularExpression yearMonth(uR"((?<![\d-])\d{4}-(0[1-9]|1[0-2])(?!-?\d))"_s);
    QString month;
    // Each match overwrites the one before, so "Leftover 2026-12 for 2027-01.xlsx" gives
    // "2027-01".
    for (const QRegularExpressionMatch &match : yearMonth.globalMatch(fileName))
        month = match.captured(0);
    return month;
}

// Takes the value the reader has already worked out and only looks for an explanation. For "2 kg"
// read as 0, the text is no plain number and has only one run of digits, but starts with a digit,
// so the finding gets the reason Unit.
void DataCheck::checkQuantity(SourceWorkbook workbook, std::size_t row, std::size_t column,
                              const xlsx::GridCell *cell, double value)
{
    // Only a 0 (or an overflow) can hide a cell that held something.
    if (value != 0 && std::isfinite(value))
        return;
    const QString text = QString::fromStdString(xlsx::cellText(cell));
    const ZeroReason reason = zeroReason(cell, text, value);
    if (reason == ZeroReason::None)
        return;
    DataFinding f = finding(FindingKind::ReadAsZero, workbook, row, column, text);
    f.reason = reason;
    m_zeroCells.append(std::move(f));
}

// The lists of `later` go behind the present ones, which keeps the notes in reading order.
// lastByName() depends on this: with the two checks swapped, the wrong row would be taken as the
// one that counts. `later` is left moved from and should not be used again.
void DataCheck::append(DataCheck &&later)
{
    m_wholeWorkbooks.append(std::move(later.m_wholeWorkbooks));
    m_zeroCells.append(std::move(later.m_zeroCells));
    for (auto it = later.m_aktFirstRows.constBegin(); it != later.m_aktFirstRows.constEnd(); ++it)
        m_aktFirstRows.emplace(it.key(), it.value());
    m_leftoverNames.append(std::move(later.m_leftoverNames));
    m_menuProducts.append(std::move(later.m_menuProducts));
    m_menuItems.append(std::move(later.m_menuItems));
}

void DataCheck::noteAktItem(std::size_t row, const QString &name)
{
    m_aktFirstRows.emplace(name, row);
}

void DataCheck::noteLeftoverName(std::size_t row, const QString &normalisedName, const QString &name)
{
    m_leftoverNames.append({row, normalisedName, name});
}

// Here the note's index is a column, as the products stand in the header row; the other notes hold
// a row. The normalised form is made here, where the row notes receive it from the caller.
void DataCheck::noteMenuProduct(std::size_t column, const QString &name)
{
    m_menuProducts.append({column, normalisedName(name), name});
}

void DataCheck::noteMenuItem(std::size_t row, const QString &normalisedName, const QString &name)
{
    m_menuItems.append({row, normalisedName, name});
}

void DataCheck::noteNoSales()
{
    // The workbook stays at its default, Akt, which is the name the finding's sentence shows.
    DataFinding f;
    f.kind = FindingKind::NoSales;
    m_wholeWorkbooks.append(std::move(f));
}

void DataCheck::compareMonths(const QString &aktFileName, const QString &leftoverFileName)
{
    const QString aktMonth = monthOfFileName(aktFileName);
    const QString leftoverMonth = monthOfFileName(leftoverFileName);
    if (aktMonth.isEmpty() || leftoverMonth.isEmpty() || aktMonth == leftoverMonth)
        return;
    DataFinding f;
    f.kind = FindingKind::MonthsDiffer;
    f.text = aktMonth;
    f.relatedWorkbook = SourceWorkbook::Leftover;
    f.relatedText = leftoverMonth;
    // Put in front, so that this finding comes before NoSales whichever of the two was noted
    // first.
    m_wholeWorkbooks.prepend(std::move(f));
}

// Call this only when all notes are in, since each comparison needs the whole lists. The steps
// append in any cell order and leave the ordering to the sort at the end.
QList<DataFinding> DataCheck::findings(const QStringList &notInMenuItems) const
{
    QList<DataFinding> result = m_zeroCells;

    // Leftover rows that a later row with the same name shadows.
    appendShadowedRows(result, m_leftoverNames, lastByName(m_leftoverNames),
                       FindingKind::RepeatedLeftoverName, SourceWorkbook::Leftover);

    // Menu header names seen before, exactly or but for letter case.
    QHash<QString, qsizetype> firstExact;
    QHash<QString, qsizetype> firstNormalised;
    for (qsizetype i = 0; i < m_menuProducts.size(); ++i) {
        const Note &note = m_menuProducts[i];
        // Both lookups come before this header is added to the tables, or it would match itself.
        const auto exact = firstExact.constFind(note.name);
        const auto similar = firstNormalised.constFind(note.normalised);
        // An exact repeat also matches in normalised form, so it must be tested first. With the
        // headers "Rice", "rice", "Rice", the second is a case variant and the third an exact
        // repeat.
        if (exact != firstExact.constEnd()) {
            const Note &earlier = m_menuProducts[exact.value()];
            DataFinding f =
                finding(FindingKind::RepeatedMenuProduct, SourceWorkbook::Menu, 0, note.index, note.name);
            relate(f, SourceWorkbook::Menu, 0, earlier.index, earlier.name);
            result.append(std::move(f));
        } else if (similar != firstNormalised.constEnd()) {
            const Note &earlier = m_menuProducts[similar.value()];
            DataFinding f =
                finding(FindingKind::MenuProductCaseVariant, SourceWorkbook::Menu, 0, note.index, note.name);
            relate(f, SourceWorkbook::Menu, 0, earlier.index, earlier.name);
            result.append(std::move(f));
        }
        firstExact.emplace(note.name, i);
        firstNormalised.emplace(note.normalised, i);
    }

    // Menu rows replaced by a later row of the same item.
    const QHash<QString, qsizetype> lastItem = lastByName(m_menuItems);
    appendShadowedRows(result, m_menuItems, lastItem, FindingKind::RepeatedMenuItem, SourceWorkbook::Menu);

    // Unknown Akt items that a Menu item resembles. The standing row of each item is the one its
    // recipe comes from.
    if (!notInMenuItems.isEmpty()) {
        QHash<QString, qsizetype> menuByLoose;
        for (qsizetype i = 0; i < m_menuItems.size(); ++i) {
            if (lastItem.value(m_menuItems[i].normalised) == i)
                menuByLoose.emplace(looseName(m_menuItems[i].normalised), i);
        }
        for (const QString &item : notInMenuItems) {
            // The items passed in must be unknown to the Menu by normalised name; a known one
            // would be matched with its own Menu row here.
            const auto match = menuByLoose.constFind(looseName(normalisedName(item)));
            if (match == menuByLoose.constEnd())
                continue;
            const Note &menuItem = m_menuItems[match.value()];
            // The row is looked up by the spelling given to noteAktItem(); a name that was not
            // noted would give row 0.
            DataFinding f =
                finding(FindingKind::DidYouMean, SourceWorkbook::Akt, m_aktFirstRows.value(item), 0, item);
            relate(f, SourceWorkbook::Menu, menuItem.index, 0, menuItem.name);
            result.append(std::move(f));
        }
    }

    // Menu products that get a row of their own although a Leftover row looks the same.
    QSet<QString> leftoverNames;
    leftoverNames.reserve(m_leftoverNames.size());
    for (const Note &row : m_leftoverNames)
        leftoverNames.insert(row.normalised);
    // Points into m_menuProducts, which must not change while this list is in use. It serves the
    // check for long names below as well.
    QList<const Note *> unmatched;
    QSet<QString> productsSeen;
    for (const Note &product : m_menuProducts) {
        // Headers that differ only in letter case share one report row, so of "Rice" and "rice"
        // only the first is listed.
        if (!leftoverNames.contains(product.normalised) && !productsSeen.contains(product.normalised))
            unmatched.append(&product);
        productsSeen.insert(product.normalised);
    }
    if (!unmatched.isEmpty()) {
        QHash<QString, qsizetype> leftoverByLoose;
        // insert() keeps the last row for a loose name, in line with the rule that the last row of
        // a repeated name counts.
        for (qsizetype i = 0; i < m_leftoverNames.size(); ++i)
            leftoverByLoose.insert(looseName(m_leftoverNames[i].normalised), i);
        for (const Note *product : unmatched) {
            const auto match = leftoverByLoose.constFind(looseName(product->normalised));
            if (match == leftoverByLoose.constEnd())
                continue;
            const Note &row = m_leftoverNames[match.value()];
            DataFinding f = finding(FindingKind::ProductDidYouMean, SourceWorkbook::Menu, 0, product->index,
                                    product->name);
            relate(f, SourceWorkbook::Leftover, row.index, 0, row.name);
            result.append(std::move(f));
        }
    }

    // Names the report cannot hold whole: every Leftover name, the Menu products that get a row of
    // their own and the sold items that are not in the Menu.
    for (const Note &row : m_leftoverNames) {
        if (row.name.size() > CellTextLimit)
            result.append(cutInReport(SourceWorkbook::Leftover, row.index, 0, row.name));
    }
    for (const Note *product : unmatched) {
        if (product->name.size() > CellTextLimit)
            result.append(cutInReport(SourceWorkbook::Menu, 0, product->index, product->name));
    }
    for (const QString &item : notInMenuItems) {
        if (item.size() > CellTextLimit)
            result.append(cutInReport(SourceWorkbook::Akt, m_aktFirstRows.value(item), 0, item));
    }

    // The enum order of SourceWorkbook gives Akt, Leftover, Menu. The sort is stable, so when one
    // cell has two findings they stay as appended: a repeated name comes before the note that it
    // is cut.
    std::stable_sort(result.begin(), result.end(), [](const DataFinding &a, const DataFinding &b) {
        return std::tie(a.workbook, a.row, a.column) < std::tie(b.workbook, b.row, b.column);
    });
    // These stay out of the sort: their row and column are just the default 0, which would mix
    // them with findings about the first cell.
    return m_wholeWorkbooks + result;
}

} // namespace Calculation
