// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/report.h"

#include "app/calculation/numbertext.h"
#include "app/calculation/values.h"
#include "app/core/apptexts.h"
#include "xlsx/chart.h"
#include "xlsx/workbook.h"

#include <array>
#include <cmath>
#include <optional>

namespace Calculation {

namespace {

constexpr double NameColumnWidth = 25;
// Wide enough for the summary's "Difference value" header.
constexpr double ValueColumnWidth = 18;

// Writes one report value into one cell, as a visitor in addRow() or called directly by
// ReportDraft. It holds references to the sheet and the style, so both must outlive it.
struct CellWriter
{
    xlsx::Sheet &sheet;
    std::uint32_t row;
    std::uint32_t column;
    const xlsx::CellStyle &style;

    void operator()(const QString &text) const
    {
        const QStringView cell = reportCellText(text);
        // Equal sizes mean nothing was cut, and the text is converted without an extra copy.
        sheet.setText(row, column,
                      cell.size() == text.size() ? text.toStdString() : cell.toString().toStdString(), style);
    }
    void operator()(double value) const
    {
        // Cells hold the rounded number, not the full one: 2.675 is stored as 2.67.
        const double stored = reportRounded(value);
        // A workbook cannot hold an infinite or undefined number; its text keeps the file valid.
        if (std::isfinite(stored))
            sheet.setNumber(row, column, stored, style);
        else
            sheet.setText(row, column, twoDecimals(stored), style);
    }
};

// Row 7 of the summary heads the largest shortages; rows 1 to 4 hold the totals.
constexpr std::uint32_t ShortageHeaderRow = 6;

// Writes the summary sheet and returns the chart of its largest shortages, drawn once the
// workbook is encoded; no chart when nothing is short.
std::optional<xlsx::BarChart> addSummary(xlsx::Workbook &workbook, const QList<ReportRow> &rows,
                                         const Core::AppTexts &texts)
{
    // This sheet must be the last one added, because finishReport() places the chart on the last
    // sheet.
    xlsx::Sheet &summary = workbook.addSheet(texts.summary.toStdString());
    const ValueTotals totals = valueTotals(rows);
    const std::array<std::pair<const QString *, double>, 4> figures{{
        {&texts.shortageValue, totals.shortage},
        {&texts.surplusValue, totals.surplus},
        {&texts.netValue, totals.net},
        {&texts.productsWithoutPrice, double(totals.withoutPrice)},
    }};
    std::uint32_t rowIndex = 0;
    // The four figures fill rows 0 to 3 counted from zero, which leaves rows 4 and 5 empty above
    // the shortage header.
    for (const auto &[label, figure] : figures) {
        const std::array<ReportValue, 2> values{*label, figure};
        addRow(summary, rowIndex++, values);
    }
    addRow(summary, ShortageHeaderRow, {texts.product, texts.differenceValue}, true);
    rowIndex = ShortageHeaderRow + 1;
    xlsx::BarChart chart;
    // The positions index `rows`. Each row named here must have a price, since its difference
    // value is dereferenced without a test.
    for (const qsizetype position : largestShortages(rows)) {
        const ReportRow &row = rows.at(position);
        const std::array<ReportValue, 2> values{row.name, *differenceValue(row)};
        addRow(summary, rowIndex++, values);
        // The chart's caches hold what the cells hold.
        chart.categories.push_back(reportCellText(row.name).toString().toStdString());
        chart.values.push_back(reportRounded(*differenceValue(row)));
    }
    summary.setColumnWidth(0, NameColumnWidth);
    summary.setColumnWidth(1, ValueColumnWidth);
    // With no shortage the sheet still keeps its totals and the shortage header; only the chart is
    // left out.
    if (chart.values.empty())
        return std::nullopt;
    // The last listed row, counted from zero: three shortages fill rows 7, 8 and 9, and 6 + 3 = 9.
    const auto last = std::uint32_t(ShortageHeaderRow + chart.values.size());
    chart.title = texts.largestShortages.toStdString();
    chart.seriesNameCell = {ShortageHeaderRow, 1};
    chart.seriesName = texts.differenceValue.toStdString();
    chart.categoryCells = {{ShortageHeaderRow + 1, 0}, {last, 0}};
    chart.valueCells = {{ShortageHeaderRow + 1, 1}, {last, 1}};
    // Beside the list, from its header down, as tall as ten rows whatever the count.
    chart.anchor = {{ShortageHeaderRow, 3}, {ShortageHeaderRow + 17, 8}};
    return chart;
}

} // namespace

// The result is a view into the given text, so the caller must keep that text alive while using
// it.
QStringView reportCellText(QStringView text)
{
    if (text.size() <= CellTextLimit)
        return text;
    // The limit counts UTF-16 units, so the cut can fall inside a surrogate pair. A high half left
    // at the end is dropped too, which makes the result one unit shorter than the limit.
    QStringView cut = text.first(CellTextLimit);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// Puts values[i] in column i, so the order of the values is the column order of the sheet.
void addRow(xlsx::Sheet &sheet, std::uint32_t rowIndex, std::span<const ReportValue> values, bool bold)
{
    xlsx::CellStyle style;
    style.bold = bold;
    style.top = style.bottom = style.left = style.right = xlsx::BorderLine::Medium;
    for (std::size_t i = 0; i < values.size(); ++i)
        std::visit(CellWriter{sheet, rowIndex, static_cast<std::uint32_t>(i), style}, values[i]);
}

namespace {

// These positions must follow the header order in startReport(): product 0, start 1, bought 2,
// sold 3, end 4, difference 5, price 6, difference value 7.
constexpr std::uint32_t SoldColumn = 3;
constexpr std::uint32_t DifferenceColumn = 5;
constexpr std::uint32_t DifferenceValueColumn = 7;

// The same style as addRow() gives without bold. The two must stay equal, or drafted rows would
// look different from those added later.
xlsx::CellStyle bodyStyle()
{
    xlsx::CellStyle style;
    style.top = style.bottom = style.left = style.right = xlsx::BorderLine::Medium;
    return style;
}

xlsx::Workbook startReport(const Core::AppTexts &texts, Prices prices)
{
    xlsx::Workbook workbook = xlsx::Workbook::createNew();
    xlsx::Sheet &total = workbook.sheet(0);
    total.setName(texts.total.toStdString());
    QList<ReportValue> header{texts.product, texts.startAmount, texts.bought,
                              texts.sold,    texts.endAmount,   texts.difference};
    // The price columns come last, so the first six keep their positions with or without prices.
    if (prices == Prices::Present)
        header << texts.price << texts.differenceValue;
    addRow(total, 0, header, true);
    return workbook;
}

// The rows from `first` on, then the other sheets; then the bytes.
QByteArray finishReport(xlsx::Workbook &workbook, const QList<ReportRow> &rows, qsizetype first,
                        const QStringList &notInMenuItems, const AktQuantities &aktQuantities,
                        const Core::AppTexts &texts, Prices prices)
{
    xlsx::Sheet &total = workbook.sheet(0);
    // Row 0 is the header, so rows[i] sits in sheet row i + 1. With 40 drafted rows, `first` is 40
    // and writing goes on at row 41.
    std::uint32_t rowIndex = static_cast<std::uint32_t>(first + 1);
    for (qsizetype i = first; i < rows.size(); ++i) {
        const ReportRow &row = rows[i];
        std::array<ReportValue, 8> values{row.name,    row.startQty, row.boughtQty,
                                          row.soldQty, row.endQty,   difference(row)};
        std::size_t count = 6;
        // A row without a price leaves both cells empty.
        if (prices == Prices::Present && row.price) {
            values[6] = *row.price;
            values[7] = *differenceValue(row);
            count = 8;
        }
        // The span ends at `count`, so the two unused values of a row without a price are not
        // written.
        addRow(total, rowIndex++, std::span<const ReportValue>(values.data(), count));
    }
    total.setColumnWidth(0, NameColumnWidth);

    if (!notInMenuItems.isEmpty()) {
        xlsx::Sheet &missing = workbook.addSheet(texts.notInMenu.toStdString());
        addRow(missing, 0, {texts.item, texts.sold}, true);
        rowIndex = 1;
        for (const QString &item : notInMenuItems) {
            // Items must be spelled as the Akt spells them, since this lookup is not normalised; a
            // name it does not hold shows 0.
            const std::array<ReportValue, 2> values{item, aktQuantities.value(item)};
            addRow(missing, rowIndex++, values);
        }
        missing.setColumnWidth(0, NameColumnWidth);
    }
    std::optional<xlsx::BarChart> chart;
    if (prices == Prices::Present)
        chart = addSummary(workbook, rows, texts);

    std::string bytes = workbook.save();
    // The chart goes into the encoded bytes, so saving has to come first. The summary's index is 2
    // when there is a sheet of missing items and 1 when there is none.
    if (chart)
        bytes = xlsx::addBarChart(bytes, workbook.sheetCount() - 1, *chart);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QByteArray makeReport(const QList<ReportRow> &rows, const QStringList &notInMenuItems,
                      const AktQuantities &aktQuantities, const Core::AppTexts &texts, Prices prices)
{
    xlsx::Workbook workbook = startReport(texts, prices);
    return finishReport(workbook, rows, 0, notInMenuItems, aktQuantities, texts, prices);
}

// Writes all that does not depend on soldQty, so this part can be done before the sales are known.
// finish() then fills columns 3, 5 and 7 of the same rows.
ReportDraft::ReportDraft(const QList<ReportRow> &leftoverRows, const Core::AppTexts &texts, Prices prices)
    : m_workbook(std::make_unique<xlsx::Workbook>(startReport(texts, prices))),
      m_drafted(leftoverRows.size()), m_prices(prices)
{
    // Every cell but those that wait, in the order makeReport() stores them: texts enter the
    // shared strings in the same order as long as the waiting cells hold numbers.
    xlsx::Sheet &total = m_workbook->sheet(0);
    const xlsx::CellStyle style = bodyStyle();
    std::uint32_t rowIndex = 1;
    for (const ReportRow &row : leftoverRows) {
        CellWriter{total, rowIndex, 0, style}(row.name);
        CellWriter{total, rowIndex, 1, style}(row.startQty);
        CellWriter{total, rowIndex, 2, style}(row.boughtQty);
        CellWriter{total, rowIndex, 4, style}(row.endQty);
        if (prices == Prices::Present && row.price)
            CellWriter{total, rowIndex, 6, style}(*row.price);
        // Advances for rows without a price too, because finish() finds each drafted row by its
        // position alone.
        ++rowIndex;
    }
}

// Defined here, where xlsx::Workbook is a complete type, as the unique_ptr needs in order to
// destroy it.
ReportDraft::~ReportDraft() = default;
// A moved-from draft has no workbook; finish() notices this and writes the whole report anew.
ReportDraft::ReportDraft(ReportDraft &&) noexcept = default;
ReportDraft &ReportDraft::operator=(ReportDraft &&) noexcept = default;

// The first rows must be the constructor's rows in the same order, with only soldQty filled in.
// Their other cells are neither rewritten nor compared, so a changed name or price would not show.
// The header likewise keeps the constructor's texts. Rows beyond the drafted ones are written in
// full.
QByteArray ReportDraft::finish(const QList<ReportRow> &rows, const QStringList &notInMenuItems,
                               const AktQuantities &aktQuantities, const Core::AppTexts &texts) &&
{
    const qsizetype drafted = m_drafted;
    // Without a workbook, or with fewer rows than were drafted, the draft cannot be used: its
    // surplus rows would remain in the sheet.
    if (!m_workbook || rows.size() < drafted)
        return makeReport(rows, notInMenuItems, aktQuantities, texts, m_prices);
    xlsx::Sheet &total = m_workbook->sheet(0);
    const xlsx::CellStyle style = bodyStyle();
    for (qsizetype i = 0; i < drafted; ++i) {
        const ReportRow &row = rows[i];
        const auto rowIndex = static_cast<std::uint32_t>(i + 1);
        // setNumber() is called directly below, without CellWriter, so the rounding and the test
        // for finite numbers are repeated here.
        const double sold = reportRounded(row.soldQty);
        const double left = reportRounded(difference(row));
        const bool priced = m_prices == Prices::Present && row.price;
        // A row without a price takes 0, which passes the finite test below and is not written.
        const double value = priced ? reportRounded(*differenceValue(row)) : 0;
        // A number that is no number is stored as text, which would enter the shared strings
        // out of turn: then the report is written from the start.
        if (!std::isfinite(sold) || !std::isfinite(left) || !std::isfinite(value))
            return makeReport(rows, notInMenuItems, aktQuantities, texts, m_prices);
        // Earlier rows may already be filled when a later one forces the fallback above; that does
        // no harm, since makeReport() builds its own workbook.
        total.setNumber(rowIndex, SoldColumn, sold, style);
        total.setNumber(rowIndex, DifferenceColumn, left, style);
        if (priced)
            total.setNumber(rowIndex, DifferenceValueColumn, value, style);
    }
    // Starting at `drafted` avoids writing the finished rows again: with 40 drafted out of 42,
    // only sheet rows 41 and 42 are added.
    const QByteArray bytes =
        finishReport(*m_workbook, rows, drafted, notInMenuItems, aktQuantities, texts, m_prices);
    // Frees the workbook, so another call to finish() goes through makeReport() instead of adding
    // the extra sheets twice.
    m_workbook.reset();
    return bytes;
}

} // namespace Calculation
