// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/workbookwriter.h"

#include "xlsx/bytesource.h"
#include "xlsx/fail.h"
#include "xlsx/followchanges.h"
#include "xlsx/limits.h"
#include "xlsx/packageparts.h"
#include "xlsx/sharedstringswriter.h"
#include "xlsx/sheetwriter.h"
#include "xlsx/zipreader.h"
#include "xlsx/zipwriter.h"

#include <algorithm>
#include <map>
#include <set>

namespace xlsx {

namespace {

// Every part of the workbook into the archive, in the order of the parts as read.
void writeParts(const WorkbookData &book, ZipReader &zip, ZipWriter &out)
{
    const PackageInfo &package = book.package;

    std::vector<Relationship> relationships = package.workbookRelationships;
    ContentTypes types = readContentTypes(zip);
    std::map<std::string, std::string> replaced;        // folded part name -> new content
    std::map<std::string, const SheetData *> rewritten; // folded part name -> sheet written into it
    std::vector<std::pair<std::string, std::string>> addedParts;
    std::vector<const SheetData *> addedSheets;
    std::set<std::string> dropped;
    const auto fold = [](std::string s) {
        for (char &c : s) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    };
    bool relationshipsChanged = false;
    bool typesChanged = false;

    // Worksheets: changed ones are written anew, new ones added with their relationship and type.
    bool anySheetChanged = false;
    for (const auto &sheet : book.sheets) {
        const SheetData &s = sheetData(*sheet);
        if (!s.modified)
            continue;
        anySheetChanged = true;
        // Sheets are written straight into the archive below, in the order of its parts.
        if (!s.templateXml.empty() && zip.find(s.part) == ZipReader::npos) {
            addedSheets.push_back(&s);
            relationships.push_back({s.relationshipId, std::string(kWorksheetType), s.part, false});
            types.overrides.emplace_back("/" + s.part, std::string(kWorksheetContent));
            relationshipsChanged = typesChanged = true;
        } else {
            rewritten[fold(s.part)] = &s;
        }
    }

    // Shared strings: the table keeps its entries and gains the new ones at its end; it is written
    // into the archive below.
    const std::string stringsPart =
        package.sharedStringsPart.empty() ? "xl/sharedStrings.xml" : package.sharedStringsPart;
    const bool stringsAdded = !book.addedStrings.empty();
    if (stringsAdded && package.sharedStringsPart.empty()) {
        relationships.push_back(
            {freeRelationshipId(relationships), std::string(kSharedStringsType), stringsPart, false});
        types.overrides.emplace_back("/" + stringsPart, std::string(kSharedStringsContent));
        relationshipsChanged = typesChanged = true;
    }
    const auto writeStrings = [&](ZipPartStream &stream) {
        writeSharedStrings(book, zip, stringsPart, stream);
    };
    bool stringsWritten = !stringsAdded;

    // Styles gain the formats made here.
    if (book.styles.changed()) {
        std::string content = book.styles.write();
        if (package.stylesPart.empty()) {
            relationships.push_back(
                {freeRelationshipId(relationships), std::string(kStylesType), "xl/styles.xml", false});
            types.overrides.emplace_back("/xl/styles.xml", std::string(kStylesContent));
            relationshipsChanged = typesChanged = true;
            addedParts.emplace_back("xl/styles.xml", std::move(content));
        } else {
            replaced[fold(package.stylesPart)] = std::move(content);
        }
    }

    // A calculation chain names formula cells by position; after changes it would mislead.
    if (anySheetChanged) {
        for (auto it = relationships.begin(); it != relationships.end();) {
            if (!it->external && hasRelationshipType(*it, "calcChain")) {
                dropped.insert(fold(it->target));
                types.overrides.erase(
                    std::remove_if(types.overrides.begin(), types.overrides.end(),
                                   [&](const auto &o) { return fold(o.first) == "/" + fold(it->target); }),
                    types.overrides.end());
                it = relationships.erase(it);
                relationshipsChanged = typesChanged = true;
            } else {
                ++it;
            }
        }
    }

    const bool recalculate = book.formulaCells > 0 && anySheetChanged;
    const bool restructured = !book.structureChanges.empty();
    if (book.sheetsChanged || recalculate || restructured)
        replaced[fold(package.workbookPart)] = writeWorkbookPart(book, recalculate);

    // The notes of a sheet name their cells, its drawings the cells they are anchored at, and charts
    // the ranges they plot: they move with the rows and columns inserted and removed, as cells and
    // formulas do.
    if (restructured) {
        const auto follow = [&](const std::string &part, const PlacesInXml &places) {
            const std::size_t index = zip.find(part);
            if (index == ZipReader::npos || replaced.count(fold(part)))
                return;
            const std::string text = zip.readAll(index, ReadLimits::kSmallPartBytes);
            std::string moved = followInXml(text, places, book.structureChanges);
            if (moved != text)
                replaced[fold(part)] = std::move(moved);
        };
        for (const auto &sheet : book.sheets) {
            const SheetData &s = sheetData(*sheet);
            if (!s.modified || !s.templateXml.empty())
                continue;
            for (const Relationship &r : readRelationships(zip, s.part)) {
                if (r.external)
                    continue;
                PlacesInXml places;
                places.onSheet = s.name;
                if (hasRelationshipType(r, "comments")) {
                    places.rangeAttributes = {"ref"};
                    follow(r.target, places);
                } else if (hasRelationshipType(r, "vmlDrawing")) {
                    // A note's box goes with its cell.
                    places.rowElements = {"Row"};
                    places.columnElements = {"Column"};
                    places.boxElements = {"Anchor"};
                    places.anchoredElements = {"shape"};
                    follow(r.target, places);
                } else if (hasRelationshipType(r, "drawing")) {
                    // Charts and pictures stay beside the cells they were put by; one whose first
                    // row went starts on the row that took its place.
                    places.rowElements = {"row"};
                    places.columnElements = {"col"};
                    follow(r.target, places);
                }
            }
        }
        PlacesInXml charts;
        charts.formulaElements = {"f"};
        for (std::size_t i = 0; i < zip.entryCount(); ++i) {
            const std::string name = fold(zip.name(i));
            if (name.starts_with("xl/charts/chart") && name.ends_with(".xml"))
                follow(zip.name(i), charts);
        }
    }
    if (relationshipsChanged)
        replaced[fold(relationshipsPartOf(package.workbookPart))] = writeRelationships(relationships);
    if (typesChanged)
        replaced[fold("[Content_Types].xml")] = writeContentTypes(types);

    for (std::size_t i = 0; i < zip.entryCount(); ++i) {
        std::string name = zip.name(i);
        std::string folded = fold(name);
        while (!folded.empty() && folded.front() == '/')
            folded.erase(0, 1);
        if (dropped.count(folded))
            continue;
        const auto it = replaced.find(folded);
        const auto sheet = rewritten.find(folded);
        if (!stringsWritten && !package.sharedStringsPart.empty() && folded == fold(stringsPart)) {
            out.addStreamed(name, writeStrings);
            stringsWritten = true;
        } else if (sheet != rewritten.end()) {
            const auto source = zip.openStreamed(i, ReadLimits::kStreamedPartBytes);
            out.addStreamed(
                name, [&](ZipPartStream &stream) { writeSheet(book, *sheet->second, *source, stream); });
            rewritten.erase(sheet);
        } else if (it != replaced.end()) {
            out.add(name, std::move(it->second));
            replaced.erase(it);
        } else {
            out.copy(zip, i);
        }
    }
    if (!rewritten.empty())
        failCorrupted(Failure::MissingPart, rewritten.begin()->second->part, "the archive",
                      rewritten.begin()->second->name);
    for (const SheetData *s : addedSheets) {
        MemorySource source(s->templateXml);
        out.addStreamed(s->part, [&](ZipPartStream &stream) { writeSheet(book, *s, source, stream); });
    }
    if (!stringsWritten)
        out.addStreamed(stringsPart, writeStrings);
    for (auto &[name, content] : addedParts)
        out.add(name, std::move(content));
}

} // namespace

std::string writeWorkbook(const WorkbookData &book)
{
    if (!book.modified)
        return book.original; // nothing changed: the same bytes
    // A reader of its own: what a save unpacks must not use up the budget of reading.
    ZipReader zip(book.original);
    ZipWriter out;
    writeParts(book, zip, out);
    return out.finish();
}

void writeWorkbook(const WorkbookData &book, const std::function<char *(std::size_t)> &resize)
{
    if (!book.modified) {
        std::copy(book.original.begin(), book.original.end(), resize(book.original.size()));
        return;
    }
    {
        ZipReader zip(book.original);
        ZipWriter out(resize);
        writeParts(book, zip, out);
        if (out.finishInto())
            return;
    }
    // What only libzip writes (past 4 GB, say): written again, then copied.
    const std::string whole = writeWorkbook(book);
    std::copy(whole.begin(), whole.end(), resize(whole.size()));
}

} // namespace xlsx
