// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "xlsx/zipwriter.h"

#include "xlsx/fail.h"
#include "xlsx/zipreader.h"

#include <zip.h>

#include <cstdio>

namespace xlsx {

namespace {

[[noreturn]] void writeFailed(const std::string &what)
{
    failArgument("The workbook could not be written: " + what + ".");
}

// Deflate level: fast, and still within a few percent of the default size for sheet XML.
constexpr zip_uint32_t kLevel = 1;

} // namespace

ZipWriter::ZipWriter()
{
    zip_error_t error;
    zip_error_init(&error);
    m_target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!m_target) {
        zip_error_fini(&error);
        writeFailed("no memory");
    }
    zip_source_keep(m_target);
    m_archive = zip_open_from_source(m_target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!m_archive) {
        zip_source_free(m_target);
        m_target = nullptr;
        writeFailed("no archive");
    }
}

ZipWriter::~ZipWriter()
{
    if (m_archive)
        zip_discard(m_archive);
    if (m_target)
        zip_source_free(m_target);
}

void ZipWriter::add(const std::string &name, std::string data, int level)
{
    m_data.push_back(std::move(data));
    const std::string &stored = m_data.back();
    zip_source_t *source = zip_source_buffer(m_archive, stored.data(), stored.size(), 0);
    if (!source)
        writeFailed("no memory");
    const zip_int64_t index =
        zip_file_add(m_archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        writeFailed("the part " + name + " could not be added");
    }
    zip_set_file_compression(m_archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                             level > 0 ? static_cast<zip_uint32_t>(level) : kLevel);
}

void ZipWriter::copy(ZipReader &from, std::size_t index)
{
    zip_source_t *source = zip_source_zip(m_archive, from.m_archive, index, 0, 0, -1);
    if (!source)
        writeFailed("the part " + from.name(index) + " could not be copied");
    const zip_int64_t added =
        zip_file_add(m_archive, from.name(index).c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (added < 0) {
        zip_source_free(source);
        writeFailed("the part " + from.name(index) + " could not be copied");
    }
}

std::string ZipWriter::finish()
{
    if (zip_close(m_archive) != 0)
        writeFailed(zip_strerror(m_archive));
    m_archive = nullptr;
    std::string out;
    if (zip_source_open(m_target) < 0)
        writeFailed("the archive cannot be read back");
    zip_source_seek(m_target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(m_target);
    zip_source_seek(m_target, 0, SEEK_SET);
    if (size > 0) {
        out.resize(static_cast<std::size_t>(size));
        const zip_int64_t got = zip_source_read(m_target, out.data(), static_cast<zip_uint64_t>(size));
        if (got != size) {
            zip_source_close(m_target);
            writeFailed("the archive cannot be read back");
        }
    }
    zip_source_close(m_target);
    m_data.clear();
    return out;
}

} // namespace xlsx
