/*
 * Appends integers, doubles and strings, high byte first, to one buffer; calls chain and end in
 * bytes().
 */
#pragma once
// Builds expected stream bytes by hand, independently of QDataStream, so tests check the stored form itself.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>

class BigEndianBytes {
public:
    BigEndianBytes &u8(uint8_t v)
    {
        m_b.append(char(v));
        return *this;
    }
    BigEndianBytes &u32(uint32_t v)
    {
        for (int i = 3; i >= 0; --i)
            m_b.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    BigEndianBytes &i32(int32_t v) { return u32(uint32_t(v)); }
    BigEndianBytes &f64(double d)
    {
        // Copies the bit pattern, as a cast would convert the value instead.
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 7; i >= 0; --i)
            m_b.append(char((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    BigEndianBytes &str(const QString &s)
    {
        // QDataStream stores a string's length in bytes, not characters: "ab" is 4, then 00 61 00
        // 62. It writes a null string differently, which this does not imitate.
        u32(uint32_t(s.size() * 2));
        for (QChar c : s) {
            m_b.append(char(c.unicode() >> 8));
            m_b.append(char(c.unicode() & 0xFF));
        }
        return *this;
    }
    BigEndianBytes &list(const QStringList &l)
    {
        // A list is its entry count followed by the strings.
        u32(uint32_t(l.size()));
        for (const QString &s : l)
            str(s);
        return *this;
    }
    BigEndianBytes &raw(const QByteArray &b)
    {
        m_b.append(b);
        return *this;
    }
    const QByteArray &bytes() const { return m_b; }

private:
    QByteArray m_b;
};
