// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace Editor {

// The unsaved state of one server workbook, kept on this computer until it is saved or discarded:
// the workbook as a save would send it and the hash of the version it was based on.
struct Draft
{
    QByteArray bytes;
    QString baseHash;
    QDateTime written; // local time
};

// Where a user's drafts live: one file per server file, in a folder of the program's data folder
// that only its owner may read. Every write replaces a draft whole or not at all.
class DraftStore
{
public:
    // `folder`: the drafts folder (created owner-only when missing).
    explicit DraftStore(QString folder);
    // The drafts folder in the program's data folder.
    [[nodiscard]] static DraftStore forThisUser();

    // False when the draft could not be written (the previous one, if any, stays whole).
    bool write(const QString &user, const QString &category, const QString &fileName,
               const Draft &draft) const;
    // Absent when there is none or it cannot be read as a draft.
    [[nodiscard]] std::optional<Draft> read(const QString &user, const QString &category,
                                            const QString &fileName) const;
    void remove(const QString &user, const QString &category, const QString &fileName) const;
    [[nodiscard]] QString pathFor(const QString &user, const QString &category,
                                  const QString &fileName) const;

private:
    QString m_folder;
};

} // namespace Editor
