/*
 * Turns texts into hex strings of IV and Twofish cipher text and back, and passes bcrypt work on
 * to VexaPasswordHash. The string methods check the key and the form of the input and convert the
 * text; encryptCbc() and decryptCbc() check sizes and handle the padding; runCbc() alone talks to
 * the cipher library. Failures travel up as empty results, and the buffers that held plain text
 * are wiped on the way.
 */
#include "platform/netkit/VexaPasswordCipher.h"

#include "platform/netkit/VexaPasswordHash.h"

#include <gcrypt.h>

#include <cstring>
#include <mutex>

namespace {
constexpr int keySize = 32;
constexpr int blockSize = 16;

// The library must be initialised once per process before its first use; another part of the program (the
// SSH library) may have done it already.
void initGcrypt()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            // This call is what sets the library up, so it has to come before initialisation is
            // marked as finished.
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

// Clears this object's own buffer only: data() detaches, so when the bytes are shared a copy is
// wiped and the other holder keeps its content.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

QByteArray runCbc(const QByteArray &key, const QByteArray &iv, QByteArray data, bool encrypt)
{
    initGcrypt();
    gcry_cipher_hd_t hd = nullptr;
    if (gcry_cipher_open(&hd, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0))
        return QByteArray();
    bool ok = !gcry_cipher_setkey(hd, key.constData(), size_t(key.size())) &&
              !gcry_cipher_setiv(hd, iv.constData(), size_t(iv.size()));
    if (ok) {
        // data() detaches from the caller's bytes, so the in-place run below (no separate input is
        // given) does not change them.
        auto *buf = reinterpret_cast<unsigned char *>(data.data());
        ok = encrypt ? !gcry_cipher_encrypt(hd, buf, size_t(data.size()), nullptr, 0)
                     : !gcry_cipher_decrypt(hd, buf, size_t(data.size()), nullptr, 0);
    }
    gcry_cipher_close(hd);
    if (!ok)
        wipe(data);
    return data;
}

// QByteArray::fromHex skips characters that are not hex digits, so without this check a damaged
// text would decode to other bytes instead of being refused.
bool isHex(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f')))
            return false;
    }
    return true;
}
} // namespace

VexaPasswordCipher::VexaPasswordCipher(const QByteArray &key)
{
    setKey(key);
}

VexaPasswordCipher::~VexaPasswordCipher()
{
    wipe(m_key);
}

bool VexaPasswordCipher::setKey(const QByteArray &key)
{
    // The old key goes even when the new one is refused, so hasKey() is false after a failed call.
    wipe(m_key);
    if (key.size() != keySize)
        return false;
    m_key = key;
    // Gives the object a buffer of its own, so that the later wipe reaches the key itself and not
    // a fresh copy. The caller's bytes remain the caller's to clear.
    m_key.detach();
    return true;
}

QString VexaPasswordCipher::encryptStringENC(const QString &text) const
{
    if (!hasKey())
        return QString();
    initGcrypt();
    QByteArray iv(blockSize, '\0');
    // A fresh IV for each call makes two encryptions of the same text come out different; it is
    // not secret and travels in front of the cipher text.
    gcry_randomize(iv.data(), size_t(iv.size()), GCRY_STRONG_RANDOM);
    QByteArray plain = text.toUtf8();
    const QByteArray cipher = encryptCbc(m_key, iv, plain, true);
    wipe(plain);
    if (cipher.isEmpty())
        return QString();
    return QString::fromLatin1((iv + cipher).toHex().toUpper());
}

QString VexaPasswordCipher::decryptStringENC(const QString &stored) const
{
    if (!hasKey() || stored.size() % 2 != 0 || !isHex(stored))
        return QString();
    const QByteArray bytes = QByteArray::fromHex(stored.toLatin1());
    // The shortest stored form is that of an empty text: 16 bytes of IV and 16 of padding, which
    // is 64 hex digits.
    if (bytes.size() < 2 * blockSize || bytes.size() % blockSize != 0)
        return QString();
    QByteArray plain = decryptCbc(m_key, bytes.left(blockSize), bytes.mid(blockSize), true);
    const QString text = QString::fromUtf8(plain);
    wipe(plain);
    return text;
}

QByteArray VexaPasswordCipher::bCryptHash(const QByteArray &password) const
{
    return VexaPasswordHash::hash(password);
}

bool VexaPasswordCipher::bCryptVerify(const QByteArray &password, const QByteArray &hash) const
{
    return VexaPasswordHash::verify(password, hash);
}

QByteArray VexaPasswordCipher::encryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain,
                                          bool pad)
{
    if (key.size() != keySize || iv.size() != blockSize || (!pad && plain.size() % blockSize != 0))
        return QByteArray();
    QByteArray data = plain;
    if (pad) {
        // There are always 1 to 16 padding bytes, each holding their count: 5 bytes of text get 11
        // bytes of value 11, and 16 bytes get a whole extra block of value 16. Without that extra
        // block the end of the text could be taken for padding.
        const int n = blockSize - plain.size() % blockSize;
        data.append(QByteArray(n, char(n)));
    }
    if (data.isEmpty())
        return QByteArray();
    QByteArray out = runCbc(key, iv, data, true);
    wipe(data);
    return out;
}

QByteArray VexaPasswordCipher::decryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher,
                                          bool pad)
{
    if (key.size() != keySize || iv.size() != blockSize || cipher.isEmpty() || cipher.size() % blockSize != 0)
        return QByteArray();
    QByteArray plain = runCbc(key, iv, cipher, false);
    if (!pad || plain.isEmpty())
        return plain;
    // The last byte tells the length of the padding. If it is 11, the last 11 bytes must all be 11
    // and are cut off; 0 or 17 is refused before the loop reads anything.
    const int n = static_cast<unsigned char>(plain.at(plain.size() - 1));
    bool ok = n >= 1 && n <= blockSize;
    for (int i = 1; ok && i <= n; ++i)
        ok = static_cast<unsigned char>(plain.at(plain.size() - i)) == n;
    if (!ok) {
        wipe(plain);
        return QByteArray();
    }
    plain.chop(n);
    return plain;
}
