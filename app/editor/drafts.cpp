// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/drafts.h"

#include "app/core/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Editor {
namespace {

// Keeps unsaved workbooks on disk, together with a short record of the saves made from this
// computer. User, category and file name are hashed into one file name; the draft has the ending
// ".draft", and the record beside it ".saved". Both hold the category and name in clear, and
// reading compares them before it believes the content. judgeDraft() then weighs the draft against
// the server's hash and that record. The store itself only knows its folder, so instances on the
// same folder see the same files.
constexpr QByteArrayView magic = "KORVANE DRAFT 1\n";
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The permissions are set on each call, so a folder that already exists is narrowed too. The owner
// needs the execute right to open files inside it.
bool makeFolder(const QString &folder)
{
    return QDir().mkpath(folder) &&
           QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The owner-only file replaced whole or not at all.
bool writeWhole(const QString &path, const QList<QByteArrayView> &parts)
{
    // The bytes go to a temporary file that `commit()` renames over the old one. Each early return
    // leaves without a commit, which drops the temporary file and keeps the old one.
    QSaveFile file(path);
    // The rights are narrowed before the first byte is written, so the content is never readable
    // by others.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly))
        return false;
    for (const QByteArrayView part : parts) {
        if (file.write(part.data(), part.size()) != part.size())
            return false;
    }
    return file.commit();
}

} // namespace

DraftOffer judgeDraft(const Draft &draft, const QString &serverHash, const QList<OwnSave> &ownSaves)
{
    // Tested first: while the server still holds the base version, the draft is offered whatever
    // the record of saves says.
    if (draft.baseHash == serverHash)
        return DraftOffer::Offer;
    // Say the draft is based on A and was written at 10:05, and the server now holds B. An own
    // save based on A and taken at 10:07 makes it stale; one taken at 10:03 does not. A draft
    // without a valid time is never stale.
    const bool saved =
        draft.written.isValid() && std::any_of(ownSaves.begin(), ownSaves.end(), [&](const OwnSave &s) {
            return s.baseHash == draft.baseHash && s.taken.isValid() && draft.written <= s.taken;
        });
    return saved ? DraftOffer::Stale : DraftOffer::OfferOverNewer;
}

DraftStore::DraftStore(QString folder) : m_folder(std::move(folder)) {}

DraftStore DraftStore::forThisUser()
{
    return DraftStore(Core::appFolder() + u"/drafts"_s);
}

// The line breaks between the pieces keep "ab" with "c" apart from "a" with "bc".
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
    if (!makeFolder(m_folder))
        return false;
    QJsonObject header;
    header[u"category"_s] = category;
    header[u"name"_s] = fileName;
    header[u"base_hash"_s] = draft.baseHash;
    // Milliseconds since the epoch do not depend on the time zone, and a JSON number, read back as
    // a double, holds them exactly.
    header[u"written"_s] = draft.written.toMSecsSinceEpoch();
    // Compact JSON escapes line breaks inside strings, so the first one after the magic line is
    // certain to end the header, whatever the names contain.
    const QByteArray head = QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
    return writeWhole(pathFor(user, category, fileName), {magic, head, draft.bytes});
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
    // Three pieces follow each other: the magic line, one line of JSON, and the workbook's bytes
    // up to the end.
    const qsizetype end = all.indexOf('\n', magic.size());
    if (end < 0)
        return std::nullopt;
    // Broken JSON gives an empty object, whose missing names then fail the comparison below.
    const QJsonObject header = QJsonDocument::fromJson(all.mid(magic.size(), end - magic.size())).object();
    // Another file's draft under this name would be a collision of hashes: never restored.
    if (header.value(u"category"_s).toString() != category || header.value(u"name"_s).toString() != fileName)
        return std::nullopt;
    Draft draft;
    draft.baseHash = header.value(u"base_hash"_s).toString();
    draft.written = QDateTime::fromMSecsSinceEpoch(qint64(header.value(u"written"_s).toDouble()));
    draft.bytes = all.mid(end + 1);
    // A draft without a workbook is treated as none.
    if (draft.bytes.isEmpty())
        return std::nullopt;
    return draft;
}

void DraftStore::remove(const QString &user, const QString &category, const QString &fileName) const
{
    // A missing draft is no error. The record of own saves stays.
    QFile::remove(pathFor(user, category, fileName));
}

namespace {

QString ownSavePath(const QString &draftPath)
{
    // Takes off the six characters of ".draft", so the argument has to be a path from pathFor().
    return draftPath.chopped(qsizetype(std::char_traits<char>::length(".draft"))) + u".saved"_s;
}

} // namespace

QList<OwnSave> DraftStore::ownSaves(const QString &user, const QString &category,
                                    const QString &fileName) const
{
    QList<OwnSave> saves;
    QFile file(ownSavePath(pathFor(user, category, fileName)));
    if (!file.open(QIODevice::ReadOnly))
        return saves;
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    // As with a draft, a record that names another file is not used; the caller gets an empty
    // list.
    if (record.value(u"category"_s).toString() != category || record.value(u"name"_s).toString() != fileName)
        return saves;
    for (const QJsonValue entry : record.value(u"saves"_s).toArray()) {
        const QJsonValue taken = entry[u"taken"_s];
        // An entry without a numeric time cannot be compared with a draft's and is left out.
        if (taken.isDouble())
            saves.append(OwnSave{entry[u"base_hash"_s].toString(),
                                 QDateTime::fromMSecsSinceEpoch(qint64(taken.toDouble()))});
    }
    return saves;
}

bool DraftStore::addOwnSave(const QString &user, const QString &category, const QString &fileName,
                            const OwnSave &save) const
{
    // A draft outlives a save only until the next pause in the typing: a few saves back is plenty.
    constexpr qsizetype kept = 8;
    QList<OwnSave> saves = ownSaves(user, category, fileName);
    saves.append(save);
    // The newest are at the end: a ninth entry pushes out the first, and eight stay.
    if (saves.size() > kept)
        saves.remove(0, saves.size() - kept);
    if (!makeFolder(m_folder))
        return false;
    QJsonArray entries;
    for (const OwnSave &s : saves)
        entries.append(QJsonObject{{u"base_hash"_s, s.baseHash}, {u"taken"_s, s.taken.toMSecsSinceEpoch()}});
    QJsonObject record;
    record[u"category"_s] = category;
    record[u"name"_s] = fileName;
    record[u"saves"_s] = entries;
    return writeWhole(ownSavePath(pathFor(user, category, fileName)),
                      {QJsonDocument(record).toJson(QJsonDocument::Compact)});
}

} // namespace Editor
