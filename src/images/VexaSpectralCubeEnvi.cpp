// ENVI header and data-file reading of VexaSpectralCube.

#include "images/VexaEnviHeader.h"
#include "images/VexaSpectralCube.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

// Turns an ENVI text header plus a raw data file into the samples and dimensions of a cube, and
// can also return the raw bytes that precede the samples. The load path parses the header, stores
// layout and dimensions in the cube, maps the data type code through a table, and compares the
// file size with what the header implies before it reads any samples. The second entry point uses
// only the header offset and leaves layout, dimensions and samples alone. Both start by clearing
// loadLog and then append their messages to it.
struct EnviType {
    int enviCode;          // the header's "data type"
    VexaDataType cubeType; // of the cube
    // Differs from cubeType only for code 5, where 8-byte doubles in the file become 32-bit floats
    // in the cube. Size checks therefore have to use fileBytes, not the size of the cube type.
    VexaDataType readKind; // as the file stores it, handed to readRawFile
    int fileBytes;         // bytes per sample in the file
};

// Signed 16- and 32-bit files keep their bit patterns in the unsigned cube types.
constexpr EnviType enviTypes[] = {
    {1, VexaTypeUInt8, VexaTypeUInt8, 1},     {2, VexaTypeUInt16, VexaTypeUInt16, 2},
    {12, VexaTypeUInt16, VexaTypeUInt16, 2},  {3, VexaTypeUInt32, VexaTypeUInt32, 4},
    {13, VexaTypeUInt32, VexaTypeUInt32, 4},  {4, VexaTypeFloat32, VexaTypeFloat32, 4},
    {5, VexaTypeFloat32, VexaTypeFloat64, 8},
};

// Returns a pointer into the static table, or null for a code it does not list; callers must test
// for null before using fileBytes.
const EnviType *enviType(int code)
{
    for (const EnviType &t : enviTypes)
        if (t.enviCode == code)
            return &t;
    return nullptr;
}

// Distinguishes a field that is absent from one whose digits do not fit 32 bits, so the log names the real
// problem instead of claiming the field is missing.
bool fieldPresent(const QString &header, const QString &key)
{
    // The word itself is dropped; only the flag matters, because this runs after parseHeaderInt
    // has already rejected the same key.
    bool ok = false;
    parseHeaderWord(header, key, &ok);
    return ok;
}

} // namespace

// Returns 0 on success and -1 on failure, with the reason in loadLog. Layout and dimensions are
// written to the members as they are parsed, so a later failure leaves the new values in place.
int VexaSpectralCube::loadEnvi(const QString &basePath, const QString &headerSuffix, const QString &dataSuffix,
                               bool searchDataFile)
{
    loadLog.clear();
    const QString headerPath = basePath + headerSuffix;
    const QString header = readTextFile(headerPath);
    if (header.isNull()) {
        loadLog += QStringLiteral("Cannot load meta-data file '%1'").arg(headerPath);
        return -1;
    }
    // Comes after the header has been read, so an unreadable header returns before the cube's
    // current samples are released.
    freeData();

    bool ok = false;
    int offset = parseHeaderInt(header, QStringLiteral("header offset"), &ok);
    if (!ok) {
        if (fieldPresent(header, QStringLiteral("header offset"))) {
            loadLog += QStringLiteral("Invalid 'header offset' field in .hdr file");
            return -1;
        }
        // An absent offset means the samples start at byte 0; one that is present but unparsable
        // was refused above.
        offset = 0;
    }
    const int byteOrder = parseHeaderInt(header, QStringLiteral("byte order"), &ok);
    // A missing or unparsable byte order counts as no swap, as does any value other than 1.
    const bool swap = ok && byteOrder == 1;

    const QString interleave = parseHeaderWord(header, QStringLiteral("interleave"), &ok).toLower();
    if (interleave == QLatin1String("bil"))
        layout = VexaLayoutBIL;
    else if (interleave == QLatin1String("bip"))
        layout = VexaLayoutBIP;
    else if (interleave == QLatin1String("bsq"))
        layout = VexaLayoutBSQ;
    else {
        loadLog += QStringLiteral("Unknown ENVI file format '%1'").arg(interleave);
        return -1;
    }

    struct Dim {
        const char *key;
        int *target;
    };
    // The targets are the cube's own members, so this table fixes which header key fills which
    // dimension: samples are columns, lines are rows.
    const Dim dims[] = {{"samples", &width}, {"lines", &lines}, {"bands", &bands}};
    for (const Dim &d : dims) {
        const QString key = QLatin1String(d.key);
        *d.target = parseHeaderInt(header, key, &ok);
        if (!ok) {
            if (fieldPresent(header, key))
                loadLog += QStringLiteral("Invalid '%1' field in .hdr file").arg(key);
            else
                loadLog += QStringLiteral("Cannot find '%1' field in .hdr file").arg(key);
            return -1;
        }
    }
    const int enviCode = parseHeaderInt(header, QStringLiteral("data type"), &ok);
    if (!ok) {
        loadLog += QStringLiteral("Cannot find 'data type' field in .hdr file");
        return -1;
    }

    // Kernels index with int32 sample counts in places and allocate() takes one, so larger cubes are refused
    // here rather than overflowing later.
    // Two int32 factors cannot overflow 64 bits; the third is applied only once the first two are known small.
    const qint64 plane = qint64(width) * lines;
    // With 50000 x 50000 the plane is already 2500000000, above the limit of 2147483647, so bands
    // are not multiplied in and the plane alone triggers the refusal below.
    const qint64 count = plane > std::numeric_limits<int>::max() ? plane : plane * bands;
    if (count == 0) {
        loadLog += QStringLiteral("Invalid cube size %1 x %2 x %3 in .hdr file").arg(width).arg(lines).arg(bands);
        return -1;
    }
    if (count > std::numeric_limits<int>::max()) {
        loadLog += QStringLiteral("Cube of %1 x %2 x %3 samples is too large (at most %4 samples)")
                       .arg(width)
                       .arg(lines)
                       .arg(bands)
                       .arg(std::numeric_limits<int>::max());
        return -1;
    }

    // An unknown code is not reported yet. The search branch needs fileBytes and tests for null
    // itself; the direct path tests after the data file has been located.
    const EnviType *type = enviType(enviCode);
    QString dataPath = basePath + dataSuffix;
    if (!QFileInfo(dataPath).isFile()) {
        if (!searchDataFile) {
            loadLog += QStringLiteral("Did not find cube file with '%1' extension.").arg(dataSuffix);
            return -1;
        }
        loadLog += QStringLiteral("Did not find cube file with '%1' extension. Searching...").arg(dataSuffix);
        if (!type) {
            loadLog += QStringLiteral("Error loading spectral cube: Unknown data type");
            return -1;
        }
        bool found = false;
        int candidates = 0;
        // The file size the header implies: 100 x 100 x 10 samples of type 5 with offset 512 give
        // 8 * 100000 + 512 = 800512 bytes. It is passed to the search, along with the base path,
        // to identify the data file.
        const qint64 expected = qint64(type->fileBytes) * count + offset;
        const QString path = findEnviDataFile(basePath, expected, &found, &candidates);
        if (!found) {
            // Separates an ambiguous search from an empty one, so the log tells the user whether
            // there are too many matching files or none.
            if (candidates > 1)
                loadLog += QStringLiteral("Multiple spectral cubes files with different extensions found for the "
                                          "header file '%1'")
                               .arg(headerPath);
            else
                loadLog +=
                    QStringLiteral("Cannot find spectral cube file matching the header file '%1'").arg(headerPath);
            return -1;
        }
        loadLog += QStringLiteral("Found matching cube file '%1'").arg(path);
        dataPath = path;
    }

    if (!type) {
        loadLog += QStringLiteral("Error loading spectral cube: Unknown data type");
        return -1;
    }
    dataType = type->cubeType;

    // Checked before anything is allocated: a short file must not give a cube whose buffer is smaller than its
    // dimensions say.
    const qint64 fileSize = QFileInfo(dataPath).size();
    const qint64 needed = qint64(offset) + count * type->fileBytes;
    // Only a shorter file is refused; extra bytes after the last sample are accepted.
    if (fileSize < needed) {
        loadLog += QStringLiteral("Data file too short: '%1' holds %2 bytes, the header requires %3 (header offset %4 "
                                  "and %5 x %6 x %7 samples of %8 bytes)")
                       .arg(dataPath)
                       .arg(fileSize)
                       .arg(needed)
                       .arg(offset)
                       .arg(width)
                       .arg(lines)
                       .arg(bands)
                       .arg(type->fileBytes);
        return -1;
    }

    int status = 0;
    qint64 read = 0;
    // Single-byte samples have no byte order, so swapping is requested only for wider ones.
    void *buffer = readRawFile(dataPath, type->readKind, offset, swap && type->fileBytes > 1, &status, count, &read);
    // A partial read also counts as failure. The buffer has not been handed to the cube yet, so it
    // must be released here; freeSamples also receives null when nothing was returned. A non-null
    // buffer with too few samples is reported as -104, otherwise the reader's own status is used.
    if (!buffer || read != count) {
        VexaSpectralCube::freeSamples(buffer);
        loadLog += QStringLiteral("Error loading spectral cube: ") + rawFileStatusText(buffer ? -104 : status);
        return -1;
    }
    setData(buffer);
    return 0;
}

// Copies the first "header offset" bytes of the data file. Each failure has its own code, passed
// to setError, whose result is returned. Either output pointer may be null, and both are written
// only on success.
int VexaSpectralCube::readBinaryHeader(const QString &basePath, const QString &headerSuffix, const QString &dataSuffix,
                                       QByteArray *buffer, qint64 *length)
{
    loadLog.clear();
    const QString headerPath = basePath + headerSuffix;
    const QString header = readTextFile(headerPath);
    if (header.isNull()) {
        const QString text = QStringLiteral("Cannot load meta-data file '%1'").arg(headerPath);
        loadLog += text;
        return setError(-32025, text);
    }
    bool ok = false;
    const int offset = parseHeaderInt(header, QStringLiteral("header offset"), &ok);
    // An absent, unparsable or zero offset all mean there is nothing to extract, and this is
    // reported as an error rather than as an empty result.
    if (!ok || offset == 0) {
        loadLog += QStringLiteral("no binary header.");
        return setError(-32026, QStringLiteral("No binary header"));
    }
    const QString dataPath = basePath + dataSuffix;
    QFile file(dataPath);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString text = QStringLiteral("Cannot open file '%1'").arg(dataPath);
        loadLog += text;
        return setError(-32027, text);
    }
    // The size is checked first so that a damaged offset cannot ask for a buffer larger than the file.
    QByteArray bytes;
    // With offset 512 and a 300-byte file the read is skipped, bytes stays empty, and the
    // comparison below (0 against 512) reports the failure. That same comparison catches a read
    // that returns too little.
    if (file.size() >= offset)
        bytes = file.read(offset);
    if (bytes.size() != offset) {
        const QString text = QStringLiteral("Cannot read data from file '%1'").arg(dataPath);
        loadLog += text;
        return setError(-32028, text);
    }
    if (buffer)
        *buffer = bytes;
    if (length)
        *length = offset;
    return 0;
}
