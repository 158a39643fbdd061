/*
 * Loads a scan, finds its white and dark references, corrects the samples on the compute device,
 * blanks the pixels outside the compression mask and crops the result. loadCube runs these steps
 * in that order, and each relies on the one before. The image holds the current correction and
 * mask between calls, replacing them as scans are loaded. Failures to read or crop the cube end
 * the load with null, while failures in the reference, correction or mask steps are reported and
 * the cube is still handed out.
 */
#include "images/VexaImageVantelor.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "images/VexaBinHeader.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaDecompressor.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <charconv>
#include <climits>
#include <cstring>
#include <memory>

namespace {

// Used only for the size that readCompressionKeys computes for uncompressed scans; loading the
// samples does not depend on it.
int enviElementSize(int code)
{
    switch (code) {
    case 4:
    case 13:
        return 4;
    case 5:
        return 8;
    case 12:
        return 2;
    default:
        return 1;
    }
}

// Without a precision argument to_chars writes the fewest digits that read back as the same float,
// so 0.1f becomes "0.1". Such text fits well within 32 characters, which is why the error code is
// not looked at.
QString shortest(float value)
{
    char text[32];
    const auto r = std::to_chars(text, text + sizeof(text), value);
    return QString::fromLatin1(text, int(r.ptr - text));
}

QString memoryLine(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromStdString(vx::memoryInfo()));
}

// The offset written after key ("WR" or "DR") in the text header: the digits up to the next ':' inside the text.
bool referenceOffset(const QByteArray &text, const char *key, qint64 *value)
{
    // The search starts at index 5, so key letters within the first five characters are never
    // taken for a key.
    const int at = text.indexOf(key, 5);
    if (at < 0)
        return false;
    // Both keys are two letters long. With "WR1200:" found at 8, start is 10, colon is 14 and the
    // four characters between them give 1200.
    const int start = at + 2;
    const int colon = text.indexOf(':', start);
    if (colon < 0)
        return false;
    bool ok = false;
    // Empty or non-numeric text clears ok. On every failure *value stays untouched, so the caller
    // must test the result first.
    const qint64 v = text.mid(start, colon - start).toLongLong(&ok);
    if (!ok || v < 0)
        return false;
    *value = v;
    return true;
}

// A 1 x 1 float32 reference of bands values from the block, or null when they would lie beyond it.
VexaSpectralCube *pointReference(const QByteArray &block, qint64 offset, int bands)
{
    const qint64 bytes = qint64(bands) * 4;
    // The offset is compared with the block size first, so the subtraction cannot go negative, and
    // no sum of offset and length is formed that could overflow. In a block of 1000 bytes, offset
    // 900 with 30 bands needs 120 bytes where 100 remain, and the result is null.
    if (bands <= 0 || offset < 0 || offset > block.size() || bytes > block.size() - offset) {
        qInfo().noquote() << QStringLiteral("impc: embedded reference at %1 (%2 bytes) lies beyond the %3-byte block")
                                 .arg(offset)
                                 .arg(bytes)
                                 .arg(block.size());
        return nullptr;
    }
    auto *ref = new VexaSpectralCube(VexaTypeFloat32, VexaLayoutBIP);
    ref->width = 1;
    ref->lines = 1;
    ref->bands = bands;
    if (ref->allocate(bands) != 0) {
        delete ref;
        return nullptr;
    }
    // The offset need not be a multiple of four, so the values are copied bytewise rather than
    // read through a float pointer into the block.
    std::memcpy(ref->data, block.constData() + offset, size_t(bytes));
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    // The block holds little-endian floats. They are swapped as integers so that a half-converted
    // pattern is never handled as a float.
    auto *v = static_cast<quint32 *>(ref->data);
    for (int i = 0; i < bands; ++i)
        v[i] = qFromLittleEndian(v[i]);
#endif
    return ref;
}

} // namespace

// Starts with an empty correction so that correctCube can dereference the pointer before any scan
// has been loaded.
VexaImageVantelor::VexaImageVantelor(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatVantelor, name, parent), correction(new VexaCorrection())
{
    loadOptions.dataSuffix = QStringLiteral(".vnf");
    loadOptions.searchDataFile = true;
}

VexaImageVantelor::~VexaImageVantelor()
{
    delete correction;
    delete compressionMask;
}

// Returns the code it was given, so that callers can record the error and leave in one statement.
int VexaImageVantelor::fail(int code, const QString &text)
{
    setLastError(code, vexaErrorMessage(code, text));
    return code;
}

void VexaImageVantelor::readCompressionKeys(const QString &text)
{
    bool ok = false;
    // The keys begin with ';', which marks a comment line in ENVI headers, so other ENVI readers
    // pass over them. A missing or unreadable flag counts as uncompressed.
    const int flag = parseHeaderInt(text, QStringLiteral(";VexaCompressedImage"), &ok);
    compressed = ok && flag != 0;
    if (compressed) {
        cubeSizeBytes = parseHeaderInt(text, QStringLiteral(";VexaFullCubeSizeBytes"));
        compressedSizeBytes = parseHeaderInt(text, QStringLiteral(";VexaCompressedImageSizeBytes"));
        return;
    }
    // Without a readable data type the two size fields keep their former values.
    const int type = parseHeaderInt(text, QStringLiteral("data type"), &ok);
    if (!ok)
        return;
    // The size fields are int32: a cube of 2 GiB or more has no size to show.
    const qint64 bytes = qint64(width) * height * bandCount * enviElementSize(type);
    // For example, 1000 x 1000 x 600 samples of 4 bytes make 2,400,000,000 bytes, above the int32
    // limit of 2,147,483,647, so both fields become -1.
    cubeSizeBytes = bytes <= INT_MAX ? int(bytes) : -1;
    compressedSizeBytes = cubeSizeBytes;
}

int VexaImageVantelor::loadMetaData(const QString &dataDir)
{
    QString text, path;
    if (!readGeometry(dataDir, &text, &path))
        return -1;
    readWavelengths(text, path, false);
    readDefaultBands(text, DefaultBandsExactlyThree);
    // The uncompressed size is multiplied from width, height and bandCount, so the geometry has to
    // be read before this call.
    readCompressionKeys(text);
    reportImage();
    return 0;
}

VexaSpectralCube *VexaImageVantelor::loadVantelorCube(const QString &dataDir)
{
    const QString header = dataFileName(dataDir);
    if (header.isEmpty()) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Image name '%1' does not name a file inside the "
                                           "data directory</b></font>")
                                .arg(baseName.toHtmlEscaped()));
        return nullptr;
    }
    // Cuts off the four characters of ".hdr"; the data file names are built from this base.
    const QString base = header.left(header.size() - 4);
    const QString headerText = readTextFile(header);
    // Reads the keys again from the header text of this load, so the choice between ".vnz" and
    // ".vnf" does not rest on an earlier loadMetaData. loadCube later relies on the same flag
    // before using the mask.
    readCompressionKeys(headerText);
    if (compressed) {
        // The block states its own geometry; it must be the header's, which the rest of the image (labels,
        // crop, wavelengths) is sized from, and lie within what the program holds.
        bool okWidth = false, okLines = false, okBands = false;
        const int samples = parseHeaderInt(headerText, QStringLiteral("samples"), &okWidth);
        const int lines = parseHeaderInt(headerText, QStringLiteral("lines"), &okLines);
        const int bands = parseHeaderInt(headerText, QStringLiteral("bands"), &okBands);
        if (!okWidth || !okLines || !okBands || !vexaGeometryFits(samples, lines, bands)) {
            emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n the "
                                               "header gives no size the program can hold")
                                    .arg(base));
            return nullptr;
        }
        QFile file(base + QStringLiteral(".vnz"));
        if (!file.exists()) {
            emit displayMessage(
                QStringLiteral("<font color=\"red\"><b>Error loading image %1: could not find matching cube</b></font>")
                    .arg(base));
            return nullptr;
        }
        // If the file cannot be opened the block stays empty and is passed on with size 0; the
        // decompressor's result decides what follows.
        QByteArray block;
        if (file.open(QIODevice::ReadOnly))
            block = file.readAll();
        VexaDecompressor decompressor;
        decompressor.expectGeometry(samples, lines, bands);
        const int result = decompressor.decompress(block.constData(), block.size());
        // The old mask goes even when decompression fails, so it cannot be applied to a later
        // scan. Clearing the decompressor's pointer leaves this image as the only owner; the cube
        // is handed over in the same way below.
        delete compressionMask;
        compressionMask = decompressor.mask;
        decompressor.mask = nullptr;
        if (result != 0) {
            emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n %2")
                                    .arg(base, decompressor.lastErrorMessage));
            return nullptr;
        }
        VexaSpectralCube *cube = decompressor.cube;
        decompressor.cube = nullptr;
        return cube;
    }
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube());
    if (cube->loadEnvi(base, QStringLiteral(".hdr"), QStringLiteral(".vnf"), true) != 0) {
        emit displayMessage(
            QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n %2").arg(base, cube->loadLog));
        return nullptr;
    }
    // A load can succeed and still leave text in its log, which is shown as a notice without
    // stopping the load.
    if (!cube->loadLog.isEmpty())
        emit displayMessage(QStringLiteral("<font color=\"yellow\">%1</font>").arg(cube->loadLog));
    return cube.release();
}

// Tries the sources in a fixed order and takes the first that works. If the binary header of the
// ".vnf" file can be read, the side files are not consulted, even when that header names no
// references. When both side searches fail, the image's last error is that of the directory
// search, which ran last.
VexaCorrection *VexaImageVantelor::loadEmbeddedReferences(const QDir &dataDir, const VexaSpectralCube *cube)
{
    std::unique_ptr<VexaCorrection> result;
    const QString header = pathInDataDir(dataDir.absolutePath(), QStringLiteral(".hdr"));
    QByteArray block;
    qint64 length = 0;
    VexaSpectralCube reader;
    const bool embedded =
        !header.isEmpty() && reader.readBinaryHeader(header.left(header.size() - 4), QStringLiteral(".hdr"),
                                                     QStringLiteral(".vnf"), &block, &length) == 0;
    if (!embedded) {
        result.reset(loadScanSpecificReferences(dataDir));
        if (result) {
            result->referenceLocation = VexaReferenceScanSpecific;
        } else {
            result.reset(loadDirectoryReferences(dataDir));
            if (!result)
                return nullptr;
            result->referenceLocation = VexaReferenceDirectory;
        }
    } else {
        result = std::make_unique<VexaCorrection>();
        VexaBinHeader text;
        // A block whose header does not parse or is too short still yields a correction, only
        // without references; updateKind then classifies it.
        if (text.parse(block.constData(), quint64(block.size())) == 0 && text.headerLength - 1 > 5) {
            const QByteArray head = block.left(text.headerLength);
            qint64 n = 0, m = 0;
            // Both offsets count from the end of the text header, but WR is in bytes and DR in
            // float32 values. With a 64-byte header, 100 bands, WR 0 and DR 100, white starts at
            // byte 64 and dark at 64 + 4 * 100 = 464.
            if (referenceOffset(head, "WR", &n))
                result->setWhiteReference(pointReference(block, text.headerLength + n, cube->bands));
            // The bound on m keeps 4 * m plus the header length within 64 bits; without it a huge
            // offset could wrap round and pass the range check in pointReference.
            if (referenceOffset(head, "DR", &m) && m <= (LLONG_MAX - text.headerLength) / 4)
                result->setDarkReference(pointReference(block, text.headerLength + 4 * m, cube->bands));
            result->whiteDescription = QStringLiteral("Point spectrum");
            result->darkDescription = QStringLiteral("Point spectrum");
            result->referenceLocation = VexaReferenceEmbedded;
        }
    }
    // The side loaders leave the kind alone, so it is derived here for all sources. correctCube
    // refuses a correction whose kind is still unset.
    result->updateKind(cube);
    qInfo().noquote() << QStringLiteral("impc: loadcor whitelevel=%1").arg(shortest(result->whiteLevel));
    return result.release();
}

namespace {

// One reference of a native scan: where it is looked for, and the codes and texts when it is missing or unreadable.
struct ReferenceSide {
    QString path; // without ".hdr"
    int missing, unreadable;
    QString missingText, unreadableText;
    // Selects which side of the correction receives the loaded cube.
    bool white;
};

} // namespace

// Loads both sides into a new correction; null after setting the image's error for the first failure.
static VexaCorrection *loadReferenceSides(VexaImageVantelor *image, const ReferenceSide (&sides)[2],
                                          const QString &dataSuffix, bool reduce)
{
    auto result = std::make_unique<VexaCorrection>();
    // Both callers list white first, so when both files are missing the white error is the one
    // reported. If the dark side fails, the white cube already loaded is freed together with
    // result.
    for (const ReferenceSide &side : sides) {
        if (!QFileInfo::exists(side.path + QStringLiteral(".hdr"))) {
            image->setLastError(side.missing, vexaErrorMessage(side.missing, side.missingText));
            return nullptr;
        }
        auto ref = std::make_unique<VexaSpectralCube>();
        if (ref->loadEnvi(side.path, QStringLiteral(".hdr"), dataSuffix, true) != 0) {
            image->setLastError(side.unreadable, vexaErrorMessage(side.unreadable, side.unreadableText));
            return nullptr;
        }
        // Only the scan-specific caller asks for the reduction; directory references keep the
        // lines they were stored with.
        if (reduce && ref->lines > 1) {
            const int reduced = ref->reduceLines();
            qInfo().noquote()
                << QStringLiteral("loadcor: scan, reduce: %1:%2").arg(reduced).arg(ref->lastErrorMessage());
        }
        const QString description = QStringLiteral("Loaded from %1").arg(shortenPathLeft(side.path, 30));
        if (side.white) {
            // release() passes the cube to the correction, which owns it from here on.
            result->setWhiteReference(ref.release());
            result->whiteDescription = description;
        } else {
            result->setDarkReference(ref.release());
            result->darkDescription = description;
        }
    }
    return result.release();
}

VexaCorrection *VexaImageVantelor::loadScanSpecificReferences(const QDir &dataDir)
{
    // Yields an empty path when the name does not lead to a file within the data directory; that
    // is reported under the code for a missing white reference.
    const QString header = pathInDataDir(dataDir.absolutePath(), QStringLiteral(".hdr"));
    if (header.isEmpty()) {
        fail(-3802, QStringLiteral("White reference file '%1' not found").arg(baseName));
        return nullptr;
    }
    const QString scan = header.left(header.size() - 4);
    const QString white = scan + QStringLiteral("_whiteref"), dark = scan + QStringLiteral("_darkref");
    const ReferenceSide sides[2] = {
        {white, -3802, -3803, QStringLiteral("White reference file '%1' not found").arg(white + ".hdr"),
         QStringLiteral("Cannot load white reference file ('%1')").arg(white), true},
        {dark, -3804, -3805, QStringLiteral("Dark reference file '%1' not present").arg(dark + ".hdr"),
         QStringLiteral("Cannot load dark reference file ('%1')").arg(dark), false},
    };
    return loadReferenceSides(this, sides, QStringLiteral(".vnf"), true);
}

VexaCorrection *VexaImageVantelor::loadDirectoryReferences(const QDir &dataDir)
{
    const QString header = pathInDataDir(dataDir.absolutePath(), QStringLiteral(".hdr"));
    if (header.isEmpty() || !QFileInfo::exists(header)) {
        fail(-3802, QStringLiteral("Scan not found (%1)").arg(header.isEmpty() ? baseName : header));
        return nullptr;
    }
    // The folder is that of the scan's header, not dataDir itself, which differs when the image
    // name contains a subfolder. This is why the header must exist before the references are
    // looked for.
    const QDir folder = QFileInfo(header).absoluteDir();
    const QString white = folder.absoluteFilePath(QStringLiteral("whiteref"));
    const QString dark = folder.absoluteFilePath(QStringLiteral("darkref"));
    const ReferenceSide sides[2] = {
        {white, -3802, -3803, QStringLiteral("White reference file 'whiteref.hdr' not present (got '%1')").arg(white),
         QStringLiteral("Cannot load white reference file ('%1')").arg(white), true},
        {dark, -3804, -3805, QStringLiteral("Dark reference file 'darkref.hdr' not present (got '%1')").arg(dark),
         QStringLiteral("Cannot load dark reference file ('%1')").arg(dark), false},
    };
    return loadReferenceSides(this, sides, QStringLiteral(".bin"), false);
}

int VexaImageVantelor::correctCube(VexaSpectralCube *cube, int algorithm)
{
    VexaCorrection &c = *correction;
    // An unset kind is an error, while a kind of none is a success that leaves the cube as it is.
    // Only after these two is the correction tested against the algorithm.
    if (c.kind == VexaCorrectionUnset)
        return fail(-4304, QStringLiteral("Invalid correction information"));
    if (c.kind == VexaCorrectionNone)
        return 0;
    if (c.isValid(algorithm) != 0)
        return fail(-4302, QStringLiteral("Correction not valid (%1)").arg(algorithm));
    try {
        // Declared before the arrays, so they are destroyed while the device is still selected. It
        // stands inside the try block so that a vx::Exception from selecting the device also
        // becomes -1.
        vx::DeviceScope scope(backendDevice);
        qInfo().noquote()
            << QStringLiteral("correct cube %1 x %2 x %3").arg(cube->width).arg(cube->bands).arg(cube->lines);
        qInfo().noquote() << memoryLine("correct AF mem 1");
        vx::Array dark, gain;
        QString text;
        // Fills dark and gain for the cube's dimensions; applyToCube then uses the two arrays to
        // change the samples in place.
        int code = c.prepareCube(cube->width, cube->lines, cube->bands, &dark, &gain, &text);
        if (code != 0)
            return fail(code, text);
        qInfo().noquote() << QStringLiteral("correct ref %1 %2 %3")
                                 .arg(c.whiteReference->sizeBytes())
                                 .arg(dark.bytes())
                                 .arg(gain.bytes());
        qInfo().noquote() << memoryLine("correct AF mem 2");
        code = VexaCorrection::applyToCube(cube, dark, gain, &text);
        if (code != 0)
            return fail(code, text);
        qInfo().noquote() << memoryLine("correct AF mem 3");
        // The arrays are let go before the collection, since memory they still held could not be
        // reclaimed by it.
        dark.release();
        gain.release();
        vx::deviceGC();
        qInfo().noquote() << memoryLine("correct AF mem 4");
    } catch (const vx::Exception &e) {
        return fail(-1, QString::fromStdString(vx::exceptionText(e)));
    }
    return 0;
}

int VexaImageVantelor::applyCompressionMask(VexaSpectralCube *cube)
{
    if (cube->layout != VexaLayoutBIP || cube->dataType != VexaTypeFloat32)
        return fail(
            -1, QStringLiteral("Cube is required to be BIP float, got %1,%2.").arg(cube->layout).arg(cube->dataType));
    // The null test comes first because the size tests dereference the mask. Width and lines must
    // match exactly, as the loops below take their limits from the mask but index into the cube.
    if (!compressionMask || compressionMask->width() != cube->width || compressionMask->height() != cube->lines ||
        !cube->data)
        return fail(-1,
                    QStringLiteral("Compression mask does not fit the %1 x %2 cube").arg(cube->width).arg(cube->lines));
    const qint64 B = cube->bands;
    auto *samples = static_cast<float *>(cube->data);
    for (int y = 0; y < compressionMask->height(); ++y) {
        // QImage may pad its rows, so each mask row is fetched by its own pointer; the cube's rows
        // lie end to end.
        const uchar *m = compressionMask->constScanLine(y);
        // Widened to 64 bits before multiplying, because a sample index in a large cube exceeds
        // int32. With 100 bands, pixel 3 covers floats 300 to 399 of its row.
        float *row = samples + qint64(y) * cube->width * B;
        for (int x = 0; x < compressionMask->width(); ++x)
            if (m[x] == 0)
                std::fill(row + x * B, row + (x + 1) * B, 0.0f);
    }
    // Histograms held with the cube would otherwise still describe the samples before blanking.
    cube->bandHistograms.reset();
    return 0;
}

VexaSpectralCube *VexaImageVantelor::loadCube(const QString &dataDir)
{
    std::unique_ptr<VexaSpectralCube> cube(loadVantelorCube(dataDir));
    if (!cube)
        return nullptr;
    const QString imagePath = QDir(dataDir).absoluteFilePath(baseName);
    VexaCorrection *found = loadEmbeddedReferences(QDir(dataDir), cube.get());
    // Missing references are not fatal: the message is shown, the correction already held stays in
    // place and the cube goes on uncorrected.
    if (!found) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading correction %1:</b></font>\n %2:%3")
                                .arg(imagePath)
                                .arg(lastErrorCode())
                                .arg(lastErrorMessage()));
    } else {
        // The new correction replaces the old one before correctCube runs, because correctCube
        // works on the member and takes no correction as an argument.
        delete correction;
        correction = found;
        if (correction->kind != VexaCorrectionNone && correctCube(cube.get(), 1) != 0)
            emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error correcting image %1:</b></font>\n %2:%3")
                                    .arg(imagePath)
                                    .arg(lastErrorCode())
                                    .arg(lastErrorMessage()));
    }
    // Blanking follows the correction, since zeros written earlier would go through the dark and
    // gain step and could stop being zero. The flag is tested as well because a mask from an
    // earlier compressed scan may still be held.
    if (compressed && compressionMask && applyCompressionMask(cube.get()) != 0)
        emit displayMessage(
            QStringLiteral("<font color=\"red\"><b>Error correcting compressed image %1:</b></font>\n %2:%3")
                .arg(imagePath)
                .arg(lastErrorCode())
                .arg(lastErrorMessage()));
    // Cropping comes last because the mask has to match the uncropped width and lines. If it
    // fails, the cube is freed and the caller gets null.
    if (!cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}
