// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/zipreader.h"

#include "xlsx/fail.h"
#include "xlsx/limits.h"
#include "xlsx/prefetchsource.h"

#include <zip.h>

namespace xlsx {

namespace {

// Reads the parts of a zip archive held in memory and holds them to size limits while they unpack.
// The ZipReader constructor opens the archive and records each entry's name, packed size and
// claimed size; find looks names up in the folded form made here, and the index it gives leads to
// readAll, open or openStreamed. All three read through a ZipEntrySource, which checks the claims
// before unpacking and the real byte counts after each block. The running total is atomic and
// shared between readers built to share a budget, so they may unpack on different threads.
std::string foldName(std::string_view name)
{
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    std::string out(name);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Rounds down to whole units of 1,048,576 bytes, so a limit of one and a half of them shows as "1
// MB".
std::string mib(std::uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MB";
}

} // namespace

class ZipEntrySource final : public ByteSource
{
public:
    ZipEntrySource(ZipReader &reader, std::size_t index, std::uint64_t limit)
        : m_reader(reader), m_index(index), m_limit(limit)
    {
        // The sizes the archive claims refuse an honest zip bomb before anything is unpacked;
        // a dishonest one is caught when it unpacks to more than it claimed.
        const std::uint64_t claimed = reader.m_claimed[index];
        const std::uint64_t packed = reader.m_compressed[index];
        if (claimed > m_limit)
            failLimit(Failure::PartTooLarge, reader.m_names[index],
                      "A part unpacks to more than " + mib(m_limit) + ".", m_limit >> 20);
        // Dividing the claimed size rather than multiplying the packed one avoids overflow. Small
        // parts pass whatever their ratio, since short repetitive XML packs very tightly.
        if (claimed > ReadLimits::kRatioGraceBytes && claimed / ReadLimits::kMaxRatio > packed)
            failLimit(Failure::PackedTooTightly, reader.m_names[index],
                      "A part unpacks to more than " + std::to_string(ReadLimits::kMaxRatio) +
                          " times its packed size.",
                      ReadLimits::kMaxRatio);
        // Opened after the checks on the claimed sizes, so a refused part costs no unpacking.
        m_file = zip_fopen_index(reader.m_archive, index, 0);
        if (!m_file)
            failCorrupted(Failure::DamagedArchive, reader.m_names[index], "the part cannot be opened");
    }
    ~ZipEntrySource() override
    {
        if (m_file)
            zip_fclose(m_file);
    }
    ZipEntrySource(const ZipEntrySource &) = delete;
    ZipEntrySource &operator=(const ZipEntrySource &) = delete;

    std::size_t read(char *buffer, std::size_t size) override
    {
        // An empty request returns before anything is counted and without calling the hook.
        if (!m_file || size == 0)
            return 0;
        const zip_int64_t n = zip_fread(m_file, buffer, size);
        if (n < 0)
            failCorrupted(Failure::DamagedArchive, m_reader.m_names[m_index], "the part cannot be unpacked");
        const auto got = static_cast<std::uint64_t>(n);
        m_read += got;
        // The atomic += returns the sum including these bytes, so every thread tests a total that
        // counts its own block.
        const std::uint64_t total = *m_reader.m_totalInflated += got;
        const std::string &part = m_reader.m_names[m_index];
        // The checks follow the unpacking of a block, so a part may pass its limit by at most one
        // buffer before the read fails. The caller never gets that block.
        if (m_read > m_limit)
            failLimit(Failure::PartTooLarge, part, "A part unpacks to more than " + mib(m_limit) + ".",
                      m_limit >> 20);
        // An entry whose size could not be read has a claim of 0, so its first unpacked byte fails
        // here.
        if (m_read > m_reader.m_claimed[m_index])
            failCorrupted(Failure::DamagedArchive, part, "the part unpacks to more than the archive says");
        if (total > ReadLimits::kTotalBytes)
            failLimit(Failure::WorkbookTooLarge, part,
                      "The workbook unpacks to more than " + mib(ReadLimits::kTotalBytes) + ".",
                      ReadLimits::kTotalBytes >> 20);
        const std::uint64_t packed = m_reader.m_compressed[m_index];
        if (m_read > ReadLimits::kRatioGraceBytes && m_read / ReadLimits::kMaxRatio > packed)
            failLimit(Failure::PackedTooTightly, part,
                      "A part unpacks to more than " + std::to_string(ReadLimits::kMaxRatio) +
                          " times its packed size.",
                      ReadLimits::kMaxRatio);
        // Runs after the counters are updated, and also for the read of 0 bytes that ends the
        // part.
        if (m_reader.m_between)
            m_reader.m_between();
        return static_cast<std::size_t>(got);
    }

private:
    ZipReader &m_reader;
    std::size_t m_index;
    std::uint64_t m_limit;
    std::uint64_t m_read = 0;
    zip_file_t *m_file = nullptr;
};

// Opens the archive and indexes its entries. An archive needs at least the 22 bytes of its end
// record, so anything shorter is turned away before libzip sees it. An exception thrown in this
// body skips the destructor, which is why each failure path releases what it holds first.
ZipReader::ZipReader(std::string_view bytes)
{
    // Every workbook starts with a local file header.
    if (bytes.size() < 22 || bytes.substr(0, 2) != "PK")
        failNotZip();
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes. It reads them in place, which is why they must
    // outlive the reader.
    zip_source_t *source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        failCorrupted(Failure::DamagedArchive, {}, "the archive cannot be opened");
    }
    // Every local header must agree with the central directory (name, method, sizes): a reader
    // that walks the local headers would otherwise see another workbook than this one does.
    m_archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_archive) {
        // The code is taken before the error is released. A failed open leaves the source with the
        // caller, so it is freed here; a successful one hands it to the archive.
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        // A file that starts as an archive but has no directory at its end was cut off (a copy or
        // a download that stopped): damaged, not some other format.
        if (code == ZIP_ER_NOZIP && bytes.substr(0, 4) != std::string_view("PK\x03\x04", 4))
            failNotZip();
        if (code == ZIP_ER_INCONS)
            failCorrupted(Failure::HeadersDisagree, {},
                          "the local headers of the archive disagree with its directory");
        failCorrupted(Failure::DamagedArchive, {}, "the archive is damaged");
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > ReadLimits::kEntries) {
        zip_discard(m_archive);
        m_archive = nullptr;
        failLimit(Failure::TooManyParts, {},
                  "The archive holds more than " + std::to_string(ReadLimits::kEntries) + " parts.",
                  ReadLimits::kEntries);
    }
    m_names.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *name = zip_get_name(m_archive, index, ZIP_FL_ENC_GUESS);
        zip_stat_t st;
        zip_stat_init(&st);
        std::uint64_t packed = 0;
        std::uint64_t claimed = 0;
        // If the entry cannot be examined, both sizes stay 0.
        if (zip_stat_index(m_archive, index, 0, &st) == 0) {
            if (st.valid & ZIP_STAT_COMP_SIZE)
                packed = st.comp_size;
            if (st.valid & ZIP_STAT_SIZE)
                claimed = st.size;
        }
        m_names.emplace_back(name ? name : "");
        m_compressed.push_back(packed);
        m_claimed.push_back(claimed);
        // Two entries of one name would let one reader see a part that another one, or a save,
        // replaces: the workbook is damaged.
        if (!m_index.emplace(foldName(m_names.back()), m_names.size() - 1).second) {
            // The key is the folded name, so "/xl/A.xml" and "XL/a.xml" count as one part.
            zip_discard(m_archive);
            m_archive = nullptr;
            failCorrupted(Failure::PartTwice, m_names.back(), "the archive holds this part twice");
        }
    }
}

// Opens its own libzip handle, then drops its fresh counter for the other reader's. The shared
// pointer keeps that counter alive whichever reader goes first.
ZipReader::ZipReader(std::string_view bytes, const ZipReader &shareBudgetWith) : ZipReader(bytes)
{
    m_totalInflated = shareBudgetWith.m_totalInflated;
}

ZipReader::~ZipReader()
{
    // Nothing was changed, so the archive is discarded and not closed, which would be the way to
    // write changes.
    if (m_archive)
        zip_discard(m_archive);
}

std::size_t ZipReader::find(std::string_view partName) const
{
    const auto it = m_index.find(foldName(partName));
    return it == m_index.end() ? npos : it->second;
}

std::string ZipReader::readAll(std::size_t index, std::uint64_t limit)
{
    // Reading in blocks lets the limits stop an oversized part early, before all of it is in
    // memory.
    ZipEntrySource source(*this, index, limit);
    std::string out;
    char block[65536];
    for (;;) {
        const std::size_t n = source.read(block, sizeof block);
        if (n == 0)
            break;
        out.append(block, n);
    }
    return out;
}

std::unique_ptr<ByteSource> ZipReader::open(std::size_t index, std::uint64_t limit)
{
    return std::make_unique<ZipEntrySource>(*this, index, limit);
}

// Below 1,048,576 packed bytes the plain source is returned. With a hook set it is too, because
// the hook has to run on the thread that reads, and a prefetching source would call it from the
// other one.
std::unique_ptr<ByteSource> ZipReader::openStreamed(std::size_t index, std::uint64_t limit)
{
    auto source = open(index, limit);
    // A second thread pays off only when there is much to unpack.
    if (m_compressed[index] < (1u << 20) || m_between)
        return source;
    return std::make_unique<PrefetchSource>(std::move(source));
}

} // namespace xlsx
