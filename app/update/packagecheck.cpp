// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/packagecheck.h"

#include "app/update/filesteps.h"
#include "app/update/installer.h"
#include "app/update/updateexception.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace Update {
namespace {

// Checks a downloaded package against its expected SHA-256, unpacks it into an emptied folder and
// finds the folder inside that holds the program. unpackInBackground hands the work to a
// one-thread pool, where runCheck calls checkAndUnpack: digest first, then extraction, then the
// comparison with release.json. Failures come in two kinds, an UpdateException with a code and a
// std::runtime_error with a readable reason; both cross the thread as plain values in WorkerResult
// and are raised again in the coroutine. prepareUpdateFolder has to come before, because the
// extraction folder is made with a plain mkdir that needs its parent.
constexpr unsigned int unixFileTypeMask = 0170000;
constexpr unsigned int unixRegularFile = 0100000;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

struct ArchiveCloser
{
    // The archive is only read, so it is discarded instead of closed: zip_close would be the call
    // that writes changes back and can fail.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// Only regular files are written; links and other special entries never reach the disk.
// The executable bit is kept, so the new program can be started.
struct EntryKind
{
    bool regularFile = true;
    bool executable = false;
};

// For an entry made on Unix the upper 16 bits of the attributes are its file mode. Mode 0100755
// gives type 0100000 and a non-zero 0111 part: regular and executable. A symbolic link, 0120777,
// gives type 0120000 and is refused. A mode without type bits counts as regular, and so does an
// entry from another system or without readable attributes, which is then not marked executable.
EntryKind kindOf(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return {};
    const unsigned int mode = attributes >> 16;
    const unsigned int type = mode & unixFileTypeMask;
    return {type == 0 || type == unixRegularFile, (mode & 0111) != 0};
}

void writeEntry(zip_t *archive, zip_uint64_t index, const QString &target, bool executable)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size must be known up front, since the loop and the final check below measure the
    // unpacked bytes against it.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        fail(u"Cannot read "_s + target + u": "_s + QString::fromUtf8(zip_strerror(archive)));
    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        fail(u"Cannot read "_s + target + u": "_s + QString::fromUtf8(zip_strerror(archive)));
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        fail(u"Cannot create the folder of "_s + target);
    // Written through the system's own calls: a full disk fails the write that meets it, with its reason.
    const FileSteps::Handle out = FileSteps::createForAppending(toPath(target));
    if (out == -1)
        fail(u"Cannot write "_s + target);
    // Each fail() below throws, so the guard is what closes the handle on those paths as well as
    // at the normal end.
    const auto closer = qScopeGuard([out] { FileSteps::closeHandle(out); });
    char buffer[64 * 1024];
    quint64 written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0)
            fail(u"Cannot unpack "_s + target + u": "_s + QString::fromUtf8(zip_file_strerror(entry.get())));
        if (got == 0)
            break;
        written += static_cast<quint64>(got);
        // An entry longer than the archive says is damaged; so is one that stops short.
        if (written > stat.size)
            fail(u"Cannot unpack "_s + target + u": longer than the package says"_s);
        // The length was tested before this write, so no more than stat.size bytes reach the file.
        // With a size of 100000, reads of 65536 and 34464 bytes pass and one further byte would
        // stop the unpacking.
        std::string error;
        if (!FileSteps::writeBytes(out, buffer, static_cast<std::size_t>(got), &error))
            fail(u"Cannot write "_s + target + u": "_s + QString::fromStdString(error));
    }
    if (written != stat.size || static_cast<quint64>(QFileInfo(target).size()) != stat.size)
        fail(u"Cannot write "_s + target + u": the file is incomplete"_s);
    // The file gets 0644, or 0755 when executable; other mode bits from the archive, such as
    // set-user-ID or group write, are not carried over.
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QFile::setPermissions(target, permissions);
}

void extract(const QString &packageFile, const QString &folder, const QString &executableName)
{
    int code = 0;
    const std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(packageFile).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        // The text belongs to the error object, so it is copied into a QString before
        // zip_error_fini releases it.
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(u"The package is not a ZIP file: "_s + reason);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *name = zip_get_name(archive.get(), index, 0);
        if (!name)
            continue;
        // The cleaned name, not the archive's own, is used for the target path and for the
        // comparison with the executable's name. Folder entries come back empty and are skipped;
        // writeEntry makes the folders that files need.
        const QString relative = safeEntryPath(QString::fromUtf8(name));
        const EntryKind kind = kindOf(archive.get(), index);
        if (relative.isEmpty() || !kind.regularFile)
            continue;
        // A package zipped without Unix modes still gives a program that starts.
        const bool isProgram = relative == executableName || relative == u"Korvane/"_s + executableName;
        writeEntry(archive.get(), index, folder + u'/' + relative, kind.executable || isProgram);
    }
}

QString digestOf(const QString &packageFile)
{
    QFile file(packageFile);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"Cannot read the package: "_s + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device to its end in pieces, so a large package is not held in memory at once. The
    // hex result is lower case, and checkAndUnpack compares it case-sensitively.
    if (!hash.addData(&file))
        fail(u"Cannot read the package: "_s + file.errorString());
    return QString::fromLatin1(hash.result().toHex());
}

// The package's own word on what it is, written by make-bundle.sh.
bool releaseMatches(const QString &packageRoot, const PackageCheck &check)
{
    QFile file(packageRoot + u"/release.json"_s);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4096)
        return false;
    // Broken JSON gives a null document and so an empty object; the type tests below then fail and
    // the answer is false.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject release = document.object();
    // JSON numbers are doubles here, so build numbers compare exactly up to 2^53. A build written
    // as a string does not match.
    return release.value(u"build").isDouble() &&
           release.value(u"build").toDouble() == double(check.buildNumber) &&
           release.value(u"version").isString() && release.value(u"version").toString() == check.versionName;
}

QThreadPool &worker()
{
    // The one thread besides the window's; a second update waits for the first.
    static QThreadPool pool;
    // The initialiser of a local static runs once, even with several callers, so the limit is set
    // before the pool is first handed out.
    static const bool single = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(single);
    return pool;
}

// root counts only when code is empty and failure is empty; runCheck fills one of the three.
struct WorkerResult
{
    QString root;
    std::optional<QString> code;
    QString failure;
};

// Nothing derived from std::exception leaves the worker: QtConcurrent would pass on a type not
// based on QException as QUnhandledException, and the code or text would be lost. UpdateException
// is caught first to keep its code.
WorkerResult runCheck(const PackageCheck &check)
{
    try {
        return {checkAndUnpack(check), std::nullopt, {}};
    } catch (const UpdateException &e) {
        return {{}, e.code(), {}};
    } catch (const std::exception &e) {
        return {{}, std::nullopt, QString::fromUtf8(e.what())};
    }
}

} // namespace

// Backslashes are turned first, so "..\x" is split and refused like "../x". "a//b" and "a/./b"
// both become "a/b"; "C:/x" is refused for its colon, and "a/../b" too, although it would stay
// inside. A name of just "." leaves no parts and also gives an empty result.
QString safeEntryPath(const QString &entryName)
{
    // Packages made on Windows may separate with "\".
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.endsWith(u'/') || name.startsWith(u'/') ||
        (name.size() >= 2 && name.at(1) == u':'))
        return {};
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &part : parts) {
        if (part == u"..")
            return {};
        if (part != u".")
            kept.append(part);
    }
    return kept.join(u'/');
}

void prepareUpdateFolder(const QString &updateFolder)
{
    std::string error;
    if (!FileSteps::makePrivateFolder(toPath(updateFolder), &error))
        fail(u"Cannot prepare the update folder: "_s + QString::fromStdString(error));
}

QString checkAndUnpack(const PackageCheck &check)
{
    if (digestOf(check.packageFile) != check.sha256)
        throw UpdateException(u"damaged"_s);

    // Inside this user's own folder, so nothing in it is another account's link.
    const QString extraction = check.updateFolder + u"/new"_s;
    std::error_code error;
    // A folder that does not exist is no error here, so a first update passes. Starting empty
    // keeps files of an earlier package out of this one.
    std::filesystem::remove_all(toPath(extraction), error);
    if (error)
        fail(u"Cannot delete the old update folder "_s + extraction + u": "_s +
             QString::fromStdString(error.message()));
    if (!QDir().mkdir(extraction))
        fail(u"Cannot create the folder "_s + extraction);
    extract(check.packageFile, extraction, check.executableName);

    // The first folder holding the executable decides: if its release.json does not match, the
    // second is not tried.
    for (const QString &candidate : QStringList{extraction, extraction + u"/Korvane"_s}) {
        if (!QFileInfo(candidate + u'/' + check.executableName).isFile())
            continue;
        if (!releaseMatches(candidate, check))
            throw UpdateException(u"damaged"_s);
        return candidate;
    }
    throw UpdateException(u"damaged"_s);
}

// The check is taken by value because the coroutine can outlive the caller's object; it is moved
// on to the worker. Waiting suspends the coroutine and does not block the calling thread.
QCoro::Task<QString> unpackInBackground(PackageCheck check)
{
    QFuture<WorkerResult> checking = QtConcurrent::run(&worker(), runCheck, std::move(check));
    const WorkerResult result = co_await std::move(checking);
    if (result.code)
        throw UpdateException(*result.code);
    if (!result.failure.isEmpty())
        throw std::runtime_error(result.failure.toStdString());
    co_return result.root;
}

} // namespace Update
