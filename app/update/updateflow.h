// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/installer.h"
#include "app/update/packagedownload.h"
#include "app/update/updateinfo.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Update {

// The stages in the order they run; the update screen numbers them 1 to 4.
enum class UpdateStage
{
    downloading,
    unpacking,
    installing,
    restarting
};

// Where the update works and what it may do; standard() is the running program's.
struct UpdateEnvironment
{
    QString programFolder;
    QString executableName;
    QString updateFolder; // private to this user: the package and its extraction
    // The raw Ed25519 key the feed's release record must be signed with; empty in a developer's build.
    QByteArray publicKey;
    DownloadLimits limits;
    InstallOptions install;
    // Starts the program detached, with no arguments, in that working folder; false when it could not.
    std::function<bool(const QString &program, const QString &folder)> startDetached;

    [[nodiscard]] static UpdateEnvironment standard();
};

// "Korvane" here, "Korvane.exe" on Windows: the last part of the path, split at "/" or "\".
[[nodiscard]] QString executableNameOf(const QString &executablePath);

// Called with a stage and its fraction, or no fraction where the stage has no measure.
using UpdateProgress = std::function<void(UpdateStage, std::optional<double>)>;

// Probes the program folder, takes its install lock (UpdateException("update_running") while another
// process installs), downloads, verifies and unpacks the package, installs it with rollback and
// starts the new executable. Completes once it has started; the caller then ends the program.
[[nodiscard]] QCoro::Task<> downloadAndInstall(UpdateInfo info, UpdateProgress onProgress,
                                               UpdateEnvironment environment = UpdateEnvironment::standard());

} // namespace Update
