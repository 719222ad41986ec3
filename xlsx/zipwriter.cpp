// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/zipwriter.h"

#include "xlsx/fail.h"
#include "xlsx/zipreader.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

namespace xlsx {

namespace {

[[noreturn]] void writeFailed(const std::string &what)
{
    failArgument("The workbook could not be written: " + what + ".");
}

// Deflate level: fast, and still within a few percent of the default size for sheet XML.
constexpr int kLevel = 1;

// Large parts are packed in pieces on several threads; each piece but the last ends on a byte
// boundary without closing the stream, so the pieces joined are one deflate stream.
constexpr std::size_t kPiece = std::size_t(2) << 20;
constexpr unsigned kMaxThreads = 8;

// Past these the archive needs the 64-bit format, which libzip writes.
constexpr std::uint64_t kPlainLimit = 0xF0000000u;
constexpr std::size_t kPlainEntries = 0xFFFF;

struct Piece
{
    const char *data = nullptr;
    std::size_t size = 0;
    int level = kLevel;
    bool last = false;
    std::string packed;
    std::uint32_t crc = 0;
};

// Packs into a scratch buffer of the worst-case size, so that each piece then holds only its bytes.
void pack(Piece &piece, std::string &scratch)
{
    z_stream z{};
    if (deflateInit2(&z, piece.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(piece.size)) + 64;
    if (scratch.size() < bound)
        scratch.resize(bound);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.data));
    z.avail_in = static_cast<uInt>(piece.size);
    z.next_out = reinterpret_cast<Bytef *>(scratch.data());
    z.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&z, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool done = piece.last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    const std::size_t packed = z.total_out;
    deflateEnd(&z);
    if (!done)
        throw std::bad_alloc();
    piece.packed.assign(scratch.data(), packed);
    piece.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(piece.data), static_cast<uInt>(piece.size)));
}

void packAll(std::vector<Piece> &pieces)
{
    const unsigned threads = std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()),
                                                 kMaxThreads, static_cast<unsigned>(pieces.size())});
    std::atomic<std::size_t> next{0};
    std::exception_ptr error;
    std::atomic<bool> failed{false};
    const auto work = [&] {
        std::string scratch;
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= pieces.size() || failed)
                return;
            try {
                pack(pieces[i], scratch);
            } catch (...) {
                if (!failed.exchange(true))
                    error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers)
        t.join();
    if (error)
        writeFailed("no memory to pack it");
}

void put16(std::string &out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// MS-DOS time and date, as archives store them.
std::uint32_t dosTime(std::time_t when)
{
    std::tm t{};
    if (!localtime_r(&when, &t) || t.tm_year < 80)
        return (1u << 21) | (1u << 16); // 1980-01-01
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
    std::uint16_t method = 8;
    std::uint32_t crc = 0;
    std::uint64_t packedSize = 0;
    std::uint64_t size = 0;
    std::uint32_t time = 0;
};

void putHeader(std::string &out, bool central, const std::string &name, const Header &h, std::uint64_t offset)
{
    put32(out, central ? 0x02014b50u : 0x04034b50u);
    if (central)
        put16(out, 20); // made by: MS-DOS, format 2.0
    put16(out, 20);     // needed to extract: 2.0
    put16(out, isAscii(name) ? 0 : 0x0800);
    put16(out, h.method);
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

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter() = default;

ZipWriter::Entry &ZipWriter::entryNamed(const std::string &name)
{
    for (Entry &e : m_entries) {
        if (e.name == name) {
            e = Entry();
            e.name = name;
            return e;
        }
    }
    m_entries.emplace_back().name = name;
    return m_entries.back();
}

void ZipWriter::add(const std::string &name, std::string data, int level)
{
    if (name.empty() || name.size() > 0xFFFF)
        writeFailed("the part " + name + " could not be added");
    Entry &e = entryNamed(name);
    e.data = std::move(data);
    e.level = level > 0 && level <= 9 ? level : kLevel;
}

void ZipWriter::copy(ZipReader &from, std::size_t index)
{
    const std::string name = from.name(index);
    Entry &e = entryNamed(name);
    e.from = &from;
    e.index = index;
}

std::string ZipWriter::finish()
{
    std::uint64_t total = 0;
    bool plain = m_entries.size() < kPlainEntries;
    for (const Entry &e : m_entries) {
        if (!plain)
            break;
        if (e.from) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(e.from->m_archive, e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_COMP_SIZE) ||
                !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC) ||
                !(st.valid & ZIP_STAT_COMP_METHOD) ||
                ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE))
                plain = false;
            else
                total += std::max(st.comp_size, st.size);
        } else {
            total += e.data.size() + e.data.size() / 8;
        }
        total += 128 + 2 * e.name.size();
        plain = plain && total < kPlainLimit;
    }
    std::string out = plain ? finishPlain() : finishWithLibzip();
    m_entries.clear();
    return out;
}

// The archive written here: every added part packed on as many threads as help, copied parts
// taken over packed as they are.
std::string ZipWriter::finishPlain()
{
    std::vector<Piece> pieces;
    std::vector<std::size_t> firstPiece(m_entries.size() + 1, 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        firstPiece[i] = pieces.size();
        const Entry &e = m_entries[i];
        if (e.from)
            continue;
        std::size_t at = 0;
        do {
            Piece p;
            p.data = e.data.data() + at;
            p.size = std::min(kPiece, e.data.size() - at);
            p.level = e.level;
            at += p.size;
            p.last = at == e.data.size();
            pieces.push_back(p);
        } while (at < e.data.size());
    }
    firstPiece[m_entries.size()] = pieces.size();
    packAll(pieces);
    // What was packed is no longer needed, which keeps a large save at its packed size.
    std::vector<std::uint64_t> sizes(m_entries.size(), 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        sizes[i] = m_entries[i].data.size();
        std::string().swap(m_entries[i].data);
    }
    std::size_t packedTotal = 4096;
    for (const Piece &p : pieces)
        packedTotal += p.packed.size() + 2 * 128;

    const std::uint32_t now = dosTime(std::time(nullptr));
    std::string out;
    out.reserve(packedTotal);
    std::string central;
    std::string raw;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        Header h;
        const std::uint64_t offset = out.size();
        if (e.from) {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(e.from->m_archive, e.index, 0, &st) != 0)
                writeFailed("the part " + e.name + " could not be copied");
            h.method = static_cast<std::uint16_t>(st.comp_method);
            h.crc = st.crc;
            h.packedSize = st.comp_size;
            h.size = st.size;
            h.time = (st.valid & ZIP_STAT_MTIME) ? dosTime(st.mtime) : now;
            raw.resize(static_cast<std::size_t>(st.comp_size));
            zip_file_t *file = zip_fopen_index(e.from->m_archive, e.index, ZIP_FL_COMPRESSED);
            if (!file)
                writeFailed("the part " + e.name + " could not be copied");
            std::size_t got = 0;
            while (got < raw.size()) {
                const zip_int64_t n = zip_fread(file, raw.data() + got, raw.size() - got);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            zip_fclose(file);
            if (got != raw.size())
                writeFailed("the part " + e.name + " could not be copied");
            putHeader(out, false, e.name, h, 0);
            out += raw;
        } else {
            h.size = sizes[i];
            h.time = now;
            std::uint32_t crc = 0;
            for (std::size_t k = firstPiece[i]; k < firstPiece[i + 1]; ++k) {
                h.packedSize += pieces[k].packed.size();
                crc = static_cast<std::uint32_t>(
                    crc32_combine(crc, pieces[k].crc, static_cast<z_off_t>(pieces[k].size)));
            }
            h.crc = crc;
            putHeader(out, false, e.name, h, 0);
            for (std::size_t k = firstPiece[i]; k < firstPiece[i + 1]; ++k) {
                out += pieces[k].packed;
                std::string().swap(pieces[k].packed);
            }
        }
        putHeader(central, true, e.name, h, offset);
    }
    const std::uint64_t centralOffset = out.size();
    out += central;
    put32(out, 0x06054b50u);
    put16(out, 0); // this disk
    put16(out, 0); // disk of the directory
    put16(out, static_cast<std::uint32_t>(m_entries.size()));
    put16(out, static_cast<std::uint32_t>(m_entries.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, static_cast<std::uint32_t>(centralOffset));
    put16(out, 0); // comment
    return out;
}

// Archives past the plain format's sizes, and entries it cannot take over.
std::string ZipWriter::finishWithLibzip()
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target) {
        zip_error_fini(&error);
        writeFailed("no memory");
    }
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(target);
        writeFailed("no archive");
    }
    const auto fail = [&](const std::string &what) {
        zip_discard(archive);
        zip_source_free(target);
        writeFailed(what);
    };
    for (const Entry &e : m_entries) {
        zip_source_t *source = e.from ? zip_source_zip(archive, e.from->m_archive, e.index, 0, 0, -1)
                                      : zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        if (!source)
            fail("the part " + e.name + " could not be added");
        const zip_int64_t index =
            zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            fail("the part " + e.name + " could not be added");
        }
        if (!e.from)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(e.level));
    }
    if (zip_close(archive) != 0) {
        const std::string why = zip_strerror(archive);
        fail(why);
    }
    std::string out;
    if (zip_source_open(target) < 0) {
        zip_source_free(target);
        writeFailed("the archive cannot be read back");
    }
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    if (size > 0) {
        out.resize(static_cast<std::size_t>(size));
        const zip_int64_t got = zip_source_read(target, out.data(), static_cast<zip_uint64_t>(size));
        if (got != size) {
            zip_source_close(target);
            zip_source_free(target);
            writeFailed("the archive cannot be read back");
        }
    }
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

} // namespace xlsx
