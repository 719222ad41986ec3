// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/installer.h"

#include "app/update/packagecheck.h"
#include "app/update/updateexception.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace Update {
namespace {

const QByteArray journalHeader = QByteArrayLiteral("korvane install journal 1\n");
const QByteArray replaceWord = QByteArrayLiteral("replace ");
const QByteArray createWord = QByteArrayLiteral("create ");

bool flushToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// So that the journal's own name is on the disk before anything it protects changes.
void flushFolder(const QString &folder)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Appends one step and waits until it is on the disk.
class Journal final
{
public:
    explicit Journal(const QString &programFolder)
        : m_file(journalPath(programFolder)), m_folder(programFolder)
    {
    }

    bool open()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            m_file.write(journalHeader) != journalHeader.size() || !flushToDisk(m_file))
            return false;
        flushFolder(m_folder);
        return true;
    }

    bool note(const QByteArray &word, const QString &relative)
    {
        const QByteArray line = word + QUrl::toPercentEncoding(relative) + '\n';
        return m_file.write(line) == line.size() && flushToDisk(m_file);
    }

    void remove()
    {
        m_file.close();
        m_file.remove();
        flushFolder(m_folder);
    }

private:
    QFile m_file;
    QString m_folder;
};

// Where a replacing file is copied before it takes the target's name.
QString incomingPath(const QString &target)
{
    return target + u".update-new"_s;
}

// The previous file stays under its own name too, as a second link: a program killed at any point
// of the install leaves a complete file at every name, so the folder still starts and can undo the
// install. False where links are not available (or on Windows, where a running program cannot be
// replaced but only renamed); the file is then renamed aside.
bool keepAsOld(const QString &target, const QString &old)
{
#ifdef Q_OS_WIN
    Q_UNUSED(target);
    Q_UNUSED(old);
    return false;
#else
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(old).constData()) == 0;
#endif
}

bool replaceWith(const QString &incoming, const QString &target)
{
#ifdef Q_OS_WIN
    Q_UNUSED(incoming);
    Q_UNUSED(target);
    return false;
#else
    return ::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(target).constData()) == 0;
#endif
}

// Undoes what an install did, in the order it did it; each target on its own, so one that cannot be
// restored does not keep the others back.
void rollBack(const QStringList &created, const QStringList &replaced)
{
    for (const QString &target : created)
        QFile::remove(target);
    for (const QString &target : replaced) {
        QFile::remove(incomingPath(target));
        if (exists(target) && !QFile::remove(target))
            continue;
        QFile::rename(target + u".old"_s, target);
    }
}

} // namespace

bool InstallOptions::defaultCopy(const QString &from, const QString &to)
{
    return QFile::copy(from, to);
}

qint64 InstallOptions::defaultNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString journalPath(const QString &programFolder)
{
    return programFolder + u"/.update_journal"_s;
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
    const QStringList files = packageFiles(packageRoot);
    QStringList created;
    QStringList replaced;
    Journal journal(programFolder);
    if (!journal.open()) {
        journal.remove();
        throw UpdateException(u"install_failed"_s);
    }
    try {
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString &relative = files.at(i);
            const QString target = programFolder + u'/' + relative;
            const QString old = target + u".old"_s;
            QString copyTo = target;
            bool swapIn = false;
            if (exists(target)) {
                // An ".old" still in use by an older instance is moved out of the way instead.
                if (exists(old) && !QFile::remove(old) &&
                    !QFile::rename(old, target + u'.' + QString::number(options.now()) + u".old"_s))
                    throw std::runtime_error("cannot move an earlier .old file aside");
                if (!journal.note(replaceWord, relative))
                    throw std::runtime_error("cannot write the install journal");
                if (keepAsOld(target, old)) {
                    // The new file takes the name in one step, so the name never stands empty.
                    copyTo = incomingPath(target);
                    swapIn = true;
                    QFile::remove(copyTo);
                } else if (!QFile::rename(target, old)) {
                    throw std::runtime_error("cannot move a file aside");
                }
                replaced.append(target);
            } else {
                if (!journal.note(createWord, relative))
                    throw std::runtime_error("cannot write the install journal");
                created.append(target);
                if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                    throw std::runtime_error("cannot create a folder");
            }
            if (!options.copyFile(packageRoot + u'/' + relative, copyTo) ||
                (swapIn && !replaceWith(copyTo, target)))
                throw std::runtime_error("cannot copy a file");
            if (onFraction)
                onFraction(static_cast<double>(i + 1) / static_cast<double>(files.size()));
            // Lets the screen draw its progress between two files.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    } catch (const std::exception &) {
        rollBack(created, replaced);
        journal.remove();
        throw UpdateException(u"install_failed"_s);
    }
    journal.remove();
}

bool recoverUnfinishedInstall(const QString &programFolder)
{
    QFile file(journalPath(programFolder));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArrayList lines = file.readAll().split('\n');
    file.close();
    QStringList created;
    QStringList replaced;
    for (const QByteArray &line : lines) {
        const bool isReplace = line.startsWith(replaceWord);
        if (!isReplace && !line.startsWith(createWord))
            continue;
        const QString relative =
            QUrl::fromPercentEncoding(line.mid(isReplace ? replaceWord.size() : createWord.size()));
        // Only paths inside the program folder, whatever the file says.
        if (relative.isEmpty() || safeEntryPath(relative) != relative)
            continue;
        const QString target = programFolder + u'/' + relative;
        QFile::remove(incomingPath(target));
        if (!isReplace)
            created.append(target);
        else if (exists(target + u".old"_s))
            replaced.append(target);
        // A replace noted without its ".old" was never moved: the file there is the previous one.
    }
    rollBack(created, replaced);
    QFile::remove(journalPath(programFolder));
    flushFolder(programFolder);
    return true;
}

void cleanUpOldFiles(const QString &programFolder)
{
    QDirIterator it(programFolder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u".old"_s) && !it.fileInfo().isSymLink())
            QFile::remove(path);
    }
}

} // namespace Update
