// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace xlsx {

class ZipReader;
class ZipWriter;

// One packed piece of a part; the pieces of a part joined are one deflate stream.
struct ZipPiece;

// The text of a part written as it is made: each full block is packed on the writer's threads
// while the next one is written, so a large part is never held unpacked.
class ZipPartStream
{
public:
    // Where the part's text goes.
    std::string &text() { return m_block; }
    // Hands the text over once it makes a block; cheap enough to call after every row.
    void flush()
    {
        if (m_block.size() >= kBlockSize)
            handOver(false);
    }

    static constexpr std::size_t kBlockSize = std::size_t(512) << 10;

private:
    friend class ZipWriter;
    ZipPartStream(ZipWriter &writer, std::vector<std::unique_ptr<ZipPiece>> &pieces, int level);
    void handOver(bool last);

    ZipWriter &m_writer;
    std::vector<std::unique_ptr<ZipPiece>> &m_pieces;
    int m_level;
    std::string m_block;
    std::string m_tail; // the end of the block handed over last
};

// Builds an archive in memory.
class ZipWriter
{
public:
    // Past these the archive needs the 64-bit format, which libzip writes; a test lowers them to
    // write through libzip on purpose.
    struct PlainLimits
    {
        std::uint64_t bytes = 0xF0000000u;
        std::size_t entries = 0xFFFF;
    };

    ZipWriter();
    explicit ZipWriter(PlainLimits limits);
    // Writes the archive into the caller's buffer while its parts are added, each piece as soon as
    // it is packed, so a large part is never held packed beside the archive. `resize(size)` makes
    // the buffer that long, keeping what it holds, and gives its start. Finish with finishInto().
    explicit ZipWriter(std::function<char *(std::size_t)> resize);
    ZipWriter(std::function<char *(std::size_t)> resize, PlainLimits limits);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // level: 1 (fast) to 9 (small); 0 takes the writer's own choice. A later part of the same
    // name replaces the earlier one.
    void add(const std::string &name, std::string data, int level = 0);
    // A part whose text write() makes into the stream; it is packed while it is written.
    void addStreamed(const std::string &name, const std::function<void(ZipPartStream &)> &write,
                     int level = 0);
    // Copies an entry of another archive as it is; the reader must outlive finish().
    void copy(ZipReader &from, std::size_t index);
    [[nodiscard]] std::string finish();
    // Ends the archive in the caller's buffer, which then holds it exactly. False when it needs
    // what only libzip writes (the 64-bit format, a copied entry the plain writer cannot take
    // over): the buffer's content is then of no use, and the parts must be written again with
    // finish().
    [[nodiscard]] bool finishInto();

private:
    friend class ZipPartStream;
    class Packer;

    struct Entry
    {
        std::string name;
        std::string data; // added parts
        std::vector<std::unique_ptr<ZipPiece>> pieces;
        bool streamed = false;
        int level = 0;
        ZipReader *from = nullptr; // copied parts
        std::size_t index = 0;
    };

    // Writing into the caller's buffer.
    struct Into
    {
        std::function<char *(std::size_t)> resize;
        char *begin = nullptr;  // as the last resize gave it
        std::uint64_t size = 0; // written so far
        std::string directory;  // the central directory's entries
        std::set<std::string> names;
        std::size_t entries = 0;    // written
        bool outgrown = false;      // past the plain format: nothing more is written
        Entry *streaming = nullptr; // the streamed part being written
        std::size_t emitted = 0;    // its pieces written
        std::uint32_t crc = 0;      // of those pieces
        std::uint64_t unpacked = 0, packed = 0;
    };

    void finishPlain(const std::function<char *(std::size_t)> &room);
    // Into the caller's buffer.
    void submitPieces(Entry &e);
    [[nodiscard]] bool fits(std::uint64_t more) const;
    char *grow(std::uint64_t by);
    void startEntry(const std::string &name);
    void writeEntry(const Entry &e);
    void addStreamedInto(const std::string &name, const std::function<void(ZipPartStream &)> &write,
                         int level);
    void handedOver();
    void emitPacked(bool all);
    void finishWithLibzip(const std::function<char *(std::size_t)> &room);
    Entry &entryNamed(const std::string &name);
    Packer &packer();

    // Entries before the packer: its threads stop before the pieces they pack go away.
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::unique_ptr<Packer> m_packer;
    PlainLimits m_limits;
    std::unique_ptr<Into> m_into;
};

} // namespace xlsx
