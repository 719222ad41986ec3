// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

    // level: 1 (fast) to 9 (small); 0 takes the writer's own choice. A later part of the same
    // name replaces the earlier one.
    void add(const std::string &name, std::string data, int level = 0);
    // Copies an entry of another archive as it is; the reader must outlive finish().
    void copy(ZipReader &from, std::size_t index);
    [[nodiscard]] std::string finish();

private:
    struct Entry
    {
        std::string name;
        std::string data; // added parts
        int level = 0;
        ZipReader *from = nullptr; // copied parts
        std::size_t index = 0;
    };

    [[nodiscard]] std::string finishPlain();
    [[nodiscard]] std::string finishWithLibzip();
    Entry &entryNamed(const std::string &name);

    std::vector<Entry> m_entries;
};

} // namespace xlsx
