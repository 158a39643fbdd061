#pragma once

#include <QByteArray>
#include <QString>

// The cipher of the passwords the system keeps in its settings (database, remote device): Twofish with a
// 256-bit key in CBC mode with PKCS#7 padding, a random 16-byte IV in front of the cipher text, stored as the
// upper-case hex text of both. It also makes and checks the bcrypt hashes of user passwords, so that the one
// object the window lends out does both jobs. The key comes from the settings (vexaPasswordCipherKey) and is
// never logged; plain texts are taken and given as UTF-8.
class VexaPasswordCipher {
public:
    VexaPasswordCipher() = default;
    explicit VexaPasswordCipher(const QByteArray &key);
    ~VexaPasswordCipher();
    VexaPasswordCipher(const VexaPasswordCipher &) = delete;
    VexaPasswordCipher &operator=(const VexaPasswordCipher &) = delete;

    // The key must be 32 bytes; returns false (and keeps no key) otherwise.
    bool setKey(const QByteArray &key);
    bool hasKey() const { return !m_key.isEmpty(); }

    // The stored form of a text; empty without a key or when the cipher library fails.
    QString encryptStringENC(const QString &text) const;
    // The text behind a stored form; empty without a key and for anything that is not a stored form of this
    // key (bad hex, wrong length, wrong padding).
    QString decryptStringENC(const QString &stored) const;

    // bcrypt, see VexaPasswordHash.
    QByteArray bCryptHash(const QByteArray &password) const;
    bool bCryptVerify(const QByteArray &password, const QByteArray &hash) const;

    // The raw cipher under the stored form: CBC with the given 16-byte IV over whole blocks, with or without
    // PKCS#7 padding. Empty on a wrong key or IV size, on unpadded input that is not whole blocks, and on a
    // failure of the library.
    static QByteArray encryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &plain, bool pad);
    // The inverse; empty also when the padding is wrong.
    static QByteArray decryptCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher, bool pad);

private:
    QByteArray m_key;
};
