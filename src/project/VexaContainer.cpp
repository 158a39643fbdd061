#include "project/VexaContainer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QIODevice>
#include <QSettings>
#include <QtDebug>
#include <QtEndian>
#include <QtGlobal>

#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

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

// Scrambles n bytes that stand at position index of the block, the chain going on from prev (the scrambled byte
// before them), and returns the last scrambled byte. Each scrambled byte is the running XOR of the plain bytes
// and key bytes so far, so eight of them at once are a prefix XOR inside a word plus the byte before.
unsigned char scrambleRun(char *data, qint64 n, const char *k, qint64 index, unsigned char prev)
{
    auto *b = reinterpret_cast<unsigned char *>(data);
    qint64 i = 0;
    const auto oneByte = [&] {
        prev = static_cast<unsigned char>(b[i] ^ static_cast<unsigned char>(k[(index + i) & 7]) ^ prev);
        b[i] = prev;
        ++i;
    };
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    while (i < n && ((index + i) & 7) != 0)
        oneByte();
    quint64 key;
    std::memcpy(&key, k, 8);
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, b + i, 8);
        w ^= key;
        w ^= w << 8;
        w ^= w << 16;
        w ^= w << 32;
        w ^= Q_UINT64_C(0x0101010101010101) * prev;
        std::memcpy(b + i, &w, 8);
        prev = static_cast<unsigned char>(w >> 56);
    }
#endif
    while (i < n)
        oneByte();
    return prev;
}

void scramble(char *block, qint64 n, const char *k)
{
    scrambleRun(block, n, k, 0, 0);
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

// The write side of a streamed container: body bytes go in, are deflated (or passed on), hashed and scrambled
// in small blocks and written to the sink, so that saving touches a few hundred kilobytes of fresh memory
// however large the body is. The scramble chain runs on from the byte before the payload, chosen at random;
// the random byte at the start of the block is fitted to it once the digest is known (see finish).
class StreamedBlock : public QIODevice {
public:
    StreamedBlock(QIODevice &sink, const char *key, bool compress, bool digest)
        : m_sink(sink), m_key(key), m_compress(compress), m_digest(digest), m_out(kOutBlock)
    {
        m_payloadAt = 1 + (digest ? kDigestSize : 0);
        m_index = m_payloadAt;
        m_prev = static_cast<unsigned char>(toolkitRandom() & 0xFF);
        m_chainStart = m_prev;
        m_in.reserve(kInBlock);
        std::memset(&m_zs, 0, sizeof m_zs);
    }
    ~StreamedBlock() override
    {
        if (m_deflating)
            deflateEnd(&m_zs);
    }

    // Writes the prefix and room for the block header, then the payload's length field when compressed.
    bool start(qint64 bodySize)
    {
        const QByteArray room(kHeaderSize + m_payloadAt, '\0');
        if (m_sink.write(room) != room.size())
            return fail();
        if (m_compress) {
            uchar length[4];
            qToBigEndian<quint32>(quint32(bodySize), length);
            putPayload(reinterpret_cast<const char *>(length), 4);
            // An empty body is stored as its length alone, as qCompress does.
            if (bodySize > 0) {
                if (deflateInit(&m_zs, 3) != Z_OK)
                    return fail();
                m_deflating = true;
            }
        }
        open(QIODevice::WriteOnly);
        return !m_failed;
    }

    qint64 bodyBytes() const { return m_bodyBytes; }

    // Ends the payload and writes the block header in front of it. flags go into the prefix.
    bool finish(int flags)
    {
        if (m_deflating && !deflateInput(nullptr, 0, Z_FINISH))
            return fail();
        flushOut();
        if (m_failed)
            return false;
        QByteArray head(kHeaderSize + m_payloadAt, '\0');
        std::memcpy(head.data(), kPrefix, kPrefixSize);
        head[kPrefixSize] = char(flags);
        char *block = head.data() + kHeaderSize;
        if (m_digest) {
            const QByteArray digest = m_hash.result();
            std::memcpy(block + 1, digest.constData(), kDigestSize);
        }
        // Scrambled with a zero first byte, the header ends in some byte c; with the first byte r it ends in
        // c ^ r, since every later byte of the chain carries the first one along. r = c ^ (the byte the payload
        // was scrambled on from) joins the two.
        QByteArray trial = head;
        scramble(trial.data() + kHeaderSize, m_payloadAt, m_key);
        block[0] = char(static_cast<unsigned char>(trial.at(kHeaderSize + m_payloadAt - 1)) ^ m_chainStart);
        scramble(block, m_payloadAt, m_key);
        if (!m_sink.seek(0) || m_sink.write(head) != head.size())
            return fail();
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        if (m_failed)
            return -1;
        m_bodyBytes += len;
        if (!m_compress) {
            putPayload(data, len);
        } else if (m_deflating) {
            // Small writes (tags, numbers) are gathered so that deflate sees blocks, large ones go straight in
            // after what was gathered before them.
            const bool large = len >= kInBlock / 2;
            if ((large || m_in.size() + len > kInBlock) && !deflatePending())
                return -1;
            if (large) {
                if (!deflateInput(data, len, Z_NO_FLUSH))
                    return fail(), -1;
            } else {
                m_in.append(data, int(len));
            }
        }
        return m_failed ? -1 : len;
    }

private:
    static constexpr int kInBlock = 1 << 18;
    static constexpr int kOutBlock = 1 << 18;

    bool fail()
    {
        m_failed = true;
        return false;
    }

    bool deflatePending()
    {
        if (m_in.isEmpty())
            return true;
        const bool ok = deflateInput(m_in.constData(), m_in.size(), Z_NO_FLUSH);
        m_in.clear();
        return ok || fail();
    }

    bool deflateInput(const char *data, qint64 len, int flush)
    {
        if (flush == Z_FINISH && !deflatePending())
            return false;
        while (true) {
            const uInt chunk = uInt(qMin<qint64>(len, 1 << 30));
            m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            m_zs.avail_in = chunk;
            const int mode = chunk == len ? flush : Z_NO_FLUSH;
            int rc = Z_OK;
            do {
                m_zs.next_out = reinterpret_cast<Bytef *>(m_out.data() + m_outUsed);
                m_zs.avail_out = uInt(kOutBlock - m_outUsed);
                rc = deflate(&m_zs, mode);
                if (rc == Z_STREAM_ERROR)
                    return false;
                m_outUsed = kOutBlock - int(m_zs.avail_out);
                if (m_outUsed == kOutBlock)
                    flushOut();
            } while (m_zs.avail_out == 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
            data += chunk;
            len -= chunk;
            if (len == 0)
                return !m_failed;
        }
    }

    // Hands stored payload bytes on: hashed as they are stored, scrambled, written.
    void putPayload(const char *data, qint64 len)
    {
        while (len > 0) {
            const int n = int(qMin<qint64>(len, kOutBlock - m_outUsed));
            std::memcpy(m_out.data() + m_outUsed, data, size_t(n));
            m_outUsed += n;
            data += n;
            len -= n;
            if (m_outUsed == kOutBlock)
                flushOut();
        }
    }

    void flushOut()
    {
        if (m_outUsed == 0 || m_failed)
            return;
        if (m_digest)
            m_hash.addData(m_out.data(), m_outUsed);
        m_prev = scrambleRun(m_out.data(), m_outUsed, m_key, m_index, m_prev);
        m_index += m_outUsed;
        if (m_sink.write(m_out.data(), m_outUsed) != m_outUsed)
            m_failed = true;
        m_outUsed = 0;
    }

    QIODevice &m_sink;
    const char *m_key;
    const bool m_compress;
    const bool m_digest;
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
    z_stream m_zs;
    bool m_deflating = false;
    bool m_failed = false;
    QByteArray m_in;
    std::vector<char> m_out;
    int m_outUsed = 0;
    qint64 m_bodyBytes = 0;
    qint64 m_payloadAt = 0;
    qint64 m_index = 0;
    unsigned char m_prev = 0;
    unsigned char m_chainStart = 0;
};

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

bool VexaContainer::encodeTo(QIODevice &sink, qint64 bodySize, const std::function<bool(QIODevice &body)> &writeBody)
{
    m_writeError.clear();
    if (m_keyParts.size() != 8) {
        qWarning("No key set.");
        m_lastError = VexaContainerNoKey;
        m_writeError = QStringLiteral("No key set.");
        return false;
    }
    // The reader refuses a stated length it could not hold, so such a body is not written at all.
    if (bodySize < 0 || bodySize > qint64(INT_MAX) - 64) {
        m_writeError =
            QStringLiteral("The project body of %1 bytes is larger than a project file can hold").arg(bodySize);
        return false;
    }
    const bool compress = m_compressionMode == VexaCompressionAlways;
    const bool streamed = (compress || m_compressionMode == VexaCompressionNever) &&
                          (m_protectionMode == VexaProtectionDigest || m_protectionMode == VexaProtectionNone);
    if (!streamed) {
        QByteArray body;
        body.reserve(int(bodySize));
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        if (!writeBody(buffer)) {
            m_writeError = QStringLiteral("The project body could not be written");
            return false;
        }
        buffer.close();
        const QByteArray bytes = encode(body);
        if (m_lastError != VexaContainerOk)
            return false;
        if (sink.write(bytes) != bytes.size()) {
            m_writeError = sink.errorString();
            return false;
        }
        return true;
    }

    const bool digest = m_protectionMode == VexaProtectionDigest;
    StreamedBlock block(sink, m_keyParts.constData(), compress, digest);
    if (!block.start(bodySize)) {
        m_writeError = sink.errorString();
        return false;
    }
    if (!writeBody(block)) {
        m_writeError =
            sink.errorString().isEmpty() ? QStringLiteral("The project body could not be written") : sink.errorString();
        return false;
    }
    // The length field already written must be the body's; a writer that wrote otherwise made a file that
    // would not open.
    if (block.bodyBytes() != bodySize) {
        m_writeError =
            QStringLiteral("The project body came to %1 bytes instead of %2").arg(block.bodyBytes()).arg(bodySize);
        return false;
    }
    const int flags = (compress ? VexaFlagCompressed : 0) | (digest ? VexaFlagDigest : 0);
    if (!block.finish(flags)) {
        m_writeError = sink.errorString();
        return false;
    }
    emit progressChanged(QStringLiteral("Saving project..."), 30);
    emit progressChanged(QStringLiteral("Saving project..."), 40);
    emit progressChanged(QStringLiteral("Saving project..."), 80);
    m_lastError = VexaContainerOk;
    return true;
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
