// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/updateflow.h"

#include "app/core/settings.h"
#include "app/update/filesteps.h"
#include "app/update/installjournal.h"
#include "app/update/packagecheck.h"
#include "app/update/releasesignature.h"
#include "app/update/updateexception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace Update {
namespace {

QString programFolderOf(const QString &executablePath)
{
    return QFileInfo(executablePath).absolutePath();
}

// Creating and deleting one byte is the cheapest proof that the whole install can write here.
bool folderIsWritable(const QString &folder)
{
    QFile probe(folder + u"/.update_test"_s);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate) || probe.write("x", 1) != 1)
        return false;
    probe.close();
    return probe.remove();
}

// The downloaded package's file, written through the system's own calls so that a full disk is told
// as such.
class PackageSink final : public QIODevice
{
public:
    explicit PackageSink(const QString &path) : m_handle(FileSteps::createForAppending(toPath(path)))
    {
        if (m_handle != -1)
            open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~PackageSink() override { FileSteps::closeHandle(m_handle); }
    PackageSink(const PackageSink &) = delete;
    PackageSink &operator=(const PackageSink &) = delete;

    [[nodiscard]] const QString &failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        std::string error;
        if (!FileSteps::writeBytes(m_handle, data, static_cast<std::size_t>(size), &error)) {
            m_failure = QString::fromStdString(error);
            return -1;
        }
        return size;
    }

private:
    FileSteps::Handle m_handle;
    QString m_failure;
};

} // namespace

QString executableNameOf(const QString &executablePath)
{
    const qsizetype cut = std::max(executablePath.lastIndexOf(u'/'), executablePath.lastIndexOf(u'\\'));
    return executablePath.mid(cut + 1);
}

UpdateEnvironment UpdateEnvironment::standard()
{
    const QString executable = QCoreApplication::applicationFilePath();
    UpdateEnvironment environment;
    environment.programFolder = programFolderOf(executable);
    environment.executableName = executableNameOf(executable);
    // In the user's own folder: no other account can put a link or a file in its place.
    environment.updateFolder = Core::appFolder() + u"/update"_s;
    environment.publicKey = buildPublicKey();
    environment.startDetached = [](const QString &program, const QString &folder) {
        return QProcess::startDetached(program, {}, folder);
    };
    return environment;
}

QCoro::Task<> downloadAndInstall(UpdateInfo info, UpdateProgress onProgress, UpdateEnvironment environment)
{
    const auto report = [&onProgress](UpdateStage stage, std::optional<double> fraction) {
        if (onProgress)
            onProgress(stage, fraction);
    };
    // Held until the new build is in place: a second window's update, and the clean-up of a start
    // meanwhile, leave the folder alone. Taken before the probe, so two windows never probe at once.
    auto lock = InstallLock::tryTake(toPath(environment.programFolder));
    if (!lock)
        throw UpdateException(folderIsWritable(environment.programFolder) ? u"update_running"_s
                                                                          : u"no_write_access"_s);
    if (!folderIsWritable(environment.programFolder))
        throw UpdateException(u"no_write_access"_s);

    // Nothing is fetched for a record that the publisher's key does not vouch for as a whole.
    DownloadLimits limits = environment.limits;
    if (!environment.publicKey.isEmpty()) {
        if (info.size <= 0 || !releaseSignatureMatches(info, environment.publicKey))
            throw UpdateException(u"damaged"_s);
        limits.exact = info.size;
    }
    prepareUpdateFolder(environment.updateFolder);

    report(UpdateStage::downloading, 0.0);
    const QString packageFile = environment.updateFolder + u"/package.zip"_s;
    PackageSink sink(packageFile);
    if (!sink.isOpen())
        throw std::runtime_error("Cannot write " + packageFile.toStdString());
    try {
        QCoro::Task<qint64> downloading = download(
            info, sink, [report](double fraction) { report(UpdateStage::downloading, fraction); }, limits);
        (void)co_await std::move(downloading);
    } catch (const UpdateException &) {
        // A full disk is told as such, not as a broken download.
        if (!sink.failure().isEmpty())
            throw std::runtime_error("Cannot write " + packageFile.toStdString() + ": " +
                                     sink.failure().toStdString());
        throw;
    }
    sink.close();

    report(UpdateStage::unpacking, std::nullopt);
    PackageCheck check;
    check.packageFile = packageFile;
    check.sha256 = info.sha256;
    check.buildNumber = info.buildNumber;
    check.versionName = info.versionName;
    check.updateFolder = environment.updateFolder;
    check.executableName = environment.executableName;
    const QString packageRoot = co_await unpackInBackground(std::move(check));

    report(UpdateStage::installing, 0.0);
    QCoro::Task<> installing = installFiles(
        packageRoot, environment.programFolder,
        [report](double fraction) { report(UpdateStage::installing, fraction); }, environment.install);
    co_await std::move(installing);

    lock.reset();
    report(UpdateStage::restarting, std::nullopt);
    const QString program = environment.programFolder + u'/' + environment.executableName;
    if (!environment.startDetached(program, environment.programFolder))
        throw std::runtime_error("Cannot start " + program.toStdString());
}

} // namespace Update
