// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/updateinfo.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace Update {

struct DownloadLimits
{
    // Until the status line and the headers are in.
    std::chrono::milliseconds headers{std::chrono::seconds(30)};
    // Between two pieces of the body; the download as a whole has no limit.
    std::chrono::milliseconds stall{std::chrono::seconds(60)};
    // How far a body may run past its announced size before the download is stopped.
    qint64 overrun = 1024 * 1024;
    // The most a body may hold when nothing announces its size, and the most ever.
    qint64 ceiling = qint64(1) << 30;
};

// The most bytes a body may hold, from its announced size (0: none).
[[nodiscard]] qint64 bodyBound(qint64 announced, const DownloadLimits &limits);

// Fetches the whole package into memory. onFraction gets bytes so far / expected size after every
// piece, from the answer's Content-Length or else the feed's size; without either it is not called.
// Fails with UpdateException("download_failed") for any status but 200, a broken exchange, either
// time-out, or a body that passes its bound.
[[nodiscard]] QCoro::Task<QByteArray> download(UpdateInfo info, std::function<void(double)> onFraction,
                                               DownloadLimits limits = {});

} // namespace Update
