// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/package.h"

#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/xmlreader.h"

namespace xlsx {

namespace {

// Finds the parts of a workbook package and how its sheets are listed, by following relationships
// from the package root. readPackage drives the rest: it reads the root relationships to find the
// workbook part, then that part's own relationships, then walks the workbook XML once and joins
// each listed sheet to its part by relationship id. During the walk it records byte offsets into
// workbookXml, which hold only while that text stays unchanged. Internal targets are
// percent-decoded and resolved first, so later lookups work with plain part names.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A percent sign becomes a byte only when two hex digits follow it: "%20" gives 2 * 16 + 0 = 32, a
// space. Anything else, such as "100%" or "%zz", is copied as it stands rather than rejected.
std::string percentDecoded(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The spelling must match exactly, so "True" and an empty text count as false.
bool isTrue(std::string_view v)
{
    return v == "1" || v == "true" || v == "on";
}

} // namespace

// An empty part gives "_rels/.rels", the relationships of the package itself; readPackage relies
// on this for its first lookup.
std::string relationshipsPartOf(std::string_view part)
{
    const std::size_t slash = part.rfind('/');
    if (slash == std::string_view::npos)
        return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// Works on a stack of folder names: the folder of sourcePart is laid down first, then target is
// applied one segment at a time. From "xl/worksheets/sheet1.xml", the target "../media/a.png"
// starts with xl and worksheets, drops worksheets and gives "xl/media/a.png".
std::string resolveTarget(std::string_view sourcePart, std::string_view target)
{
    const std::string decoded = percentDecoded(target);
    std::vector<std::string> segments;
    std::string_view path = decoded;
    // An absolute target starts from an empty stack, so sourcePart has no influence on it.
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    } else {
        const std::size_t slash = sourcePart.rfind('/');
        std::string_view folder =
            slash == std::string_view::npos ? std::string_view() : sourcePart.substr(0, slash);
        while (!folder.empty()) {
            const std::size_t s = folder.find('/');
            segments.emplace_back(folder.substr(0, s));
            folder = s == std::string_view::npos ? std::string_view() : folder.substr(s + 1);
        }
    }
    while (!path.empty()) {
        const std::size_t s = path.find('/');
        const std::string_view segment = path.substr(0, s);
        // A ".." with nothing left to drop is ignored. Empty segments and "." add nothing, so
        // "a//./b" becomes "a/b".
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.emplace_back(segment);
        }
        path = s == std::string_view::npos ? std::string_view() : path.substr(s + 1);
    }
    std::string out;
    for (const std::string &segment : segments) {
        if (!out.empty())
            out += '/';
        out += segment;
    }
    return out;
}

bool hasRelationshipType(const Relationship &r, std::string_view kind)
{
    // The strict size comparison ensures there is a character before kind for the last test to
    // read. That character must be a slash, so a type ending in "/worksheet" matches "worksheet"
    // but one ending in "/myworksheet" does not.
    return r.type.size() > kind.size() &&
           r.type.compare(r.type.size() - kind.size(), kind.size(), kind) == 0 &&
           r.type[r.type.size() - kind.size() - 1] == '/';
}

std::vector<Relationship> readRelationships(ZipReader &zip, std::string_view sourcePart)
{
    std::vector<Relationship> out;
    const std::string relsPart = relationshipsPartOf(sourcePart);
    const std::size_t index = zip.find(relsPart);
    if (index == ZipReader::npos)
        return out;
    const std::string text = zip.readAll(index, ReadLimits::kSmallPartBytes);
    MemorySource source(text);
    XmlReader xml(source, relsPart);
    std::string scratch;
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        if (token != XmlReader::Token::Start)
            continue;
        if (xml.depth() == 1 && xml.localName() != "Relationships")
            xml.fail(Failure::WrongPart, "no relationships");
        // Only direct children of the root count; other elements are passed over without an error.
        if (xml.depth() != 2 || xml.localName() != "Relationship")
            continue;
        Relationship r;
        // The same scratch buffer goes into each decode call, so a result is copied or compared
        // before the next call.
        r.id = std::string(xml.decode(xml.attribute("Id"), scratch));
        r.type = std::string(xml.decode(xml.attribute("Type"), scratch));
        r.external = xml.decode(xml.attribute("TargetMode"), scratch) == "External";
        const std::string target(xml.decode(xml.attribute("Target"), scratch));
        r.target = r.external ? target : resolveTarget(sourcePart, target);
        out.push_back(std::move(r));
    }
    return out;
}

// Returns sheets.size() when there is no worksheet, so callers must compare before using the
// result as an index.
std::size_t PackageInfo::firstWorksheet() const
{
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].worksheet)
            return i;
    }
    return sheets.size();
}

PackageInfo readPackage(ZipReader &zip)
{
    PackageInfo info;
    for (const Relationship &r : readRelationships(zip, "")) {
        if (!r.external && hasRelationshipType(r, "officeDocument")) {
            info.workbookPart = r.target;
            break;
        }
    }
    // A missing or dangling root relationship is not yet an error: the usual location is tried
    // before giving up.
    if (info.workbookPart.empty() || zip.find(info.workbookPart) == ZipReader::npos)
        info.workbookPart = "xl/workbook.xml";
    const std::size_t index = zip.find(info.workbookPart);
    if (index == ZipReader::npos)
        failCorrupted(Failure::MissingPart, info.workbookPart, "the workbook part is missing");
    // From here on the name is the one the zip entry carries, less any leading slashes. It is
    // settled before the relationships are read, because their targets resolve against its folder.
    info.workbookPart = zip.name(index);
    while (!info.workbookPart.empty() && info.workbookPart.front() == '/')
        info.workbookPart.erase(0, 1);
    info.workbookXml = zip.readAll(index, ReadLimits::kSmallPartBytes);
    // Must be filled before the walk below, which looks up each sheet's id in it.
    info.workbookRelationships = readRelationships(zip, info.workbookPart);

    MemorySource source(info.workbookXml);
    XmlReader xml(source, info.workbookPart);
    std::string scratch;
    for (;;) {
        const auto token = xml.next();
        if (token == XmlReader::Token::Eof)
            break;
        const auto name = xml.localName();
        const std::size_t depth = xml.depth();
        if (token == XmlReader::Token::End) {
            if (depth == 1)
                info.rootEnd = xml.tokenBegin();
            if (depth == 2) {
                // calcPrInsert moves forward to the end of each of these elements as it closes, so
                // it finishes behind the last one present. With sheets and definedNames it ends up
                // after definedNames.
                if (name == "sheets") {
                    info.sheetsEnd = xml.tokenEnd();
                    info.calcPrInsert = xml.tokenEnd();
                } else if (name == "functionGroups" || name == "externalReferences" ||
                           name == "definedNames") {
                    info.calcPrInsert = xml.tokenEnd();
                } else if (name == "calcPr") {
                    info.calcPrEnd = xml.tokenEnd();
                }
            }
            // The start tag set a provisional end; the closing token moves it so that the range
            // covers the whole element.
            if (depth == 3 && name == "sheet" && !info.sheets.empty())
                info.sheets.back().end = xml.tokenEnd();
            continue;
        }
        if (token != XmlReader::Token::Start)
            continue;
        if (depth == 1 && name != "workbook")
            xml.fail(Failure::WrongPart, "no workbook element");
        if (depth == 2) {
            if (name == "workbookPr")
                info.date1904 = isTrue(xml.attribute("date1904"));
            else if (name == "sheets")
                info.sheetsBegin = xml.tokenBegin();
            else if (name == "calcPr")
                info.calcPrBegin = xml.tokenBegin();
        } else if (depth == 3 && name == "sheet") {
            // Tested before the entry is added, so exactly kSheets sheets are accepted and the
            // next one fails.
            if (info.sheets.size() >= ReadLimits::kSheets)
                failLimit(Failure::TooManySheets, info.workbookPart,
                          "More than " + std::to_string(ReadLimits::kSheets) + " sheets.",
                          ReadLimits::kSheets);
            SheetEntry entry;
            entry.name = std::string(xml.decode(xml.attribute("name"), scratch));
            // The relationship id is the "id" attribute with a prefix (r:id); a plain "id" is something else.
            for (const XmlAttribute &a : xml.attributes()) {
                if (a.local == "id" && a.name != a.local)
                    entry.relationshipId = std::string(xml.decode(a.raw, scratch));
            }
            entry.begin = xml.tokenBegin();
            entry.end = xml.tokenEnd();
            // A sheet whose relationship points nowhere is still a listed sheet: taken as a
            // worksheet that cannot be found, so it is never passed over for the next one.
            entry.worksheet = true;
            for (const Relationship &r : info.workbookRelationships) {
                if (r.id == entry.relationshipId && !r.external) {
                    entry.part = r.target;
                    entry.worksheet = hasRelationshipType(r, "worksheet");
                    break;
                }
            }
            info.sheets.push_back(std::move(entry));
        }
    }
    // The first internal relationship of each type wins; later ones find the name already set.
    for (const Relationship &r : info.workbookRelationships) {
        if (r.external)
            continue;
        if (info.stylesPart.empty() && hasRelationshipType(r, "styles"))
            info.stylesPart = r.target;
        if (info.sharedStringsPart.empty() && hasRelationshipType(r, "sharedStrings"))
            info.sharedStringsPart = r.target;
    }
    // Sheets with an unresolved relationship count as worksheets here, so this fails only when the
    // list is empty or holds nothing but other kinds of sheet.
    if (info.firstWorksheet() == info.sheets.size())
        failCorrupted(Failure::NoWorksheet, info.workbookPart, "the workbook has no worksheet");
    return info;
}

} // namespace xlsx
