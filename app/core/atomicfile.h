// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace Core {

// Writes bytes to path through a temporary file beside it that replaces the target only when
// complete, so a failed write or a crash keeps the previous file whole. Absent on success, else the
// system's reason. afterPartialWrite, when set, runs after half of the bytes are written (for the
// crash tests).
[[nodiscard]] std::optional<QString> writeFileAtomically(const QString &path, const QByteArray &bytes,
                                                         const std::function<void()> &afterPartialWrite = {});

} // namespace Core
