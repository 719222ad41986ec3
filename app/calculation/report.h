// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

namespace Core {
struct AppTexts;
}

namespace xlsx {
class Sheet;
class Workbook;
} // namespace xlsx

namespace Calculation {

// One cell of a report row: a text cell, or a number cell holding the report-rounded value.
using ReportValue = std::variant<QString, double>;

// The most UTF-16 units a cell text may have; a longer name is cut to this in the report.
inline constexpr qsizetype CellTextLimit = 32767;

// The text as a report cell holds it: cut to CellTextLimit units, never inside a surrogate pair.
[[nodiscard]] QStringView reportCellText(QStringView text);

// Writes values[i] to column i of grid row `rowIndex` (0 = row 1), every cell with a medium border
// on all four edges, bold when asked. Texts are cut as reportCellText() says.
void addRow(xlsx::Sheet &sheet, std::uint32_t rowIndex, std::span<const ReportValue> values,
            bool bold = false);
inline void addRow(xlsx::Sheet &sheet, std::uint32_t rowIndex, const QList<ReportValue> &values,
                   bool bold = false)
{
    addRow(sheet, rowIndex, std::span<const ReportValue>(values.constData(), std::size_t(values.size())),
           bold);
}

// Whether the Leftover had a price column. Without one the report is what it always was.
enum class Prices
{
    Absent,
    Present
};

// The report workbook in the language of `texts`: the sheet `total` with one row per report row
// and, when some sold items are not in the Menu, the sheet `notInMenu` with their Akt quantities.
// With prices, `total` also holds each row's price and difference value, and a last sheet
// `summary` holds the totals and the largest shortages with a bar chart of them.
[[nodiscard]] QByteArray makeReport(const QList<ReportRow> &rows, const QStringList &notInMenuItems,
                                    const AktQuantities &aktQuantities, const Core::AppTexts &texts,
                                    Prices prices = Prices::Absent);

// The report begun from the Leftover alone, while the Akt and the Menu are still being read: its
// rows come first in the report, and only the cells that hang on the sales wait for them.
class ReportDraft
{
public:
    ReportDraft(const QList<ReportRow> &leftoverRows, const Core::AppTexts &texts, Prices prices);
    ~ReportDraft();
    ReportDraft(ReportDraft &&) noexcept;
    ReportDraft &operator=(ReportDraft &&) noexcept;

    // The same bytes as makeReport() with these arguments and the draft's prices; the rows must begin with
    // the Leftover's, as buildReport() gives them.
    [[nodiscard]] QByteArray finish(const QList<ReportRow> &rows, const QStringList &notInMenuItems,
                                    const AktQuantities &aktQuantities, const Core::AppTexts &texts) &&;

private:
    std::unique_ptr<xlsx::Workbook> m_workbook;
    qsizetype m_drafted = 0; // the Leftover's rows
    Prices m_prices;
};

} // namespace Calculation
