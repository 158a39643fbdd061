#pragma once
// Writing files so that a full disk is never taken for success and its message says why.
//
// Two habits of the toolkit's file classes lose a failed write: a write that fills the disk midway returns a
// short count and leaves the error unset (only the next write would say "No space left on device"), and
// QSaveFile::commit() flushes its last buffered bytes without looking at whether that flush failed, so it puts
// a truncated file in place and reports success; once it has failed, its error text reads "Unknown error". It
// also puts the file in place when the system refuses to sync it or reports a failure on close.
// VexaSaveFile is a QSaveFile without these habits; vexaWriteAll does the same for a plain QFile.

#include <QSaveFile>
#include <QString>

class QIODevice;

// Calls write(data + done, rest) until every byte is written or a call writes nothing: the call after a short
// count is the one that fails and sets the system's reason. Returns the bytes written.
template <typename Write> qint64 vexaWriteWhole(const char *data, qint64 bytes, Write write)
{
    qint64 done = 0;
    while (done < bytes) {
        const qint64 n = write(data + done, bytes - done);
        if (n <= 0)
            return done > 0 ? done : n;
        done += n;
    }
    return done;
}

// Writes all bytes to the device: false when they did not all go, with the device's errorString() naming why.
bool vexaWriteAll(QIODevice &device, const void *data, qint64 bytes);

// The device's reason for its last failure; a fixed text where the toolkit gives none.
QString vexaWriteReason(const QIODevice &device);

// Asks the file system whether it stored what was written to the open descriptor, as network, quota'd and failing
// volumes say only then: a sync (a refusal that only means this kind of file cannot be synced, EINVAL or EROFS,
// says nothing about its data) and the answer of a close, asked by closing a copy so that the descriptor stays
// open. 0, or the system's error number.
int vexaStoredOnDisk(int descriptor);

class VexaSaveFile : public QSaveFile {
    Q_OBJECT
public:
    explicit VexaSaveFile(const QString &name, QObject *parent = nullptr);
    ~VexaSaveFile() override;

    bool open(OpenMode mode) override;
    // A seek writes out the buffer first, and can meet the full disk as a write does.
    bool seek(qint64 pos) override;
    // Puts the file in place only when every write, the final flush, the sync and the close succeeded; otherwise
    // drops it and keeps the reason of the first failure as errorString(). Hides QSaveFile::commit(), which is
    // not virtual: use it through this type.
    bool commit();

protected:
    qint64 writeData(const char *data, qint64 len) override;

private:
    void keepReason();
    // Marks the file as not to be put in place, with the system's reason error (errno) when nothing said why yet.
    void refuse(int error);
    // Flushes, syncs and asks for the close's answer: true when the file system took every byte.
    bool stored();

    QString m_reason;
    bool m_refused = false;
};
