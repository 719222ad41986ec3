// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <stdexcept>

namespace Core {

// The program's one service error: a short code, the HTTP status (0 when there was no usable answer),
// an optional detail from the service or about the failure, and the service's reason where one code
// has causes the program tells apart (empty otherwise).
class CloudException : public std::exception
{
public:
    explicit CloudException(QString error, int status = 0, QString detail = {}, QString reason = {})
        : m_error(std::move(error)), m_status(status), m_detail(std::move(detail)),
          m_reason(std::move(reason)), m_what(text().toUtf8())
    {
    }

    [[nodiscard]] const QString &error() const noexcept { return m_error; }
    [[nodiscard]] int status() const noexcept { return m_status; }
    [[nodiscard]] const QString &detail() const noexcept { return m_detail; }
    [[nodiscard]] const QString &reason() const noexcept { return m_reason; }

    // "code" alone, or "code: detail".
    [[nodiscard]] QString text() const
    {
        return m_detail.isEmpty() ? m_error : m_error + QStringLiteral(": ") + m_detail;
    }

    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_error;
    int m_status = 0;
    QString m_detail;
    QString m_reason;
    QByteArray m_what;
};

// An answer that the service sent successfully but that lacks what an operation reads (a missing key,
// a key of another type, a time stamp that is not one). Deliberately not a CloudException: it has no
// code, and the user sees it through the general "server error" message with this description.
class AnswerError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace Core
