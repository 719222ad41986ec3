// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace Core {
struct AppTexts;
}

namespace History {

// "512 B", "48 KB", "1.2 MB" (in Russian "1,2 МБ").
[[nodiscard]] QString sizeText(const Core::AppTexts &texts, qint64 bytes);
// "2026-03-15 14:07  by staff  · 48 KB"; without "by …" when nobody is named.
[[nodiscard]] QString versionLine(const Core::AppTexts &texts, const QDateTime &when, const QString &who,
                                  qint64 size);
// The name a kept version is offered under on this computer: "Akt 2026-03 (2026-03-15 14-07).xlsx".
// No colon, which Windows does not allow in a name.
[[nodiscard]] QString versionFileName(const QString &name, const QDateTime &saved);

} // namespace History
