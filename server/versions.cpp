// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"
#include "server/queries.h"
#include "server/rows.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace server {

using namespace queries;
using sql::Statement;
using sql::WriteTransaction;
using Durability = sql::WriteTransaction::Durability;

namespace {

VersionInfo versionFrom(const Statement &st)
{
    return VersionInfo{st.integer(0), st.text(1), st.text(2),    st.text(3), st.integer(4),
                       st.integer(5), st.text(6), st.integer(7), st.text(8)};
}

} // namespace

std::vector<VersionInfo> Service::versions(const std::string &category, const std::string &name)
{
    auto connection = m_db.connection();
    Statement st(*connection, kListVersions);
    st.bind(1, category).bind(2, name);
    std::vector<VersionInfo> out;
    while (st.step()) {
        out.push_back(versionFrom(st));
    }
    return out;
}

FileInfo Service::restore(std::int64_t versionId, const std::string &asName)
{
    WriteTransaction tx(m_db, Durability::Durable);
    auto &c = tx.connection();
    VersionInfo version;
    {
        Statement st(c, kVersionById);
        st.bind(1, versionId);
        if (!st.step()) {
            throw ApiError("not_found", "no such version");
        }
        version = versionFrom(st);
    }
    const std::string name = asName.empty() ? version.name : asName;
    checkFileName(name);
    if (!m_blobs.exists(version.hash)) {
        throw std::runtime_error("the blob of version " + std::to_string(versionId) + " is missing");
    }
    const std::int64_t now = this->now();
    storeVersion(c, version.category, name, storedHashOf(c, version.category, name),
                 NewVersion{version.hash, version.size, version.updatedBy}, now);
    FileInfo info = fileInfo(c, version.category, name);
    tx.commit();
    return info;
}

} // namespace server
