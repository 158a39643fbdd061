/*
 * Opens a TIFF through libtiff, checks that its declared picture can come from its strips, and
 * decodes the strips into a caller's buffer. The constructor opens the file and copies the size
 * tags. The two checks compare those tags with the strip table and the file size, and
 * readSamples16 then decodes. A failing step leaves its reason in m_error, taken from libtiff's
 * last message where there is one. readSamples16 checks neither depth nor layout itself, so a
 * check has to come first.
 */
#include "images/VexaTiffFile.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// libtiff reports through process-wide handlers; the readers all run on the graphical thread, and the fuzz
// harnesses on one thread, so the last complaint is simply kept here and picked up after each call.
thread_local QString t_lastTiffMessage;

// Each message replaces the one before it, and text beyond 511 bytes is cut off.
void collect(const char *module, const char *fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    t_lastTiffMessage = module
                            ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(text))
                            : QString::fromLocal8Bit(text);
}

// Warnings are dropped, so that one cannot stand as the reason for a later failure.
void ignore(const char *, const char *, va_list) {}

void installHandlers()
{
    // The handlers belong to the whole process, so one installation serves every instance.
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(collect);
        TIFFSetWarningHandler(ignore);
    });
}

// Compressed strips may expand; none of libtiff's codecs for 16-bit samples expands a byte into more than this
// many, so a declared picture beyond it cannot come from the bytes of its strips.
constexpr qint64 kMaxExpansion = 4096;

} // namespace

VexaTiffFile::VexaTiffFile(const QString &path) : m_path(path)
{
    installHandlers();
    // Otherwise a message left by another file could be reported for this one.
    t_lastTiffMessage.clear();
    m_fileSize = QFileInfo(path).size();
    m_tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!m_tif) {
        fail(t_lastTiffMessage.isEmpty() ? QStringLiteral("cannot open %1").arg(path) : t_lastTiffMessage);
        return;
    }
    // A failed lookup leaves its variable untouched, so these zeros stay for absent tags.
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(m_tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    m_width = w;
    m_length = h;
    m_samplesPerPixel = spp;
}

VexaTiffFile::~VexaTiffFile()
{
    if (m_tif)
        TIFFClose(m_tif);
}

// The constant false lets a check record its reason and return in one statement.
bool VexaTiffFile::fail(const QString &text)
{
    m_error = text;
    return false;
}

bool VexaTiffFile::holds16BitPixels()
{
    // Tested before the clearing below, so the reason the open failed is kept.
    if (!m_tif)
        return false;
    m_error.clear();
    uint16_t bits = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (bits != 16 || format != SAMPLEFORMAT_UINT)
        return fail(QStringLiteral("%1 holds %2-bit samples of format %3, not 16-bit unsigned ones")
                        .arg(m_path)
                        .arg(bits)
                        .arg(format));
    // With one sample per pixel both layouts are the same, so the tag matters only above one.
    if (m_samplesPerPixel > 1 && planar != PLANARCONFIG_CONTIG)
        return fail(QStringLiteral("%1 stores its samples plane by plane, not pixel by pixel").arg(m_path));
    return stripsHoldPicture();
}

bool VexaTiffFile::stripsHoldPicture()
{
    if (!m_tif)
        return false;
    m_error.clear();
    uint16_t bits = 1, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    if (TIFFIsTiled(m_tif))
        return fail(QStringLiteral("%1 is stored in tiles, not in strips").arg(m_path));
    // Bits are rounded up to whole bytes: 100 x 50 pixels of one 16-bit sample need 10000 bytes.
    // An absent sample count is taken as one.
    const qint64 needed = (qint64(m_width) * m_length * qMax<quint32>(m_samplesPerPixel, 1) * bits + 7) / 8;
    const tstrile_t strips = TIFFNumberOfStrips(m_tif);
    qint64 stored = 0;
    for (tstrile_t s = 0; s < strips; ++s) {
        const quint64 offset = TIFFGetStrileOffset(m_tif, s);
        const quint64 count = TIFFGetStrileByteCount(m_tif, s);
        // Comparing with the remainder avoids a sum that could wrap. In a file of 1000 bytes, a
        // strip of 200 at 900 fails because only 100 remain.
        if (offset > quint64(m_fileSize) || count > quint64(m_fileSize) - offset)
            return fail(QStringLiteral("strip %1 of %2 lies beyond the end of the file (%3 bytes at %4, file of %5)")
                            .arg(s)
                            .arg(m_path)
                            .arg(count)
                            .arg(offset)
                            .arg(m_fileSize));
        stored += qint64(count);
    }
    // Uncompressed strips yield just their own bytes, while 10 compressed bytes may stand for up
    // to 40960.
    const qint64 reach = compression == COMPRESSION_NONE ? stored : stored * kMaxExpansion;
    if (needed > reach)
        return fail(QStringLiteral("%1 declares %2 x %3 pixels of %4 samples, more than its %5 bytes of strips hold")
                        .arg(m_path)
                        .arg(m_width)
                        .arg(m_length)
                        .arg(m_samplesPerPixel)
                        .arg(stored));
    return true;
}

bool VexaTiffFile::readSamples16(quint16 *out, qint64 count)
{
    if (!m_tif)
        return false;
    t_lastTiffMessage.clear();
    const tstrile_t strips = TIFFNumberOfStrips(m_tif);
    char *dst = reinterpret_cast<char *>(out);
    qint64 left = count * 2;
    // A strip may hold several rows; each is copied whole, as far as the picture still has room, so that the
    // rows land where they belong whatever RowsPerStrip says.
    for (tstrile_t s = 0; s < strips && left > 0; ++s) {
        // The room left caps each read: 5000 samples are 10000 bytes, so strips of 4096 bytes give
        // 4096, 4096 and 1808. libtiff delivers the samples in the machine's byte order.
        const tmsize_t got = TIFFReadEncodedStrip(m_tif, s, dst, tmsize_t(left));
        if (got < 0)
            return fail(t_lastTiffMessage.isEmpty() ? QStringLiteral("cannot decode strip %1 of %2").arg(s).arg(m_path)
                                                    : t_lastTiffMessage);
        dst += got;
        left -= got;
    }
    if (left > 0)
        return fail(QStringLiteral("the strips of %1 end %2 bytes before the picture does").arg(m_path).arg(left));
    return true;
}
