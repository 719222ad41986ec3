// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/report.h"

#include "app/calculation/numbertext.h"
#include "app/core/apptexts.h"
#include "xlsx/workbook.h"

#include <array>
#include <cmath>

namespace Calculation {

namespace {

constexpr double NameColumnWidth = 25;

struct CellWriter
{
    xlsx::Sheet &sheet;
    std::uint32_t row;
    std::uint32_t column;
    const xlsx::CellStyle &style;

    void operator()(const QString &text) const
    {
        const QStringView cell = reportCellText(text);
        sheet.setText(row, column,
                      cell.size() == text.size() ? text.toStdString() : cell.toString().toStdString(), style);
    }
    void operator()(double value) const
    {
        const double stored = reportRounded(value);
        // A workbook cannot hold an infinite or undefined number; its text keeps the file valid.
        if (std::isfinite(stored))
            sheet.setNumber(row, column, stored, style);
        else
            sheet.setText(row, column, twoDecimals(stored), style);
    }
};

} // namespace

QStringView reportCellText(QStringView text)
{
    if (text.size() <= CellTextLimit)
        return text;
    QStringView cut = text.first(CellTextLimit);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

void addRow(xlsx::Sheet &sheet, std::uint32_t rowIndex, std::span<const ReportValue> values, bool bold)
{
    xlsx::CellStyle style;
    style.bold = bold;
    style.top = style.bottom = style.left = style.right = xlsx::BorderLine::Medium;
    for (std::size_t i = 0; i < values.size(); ++i)
        std::visit(CellWriter{sheet, rowIndex, static_cast<std::uint32_t>(i), style}, values[i]);
}

QByteArray makeReport(const QList<ReportRow> &rows, const QStringList &notInMenuItems,
                      const AktQuantities &aktQuantities, const Shell::AppTexts &texts)
{
    xlsx::Workbook workbook = xlsx::Workbook::createNew();
    xlsx::Sheet &total = workbook.sheet(0);
    total.setName(texts.total.toStdString());
    addRow(total, 0,
           {texts.product, texts.startAmount, texts.bought, texts.sold, texts.endAmount, texts.difference},
           true);
    std::uint32_t rowIndex = 1;
    for (const ReportRow &row : rows) {
        const std::array<ReportValue, 6> values{row.name,    row.startQty, row.boughtQty,
                                                row.soldQty, row.endQty,   difference(row)};
        addRow(total, rowIndex++, values);
    }
    total.setColumnWidth(0, NameColumnWidth);

    if (!notInMenuItems.isEmpty()) {
        xlsx::Sheet &missing = workbook.addSheet(texts.notInMenu.toStdString());
        addRow(missing, 0, {texts.item, texts.sold}, true);
        rowIndex = 1;
        for (const QString &item : notInMenuItems) {
            const std::array<ReportValue, 2> values{item, aktQuantities.value(item)};
            addRow(missing, rowIndex++, values);
        }
        missing.setColumnWidth(0, NameColumnWidth);
    }

    const std::string bytes = workbook.save();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace Calculation
