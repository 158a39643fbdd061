/*
 * Makes and checks bcrypt strings through the system's crypt library. hash() draws a salt at the
 * written cost and runs the password through it; verify() first bounds the cost read from the
 * stored hash, then recomputes the hash and compares the two. Both give the library a work area
 * that is wiped when they return.
 */
#include "platform/netkit/VexaPasswordHash.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace {
// The library's work area holds the password's key schedule: wipe it before it goes back to the heap.
struct CryptArea {
    // make_unique zero-fills the area, which the library expects before its first use.
    std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    ~CryptArea() { explicit_bzero(data.get(), sizeof(crypt_data)); }
};

bool isBcrypt(const QByteArray &hash)
{
    return hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$");
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool sameBytes(const char *a, const QByteArray &b)
{
    const size_t n = std::strlen(a);
    if (n != size_t(b.size()))
        return false;
    unsigned char diff = 0;
    // Differences are gathered over the whole length, so the time taken does not show where the
    // first one lies.
    for (size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[int(i)]);
    return diff == 0;
}
} // namespace

int VexaPasswordHash::cost(const QByteArray &hash)
{
    // The accepted prefixes are all four characters long, which puts the cost at places 4 and 5:
    // "$2b$10$" gives 1 * 10 + 0 = 10.
    if (hash.size() < 7 || !isBcrypt(hash) || !isDigit(hash[4]) || !isDigit(hash[5]) || hash[6] != '$')
        return -1;
    return (hash[4] - '0') * 10 + (hash[5] - '0');
}

QByteArray VexaPasswordHash::hash(const QByteArray &password)
{
    if (password.contains('\0'))
        return QByteArray();
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library draws them itself.
    if (!crypt_gensalt_rn("$2b$", writtenCost, nullptr, 0, salt, sizeof salt))
        return QByteArray();
    CryptArea area;
    const char *out = crypt_rn(password.constData(), salt, area.data.get(), sizeof(crypt_data));
    if (!out || out[0] != '$')
        return QByteArray();
    // The result points into the work area, so it is copied before that is wiped.
    return QByteArray(out);
}

bool VexaPasswordHash::verify(const QByteArray &password, const QByteArray &hash)
{
    // bcrypt's lowest cost is 4; the cost is checked before the library starts its key schedule.
    const int hashCost = cost(hash);
    // A hash without a readable cost gives -1 and fails the lower bound too.
    if (password.contains('\0') || hash.contains('\0') || hashCost < 4 || hashCost > highestCost)
        return false;
    CryptArea area;
    // The stored hash serves as the setting: its salt and cost are used again, so the right
    // password yields the same string.
    const char *out = crypt_rn(password.constData(), hash.constData(), area.data.get(), sizeof(crypt_data));
    return out && out[0] == '$' && sameBytes(out, hash);
}
