// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <algorithm>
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

} // namespace xlsx
