// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/http/message.h"

#include <unistd.h>

#include <algorithm>

namespace server::http {

namespace {

// Names of different length never match, since both ends are passed to std::equal. Only A to Z are
// folded, whatever the locale.
bool sameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

// The first match wins. An absent header and one with an empty value look the same, and the view
// lasts only as long as the request's headers stay unchanged.
std::string_view Request::header(std::string_view name) const
{
    for (const auto &header : headers) {
        if (sameName(header.name, name)) {
            return header.value;
        }
    }
    return {};
}

std::vector<std::string_view> Request::headerLines(std::string_view name) const
{
    std::vector<std::string_view> lines;
    for (const auto &header : headers) {
        if (sameName(header.name, name)) {
            lines.emplace_back(header.value);
        }
    }
    return lines;
}

std::string_view Request::path() const
{
    // Without a '?' find gives npos and substr keeps the whole target; "/files?x=1" gives
    // "/files".
    return std::string_view(target).substr(0, target.find('?'));
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        // Emptying `other` leaves one owner, so the descriptor is closed once.
        m_fd = other.release();
    }
    return *this;
}

FileHandle::~FileHandle()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int FileHandle::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Replaces the value of the first match, which keeps its place and the spelling of its name;
// otherwise the header is added at the end.
void Response::setHeader(std::string_view name, std::string value)
{
    for (auto &header : headers) {
        if (sameName(header.name, name)) {
            header.value = std::move(value);
            return;
        }
    }
    headers.push_back(Header{std::string(name), std::move(value)});
}

void Response::setContent(std::string content, std::string_view type)
{
    body = std::move(content);
    setHeader("Content-Type", std::string(type));
}

} // namespace server::http
