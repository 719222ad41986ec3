// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/packagecheck.h"

#include "app/update/updateexception.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>
#include <zip.h>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace Update {
namespace {

constexpr unsigned int unixFileTypeMask = 0170000;
constexpr unsigned int unixRegularFile = 0100000;
constexpr unsigned int unixDirectory = 0040000;

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

struct ArchiveCloser
{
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
    const std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        fail(u"Cannot read "_s + target + u": "_s + QString::fromUtf8(zip_strerror(archive)));
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        fail(u"Cannot create the folder of "_s + target);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(u"Cannot write "_s + target + u": "_s + out.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
        if (got < 0)
            fail(u"Cannot unpack "_s + target + u": "_s + QString::fromUtf8(zip_file_strerror(entry.get())));
        if (got == 0)
            break;
        if (out.write(buffer, got) != got)
            fail(u"Cannot write "_s + target + u": "_s + out.errorString());
    }
    out.close();
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    out.setPermissions(permissions);
}

void extract(const QByteArray &bytes, const QString &folder, const QString &executableName)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        fail(u"Cannot read the package"_s);
    }
    const std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_source_free(source);
        zip_error_fini(&error);
        fail(u"The package is not a ZIP file: "_s + reason);
    }
    zip_error_fini(&error);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char *name = zip_get_name(archive.get(), index, 0);
        if (!name)
            continue;
        const QString relative = safeEntryPath(QString::fromUtf8(name));
        const EntryKind kind = kindOf(archive.get(), index);
        if (relative.isEmpty() || !kind.regularFile)
            continue;
        // A package zipped without Unix modes still gives a program that starts.
        const bool isProgram = relative == executableName || relative == u"Korvane/"_s + executableName;
        writeEntry(archive.get(), index, folder + u'/' + relative, kind.executable || isProgram);
    }
}

QThreadPool &worker()
{
    // The one thread besides the window's; a second update waits for the first.
    static QThreadPool pool;
    static const bool single = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(single);
    return pool;
}

struct WorkerResult
{
    QString root;
    std::optional<QString> code;
    QString failure;
};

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

bool signatureMatches(const QByteArray &bytes, const QString &signatureBase64, const QByteArray &publicKey)
{
    if (sodium_init() < 0)
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(signatureBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_BYTES ||
        publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(decoded.decoded.constData()),
                                       reinterpret_cast<const unsigned char *>(bytes.constData()),
                                       static_cast<unsigned long long>(bytes.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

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

QString checkAndUnpack(const PackageCheck &check)
{
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(check.bytes, QCryptographicHash::Sha256).toHex());
    if (digest != check.sha256)
        throw UpdateException(u"damaged"_s);
    if (!check.publicKey.isEmpty() && !signatureMatches(check.bytes, check.signature, check.publicKey))
        throw UpdateException(u"damaged"_s);

    QDir updateFolder(check.updateFolder);
    if (updateFolder.exists() && !updateFolder.removeRecursively())
        fail(u"Cannot delete the old update folder "_s + check.updateFolder);
    // Made afresh and for this user alone, so nobody else can place files among the new program's.
    if (!QDir().mkdir(check.updateFolder) ||
        !QFile::setPermissions(check.updateFolder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        fail(u"Cannot create the update folder "_s + check.updateFolder);
    const QString extraction = check.updateFolder + u"/new"_s;
    if (!QDir().mkdir(extraction))
        fail(u"Cannot create the folder "_s + extraction);
    extract(check.bytes, extraction, check.executableName);

    for (const QString &candidate : QStringList{extraction, extraction + u"/Korvane"_s}) {
        if (QFileInfo(candidate + u'/' + check.executableName).isFile())
            return candidate;
    }
    throw UpdateException(u"damaged"_s);
}

QCoro::Task<QString> unpackInBackground(PackageCheck check)
{
    const WorkerResult result = co_await QtConcurrent::run(&worker(), runCheck, std::move(check));
    if (result.code)
        throw UpdateException(*result.code);
    if (!result.failure.isEmpty())
        throw std::runtime_error(result.failure.toStdString());
    co_return result.root;
}

} // namespace Update
