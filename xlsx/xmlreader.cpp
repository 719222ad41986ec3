// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/xmlreader.h"

#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/utf8.h"

#include <cstring>

namespace xlsx {

namespace {

// Cuts the XML of a part into Start, End, Text and Eof tokens, one for each call of next(). There
// scan() looks for a whole token in the buffer; when the bytes run out first, it leaves the read
// position at the token's first byte, fill() brings more, and the token is scanned again from its
// start. Tokens are views into that buffer, which moves or grows in fill(). The names of the open
// elements are kept on a stack that closing tags are checked against, and references are decoded
// only when a caller asks.
constexpr std::size_t kBlock = 256 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// memchr pays off only on long runs; tags and values are mostly a few bytes long.
inline const char *findByte(const char *p, const char *end, char c)
{
    // A run of 20 bytes is settled by the loop alone; of 100 bytes the loop takes the first 32 and
    // memchr the other 68.
    const char *quick = end - p > 32 ? p + 32 : end;
    for (; p < quick; ++p) {
        if (*p == c)
            return p;
    }
    if (p == end)
        return nullptr;
    return static_cast<const char *>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
}

// "x:row" gives "row"; a name without a colon comes back whole.
std::string_view localPart(std::string_view name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':')
            return name.substr(i + 1);
    }
    return name;
}

// Whether raw text holds a reference or a CR, the two things decoding changes.
inline bool needsDecoding(std::string_view raw)
{
    for (char c : raw) {
        if (c == '&' || c == '\r')
            return true;
    }
    return false;
}

// Element names are a few bytes long: compared in place, without a call.
inline bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// "=" is among the ends so that an attribute's name stops there when no space comes before it.
bool isNameEnd(char c)
{
    return isSpace(c) || c == '/' || c == '>' || c == '=';
}

} // namespace

// m_started stays false here, which makes fill() look for a byte order mark; the resuming
// constructors set it, as they begin past the place where one could stand.
XmlReader::XmlReader(ByteSource &source, std::string part) : m_source(&source), m_part(std::move(part))
{
    m_buffer.resize(kBlock);
}

// m_base begins at the offset, so token offsets and failures still count from the start of the
// part. m_rootSeen tests resume.open before m_stack takes it, which holds only while m_rootSeen is
// declared ahead of m_stack in the class.
XmlReader::XmlReader(ByteSource &source, std::string part, Resume resume)
    : m_source(&source), m_part(std::move(part)), m_base(resume.offset), m_started(true),
      m_rootSeen(!resume.open.empty()), m_stack(std::move(resume.open))
{
    m_buffer.resize(kBlock);
    m_open = m_stack.size();
    // A depth of 0 stands for a whole part, so the rules for the end of a piece apply only when at
    // least one element is open.
    if (resume.piece)
        m_pieceDepth = m_open;
}

// There is no source to read: m_eof is set from the start, so fill() returns before it would touch
// m_source.
XmlReader::XmlReader(std::string &piece, std::string part, Resume resume)
    : m_source(nullptr), m_lent(&piece), m_part(std::move(part)), m_base(resume.offset), m_eof(true),
      m_started(true), m_rootSeen(!resume.open.empty()), m_stack(std::move(resume.open))
{
    // Nothing more is read, so the whole piece is checked at once (before it is taken, so that a
    // failure leaves it with its owner) and never moved.
    std::size_t invalidAt = 0;
    const std::size_t ok = validUtf8Prefix(piece, &invalidAt);
    if (ok == std::string_view::npos)
        failInvalidUtf8(m_base + invalidAt);
    // A character cut off at the end is a failure at once, as no later block can complete it.
    if (ok != piece.size())
        failInvalidUtf8(m_base + ok);
    // Until the destructor swaps back, the caller's string holds the reader's empty buffer instead
    // of the piece.
    m_buffer.swap(piece);
    m_end = m_buffer.size();
    m_validated = m_end;
    m_open = m_stack.size();
    m_pieceDepth = m_open;
}

XmlReader::~XmlReader()
{
    // The caller's string must outlive the reader, since it is written to here.
    if (m_lent)
        m_lent->swap(m_buffer);
}

std::string XmlReader::here() const
{
    // While a tag is being scanned m_pos still stands at its "<", so a failure inside the tag
    // names where the tag begins. With m_base 262144 and m_pos 10 this gives "byte 262154".
    return "byte " + std::to_string(m_base + m_pos);
}

void XmlReader::fail(const std::string &what) const
{
    fail(Failure::BadXml, what);
}

void XmlReader::fail(Failure failure, const std::string &what) const
{
    const std::string place = here();
    failCorrupted(failure, m_part, what + " at " + place, place);
}

void XmlReader::failInvalidUtf8(std::uint64_t at) const
{
    // The byte itself, wherever the blocks of the part happen to break.
    const std::string place = "byte " + std::to_string(at);
    failCorrupted(Failure::BadXml, m_part, "invalid UTF-8 at " + place, place);
}

// Adds bytes behind the unread ones; false means the source has ended. Views handed out earlier
// are void afterwards, because the bytes move and the buffer may be reallocated.
bool XmlReader::fill()
{
    if (m_eof)
        return false;
    if (m_pos > 0) {
        // The unread bytes go to the front to make room. m_base grows by what the indices lose, so
        // m_base plus an index still names the same byte of the part; changing one without the
        // others would shift every reported offset.
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_base += m_pos;
        m_end -= m_pos;
        m_validated -= m_pos;
        m_pos = 0;
    }
    // Still full after the move means that one unfinished token takes up the whole buffer. It
    // doubles, from 256 KB to 512 KB and so on, until its size reaches the limit.
    if (m_end == m_buffer.size()) {
        if (m_buffer.size() >= ReadLimits::kTokenBytes)
            failLimit(Failure::TextTooLong, m_part,
                      "A single tag or text is longer than " + std::to_string(ReadLimits::kTokenBytes >> 20) +
                          " MB.",
                      ReadLimits::kTokenBytes >> 20, here());
        m_buffer.resize(m_buffer.size() * 2);
    }
    const std::size_t n = m_source->read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (n == 0) {
        m_eof = true;
        // Bytes still unchecked at the end are the start of a character whose rest never came.
        if (m_validated != m_end)
            failInvalidUtf8(m_base + m_validated);
        return false;
    }
    m_end += n;
    std::size_t invalidAt = 0;
    // Checking resumes at m_validated, not at the new bytes, so a character split between two
    // reads is seen whole: if C3 ends one block and A9 starts the next, C3 waits and both are
    // checked together.
    const std::size_t ok =
        validUtf8Prefix(std::string_view(m_buffer.data() + m_validated, m_end - m_validated), &invalidAt);
    if (ok == std::string_view::npos)
        failInvalidUtf8(m_base + m_validated + invalidAt);
    m_validated += ok;
    if (!m_started && m_end - m_pos >= 3) {
        m_started = true;
        // The mark is stepped over but still counted, so the first token after it begins at byte
        // 3.
        if (std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0)
            m_pos = 3;
    }
    return true;
}

// Finishes what the last token left pending, then takes turns between scan() and fill() until a
// token is whole or the source ends. After Eof, further calls return Eof again.
XmlReader::Token XmlReader::next()
{
    // "<c/>" was returned as a Start; its End is made up here without reading. Name, offsets and
    // attributes are still those of the tag.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_token = Token::End;
        m_selfClosing = true;
        m_depth = m_open;
        m_popPending = true;
        return m_token;
    }
    // The element is closed one call after its End, so that depth() and openName() still cover it
    // while the caller handles that End.
    if (m_popPending) {
        m_popPending = false;
        --m_open;
        if (m_open == 0)
            m_rootClosed = true;
    }
    for (;;) {
        if (m_pos < m_end && scan())
            return m_token;
        if (!fill()) {
            if (m_pieceDepth) {
                // A piece taken up with two elements open must end with those two open. A third
                // left unclosed fails here, and so does a leftover byte, even one of text.
                if (m_pos < m_end || m_open != m_pieceDepth)
                    fail("a piece that does not end between elements");
                m_token = Token::Eof;
                return m_token;
            }
            if (m_pos < m_end) {
                // Only text may run to the very end of a part.
                if (m_buffer[m_pos] == '<')
                    fail("the part ends inside a tag");
                // scan() ends a text only at a "<", so the last text of a part is returned from
                // here. White space after the root element therefore arrives as a Text of depth 0,
                // while scan() skips it between markup.
                m_text = std::string_view(m_buffer.data() + m_pos, m_end - m_pos);
                m_cdata = false;
                m_tokenBegin = m_base + m_pos;
                m_pos = m_end;
                m_tokenEnd = m_base + m_pos;
                m_depth = m_open;
                if (m_open == 0 && trimUnicodeSpace(m_text).size() != 0)
                    fail("text outside the root element");
                m_token = Token::Text;
                return m_token;
            }
            if (m_open != 0)
                fail("the part ends before its elements are closed");
            if (!m_rootSeen)
                fail("the part holds no XML element");
            m_token = Token::Eof;
            return m_token;
        }
    }
}

// True when a token is ready in the members, false when more bytes are needed. Nothing of an
// unfinished token may be consumed before false is returned, or the next try would start in its
// middle.
bool XmlReader::scan()
{
    const char *data = m_buffer.data();
    for (;;) {
        if (m_pos >= m_end)
            return false;
        const std::size_t at = m_pos;
        if (data[at] != '<') {
            // Text waits for its "<", so the edge of a block never splits it. A comment does:
            // "a<!--x-->b" gives two Text tokens, and a caller that wants the whole value has to
            // join them.
            const char *lt = findByte(data + at, data + m_end, '<');
            if (!lt)
                return false; // the text may go on in the next block
            const std::size_t stop = static_cast<std::size_t>(lt - data);
            m_text = std::string_view(data + at, stop - at);
            m_cdata = false;
            m_tokenBegin = m_base + at;
            m_tokenEnd = m_base + stop;
            m_pos = stop;
            m_depth = m_open;
            if (m_open == 0) {
                for (char ch : m_text) {
                    if (!isSpace(ch))
                        fail("text outside the root element");
                }
                continue;
            }
            m_token = Token::Text;
            return true;
        }
        if (at + 1 >= m_end)
            return false;
        const char c = data[at + 1];
        if (c == '/')
            return scanEndTag(at);
        if (c == '?') {
            const std::string_view rest(data + at, m_end - at);
            // The search starts behind "<?", so that the "?" of "<?>" is not taken for the closing
            // one as well.
            const std::size_t close = rest.find("?>", 2);
            if (close == std::string_view::npos)
                return false;
            m_pos = at + close + 2;
            continue;
        }
        if (c == '!') {
            const std::string_view rest(data + at, m_end - at);
            // Four bytes tell a comment and nine a CDATA section; with fewer in the buffer the
            // decision has to wait for more.
            if (rest.size() < 4)
                return false;
            if (rest.substr(0, 4) == "<!--") {
                // Starting at 4 keeps the dashes of "<!-->" from closing the comment they open.
                const std::size_t close = rest.find("-->", 4);
                if (close == std::string_view::npos)
                    return false;
                m_pos = at + close + 3;
                continue;
            }
            if (rest.size() < 9)
                return false;
            if (rest.substr(0, 9) == "<![CDATA[") {
                const std::size_t close = rest.find("]]>", 9);
                if (close == std::string_view::npos)
                    return false;
                if (m_open == 0)
                    fail("text outside the root element");
                // close counts from the "<", not from the start of the buffer. In "<![CDATA[ab]]>"
                // it is 11, so the text is 2 bytes long and reading goes on 14 bytes after the
                // "<".
                m_text = rest.substr(9, close - 9);
                m_cdata = true;
                m_tokenBegin = m_base + at;
                m_pos = at + close + 3;
                m_tokenEnd = m_base + m_pos;
                m_depth = m_open;
                m_token = Token::Text;
                return true;
            }
            fail("document type declarations and other markup declarations are not allowed");
        }
        return scanStartTag(at);
    }
}

// Reads the tag in one pass and sets the token's members only once its end is found. Until then
// only m_attributes is touched, and it is cleared at each try, so returning false midway is
// harmless.
bool XmlReader::scanStartTag(std::size_t at)
{
    const char *data = m_buffer.data();
    std::size_t i = at + 1;
    // An index into the buffer, where 0 can mean "no colon" because a name starts at index 1 at
    // the earliest.
    std::size_t colon = 0;
    while (i < m_end && !isNameEnd(data[i])) {
        if (data[i] == ':')
            colon = i;
        ++i;
    }
    if (i >= m_end)
        return false;
    if (i == at + 1)
        fail("an element without a name");
    const std::string_view name(data + at + 1, i - at - 1);
    const std::size_t attrBegin = i;
    m_attributes.clear();
    bool selfClosing = false;
    for (;;) {
        while (i < m_end && isSpace(data[i]))
            ++i;
        if (i >= m_end)
            return false;
        if (data[i] == '>') {
            break;
        }
        if (data[i] == '/') {
            // Whether "/" closes the tag depends on the byte after it, which may still be in the
            // next block.
            if (i + 1 >= m_end)
                return false;
            if (data[i + 1] != '>')
                fail("a malformed tag");
            selfClosing = true;
            break;
        }
        const std::size_t nameBegin = i;
        std::size_t attrColon = 0;
        while (i < m_end && !isNameEnd(data[i])) {
            if (data[i] == ':')
                attrColon = i;
            ++i;
        }
        if (i >= m_end)
            return false;
        if (i == nameBegin)
            fail("a malformed attribute");
        const std::string_view attrName(data + nameBegin, i - nameBegin);
        const std::string_view attrLocal =
            attrColon ? std::string_view(data + attrColon + 1, i - attrColon - 1) : attrName;
        while (i < m_end && isSpace(data[i]))
            ++i;
        if (i >= m_end)
            return false;
        if (data[i] != '=')
            fail("an attribute without a value");
        ++i;
        while (i < m_end && isSpace(data[i]))
            ++i;
        if (i >= m_end)
            return false;
        const char quote = data[i];
        if (quote != '"' && quote != '\'')
            fail("an attribute value without quotes");
        // A ">" is allowed inside quotes, which is why the tag is walked through attribute by
        // attribute and not cut at the first ">".
        std::size_t valueEnd = i + 1;
        while (valueEnd < m_end && data[valueEnd] != quote) {
            if (data[valueEnd] == '<')
                fail("\"<\" inside an attribute value");
            ++valueEnd;
        }
        if (valueEnd >= m_end)
            return false;
        const std::string_view raw(data + i + 1, valueEnd - i - 1);
        if (m_attributes.size() >= ReadLimits::kAttributes)
            failLimit(Failure::TooManyAttributes, m_part,
                      "An element has more than " + std::to_string(ReadLimits::kAttributes) + " attributes.",
                      ReadLimits::kAttributes, here());
        m_attributes.push_back({attrName, attrLocal, raw});
        i = valueEnd + 1;
        // Refuses a="1"b="2". When the buffer ends right here, the loop returns false and the
        // check is made on the next try.
        if (i < m_end && !isSpace(data[i]) && data[i] != '>' && data[i] != '/')
            fail("attributes without space between them");
    }
    if (m_rootClosed)
        fail("a second root element");
    // i stands at the ">" or at the "/". For "<c r="A1"/>" at index 0 it is 9, so the tag ends at
    // 11 and the raw attributes are the 7 bytes from index 2, leading space included.
    const std::size_t tagEnd = selfClosing ? i + 2 : i + 1;
    m_rawAttributes = std::string_view(data + attrBegin, i - attrBegin);
    m_name = name;
    // For "<x:row>" at index 0 the colon is at 2 and the name has 5 bytes, which leaves 5 - 2 = 3
    // for "row".
    m_local = colon ? std::string_view(data + colon + 1, name.size() - (colon - at)) : name;
    m_selfClosing = selfClosing;
    m_tokenBegin = m_base + at;
    m_tokenEnd = m_base + tagEnd;
    m_pos = tagEnd;
    if (m_open >= ReadLimits::kDepth)
        failLimit(Failure::NestedTooDeep, m_part,
                  "Elements nest deeper than " + std::to_string(ReadLimits::kDepth) + " levels.",
                  ReadLimits::kDepth, here());
    // Closing an element only lowers m_open; its string stays in its slot for reuse. A run of
    // siblings with one name thus costs a comparison each and no copy, but slots from m_open
    // upwards hold stale names.
    if (m_stack.size() <= m_open)
        m_stack.emplace_back();
    if (!sameName(m_stack[m_open], name))
        m_stack[m_open].assign(name);
    ++m_open;
    m_rootSeen = true;
    m_depth = m_open;
    m_pendingEnd = selfClosing;
    m_token = Token::Start;
    return true;
}

bool XmlReader::scanEndTag(std::size_t at)
{
    const char *data = m_buffer.data();
    const char *gt = findByte(data + at, data + m_end, '>');
    if (!gt)
        return false;
    const std::size_t close = static_cast<std::size_t>(gt - data);
    // For "</row >" this is "row " before the trailing space is cut. The ">" comes after "</" at
    // the earliest, so the length cannot go below zero.
    std::string_view name(data + at + 2, close - at - 2);
    while (!name.empty() && isSpace(name.back()))
        name.remove_suffix(1);
    // Compared as written, prefix included: "</row>" does not close "<x:row>".
    if (m_open == 0 || !sameName(m_stack[m_open - 1], name))
        fail("a closing tag that does not match");
    m_name = name;
    m_local = localPart(name);
    m_selfClosing = false;
    // The End of a closing tag has no attributes, unlike the End made up for a self-closing
    // element.
    m_attributes.clear();
    m_rawAttributes = {};
    m_tokenBegin = m_base + at;
    m_pos = close + 1;
    m_tokenEnd = m_base + m_pos;
    m_depth = m_open;
    m_popPending = true;
    m_token = Token::End;
    return true;
}

std::string_view XmlReader::attribute(std::string_view local) const
{
    for (const XmlAttribute &a : m_attributes) {
        if (a.local == local)
            return a.raw;
    }
    return {};
}

// Tells an attribute that is present but empty from a missing one; attribute() returns an empty
// view for both.
bool XmlReader::hasAttribute(std::string_view local) const
{
    for (const XmlAttribute &a : m_attributes) {
        if (a.local == local)
            return true;
    }
    return false;
}

// The result lives as long as raw or as scratch, depending on the content. raw must not point into
// scratch, which is cleared before decoding.
std::string_view XmlReader::decode(std::string_view raw, std::string &scratch) const
{
    if (!needsDecoding(raw))
        return raw;
    scratch.clear();
    decodeInto(raw, scratch);
    return scratch;
}

void XmlReader::appendText(std::string &out) const
{
    // References mean nothing in CDATA: "&amp;" stays five characters.
    if (m_cdata) {
        // Line ends are normalised in CDATA too.
        for (std::size_t i = 0; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (c == '\r') {
                out += '\n';
                if (i + 1 < m_text.size() && m_text[i + 1] == '\n')
                    ++i;
            } else {
                out += c;
            }
        }
        return;
    }
    if (!needsDecoding(m_text)) {
        out.append(m_text);
        return;
    }
    decodeInto(m_text, out);
}

// Works in one pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<".
void XmlReader::decodeInto(std::string_view raw, std::string &out) const
{
    for (std::size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '\r') {
            out += '\n';
            // A CR LF pair becomes one line feed, and so does a lone CR. A CR written as "&#13;"
            // is kept, since only literal ones come through here.
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        const std::size_t semi = raw.find(';', i + 1);
        // At most 11 characters may stand between "&" and ";". The longest plain form,
        // "&#x10FFFF;", needs 8, while a stray "&" fails instead of running on to some distant
        // ";".
        if (semi == std::string_view::npos || semi - i > 12)
            fail("a malformed reference");
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "amp")
            out += '&';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            char32_t cp = 0;
            // Only a small "x" marks hexadecimal; "&#X41;" fails at its "X", which is no digit.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty())
                fail("a malformed character reference");
            for (char d : digits) {
                unsigned v;
                if (d >= '0' && d <= '9')
                    v = static_cast<unsigned>(d - '0');
                else if (hex && d >= 'a' && d <= 'f')
                    v = static_cast<unsigned>(d - 'a' + 10);
                else if (hex && d >= 'A' && d <= 'F')
                    v = static_cast<unsigned>(d - 'A' + 10);
                else
                    fail("a malformed character reference");
                cp = cp * (hex ? 16 : 10) + v;
                // Checked after each digit, so cp cannot overflow however many digits follow.
                // "&#65;" goes through 6 to 65, which is "A".
                if (cp > 0x10FFFF)
                    fail("a character reference out of range");
            }
            // Zero and the surrogate halves are not characters that XML allows, and a surrogate
            // has no valid UTF-8 form.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                fail("a character reference out of range");
            appendUtf8(out, cp);
        } else {
            fail("an unknown entity");
        }
        i = semi + 1;
    }
}

void XmlReader::skipElement()
{
    // The level tells the element's own End from those of nested elements with the same name. It
    // must be taken while the Start is the current token: on a Text, depth() is that of the
    // enclosing element, and all the rest of that would be skipped.
    const std::size_t level = m_depth;
    for (;;) {
        const Token t = next();
        if (t == Token::End && m_depth == level)
            return;
        if (t == Token::Eof)
            fail("the part ends early");
    }
}

} // namespace xlsx
