/*
 * Reads counted data from a QDataStream without trusting the count: both readers take it, check it
 * against the bytes left and only then size their output. A failure is kept in the stream's
 * status, so later reads fail too.
 */
#include "platform/VexaStreamChecks.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QStringList>

bool vexaStreamHasRoom(QDataStream &s, qint64 count, qint64 elementBytes)
{
    if (s.status() != QDataStream::Ok)
        return false;
    const qint64 left = s.device() ? s.device()->bytesAvailable() : 0;
    // Dividing avoids the overflow that count * elementBytes could cause: with 10 bytes left and
    // 4-byte elements, 10 / 4 = 2, so a count of 3 is refused.
    if (count < 0 || (elementBytes > 0 && count > left / elementBytes)) {
        s.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

bool vexaReadStringList(QDataStream &s, QStringList &out)
{
    out.clear();
    quint32 n = 0;
    s >> n;
    // Every string takes at least its 4-byte length on the stream.
    if (!vexaStreamHasRoom(s, n, 4))
        return false;
    out.reserve(int(n));
    for (quint32 i = 0; i < n; ++i) {
        QString str;
        s >> str;
        if (s.status() != QDataStream::Ok) {
            out.clear();
            return false;
        }
        out.append(str);
    }
    return true;
}

bool vexaReadBytes(QDataStream &s, QByteArray &out)
{
    out = QByteArray();
    quint32 n = 0;
    s >> n;
    if (s.status() != QDataStream::Ok)
        return false;
    // Tested before the room check, which would take the null marker for a length of 4294967295.
    if (n == 0xFFFFFFFFu)
        return true;
    if (!vexaStreamHasRoom(s, qint64(n), 1))
        return false;
    out.resize(int(n));
    if (n > 0 && s.readRawData(out.data(), int(n)) != int(n)) {
        out = QByteArray();
        s.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}
