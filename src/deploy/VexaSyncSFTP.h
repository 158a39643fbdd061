#pragma once

#include "deploy/VexaSyncConnection.h"

#include <atomic>
#include <memory>

class VexaHostKeyQuestion;
class VexaSftpClient;
class VexaSshSession;

// The device reached over SFTP for files and over a second SSH connection for commands and the device script.
// When only the SSH login fails, listing and downloading still work; commands then cannot start.
class VexaSyncSFTP : public VexaSyncConnection {
    Q_OBJECT

public:
    explicit VexaSyncSFTP(QObject *parent = nullptr);
    ~VexaSyncSFTP() override;

    // "known_hosts" beside the settings file (the application's iniPath), else in the application-data folder.
    static QString defaultKnownHostsFile();
    void setKnownHostsFile(const QString &file) { m_knownHostsFile = file; }
    QString knownHostsFile() const { return m_knownHostsFile; }
    // Asked on the graphical thread during connect when the device's key is new (not owned).
    void setHostKeyQuestion(VexaHostKeyQuestion *question) { m_question = question; }
    // How long one exchange with the device may wait for it before the connection is closed (default 60 s);
    // for the connections made after it is set.
    void setOperationTimeoutMs(int ms) { m_operationTimeoutMs = ms; }
    // Logs in with this private key instead of the password; the password is still kept for sudo.
    void setPrivateKeyFile(const QString &file) { m_privateKeyFile = file; }

    // One word for the device's POSIX shell, whatever the text holds.
    static QString shellQuote(const QString &word);

    VexaSftpClient *sftpClient() const { return m_sftp.get(); }
    VexaSshSession *sshClient() const { return m_ssh.get(); }

    bool isDirectory(const QString &path) override;
    VexaKitObject *kitObject() override;
    int downloadedFileCount() override;
    int checkError() override;

    bool connect(const QString &hostname, int port, const QString &username, const QString &password) override;
    void disconnect() override;
    bool changeDirectory(const QString &directory) override;
    VexaSyncTask *downloadFiles(const QString &remote, const QString &local, const QString &directoryFilter,
                                const QString &fileFilter) override;
    using VexaSyncConnection::uploadFile;
    VexaSyncTask *uploadFile(const QString &file, int permissions) override;
    VexaSyncTask *executeCommand(const QString &command) override;
    using VexaSyncConnection::executeScript;
    VexaSyncTask *executeScript(const QString &file, const QStringList &arguments,
                                const VexaRetryFunction &retry) override;
    VexaSyncTask *readDirectory(const QString &directory, const EntryHandler &handler) override;
    QString resolveLink(const QString &path) override;

protected:
    void percentDone(int percent, bool &abort) override;
    void progressInfo(const QString &name, const QString &value) override;
    void taskCompleted(VexaKitTask &kitTask) override;

private:
    bool prepareSession(VexaSshSession &session);
    VexaSyncTask *commandTask(const QString &command, const QString &scriptPath, bool asRoot);
    bool runCommand(VexaSyncTask *task, const QString &command, const QString &scriptPath, bool asRoot);
    void handleOutputLine(QString line, const QString &secret);

    std::unique_ptr<VexaSftpClient> m_sftp;
    std::unique_ptr<VexaSshSession> m_ssh;
    std::atomic<qint64> m_currentFileSize{0};
    std::atomic<qint64> m_sizeSum{0};
    QString m_password;
    QString m_knownHostsFile;
    QString m_privateKeyFile;
    VexaHostKeyQuestion *m_question = nullptr;
    int m_operationTimeoutMs = 60000;
};
