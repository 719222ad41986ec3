// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "xlsx/bytesource.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace xlsx {

// Unpacks a large part on a second thread while the first one parses what is already there, so
// that inflating and parsing overlap. Holds at most a few blocks; an error of the source reaches
// the reader at the place where it happened.
class PrefetchSource final : public ByteSource
{
public:
    explicit PrefetchSource(std::unique_ptr<ByteSource> source);
    ~PrefetchSource() override;
    PrefetchSource(const PrefetchSource &) = delete;
    PrefetchSource &operator=(const PrefetchSource &) = delete;

    std::size_t read(char *buffer, std::size_t size) override;

private:
    void produce();

    static constexpr std::size_t kBlock = 256 * 1024;
    static constexpr std::size_t kBlocks = 3;

    std::unique_ptr<ByteSource> m_source;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_ready;
    std::deque<std::string> m_free;
    std::string m_current;
    std::size_t m_offset = 0;
    bool m_done = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace xlsx
