#pragma once
// Writes small ENVI scenes (uint16, band-sequential, ".hdr" and ".raw") into a data directory for tests that
// load cubes through a project.

#include <QByteArray>
#include <QDir>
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

// A uint16 band-sequential image whose every byte is fill, enough for a project to list and load it; without data
// only the header is written, so that its cube cannot be loaded.
inline bool writeEnviStub(const QString &dir, const QString &name, int width, int height, int bands,
                          bool withData = true, char fill = 0)
{
    QFile header(QDir(dir).filePath(name + QStringLiteral(".hdr")));
    if (!header.open(QIODevice::WriteOnly))
        return false;
    header.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\nfile type = ENVI "
                                "Standard\ndata type = 12\ninterleave = bsq\nbyte order = 0\n")
                     .arg(width)
                     .arg(height)
                     .arg(bands)
                     .toLatin1());
    if (!withData)
        return true;
    QFile data(QDir(dir).filePath(name + QStringLiteral(".raw")));
    return data.open(QIODevice::WriteOnly) && data.write(QByteArray(width * height * bands * 2, fill)) > 0;
}
