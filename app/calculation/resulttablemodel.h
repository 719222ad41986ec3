// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/records.h"
#include "app/ui/theme.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>

namespace Shell {
struct AppTexts;
}

namespace Calculation {

// The result table of a calculation: product, start, bought, sold, end and difference, one row per
// report row. The difference is red when stock is missing, light green when there is more than
// expected, white otherwise, judged on the unrounded value.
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
        ColumnCount
    };

    static constexpr double tolerance = 0.001;
    static inline const QColor missingColor = Shell::Colors::statusError;
    static inline const QColor surplusColor = Shell::Colors::surplus;
    static inline const QColor normalColor{Qt::white};

    explicit ResultTableModel(QObject *parent = nullptr);

    void setRows(const QList<ReportRow> &rows);
    // The catalogue the headers come from; the headers change at once.
    void setTexts(const Shell::AppTexts *texts);
    [[nodiscard]] const QList<ReportRow> &rows() const { return m_rows; }

    [[nodiscard]] static QColor differenceColor(double difference);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

private:
    QList<ReportRow> m_rows;
    const Shell::AppTexts *m_texts = nullptr;
};

} // namespace Calculation
