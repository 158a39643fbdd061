#pragma once
// A write-only device that keeps nothing but the number of bytes written to it, so that a record can be written
// once to learn its length before it is written for real (the project file stores the body's length in front of
// it). The tagged stream's bulk element writers add their byte count without converting the elements when the
// stream lies on one.

#include <QIODevice>

class VexaByteCounter : public QIODevice {
public:
    VexaByteCounter();

    qint64 count() const { return m_count; }
    // Counts bytes without their data.
    void skip(qint64 bytes) { m_count += bytes; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override
    {
        m_count += len;
        return len;
    }

private:
    qint64 m_count = 0;
};
