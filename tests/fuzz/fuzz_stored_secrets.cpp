// The secrets the system reads back from where it keeps them: the enciphered passwords of the settings and the
// bcrypt hashes of the users table rows. The input is taken as each: as a stored cipher text it must either be
// refused or give a text that enciphers and reads back; as a hash it must be checked without harm.

#include "FuzzSupport.h"

#include "platform/netkit/VexaPasswordCipher.h"
#include "platform/netkit/VexaPasswordHash.h"

#include <QByteArray>
#include <QString>

namespace {

const QByteArray kKey("0123456789abcdef0123456789ABCDEF");

// bcrypt's cost (the two digits after the third '$') doubles the work per step: the harness checks only cheap
// hashes, and those the verifier must refuse unworked, so that the fuzzer measures the parsing and not the key
// schedule.
bool cheapHash(const QByteArray &hash)
{
    if (hash.size() < 7 || hash[3] != '$')
        return false;
    const int cost = hash.mid(4, 2).toInt();
    return cost <= 5;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    static const VexaPasswordCipher cipher(kKey);

    const QString plain = cipher.decryptStringENC(QString::fromLatin1(input));
    if (!plain.isEmpty() && cipher.decryptStringENC(cipher.encryptStringENC(plain)) != plain)
        fuzz::fail("a deciphered text does not encipher and read back");
    const QString text = QString::fromUtf8(input);
    if (!text.isEmpty() && cipher.decryptStringENC(cipher.encryptStringENC(text)) != text)
        fuzz::fail("a text does not read back from its stored form");

    if (cheapHash(input))
        VexaPasswordHash::verify(QByteArrayLiteral("secret"), QByteArray(input.constData(), input.size()));
    // A cost above the highest is refused before the key schedule starts, so checking it costs nothing.
    if (VexaPasswordHash::cost(input) > VexaPasswordHash::highestCost &&
        VexaPasswordHash::verify(QByteArrayLiteral("secret"), input))
        fuzz::fail("a hash of a cost above the highest verified");
    return 0;
}
