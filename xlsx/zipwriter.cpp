// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/zipwriter.h"

#include "xlsx/fail.h"
#include "xlsx/zipreader.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace xlsx {

namespace {

// Deflate level: zlib's default. A saved workbook must stay as small as its producer made it: level
// 1 grows sheet XML by a fifth, which can push a workbook near the upload limit past it.
constexpr int kLevel = 6;

// Each piece starts with the last bytes of the one before as its dictionary, so the pieces pack as
// tightly as one stream would.
constexpr std::size_t kDictionary = 32768;

// Large parts are packed in pieces on several threads; each piece but the last ends on a byte
// boundary without closing the stream, so the pieces joined are one deflate stream.
constexpr std::size_t kPiece = ZipPartStream::kBlockSize;
// Caps the packing threads however many cores there are, and with them the scratch buffers and the
// pieces in flight.
constexpr unsigned kMaxThreads = 8;

} // namespace

// One stretch of a part on its way through the packer. The producer fills the input fields and
// hands over a pointer; until the piece is ready or the packer has settled, it belongs to a worker
// and must neither move nor be freed. Afterwards `size`, `packed` and `crc` are what the archive
// code reads.
struct ZipPiece
{
    std::string raw; // a streamed block, freed once packed
    // Points into `raw` for a streamed block and into the entry's own data for an added part. For
    // a streamed piece it dangles once the packing is done, as `raw` is freed then.
    const char *data = nullptr;
    std::size_t size = 0;
    int level = kLevel;
    // Marks the piece that closes the deflate stream; a part has exactly one, at its end.
    bool last = false;
    // The bytes before this piece in the part (up to kDictionary); `tail` holds them when the
    // piece before does not outlive its packing.
    const char *dictionary = nullptr;
    // 0 for the first piece of a part, which has nothing before it.
    std::size_t dictionarySize = 0;
    std::string tail;
    std::string packed;
    // CRC of this piece's unpacked bytes alone; crc32_combine joins these into the CRC of the
    // part.
    std::uint32_t crc = 0;
    bool ready = false; // packed; set under the packer's lock
};

namespace {

// Packs into a scratch buffer of the worst-case size, so that each piece then holds only its bytes.
void pack(ZipPiece &piece, std::string &scratch)
{
    z_stream z{};
    // Negative window bits ask for raw deflate without the zlib header and checksum, as zip
    // entries store it. Whatever goes wrong here is thrown as one exception type, since the worker
    // only notes that packing failed.
    if (deflateInit2(&z, piece.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    // The dictionary lets matches reach back into the piece before. A reader of the joined stream
    // needs no dictionary of its own, because those bytes are then already in its window.
    if (piece.dictionarySize && deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(piece.dictionary),
                                                     static_cast<uInt>(piece.dictionarySize)) != Z_OK) {
        deflateEnd(&z);
        throw std::bad_alloc();
    }
    // Enough room to take the whole piece in one deflate call, with some to spare for the bytes a
    // flush adds.
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(piece.size)) + 64;
    // The scratch only grows, so a thread allocates it a few times and not once per piece.
    if (scratch.size() < bound)
        scratch.resize(bound);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data));
    z.avail_in = static_cast<uInt>(piece.size);
    z.next_out = reinterpret_cast<Bytef *>(scratch.data());
    z.avail_out = static_cast<uInt>(bound);
    // Z_FINISH sets the end mark of the stream; Z_SYNC_FLUSH pads to a whole byte and leaves the
    // stream open, so the next piece can follow directly. Using Z_FINISH on an inner piece would
    // make readers stop there.
    const int result = deflate(&z, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    // The two modes report success differently: a finished stream gives Z_STREAM_END, a flushed
    // one Z_OK with all its input used.
    const bool done = piece.last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    const std::size_t packed = z.total_out;
    deflateEnd(&z);
    if (!done)
        throw std::bad_alloc();
    piece.packed.assign(scratch.data(), packed);
    piece.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(piece.data), static_cast<uInt>(piece.size)));
}

// The text of a part from its packed pieces, for the archives libzip writes.
std::string unpack(const std::vector<std::unique_ptr<ZipPiece>> &pieces)
{
    std::size_t size = 0;
    for (const auto &p : pieces)
        size += p->size;
    std::string out(size, '\0');
    // One inflate state runs through all pieces, since each may refer back to bytes of the one
    // before.
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        failWrite("no memory");
    auto *const begin = reinterpret_cast<Bytef *>(out.data());
    z.next_out = begin;
    std::size_t at = 0;
    int result = Z_OK;
    for (const auto &p : pieces) {
        z.next_in = reinterpret_cast<Bytef *>(p->packed.data());
        z.avail_in = static_cast<uInt>(p->packed.size());
        // `at` is where the output must stand after this piece. With pieces of 100 and 50 bytes it
        // is 100, then 150, and the output room is 100, then 50, so a piece that gives too little
        // or too much is noticed.
        at += p->size;
        z.avail_out = static_cast<uInt>(at - static_cast<std::size_t>(z.next_out - begin));
        result = inflate(&z, Z_SYNC_FLUSH);
        if ((result != Z_OK && result != Z_STREAM_END) || static_cast<std::size_t>(z.next_out - begin) != at)
            break;
    }
    // The end mark must have been seen as well, otherwise the last piece was not packed as the
    // last.
    const bool whole = result == Z_STREAM_END && static_cast<std::size_t>(z.next_out - begin) == size;
    inflateEnd(&z);
    if (!whole)
        failWrite("a packed part did not unpack");
    return out;
}

// Archive fields are little-endian: 0x0800 is written as the bytes 00 08.
void put16(std::string &out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The low half goes first, so 0x04034b50 comes out as 50 4B 03 04, which begins with "PK".
void put32(std::string &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// MS-DOS time and date, as archives store them.
std::uint32_t dosTime(std::time_t when)
{
    // tm_year counts from 1900 and the format starts at 80, so an earlier or unconvertible time
    // becomes the first day it can hold.
    std::tm t{};
    if (!localtime_r(&when, &t) || t.tm_year < 80)
        return (1u << 21) | (1u << 16); // 1980-01-01
    // The date fills the upper 16 bits and the time the lower 16. Seconds are kept in steps of
    // two: 10:20:30 gives 10 << 11 | 20 << 5 | 15, which is 0x528F, and so does 10:20:31.
    return static_cast<std::uint32_t>(t.tm_year - 80) << 25 | static_cast<std::uint32_t>(t.tm_mon + 1) << 21 |
           static_cast<std::uint32_t>(t.tm_mday) << 16 | static_cast<std::uint32_t>(t.tm_hour) << 11 |
           static_cast<std::uint32_t>(t.tm_min) << 5 | static_cast<std::uint32_t>(t.tm_sec / 2);
}

bool isAscii(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What an archive entry needs besides its packed bytes.
struct Header
{
    // 8 is deflate, which pack produces; a copied entry brings its own method.
    std::uint16_t method = 8;
    std::uint32_t crc = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t time = 0;
};

// Writes the local header of an entry or its record in the central directory. One function serves
// both, so the fields they share cannot disagree. Without the name a local header takes 30 bytes
// and a central record 46, numbers the size sums elsewhere rely on. Sizes and offset are cut to 32
// bits, so callers must have checked them against the limits; `offset` counts only for the central
// record.
void putHeader(std::string &out, bool central, const std::string &name, const Header &h, std::uint64_t offset)
{
    put32(out, central ? 0x02014b50u : 0x04034b50u);
    if (central)
        put16(out, 20); // made by: MS-DOS, format 2.0
    put16(out, 20);     // needed to extract: 2.0
    // Bit 11 of the flags says that the name is UTF-8; plain ASCII names do not need it.
    put16(out, isAscii(name) ? 0 : 0x0800);
    put16(out, h.method);
    // The lower half is the time and the upper half the date, in the order the format has them.
    put16(out, h.time & 0xFFFF);
    put16(out, h.time >> 16);
    put32(out, h.crc);
    put32(out, static_cast<std::uint32_t>(h.packedSize));
    put32(out, static_cast<std::uint32_t>(h.size));
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0); // extra field
    if (central) {
        put16(out, 0); // comment
        put16(out, 0); // disk
        put16(out, 0); // internal attributes
        put32(out, 0); // external attributes
        put32(out, static_cast<std::uint32_t>(offset));
    }
    out += name;
}

} // namespace

// Packs pieces on up to kMaxThreads threads, started as work waits, with at most a few pieces
// queued or packing so that a streamed part holds only those blocks unpacked.
class ZipWriter::Packer
{
public:
    // hardware_concurrency may return 0 for unknown, which counts as one. Four cores give 4
    // threads and at most 6 pieces in flight; sixteen give 8 and 10.
    Packer()
        : m_max(std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads)),
          m_limit(m_max + 2)
    {
    }

    ~Packer()
    {
        {
            // The flag is set under the lock so that a worker about to wait cannot miss it.
            // Workers leave without emptying the queue, so drain first if the pieces still matter.
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    Packer(const Packer &) = delete;
    Packer &operator=(const Packer &) = delete;

    // Waits while the queue is full.
    void submit(ZipPiece *piece)
    {
        std::unique_lock lock(m_mutex);
        // A failure also ends the wait, so the producer hears of it at its next piece and not only
        // at the end.
        m_room.wait(lock, [&] { return m_inFlight < m_limit || m_failed; });
        if (m_failed)
            failWrite("no memory to pack it");
        // A new thread starts only when none is idle, so a small save uses few of them.
        if (m_idle == 0 && m_threads.size() < m_max) {
            try {
                m_threads.emplace_back([this] { run(); });
            } catch (const std::system_error &) {
                // With at least one worker running the piece just waits its turn; with none it
                // would never be packed.
                if (m_threads.empty())
                    failWrite("no thread to pack it");
            }
        }
        // The queue does not own the piece; whoever submits it keeps it alive until drain or
        // settle returns.
        m_queue.push_back(piece);
        ++m_inFlight;
        lock.unlock();
        m_work.notify_one();
    }

    // Waits until every piece handed over is packed; throws if one could not be.
    void drain()
    {
        // The failure is never reset: once a piece has failed, each later submit and drain fails
        // too.
        if (!settle())
            failWrite("no memory to pack it");
    }

    [[nodiscard]] bool isReady(const ZipPiece &piece)
    {
        // Taking the lock also makes the worker's results visible to the caller, so a ready piece
        // can be read without it.
        const std::lock_guard lock(m_mutex);
        return piece.ready;
    }

    // The same without the error, before pieces that may still be packing go away.
    bool settle()
    {
        std::unique_lock lock(m_mutex);
        // A piece that failed leaves the count as well, so this wait ends either way.
        m_room.wait(lock, [&] { return m_inFlight == 0; });
        return !m_failed;
    }

private:
    void run()
    {
        // Belongs to this thread, so packing needs no lock around it.
        std::string scratch;
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Counted while the lock is held, which wait then gives up, so submit sees an exact
            // number of waiting threads.
            ++m_idle;
            m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            --m_idle;
            if (m_stop)
                return;
            ZipPiece *piece = m_queue.front();
            m_queue.pop_front();
            // The packing runs unlocked; holding the lock here would let only one piece be packed
            // at a time.
            lock.unlock();
            bool packed = true;
            try {
                pack(*piece, scratch);
                // Freed before the piece leaves the count, so the blocks held in memory stay
                // within the in-flight limit.
                std::string().swap(piece->raw);
                std::string().swap(piece->tail);
            } catch (...) {
                // An exception leaving a thread would end the program, so it becomes a flag that
                // submit, drain and settle look at.
                packed = false;
            }
            lock.lock();
            // The result and the count change under one lock, so a caller that finds nothing in
            // flight also finds every `ready` flag settled.
            piece->ready = packed;
            m_failed = m_failed || !packed;
            --m_inFlight;
            // Both a producer waiting for room and a caller waiting for the end sleep on m_room.
            m_room.notify_all();
        }
    }

    const unsigned m_max;
    const std::size_t m_limit;
    // Guards the queue, the counters and the flags below, and the `ready` flag of the pieces.
    std::mutex m_mutex;
    std::condition_variable m_work, m_room;
    std::deque<ZipPiece *> m_queue;
    // Pieces queued or being packed, not only those in the queue.
    std::size_t m_inFlight = 0;
    unsigned m_idle = 0;
    bool m_stop = false;
    bool m_failed = false;
    std::vector<std::thread> m_threads;
};

ZipPartStream::ZipPartStream(ZipWriter &writer, std::vector<std::unique_ptr<ZipPiece>> &pieces, int level)
    : m_writer(writer), m_pieces(pieces), m_level(level)
{
    // A quarter more than a block, so a write that runs a little past the block size does not
    // reallocate.
    m_block.reserve(kBlockSize + kBlockSize / 4);
}

// Turns the collected block into a piece and queues it. With `last` set the block may be empty:
// the piece is still needed to close the deflate stream, also for a part without any bytes.
void ZipPartStream::handOver(bool last)
{
    auto piece = std::make_unique<ZipPiece>();
    piece->tail = std::move(m_tail);
    // Pointers are taken only after the move: a short string lives inside its object, so its bytes
    // change address with it. The piece itself is on the heap and stays put when m_pieces grows.
    piece->dictionary = piece->tail.data();
    piece->dictionarySize = piece->tail.size();
    // The block goes away once packed; the next piece keeps its end.
    if (!last) {
        // A block shorter than the dictionary is kept whole: 1,000 bytes give the next piece a
        // dictionary of 1,000.
        const std::size_t keep = std::min(kDictionary, m_block.size());
        m_tail.assign(m_block, m_block.size() - keep, keep);
    }
    piece->raw = std::move(m_block);
    piece->data = piece->raw.data();
    piece->size = piece->raw.size();
    piece->level = m_level;
    piece->last = last;
    // A moved-from string has no defined content, so the next block starts from a new one.
    m_block = std::string();
    if (!last)
        m_block.reserve(kBlockSize + kBlockSize / 4);
    ZipPiece *const handed = piece.get();
    // Stored before it is submitted, so it has an owner for as long as a worker may touch it.
    m_pieces.push_back(std::move(piece));
    m_writer.packer().submit(handed);
    // May write out and free this very piece, so `handed` must not be used afterwards.
    m_writer.handedOver();
}

ZipWriter::ZipWriter() = default;

ZipWriter::ZipWriter(PlainLimits limits) : m_limits(limits) {}

ZipWriter::ZipWriter(std::function<char *(std::size_t)> resize) : ZipWriter(std::move(resize), PlainLimits{})
{
}

// With a resize function the archive is written into the caller's buffer as parts arrive, and
// nothing is held back for finish. The function must keep the bytes written so far, as realloc
// does, because later code goes back to them.
ZipWriter::ZipWriter(std::function<char *(std::size_t)> resize, PlainLimits limits)
    : m_limits(limits), m_into(std::make_unique<Into>())
{
    m_into->resize = std::move(resize);
}

ZipWriter::~ZipWriter() = default;

ZipWriter::Packer &ZipWriter::packer()
{
    // Made on first use, so a writer that only copies parts starts no threads.
    if (!m_packer)
        m_packer = std::make_unique<Packer>();
    return *m_packer;
}

// Gives an empty entry of this name. An existing one is emptied and keeps its place in the
// archive, so the last part added under a name wins. Entries are held by pointer, so the reference
// stays good while others are added.
ZipWriter::Entry &ZipWriter::entryNamed(const std::string &name)
{
    for (auto &e : m_entries) {
        if (e->name == name) {
            // Workers may still read the old pieces, which the reset below destroys.
            if (!e->pieces.empty() && m_packer)
                m_packer->settle();
            *e = Entry();
            e->name = name;
            return *e;
        }
    }
    m_entries.push_back(std::make_unique<Entry>());
    m_entries.back()->name = name;
    return *m_entries.back();
}

// Without a caller's buffer the data is only stored here and packed in finishPlain. With one, the
// part is packed and written before this returns, so its data is gone again at once.
void ZipWriter::add(const std::string &name, std::string data, int level)
{
    // The name length is a 16-bit field in both headers.
    if (name.empty() || name.size() > 0xFFFF)
        failWrite("the part " + name + " could not be added");
    if (m_into) {
        Entry e;
        e.name = name;
        e.data = std::move(data);
        // Levels outside 1 to 9, and so 0 as well, mean the default.
        e.level = level > 0 && level <= 9 ? level : kLevel;
        submitPieces(e);
        // The pieces point into e.data, so all of them must be done before `e` goes out of scope.
        packer().drain();
        writeEntry(e);
        return;
    }
    Entry &e = entryNamed(name);
    e.data = std::move(data);
    e.level = level > 0 && level <= 9 ? level : kLevel;
}

void ZipWriter::addStreamed(const std::string &name, const std::function<void(ZipPartStream &)> &write,
                            int level)
{
    if (name.empty() || name.size() > 0xFFFF)
        failWrite("the part " + name + " could not be added");
    if (m_into) {
        addStreamedInto(name, write, level > 0 && level <= 9 ? level : kLevel);
        return;
    }
    Entry &e = entryNamed(name);
    e.streamed = true;
    e.level = level > 0 && level <= 9 ? level : kLevel;
    try {
        ZipPartStream stream(*this, e.pieces, e.level);
        write(stream);
        // Closes the stream even if `write` gave nothing since the last block.
        stream.handOver(true);
    } catch (...) {
        // A part cut short must not reach the archive.
        if (m_packer)
            m_packer->settle();
        // Found by address, as `e` refers to the entry itself. If the name had been added before,
        // that earlier content is already gone, so after a failure the archive has no such part.
        m_entries.erase(std::find_if(m_entries.begin(), m_entries.end(),
                                     [&](const auto &entry) { return entry.get() == &e; }));
        throw;
    }
}

// Takes a part over from another archive. Without a caller's buffer only the reader and index are
// noted, so the reader must live until finish; with one, the bytes are copied now.
void ZipWriter::copy(ZipReader &from, std::size_t index)
{
    if (m_into) {
        Entry e;
        e.name = from.name(index);
        e.from = &from;
        e.index = index;
        writeEntry(e);
        return;
    }
    const std::string name = from.name(index);
    Entry &e = entryNamed(name);
    e.from = &from;
    e.index = index;
}

// Chooses between the archive written here and libzip, then forgets the entries. The choice rests
// on an estimate on the high side, so the sizes in the plain headers cannot overflow halfway
// through the writing.
std::string ZipWriter::finish()
{
    // Streamed pieces must be packed before their packed sizes can be added up below.
    if (m_packer)
        m_packer->drain();
    std::uint64_t total = 0;
    bool plain = m_entries.size() < m_limits.entries;
    for (const auto &entry : m_entries) {
        if (!plain)
            break;
        const Entry &e = *entry;
        if (e.from) {
            zip_stat_t st;
            zip_stat_init(&st);
            // A copied part can be taken over only if its header can be written anew, so every
            // field must be known, and encrypted parts are left to libzip.
            if (zip_stat_index(e.from->m_archive, e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
                !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC) ||
                !(st.valid & ZIP_STAT_COMP_METHOD) ||
                ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE))
                plain = false;
            else
                total += std::max(st.comp_size, st.size);
        } else if (e.streamed) {
            for (const auto &p : e.pieces)
                total += std::max<std::uint64_t>(p->packed.size(), p->size);
        } else {
            // Not packed yet, so the size is guessed with an eighth on top: deflate may grow data
            // that does not pack.
            total += e.data.size() + e.data.size() / 8;
        }
        // Covers the 30 and 46 header bytes, the name in both places and the 22 bytes of the end
        // record. A part of 8,000 bytes with a name of 10 counts as 9,000 + 128 + 20 = 9,148.
        total += 128 + 2 * e.name.size();
        plain = plain && total < m_limits.bytes;
    }
    std::string out;
    const auto room = [&](std::size_t size) {
        out.resize(size);
        return out.data();
    };
    if (plain)
        finishPlain(room);
    else
        finishWithLibzip(room);
    m_entries.clear();
    return out;
}

// The archive written here: every added part packed on as many threads as help, copied parts
// taken over packed as they are.
void ZipWriter::submitPieces(Entry &e)
{
    std::size_t at = 0;
    // Runs at least once, so an empty part still gets a last piece and thus a valid, empty deflate
    // stream.
    do {
        auto p = std::make_unique<ZipPiece>();
        p->data = e.data.data() + at;
        p->size = std::min(kPiece, e.data.size() - at);
        // The entry's data stays in place until the packing is done, so the dictionary is just a
        // pointer back into it and no copy. At the start of the part it has no bytes.
        p->dictionary = p->data - std::min(kDictionary, at);
        p->dictionarySize = std::min(kDictionary, at);
        p->level = e.level;
        at += p->size;
        // When the data is an exact multiple of the piece size, the last full piece closes the
        // stream and no empty one follows.
        p->last = at == e.data.size();
        ZipPiece *const handed = p.get();
        e.pieces.push_back(std::move(p));
        packer().submit(handed);
    } while (at < e.data.size());
}

void ZipWriter::finishPlain(const std::function<char *(std::size_t)> &room)
{
    for (const auto &entry : m_entries) {
        Entry &e = *entry;
        if (!e.from && !e.streamed)
            submitPieces(e);
    }
    // Workers read from the entries' data, so it can be freed only after this.
    if (m_packer)
        m_packer->drain();
    // What was packed is no longer needed, which keeps a large save at its packed size.
    for (const auto &entry : m_entries)
        std::string().swap(entry->data);

    // Every header first, so that the archive's size is known before a byte of it is written.
    const std::uint32_t now = dosTime(std::time(nullptr));
    std::vector<Header> headers(m_entries.size());
    std::uint64_t size = 22; // the end of the central directory
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = *m_entries[i];
        Header &h = headers[i];
        if (e.from) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(e.from->m_archive, e.index, 0, &st) != 0)
                failWrite("the part " + e.name + " could not be copied");
            // The method goes along with the bytes, since they are copied packed and may not be
            // deflate.
            h.method = static_cast<std::uint16_t>(st.comp_method);
            h.crc = st.crc;
            h.packedSize = st.comp_size;
            h.size = st.size;
            h.time = (st.valid & ZIP_STAT_MTIME) ? dosTime(st.mtime) : now;
        } else {
            h.time = now;
            std::uint32_t crc = 0;
            for (const auto &p : e.pieces) {
                h.size += p->size;
                h.packedSize += p->packed.size();
                // Joins the CRC so far with that of the next piece, whose unpacked length it
                // needs; the order of the pieces counts.
                crc = static_cast<std::uint32_t>(crc32_combine(crc, p->crc, static_cast<z_off_t>(p->size)));
            }
            h.crc = crc;
        }
        // A name of 10 bytes and 100 packed bytes take 30 + 46 + 20 + 100 = 196, so an archive of
        // that one part has 218 bytes with its end record.
        size += 30 + 46 + 2 * e.name.size() + h.packedSize;
    }

    // Asked for once with the final size, so `at` stays valid for the whole of the writing.
    char *const begin = room(static_cast<std::size_t>(size));
    char *at = begin;
    std::string header;
    std::string central;
    const auto write = [&](const char *data, std::size_t n) {
        // memcpy must not be given a null pointer, even for no bytes.
        if (n)
            std::memcpy(at, data, n);
        at += n;
    };
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = *m_entries[i];
        const Header &h = headers[i];
        const auto offset = static_cast<std::uint64_t>(at - begin);
        header.clear();
        putHeader(header, false, e.name, h, 0);
        write(header.data(), header.size());
        if (e.from) {
            // With this flag zip_fread gives the packed bytes as they are, so nothing is unpacked
            // and packed again.
            zip_file_t *file = zip_fopen_index(e.from->m_archive, e.index, ZIP_FL_COMPRESSED);
            if (!file)
                failWrite("the part " + e.name + " could not be copied");
            std::uint64_t got = 0;
            // One read may return less than asked for. An error or an early end leaves the loop,
            // and the count after it tells.
            while (got < h.packedSize) {
                const zip_int64_t n = zip_fread(file, at, h.packedSize - got);
                if (n <= 0)
                    break;
                got += static_cast<std::uint64_t>(n);
                at += n;
            }
            zip_fclose(file);
            if (got != h.packedSize)
                failWrite("the part " + e.name + " could not be copied");
        } else {
            for (const auto &p : e.pieces) {
                write(p->packed.data(), p->packed.size());
                // Freed as soon as it is copied, so the packed parts and the archive are not both
                // held in full.
                std::string().swap(p->packed);
            }
        }
        // Gathered along the way, since the directory comes after the last entry.
        putHeader(central, true, e.name, h, offset);
    }
    const auto centralOffset = static_cast<std::uint64_t>(at - begin);
    // Taken before the end record is appended to the same string; that record is not part of the
    // directory size.
    const std::size_t directory = central.size();
    put32(central, 0x06054b50u);
    put16(central, 0); // this disk
    put16(central, 0); // disk of the directory
    // Entries on this disk and entries in all, the same number as there is just one disk.
    put16(central, static_cast<std::uint32_t>(m_entries.size()));
    put16(central, static_cast<std::uint32_t>(m_entries.size()));
    put32(central, static_cast<std::uint32_t>(directory));
    put32(central, static_cast<std::uint32_t>(centralOffset));
    put16(central, 0); // comment
    write(central.data(), central.size());
    if (at != begin + size)
        failWrite("the archive came out of another size than planned");
}

// Archives past the plain format's sizes, and entries it cannot take over.
void ZipWriter::finishWithLibzip(const std::function<char *(std::size_t)> &room)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        zip_error_fini(&error);
        failWrite("no memory");
    }
    // The archive takes over one reference and gives it up when closed; this second one keeps the
    // buffer alive to be read back.
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(target);
        failWrite("no archive");
    }
    // Gives up the archive without writing it, then the reference kept above, before it reports
    // the error.
    const auto fail = [&](const std::string &what) {
        zip_discard(archive);
        zip_source_free(target);
        failWrite(what);
    };
    for (const auto &entry : m_entries) {
        Entry &e = *entry;
        if (e.streamed) {
            // libzip packs for itself and wants plain bytes. It only refers to them until
            // zip_close, so they are kept in the entry and not in a local string.
            e.data = unpack(e.pieces);
            e.pieces.clear();
        }
        zip_source_t *source = e.from ? zip_source_zip(archive, e.from->m_archive, e.index, 0, 0, -1)
                                      : zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        if (!source)
            fail("the part " + e.name + " could not be added");
        const zip_int64_t index =
            zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive owns the source only after a successful add.
            zip_source_free(source);
            fail("the part " + e.name + " could not be added");
        }
        if (!e.from)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(e.level));
    }
    // The real work happens here: libzip now reads all sources, so the entries and the copied
    // readers must still be alive. After a failure the archive is still open and holds the
    // message, which is copied before it is discarded.
    if (zip_close(archive) != 0) {
        const std::string why = zip_strerror(archive);
        fail(why);
    }
    if (zip_source_open(target) < 0) {
        zip_source_free(target);
        failWrite("the archive cannot be read back");
    }
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    char *const out = room(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)));
    if (size > 0) {
        const zip_int64_t got = zip_source_read(target, out, static_cast<zip_uint64_t>(size));
        if (got != size) {
            zip_source_close(target);
            zip_source_free(target);
            failWrite("the archive cannot be read back");
        }
    }
    zip_source_close(target);
    zip_source_free(target);
}

// --- Into the caller's buffer ---------------------------------------------------------------------

bool ZipWriter::fits(std::uint64_t more) const
{
    const Into &o = *m_into;
    // Room is needed for what is written, the new bytes, the directory gathered so far and the end
    // record of 22 bytes. The central record of an entry being added is not in the directory yet,
    // so the caller counts it in `more`.
    return !o.outgrown && o.size + more + o.directory.size() + 22 < m_limits.bytes;
}

char *ZipWriter::grow(std::uint64_t by)
{
    Into &o = *m_into;
    // The buffer may move, so pointers from earlier calls are stale after this; keep offsets
    // instead. The size is raised only once the resize has worked.
    o.begin = o.resize(static_cast<std::size_t>(o.size + by));
    char *const at = o.begin + o.size;
    o.size += by;
    return at;
}

void ZipWriter::startEntry(const std::string &name)
{
    Into &o = *m_into;
    // Bytes already written cannot be replaced, so a repeated name is an error here, unlike in
    // entryNamed.
    if (!o.names.insert(name).second)
        failWrite("the part " + name + " is written twice");
    // With a limit of 10, the ninth part passes as 9 < 10 and the tenth marks the archive as
    // outgrown.
    if (o.entries + 1 >= m_limits.entries)
        o.outgrown = true;
}

// Appends one packed or copied part to the caller's buffer. If it does not fit, it only sets
// `outgrown` and returns; from then on parts are dropped without an error, and finishInto reports
// it once at the end.
void ZipWriter::writeEntry(const Entry &e)
{
    Into &o = *m_into;
    startEntry(e.name);
    if (o.outgrown)
        return;
    Header h;
    h.time = dosTime(std::time(nullptr));
    if (e.from) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(e.from->m_archive, e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
            !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC) || !(st.valid & ZIP_STAT_COMP_METHOD) ||
            ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)) {
            o.outgrown = true; // libzip takes it over
            return;
        }
        h.method = static_cast<std::uint16_t>(st.comp_method);
        h.crc = st.crc;
        h.packedSize = st.comp_size;
        h.size = st.size;
        if (st.valid & ZIP_STAT_MTIME)
            h.time = dosTime(st.mtime);
    } else {
        std::uint32_t crc = 0;
        for (const auto &p : e.pieces) {
            h.size += p->size;
            h.packedSize += p->packed.size();
            crc = static_cast<std::uint32_t>(crc32_combine(crc, p->crc, static_cast<z_off_t>(p->size)));
        }
        h.crc = crc;
    }
    // Counts both headers, the name twice and the packed bytes. The unpacked size is tested as
    // well, since it has a 32-bit field of its own.
    if (!fits(30 + 46 + 2 * e.name.size() + h.packedSize) || h.size >= m_limits.bytes) {
        o.outgrown = true;
        return;
    }
    const std::uint64_t offset = o.size;
    std::string header;
    putHeader(header, false, e.name, h, 0);
    std::memcpy(grow(header.size()), header.data(), header.size());
    if (e.from) {
        // Valid for the whole loop, as nothing grows the buffer until the copy is done.
        char *at = grow(h.packedSize);
        zip_file_t *file = zip_fopen_index(e.from->m_archive, e.index, ZIP_FL_COMPRESSED);
        if (!file)
            failWrite("the part " + e.name + " could not be copied");
        std::uint64_t got = 0;
        while (got < h.packedSize) {
            const zip_int64_t n = zip_fread(file, at, h.packedSize - got);
            if (n <= 0)
                break;
            got += static_cast<std::uint64_t>(n);
            at += n;
        }
        zip_fclose(file);
        if (got != h.packedSize)
            failWrite("the part " + e.name + " could not be copied");
    } else {
        for (const auto &p : e.pieces) {
            if (!p->packed.empty())
                std::memcpy(grow(p->packed.size()), p->packed.data(), p->packed.size());
        }
    }
    // Recorded only after all bytes are in, so the directory lists complete parts only.
    putHeader(o.directory, true, e.name, h, offset);
    ++o.entries;
}

// Writes a part into the caller's buffer while it is still being produced, so that its packed
// pieces need not pile up. A gap is left for the local header, the pieces follow as they become
// ready, and the header is filled in last, when the CRC and sizes are known.
void ZipWriter::addStreamedInto(const std::string &name, const std::function<void(ZipPartStream &)> &write,
                                int level)
{
    Into &o = *m_into;
    startEntry(name);
    Entry e;
    e.name = name;
    e.streamed = true;
    e.level = level;
    // Its header goes before the pieces, once their sizes are known.
    const std::uint64_t start = o.size;
    // Exactly the size putHeader gives a local header, so it later fills the gap to the byte.
    if (!o.outgrown && fits(30 + name.size()))
        grow(30 + name.size());
    // From here handedOver writes out pieces after each block.
    o.streaming = &e;
    o.emitted = 0;
    o.crc = 0;
    o.unpacked = o.packed = 0;
    try {
        ZipPartStream stream(*this, e.pieces, e.level);
        write(stream);
        stream.handOver(true);
        // Waits for the pieces still packing and writes the rest.
        emitPacked(true);
    } catch (...) {
        // A part cut short must not reach the archive.
        if (m_packer)
            m_packer->settle();
        // `e` is about to go away, so the pointer to it must not stay behind.
        o.streaming = nullptr;
        if (o.size > start) {
            // Takes the buffer back to where the part began. The directory has no record of it
            // yet, and with its name forgotten the part may be tried again.
            o.size = start;
            o.begin = o.resize(static_cast<std::size_t>(start));
        }
        o.names.erase(name);
        throw;
    }
    o.streaming = nullptr;
    if (o.outgrown)
        return;
    Header h;
    h.time = dosTime(std::time(nullptr));
    h.crc = o.crc;
    h.size = o.unpacked;
    h.packedSize = o.packed;
    // The local header and the packed bytes are already in o.size, so only the central record is
    // still to be counted.
    if (!fits(46 + name.size()) || h.size >= m_limits.bytes) {
        o.outgrown = true;
        return;
    }
    std::string header;
    putHeader(header, false, name, h, 0);
    // Worked out from the current start of the buffer, which may have moved since the gap was
    // made.
    std::memcpy(o.begin + start, header.data(), header.size());
    putHeader(o.directory, true, name, h, start);
    ++o.entries;
}

void ZipWriter::handedOver()
{
    // Without a caller's buffer the pieces just stay with their entry until finish.
    if (m_into && m_into->streaming)
        emitPacked(false);
}

// Writes the pieces of the streamed part that are packed, in order, and lets them go.
void ZipWriter::emitPacked(bool all)
{
    Into &o = *m_into;
    auto &pieces = o.streaming->pieces;
    if (all)
        packer().drain();
    // Stops at the first piece not yet packed, even if later ones are ready, because the bytes of
    // one stream must stay in order.
    while (o.emitted < pieces.size()) {
        ZipPiece &p = *pieces[o.emitted];
        if (!all && !packer().isReady(p))
            break;
        // Once the archive has outgrown its limit, pieces are still counted and freed but no
        // longer written.
        if (fits(p.packed.size()) && !p.packed.empty())
            std::memcpy(grow(p.packed.size()), p.packed.data(), p.packed.size());
        else if (!p.packed.empty())
            o.outgrown = true;
        o.crc = static_cast<std::uint32_t>(crc32_combine(o.crc, p.crc, static_cast<z_off_t>(p.size)));
        o.unpacked += p.size;
        o.packed += p.packed.size();
        // Frees the piece but keeps its slot, so `emitted` still matches the positions in the
        // list. The slot is null from now on.
        pieces[o.emitted].reset();
        ++o.emitted;
    }
}

// Ends the archive in the caller's buffer with the directory and the end record. When it returns
// false these are missing, so the buffer is not a usable archive and the caller has to save
// another way.
bool ZipWriter::finishInto()
{
    Into &o = *m_into;
    if (m_packer)
        m_packer->drain();
    if (o.outgrown || o.entries >= m_limits.entries)
        return false;
    const std::uint64_t centralOffset = o.size;
    const std::size_t directory = o.directory.size();
    std::string end;
    put32(end, 0x06054b50u);
    put16(end, 0); // this disk
    put16(end, 0); // disk of the directory
    put16(end, static_cast<std::uint32_t>(o.entries));
    put16(end, static_cast<std::uint32_t>(o.entries));
    put32(end, static_cast<std::uint32_t>(directory));
    put32(end, static_cast<std::uint32_t>(centralOffset));
    put16(end, 0); // comment
    // Tested before either write; fits already counts the directory and the end record, so 0 more
    // bytes are asked for.
    if (!fits(0))
        return false;
    std::memcpy(grow(directory), o.directory.data(), directory);
    std::memcpy(grow(end.size()), end.data(), end.size());
    std::string().swap(o.directory);
    return true;
}

} // namespace xlsx
