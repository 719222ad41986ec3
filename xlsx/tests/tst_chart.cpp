// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// A bar chart drawn on a saved workbook: the parts it adds, where the sheet names it, and what a
// later edit keeps.
#include "xlsx/chart.h"
#include "xlsx/error.h"
#include "xlsx/limits.h"
#include "xlsx/package.h"
#include "xlsx/workbook.h"
#include "xlsx/zipreader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace xlsx;

std::string partOf(const std::string &bytes, const std::string &name)
{
    ZipReader zip(bytes);
    const std::size_t index = zip.find(name);
    return index == ZipReader::npos ? std::string("<missing>")
                                    : zip.readAll(index, ReadLimits::kStreamedPartBytes);
}

// Two sheets, the second holding a header and two products with their values.
std::string twoSheets()
{
    Workbook book = Workbook::createNew();
    book.sheet(0).setText(0, 0, "first");
    Sheet &summary = book.addSheet("It's <short>");
    summary.setText(0, 0, "Product");
    summary.setText(0, 1, "Value");
    summary.setText(1, 0, "Beef & co");
    summary.setNumber(1, 1, -17.5);
    summary.setText(2, 0, "Bun");
    summary.setNumber(2, 1, -1.2);
    return book.save();
}

BarChart chartOfTwo()
{
    BarChart chart;
    chart.title = "Largest";
    chart.seriesNameCell = {0, 1};
    chart.seriesName = "Value";
    chart.categoryCells = {{1, 0}, {2, 0}};
    chart.categories = {"Beef & co", "Bun"};
    chart.valueCells = {{1, 1}, {2, 1}};
    chart.values = {-17.5, -1.2};
    chart.anchor = {{0, 3}, {17, 8}};
    return chart;
}

TEST(Chart, addsTheDrawingAndTheChartToTheSheetOnly)
{
    const std::string bytes = addBarChart(twoSheets(), 1, chartOfTwo());
    const std::string sheet = partOf(bytes, "xl/worksheets/sheet2.xml");
    // The drawing goes last, after the page margins, as the worksheet's element order wants.
    const std::size_t drawing = sheet.find("<drawing r:id=\"rId1\"");
    ASSERT_NE(drawing, std::string::npos) << sheet;
    EXPECT_LT(sheet.find("<pageMargins"), drawing);
    EXPECT_EQ(partOf(bytes, "xl/worksheets/sheet1.xml").find("<drawing"), std::string::npos);
    EXPECT_NE(
        partOf(bytes, "xl/worksheets/_rels/sheet2.xml.rels").find("Target=\"/xl/drawings/drawing1.xml\""),
        std::string::npos);
    EXPECT_NE(partOf(bytes, "xl/drawings/_rels/drawing1.xml.rels").find("Target=\"/xl/charts/chart1.xml\""),
              std::string::npos);
    const std::string types = partOf(bytes, "[Content_Types].xml");
    EXPECT_NE(types.find("PartName=\"/xl/charts/chart1.xml\" "
                         "ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\""),
              std::string::npos)
        << types;
    EXPECT_NE(types.find("PartName=\"/xl/drawings/drawing1.xml\""), std::string::npos);

    // Formulas name the sheet quoted, its quote doubled; texts are escaped.
    const std::string chart = partOf(bytes, "xl/charts/chart1.xml");
    EXPECT_NE(chart.find("<c:f>'It''s &lt;short&gt;'!$A$2:$A$3</c:f>"), std::string::npos) << chart;
    EXPECT_NE(chart.find("<c:f>'It''s &lt;short&gt;'!$B$2:$B$3</c:f>"), std::string::npos);
    EXPECT_NE(chart.find("<c:v>Beef &amp; co</c:v>"), std::string::npos);
    EXPECT_NE(chart.find("<c:v>-17.5</c:v>"), std::string::npos);
    EXPECT_NE(chart.find("<c:barDir val=\"bar\"/>"), std::string::npos);
    // The value axis reaches zero, where the bars start.
    EXPECT_NE(chart.find("<c:max val=\"0\"/>"), std::string::npos);
    // The far corner of the anchor is the cell after the range.
    const std::string drawingPart = partOf(bytes, "xl/drawings/drawing1.xml");
    EXPECT_NE(drawingPart.find("<xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>18</xdr:row>"),
              std::string::npos)
        << drawingPart;
}

TEST(Chart, theWorkbookStillReadsAndAnEditKeepsTheChart)
{
    const std::string bytes = addBarChart(twoSheets(), 1, chartOfTwo());
    Workbook book = Workbook::read(bytes);
    ASSERT_EQ(book.sheetCount(), 2u);
    book.sheet(1).setText(3, 0, "Salt");
    const std::string saved = book.save();
    EXPECT_NE(partOf(saved, "xl/worksheets/sheet2.xml").find("<drawing r:id=\"rId1\""), std::string::npos);
    EXPECT_EQ(partOf(saved, "xl/charts/chart1.xml"), partOf(bytes, "xl/charts/chart1.xml"));
}

TEST(Chart, itsRangesFollowARowInsertedAboveThem)
{
    Workbook book = Workbook::read(addBarChart(twoSheets(), 1, chartOfTwo()));
    book.sheet(1).insertRow(1);
    const std::string chart = partOf(book.save(), "xl/charts/chart1.xml");
    EXPECT_NE(chart.find("<c:f>'It''s &lt;short&gt;'!$A$3:$A$4</c:f>"), std::string::npos) << chart;
    EXPECT_NE(chart.find("<c:f>'It''s &lt;short&gt;'!$B$3:$B$4</c:f>"), std::string::npos);
    EXPECT_NE(chart.find("<c:f>'It''s &lt;short&gt;'!$B$1</c:f>"), std::string::npos);
}

TEST(Chart, refusesWhatItCannotDraw)
{
    const std::string book = twoSheets();
    const auto kindOf = [](const auto &call) {
        try {
            call();
        } catch (const Error &e) {
            return e.kind();
        }
        return ErrorKind::NotZip; // stands for "no failure" here
    };
    BarChart uneven = chartOfTwo();
    uneven.values.pop_back();
    EXPECT_EQ(kindOf([&] { (void)addBarChart(book, 1, uneven); }), ErrorKind::Argument);
    EXPECT_EQ(kindOf([&] { (void)addBarChart(book, 2, chartOfTwo()); }), ErrorKind::Argument);
    const std::string once = addBarChart(book, 1, chartOfTwo());
    EXPECT_EQ(kindOf([&] { (void)addBarChart(once, 1, chartOfTwo()); }), ErrorKind::Argument);
    // A second chart on another sheet gets parts of its own.
    const std::string twice = addBarChart(once, 0, chartOfTwo());
    EXPECT_NE(partOf(twice, "xl/charts/chart2.xml"), "<missing>");
    EXPECT_NE(partOf(twice, "xl/worksheets/_rels/sheet1.xml.rels").find("drawing2.xml"), std::string::npos);
}

} // namespace
