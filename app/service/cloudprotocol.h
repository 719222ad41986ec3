// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace Service {

// Ordered name/value pairs: query parameters, and the keys of a JSON request body.
using TextPairs = QList<std::pair<QString, QString>>;
// Ordered HTTP header lines.
using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// The API URL for a host name or URL: blanks trimmed, "https://" added unless the text starts with
// "http://" or "https://", one trailing "/" dropped, "/api.php" appended unless it ends in ".php".
[[nodiscard]] QString apiUrlFrom(const QString &input);

// The service's API URL for the web host setting.
[[nodiscard]] QString webApiUrl();

// True when the URL's host is "localhost" or "127.0.0.1"; an unparsable URL or one without a host is
// not local.
[[nodiscard]] bool isLocal(const QString &url);

// HTML form encoding of one name or value: ASCII letters, digits and "-._~" stay, a blank becomes
// "+", everything else the upper-case %XX escapes of its UTF-8 bytes.
[[nodiscard]] QByteArray formEncode(const QString &text);

// "name=value&name=value" of the pairs in their order.
[[nodiscard]] QByteArray formQuery(const TextPairs &pairs);

// A compact JSON object of texts with the keys in the given order, UTF-8.
[[nodiscard]] QByteArray jsonObjectText(const TextPairs &pairs);

// 32 lower-case hexadecimal digits from 16 bytes of the system's secure random source.
[[nodiscard]] QString randomId();

// This process's client id: made once, then the same for every request of the process.
[[nodiscard]] QString windowId();

} // namespace Service
