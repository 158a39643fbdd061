/*
 * Starts real sshd and FTP server processes on loopback for the tests, and freezes, kills or stops
 * them on demand. Both servers go through one start loop that picks a port, launches the program
 * and polls until the port accepts, with the server class supplying only the launch step. The port
 * is written through a pointer to the class's own member, so the launch step reads the current
 * number there. Freezing and killing walk the process tree in /proc, so this needs Linux. A failed
 * start ends in stop(), which leaves no process object behind.
 */
#include "deploy/support/VexaTestServers.h"
#include "vexa_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMultiMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

int vexaFreeLoopbackPort()
{
    QTcpServer server;
    // Port 0 asks the system for any unused port. The listening socket closes on return, which
    // frees the number for the server to bind; 0 is returned when listening fails.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool vexaWaitForPort(int port, int timeoutMs, const QProcess *server)
{
    QElapsedTimer clock;
    clock.start();
    // The limit is checked between tries, so the call can overrun by one round: up to 200 ms
    // connecting plus the 50 ms pause.
    while (clock.elapsed() < timeoutMs) {
        // A server that could not bind its port has ended: no use waiting for it.
        if (server && server->state() == QProcess::NotRunning)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (socket.waitForConnected(200)) {
            socket.disconnectFromHost();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

// Only a server that started but never accepted is retried, up to five times with a new port each
// time. A launch that returns false, or a program that does not start within 30 seconds, fails at
// once, since another port would not help. On failure process still holds the last QProcess, so
// callers must drop it.
bool vexaStartOnFreePort(std::unique_ptr<QProcess> &process, int *port, const std::function<bool(QProcess &)> &launch)
{
    // The probed port is free only at the probe: another program may bind it before the server does, and the
    // server then ends at once. A start on a loaded machine can take many seconds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        *port = vexaFreeLoopbackPort();
        process = std::make_unique<QProcess>();
        if (!launch(*process) || !process->waitForStarted(30000))
            return false;
        if (vexaWaitForPort(*port, 60000, process.get()))
            return true;
        process->kill();
        process->waitForFinished(5000);
    }
    return false;
}

QString vexaCurrentUserName()
{
    // The effective user is taken from the password database, not from environment variables,
    // which may be unset or differ.
    const passwd *entry = getpwuid(geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

int vexaRun(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that reads standard input gets end of file instead of waiting until the time
    // limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    // A crash also gives -1, so a caller that compares with 0 treats a crash, a time-out and an
    // error code alike. After a crash the output is still filled in; after a time-out it is left
    // untouched.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The whole parent-to-child map is built before any signal is sent. Killing the root first would
// otherwise hand its children to another parent, and they could no longer be found below pid.
// Processes started after the scan are missed.
int vexaSignalProcessTree(qint64 pid, bool withRoot, int signal)
{
    // Parents from /proc/<pid>/stat: the field after the parenthesised command name.
    QMultiMap<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name may itself contain spaces or brackets, so the split starts after the
        // last closing one. For "12 (a) b) S 7 ..." the rest is "S 7 ...", where field 0 is the
        // state and field 1 the parent, 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // A process that ended between open and read gives empty text and thus a single field,
        // which is skipped.
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), child);
    }
    QList<qint64> todo = children.values(pid);
    int count = 0;
    if (withRoot && kill(pid_t(pid), signal) == 0)
        ++count;
    // Breadth first: each process taken from the list adds its own children before it is
    // signalled. Those that have already gone make kill fail and are not counted.
    while (!todo.isEmpty()) {
        const qint64 next = todo.takeFirst();
        todo += children.values(next);
        if (kill(pid_t(next), signal) == 0)
            ++count;
    }
    return count;
}

int vexaFreezeProcessTree(qint64 pid, bool withRoot, bool frozen)
{
    return vexaSignalProcessTree(pid, withRoot, frozen ? SIGSTOP : SIGCONT);
}

VexaTestSshd::VexaTestSshd() = default;

VexaTestSshd::~VexaTestSshd()
{
    stop();
}

bool VexaTestSshd::start(QString *why)
{
    const QString dir = m_dir.path();
    for (const char *key : {"host_key", "client_key"}) {
        if (vexaRun(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "vexa-test", "-f",
                                                   m_dir.filePath(QLatin1String(key))}) != 0) {
            *why = QStringLiteral("ssh-keygen failed");
            return false;
        }
    }
    if (!QFile::copy(m_dir.filePath("client_key.pub"), m_dir.filePath("authorized_keys"))) {
        *why = QStringLiteral("no authorised key");
        return false;
    }
    // sshd started as root insists on its privilege-separation folder, which the service would create.
    if (geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd")))
        QDir().mkpath(QStringLiteral("/run/sshd"));
    // The configuration is written anew on every attempt, because m_port changes with each one.
    const bool started = vexaStartOnFreePort(m_process, &m_port, [&](QProcess &process) {
        QFile config(m_dir.filePath("sshd_config"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        QStringList lines{QStringLiteral("Port %1").arg(m_port),
                          QStringLiteral("ListenAddress 127.0.0.1"),
                          QStringLiteral("HostKey %1/host_key").arg(dir),
                          QStringLiteral("PidFile %1/sshd.pid").arg(dir),
                          QStringLiteral("AuthorizedKeysFile %1/authorized_keys").arg(dir),
                          QStringLiteral("StrictModes no"),
                          QStringLiteral("UsePAM no"),
                          QStringLiteral("PasswordAuthentication yes"),
                          QStringLiteral("KbdInteractiveAuthentication no"),
                          QStringLiteral("PubkeyAuthentication yes"),
                          QStringLiteral("PermitRootLogin yes"),
                          QStringLiteral("Subsystem sftp internal-sftp"),
                          QStringLiteral("LogLevel ERROR")};
        // The extra lines come first because sshd keeps the first value it reads for a keyword
        // such as PasswordAuthentication, so a test can override the defaults listed above.
        config.write((m_extra + lines).join(QLatin1Char('\n')).toUtf8() + '\n');
        config.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -D sshd stays in the foreground. Otherwise it would detach, the started process
        // would end, and the port wait would take that for a failed start; stop() and the session
        // functions would also hold the wrong process id.
        process.start(QStringLiteral("/usr/sbin/sshd"), {"-D", "-e", "-f", m_dir.filePath("sshd_config")});
        return true;
    });
    if (!started) {
        *why = QStringLiteral("sshd did not start");
        stop();
        return false;
    }
    return true;
}

void VexaTestSshd::stop()
{
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
}

int VexaTestSshd::freezeSessions(bool frozen)
{
    // The root is left out because it is the listener: the sessions are the processes below it.
    // The result is 0 when no server runs or nobody is connected.
    return m_process ? vexaFreezeProcessTree(m_process->processId(), false, frozen) : 0;
}

int VexaTestSshd::killSessions()
{
    return m_process ? vexaSignalProcessTree(m_process->processId(), false, SIGKILL) : 0;
}

QString VexaTestSshd::hostFingerprint() const
{
    QString output;
    vexaRun(QStringLiteral("ssh-keygen"), {"-l", "-E", "sha256", "-f", hostPublicKey()}, &output);
    // ssh-keygen prints size, fingerprint, comment and type, so for "256 SHA256:abc vexa-test
    // (ED25519)" the field at index 1 is "SHA256:abc".
    return output.section(QLatin1Char(' '), 1, 1);
}

VexaTestFtpd::~VexaTestFtpd()
{
    stop();
}

bool VexaTestFtpd::start(const QString &root, const QString &user, const QString &password, int mode, QString *why)
{
    const QString python = qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3"));
    const bool started = vexaStartOnFreePort(m_process, &m_port, [&](QProcess &process) {
        // Its log of every command would bury the test's own output.
        process.setStandardErrorFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        // The script takes its arguments by position: folder, port, user, password and the mode as
        // a number.
        process.start(python, {QStringLiteral(VEXA_SOURCE_DIR "/tests/deploy/support/ftpd.py"), root,
                               QString::number(m_port), user, password, QString::number(mode)});
        return true;
    });
    if (!started) {
        *why = QStringLiteral("pyftpdlib did not start");
        stop();
        return false;
    }
    return true;
}

int VexaTestFtpd::freeze(bool frozen)
{
    // The root is included here, unlike for sshd sessions, so the listening process is suspended
    // as well.
    return m_process ? vexaFreezeProcessTree(m_process->processId(), true, frozen) : 0;
}

void VexaTestFtpd::stop()
{
    if (m_process) {
        // SIGKILL also ends a server that freeze has suspended, whereas a SIGTERM would stay
        // pending until it was continued.
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }
}
