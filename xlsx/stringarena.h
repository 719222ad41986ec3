// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/chunkedvector.h"
#include "xlsx/fail.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace xlsx {

// Keeps many small texts in large blocks; a stored text never moves, so views of it stay valid
// for the arena's life (also when the arena itself is moved).
class StringArena
{
public:
    std::string_view store(std::string_view text)
    {
        if (text.empty())
            return {};
        if (m_blocks.empty() || m_left < text.size()) {
            // Blocks grow with what is stored, so a small table costs little.
            const std::size_t grown =
                std::min(kBlock, kFirstBlock << std::min<std::size_t>(m_blocks.size(), 5));
            const std::size_t size = text.size() > grown ? text.size() : grown;
            m_blocks.push_back(std::make_unique<char[]>(size));
            m_next = m_blocks.back().get();
            m_left = size;
        }
        char *at = m_next;
        std::memcpy(at, text.data(), text.size());
        m_next += text.size();
        m_left -= text.size();
        return {at, text.size()};
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    static constexpr std::size_t kFirstBlock = 32 << 10;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_next = nullptr;
    std::size_t m_left = 0;
};

// Texts by number, each kept once in blocks behind its length: about 5 bytes an entry beside its
// characters, where a deque of strings spends 32 (two million inline texts of a large sheet).
// An entry is its block and its place there in 32 bits. Entries never move, so views of them stay
// valid until their entry is replaced.
class TextTable
{
public:
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] std::string_view operator[](std::size_t i) const
    {
        const std::uint32_t entry = m_entries[i];
        const auto *at = reinterpret_cast<const unsigned char *>(m_blocks[entry >> kPlaceBits].get() +
                                                                 (entry & kPlaceMask));
        std::size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *at++;
            length |= std::size_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        return {reinterpret_cast<const char *>(at), length};
    }
    // Refused (ErrorKind::Argument) past about 4 GB of texts, where the blocks run out.
    void push_back(std::string_view text) { m_entries.push_back(stored(text)); }
    // The other table's texts after this one's, copied close together: a small table's blocks
    // hold much room unused.
    void append(const TextTable &other)
    {
        for (std::size_t i = 0; i < other.size(); ++i)
            push_back(other[i]);
    }
    // The entry's old characters stay unused: a text is replaced while it is typed.
    void replace(std::size_t i, std::string_view text) { m_entries[i] = stored(text); }

private:
    static constexpr unsigned kPlaceBits = 20; // a block holds at most 1 MB, or one longer text
    static constexpr std::uint32_t kPlaceMask = (1u << kPlaceBits) - 1;
    static constexpr std::size_t kMaxBlocks = std::size_t(1) << (32 - kPlaceBits);
    static constexpr std::size_t kBlock = std::size_t(1) << kPlaceBits;
    static constexpr std::size_t kFirstBlock = 32 << 10;
    static constexpr std::size_t kMaxLengthBytes = 10;
    std::uint32_t stored(std::string_view text)
    {
        unsigned char length[kMaxLengthBytes];
        std::size_t n = 0;
        for (std::size_t left = text.size();; left >>= 7) {
            length[n++] = static_cast<unsigned char>((left & 0x7F) | (left > 0x7F ? 0x80 : 0));
            if (left <= 0x7F)
                break;
        }
        const std::size_t size = n + text.size();
        if (m_blocks.empty() || m_left < size) {
            if (m_blocks.size() == kMaxBlocks)
                failArgument("Too many texts in one workbook.");
            // Blocks grow with what is stored, so a small table costs little.
            const std::size_t grown =
                std::min(kBlock, kFirstBlock << std::min<std::size_t>(m_blocks.size(), 5));
            const std::size_t block = std::max(grown, size);
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
            m_used = 0;
            m_left = block;
        }
        char *const at = m_blocks.back().get() + m_used;
        std::memcpy(at, length, n);
        if (!text.empty())
            std::memcpy(at + n, text.data(), text.size());
        const auto entry = static_cast<std::uint32_t>(((m_blocks.size() - 1) << kPlaceBits) | m_used);
        m_used += size;
        m_left -= size;
        return entry;
    }

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0, m_left = 0; // in the last block
    ChunkedVector<std::uint32_t, 14> m_entries;
};

} // namespace xlsx
