// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/resulttablemodel.h"

#include "app/calculation/numbertext.h"
#include "app/core/apptexts.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace Calculation {

// Shows report rows as a table that can be sorted without moving the rows themselves. `m_rows`
// keeps report order and `m_order` maps each shown row to a report row, so `rowAt()`, and through
// it `data()`, reads by way of `m_order`. Whatever changes the rows, the sort or the Value column
// has to run `applySort()` before views are told that the change is over, since the two lists must
// have the same length. Numbers are rounded for display alone; sorting and colours use the raw
// values.
ResultTableModel::ResultTableModel(QObject *parent) : QAbstractTableModel(parent) {}

namespace {

// What a column sorts by: the unrounded number, none for a row without a value.
std::optional<double> sortValue(const ReportRow &row, int column)
{
    // Product is not handled here because `applySort()` compares names itself. Of the cases
    // listed, `differenceValue()` is the one that can come back empty.
    switch (column) {
    case ResultTableModel::Start:
        return row.startQty;
    case ResultTableModel::Bought:
        return row.boughtQty;
    case ResultTableModel::Sold:
        return row.soldQty;
    case ResultTableModel::End:
        return row.endQty;
    case ResultTableModel::Difference:
        return difference(row);
    case ResultTableModel::Value:
        return differenceValue(row);
    default:
        return std::nullopt;
    }
}

} // namespace

void ResultTableModel::setRows(const QList<ReportRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    applySort();
    endResetModel();
}

void ResultTableModel::setShowsValues(bool shows)
{
    if (shows == m_showsValues)
        return;
    beginResetModel();
    m_showsValues = shows;
    // A sort on the column being hidden would go on ordering rows by something the user can't see,
    // so the table falls back to report order.
    if (!shows && m_sortColumn == Value)
        m_sortColumn = -1;
    applySort();
    endResetModel();
}

void ResultTableModel::sort(int column, Qt::SortOrder order)
{
    // This signal goes out before the persistent indexes are read, because receivers such as
    // selection models may create theirs in response to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The report row behind each persistent index is noted while the old `m_order` still stands;
    // after `applySort()` it could no longer be found.
    QList<qsizetype> shownBefore;
    for (const QModelIndex &index : before)
        shownBefore.append(m_order.at(index.row()));
    // A column that isn't shown, such as Value without prices, counts as no sort. Negative columns
    // pass through and `applySort()` treats them the same way.
    m_sortColumn = column < columnCount() ? column : -1;
    m_sortOrder = order;
    applySort();
    // The inverse of `m_order`: with `m_order` {2, 0, 1} it becomes {1, 2, 0}, so report row 2 is
    // found at shown row 0.
    QList<qsizetype> rowOf(m_order.size());
    for (qsizetype shown = 0; shown < m_order.size(); ++shown)
        rowOf[m_order[shown]] = shown;
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(int(rowOf[shownBefore[i]]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultTableModel::applySort()
{
    m_order.resize(m_rows.size());
    // Each sort starts from report order, not from the last sort's result; otherwise equal entries
    // would keep the order of the column sorted before.
    std::iota(m_order.begin(), m_order.end(), qsizetype(0));
    if (m_sortColumn < 0)
        return;
    // Descending swaps the comparison and does not reverse the finished list, which would also
    // reverse ties and bring rows without a value to the top.
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    const int column = m_sortColumn;
    // Stable, so equal entries keep report order either way.
    std::stable_sort(m_order.begin(), m_order.end(), [&](qsizetype a, qsizetype b) {
        const ReportRow &left = m_rows.at(a);
        const ReportRow &right = m_rows.at(b);
        if (column == Product) {
            const int order = QString::localeAwareCompare(left.name, right.name);
            return descending ? order > 0 : order < 0;
        }
        const std::optional<double> l = sortValue(left, column);
        const std::optional<double> r = sortValue(right, column);
        // Two rows without a value compare as equal, which the strict ordering needs.
        if (!l || !r)
            return l.has_value() && !r.has_value(); // a row without a value stays last
        return descending ? *l > *r : *l < *r;
    });
}

void ResultTableModel::setTexts(const Core::AppTexts *texts)
{
    // Compares the pointer, not the texts, so changing the same catalogue in place emits nothing.
    // The model keeps the pointer without owning it.
    if (texts == m_texts)
        return;
    m_texts = texts;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QColor ResultTableModel::differenceColor(double difference)
{
    // Both limits are exclusive: -0.0005 and exactly -0.001 get the normal colour, -0.002 the
    // missing one.
    if (difference < -tolerance)
        return missingColor;
    if (difference > tolerance)
        return surplusColor;
    return normalColor;
}

int ResultTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ResultTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Value stands right before ColumnCount in the enum, so its number, 6, is also the column
    // count without it.
    return m_showsValues ? ColumnCount : Value;
}

QVariant ResultTableModel::data(const QModelIndex &index, int role) const
{
    // The check uses `rowCount()` and `columnCount()`, so an index into a hidden Value column gets
    // nothing and `rowAt()` stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ReportRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Product:
            return row.name;
        case Start:
            return showNumber(row.startQty);
        case Bought:
            return showNumber(row.boughtQty);
        case Sold:
            return showNumber(row.soldQty);
        case End:
            return showNumber(row.endQty);
        case Difference:
            return showNumber(Calculation::difference(row));
        case Value: {
            const std::optional<double> value = differenceValue(row);
            return value ? QVariant(showNumber(*value)) : QVariant();
        }
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() == Product ? Qt::AlignLeft | Qt::AlignVCenter
                                                             : Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (index.column() == Difference)
            return differenceColor(Calculation::difference(row));
        // Judged on the value itself with the same tolerance; a missing value counts as 0 and so
        // gets the normal colour.
        if (index.column() == Value)
            return differenceColor(differenceValue(row).value_or(0));
        return normalColor;
    default:
        return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == Product ? Qt::AlignLeft | Qt::AlignVCenter
                                                      : Qt::AlignRight | Qt::AlignVCenter);
    // The tooltip shows a header that a narrow table cuts.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !m_texts)
        return {};
    switch (section) {
    case Product:
        return m_texts->product;
    case Start:
        return m_texts->startAmount;
    case Bought:
        return m_texts->bought;
    case Sold:
        return m_texts->sold;
    case End:
        return m_texts->endAmount;
    case Difference:
        return m_texts->difference;
    case Value:
        return m_texts->value;
    default:
        return {};
    }
}

} // namespace Calculation
