// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/updateinfo.h"

#include <QCoro/QCoroTask>

class QIODevice;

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
    // A size the signed feed vouches for: the body must be exactly this long (0: none).
    qint64 exact = 0;
    // What the network layer may hold before the sink has taken it.
    qint64 buffer = 256 * 1024;
};

// The most bytes a body may hold, from its announced size (0: none).
[[nodiscard]] qint64 bodyBound(qint64 announced, const DownloadLimits &limits);

// Streams the package into the sink (a file of the update folder) as it arrives, so memory stays
// small whatever the host sends, and gives its size. onFraction gets bytes so far / expected size
// after every piece, from the answer's Content-Length or else the feed's size; without either it is
// not called. Fails with UpdateException("download_failed") for any status but 200, a broken
// exchange, either time-out, a body that passes its bound or differs from its exact size, or a
// write to the sink that fails. The sink must outlive the task.
[[nodiscard]] QCoro::Task<qint64> download(UpdateInfo info, QIODevice &sink,
                                           std::function<void(double)> onFraction,
                                           DownloadLimits limits = {});

} // namespace Update
