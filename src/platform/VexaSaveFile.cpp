#include "platform/VexaSaveFile.h"

#include <QIODevice>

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

VexaSaveFile::VexaSaveFile(const QString &name, QObject *parent) : QSaveFile(name, parent) {}

VexaSaveFile::~VexaSaveFile() = default;

bool VexaSaveFile::open(OpenMode mode)
{
    m_reason.clear();
    return QSaveFile::open(mode);
}

qint64 VexaSaveFile::writeData(const char *data, qint64 len)
{
    const qint64 done =
        vexaWriteWhole(data, len, [this](const char *p, qint64 n) { return QSaveFile::writeData(p, n); });
    if (done < len)
        keepReason();
    return done;
}

bool VexaSaveFile::seek(qint64 pos)
{
    if (QSaveFile::seek(pos))
        return true;
    surfaceReason(*this);
    keepReason();
    return false;
}

void VexaSaveFile::keepReason()
{
    if (m_reason.isEmpty() && !unexplained(QSaveFile::errorString()))
        m_reason = QSaveFile::errorString();
}

bool VexaSaveFile::commit()
{
    if (!isOpen())
        return QSaveFile::commit();
    const bool flushed = error() == NoError && (flush() || (surfaceReason(*this), false));
    if (flushed && QSaveFile::commit())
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
