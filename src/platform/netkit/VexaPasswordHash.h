#pragma once

#include <QByteArray>

// Hashes of user passwords as the session database stores them: bcrypt strings of the "$2b$" flavour at cost 10,
// made and checked by the system's crypt library. Callers pass the password already reduced to 8-bit text.
class VexaPasswordHash {
public:
    // A fresh hash with a random salt; empty when the library cannot make one or the password holds a NUL
    // byte (the library would silently cut it there, so "a\0b" and "a" would share one hash).
    static QByteArray hash(const QByteArray &password);
    // True when the password matches a bcrypt hash of any flavour ("$2a$", "$2b$", "$2y$"). Anything else in
    // the stored column, a password in the clear included, never matches.
    static bool verify(const QByteArray &password, const QByteArray &hash);
};
