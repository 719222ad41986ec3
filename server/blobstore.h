// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "server/http/message.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Content-addressed file contents: blobs/<sha256>. A blob appears under its name only complete and
// on disk (temporary file, fsync, rename, folder fsync), so a database row that names it can
// commit afterwards and a crash at any moment leaves no torn blob behind a row.
class BlobStore
{
public:
    explicit BlobStore(std::filesystem::path folder);

    // Stores the bytes durably under their hash; false when the blob held them already.
    bool put(std::string_view bytes, const std::string &hash);

    [[nodiscard]] std::optional<std::string> read(const std::string &hash) const;
    // The blob opened for reading; closed when there is none. The open file keeps its bytes even
    // if the blob is removed or repaired (renamed over) meanwhile.
    [[nodiscard]] http::FileHandle open(const std::string &hash) const;
    [[nodiscard]] bool exists(const std::string &hash) const;
    // "" when the blob is there and has its hash, else what is wrong.
    [[nodiscard]] std::string verify(const std::string &hash) const;
    // Removes a blob no row names any more, unless it was written or reused within `grace`
    // (a writer may be about to commit a row for it).
    void removeIfStale(const std::string &hash, std::chrono::seconds grace) const;
    // Leftover temporary files of writers that died.
    void removeStaleTemporaries(std::chrono::seconds grace) const;

    [[nodiscard]] const std::filesystem::path &folder() const { return m_folder; }

    [[nodiscard]] static bool isHash(std::string_view text);

private:
    [[nodiscard]] std::filesystem::path pathFor(const std::string &hash) const;

    std::filesystem::path m_folder;
};

// fsync of a folder, so that a rename or a new file in it survives a power cut.
void syncFolder(const std::filesystem::path &folder);

// Writes the bytes to `target` through a temporary file in the same folder: fsync, rename, folder
// fsync. Readers see the old or the new content, never a mix. The file gets `mode` (owner-only unless
// told otherwise) before it takes the name.
void writeFileAtomically(const std::filesystem::path &target, std::string_view bytes,
                         unsigned int mode = 0600);

} // namespace server
