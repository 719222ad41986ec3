// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    // The same into room the caller gives for the archive's exact size, so a large archive is
    // written once, where it is kept.
    void finish(const std::function<char *(std::size_t)> &room);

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

    void finishPlain(const std::function<char *(std::size_t)> &room);
    void finishWithLibzip(const std::function<char *(std::size_t)> &room);
    Entry &entryNamed(const std::string &name);
    Packer &packer();

    // Entries before the packer: its threads stop before the pieces they pack go away.
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::unique_ptr<Packer> m_packer;
    PlainLimits m_limits;
};

} // namespace xlsx
