// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// What a fast or hostile web host costs the program's memory: the update check against a feed that
// never ends, the download of a package that never ends (stopped at the bound when nothing announces
// its size), and a package of known size streamed through; the growth of the peak resident memory
// over the baseline, and the download's rate. The host is a scripted server in this process.
//
// bench_update [package MiB, default 512]
#include "app/testsupport/scriptedhttpserver.h"
#include "app/testsupport/taskwait.h"
#include "app/update/packagedownload.h"
#include "app/update/updatecheck.h"
#include "app/update/updateexception.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The peak resident memory of this process so far, in MiB.
double peakMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Takes every byte and keeps none, as a file on disk would for memory.
class Discard final : public QIODevice
{
public:
    Discard() { open(QIODevice::WriteOnly); }
    qint64 taken = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        taken += size;
        return size;
    }
};

Update::UpdateInfo packageAt(const QString &origin, qint64 size)
{
    Update::UpdateInfo info;
    info.buildNumber = 14;
    info.zipUrl = QUrl(origin + u"/dl/k.zip?b=14"_s);
    info.size = size;
    return info;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 packageMiB = argc > 1 ? std::max(1, std::atoi(argv[1])) : 512;
    const QByteArray piece(64 * 1024, 'x');
    const double baseline = peakMiB();
    std::printf("baseline peak %.1f MiB\n", baseline);

    {
        TestSupport::ScriptedHttpServer server;
        server.enqueue(TestSupport::ScriptedAnswer::endless(piece, qint64(1) << 30));
        Update::FeedCheckOptions options;
        options.origin = server.origin();
        options.currentBuild = 13;
        const bool offered = TestSupport::runTask(Update::checkForUpdate(options)).has_value();
        std::printf("endless feed: offered %s, host sent %.2f MiB, peak +%.1f MiB\n", offered ? "yes" : "no",
                    double(server.endlessBytesSent()) / 1048576.0, peakMiB() - baseline);
    }
    {
        TestSupport::ScriptedHttpServer server;
        server.enqueue(TestSupport::ScriptedAnswer::endless(piece, qint64(3) << 30));
        Discard sink;
        QString outcome = u"completed"_s;
        try {
            (void)TestSupport::runTask(Update::download(packageAt(server.origin(), 0), sink, {}));
        } catch (const Update::UpdateException &e) {
            outcome = e.code();
        }
        std::printf("endless package, nothing announced: %s after %.0f MiB taken, host sent %.0f MiB, "
                    "peak +%.1f MiB\n",
                    qPrintable(outcome), double(sink.taken) / 1048576.0,
                    double(server.endlessBytesSent()) / 1048576.0, peakMiB() - baseline);
    }
    {
        const qint64 size = packageMiB << 20;
        TestSupport::ScriptedHttpServer server;
        server.enqueue(TestSupport::ScriptedAnswer::endless(piece, size));
        Discard sink;
        Update::DownloadLimits limits;
        limits.exact = size;
        const auto start = std::chrono::steady_clock::now();
        QString outcome = u"completed"_s;
        try {
            (void)TestSupport::runTask(Update::download(packageAt(server.origin(), size), sink, {}, limits));
        } catch (const Update::UpdateException &e) {
            outcome = e.code();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("signed package of %lld MiB: %s, %.0f MiB/s, peak +%.1f MiB\n",
                    static_cast<long long>(packageMiB), qPrintable(outcome),
                    double(sink.taken) / 1048576.0 / seconds, peakMiB() - baseline);
    }
    return 0;
}
