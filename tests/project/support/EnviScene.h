#pragma once
// Writes small ENVI scenes (uint16, band-sequential, ".hdr" and ".raw") into a data directory for tests that
// load cubes through a project.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>

// Sample (x, y, b) of the scene is (b * 1000 + y * w + x) % 65536, so crops can be checked pixel by pixel.
inline bool writeEnviScene(const QString &dir, const QString &name, int w, int h, int bands)
{
    QFile hdr(dir + "/" + name + ".hdr");
    if (!hdr.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "ENVI\nsamples = " + QByteArray::number(w) + "\nlines = " + QByteArray::number(h) +
                      "\nbands = " + QByteArray::number(bands) +
                      "\nheader offset = 0\ndata type = 12\ninterleave = bsq\nbyte order = 0\nwavelength = {";
    for (int b = 0; b < bands; ++b)
        text += (b ? ", " : "") + QByteArray::number(400 + 10 * b);
    text += "}\n";
    hdr.write(text);
    QFile raw(dir + "/" + name + ".raw");
    if (!raw.open(QIODevice::WriteOnly))
        return false;
    QByteArray data(int(qint64(w) * h * bands * 2), 0);
    auto *p = reinterpret_cast<uint16_t *>(data.data());
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *p++ = uint16_t((b * 1000 + y * w + x) % 65536);
    return raw.write(data) == data.size();
}
