// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/atomicfile.h"

#include <QSaveFile>

namespace Core {

// Returning before commit() leaves the target untouched, because QSaveFile then discards its
// temporary file.
std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &bytes,
                                           const std::function<void()> &afterPartialWrite)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const qsizetype half = bytes.size() / 2;
    bool written = file.write(bytes.constData(), half) == half;
    if (written && afterPartialWrite) {
        // Pushes the buffered half out to the temporary file before the callback runs.
        file.flush();
        afterPartialWrite();
    }
    // The second part takes the odd byte: 5 bytes are written as 2 and 3.
    written = written && file.write(bytes.constData() + half, bytes.size() - half) == bytes.size() - half;
    if (!written || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace Core
