// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

// A real korvane-server for one test: a fresh data folder, a first administrator, listening on
// 127.0.0.1 with a free port. It is stopped and its folder removed when this object goes.
//   TestSupport::KorvaneServer server;
//   QVERIFY2(server.isRunning(), qPrintable(server.errorText()));
//   QVERIFY(server.addUser(u"anna"_s, u"anna-password"_s));
//   Service::CloudClient client(server.apiUrl());
// Everything here blocks; it is meant for test set-up, not for the code under test.
class KorvaneServer final
{
public:
    struct Options
    {
        QString adminName = QStringLiteral("admin");
        QString adminPassword = QStringLiteral("admin-password");
        // Extra arguments of "serve", e.g. {"--min-build", "14"} or {"--lock-seconds", "2"}.
        QStringList serveArguments;
        // The cheapest password hashing, so that logins in tests take no noticeable time.
        bool fastHashing = true;
    };

    KorvaneServer();
    explicit KorvaneServer(Options options);
    ~KorvaneServer();
    Q_DISABLE_COPY_MOVE(KorvaneServer)

    // The server program this build made (overridable with KORVANE_SERVER_BINARY).
    [[nodiscard]] static QString binaryPath();

    [[nodiscard]] bool isRunning() const;
    // Why it is not running: the failing step and the program's own output.
    [[nodiscard]] QString errorText() const;

    // "127.0.0.1:PORT" as the server announced it.
    [[nodiscard]] QString hostAndPort() const;
    // "http://127.0.0.1:PORT"; as KORVANE_WEB_HOST it points the whole program at this server.
    [[nodiscard]] QString origin() const;
    // How many requests of this action the server has answered so far, whatever the status; -1 when
    // its metrics cannot be read. A test waits on this (QTRY_COMPARE) for a request's end instead
    // of waiting a while and asserting that nothing happened.
    [[nodiscard]] int answered(const QString &action) const;
    // origin() + "/api.php", ready for a CloudClient.
    [[nodiscard]] QString apiUrl() const;
    [[nodiscard]] QString dataFolder() const;
    [[nodiscard]] const QString &adminName() const;
    [[nodiscard]] const QString &adminPassword() const;

    // Admin commands while the server runs; false (and errorText() says why) on a refusal.
    bool addUser(const QString &name, const QString &password, bool admin = false);
    // Also ends every login of the user, as an expired token would.
    bool setPassword(const QString &name, const QString &password);
    bool deleteUser(const QString &name);
    // Stores a workbook as if that user had uploaded it (replacing a file of that name).
    bool putFile(const QString &category, const QString &name, const QByteArray &bytes,
                 const QString &user = {});
    // Runs one admin command against this data folder ("--data DIR" is appended), standardInput
    // written first; true when it exits with 0. output gets standard output and error.
    bool runCommand(const QStringList &arguments, const QByteArray &standardInput = {},
                    QString *output = nullptr);

    // Stops and starts the server again on the same data folder, with other serve arguments.
    bool restart(const QStringList &serveArguments);
    // Stops the server; isRunning() is false afterwards.
    void stop();

private:
    bool start(const QStringList &serveArguments);
    bool runAccountCommand(QStringList arguments, const QString &password, const char *what);

    Options m_options;
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_process;
    QString m_hostAndPort;
    QString m_metricsHostAndPort;
    QString m_error;
};

} // namespace TestSupport
