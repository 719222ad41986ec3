// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/core/tokenstore.h"

#include "app/core/atomicfile.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <qt6keychain/keychain.h>

#include <memory>
#include <stdexcept>

namespace Core {
namespace {

// Only the read at start waits here: no window exists yet, so nothing can arrive meanwhile.
void runToEnd(QKeychain::Job &job)
{
    // The loop runs here until `finished` quits it, which turns the asynchronous job into a call
    // that returns with the result ready in `job`.
    QEventLoop loop;
    // Connected before the start, so that the loop is already listening when the job ends.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

KeychainTokenStore::KeychainTokenStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{
}

KeychainTokenStore KeychainTokenStore::forFolder(const QString &folder)
{
    // Every folder shares the service name; only the key tells their entries apart.
    return KeychainTokenStore(QStringLiteral("Korvane"), tokenEntryName(folder));
}

QString tokenEntryName(const QString &folder)
{
    // "/home/a/x/../cfg/" and "/home/a/cfg" both become "/home/a/cfg". Symbolic links are not
    // resolved, so a folder reached through a link has an entry of its own.
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
#ifdef Q_OS_WIN
    path = path.toLower();
#endif
    // The first 12 of 64 hex digits are kept. A change to the path steps, the hash or the length
    // gives a new name, and tokens stored under the old one are no longer found.
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("login-token-") + QString::fromLatin1(hash.left(12));
}

std::optional<QString> KeychainTokenStore::read()
{
    QKeychain::ReadPasswordJob job(m_service);
    // The job lives on the stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    // Without a secure store the job fails instead of keeping the token in plain text.
    job.setInsecureFallback(false);
    job.setKey(m_key);
    runToEnd(job);
    // A missing entry and an unreachable store look the same to the caller.
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

QCoro::Task<> KeychainTokenStore::write(std::optional<QString> token)
{
    // The coroutine owns the job over the wait; with automatic deletion off, `error()` can still
    // be read afterwards.
    std::unique_ptr<QKeychain::Job> job;
    if (token) {
        auto writeJob = std::make_unique<QKeychain::WritePasswordJob>(m_service);
        writeJob->setTextData(*token);
        job = std::move(writeJob);
    } else {
        job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(m_key);
    // The store queues its jobs and runs them one after the other, so writes finish in order.
    job->start();
    // The wait connects only here, so `finished` has to come from the event loop, after `start()`
    // has returned.
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    const auto error = job->error();
    // Emptying a store that holds nothing is success.
    if (error == QKeychain::NoError || (!token && error == QKeychain::EntryNotFound))
        co_return;
    throw std::runtime_error("token store: " + job->errorString().toStdString());
}

FileTokenStore::FileTokenStore(QString path) : m_path(std::move(path)) {}

std::optional<QString> FileTokenStore::read()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty file gives an empty token, not an absent one.
    return QString::fromUtf8(file.readAll());
}

QCoro::Task<> FileTokenStore::write(std::optional<QString> token)
{
    // The file is written before the caller gets the task back; a failure is kept in the task and
    // thrown where it is awaited.
    writeNow(token);
    co_return;
}

void FileTokenStore::writeNow(const std::optional<QString> &token)
{
    if (!token) {
        if (QFile::exists(m_path) && !QFile::remove(m_path))
            throw std::runtime_error("token store: cannot remove " + m_path.toStdString());
        return;
    }
    // A true result means failure here.
    if (writeFileAtomically(m_path, token->toUtf8()))
        throw std::runtime_error("token store: cannot write " + m_path.toStdString());
}

} // namespace Core
