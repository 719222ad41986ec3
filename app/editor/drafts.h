// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Editor {

// The unsaved state of one server workbook, kept on this computer until it is saved or discarded:
// the workbook as a save would send it and the hash of the version it was based on.
struct Draft
{
    QByteArray bytes;
    QString baseHash;
    QDateTime written; // local time the workbook was taken, as this computer's clock tells it
};

// A save of a file from this computer: the version it was based on and when its workbook was taken.
// A draft of the same base taken no later holds nothing that save did not store.
struct OwnSave
{
    QString baseHash;
    QDateTime taken; // local time, the same clock as a draft's
};

enum class DraftOffer
{
    // Unsaved changes to the version on the server now.
    Offer,
    // Unsaved changes to a version someone has replaced since: restoring them leads into the
    // conflict question.
    OfferOverNewer,
    // Everything in it went into a later save from this computer: nothing to offer.
    Stale,
};

// Whether a draft found when a file is opened is offered. Only hashes and this computer's own clock
// decide: the server's clock may be off from ours, and that must never hide typed counts.
[[nodiscard]] DraftOffer judgeDraft(const Draft &draft, const QString &serverHash,
                                    const QList<OwnSave> &ownSaves);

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
    // This computer's latest saves of the file (the last few), kept beside its draft.
    bool addOwnSave(const QString &user, const QString &category, const QString &fileName,
                    const OwnSave &save) const;
    [[nodiscard]] QList<OwnSave> ownSaves(const QString &user, const QString &category,
                                          const QString &fileName) const;
    [[nodiscard]] QString pathFor(const QString &user, const QString &category,
                                  const QString &fileName) const;

private:
    QString m_folder;
};

} // namespace Editor
