#pragma once

#include "deploy/VexaSyncConnection.h"

#include <memory>

class VexaFtpClient;

// The device reached over plain FTP: listing and downloading only (no uploads, commands or scripts). The
// password crosses the network unencrypted, which connect says in the log; SFTP is the one to prefer.
class VexaSyncFTP : public VexaSyncConnection {
    Q_OBJECT

public:
    explicit VexaSyncFTP(QObject *parent = nullptr);
    // How long a request may go without a byte from the device before it fails (default 60 s); for the
    // connections made after it is set.
    void setIdleTimeout(int seconds) { m_idleTimeout = seconds; }
    ~VexaSyncFTP() override;

    VexaFtpClient *ftpClient() const { return m_ftp.get(); }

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
    VexaSyncTask *readDirectory(const QString &directory, const EntryHandler &handler) override;
    QString resolveLink(const QString &path) override;

    // The entries of a listing's XML in order: name and is-directory flag.
    static QList<QPair<QString, bool>> parseListing(const QString &xml);

protected:
    void percentDone(int percent, bool &abort) override;
    void progressInfo(const QString &name, const QString &value) override;

private:
    std::unique_ptr<VexaFtpClient> m_ftp;
    int m_idleTimeout = 60;
};
