// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/chart.h"

#include "xlsx/bytesource.h"
#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/numbertext.h"
#include "xlsx/package.h"
#include "xlsx/packageparts.h"
#include "xlsx/xmlreader.h"
#include "xlsx/xmlwriter.h"
#include "xlsx/zipreader.h"
#include "xlsx/zipwriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace xlsx {

namespace {

using namespace std::string_view_literals;

// Adds a bar chart to a finished workbook by rebuilding its zip archive. addBarChart checks its
// input, picks unused part names and an unused relationship id, then copies the archive entry by
// entry, replacing just the parts that must mention the chart. The links form a chain: the sheet
// names a drawing by relationship id, the drawing names the chart the same way, and the chart
// refers back to the sheet's cells. sheetWithDrawing edits the existing sheet XML, while
// drawingXml and chartXml write new parts from nothing.
constexpr std::string_view kDrawingType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
constexpr std::string_view kChartType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr std::string_view kDrawingContent = "application/vnd.openxmlformats-officedocument.drawing+xml";
constexpr std::string_view kChartContent =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view kChartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr std::string_view kDrawingMainNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kSpreadsheetDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";

// Worksheet children that must follow a <drawing>; it goes before the first of them.
constexpr std::array kAfterDrawing{"legacyDrawing"sv,   "legacyDrawingHF"sv, "drawingHF"sv,
                                   "picture"sv,         "oleObjects"sv,      "controls"sv,
                                   "webPublishItems"sv, "tableParts"sv,      "extLst"sv};

std::string xmlText(std::string_view text, bool cellText = false)
{
    std::string out;
    appendEscaped(out, text, cellText);
    return out;
}

// 'Sheet name'!$A$1:$A$9, quotes doubled inside the name.
std::string formulaReference(std::string_view sheetName, const CellRange &range)
{
    // A sheet called Jan's with the cell at row 0, column 0 gives 'Jan''s'!$A$1. The quotes are
    // written for every name, so no test is needed for names that require them.
    std::string out = "'";
    for (const char c : sheetName) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    out += "'!";
    const auto absolute = [](const CellPosition &p) {
        return '$' + columnLetters(p.column) + '$' + std::to_string(p.row + 1);
    };
    out += absolute(range.first);
    // A range of one cell is written as a single reference, which is what the series name needs.
    if (!(range.first == range.last))
        out += ':' + absolute(range.last);
    return out;
}

// Tries stem1.xml, stem2.xml and so on until the archive has no such entry. An archive holds
// finitely many entries, so the loop ends.
std::string freePartName(const ZipReader &zip, std::string_view folder, std::string_view stem)
{
    for (std::size_t n = 1;; ++n) {
        std::string name = std::string(folder) + std::string(stem) + std::to_string(n) + ".xml";
        if (zip.find(name) == ZipReader::npos)
            return name;
    }
}

// The sheet part with a <drawing> element where the worksheet's element order puts it.
std::string sheetWithDrawing(const std::string &xml, const std::string &part,
                             const std::string &relationshipId)
{
    // The source only views xml, and the offsets from tokenBegin() are used below to cut that same
    // string, so the reader must see exactly these bytes.
    MemorySource source(xml);
    XmlReader reader(source, part);
    std::uint64_t insertAt = 0;
    std::string prefix;
    for (;;) {
        const XmlReader::Token token = reader.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token == XmlReader::Token::Start && reader.depth() == 1) {
            const std::string_view name = reader.name();
            // Whatever precedes the local name is kept: "x:worksheet" leaves "x:", and the new
            // element then falls in the same namespace as its siblings. An unprefixed root leaves
            // an empty prefix.
            prefix = std::string(name.substr(0, name.size() - reader.localName().size()));
        } else if (token == XmlReader::Token::Start && reader.depth() == 2) {
            // The new element would be a second drawing in the sheet, so the call fails here
            // rather than merging into the old one.
            if (reader.localName() == "drawing")
                failArgument("the sheet " + part + " already has a drawing");
            if (std::find(kAfterDrawing.begin(), kAfterDrawing.end(), reader.localName()) !=
                kAfterDrawing.end()) {
                // The first element that must follow a drawing fixes the position; nothing after
                // it needs reading.
                insertAt = reader.tokenBegin();
                break;
            }
            // Skipping the whole child keeps the scan on the root's direct children, so cells and
            // other nested elements are not compared by name.
            reader.skipElement();
        } else if (token == XmlReader::Token::End && reader.depth() == 1) {
            // With none of the later elements present, the drawing goes last, just before the
            // root's closing tag.
            insertAt = reader.tokenBegin();
        }
    }
    // A real position lies behind the root's start tag, so 0 can only mean that none was found.
    if (insertAt == 0)
        failCorrupted(Failure::BadXml, part, "the worksheet element");
    std::string out = xml.substr(0, std::size_t(insertAt));
    // The r prefix is declared on the element itself, because the sheet may not declare it or may
    // use another prefix for that namespace.
    out += '<' + prefix + "drawing r:id=\"" + relationshipId + "\" xmlns:r=\"" +
           std::string(kRelationshipNamespace) + "\"/>";
    out += std::string_view(xml).substr(std::size_t(insertAt));
    return out;
}

// The chart is anchored to two cells, so it moves and stretches with the rows and columns beneath
// it. chartRelationshipId must be an id in the drawing's own relationships part, not in the
// sheet's.
std::string drawingXml(const CellRange &anchor, const std::string &chartRelationshipId)
{
    const auto corner = [](std::string_view tag, std::uint32_t column, std::uint32_t row) {
        return "<xdr:" + std::string(tag) + "><xdr:col>" + std::to_string(column) +
               "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
               "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + std::string(tag) + '>';
    };
    std::string out(kXmlDeclaration);
    out += "<xdr:wsDr xmlns:xdr=\"" + std::string(kSpreadsheetDrawingNamespace) + "\" xmlns:a=\"" +
           std::string(kDrawingMainNamespace) + "\"><xdr:twoCellAnchor>";
    // The far corner is exclusive: the chart ends where that cell begins.
    out += corner("from", anchor.first.column, anchor.first.row);
    // An anchor whose last cell is row 9, column 4 writes row 10, column 5 with zero offsets, so
    // that last cell is covered in full.
    out += corner("to", anchor.last.column + 1, anchor.last.row + 1);
    // The frame's own offset and size stay zero; the two anchor cells decide where the chart lies.
    out += "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
           "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"" +
           std::string(kChartNamespace) + "\"><c:chart xmlns:c=\"" + std::string(kChartNamespace) +
           "\" xmlns:r=\"" + std::string(kRelationshipNamespace) + "\" r:id=\"" + chartRelationshipId +
           "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>"
           "</xdr:wsDr>";
    return out;
}

std::string richText(std::string_view text)
{
    return "<c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>" + xmlText(text) + "</a:t></a:r></a:p></c:rich></c:tx>";
}

// Writes one series with each cell reference next to a cache of its present contents, so a reader
// can draw the chart without first evaluating the cells. The elements follow the order the chart
// schema demands; moving one can make a spreadsheet program reject the part.
std::string chartXml(const BarChart &chart, std::string_view sheetName)
{
    std::string out(kXmlDeclaration);
    out += "<c:chartSpace xmlns:c=\"" + std::string(kChartNamespace) + "\" xmlns:a=\"" +
           std::string(kDrawingMainNamespace) + "\" xmlns:r=\"" + std::string(kRelationshipNamespace) +
           "\"><c:roundedCorners val=\"0\"/><c:chart>";
    if (!chart.title.empty())
        out += "<c:title>" + richText(chart.title) + "<c:overlay val=\"0\"/></c:title>";
    // An untitled chart must say so outright, or a program may show the name of the only series as
    // an automatic title.
    out += "<c:autoTitleDeleted val=\"" + std::string(chart.title.empty() ? "1" : "0") + "\"/>";
    out += "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"" +
           std::string(chart.horizontal ? "bar" : "col") +
           "\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>";
    // The same cell serves as both corners, so formulaReference writes a single cell here.
    out += "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef><c:f>" +
           xmlText(formulaReference(sheetName, {chart.seriesNameCell, chart.seriesNameCell})) +
           "</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" + xmlText(chart.seriesName) +
           "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
    // Negative bars keep the series colour instead of being drawn inverted.
    out += "<c:spPr><a:solidFill><a:srgbClr val=\"" + xmlText(chart.colour) +
           "\"/></a:solidFill></c:spPr><c:invertIfNegative val=\"0\"/>";
    out += "<c:cat><c:strRef><c:f>" + xmlText(formulaReference(sheetName, chart.categoryCells)) +
           "</c:f><c:strCache><c:ptCount val=\"" + std::to_string(chart.categories.size()) + "\"/>";
    // idx is the position within the range and ties each label to the value with the same idx
    // below.
    for (std::size_t i = 0; i < chart.categories.size(); ++i)
        out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + xmlText(chart.categories[i], true) +
               "</c:v></c:pt>";
    out += "</c:strCache></c:strRef></c:cat>";
    // ptCount covers every value, including those left out of the cache. The values 3, NaN, 5 give
    // a count of 3 with points 0 and 2, so the last one stays with its own category.
    out += "<c:val><c:numRef><c:f>" + xmlText(formulaReference(sheetName, chart.valueCells)) +
           "</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
           std::to_string(chart.values.size()) + "\"/>";
    for (std::size_t i = 0; i < chart.values.size(); ++i) {
        // A point without a finite number is left out, as a reader leaves out an empty cell.
        if (std::isfinite(chart.values[i]))
            out += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + numberForXml(chart.values[i]) +
                   "</c:v></c:pt>";
    }
    out += "</c:numCache></c:numRef></c:val></c:ser>";
    // These two ids must match the c:axId of the axes below, and each axis names the other in
    // c:crossAx. They need to be unique only within this chart.
    out += "<c:gapWidth val=\"60\"/><c:axId val=\"1001\"/><c:axId val=\"1002\"/></c:barChart>";
    // Categories top to bottom in cell order; their labels stay outside the bars, which grow
    // from zero towards negative values too.
    out += "<c:catAx><c:axId val=\"1001\"/><c:scaling><c:orientation val=\"" +
           std::string(chart.horizontal ? "maxMin" : "minMax") +
           "\"/></c:scaling><c:delete val=\"0\"/>"
           "<c:axPos val=\"" +
           std::string(chart.horizontal ? "l" : "b") +
           "\"/><c:numFmt formatCode=\"General\" sourceLinked=\"0\"/><c:majorTickMark val=\"none\"/>"
           "<c:minorTickMark val=\"none\"/><c:tickLblPos val=\"low\"/><c:crossAx val=\"1002\"/>"
           "<c:crosses val=\"autoZero\"/><c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/>"
           "<c:lblOffset val=\"100\"/><c:noMultiLvlLbl val=\"0\"/></c:catAx>";
    // The value axis always reaches zero, where the bars start: left to itself a reader scales
    // it to the values alone, and ten shortages of about the same size would look far apart.
    const bool allBelowZero =
        std::all_of(chart.values.begin(), chart.values.end(), [](double v) { return v <= 0; });
    // Values on both sides of zero satisfy neither test and need no bound, since their range
    // already spans zero. If all are zero, or there are none, both hold and the order of the tests
    // below picks the maximum.
    const bool allAboveZero =
        std::all_of(chart.values.begin(), chart.values.end(), [](double v) { return v >= 0; });
    out += "<c:valAx><c:axId val=\"1002\"/><c:scaling><c:orientation val=\"minMax\"/>";
    // -3 and -5 fix the top of the axis at 0; 3 and 5 fix the bottom there. The other end is left
    // to the reader. The schema wants the bound after the orientation.
    if (allBelowZero)
        out += "<c:max val=\"0\"/>";
    else if (allAboveZero)
        out += "<c:min val=\"0\"/>";
    out += "</c:scaling><c:delete val=\"0\"/><c:axPos val=\"" + std::string(chart.horizontal ? "b" : "l") +
           "\"/><c:majorGridlines/><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
           "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/>"
           "<c:crossAx val=\"1001\"/><c:crosses val=\"autoZero\"/><c:crossBetween val=\"between\"/>"
           "</c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart>"
           "</c:chartSpace>";
    return out;
}

} // namespace

// Returns the bytes of a new workbook. sheetIndex counts from 0, while the error message counts
// from 1 as a user would. Both the cell references and the cached texts and numbers come from
// chart as given; the cached values are not compared with the sheet's cells.
std::string addBarChart(std::string_view workbookBytes, std::size_t sheetIndex, const BarChart &chart)
{
    if (chart.categories.size() != chart.values.size())
        failArgument("a bar chart needs one value per category");
    // The reader stays in use until the last entry is copied, so workbookBytes must remain valid
    // throughout the call.
    ZipReader zip(workbookBytes);
    const PackageInfo package = readPackage(zip);
    if (sheetIndex >= package.sheets.size() || !package.sheets[sheetIndex].worksheet ||
        package.sheets[sheetIndex].part.empty())
        failArgument("no worksheet " + std::to_string(sheetIndex + 1) + " to draw a chart on");
    const SheetEntry &sheet = package.sheets[sheetIndex];
    const std::size_t sheetIndexInZip = zip.find(sheet.part);
    const std::size_t typesIndex = zip.find("[Content_Types].xml");
    if (sheetIndexInZip == ZipReader::npos)
        failCorrupted(Failure::MissingPart, sheet.part, "the archive", sheet.name);
    if (typesIndex == ZipReader::npos)
        failCorrupted(Failure::MissingPart, "[Content_Types].xml", "the archive");

    // Names are tested against the archive as it came in. The two new parts go to different
    // folders, so they cannot clash with each other.
    const std::string drawingPart = freePartName(zip, "xl/drawings/", "drawing");
    const std::string chartPart = freePartName(zip, "xl/charts/", "chart");
    std::vector<Relationship> sheetRelationships = readRelationships(zip, sheet.part);
    // The id is chosen from the list before the new entry joins it, and the same id is then
    // written into the sheet's drawing element.
    const std::string drawingId = freeRelationshipId(sheetRelationships);
    sheetRelationships.push_back({drawingId, std::string(kDrawingType), drawingPart, false});
    const std::string sheetRelationshipsPart = relationshipsPartOf(sheet.part);

    // Decides between two routes: an existing relationships part is replaced in place, a missing
    // one is added after the copy loop.
    const std::size_t relationshipsIndex = zip.find(sheetRelationshipsPart);
    std::map<std::size_t, std::string> replaced; // entry -> new content
    // The sheet is edited before any output is begun, so a sheet that already has a drawing fails
    // the call early.
    replaced[sheetIndexInZip] =
        sheetWithDrawing(zip.readAll(sheetIndexInZip, ReadLimits::kStreamedPartBytes), sheet.part, drawingId);
    ContentTypes types = readContentTypes(zip);
    // Content type overrides name parts with a leading slash, while the archive's entry names have
    // none.
    types.overrides.emplace_back("/" + drawingPart, std::string(kDrawingContent));
    types.overrides.emplace_back("/" + chartPart, std::string(kChartContent));
    replaced[typesIndex] = writeContentTypes(types);
    if (relationshipsIndex != ZipReader::npos)
        replaced[relationshipsIndex] = writeRelationships(sheetRelationships);

    ZipWriter out;
    // Entries keep their original order, and those without new content are carried over with
    // copy(). Each index comes up once, so its replacement text can be moved out.
    for (std::size_t i = 0; i < zip.entryCount(); ++i) {
        const auto it = replaced.find(i);
        if (it != replaced.end())
            out.add(zip.name(i), std::move(it->second));
        else
            out.copy(zip, i);
    }
    if (relationshipsIndex == ZipReader::npos)
        out.add(sheetRelationshipsPart, writeRelationships(sheetRelationships));
    // "rId1" is free to use because the drawing is new and its relationships part, written next,
    // holds this one link. The two spellings must stay the same.
    out.add(drawingPart, drawingXml(chart.anchor, "rId1"));
    out.add(relationshipsPartOf(drawingPart),
            writeRelationships({{"rId1", std::string(kChartType), chartPart, false}}));
    out.add(chartPart, chartXml(chart, sheet.name));
    return out.finish();
}

} // namespace xlsx
