// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Every input the fuzzer ever kept, run again in the ordinary test build.
#include "xlsx/fuzz/fuzzinput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

TEST(FuzzCorpus, everyInputRunsCleanly)
{
    std::size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(XLSX_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        SCOPED_TRACE(entry.path().filename().string());
        xlsx::fuzz::runOne(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GT(count, 0u);
}
