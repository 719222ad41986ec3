// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QString>

#include <exception>

namespace Update {

// A failure of the updater with its short code: "no_write_access", "download_failed", "damaged" or
// "install_failed". The update screen shows the code after its failure text.
class UpdateException final : public std::exception
{
public:
    explicit UpdateException(QString code) : m_code(std::move(code)), m_what(m_code.toUtf8()) {}

    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QByteArray m_what;
};

} // namespace Update
