// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/chunkedvector.h"

#include <algorithm>
#include <cstddef>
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
        char *at = allocate(text.size());
        std::memcpy(at, text.data(), text.size());
        return {at, text.size()};
    }

    // Room for `size` bytes in one piece.
    char *allocate(std::size_t size)
    {
        if (m_blocks.empty() || m_left < size) {
            // Blocks grow with what is stored, so a small table costs little.
            const std::size_t grown =
                std::min(kBlock, kFirstBlock << std::min<std::size_t>(m_blocks.size(), 5));
            const std::size_t block = size > grown ? size : grown;
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
            m_next = m_blocks.back().get();
            m_left = block;
        }
        char *at = m_next;
        m_next += size;
        m_left -= size;
        return at;
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    static constexpr std::size_t kFirstBlock = 32 << 10;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char *m_next = nullptr;
    std::size_t m_left = 0;
};

// Texts by number, each kept once in an arena behind its length: about 9 bytes an entry beside its
// characters, where a deque of strings spends 32 (two million inline texts of a large sheet).
// Entries never move, so views of them stay valid until their entry is replaced.
class TextTable
{
public:
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    [[nodiscard]] std::string_view operator[](std::size_t i) const
    {
        const auto *at = reinterpret_cast<const unsigned char *>(m_entries[i]);
        std::size_t length = 0;
        for (int shift = 0;; shift += 7) {
            const unsigned char byte = *at++;
            length |= std::size_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        return {reinterpret_cast<const char *>(at), length};
    }
    void push_back(std::string_view text) { m_entries.push_back(stored(text)); }
    // The other table's texts after this one's, copied close together: a small table's blocks
    // hold much room unused.
    void append(const TextTable &other)
    {
        for (std::size_t i = 0; i < other.size(); ++i)
            push_back(other[i]);
    }
    // The entry's old characters stay in the arena unused: a text is replaced while it is typed.
    void replace(std::size_t i, std::string_view text) { m_entries[i] = stored(text); }

private:
    const char *stored(std::string_view text)
    {
        unsigned char length[10];
        std::size_t n = 0;
        for (std::size_t left = text.size();; left >>= 7) {
            length[n++] = static_cast<unsigned char>((left & 0x7F) | (left > 0x7F ? 0x80 : 0));
            if (left <= 0x7F)
                break;
        }
        char *at = m_arena.allocate(n + text.size());
        std::memcpy(at, length, n);
        if (!text.empty())
            std::memcpy(at + n, text.data(), text.size());
        return at;
    }

    StringArena m_arena;
    ChunkedVector<const char *, 14> m_entries;
};

} // namespace xlsx
