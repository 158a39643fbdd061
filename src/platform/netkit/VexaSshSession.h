#pragma once

#include "platform/netkit/VexaKitObject.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

struct ssh_session_struct;
struct ssh_channel_struct;
class VexaKitProgress;
class VexaKitTask;

// The device's host key as shown to the user before it is trusted for the first time.
struct VexaHostKeyInfo {
    QString host;
    int port = 0;
    QString keyType;
    // "SHA256:" and the unpadded Base64 of the key's SHA-256 hash, as OpenSSH prints it.
    QString fingerprint;
    QString knownHostsFile;
};

// Asked on the thread that connects when the device's key is not known yet; true trusts and remembers it.
using VexaHostKeyAcceptor = std::function<bool(const VexaHostKeyInfo &key)>;

// One SSH connection (libssh) with command channels. The host key is always verified against a known-hosts
// file: a known key passes, a changed key fails the connection, and an unknown key passes only when the
// acceptor says so (without one it fails). Calls are serialised by one lock, so the graphical thread and a task
// thread may share the connection, never both inside libssh at once.
//
// libssh's requests wait for their answer without end (its own time-out only ends one read, which it then
// repeats), so every exchange with the device is watched: one that has waited the operation time-out closes
// the connection's socket, which ends the waiting call with an error, and the connection stays closed. Waiting
// for a command's output is not such an exchange; the task's cancel ends it.
class VexaSshSession : public VexaKitObject {
public:
    VexaSshSession();
    ~VexaSshSession() override;

    void setProgress(VexaKitProgress *progress) { m_progress = progress; }
    VexaKitProgress *progress() const { return m_progress; }
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    // How long one exchange with the connected device may wait for it (default 60 s).
    void setOperationTimeoutMs(int ms) { m_operationTimeoutMs = ms; }
    int operationTimeoutMs() const { return m_operationTimeoutMs; }
    // Whether an exchange waited past the time-out, so that the connection was closed.
    bool deviceStopped() const;
    // Closes the socket under an exchange that is waiting now, so that it ends at once; the connection is lost.
    void abortExchanges();
    void setKnownHostsFile(const QString &file) { m_knownHostsFile = file; }
    QString knownHostsFile() const { return m_knownHostsFile; }
    void setHostKeyAcceptor(VexaHostKeyAcceptor acceptor) { m_acceptor = std::move(acceptor); }

    // Opens the connection and verifies the host key.
    bool connect(const QString &host, int port);
    // Whether the last connect failed because the host key was changed or not accepted.
    bool hostKeyRejected() const { return m_hostKeyRejected; }
    // Password authentication, falling back to keyboard-interactive with the same password.
    bool authenticatePassword(const QString &user, const QString &password);
    // Authentication with a private key file (OpenSSH format, without passphrase).
    bool authenticatePublicKey(const QString &user, const QString &keyFile);
    bool isConnected() const;
    void disconnect();

    // A task whose integer result is the number of a newly opened session channel.
    VexaKitTask *openSessionChannelAsync();
    bool sendReqExec(int channel, const QString &command);
    bool channelSendString(int channel, const QByteArray &text);
    // Waits for output (standard output and error together) and keeps it; the number of bytes received, 0 at
    // the end of the output, -1 on a failure or when abort was set.
    int channelRead(int channel, const std::atomic<bool> *abort = nullptr);
    // Reads until the output ends; the number of bytes received by this call, -1 on a failure.
    int channelReceiveToClose(int channel, const std::atomic<bool> *abort = nullptr);
    // The bytes kept so far, handed over and forgotten.
    QByteArray takeReceivedBytes(int channel);
    int receivedNumBytes(int channel) const;
    // Whether the command reported an exit status (a command ended by a signal does not).
    bool channelReceivedExitStatus(int channel);
    int channelExitStatus(int channel);
    void channelRelease(int channel);

protected:
    // The lock with the watch of one exchange with the device; unlock and relock end and begin it, and renew
    // gives a long exchange (a directory of many entries) the whole time-out again.
    class Exchange {
    public:
        explicit Exchange(const VexaSshSession &session);
        ~Exchange();
        Exchange(const Exchange &) = delete;
        Exchange &operator=(const Exchange &) = delete;
        void unlock();
        void relock();
        void renew();

    private:
        const VexaSshSession &m_session;
        QMutexLocker m_locker;
        bool m_watched = true;
    };

    // Under lock(): the libssh session, or null when not connected.
    ssh_session_struct *session() const { return m_session; }
    QRecursiveMutex &lock() const { return m_lock; }
    // The libssh error of the session as text.
    QString sessionError() const;
    virtual void releaseSubsystems() {}

private:
    struct Watchdog;
    bool verifyHostKey(const QString &host, int port);
    void freeSession();
    void beginExchange() const;
    void endExchange() const;
    void renewExchange() const;

    struct Channel {
        ssh_channel_struct *channel = nullptr;
        QByteArray received;
        int exitStatus = -1;
        bool exitStatusRead = false;
    };

    mutable QRecursiveMutex m_lock;
    ssh_session_struct *m_session = nullptr;
    VexaKitProgress *m_progress = nullptr;
    int m_connectTimeoutMs = 5000;
    int m_operationTimeoutMs = 60000;
    std::unique_ptr<Watchdog> m_watchdog;
    QString m_knownHostsFile;
    VexaHostKeyAcceptor m_acceptor;
    std::map<int, Channel> m_channels;
    int m_nextChannel = 1;
    bool m_hostKeyRejected = false;
};
