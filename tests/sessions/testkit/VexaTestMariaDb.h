#pragma once
// A private MariaDB server for one test program or benchmark: a data folder made with mariadb-install-db in a
// temporary folder, mariadbd on a socket in that folder and on 127.0.0.1 with a free port, stopped at the end.
// It never contacts another address. Header-only so that the benchmarks can share it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

class VexaTestMariaDb {
public:
    // The account the tests give the database object; root stays reachable only over the socket.
    static QString user() { return QStringLiteral("vexa"); }
    static QString password() { return QStringLiteral("s3cret 'pw'"); }

    ~VexaTestMariaDb() { stop(); }

    // Empty when every program is installed; otherwise the names of those missing.
    static QString missingPrograms()
    {
        QStringList missing;
        for (const char *name : {"mariadb-install-db", "mariadbd", "mariadb"})
            if (program(QLatin1String(name)).isEmpty())
                missing << QLatin1String(name);
        return missing.join(QStringLiteral(", "));
    }

    // Installs a data folder, starts the server and creates the test account. False with the reason.
    bool start(QString *error)
    {
        if (!m_dir.isValid())
            return fail(error, QStringLiteral("no temporary folder"));
        QProcess install;
        // Temporary tables go to a folder of this server's own: their names carry only the process id, which
        // servers in separate process namespaces may share while /tmp is common to them.
        QDir().mkpath(tmpDir());
        QStringList args = {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dataDir(),
                            QStringLiteral("--tmpdir=") + tmpDir(),
                            QStringLiteral("--auth-root-authentication-method=normal"),
                            QStringLiteral("--skip-test-db")};
        if (geteuid() == 0)
            args << QStringLiteral("--user=root");
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(program(QStringLiteral("mariadb-install-db")), args);
        if (!install.waitForFinished(120000) || install.exitCode() != 0)
            return fail(error,
                        QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAll()));
        // The port is free only when it is probed: another program on the machine may take it before the server
        // binds it, and then the server stops at once; a fresh port is tried then.
        bool launched = false;
        for (int attempt = 0; attempt < 5 && !launched; ++attempt) {
            m_port = freePort();
            QFile::remove(m_dir.filePath(QStringLiteral("error.log")));
            launched = launch(error, false);
            if (!launched && !errorLog().contains(QLatin1String("Address already in use")))
                return false;
        }
        if (!launched)
            return false;
        const QString grant = QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%2'; "
                                             "GRANT ALL PRIVILEGES ON *.* TO '%1'@'127.0.0.1';")
                                  .arg(user(), QString(password()).replace(QLatin1String("'"), QLatin1String("''")));
        QString out;
        if (!client(grant, &out))
            return fail(error, QStringLiteral("creating the test account failed: ") + out);
        return true;
    }

    // Starts the server again on the same data folder and port (after stop or crash).
    bool restart(QString *error) { return launch(error, true); }

    // The server goes silent as a hung one does: the system still takes its connections, nothing answers.
    // Returns once every thread of the server has stopped: a thread that has not yet taken the signal on a
    // loaded machine would still answer the query sent right after.
    void pause()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        const pid_t pid = pid_t(m_server.processId());
        ::kill(pid, SIGSTOP);
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (int attempt = 0; attempt < 400; ++attempt) {
            bool allStopped = true;
            for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
                if (!stat.open(QIODevice::ReadOnly))
                    continue; // a thread that ended
                const QByteArray line = stat.readAll();
                // The state follows the parenthesised command name, which may itself hold blanks.
                const int close = line.lastIndexOf(')');
                if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
                    allStopped = false;
            }
            if (allStopped)
                return;
            QThread::msleep(5);
        }
    }
    void resume()
    {
        if (m_server.state() != QProcess::NotRunning)
            ::kill(pid_t(m_server.processId()), SIGCONT);
    }

    // A clean shutdown.
    void stop()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        resume();
        m_server.terminate();
        if (!m_server.waitForFinished(60000)) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }

    // The server dies as in a power cut: nothing is flushed or closed.
    void crash()
    {
        m_server.kill();
        m_server.waitForFinished(10000);
    }

    int port() const { return m_port; }
    QString socketPath() const { return m_dir.filePath(QStringLiteral("mysqld.sock")); }

    // Runs statements with the mariadb client as root over the socket, in batch mode without column names and
    // without escaping; true when the client succeeded. out receives its output (or its errors).
    bool client(const QString &sql, QString *out, const QString &database = QString()) const
    {
        QProcess p;
        QStringList args = {QStringLiteral("--no-defaults"),
                            QStringLiteral("--socket=") + socketPath(),
                            QStringLiteral("--user=root"),
                            QStringLiteral("--default-character-set=utf8mb4"),
                            QStringLiteral("-N"),
                            QStringLiteral("-B"),
                            QStringLiteral("-r"),
                            QStringLiteral("-e"),
                            sql};
        if (!database.isEmpty())
            args << database;
        p.start(program(QStringLiteral("mariadb")), args);
        const bool finished = p.waitForFinished(60000);
        const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(p.readAllStandardError());
        const bool ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (out)
            *out = ok ? stdOut : stdErr + stdOut;
        return ok;
    }

    static QString program(const QString &name)
    {
        QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(
                name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin")});
        return path;
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    QString tmpDir() const { return m_dir.filePath(QStringLiteral("tmp")); }

    static bool fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }

    static int freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
        return probe.serverPort();
    }

    bool launch(QString *error, bool portMayBeHeld)
    {
        QStringList args = {QStringLiteral("--no-defaults"),
                            QStringLiteral("--datadir=") + dataDir(),
                            QStringLiteral("--tmpdir=") + tmpDir(),
                            QStringLiteral("--socket=") + socketPath(),
                            QStringLiteral("--port=%1").arg(m_port),
                            QStringLiteral("--bind-address=127.0.0.1"),
                            QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mysqld.pid")),
                            QStringLiteral("--log-error=") + m_dir.filePath(QStringLiteral("error.log")),
                            QStringLiteral("--skip-name-resolve"),
                            QStringLiteral("--character-set-server=utf8mb4"),
                            QStringLiteral("--collation-server=utf8mb4_general_ci"),
                            QStringLiteral("--innodb-buffer-pool-size=32M"),
                            QStringLiteral("--skip-log-bin")};
        // After a crash the old server's connections may hold the port a moment longer.
        if (portMayBeHeld)
            args << QStringLiteral("--port-open-timeout=30");
        if (geteuid() == 0)
            args << QStringLiteral("--user=root");
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(program(QStringLiteral("mariadbd")), args);
        if (!m_server.waitForStarted(30000))
            return fail(error, QStringLiteral("mariadbd did not start"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            if (m_server.state() == QProcess::NotRunning)
                return fail(error, QStringLiteral("mariadbd stopped: ") + errorLog());
            if (client(QStringLiteral("SELECT 1"), nullptr))
                return true;
            QThread::msleep(200);
        }
        return fail(error, QStringLiteral("mariadbd did not answer: ") + errorLog());
    }

    QString errorLog() const
    {
        QFile log(m_dir.filePath(QStringLiteral("error.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString();
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/vexa-mariadb-XXXXXX")};
    QProcess m_server;
    int m_port = 0;
};

// In a test function: skips it where the server programs are missing, and only there. Where they are installed, a
// server that does not come up (a full or slow disk) is the test's failure, told where the test starts it, so that
// no check that needs the server passes unrun.
#define VEXA_SKIP_WITHOUT_MARIADB()                                                                                    \
    do {                                                                                                               \
        const QString vexaMissingPrograms = VexaTestMariaDb::missingPrograms();                                        \
        if (!vexaMissingPrograms.isEmpty())                                                                            \
            QSKIP(qPrintable(QStringLiteral("MariaDB server programs not installed: ") + vexaMissingPrograms));        \
    } while (false)
