// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace xlsx {

// A growing array in fixed blocks: appending never copies what is stored, so a sheet of millions
// of cells peaks at what it holds rather than at twice that while a vector moves house.
template <typename T, std::size_t BlockBits = 12> class ChunkedVector
{
public:
    static constexpr std::size_t kBlock = std::size_t(1) << BlockBits;

    void push_back(const T &value)
    {
        if ((m_size & (kBlock - 1)) == 0 && (m_size >> BlockBits) == m_blocks.size())
            m_blocks.push_back(std::make_unique<T[]>(kBlock));
        m_blocks[m_size >> BlockBits][m_size & (kBlock - 1)] = value;
        ++m_size;
    }
    // Appends every item of another, a block at a time.
    void append(const ChunkedVector &other)
    {
        for (std::size_t done = 0; done < other.m_size;) {
            if ((m_size & (kBlock - 1)) == 0 && (m_size >> BlockBits) == m_blocks.size())
                m_blocks.push_back(std::make_unique<T[]>(kBlock));
            const std::size_t room = kBlock - (m_size & (kBlock - 1));
            const std::size_t from = done & (kBlock - 1);
            const std::size_t n = std::min({room, kBlock - from, other.m_size - done});
            std::copy_n(&other.m_blocks[done >> BlockBits][from], n,
                        &m_blocks[m_size >> BlockBits][m_size & (kBlock - 1)]);
            m_size += n;
            done += n;
        }
    }
    [[nodiscard]] T &operator[](std::size_t i) { return m_blocks[i >> BlockBits][i & (kBlock - 1)]; }
    [[nodiscard]] const T &operator[](std::size_t i) const
    {
        return m_blocks[i >> BlockBits][i & (kBlock - 1)];
    }
    [[nodiscard]] T &back() { return (*this)[m_size - 1]; }
    [[nodiscard]] const T &back() const { return (*this)[m_size - 1]; }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    void clear()
    {
        m_blocks.clear();
        m_size = 0;
    }
    void swap(ChunkedVector &other) noexcept
    {
        m_blocks.swap(other.m_blocks);
        std::swap(m_size, other.m_size);
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::size_t m_size = 0;
};

} // namespace xlsx
