// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/sharedstringswriter.h"

#include "xlsx/limits.h"
#include "xlsx/xmlsplice.h"
#include "xlsx/xmlwriter.h"
#include "xlsx/zipreader.h"

namespace xlsx {

std::string writeSharedStrings(const WorkbookData &book, ZipReader &zip, const std::string &part)
{
    const std::size_t total = book.strings.items.size() + book.addedStrings.size();
    std::string added;
    std::string p;
    std::string original;
    RootPlaces root;
    if (!book.package.sharedStringsPart.empty()) {
        original = zip.readAll(zip.find(book.package.sharedStringsPart), ReadLimits::kStreamedPartBytes);
        root = findRoot(original, part);
        p = prefixOf(root.name);
    }
    // The tags around each entry are made once; a report adds tens of thousands of entries.
    const std::string open = '<' + p + "si><" + p + "t xml:space=\"preserve\">";
    const std::string close = "</" + p + "t></" + p + "si>";
    const auto appendEntries = [&](std::string &out) {
        std::size_t size = 0;
        for (const std::string &s : book.addedStrings)
            size += s.size() + open.size() + close.size() + 8;
        out.reserve(out.size() + size + 256);
        for (const std::string &s : book.addedStrings) {
            out += open;
            appendEscaped(out, s, true);
            out += close;
        }
    };
    const std::string counts =
        " count=\"" + std::to_string(total) + "\" uniqueCount=\"" + std::to_string(total) + '"';
    if (original.empty()) {
        // A new table: the entries go straight into the part.
        std::string out(kXmlDeclaration);
        out += "<sst xmlns=\"" + std::string(kMainNamespace) + '"' + counts + '>';
        appendEntries(out);
        out += "</sst>";
        return out;
    }
    appendEntries(added);
    const std::string start = rebuildStartTag(root.name, parseRawAttributes(root.rawAttributes),
                                              {"count", "uniqueCount"}, counts, false);
    std::vector<Splice> splices;
    if (root.selfClosing) {
        splices.push_back({root.startBegin, root.startEnd, start + added + "</" + root.name + '>'});
    } else {
        splices.push_back({root.startBegin, root.startEnd, start});
        splices.push_back({root.endBegin, root.endBegin, added});
    }
    return applySplices(original, std::move(splices));
}

} // namespace xlsx
