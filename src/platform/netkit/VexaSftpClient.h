#pragma once

#include "platform/netkit/VexaSshSession.h"

#include <QStringList>
#include <QVector>

#include <map>

struct sftp_attributes_struct;
struct sftp_session_struct;
struct sftp_dir_struct;

// One listed directory: the entries in the device's order, without "." and ".." and without names that are not
// plain entry names (a device cannot make the program look elsewhere through a name).
struct VexaSftpDir {
    struct Entry {
        QString fileName;
        bool isDirectory = false;
        bool isSymlink = false;
        qint64 size = -1;
    };
    QString openedPath;
    QVector<Entry> entries;
};

// File access over SFTP on an SSH connection of its own. Paths cross as UTF-8 (the device's file names are
// bytes; UTF-8 is what Linux devices use).
class VexaSftpClient : public VexaSshSession {
public:
    // The answers of fileExists.
    enum FileKind { Absent = 0, RegularFile = 1, Directory = 2, Symlink = 3, Special = 4, Failed = -1 };

    VexaSftpClient();
    ~VexaSftpClient() override;

    bool initializeSftp();
    // The SFTP status of the last request that failed since the last success (0 when it succeeded); a path that
    // fileExists finds absent is an answer, not a failure.
    int lastStatusCode() const;

    int fileExists(const QString &path, bool followLinks);
    // The target of a symbolic link as the device stores it; empty when the path is no link.
    QString readLink(const QString &path);
    qint64 fileSize64(const QString &path, bool followLinks);
    // The permission bits (07777), -1 on a failure.
    int filePermissions(const QString &path, bool followLinks);
    bool setPermissions(const QString &path, int permissions);

    // An open directory's handle text, empty on a failure.
    QString openDir(const QString &path);
    bool closeHandle(const QString &handle);
    // A task whose result object is a std::shared_ptr<VexaSftpDir>.
    VexaKitTask *readDirAsync(const QString &handle);
    // The same for a path: the directory is opened, read and closed by the task, and a link's entry is a
    // directory when what it leads to is one, so that nothing of the listing waits for the device on the
    // thread that asks for it.
    VexaKitTask *listDirectoryAsync(const QString &path);

    // Writes the local file to the remote path. A file already there is removed and the new one created
    // exclusively (owner-only), so that a link or file planted under that name in a shared folder is never
    // written through. The permission bits given are added to the written file's, in the task.
    VexaKitTask *uploadFileByNameAsync(const QString &remotePath, const QString &localPath, int addPermissions = 0);

    // Patterns of the synchronising download: ";"-separated wildcards that file names and directory names must
    // match; empty matches everything.
    void setSyncMustMatch(const QString &patterns) { m_fileMatch = patterns; }
    void setSyncMustMatchDir(const QString &patterns) { m_dirMatch = patterns; }
    // Whether remote directories from which nothing is downloaded still get a local directory.
    void setSyncCreateAllLocalDirs(bool create) { m_createAllDirs = create; }
    // Downloads the remote tree into the local folder. Mode 1 (the only one) fetches the files missing locally.
    // Names that are not plain entry names are skipped, so nothing is written outside the local folder.
    VexaKitTask *syncTreeDownloadAsync(const QString &remoteRoot, const QString &localRoot, int mode, bool recurse);
    // The local paths of the files the last synchronising download wrote, one a line.
    QString syncedFiles() const;

protected:
    void releaseSubsystems() override;

private:
    struct SyncRun;
    bool readEntries(VexaKitTask &task, const QString &handle, VexaSftpDir &listing);
    bool syncDirectory(SyncRun &run, const QString &remoteDir, const QString &localDir, int depth);
    bool downloadFile(SyncRun &run, const QString &remotePath, const QString &localPath);
    // Under lock(): the path's attributes (to be freed), or null with the failure recorded.
    sftp_attributes_struct *attributes(const QString &path, bool followLinks, const QString &method);
    void recordFailure(const QString &method, const QString &path);
    void recordSuccess();

    sftp_session_struct *m_sftp = nullptr;
    std::map<QString, sftp_dir_struct *> m_handles;
    int m_nextHandle = 1;
    int m_lastStatus = 0;
    QString m_fileMatch;
    QString m_dirMatch;
    bool m_createAllDirs = true;
    QStringList m_synced;
};
