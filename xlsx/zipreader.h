// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct zip;
struct zip_source;

namespace xlsx {

// The archive of a workbook, opened from memory. Every inflated byte counts against the limits of
// one part and of the whole workbook, whatever sizes the archive claims.
class ZipReader
{
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The bytes must outlive the reader. Throws xlsx::Error (NotZip, Corrupted, Limit).
    explicit ZipReader(std::string_view bytes);
    // A second reader of the same bytes for another thread; both count against one budget.
    ZipReader(std::string_view bytes, const ZipReader &shareBudgetWith);
    ~ZipReader();
    ZipReader(const ZipReader &) = delete;
    ZipReader &operator=(const ZipReader &) = delete;

    [[nodiscard]] std::size_t entryCount() const { return m_names.size(); }
    [[nodiscard]] const std::string &name(std::size_t index) const { return m_names[index]; }
    // Part names compare without regard to ASCII letter case; a leading "/" is ignored.
    [[nodiscard]] std::size_t find(std::string_view partName) const;
    // The packed size the archive gives for an entry.
    [[nodiscard]] std::uint64_t compressedSize(std::size_t index) const { return m_compressed[index]; }

    [[nodiscard]] std::string readAll(std::size_t index, std::uint64_t limit);
    // The reader must outlive the stream.
    [[nodiscard]] std::unique_ptr<ByteSource> open(std::size_t index, std::uint64_t limit);
    // The same, unpacked ahead on a second thread when the part is large (and no hook is set).
    [[nodiscard]] std::unique_ptr<ByteSource> openStreamed(std::size_t index, std::uint64_t limit);
    // Called after each block unpacked, on the thread that reads; what it throws ends the read.
    // With one set, every part is unpacked on the reading thread.
    void setBetweenBlocks(std::function<void()> hook) { m_between = std::move(hook); }
    // Whether a hook is set, so that the reader's parts must be read on the calling thread alone.
    [[nodiscard]] bool readsAlone() const { return static_cast<bool>(m_between); }

private:
    friend class ZipEntrySource;
    friend class ZipWriter;
    struct zip *m_archive = nullptr;
    std::vector<std::string> m_names;
    std::vector<std::uint64_t> m_compressed;
    std::vector<std::uint64_t> m_claimed; // uncompressed sizes as the archive gives them
    std::unordered_map<std::string, std::size_t> m_index;
    std::function<void()> m_between;
    std::shared_ptr<std::atomic<std::uint64_t>> m_totalInflated =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace xlsx
