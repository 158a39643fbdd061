#pragma once
// The outer layer of a project file: the body bytes, optionally compressed, protected by a CRC-16 or a SHA-1
// digest of what is stored, and scrambled with a 64-bit key behind the prefix "VEXA01" and a flags byte.
// The scramble is obfuscation against casual reading and editing, not encryption, and the unkeyed checksum or
// digest only detects accidental damage. Created on the stack for each open, save or export.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QIODevice;
class QSettings;

enum VexaCompressionMode : int { VexaCompressionAuto = 0, VexaCompressionAlways = 1, VexaCompressionNever = 2 };
enum VexaProtectionMode : int { VexaProtectionNone = 0, VexaProtectionChecksum = 1, VexaProtectionDigest = 2 };
enum VexaContainerFlags : int { VexaFlagCompressed = 1, VexaFlagChecksum = 2, VexaFlagDigest = 4 };
enum VexaContainerError : int {
    VexaContainerOk = 0,
    VexaContainerNoKey = 1,
    VexaContainerUnknownHeader = 2,
    VexaContainerCheckFailed = 4
};

class VexaContainer : public QObject {
    Q_OBJECT
public:
    VexaContainer(quint64 key, QObject *parent = nullptr);

    // The key of project files: the setting security/projectContainerKey (16 hex digits) when it holds one,
    // otherwise the program's built-in key, so files written before the setting existed still open.
    static quint64 projectKey(QSettings &settings);
    static quint64 defaultProjectKey();

    void setCompressionMode(int mode) { m_compressionMode = mode; }
    void setProtectionMode(int mode) { m_protectionMode = mode; }
    int compressionMode() const { return m_compressionMode; }
    int protectionMode() const { return m_protectionMode; }

    // The container bytes; empty with status 1 when there is no key.
    QByteArray encode(const QByteArray &body);
    // The same container, written to sink (which must allow seeking back to its start) while writeBody produces
    // the body: with compression "always" or "never" and a digest or no check, neither the body nor the stored
    // bytes are held in memory as a whole; other modes build the body in memory first. writeBody must write
    // exactly bodySize bytes to the device it is given and return whether it succeeded. Returns true, or false
    // with writeError() set (status 1 as well when there is no key); sink then holds a partial container.
    bool encodeTo(QIODevice &sink, qint64 bodySize, const std::function<bool(QIODevice &body)> &writeBody);
    QString writeError() const { return m_writeError; }
    // The body bytes; empty on failure with the status set (1 no key, 2 unknown header, 4 check failed or a
    // payload that does not uncompress). An input of 1 or 2 bytes gives an empty result and leaves the status.
    QByteArray decode(const QByteArray &file);
    int lastError() const { return m_lastError; }

signals:
    void progressChanged(QString text, int i);

public slots:
    void setProgress(QString text, int i);

private:
    quint64 m_key;
    QVector<char> m_keyParts;
    int m_compressionMode = VexaCompressionAuto;
    int m_protectionMode = VexaProtectionChecksum;
    int m_lastError = VexaContainerOk;
    QString m_writeError;
};
