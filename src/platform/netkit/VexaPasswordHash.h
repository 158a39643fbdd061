#pragma once

#include <QByteArray>

// Hashes of user passwords as the session database stores them: bcrypt strings of the "$2b$" flavour at cost 10,
// made and checked by the system's crypt library. Callers pass the password already reduced to 8-bit text.
class VexaPasswordHash {
public:
    // The cost new hashes get, and the highest a stored hash may have: every step doubles the work of a check,
    // so a hash of cost 31 in a database someone else can write would keep a sign-in busy for days.
    static constexpr int writtenCost = 10;
    static constexpr int highestCost = writtenCost + 2;
    // The library takes passwords shorter than its 512-byte limit; bcrypt itself uses only the first 72 bytes.
    static constexpr int longestPassword = 511;
    static constexpr int countedBytes = 72;

    // The cost of a hash of the form "$2?$NN$...", or -1 when it has none.
    static int cost(const QByteArray &hash);
    // A fresh hash with a random salt; empty when the library cannot make one or the password holds a NUL
    // byte (the library would silently cut it there, so "a\0b" and "a" would share one hash).
    static QByteArray hash(const QByteArray &password);
    // True when the password matches a bcrypt hash of any flavour ("$2a$", "$2b$", "$2y$") whose cost is at most
    // highestCost. Anything else in the stored column, a password in the clear included, never matches.
    static bool verify(const QByteArray &password, const QByteArray &hash);
};
