// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/sharedstringswriter.h"

#include "xlsx/limits.h"
#include "xlsx/xmlsplice.h"
#include "xlsx/xmlwriter.h"
#include "xlsx/zipreader.h"
#include "xlsx/zipwriter.h"

#include <algorithm>
#include <string_view>

namespace xlsx {

namespace {

// Text of any length, handed on a block at a time.
void put(ZipPartStream &stream, std::string_view text)
{
    // Each pass appends at most kBlockSize bytes and flushes before taking more, so a long text
    // does not pile up in the buffer; an empty one writes nothing.
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), ZipPartStream::kBlockSize);
        stream.text().append(text.substr(0, n));
        stream.flush();
        text.remove_prefix(n);
    }
}

} // namespace

void writeSharedStrings(const WorkbookData &book, ZipReader &zip, const std::string &part,
                        ZipPartStream &stream)
{
    // Both counts get this number: 40 entries in the table and 3 added ones give count="43" and
    // uniqueCount="43".
    const std::size_t total = book.strings.items.size() + book.addedStrings.size();
    std::string p;
    std::string original;
    RootPlaces root;
    if (!book.package.sharedStringsPart.empty()) {
        original = zip.readAll(zip.find(book.package.sharedStringsPart), ReadLimits::kStreamedPartBytes);
        root = findRoot(original, part);
        // The new entries must carry the root's own namespace prefix: under a root "x:sst" they
        // are written as "x:si" and "x:t", or they would fall outside the table's namespace.
        p = prefixOf(root.name);
    }
    // The tags around each entry are made once; a report adds tens of thousands of entries.
    const std::string open = '<' + p + "si><" + p + "t xml:space=\"preserve\">";
    const std::string close = "</" + p + "t></" + p + "si>";
    const auto putEntries = [&] {
        std::string &out = stream.text();
        for (std::size_t i = 0; i < book.addedStrings.size(); ++i) {
            out += open;
            appendEscaped(out, book.addedStrings[i], true);
            out += close;
            stream.flush();
        }
    };
    const std::string counts =
        " count=\"" + std::to_string(total) + "\" uniqueCount=\"" + std::to_string(total) + '"';
    if (original.empty()) {
        // A new table: the entries go straight into the part.
        put(stream, kXmlDeclaration);
        put(stream, "<sst xmlns=\"" + std::string(kMainNamespace) + '"' + counts + '>');
        putEntries();
        put(stream, "</sst>");
        return;
    }
    const std::string_view text(original);
    const std::string start = rebuildStartTag(root.name, parseRawAttributes(root.rawAttributes),
                                              {"count", "uniqueCount"}, counts, false);
    put(stream, text.substr(0, root.startBegin));
    put(stream, start);
    // A self-closing root has no end tag to insert before, so the entries follow the rebuilt start
    // tag and an end tag of the same name is written after them.
    if (root.selfClosing) {
        putEntries();
        put(stream, "</" + root.name + '>');
        put(stream, text.substr(root.startEnd));
    } else {
        // The old entries go out unchanged and ahead of the new ones, because cells refer to texts
        // by position: after 40 old entries the first added one has index 40.
        put(stream, text.substr(root.startEnd, root.endBegin - root.startEnd));
        putEntries();
        put(stream, text.substr(root.endBegin));
    }
}

} // namespace xlsx
