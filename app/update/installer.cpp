// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/installer.h"

#include "app/update/filesteps.h"
#include "app/update/installjournal.h"
#include "app/update/updateexception.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace Update {

bool InstallOptions::defaultCopy(const QString &from, const QString &to)
{
    return FileSteps::copyWhole(toPath(from), toPath(to));
}

qint64 InstallOptions::defaultNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::filesystem::path toPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QStringList packageFiles(const QString &packageRoot)
{
    QStringList files;
    const QDir root(packageRoot);
    QDirIterator it(packageRoot, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    files.sort();
    return files;
}

QCoro::Task<> installFiles(QString packageRoot, QString programFolder, std::function<void(double)> onFraction,
                           InstallOptions options)
{
    namespace fs = std::filesystem;
    const QStringList files = packageFiles(packageRoot);
    const fs::path folder = toPath(programFolder);
    int step = 0;
    const auto next = [&options, &step] {
        if (options.beforeStep)
            options.beforeStep(++step);
    };
    // A journal left by an install that a start could not undo is the only record of what the .old
    // files are: it is replayed first, and a new install never writes over it.
    if (FileSteps::exists(journalFile(folder)) && replayJournal(folder, {}).failed)
        throw UpdateException(u"install_failed"_s);
    auto journal = std::make_unique<InstallJournal>(folder);
    try {
        if (!journal->open())
            throw std::runtime_error("cannot write the install journal");
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString &relative = files.at(i);
            const fs::path target = folder / toPath(relative);
            const fs::path old = oldFileOf(target);
            const fs::path incoming = incomingFileOf(target);
            if (FileSteps::exists(target)) {
                // An ".old" still in use by an older instance is moved out of the way instead; this
                // happens before the journal names the target, so a replay never restores it.
                if (FileSteps::exists(old)) {
                    next();
                    if (!FileSteps::removeFile(old)) {
                        fs::path aside = target;
                        aside += "." + std::to_string(options.now()) + ".old";
                        std::error_code error;
                        fs::rename(old, aside, error);
                        if (error)
                            throw std::runtime_error("cannot move an earlier .old file aside");
                    }
                }
                next();
                if (!journal->noteReplace(relative.toStdString()))
                    throw std::runtime_error("cannot write the install journal");
                next();
                if (!FileSteps::keepPrevious(target, old))
                    throw std::runtime_error("cannot keep the previous file");
            } else {
                next();
                if (!journal->noteCreate(relative.toStdString()))
                    throw std::runtime_error("cannot write the install journal");
                std::error_code error;
                fs::create_directories(target.parent_path(), error);
                if (error)
                    throw std::runtime_error("cannot create a folder");
            }
            if (!FileSteps::removeFile(incoming))
                throw std::runtime_error("cannot remove an earlier incoming file");
            next();
            if (!options.copyFile(packageRoot + u'/' + relative,
                                  programFolder + u'/' + relative + u".update-new"_s))
                throw std::runtime_error("cannot copy a file");
            next();
            if (!FileSteps::replace(incoming, target))
                throw std::runtime_error("cannot put a file in place");
            if (onFraction)
                onFraction(static_cast<double>(i + 1) / static_cast<double>(files.size()));
            // Lets the screen draw its progress between two files.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        next();
        // A journal left behind would undo the complete install at the next start.
        if (!journal->finish())
            throw std::runtime_error("cannot remove the install journal");
    } catch (const std::exception &) {
        journal.reset();
        // The same replay as at a start after a kill; what it cannot undo stays in the journal for
        // the next start.
        replayJournal(folder, {});
        throw UpdateException(u"install_failed"_s);
    }
}

} // namespace Update
