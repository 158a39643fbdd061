#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Servers that the deployment tests start on 127.0.0.1 with a free port and stop again; nothing else is
// ever contacted.

int vexaFreeLoopbackPort();
bool vexaWaitForPort(int port, int timeoutMs);
QString vexaCurrentUserName();
// Runs a program, returns its exit code (-1 when it did not finish) and its merged output.
int vexaRun(const QString &program, const QStringList &arguments, QString *output = nullptr);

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

private:
    QTemporaryDir m_dir;
    QStringList m_extra;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// python3-pyftpdlib serving a folder to one user.
class VexaTestFtpd {
public:
    ~VexaTestFtpd();
    bool start(const QString &root, const QString &user, const QString &password, bool hostile, QString *why);
    void stop();
    int port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
