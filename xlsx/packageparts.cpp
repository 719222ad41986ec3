// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/packageparts.h"

#include "xlsx/bytesource.h"
#include "xlsx/followchanges.h"
#include "xlsx/limits.h"
#include "xlsx/sheetwriter.h"
#include "xlsx/stylepart.h"
#include "xlsx/xmlreader.h"
#include "xlsx/xmlsplice.h"
#include "xlsx/xmlwriter.h"
#include "xlsx/zipreader.h"
#include "xlsx/zipwriter.h"

#include <algorithm>

namespace xlsx {

// Reads and writes the small XML parts that tie a workbook package together, and builds a new
// workbook from nothing. Content types and relationships are read into plain lists and written out
// whole. The workbook part is instead patched: replacements are collected as ranges of its
// original text and applied together, so whatever lies outside them is carried over. Attribute
// values of content types are taken from the reader without a decode call and are written back
// without escaping, so a value added to the lists in between must already be fit for an XML
// attribute.
ContentTypes readContentTypes(ZipReader &zip)
{
    ContentTypes types;
    const std::size_t index = zip.find("[Content_Types].xml");
    if (index == ZipReader::npos)
        return types;
    const std::string text = zip.readAll(index, ReadLimits::kSmallPartBytes);
    MemorySource source(text);
    XmlReader xml(source, "[Content_Types].xml");
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token != XmlReader::Token::Start || xml.depth() != 2)
            continue;
        if (xml.localName() == "Default")
            types.defaults.emplace_back(xml.attribute("Extension"), xml.attribute("ContentType"));
        else if (xml.localName() == "Override")
            types.overrides.emplace_back(xml.attribute("PartName"), xml.attribute("ContentType"));
    }
    return types;
}

std::string writeContentTypes(const ContentTypes &types)
{
    std::string out(kXmlDeclaration);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto &[extension, type] : types.defaults)
        out += "<Default Extension=\"" + extension + "\" ContentType=\"" + type + "\"/>";
    for (const auto &[part, type] : types.overrides)
        out += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
    out += "</Types>";
    return out;
}

// Internal targets are held as full part names, so they are written with a leading slash:
// "xl/styles.xml" becomes "/xl/styles.xml". resolveTarget then reads them back to the same name
// whatever folder the source part is in. External targets are written without that slash.
std::string writeRelationships(const std::vector<Relationship> &relationships)
{
    std::string out(kXmlDeclaration);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Relationship &r : relationships) {
        out += "<Relationship Id=\"";
        appendEscapedAttribute(out, r.id);
        out += "\" Type=\"";
        appendEscapedAttribute(out, r.type);
        out += "\" Target=\"";
        if (!r.external)
            out += '/';
        appendEscapedAttribute(out, r.target);
        out += '"';
        if (r.external)
            out += " TargetMode=\"External\"";
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// With rId1 and rId3 in use the count is 2, so the search starts at rId3, finds it taken and
// returns rId4; the gap at rId2 is not filled. It must end, because a list of that size cannot
// occupy one more candidate than it has entries.
std::string freeRelationshipId(const std::vector<Relationship> &relationships)
{
    for (std::size_t n = relationships.size() + 1;; ++n) {
        std::string id = "rId" + std::to_string(n);
        if (std::none_of(relationships.begin(), relationships.end(),
                         [&](const Relationship &r) { return r.id == id; }))
            return id;
    }
}

std::string writeWorkbookPart(const WorkbookData &book, bool recalculate)
{
    const PackageInfo &package = book.package;
    const std::string &text = package.workbookXml;
    const RootPlaces root = findRoot(text, package.workbookPart);
    // New elements take the prefix of the root element, so that they fall in the same namespace as
    // the ones they replace.
    const std::string p = prefixOf(root.name);
    std::vector<Splice> splices;
    if (book.sheetsChanged) {
        std::string sheets = "<" + p + "sheets>";
        std::size_t worksheet = 0;
        // The name is plain text and gets escaped here, while the other attributes are kept in raw
        // form and must not be escaped a second time.
        const auto entry = [&](const SheetData &s) {
            sheets += "<" + p + "sheet name=\"";
            appendEscapedAttribute(sheets, s.name);
            sheets += '"';
            for (const auto &a : s.entryAttributes)
                sheets += ' ' + a.name + "=\"" + a.raw + '"';
            sheets += "/>";
        };
        // Worksheet entries serve as slots that are filled from book.sheets in order, while other
        // kinds of sheet are copied as written and keep their place. With a worksheet, a chart
        // sheet and a worksheet in the package and three sheets in the book, the result is first,
        // chart, second, third. If the book has fewer sheets, the slots left over disappear.
        for (const SheetEntry &e : package.sheets) {
            if (e.worksheet) {
                if (worksheet < book.sheets.size())
                    entry(sheetData(*book.sheets[worksheet++]));
            } else {
                sheets += text.substr(e.begin, e.end - e.begin);
            }
        }
        // Sheets beyond the number of slots go to the end of the list.
        for (; worksheet < book.sheets.size(); ++worksheet)
            entry(sheetData(*book.sheets[worksheet]));
        sheets += "</" + p + "sheets>";
        splices.push_back({package.sheetsBegin, package.sheetsEnd, sheets});
    }
    if (recalculate) {
        const std::string calc = rebuildStartTag(p + "calcPr", book.calcAttributes, {"fullCalcOnLoad"},
                                                 " fullCalcOnLoad=\"1\"", true);
        // Both places are 0 when the workbook has no such element; the new one then goes in
        // through an empty range, which replaces nothing. That range may start exactly where the
        // list of sheets ends, so the list is pushed first.
        if (package.calcPrBegin || package.calcPrEnd)
            splices.push_back({package.calcPrBegin, package.calcPrEnd, calc});
        else
            splices.push_back({package.calcPrInsert, package.calcPrInsert, calc});
    }
    // All the places refer to the original text, so they are applied in one go. Afterwards the
    // offsets in package no longer fit the written text, and the step below searches it by element
    // name instead.
    std::string written = applySplices(text, std::move(splices));
    // Defined names (print areas and titles among them) follow the rows and columns inserted and
    // removed; they name their sheets, so only references that do move.
    if (!book.structureChanges.empty()) {
        PlacesInXml names;
        names.formulaElements = {"definedName"};
        written = followInXml(written, names, book.structureChanges);
    }
    return written;
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Initialisation of a local static is thread-safe.
const std::string &newWorkbookBytes()
{
    static const std::string bytes = [] {
        ZipWriter zip;
        // Part names in the overrides must match the names under which the parts are added below,
        // apart from the leading slash.
        zip.add(
            "[Content_Types].xml",
            std::string(kXmlDeclaration) +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" +
                std::string(kWorksheetContent) + "\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" +
                std::string(kStylesContent) + "\"/></Types>");
        zip.add("_rels/.rels",
                std::string(kXmlDeclaration) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
        zip.add("xl/workbook.xml",
                std::string(kXmlDeclaration) + "<workbook xmlns=\"" + std::string(kMainNamespace) +
                    "\" xmlns:r=\"" + std::string(kRelationshipNamespace) +
                    "\"><workbookPr/><bookViews><workbookView activeTab=\"0\"/></bookViews>"
                    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                    "<calcPr calcId=\"191029\"/></workbook>");
        // rId1 here is the id that the sheet entry in the workbook part refers to, so the two must
        // change together. Targets are relative to the xl folder.
        zip.add("xl/_rels/workbook.xml.rels",
                std::string(kXmlDeclaration) +
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"" +
                    std::string(kWorksheetType) +
                    "\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                    std::string(kStylesType) + "\" Target=\"styles.xml\"/></Relationships>");
        zip.add("xl/styles.xml", defaultStylesXml());
        zip.add("xl/worksheets/sheet1.xml", newSheetXml(true));
        return zip.finish();
    }();
    return bytes;
}

} // namespace xlsx
