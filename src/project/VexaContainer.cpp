#include "project/VexaContainer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSettings>
#include <QtDebug>
#include <QtEndian>
#include <QtGlobal>

#include <zlib.h>

#include <climits>
#include <cstring>

namespace {

const char kPrefix[] = "VEXA01";
const int kPrefixSize = 6;
const int kHeaderSize = 7;
const int kDigestSize = 20;
const int kChecksumSize = 2;
// Deflate cannot expand data by more than this factor, so a stated length beyond it marks a damaged payload
// before anything is allocated for it.
const qint64 kMaxInflateRatio = 1032;

// Built-in key; the setting security/projectContainerKey replaces it.
const quint64 kDefaultProjectKey = Q_UINT64_C(0x5A17C3E98D24B06F);

void scramble(char *block, qint64 n, const char *k)
{
    unsigned char prev = 0;
    auto *b = reinterpret_cast<unsigned char *>(block);
    for (qint64 i = 0; i < n; ++i) {
        prev = static_cast<unsigned char>(b[i] ^ static_cast<unsigned char>(k[i & 7]) ^ prev);
        b[i] = prev;
    }
}

void unscramble(char *block, qint64 n, const char *k)
{
    unsigned char prev = 0;
    auto *b = reinterpret_cast<unsigned char *>(block);
    for (qint64 i = 0; i < n; ++i) {
        const unsigned char c = b[i];
        b[i] = static_cast<unsigned char>(c ^ static_cast<unsigned char>(k[i & 7]) ^ prev);
        prev = c;
    }
}

int toolkitRandom()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qrand();
    QT_WARNING_POP
}

void toolkitSeed(uint seed)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(seed);
    QT_WARNING_POP
}

// The form Qt's qCompress writes (uint32 big-endian length of the data, then a zlib stream), written straight
// into out at offset; returns the stored size or -1.
qint64 compressInto(const QByteArray &body, int level, QByteArray &out, qint64 offset)
{
    const uLong n = uLong(body.size());
    if (n == 0) {
        out.resize(int(offset + 4));
        std::memset(out.data() + offset, 0, 4);
        return 4;
    }
    uLongf bound = compressBound(n);
    out.resize(int(offset + 4 + qint64(bound)));
    uchar *dst = reinterpret_cast<uchar *>(out.data() + offset);
    qToBigEndian<quint32>(quint32(n), dst);
    if (compress2(dst + 4, &bound, reinterpret_cast<const Bytef *>(body.constData()), n, level) != Z_OK)
        return -1;
    out.resize(int(offset + 4 + qint64(bound)));
    return 4 + qint64(bound);
}

// Inflates a payload of the qCompress form; false for one that states an impossible length, is short, or does
// not give exactly the stated number of bytes.
bool uncompressPayload(const char *data, qint64 size, QByteArray &out)
{
    if (size < 4)
        return false;
    const quint32 expected = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data));
    if (expected == 0) {
        out.clear();
        return size == 4;
    }
    if (qint64(expected) > (size - 4) * kMaxInflateRatio || qint64(expected) > qint64(INT_MAX) - 64)
        return false;
    out.resize(int(expected));
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + 4));
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(expected);
    qint64 left = size - 4;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (zs.avail_in == 0) {
            const uInt chunk = uInt(qMin<qint64>(left, 1 << 30));
            zs.avail_in = chunk;
            left -= chunk;
        }
        rc = inflate(&zs, Z_FINISH);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left > 0)
            rc = Z_OK;
    }
    const bool whole = rc == Z_STREAM_END && zs.total_out == expected;
    inflateEnd(&zs);
    if (!whole)
        out.clear();
    return whole;
}

} // namespace

VexaContainer::VexaContainer(quint64 key, QObject *parent) : QObject(parent), m_key(key)
{
    toolkitSeed(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
    // A zero key is no key at all: encode and decode then refuse with status 1.
    if (m_key != 0) {
        m_keyParts.resize(8);
        for (int i = 0; i < 8; ++i)
            m_keyParts[i] = char((m_key >> (8 * i)) & 0xFF);
    }
}

quint64 VexaContainer::defaultProjectKey()
{
    return kDefaultProjectKey;
}

quint64 VexaContainer::projectKey(QSettings &settings)
{
    const QString text = settings.value(QStringLiteral("security/projectContainerKey")).toString().trimmed();
    bool ok = false;
    const quint64 key = text.toULongLong(&ok, 16);
    return ok && key != 0 ? key : kDefaultProjectKey;
}

void VexaContainer::setProgress(QString text, int i)
{
    emit progressChanged(text, i);
}

QByteArray VexaContainer::encode(const QByteArray &body)
{
    if (m_keyParts.size() != 8) {
        qWarning("No key set.");
        m_lastError = VexaContainerNoKey;
        return QByteArray();
    }
    int flags = 0;
    int integritySize = 0;
    if (m_protectionMode == VexaProtectionChecksum) {
        flags |= VexaFlagChecksum;
        integritySize = kChecksumSize;
    } else if (m_protectionMode == VexaProtectionDigest) {
        flags |= VexaFlagDigest;
        integritySize = kDigestSize;
    }
    const qint64 payloadAt = kHeaderSize + 1 + integritySize;

    // The result is built in one buffer: prefix, flags, random byte, integrity field, payload.
    QByteArray out;
    qint64 payloadSize = -1;
    if (m_compressionMode == VexaCompressionAlways || m_compressionMode == VexaCompressionAuto) {
        payloadSize = compressInto(body, m_compressionMode == VexaCompressionAlways ? 3 : 9, out, payloadAt);
        if (payloadSize >= 0 && (m_compressionMode == VexaCompressionAlways || payloadSize < body.size()))
            flags |= VexaFlagCompressed;
        else
            payloadSize = -1;
    }
    if (payloadSize < 0) {
        out.resize(int(payloadAt + body.size()));
        if (!body.isEmpty())
            std::memcpy(out.data() + payloadAt, body.constData(), size_t(body.size()));
        payloadSize = body.size();
    }
    emit progressChanged(QStringLiteral("Saving project..."), 30);

    const char *payload = out.constData() + payloadAt;
    if (flags & VexaFlagChecksum) {
        const quint16 sum = qChecksum(payload, uint(payloadSize));
        qToBigEndian<quint16>(sum, reinterpret_cast<uchar *>(out.data() + kHeaderSize + 1));
    } else if (flags & VexaFlagDigest) {
        QCryptographicHash sha(QCryptographicHash::Sha1);
        sha.addData(payload, int(payloadSize));
        const QByteArray digest = sha.result();
        std::memcpy(out.data() + kHeaderSize + 1, digest.constData(), kDigestSize);
    }
    emit progressChanged(QStringLiteral("Saving project..."), 40);

    std::memcpy(out.data(), kPrefix, kPrefixSize);
    out[kPrefixSize] = char(flags);
    out[kHeaderSize] = char(toolkitRandom() & 0xFF);
    scramble(out.data() + kHeaderSize, out.size() - kHeaderSize, m_keyParts.constData());
    emit progressChanged(QStringLiteral("Saving project..."), 80);
    m_lastError = VexaContainerOk;
    return out;
}

QByteArray VexaContainer::decode(const QByteArray &file)
{
    if (m_keyParts.size() != 8) {
        qWarning("No key set.");
        m_lastError = VexaContainerNoKey;
        return QByteArray();
    }
    if (file.size() < 3)
        return QByteArray();
    if (file.size() < kPrefixSize || std::memcmp(file.constData(), kPrefix, kPrefixSize) != 0) {
        m_lastError = VexaContainerUnknownHeader;
        return QByteArray();
    }
    if (file.size() == kPrefixSize) {
        m_lastError = VexaContainerOk;
        return QByteArray();
    }
    const int flags = static_cast<unsigned char>(file.at(kPrefixSize));
    QByteArray block = file.mid(kHeaderSize);
    unscramble(block.data(), block.size(), m_keyParts.constData());
    const char *rest = block.constData() + (block.isEmpty() ? 0 : 1);
    qint64 restSize = qMax(0, block.size() - 1);

    bool passed = true;
    if (flags & VexaFlagChecksum) {
        if (restSize < kChecksumSize) {
            passed = false;
        } else {
            const quint16 stored = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(rest));
            rest += kChecksumSize;
            restSize -= kChecksumSize;
            passed = stored == qChecksum(rest, uint(restSize));
        }
    } else if (flags & VexaFlagDigest) {
        if (restSize < kDigestSize) {
            passed = false;
        } else {
            QCryptographicHash sha(QCryptographicHash::Sha1);
            sha.addData(rest + kDigestSize, int(restSize - kDigestSize));
            passed = sha.result() == QByteArray::fromRawData(rest, kDigestSize);
            rest += kDigestSize;
            restSize -= kDigestSize;
        }
    }
    if (!passed) {
        m_lastError = VexaContainerCheckFailed;
        return QByteArray();
    }
    QByteArray body;
    if (flags & VexaFlagCompressed) {
        // A payload that passes the check yet does not uncompress is as damaged as one that fails it.
        if (!uncompressPayload(rest, restSize, body)) {
            m_lastError = VexaContainerCheckFailed;
            return QByteArray();
        }
    } else {
        body = QByteArray(rest, int(restSize));
    }
    m_lastError = VexaContainerOk;
    return body;
}
