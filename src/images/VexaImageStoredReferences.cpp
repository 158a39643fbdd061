/*
 * Corrects raw scans with white and dark reference scans, giving (raw - dark) / (white - dark) as
 * float32 BIP. loadCube loads the scan uncropped, passes it to loadReferencesAndCorrect and crops
 * last, since scan and references must have equal width. correctWithNamedPair loads a pair of
 * given names from the scan's folder, and correctWithReferences does the arithmetic with
 * whiteReference and darkReference, which this object owns. Failures are kept as code and text by
 * referenceError, and loadCube shows them.
 */
#include "images/VexaImageStoredReferences.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFusedOps.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Lines per progress report and device clean-up; the correction itself goes line by line.
constexpr int kBlockLines = 100;

// The makers' tools name uint16 although float32 references (and Inno-spec float scans) are taken too.
QString unsupportedText()
{
    return QStringLiteral("Unsupported data layout or data type for correction (BIL and uint16 are required)");
}

// A reference reduced to one line of width x bands values, width fastest: the per-element maximum (white) or
// minimum (dark) over its lines.
bool referenceRow(const VexaSpectralCube *ref, bool reduce, bool useMaximum, std::vector<float> *row)
{
    const qint64 W = ref->width, B = ref->bands, L = ref->lines;
    if (!ref->data || L < 1 || (L > 1 && !reduce))
        return false;
    // Neutral start values: the first number compared replaces them, whether the maximum or the
    // minimum is sought.
    row->assign(size_t(W * B),
                useMaximum ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
    // Whatever is not uint16 is read as float32, so the caller has to check the type first, as
    // correctWithReferences does.
    const auto value = [ref](qint64 i) {
        return ref->dataType == VexaTypeUInt16 ? float(static_cast<const quint16 *>(ref->data)[i])
                                               : static_cast<const float *>(ref->data)[i];
    };
    for (qint64 y = 0; y < L; ++y)
        for (qint64 b = 0; b < B; ++b)
            for (qint64 x = 0; x < W; ++x) {
                const qint64 i = ref->layout == VexaLayoutBIL ? (y * B + b) * W + x : (y * W + x) * B + b;
                float &r = (*row)[size_t(b * W + x)];
                const float v = value(i);
                // A single line is copied as it is, NaN included; over several lines the
                // comparisons pass over a NaN.
                r = L == 1 ? v : (useMaximum ? std::max(r, v) : std::min(r, v));
            }
    return true;
}

} // namespace

VexaImageStoredReferences::VexaImageStoredReferences(int format, const QString &name, QObject *parent)
    : VexaImageEnviFamily(format, name, parent)
{
    loadOptions.dataSuffix = QStringLiteral(".bin");
    loadOptions.searchDataFile = true;
    loadOptions.baseNameInTitle = false;
}

VexaImageStoredReferences::~VexaImageStoredReferences()
{
    dropReferences();
}

// Leaves null pointers behind, so it may be called repeatedly and again from the destructor.
void VexaImageStoredReferences::dropReferences()
{
    delete whiteReference;
    delete darkReference;
    whiteReference = nullptr;
    darkReference = nullptr;
}

// Returns the code it stores, so a caller can record a failure and leave in one statement.
int VexaImageStoredReferences::referenceError(int code, const QString &text)
{
    referenceErrorCode = code;
    referenceErrorMessage = text;
    return code;
}

int VexaImageStoredReferences::requireScanHeader(const QString &scanPath)
{
    const QString header = scanPath + QStringLiteral(".hdr");
    if (!QFileInfo::exists(header))
        return referenceError(-3801, QStringLiteral("Scan header file not found '%1'").arg(header));
    return 0;
}

// scanPath and the two names come without suffix; the missing texts carry a %1 for the path. White
// is dealt with first, so when both are absent only the white one is reported. -3802 and -3804
// stand for a header that is not there, -3803 and -3805 for a reference that does not load.
int VexaImageStoredReferences::correctWithNamedPair(VexaSpectralCube *cube, const QString &scanPath,
                                                    const QString &whiteName, const QString &darkName,
                                                    const QString &whiteMissing, const QString &darkMissing)
{
    if (requireScanHeader(scanPath) != 0)
        return referenceErrorCode;
    // The pointers are overwritten below, so a pair from an earlier load has to be deleted first.
    dropReferences();
    const QDir folder = QFileInfo(scanPath + QStringLiteral(".hdr")).absoluteDir();
    const QString whitePath = folder.absoluteFilePath(whiteName), darkPath = folder.absoluteFilePath(darkName);
    if (!QFileInfo::exists(whitePath + QStringLiteral(".hdr")))
        return referenceError(-3802, whiteMissing.arg(whitePath));
    whiteReference = loadReference(whitePath);
    if (!whiteReference)
        return referenceError(-3803, QStringLiteral("Cannot load white reference file ('%1')").arg(whitePath));
    if (!QFileInfo::exists(darkPath + QStringLiteral(".hdr"))) {
        // Half a pair is not kept: after a failure both pointers are null.
        dropReferences();
        return referenceError(-3804, darkMissing.arg(darkPath));
    }
    darkReference = loadReference(darkPath);
    if (!darkReference) {
        dropReferences();
        return referenceError(-3805, QStringLiteral("Cannot load dark reference file ('%1')").arg(darkPath));
    }
    // Here scan and references must be BIL, a float32 reference must have a single line, and
    // nothing is added to white - dark.
    return correctWithReferences(cube, false, 0.0f);
}

// The caller owns the result; correctWithNamedPair keeps it in a member that dropReferences
// deletes.
VexaSpectralCube *VexaImageStoredReferences::loadReference(const QString &path)
{
    auto cube = std::make_unique<VexaSpectralCube>();
    if (cube->loadEnvi(path, QStringLiteral(".hdr"), QStringLiteral(".bin"), true) != 0)
        return nullptr;
    return cube.release();
}

// Stops at the first field that is missing or unusable; fields read before it stay set.
int VexaImageStoredReferences::loadMetaData(const QString &dataDir)
{
    const QString path = dataFileName(dataDir);
    if (path.isEmpty()) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Image name '%1' does not name a file inside the "
                                           "data directory</b></font>")
                                .arg(baseName.toHtmlEscaped()));
        return -1;
    }
    const QString text = readTextFile(path);
    bool ok = false;
    // Tells a missing key from a zero one by separate messages, and reports through the shared ok
    // whether the key could be parsed.
    const auto dimension = [&](const char *key, int *value) {
        *value = parseHeaderInt(text, QLatin1String(key), &ok);
        if (!ok) {
            emit displayMessage(QStringLiteral("Cannot retrieve '%1' from meta-data file: %2").arg(key, path));
            return false;
        }
        if (*value == 0) {
            emit displayMessage(
                QStringLiteral("The '%1' value must be a positive integer (file: %2)").arg(QLatin1String(key), path));
            return false;
        }
        return true;
    };
    int samples = 0, bands = 0, lines = 0;
    if (!dimension("samples", &samples))
        return -1;
    width = samples;
    previewWidth = samples;
    // Only the presence of the field counts; its value is dropped, as loadCube goes by the type of
    // the cube it has loaded.
    parseHeaderInt(text, QStringLiteral("data type"), &ok);
    if (!ok) {
        emit displayMessage(QStringLiteral("Cannot find 'data type' field in .hdr file"));
        return -1;
    }
    if (!dimension("bands", &bands))
        return -1;
    bandCount = bands;
    if (!dimension("lines", &lines))
        return -1;
    height = lines;
    previewHeight = lines;
    if (!vexaGeometryFits(samples, lines, bands)) {
        emit displayMessage(QStringLiteral("The image size %1 x %2 x %3 in meta-data file %4 cannot be held")
                                .arg(samples)
                                .arg(lines)
                                .arg(bands)
                                .arg(path));
        return -1;
    }
    if (!readWavelengths(text, path, true))
        return -1;
    readDefaultBands(text, DefaultBandsFirstThree);
    reportImage();
    return 0;
}

VexaSpectralCube *VexaImageStoredReferences::loadCube(const QString &dataDir)
{
    const QString header = dataFileName(dataDir);
    // Cuts the four characters of ".hdr": "a/scan.hdr" becomes "a/scan", the stem from which the
    // reference paths start.
    const QString base = header.left(header.size() - 4);
    if (!header.isEmpty() && isReferenceScan(base)) {
        emit displayMessage(
            QStringLiteral("<font color=\"red\"><b>To open correction files, use ENVI project type.</b></font>"));
        return nullptr;
    }
    std::unique_ptr<VexaSpectralCube> cube(loadUncropped(dataDir));
    if (!cube)
        return nullptr;
    // A float32 scan counts as corrected already unless the format says otherwise through
    // correctsFloatScans.
    const bool corrects =
        cube->dataType == VexaTypeUInt16 || (cube->dataType == VexaTypeFloat32 && correctsFloatScans());
    if (corrects) {
        if (loadReferencesAndCorrect(cube.get(), base) != 0) {
            emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error %1 when loading image: %2</b></font>\n %3")
                                    .arg(referenceErrorCode)
                                    .arg(base, referenceErrorMessage));
            // If the format does not insist on references, the scan is handed out despite the
            // message.
            if (dropsScanWithoutReferences())
                return nullptr;
        }
    } else if (cube->dataType != VexaTypeFloat32) {
        emit displayMessage(QStringLiteral("<font color=\"yellow\"><b>Warning: UINT16 or float data type expected. "
                                           "Cube considered as externally corrected.</b></font>"));
    }
    if (!cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}

// Both references must be loaded before the call, and the scan must be uint16 or float32, which
// loadCube ensures. bipAllowed admits BIP and also the reduction of float32 references with
// several lines. The references stay loaded after success, while a mismatch drops them.
int VexaImageStoredReferences::correctWithReferences(VexaSpectralCube *cube, bool bipAllowed, float epsilon)
{
    const VexaSpectralCube *w = whiteReference, *d = darkReference;
    // All three must share one layout; a BIL scan with BIP references is refused.
    const auto layoutsAre = [&](int layout) {
        return w->layout == layout && d->layout == layout && cube->layout == layout;
    };
    const auto typeFits = [](const VexaSpectralCube *c) {
        return c->dataType == VexaTypeUInt16 || c->dataType == VexaTypeFloat32;
    };
    // A float32 reference of several lines is reduced only where the maker's format says so (Inno-spec).
    const bool reduceFloat = bipAllowed;
    const auto linesFit = [reduceFloat](const VexaSpectralCube *c) {
        return c->lines == 1 || c->dataType == VexaTypeUInt16 || reduceFloat;
    };
    if (!(layoutsAre(VexaLayoutBIL) || (bipAllowed && layoutsAre(VexaLayoutBIP))) || !typeFits(w) || !typeFits(d) ||
        !linesFit(w) || !linesFit(d)) {
        dropReferences();
        return referenceError(-3806, unsupportedText());
    }
    // Line counts are not compared, since each reference is reduced to one row.
    if (w->width != cube->width || d->width != cube->width || w->bands != cube->bands || d->bands != cube->bands) {
        dropReferences();
        return referenceError(-3807, QStringLiteral("Scan and correction scans must have identical width and band "
                                                    "count."));
    }
    const qint64 W = cube->width, B = cube->bands, L = cube->lines;
    std::vector<float> white, dark;
    if (!referenceRow(w, true, true, &white) || !referenceRow(d, true, false, &dark)) {
        dropReferences();
        return referenceError(-3806, unsupportedText());
    }
    try {
        vx::DeviceScope scope(backendDevice);
        // D and G bands first, as the corrected pixels hold them.
        std::vector<float> offset(size_t(W * B)), gain(size_t(W * B));
        // Turns the rows from width first into bands first, from b * W + x to x * B + b.
        for (qint64 x = 0; x < W; ++x)
            for (qint64 b = 0; b < B; ++b) {
                const float wv = white[size_t(b * W + x)], dv = dark[size_t(b * W + x)];
                offset[size_t(x * B + b)] = dv;
                // White 4100 and dark 100 with epsilon 0 give 1/4000: raw 2100 becomes 0.5, and
                // raw 60, below the dark value, becomes -0.01, as the sign is kept.
                gain[size_t(x * B + b)] = 1.0f / ((wv - dv) + epsilon);
            }
        emit progressChanged(QStringLiteral("Importing cube..."), 0);
        float *out = static_cast<float *>(VexaSpectralCube::allocateSamples(W * L * B, VexaTypeFloat32));
        if (!out && W * L * B > 0)
            return referenceError(-3806,
                                  QStringLiteral("Cannot allocate %1 bytes for the corrected scan").arg(W * L * B * 4));
        // BIL lines are transposed while they are corrected and BIP lines are already bands first,
        // so the result is BIP in both cases.
        const bool bil = cube->layout == VexaLayoutBIL;
        for (qint64 first = 0; first < L; first += kBlockLines) {
            const qint64 n = std::min<qint64>(kBlockLines, L - first);
            for (qint64 y = first; y < first + n; ++y) {
                // Counts samples, not bytes, and holds for source and result because a line has W
                // x B samples in either layout.
                const qint64 at = y * W * B;
                float *o = out + at;
                if (cube->dataType == VexaTypeUInt16) {
                    const auto *src = static_cast<const quint16 *>(cube->data) + at;
                    bil ? vx::subtractScaleTransposed(src, W, B, W, offset.data(), gain.data(), o)
                        : vx::subtractScale(src, offset.data(), gain.data(), W * B, o);
                } else {
                    const auto *src = static_cast<const float *>(cube->data) + at;
                    bil ? vx::subtractScaleTransposed(src, W, B, W, offset.data(), gain.data(), o)
                        : vx::subtractScale(src, offset.data(), gain.data(), W * B, o);
                }
            }
            vx::deviceGC();
            emit progressChanged(QStringLiteral("Importing cube..."), int((first + n) * 100.0 / double(L)));
        }
        emit progressChanged(QStringLiteral("Done."), 100);
        // The scan's samples are the source until the last block is done, so the buffer is
        // exchanged only here, together with the type and layout that describe it.
        cube->setData(out);
        cube->dataType = VexaTypeFloat32;
        cube->layout = VexaLayoutBIP;
        vx::deviceGC();
        vx::sync();
    } catch (const vx::Exception &e) {
        // -3806 also covers a wrong layout or type and a failed allocation; only the text tells
        // these apart.
        return referenceError(-3806, QString::fromStdString(vx::exceptionText(e)));
    }
    return 0;
}
