#pragma once

#include "platform/netkit/VexaKitObject.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

class VexaKitProgress;
class VexaKitTask;

// An FTP client over libcurl with a remote working directory of its own. libcurl keeps the control connection
// open between requests, so consecutive calls share one login. Plain FTP sends the password unencrypted; the
// client never repeats it in a report or a progress line.
class VexaFtpClient : public VexaKitObject {
public:
    struct Entry {
        QString name;
        bool isDirectory = false;
        qint64 size = -1;
    };

    VexaFtpClient();
    ~VexaFtpClient() override;

    void setProgress(VexaKitProgress *progress) { m_progress = progress; }
    VexaKitProgress *progress() const { return m_progress; }
    void setHostname(const QString &host) { m_host = host; }
    void setPort(int port) { m_port = port; }
    void setUsername(const QString &user) { m_user = user; }
    void setPassword(const QString &password) { m_password = password; }
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    // How long a request may go without a byte from the server before it ends with an error (default 60 s).
    void setIdleTimeout(int seconds) { m_idleTimeout = seconds; }

    // Reaches the server; the login's outcome is kept for loginAfterConnectOnly (libcurl logs in as part of
    // connecting).
    bool connectOnly();
    bool loginAfterConnectOnly();
    bool isConnected() const;
    void disconnect();

    // Relative directories are taken from the current one; the change holds only when the server accepts it.
    bool changeRemoteDir(const QString &directory);
    QString remoteDir() const;
    // The server's last reply line ("550 No such file or directory."), the password never included.
    QString lastReply() const;

    void setSyncMustMatch(const QString &patterns) { m_fileMatch = patterns; }
    void setSyncMustMatchDir(const QString &patterns) { m_dirMatch = patterns; }
    void setSyncCreateAllLocalDirs(bool create) { m_createAllDirs = create; }

    // A task whose result string is the listing of the current directory as XML: a root element whose
    // children are <dir>name</dir> and <file><name>name</name><size>bytes</size></file>. Only "*.*" or "*"
    // (everything) is understood as the pattern.
    VexaKitTask *getXmlDirListingAsync(const QString &pattern);
    // Downloads the tree under the current directory into the local folder; mode 1 (the only one) fetches the
    // files missing locally. Names that are not plain entry names are skipped.
    VexaKitTask *syncLocalTreeAsync(const QString &localRoot, int mode);
    QString syncedFiles() const;

    // Lists one directory (absolute or relative to the current one); false on a failure. A task's cancel ends
    // the listing.
    bool listDirectory(const QString &directory, QVector<Entry> &entries, VexaKitTask *task = nullptr);

    // What listDirectory makes of a server's answer: an MLSD body (false when it is not one) or a LIST body in the
    // "ls -l" form, with "." and ".." and every name that is not a plain entry name or holds a control character
    // left out (each of those is reported to progress, when given).
    static bool readListing(const QByteArray &body, bool mlsd, QVector<Entry> &entries, VexaKitProgress *progress);
    // The listing of getXmlDirListingAsync for the entries.
    static QString xmlListing(const QVector<Entry> &entries);

private:
    struct Transfer;
    bool perform(Transfer &transfer);
    bool ensureHandle();
    QByteArray urlFor(const QString &path, bool directory) const;
    QString resolve(const QString &path) const;
    bool syncDirectory(VexaKitTask &task, const QString &remoteDir, const QString &localDir, int depth);
    bool downloadFile(VexaKitTask &task, const QString &remotePath, const QString &localPath);
    static int debugCallback(void *handle, int type, char *data, size_t size, void *self);
    static size_t writeCallback(char *data, size_t size, size_t count, void *transfer);
    static int progressCallback(void *transfer, long long total, long long now, long long, long long);

    mutable QMutex m_lock;
    void *m_curl = nullptr;
    VexaKitProgress *m_progress = nullptr;
    QString m_host;
    int m_port = 21;
    QString m_user;
    QString m_password;
    int m_connectTimeout = 5;
    int m_idleTimeout = 60;
    std::atomic<bool> m_closing{false};
    bool m_connected = false;
    bool m_loggedIn = false;
    QString m_remoteDir;
    QString m_lastReply;
    QString m_fileMatch;
    QString m_dirMatch;
    bool m_createAllDirs = true;
    QStringList m_synced;
};
