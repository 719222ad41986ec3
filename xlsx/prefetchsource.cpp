// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/prefetchsource.h"

#include <cstring>

namespace xlsx {

// Runs a byte source on its own thread and hands its output over in blocks. Buffers circulate:
// produce takes one from m_free, fills it and queues it in m_ready, and read copies it out and
// gives it back. The mutex guards both queues and the flags, while m_current and m_offset belong
// to the reading side alone, so read is meant for one thread at a time. The thread starts only
// once the free blocks exist.
PrefetchSource::PrefetchSource(std::unique_ptr<ByteSource> source) : m_source(std::move(source))
{
    for (std::size_t i = 0; i < kBlocks; ++i)
        m_free.emplace_back();
    m_thread = std::thread([this] { produce(); });
}

PrefetchSource::~PrefetchSource()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // Joining waits for a source read in progress, since m_stop is only looked at between blocks.
    m_thread.join();
}

void PrefetchSource::produce()
{
    for (;;) {
        std::string block;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_free.empty(); });
            if (m_stop)
                return;
            block = std::move(m_free.front());
            m_free.pop_front();
        }
        // Filling happens outside the lock, so the reader can take finished blocks meanwhile.
        block.resize(kBlock);
        std::size_t n = 0;
        std::exception_ptr error;
        try {
            n = m_source->read(block.data(), block.size());
        } catch (...) {
            error = std::current_exception();
        }
        block.resize(n);
        {
            std::lock_guard lock(m_mutex);
            // Blocks queued earlier stay in m_ready, and read empties it before it looks at
            // m_error.
            if (error || n == 0) {
                m_error = error;
                m_done = true;
                m_changed.notify_all();
                return;
            }
            m_ready.push_back(std::move(block));
        }
        m_changed.notify_all();
    }
}

std::size_t PrefetchSource::read(char *buffer, std::size_t size)
{
    std::size_t copied = 0;
    while (copied < size) {
        if (m_offset == m_current.size()) {
            std::unique_lock lock(m_mutex);
            if (!m_current.empty() || m_current.capacity())
                m_free.push_back(std::move(m_current));
            m_current.clear();
            m_offset = 0;
            m_changed.notify_all();
            if (copied > 0 && m_ready.empty())
                return copied; // hand over what there is rather than wait
            m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
            if (m_ready.empty()) {
                if (m_error)
                    std::rethrow_exception(m_error);
                return copied;
            }
            m_current = std::move(m_ready.front());
            m_ready.pop_front();
        }
        const std::size_t n = std::min(size - copied, m_current.size() - m_offset);
        std::memcpy(buffer + copied, m_current.data() + m_offset, n);
        m_offset += n;
        copied += n;
    }
    return copied;
}

} // namespace xlsx
