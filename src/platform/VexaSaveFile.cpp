#include "platform/VexaSaveFile.h"

#include <QIODevice>

#include <cerrno>
#include <unistd.h>

namespace {

// What QIODevice::errorString() answers when nothing set a reason.
bool unexplained(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("Unknown error");
}

// A flush of the write buffer that wrote only part of it fails without a reason; flushing the rest meets the
// system's refusal, which sets one.
void surfaceReason(QIODevice &device)
{
    if (auto *file = qobject_cast<QFileDevice *>(&device))
        if (unexplained(file->errorString()))
            file->flush();
}

} // namespace

bool vexaWriteAll(QIODevice &device, const void *data, qint64 bytes)
{
    if (bytes <= 0)
        return true;
    return vexaWriteWhole(static_cast<const char *>(data), bytes,
                          [&device](const char *p, qint64 n) { return device.write(p, n); }) == bytes;
}

QString vexaWriteReason(const QIODevice &device)
{
    const QString text = device.errorString();
    return unexplained(text) ? QStringLiteral("the data could not be written") : text;
}

int vexaStoredOnDisk(int descriptor)
{
    if (::fdatasync(descriptor) != 0) {
        const int error = errno;
        if (error != EINVAL && error != EROFS)
            return error;
    }
    // Every close of a descriptor of the file asks what the file system could not store in the end.
    const int copy = ::dup(descriptor);
    if (copy < 0 || ::close(copy) != 0)
        return errno;
    return 0;
}

VexaSaveFile::VexaSaveFile(const QString &name, QObject *parent) : QSaveFile(name, parent) {}

VexaSaveFile::~VexaSaveFile() = default;

bool VexaSaveFile::open(OpenMode mode)
{
    m_reason.clear();
    m_refused = false;
    return QSaveFile::open(mode);
}

qint64 VexaSaveFile::writeData(const char *data, qint64 len)
{
    // Bytes after a refused write would follow a gap.
    if (m_refused)
        return -1;
    // The toolkit retries a short write at once and, when that retry fails, returns the short count and keeps no
    // reason (the system's is left in errno): a failure all the same, whatever a next call would do.
    int error = 0;
    bool shortWithReason = false;
    const qint64 done = vexaWriteWhole(data, len, [&](const char *p, qint64 n) -> qint64 {
        if (shortWithReason)
            return -1;
        errno = 0;
        const qint64 written = QSaveFile::writeData(p, n);
        error = errno;
        shortWithReason = written < n && error != 0;
        return written;
    });
    if (done < len)
        refuse(error);
    return done;
}

bool VexaSaveFile::seek(qint64 pos)
{
    // The flush in front of the seek meets the disk as a write does, and the same short write without a reason:
    // the system's reason is left in errno, while a second flush of the rest may well succeed and say nothing.
    errno = 0;
    if (QSaveFile::seek(pos))
        return true;
    const int error = errno;
    if (error == 0)
        surfaceReason(*this);
    refuse(error);
    return false;
}

void VexaSaveFile::keepReason()
{
    if (m_reason.isEmpty() && !unexplained(QSaveFile::errorString()))
        m_reason = QSaveFile::errorString();
}

void VexaSaveFile::refuse(int error)
{
    m_refused = true;
    if (m_reason.isEmpty() && error != 0)
        m_reason = qt_error_string(error);
    keepReason();
    if (!m_reason.isEmpty())
        setErrorString(m_reason);
}

bool VexaSaveFile::stored()
{
    errno = 0;
    if (!flush()) {
        const int error = errno;
        if (error == 0)
            surfaceReason(*this);
        refuse(error);
        return false;
    }
    // QSaveFile::commit() syncs and closes too, but puts the file in place whatever they answer: they are asked
    // now, while the commit can still be refused.
    if (const int error = vexaStoredOnDisk(int(handle()))) {
        refuse(error);
        return false;
    }
    return true;
}

bool VexaSaveFile::commit()
{
    if (!isOpen())
        return QSaveFile::commit();
    const bool whole = error() == NoError && !m_refused && stored();
    if (whole && QSaveFile::commit())
        return true;
    keepReason();
    if (isOpen()) {
        cancelWriting();
        QSaveFile::commit();
    }
    if (m_reason.isEmpty())
        m_reason = QStringLiteral("the data could not be written");
    // The toolkit clears the error text on close; the reason stays readable through any QIODevice pointer.
    setErrorString(m_reason);
    return false;
}
