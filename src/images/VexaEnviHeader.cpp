/*
 * Looks up single fields in header text with regular expressions, finds the raw data file that
 * belongs to a header, and loads its samples into one buffer. The field parsers share
 * firstCapture, and both list parsers run through parseListParts. A caller typically reads the
 * text, takes type, offset and byte order from it, and passes them to readRawFile. Nothing is
 * cached between calls; failures come back as null or empty results, with a flag or a status code
 * that rawFileStatusText puts into words.
 */
#include "images/VexaEnviHeader.h"

#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "images/vexa_scan_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Headers are a few kilobytes; a "header" larger than this is some other file and is not decoded as text.
constexpr qint64 maxTextFileBytes = 64ll * 1024 * 1024;

// The key becomes part of the pattern as it stands, so it must not bring a capture group of its
// own: group 1 has to be the value. A null result means no match.
QString firstCapture(const QString &headerText, const QString &key, const QString &pattern)
{
    const QRegularExpression re(key + pattern, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(headerText);
    return m.hasMatch() ? m.captured(1) : QString();
}

QVector<double> parseListParts(const QString &headerText, const QString &key, int count, bool *ok)
{
    if (ok)
        *ok = false;
    // Line breaks are part of the character class, so a list may run over several header lines.
    const QString body = firstCapture(headerText, key, QStringLiteral("[ ]*=[ ]*\\{([ \\d,.\\n\\r\\t]+)\\}"));
    if (body.isNull())
        return {};
    const QStringList parts = body.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // A negative count asks for every part. Empty parts are kept by the split, so "1, 2, " has
    // three: a count of 2 gives 1 and 2, while a negative count fails on the blank third.
    const int wanted = count < 0 ? parts.size() : count;
    if (wanted > parts.size())
        return {};
    QVector<double> values;
    values.reserve(wanted);
    for (int i = 0; i < wanted; ++i) {
        bool converted = false;
        const double v = parts[i].trimmed().toDouble(&converted); // QString::toDouble uses the C locale
        if (!converted)
            return {};
        values.append(v);
    }
    if (ok)
        *ok = true;
    return values;
}

// Works on unsigned integers of the sample's size, so floating-point samples are swapped as bit
// patterns and never pass through a float register half converted.
template <typename T> void swapSamples(T *p, qint64 n)
{
    for (qint64 i = 0; i < n; ++i) {
        T v = p[i];
        if constexpr (sizeof(T) == 2)
            v = T(__builtin_bswap16(uint16_t(v)));
        else if constexpr (sizeof(T) == 4)
            v = T(__builtin_bswap32(uint32_t(v)));
        else
            v = T(__builtin_bswap64(uint64_t(v)));
        p[i] = v;
    }
}

// A read may deliver less than was asked for, so it is repeated until all bytes are there. End of
// file and a read error both count as failure.
bool readFully(QFile &file, char *dst, qint64 bytes)
{
    while (bytes > 0) {
        const qint64 n = file.read(dst, bytes);
        if (n <= 0)
            return false;
        dst += n;
        bytes -= n;
    }
    return true;
}

} // namespace

QString readTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxTextFileBytes)
        return QString();
    QTextStream stream(&file);
    QString text = stream.readAll();
    if (text.isNull())
        text = QLatin1String(""); // an empty file is readable: keep it apart from the null of a failure
    return text;
}

int parseHeaderInt(const QString &headerText, const QString &key, bool *ok)
{
    bool converted = false;
    const QString digits = firstCapture(headerText, key, QStringLiteral("[ ]*=[ ]*(\\d+)"));
    // toInt reports failure for digits beyond the int range, so 4294967296 ends as -1 with *ok
    // false, just like a missing field.
    const int value = digits.isNull() ? -1 : digits.toInt(&converted, 10);
    if (ok)
        *ok = converted;
    return converted ? value : -1;
}

QString parseHeaderWord(const QString &headerText, const QString &key, bool *ok)
{
    const QString word = firstCapture(headerText, key, QStringLiteral("[ ]*=[ ]*(\\w+)"));
    if (ok)
        *ok = !word.isEmpty();
    return word.isNull() ? QString(QLatin1String("")) : word;
}

QVector<double> parseHeaderList(const QString &headerText, const QString &key, int count, bool *ok)
{
    // A negative count means "all parts" inside parseListParts, so it is turned away here;
    // parseHeaderValues is the way to ask for that.
    if (count < 0) {
        if (ok)
            *ok = false;
        return {};
    }
    return parseListParts(headerText, key, count, ok);
}

QVector<double> parseHeaderValues(const QString &headerText, const QString &key, bool *ok)
{
    return parseListParts(headerText, key, -1, ok);
}

QString findEnviDataFile(const QString &basePath, qint64 expectedSize, bool *found, int *candidates)
{
    // The base name is the whole header name without ".hdr": cutting at the first point would let "s.1" pick up
    // "s.2.raw" of the same size. The rule is the one the file-reader plug-in follows.
    const QFileInfo header(basePath + QStringLiteral(".hdr"));
    const QByteArray base =
        QFile::encodeName(header.absoluteDir().absolutePath() + QLatin1Char('/') + QFileInfo(basePath).fileName());
    char path[4096];
    const int count = vexa_find_envi_data_file(base.constData(), expectedSize, path, sizeof path);
    if (candidates)
        *candidates = count;
    if (found)
        *found = count == 1;
    // Two files that fit are as useless as none: the path is returned for exactly one match, and
    // *candidates lets the caller tell the two cases apart.
    return count == 1 ? QFile::decodeName(path) : QString();
}

// Checks run from cheap to costly: open, size, offset, kind and count come before the buffer is
// taken. After that, each failure path has to give the buffer back with freeSamples.
void *readRawFile(const QString &path, int kind, int offset, bool swapBytes, int *status, qint64 maxSamples,
                  qint64 *samplesRead)
{
    int dummy = 0;
    int &st = status ? *status : dummy;
    // Set first, so that every failure below reports zero samples.
    if (samplesRead)
        *samplesRead = 0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        st = -100;
        return nullptr;
    }
    qint64 remaining = file.size();
    if (remaining < 0) {
        st = -101;
        return nullptr;
    }
    if (offset > 0) {
        // An offset equal to the file size passes here and ends as -104 below, because no sample
        // is left.
        if (offset > remaining) {
            st = -106;
            return nullptr;
        }
        if (!file.seek(offset)) {
            st = -105;
            return nullptr;
        }
        remaining -= offset;
    }
    const int sampleSize = vexaDataTypeSize(kind);
    if (sampleSize == 0) {
        st = -102;
        return nullptr;
    }
    // For example, a 25-byte uint16 file with offset 10 leaves 15 bytes, which make 7 samples.
    qint64 count = remaining / sampleSize; // a partial sample at the end is not read
    if (maxSamples >= 0)
        count = std::min(count, maxSamples);
    if (count == 0) {
        st = -104;
        return nullptr;
    }

    // The buffer is sized for what is delivered: a float64 file needs 4 bytes per sample in
    // memory, though 8 are read from disk.
    const int deliveredType = kind == VexaTypeFloat64 ? VexaTypeFloat32 : kind;
    // Every sample is read over, so a kept buffer of a released cube serves: images opened one after another then
    // fault in no fresh pages, which cost more than the read itself.
    void *buffer = VexaSpectralCube::reuseSamples(count, deliveredType);
    if (!buffer) {
        st = -103;
        return nullptr;
    }

    bool ok = true;
    if (kind == VexaTypeFloat64) {
        // Converted through a small staging block, so a float64 file never needs a second whole-file buffer.
        constexpr qint64 chunk = 1 << 19;
        std::vector<double> staging;
        try {
            staging.resize(size_t(std::min(chunk, count)));
        } catch (const std::bad_alloc &) {
            VexaSpectralCube::freeSamples(buffer);
            st = -103;
            return nullptr;
        }
        float *out = static_cast<float *>(buffer);
        for (qint64 done = 0; ok && done < count;) {
            const qint64 n = std::min(chunk, count - done);
            ok = readFully(file, reinterpret_cast<char *>(staging.data()), n * 8);
            if (!ok)
                break;
            // The swap has to come before the narrowing to float, which needs the doubles in the
            // machine's byte order.
            if (swapBytes)
                swapSamples(reinterpret_cast<uint64_t *>(staging.data()), n);
            for (qint64 i = 0; i < n; ++i)
                out[done + i] = float(staging[size_t(i)]);
            done += n;
        }
    } else {
        ok = readFully(file, static_cast<char *>(buffer), count * sampleSize);
        if (ok && swapBytes) {
            // Single-byte samples match neither branch, so swapBytes has no effect on them.
            if (sampleSize == 2)
                swapSamples(static_cast<uint16_t *>(buffer), count);
            else if (sampleSize == 4)
                swapSamples(static_cast<uint32_t *>(buffer), count);
        }
    }
    if (!ok) {
        VexaSpectralCube::freeSamples(buffer);
        st = -104;
        return nullptr;
    }
    st = 0;
    if (samplesRead)
        *samplesRead = count;
    return buffer;
}

// Keep these cases in step with the codes set in readRawFile; a code without a case gets the
// numbered text at the end.
QString rawFileStatusText(int status)
{
    switch (status) {
    case 0:
        return QString();
    case -100:
        return QStringLiteral("Cannot open spectral cube file.");
    case -101:
        return QStringLiteral("Wrong file size.");
    case -102:
        return QStringLiteral("Unknown data type size.");
    case -103:
        return QStringLiteral("Cannot allocate memory.");
    case -104:
        return QStringLiteral("Error reading data from file.");
    case -105:
        return QStringLiteral("Error from fseek.");
    case -106:
        return QStringLiteral("Header offset beyond the end of the file.");
    default:
        return QStringLiteral("Unknown error %1.").arg(status);
    }
}
