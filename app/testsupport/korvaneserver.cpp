// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/testsupport/korvaneserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>

#ifndef KORVANE_SERVER_PATH
// Runs a real server program as a child process for tests and drives it through its command line.
// The constructor checks the program and the temporary folder, creates the administrator with an
// init command and only then starts serve; a failing step leaves its reason in m_error. Account
// and file commands are separate short-lived processes given the same data folder. start learns
// the ports from the server's output file, and the address it stores there is part of what
// isRunning checks.
#define KORVANE_SERVER_PATH ""
#endif

namespace TestSupport {

namespace {

// Used twice in start, for the launch and again for the announcement, so the two waits together
// can take about 60 seconds.
constexpr int startSeconds = 30;
constexpr int commandSeconds = 60;
const QByteArray listeningPrefix = QByteArrayLiteral("listening on ");
const QByteArray metricsPrefix = QByteArrayLiteral("metrics on ");

// A file that cannot be opened reads as empty, so start can still put its error message together.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

KorvaneServer::KorvaneServer() : KorvaneServer(Options{}) {}

KorvaneServer::KorvaneServer(Options options) : m_options(std::move(options))
{
    if (binaryPath().isEmpty() || !QFileInfo(binaryPath()).isExecutable()) {
        m_error = QStringLiteral("korvane-server was not built: ") + binaryPath();
        return;
    }
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_folder.errorString();
        return;
    }
    if (runAccountCommand({QStringLiteral("init"), QStringLiteral("--admin"), m_options.adminName},
                          m_options.adminPassword, "init"))
        start(m_options.serveArguments);
}

KorvaneServer::~KorvaneServer()
{
    // The body runs before the members are destroyed, so the server is stopped by the time
    // m_folder removes the data folder.
    stop();
}

QString KorvaneServer::binaryPath()
{
    const QString fromEnvironment = qEnvironmentVariable("KORVANE_SERVER_BINARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(KORVANE_SERVER_PATH);
}

bool KorvaneServer::isRunning() const
{
    // A launched process is not enough: until start has read the announced address, this stays
    // false.
    return m_process && m_process->state() == QProcess::Running && !m_hostAndPort.isEmpty();
}

QString KorvaneServer::errorText() const
{
    return m_error;
}

QString KorvaneServer::hostAndPort() const
{
    return m_hostAndPort;
}

int KorvaneServer::answered(const QString &action) const
{
    const qsizetype colon = m_metricsHostAndPort.lastIndexOf(u':');
    if (colon < 0)
        return -1;
    // Blocking and without an event loop, so that asking changes nothing in the code under test.
    QTcpSocket socket;
    socket.connectToHost(m_metricsHostAndPort.left(colon), m_metricsHostAndPort.mid(colon + 1).toUShort());
    if (!socket.waitForConnected(commandSeconds * 1000))
        return -1;
    socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The request asks for "Connection: close", so the end of the stream marks the end of the
    // answer and no length is parsed. The read after the loop picks up anything that came in as
    // the last wait failed.
    while (socket.waitForReadyRead(commandSeconds * 1000) || socket.bytesAvailable() > 0)
        answer += socket.readAll();
    answer += socket.readAll();
    if (!answer.startsWith("HTTP/1.1 200"))
        return -1;
    // The counter has one line per status, so the matches are summed: 3 with status 200 and 2 with
    // status 401 give 5. An action without a line gives 0, which differs from the -1 of a failed
    // reading. The multiline option lets ^ and $ match at each line of the answer.
    const QString pattern =
        QStringLiteral("^korvane_requests_total\\{action=\"%1\",status=\"\\d+\"\\} (\\d+)$");
    const QRegularExpression line(pattern.arg(QRegularExpression::escape(action)),
                                  QRegularExpression::MultilineOption);
    int total = 0;
    for (auto it = line.globalMatch(QString::fromUtf8(answer)); it.hasNext();)
        total += it.next().captured(1).toInt();
    return total;
}

QString KorvaneServer::origin() const
{
    return QStringLiteral("http://") + m_hostAndPort;
}

QString KorvaneServer::apiUrl() const
{
    return origin() + QStringLiteral("/api.php");
}

QString KorvaneServer::dataFolder() const
{
    return m_folder.filePath(QStringLiteral("data"));
}

const QString &KorvaneServer::adminName() const
{
    return m_options.adminName;
}

const QString &KorvaneServer::adminPassword() const
{
    return m_options.adminPassword;
}

bool KorvaneServer::addUser(const QString &name, const QString &password, bool admin)
{
    QStringList arguments{QStringLiteral("user"), QStringLiteral("add"), name};
    if (admin)
        arguments << QStringLiteral("--admin");
    return runAccountCommand(arguments, password, "user add");
}

bool KorvaneServer::setPassword(const QString &name, const QString &password)
{
    return runAccountCommand({QStringLiteral("user"), QStringLiteral("passwd"), name}, password,
                             "user passwd");
}

bool KorvaneServer::deleteUser(const QString &name)
{
    // Without a password the command still receives a lone newline on its standard input.
    return runAccountCommand({QStringLiteral("user"), QStringLiteral("delete"), name}, {}, "user delete");
}

bool KorvaneServer::putFile(const QString &category, const QString &name, const QByteArray &bytes,
                            const QString &user)
{
    // The command takes a path, so the bytes go through a file. The flush makes them visible to
    // the other process, and the object must outlive runCommand because its destructor deletes the
    // file.
    QTemporaryFile file(m_folder.filePath(QStringLiteral("put-XXXXXX.xlsx")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        m_error = QStringLiteral("put: cannot write a temporary file");
        return false;
    }
    QStringList arguments{
        QStringLiteral("put"),        QStringLiteral("--category"), category, QStringLiteral("--name"), name,
        QStringLiteral("--overwrite")};
    if (!user.isEmpty())
        arguments << QStringLiteral("--user") << user;
    arguments << file.fileName();
    QString output;
    // Called directly, not through runAccountCommand: a put gets neither a password line nor the
    // hashing option.
    const bool done = runCommand(arguments, {}, &output);
    if (!done)
        m_error = QStringLiteral("put failed: ") + output;
    return done;
}

bool KorvaneServer::runAccountCommand(QStringList arguments, const QString &password, const char *what)
{
    if (m_options.fastHashing)
        arguments << QStringLiteral("--hash-cost") << QStringLiteral("min");
    QString output;
    // The password travels as one UTF-8 line on standard input, not among the arguments.
    const bool done = runCommand(arguments, password.toUtf8() + '\n', &output);
    if (!done)
        m_error = QString::fromLatin1(what) + QStringLiteral(" failed: ") + output;
    return done;
}

bool KorvaneServer::runCommand(const QStringList &arguments, const QByteArray &standardInput, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(binaryPath(), arguments + QStringList{QStringLiteral("--data"), dataFolder()});
    if (!process.waitForStarted(commandSeconds * 1000)) {
        if (output)
            *output = process.errorString();
        return false;
    }
    process.write(standardInput);
    // Closing the channel gives the program an end of input; one that reads to the end would
    // otherwise wait until the time limit.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(commandSeconds * 1000);
    if (!finished)
        process.kill();
    // After a kill this waits until the process is really gone, so its last output can be read;
    // for a finished process it returns at once.
    process.waitForFinished();
    if (output)
        *output = QString::fromUtf8(process.readAll());
    // Exit code 0 alone does not count: the command must also have ended within the time limit and
    // without crashing.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool KorvaneServer::start(const QStringList &serveArguments)
{
    // Cleared first, so a start that fails leaves no address of an earlier run behind.
    m_hostAndPort.clear();
    m_metricsHostAndPort.clear();
    // Output goes to files, never to a pipe nobody drains: a full pipe would stall the server.
    const QString outputPath = m_folder.filePath(QStringLiteral("serve.out"));
    const QString errorPath = m_folder.filePath(QStringLiteral("serve.err"));
    // A restart reuses these names; old lines left in them could be taken for the new ports.
    QFile::remove(outputPath);
    QFile::remove(errorPath);

    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(outputPath);
    m_process->setStandardErrorFile(errorPath);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Port 0 lets the system pick a free port for each listener, which is why the real ports have
    // to be read from the output.
    QStringList arguments{
        QStringLiteral("serve"),      QStringLiteral("--data"),      dataFolder(),
        QStringLiteral("--listen"),   QStringLiteral("127.0.0.1:0"), QStringLiteral("--metrics-listen"),
        QStringLiteral("127.0.0.1:0")};
    if (m_options.fastHashing)
        arguments << QStringLiteral("--hash-cost") << QStringLiteral("min");
    m_process->start(binaryPath(), arguments + serveArguments);
    if (!m_process->waitForStarted(startSeconds * 1000)) {
        m_error = QStringLiteral("serve did not start: ") + m_process->errorString();
        return false;
    }

    const QDeadlineTimer deadline{std::chrono::seconds(startSeconds)};
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        // Opened afresh in each round, so reading begins at the first line again and a
        // half-written announcement is simply retried.
        QFile file(outputPath);
        if (file.open(QIODevice::ReadOnly)) {
            // "listening on" and then "metrics on", written together.
            const QByteArray listening = file.readLine();
            const QByteArray metrics = file.readLine();
            if (listening.startsWith(listeningPrefix) && metrics.endsWith('\n') &&
                metrics.startsWith(metricsPrefix)) {
                m_hostAndPort = QString::fromUtf8(listening.mid(listeningPrefix.size()).trimmed());
                m_metricsHostAndPort = QString::fromUtf8(metrics.mid(metricsPrefix.size()).trimmed());
                return true;
            }
        }
        QThread::msleep(10);
    }
    m_error = QStringLiteral("serve did not announce its port. Output: ") + readFile(outputPath) +
              QStringLiteral(" Errors: ") + readFile(errorPath);
    stop();
    return false;
}

bool KorvaneServer::restart(const QStringList &serveArguments)
{
    // The old process must end before start replaces m_process. The new run picks its ports again,
    // so callers have to fetch origin() or apiUrl() anew. Only the arguments given here apply, not
    // those from the options.
    stop();
    return start(serveArguments);
}

void KorvaneServer::stop()
{
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // The server is first asked to end and has ten seconds to do so; after that it is killed,
        // and the last wait lets the kill take effect before the object goes.
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }
    m_process.reset();
    m_hostAndPort.clear();
}

} // namespace TestSupport
