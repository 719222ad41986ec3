// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/service/cloudprotocol.h"

#include "app/core/webhost.h"

#include <QRandomGenerator>
#include <QUrl>

#include <array>
#include <nlohmann/json.hpp>

namespace Service {

namespace {

// Builds the text that requests to the service carry: the API URL, form-encoded queries, JSON
// bodies and ids. apiUrlFrom turns a typed host into an endpoint, and webApiUrl feeds it the
// stored setting. formQuery joins pairs that formEncode has escaped, while jsonObjectText quotes
// each key and value through the JSON library. Apart from the id that windowId keeps, no function
// here holds state.
bool isUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendJsonString(QByteArray &out, const QString &text)
{
    const std::string quoted = nlohmann::json(text.toStdString()).dump();
    out.append(quoted.data(), static_cast<qsizetype>(quoted.size()));
}

} // namespace

QString apiUrlFrom(const QString &input)
{
    QString url = input.trimmed();
    if (url.isEmpty())
        return {};
    if (!url.startsWith(u"http://") && !url.startsWith(u"https://"))
        url.prepend(u"https://");
    // Dropped before the suffix test, so "host/" does not gain a double slash and "host/x.php/"
    // still counts as a full endpoint.
    if (url.endsWith(u'/'))
        url.chop(1);
    if (url.endsWith(u".php"))
        return url;
    return url + u"/api.php";
}

QString webApiUrl()
{
    return apiUrlFrom(Core::webHostSetting());
}

bool isLocal(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return false;
    const QString host = parsed.host().toLower();
    return host == u"localhost" || host == u"127.0.0.1";
}

QByteArray formEncode(const QString &text)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            // char may be signed, so a byte such as 0xC3 could be negative and index outside the
            // table. "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xF];
        }
    }
    return out;
}

QByteArray formQuery(const TextPairs &pairs)
{
    QByteArray out;
    for (const auto &[name, value] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += formEncode(name);
        out += '=';
        out += formEncode(value);
    }
    return out;
}

QByteArray jsonObjectText(const TextPairs &pairs)
{
    // The object is assembled by hand because a default nlohmann object sorts its keys, which
    // would lose the order of the pairs.
    QByteArray out = "{";
    for (const auto &[key, value] : pairs) {
        if (out.size() > 1)
            out += ',';
        appendJsonString(out, key);
        out += ':';
        appendJsonString(out, value);
    }
    out += '}';
    return out;
}

QString randomId()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()),
                           static_cast<qsizetype>(sizeof(words)));
    return QString::fromLatin1(bytes.toHex());
}

QString windowId()
{
    // A local static is initialised once even when several threads make the first call together.
    static const QString id = randomId();
    return id;
}

} // namespace Service
