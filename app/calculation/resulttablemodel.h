// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/records.h"
#include "app/ui/theme.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>

namespace Core {
struct AppTexts;
}

namespace Calculation {

// The result table of a calculation: product, start, bought, sold, end and difference, one row per
// report row, and with prices the value of each difference. The difference and its value are red
// when stock is missing, light green when there is more than expected, white otherwise, judged on
// the unrounded difference. Any column sorts the rows; numbers sort by their unrounded values and
// a row without a value stays last.
class ResultTableModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ResultTableModel)

public:
    enum Column
    {
        Product,
        Start,
        Bought,
        Sold,
        End,
        Difference,
        Value, // only with prices
        ColumnCount
    };

    static constexpr double tolerance = 0.001;
    static inline const QColor missingColor = Ui::Colors::statusError;
    static inline const QColor surplusColor = Ui::Colors::surplus;
    static inline const QColor normalColor{Qt::white};

    explicit ResultTableModel(QObject *parent = nullptr);

    // The rows in report order; a sort in force is applied to them.
    void setRows(const QList<ReportRow> &rows);
    // Whether the Value column is there.
    void setShowsValues(bool shows);
    [[nodiscard]] bool showsValues() const { return m_showsValues; }
    // The report row shown at `row`.
    [[nodiscard]] const ReportRow &rowAt(int row) const { return m_rows.at(m_order.at(row)); }
    // The catalogue the headers come from; the headers change at once.
    void setTexts(const Core::AppTexts *texts);
    [[nodiscard]] const QList<ReportRow> &rows() const { return m_rows; }

    [[nodiscard]] static QColor differenceColor(double difference);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    // A column below 0 brings back report order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void applySort();

    QList<ReportRow> m_rows;
    QList<qsizetype> m_order; // shown row -> report row
    bool m_showsValues = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    const Core::AppTexts *m_texts = nullptr;
};

} // namespace Calculation
