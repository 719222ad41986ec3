// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/resulttablemodel.h"

#include "app/calculation/numbertext.h"
#include "app/core/apptexts.h"

namespace Calculation {

ResultTableModel::ResultTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void ResultTableModel::setRows(const QList<ReportRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void ResultTableModel::setTexts(const Shell::AppTexts *texts)
{
    if (texts == m_texts)
        return;
    m_texts = texts;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

QColor ResultTableModel::differenceColor(double difference)
{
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
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ResultTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ReportRow &row = m_rows.at(index.row());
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
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() == Product ? Qt::AlignLeft | Qt::AlignVCenter
                                                             : Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (index.column() == Difference)
            return differenceColor(Calculation::difference(row));
        return normalColor;
    default:
        return {};
    }
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(section == Product ? Qt::AlignLeft | Qt::AlignVCenter
                                                      : Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole || !m_texts)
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
    default:
        return {};
    }
}

} // namespace Calculation
