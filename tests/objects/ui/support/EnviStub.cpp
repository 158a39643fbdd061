/*
 * Writes a small ENVI header and, on request, a zero-filled data file beside it, reporting whether
 * the files could be opened and written.
 */
#include "EnviStub.h"

#include <QDir>
#include <QFile>

bool writeEnviStub(const QString &dir, const QString &name, int width, int height, int bands, bool withData)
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
    // Data type 12 is uint16, hence the two bytes per sample: 19 x 13 pixels in 4 bands give 1976
    // bytes.
    return data.open(QIODevice::WriteOnly) && data.write(QByteArray(width * height * bands * 2, 0)) > 0;
}
