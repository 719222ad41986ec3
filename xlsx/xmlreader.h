// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"
#include "xlsx/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct XmlAttribute
{
    std::string_view name;  // as written, with its prefix
    std::string_view local; // without the prefix
    std::string_view raw;   // the value, references not yet decoded
};

// A pull reader for the XML of workbook parts: fast, bounded and strict. It reads the source in
// blocks, checks UTF-8, well-formedness and nesting, refuses any document type declaration (so no
// entity can ever be expanded) and knows only the five predefined entities and character
// references. Names are matched by their local part, so any namespace prefix is accepted.
// Every view it hands out stays valid only until the next call of next().
class XmlReader
{
public:
    enum class Token
    {
        Start,
        End,
        Text,
        Eof
    };

    XmlReader(ByteSource &source, std::string part);

    // A reader that starts inside a part: `offset` bytes in, where the elements named in `open`
    // (outermost first, as written) are open and nothing else is pending.
    struct Resume
    {
        std::uint64_t offset = 0;
        std::vector<std::string> open;
        // The source holds a piece of the part only: its end is the end of the piece when those
        // elements are open again and every byte is read, and anything else is a failure.
        bool piece = false;
    };
    XmlReader(ByteSource &source, std::string part, Resume resume);
    // A piece held whole in memory, read in place: it is lent to the reader and given back,
    // unchanged, when the reader goes.
    XmlReader(std::string &piece, std::string part, Resume resume);
    ~XmlReader();
    XmlReader(const XmlReader &) = delete;
    XmlReader &operator=(const XmlReader &) = delete;

    Token next();

    [[nodiscard]] std::string_view localName() const { return m_local; }
    [[nodiscard]] std::string_view name() const { return m_name; }
    [[nodiscard]] bool selfClosing() const { return m_selfClosing; }
    [[nodiscard]] const std::vector<XmlAttribute> &attributes() const { return m_attributes; }
    // The raw value of the first attribute with this local name; empty when absent.
    [[nodiscard]] std::string_view attribute(std::string_view local) const;
    [[nodiscard]] bool hasAttribute(std::string_view local) const;
    // Start: the raw text between the element name and the closing ">" or "/>".
    [[nodiscard]] std::string_view rawAttributes() const { return m_rawAttributes; }
    // Text: raw character data (decode() it), or the content of a CDATA section.
    [[nodiscard]] std::string_view text() const { return m_text; }
    [[nodiscard]] bool isCData() const { return m_cdata; }
    // Nesting level of the element a token belongs to; the root element is 1.
    [[nodiscard]] std::size_t depth() const { return m_depth; }
    // Byte offsets of the current token within the part.
    [[nodiscard]] std::uint64_t tokenBegin() const { return m_tokenBegin; }
    [[nodiscard]] std::uint64_t tokenEnd() const { return m_tokenEnd; }
    [[nodiscard]] const std::string &part() const { return m_part; }
    // The name, as written, of the open element at a nesting level (1 is the root).
    [[nodiscard]] const std::string &openName(std::size_t level) const { return m_stack[level - 1]; }

    // Decodes references and line ends of raw text or an attribute value. Returns raw itself when
    // there is nothing to decode, else a view of scratch.
    [[nodiscard]] std::string_view decode(std::string_view raw, std::string &scratch) const;
    // Appends the decoded text of the current Text token.
    void appendText(std::string &out) const;
    // After a Start: skips to the matching End.
    void skipElement();

    // Corrupted: `what` at the current byte; BadXml unless another failure is named.
    [[noreturn]] void fail(const std::string &what) const;
    [[noreturn]] void fail(Failure failure, const std::string &what) const;

private:
    // "byte N": where in the part reading stands, for failures.
    [[nodiscard]] std::string here() const;
    bool fill();
    [[noreturn]] void failInvalidUtf8(std::uint64_t at) const;
    bool scan();
    bool scanStartTag(std::size_t at);
    bool scanEndTag(std::size_t at);
    void decodeInto(std::string_view raw, std::string &out) const;

    ByteSource *m_source;
    std::string *m_lent = nullptr; // the piece read in place
    std::string m_part;
    std::string m_buffer;
    std::size_t m_pos = 0;       // first unread byte
    std::size_t m_end = 0;       // end of the bytes in the buffer
    std::size_t m_validated = 0; // bytes checked as UTF-8
    std::uint64_t m_base = 0;    // offset of m_buffer[0] within the part
    bool m_eof = false;
    bool m_started = false;
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    bool m_pendingEnd = false;
    bool m_popPending = false;
    std::size_t m_pieceDepth = 0; // a piece's open elements; 0 for a whole part

    std::vector<std::string> m_stack;
    std::size_t m_open = 0;

    Token m_token = Token::Eof;
    std::string_view m_name;
    std::string_view m_local;
    std::string_view m_rawAttributes;
    std::string_view m_text;
    bool m_cdata = false;
    bool m_selfClosing = false;
    std::size_t m_depth = 0;
    std::uint64_t m_tokenBegin = 0;
    std::uint64_t m_tokenEnd = 0;
    std::vector<XmlAttribute> m_attributes;
};

} // namespace xlsx
