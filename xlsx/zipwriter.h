// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <deque>
#include <string>

struct zip;
struct zip_source;

namespace xlsx {

class ZipReader;

// Builds an archive in memory.
class ZipWriter
{
public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // level: 1 (fast) to 9 (small); 0 takes the writer's own choice.
    void add(const std::string &name, std::string data, int level = 0);
    // Copies an entry of another archive as it is; the reader must outlive finish().
    void copy(ZipReader &from, std::size_t index);
    [[nodiscard]] std::string finish();

private:
    struct zip *m_archive = nullptr;
    struct zip_source *m_target = nullptr;
    std::deque<std::string> m_data;
};

} // namespace xlsx
