// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/updateflow.h"

#include "app/update/installjournal.h"
#include "app/update/packagecheck.h"
#include "app/update/updateexception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

using namespace Qt::StringLiterals;

#ifndef KORVANE_UPDATE_PUBLIC_KEY
#error "KORVANE_UPDATE_PUBLIC_KEY must be defined by the build (empty for a developer's build)"
#endif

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

} // namespace

QString executableNameOf(const QString &executablePath)
{
    const qsizetype cut = std::max(executablePath.lastIndexOf(u'/'), executablePath.lastIndexOf(u'\\'));
    return executablePath.mid(cut + 1);
}

QByteArray buildPublicKey()
{
    return QByteArray::fromBase64(QByteArrayLiteral(KORVANE_UPDATE_PUBLIC_KEY));
}

UpdateEnvironment UpdateEnvironment::standard()
{
    const QString executable = QCoreApplication::applicationFilePath();
    UpdateEnvironment environment;
    environment.programFolder = programFolderOf(executable);
    environment.executableName = executableNameOf(executable);
    environment.updateFolder = QDir::tempPath() + u"/KorvaneUpdate"_s;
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
    if (!folderIsWritable(environment.programFolder))
        throw UpdateException(u"no_write_access"_s);
    // Held until the new build is in place: a second window's update, and the clean-up of a start
    // meanwhile, leave the folder alone.
    auto lock = InstallLock::tryTake(toPath(environment.programFolder));
    if (!lock)
        throw UpdateException(u"update_running"_s);

    report(UpdateStage::downloading, 0.0);
    QByteArray bytes = co_await download(
        info, [report](double fraction) { report(UpdateStage::downloading, fraction); }, environment.limits);

    report(UpdateStage::unpacking, std::nullopt);
    PackageCheck check;
    check.bytes = std::move(bytes);
    check.sha256 = info.sha256;
    check.signature = info.signature;
    check.publicKey = environment.publicKey;
    check.updateFolder = environment.updateFolder;
    check.executableName = environment.executableName;
    const QString packageRoot = co_await unpackInBackground(std::move(check));

    report(UpdateStage::installing, 0.0);
    co_await installFiles(
        packageRoot, environment.programFolder,
        [report](double fraction) { report(UpdateStage::installing, fraction); }, environment.install);

    lock.reset();
    report(UpdateStage::restarting, std::nullopt);
    const QString program = environment.programFolder + u'/' + environment.executableName;
    if (!environment.startDetached(program, environment.programFolder))
        throw std::runtime_error("Cannot start " + program.toStdString());
}

} // namespace Update
