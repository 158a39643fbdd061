#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Servers that the deployment tests start on 127.0.0.1 with a free port and stop again; nothing else is
// ever contacted.

int vexaFreeLoopbackPort();
// True once the port on loopback accepts; false after timeoutMs, or at once when server is given and has ended.
bool vexaWaitForPort(int port, int timeoutMs, const QProcess *server = nullptr);
// Starts a server on a free loopback port, trying another one when the server cannot bind its own; launch starts
// the process with *port filled in. process holds the running server on success.
bool vexaStartOnFreePort(std::unique_ptr<QProcess> &process, int *port, const std::function<bool(QProcess &)> &launch);
QString vexaCurrentUserName();
// Runs a program, returns its exit code (-1 when it did not finish) and its merged output.
int vexaRun(const QString &program, const QStringList &arguments, QString *output = nullptr);
// Stops (SIGSTOP) or continues (SIGCONT) the process and, with its children, every process below it: a device
// that stops answering. The count of processes signalled.
int vexaFreezeProcessTree(qint64 pid, bool withRoot, bool frozen);
// Sends the signal to the process (when withRoot) and every process below it; the count of processes signalled.
int vexaSignalProcessTree(qint64 pid, bool withRoot, int signal);

// OpenSSH's sshd with a temporary host key and configuration, accepting the current user with a temporary key
// (and passwords, which only work when it runs as root).
class VexaTestSshd {
public:
    VexaTestSshd();
    ~VexaTestSshd();

    // Extra sshd_config lines, set before start.
    void addConfig(const QString &line) { m_extra << line; }
    bool start(QString *why);
    void stop();

    int port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    QString clientKey() const { return m_dir.filePath(QStringLiteral("client_key")); }
    QString hostPublicKey() const { return m_dir.filePath(QStringLiteral("host_key.pub")); }
    // "SHA256:..." of the host key, as ssh-keygen prints it.
    QString hostFingerprint() const;
    // Stops or continues the processes serving the connections made so far; the listener keeps running.
    int freezeSessions(bool frozen);
    // Kills the processes serving the connections made so far, as a connection that breaks; the listener stays.
    int killSessions();

private:
    QTemporaryDir m_dir;
    QStringList m_extra;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// python3-pyftpdlib serving a folder to one user.
class VexaTestFtpd {
public:
    // How the server lists: as it should, with hostile names added, stalling once the listing has begun, or
    // sending file contents slowly enough to be cut off in the middle.
    enum Mode { Plain = 0, Hostile = 1, StallListings = 2, SlowDownloads = 3 };
    ~VexaTestFtpd();
    bool start(const QString &root, const QString &user, const QString &password, int mode, QString *why);
    void stop();
    int port() const { return m_port; }
    // Stops or continues the whole server.
    int freeze(bool frozen);

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
