#pragma once
// The deployment panel ("Sync"): signs in to one remote device over SFTP or FTP, browses and filters its folders,
// downloads the chosen folders into the local data folder, and on its Runtime tab lists the run-times installed
// on the device, installs one from a tarball and makes another the active one through the device script.
//
// Every remote operation runs off the graphical thread: transfers, listings and script runs as tasks of the
// connection's queue, and the few operations the connection offers only as calls (connect, entering a folder,
// asking whether a path is a folder) on a thread of their own while the panel keeps its events running with its
// controls disabled. Questions (unknown host keys, repairs on the device) go through the prompt service.

#include "deploy/VexaSyncConnection.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QStandardItem;
class QStandardItemModel;
class VexaPasswordCipher;
class VexaPromptService;
class VexaSyncTask;

namespace Ui {
class VexaSyncWidget;
}

class VexaSyncWidget : public QWidget {
    Q_OBJECT

public:
    // The exit-status bits of the device script.
    enum CheckStatus {
        OK = 0,
        DOES_NOT_EXIST = 1,
        REQUIRES_ROOT = 2,
        LITTLE_SPACE = 4,
        INVALID_PATH = 8,
        NO_LINK = 16,
        NOT_LINK = 32,
        ERROR = 192
    };

    explicit VexaSyncWidget(QWidget *parent = nullptr);
    ~VexaSyncWidget() override;

    // The window's password cipher (not owned): the stored password is read and written only through it; without
    // one no password is stored or restored.
    void setPasswordCipher(const VexaPasswordCipher *cipher);
    // Every question of the panel; without one, questions are answered "No" and unknown host keys refused.
    void setPromptService(VexaPromptService *prompts) { m_prompts = prompts; }
    // Where the host keys of devices are remembered (default: beside the settings file).
    void setKnownHostsFile(const QString &file) { m_knownHostsFile = file; }
    // Runs on each new connection before it connects (tests give it their client key).
    std::function<void(VexaSyncConnection *)> configureConnection;

    VexaSyncConnection *connection() const { return m_connection; }
    Ui::VexaSyncWidget *form() const { return ui.get(); }
    QStandardItemModel *fileModel() const { return m_fileModel; }
    QString scriptPath() const { return m_scriptPath; }
    // True while no task runs and none is queued.
    bool isIdle() const;

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void localPathChanged(QString path);
    void reconnect();

public slots:
    void setLocalPath(QString path);
    void updateControls();
    void connectToRemote();
    void disconnectFromRemote();
    void reconnectToRemote();
    bool autoConnect();
    void taskProgressChanged(int progress);
    void taskStarted(VexaSyncTask *task);
    void taskFinished(VexaSyncTask *task);
    void statusChanged(QString status);
    void currentFileChanged(QString file);
    void browseLocalDirectory();
    void browseRemoteDirectory(QString entry);
    void refreshFileList();
    void addEntryToFileList(QString file, bool isDirectory);
    void downloadFiles();
    void filterFiles();
    void filterItem(QStandardItem *item);
    void refreshRuntimeList();
    void addEntryToRuntimeList(QString version, QString directory, bool isCurrent);
    void runtimeSelectionChanged();
    void uploadScript(QString file, VexaRetryFunction retry);
    void installRuntime();
    void installRuntime(QString tarball, int lastTry);
    void linkRuntime();
    void linkRuntime(QString directory, int lastTry);
    void sendMessage(QString message);
    void sendError(QString message, VexaKitObject *kitObject);
    void sendError(QString message);

private:
    class HostKeyQuestion;

    // Runs a call of the connection on a thread of its own; the panel's events keep running meanwhile.
    bool offThread(const std::function<bool()> &call);
    bool remoteIsDirectory(const QString &path);
    bool runtimeAvailable();
    QStringList scriptCall(int status, const QString &action, const QStringList &arguments) const;
    VexaSyncTask *scriptTask(int status, const QString &action, const QStringList &arguments,
                             const VexaRetryFunction &retry = VexaRetryFunction());
    void installDecision(VexaSyncTask *check, int lastTry);
    void finishInstall(VexaSyncTask *upload);
    void linkDecision(VexaSyncTask *check, int lastTry);
    // The check's exit status, or -1 after the message when the script gave none.
    int checkResult(VexaSyncTask *check);
    // Offers to move the link's directory aside and queues that repair, which then runs again.
    void solveNotLink(int status, const char *property, const QString &value, const std::function<void()> &again);
    // The new name for the link's directory; empty when cancelled.
    QString askRename();
    // A critical message box, with Yes and No when yesNo (else OK); true for Yes. Without prompts: false.
    bool ask(const QString &title, const QString &text, bool yesNo);
    void clearFileModel();
    void clearRuntimeTable();
    void setBusy(bool busy, int value = 0);
    void showProgressText(const QString &text);
    static QString settingsPath();

    std::unique_ptr<Ui::VexaSyncWidget> ui;
    VexaSyncConnection *m_connection = nullptr;
    QString m_scriptPath;
    QString m_runtimeRoot;
    QString m_runtimeLink;
    bool m_support = false;
    QStringList m_scriptArguments;
    QString m_lastRemotePath;
    const VexaPasswordCipher *m_cipher = nullptr;
    VexaPromptService *m_prompts = nullptr;
    std::unique_ptr<HostKeyQuestion> m_hostKeys;
    QString m_knownHostsFile;
    bool m_quiet = false;
    QList<QRegularExpression> m_filters;
    QStandardItemModel *m_fileModel = nullptr;
};
