// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/drafts.h"

#include "app/core/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace Editor {
namespace {

constexpr QByteArrayView magic = "KORVANE DRAFT 1\n";
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

DraftStore::DraftStore(QString folder) : m_folder(std::move(folder)) {}

DraftStore DraftStore::forThisUser()
{
    return DraftStore(Core::appFolder() + u"/drafts"_s);
}

QString DraftStore::pathFor(const QString &user, const QString &category, const QString &fileName) const
{
    // A name that says nothing of the file, and the same for the same user, category and name.
    const QByteArray key = (user + u'\n' + category + u'\n' + fileName).toUtf8();
    return m_folder + u'/' +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) +
           u".draft"_s;
}

bool DraftStore::write(const QString &user, const QString &category, const QString &fileName,
                       const Draft &draft) const
{
    if (!QDir().mkpath(m_folder) ||
        !QFile::setPermissions(m_folder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    QJsonObject header;
    header[u"category"_s] = category;
    header[u"name"_s] = fileName;
    header[u"base_hash"_s] = draft.baseHash;
    header[u"written"_s] = draft.written.toMSecsSinceEpoch();
    QSaveFile file(pathFor(user, category, fileName));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly))
        return false;
    const QByteArray head = QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
    file.write(magic.data(), magic.size());
    file.write(head);
    file.write(draft.bytes);
    return file.commit();
}

std::optional<Draft> DraftStore::read(const QString &user, const QString &category,
                                      const QString &fileName) const
{
    QFile file(pathFor(user, category, fileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = file.readAll();
    if (!all.startsWith(magic))
        return std::nullopt;
    const qsizetype end = all.indexOf('\n', magic.size());
    if (end < 0)
        return std::nullopt;
    const QJsonObject header = QJsonDocument::fromJson(all.mid(magic.size(), end - magic.size())).object();
    // Another file's draft under this name would be a collision of hashes: never restored.
    if (header.value(u"category"_s).toString() != category || header.value(u"name"_s).toString() != fileName)
        return std::nullopt;
    Draft draft;
    draft.baseHash = header.value(u"base_hash"_s).toString();
    draft.written = QDateTime::fromMSecsSinceEpoch(qint64(header.value(u"written"_s).toDouble()));
    draft.bytes = all.mid(end + 1);
    if (draft.bytes.isEmpty())
        return std::nullopt;
    return draft;
}

void DraftStore::remove(const QString &user, const QString &category, const QString &fileName) const
{
    QFile::remove(pathFor(user, category, fileName));
}

} // namespace Editor
