// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace xlsx {

// The bytes of one part, handed out in blocks so that a large sheet is never held whole.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Fills up to size bytes; 0 only at the end. Throws xlsx::Error when the bytes cannot be read.
    virtual std::size_t read(char *buffer, std::size_t size) = 0;
};

class MemorySource final : public ByteSource
{
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}

    std::size_t read(char *buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, m_bytes.size() - m_pos);
        if (n)
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

} // namespace xlsx
