// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/crypto.h"
#include "server/http/message.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace server {

// An upload's body as it arrives: written to a nameless file in the data folder and hashed on the
// way, so that a large or slow upload costs disk, not memory. The file goes when this does.
class UploadSpool final : public http::BodySink
{
public:
    // Throws std::system_error when no file can be made in `folder`.
    explicit UploadSpool(const std::filesystem::path &folder);
    ~UploadSpool() override;
    UploadSpool(const UploadSpool &) = delete;
    UploadSpool &operator=(const UploadSpool &) = delete;

    bool write(std::string_view bytes) override;
    bool finish() override;

    // After finish(): the whole body, mapped from the file (the page cache, not the heap).
    [[nodiscard]] std::string_view bytes() const;
    [[nodiscard]] const std::string &hash() const { return m_hash; }

private:
    int m_fd = -1;
    std::size_t m_size = 0;
    Sha256 m_sha;
    std::string m_hash;
    void *m_map = nullptr;
};

} // namespace server
