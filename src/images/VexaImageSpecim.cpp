/*
 * Finds a capture inside an image folder, reads its header and converts the raw scan to
 * reflectance with the dark and white scans beside it. loadMetaData chooses captureName, from
 * which the paths of the later steps are built and which save and load carry along, so one of
 * loadMetaData or load has to come before loadCube and loadPreviewImage. loadCube averages each
 * reference over its lines, corrects the scan line by line while turning BIL into BIP, and crops
 * last, because the references are as wide as the whole scan.
 */
#include "images/VexaImageSpecim.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFusedOps.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"
#include "platform/VexaPlainName.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QTransform>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Lines between two progress reports; the correction goes line by line, so the samples do not
// depend on this number.
constexpr int kChunkLines = 100;

} // namespace

VexaImageSpecim::VexaImageSpecim(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = VexaFormatSpecim;
}

QString VexaImageSpecim::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QString());
}

// The empty case is passed on explicitly: QDir takes an empty path as the current directory, and
// "capture" would then be looked for there.
QString VexaImageSpecim::captureFolder(const QString &dataDir) const
{
    const QString folder = dataFileName(dataDir);
    return folder.isEmpty() ? QString() : QDir(folder).absoluteFilePath(QStringLiteral("capture"));
}

// Tries the header named like the image folder first and searches the capture folder only when
// that is not there. Fields are set as they are parsed, so a later failure leaves the earlier ones
// changed.
int VexaImageSpecim::loadMetaData(const QString &dataDir)
{
    const QString folder = captureFolder(dataDir);
    captureName = QFileInfo(dataFileName(dataDir)).fileName();
    const QString first = QDir(folder).absoluteFilePath(captureName + QStringLiteral(".hdr"));
    if (folder.isEmpty() || !QFileInfo(first).isFile()) {
        // The last of the scan headers in the folder's order (names ignoring case) is the capture.
        QString chosen;
        if (!folder.isEmpty()) {
            const QStringList headers = QDir(folder).entryList(
                {QStringLiteral("*.hdr")}, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
            // There is no break, so each match replaces the one before. The reference prefixes are
            // looked for anywhere in the name, in exactly this case.
            for (const QString &h : headers)
                if (!h.contains(QLatin1String("DARKREF_")) && !h.contains(QLatin1String("WHITEREF_")))
                    chosen = h;
        }
        if (chosen.isEmpty()) {
            setLastError(-25001, vexaErrorMessage(-25001, QStringLiteral("Cannot open .hdr file: %1").arg(first)));
            return -25001;
        }
        // Drops the four characters of ".hdr", as the name serves as the stem for the ".raw",
        // ".png" and reference files too.
        captureName = chosen.left(chosen.size() - 4);
    }
    const QString headerPath = QDir(folder).absoluteFilePath(captureName + QStringLiteral(".hdr"));
    const QString text = readTextFile(headerPath);
    bool ok = false;
    int values[3] = {0, 0, 0};
    // The order fixes the indices used below: values[1] is the bands and values[2] the lines,
    // hence the 0, 2, 1 in the geometry check.
    const char *keys[3] = {"samples", "bands", "lines"};
    for (int i = 0; i < 3; ++i) {
        values[i] = parseHeaderInt(text, QLatin1String(keys[i]), &ok);
        if (!ok) {
            emit displayMessage(
                QStringLiteral("Cannot retrieve '%1' from meta-data file: %2").arg(QLatin1String(keys[i]), headerPath));
            return -1;
        }
        if (i == 0)
            width = previewWidth = values[0];
        else if (i == 1)
            bandCount = values[1];
        else
            height = previewHeight = values[2];
    }
    if (!vexaGeometryFits(values[0], values[2], values[1])) {
        emit displayMessage(QStringLiteral("The image size %1 x %2 x %3 in meta-data file %4 cannot be held")
                                .arg(values[0])
                                .arg(values[2])
                                .arg(values[1])
                                .arg(headerPath));
        return -1;
    }
    // Needs bandCount from the loop above as the expected length of the list.
    const QVector<double> wl = parseHeaderList(text, QStringLiteral("Wavelength"), bandCount, &ok);
    if (!ok) {
        emit displayMessage(
            QStringLiteral("Cannot retrieve 'Wavelength' array from meta-data file: %1").arg(headerPath));
        return -1;
    }
    setWavelengths(new QVector<double>(wl));
    // Optional: a missing or unusable list leaves the default bands as they were and is no error.
    // The range test keeps the casts to int defined; a NaN fails it as well.
    const QVector<double> rgb = parseHeaderList(text, QStringLiteral("default bands"), 3, &ok);
    if (ok && std::all_of(rgb.begin(), rgb.end(), [](double v) { return v >= 0 && v <= 2147483647.0; })) {
        defaultRed = int(rgb[0]);
        defaultGreen = int(rgb[1]);
        defaultBlue = int(rgb[2]);
    }
    emit displayMessage(QStringLiteral("Image \"%1\" added (\"%2\") width=%3 height=%4 bands=%5")
                            .arg(baseName, captureName)
                            .arg(width)
                            .arg(height)
                            .arg(bandCount));
    return 0;
}

// Takes the line count and sample type from the reference's own header, the samples and bands from
// the scan. *lines is written even when the result is false, so it only counts after true.
bool VexaImageSpecim::loadReference(const QString &folder, const QString &prefix, int samples, int bands,
                                    std::vector<float> *values, int *lines) const
{
    const QString base = QDir(folder).absoluteFilePath(prefix + captureName);
    const QString text = readTextFile(base + QStringLiteral(".hdr"));
    bool linesOk = false, typeOk = false;
    *lines = parseHeaderInt(text, QStringLiteral("lines"), &linesOk);
    // ENVI type codes: 12 is uint16, 4 is float32. Both end up as floats, so the averaging in
    // loadCube need not tell them apart.
    const int type = parseHeaderInt(text, QStringLiteral("data type"), &typeOk);
    if (!linesOk || !typeOk || (type != 12 && type != 4) || *lines < 1)
        return false;
    // The reference must hold the scan's samples and bands on each of its lines.
    const qint64 count = qint64(samples) * bands * *lines;
    if (!vexaGeometryFits(samples, *lines, bands))
        return false;
    int status = 0;
    qint64 read = 0;
    void *raw = readRawFile(base + QStringLiteral(".raw"), type == 12 ? VexaTypeUInt16 : VexaTypeFloat32, 0, false,
                            &status, count, &read);
    // A short read is refused here because the copy below takes count samples from the buffer.
    if (!raw || status != 0 || read < count) {
        VexaSpectralCube::freeSamples(raw);
        return false;
    }
    values->resize(size_t(count));
    if (type == 12) {
        const auto *s = static_cast<const quint16 *>(raw);
        for (qint64 i = 0; i < count; ++i)
            (*values)[size_t(i)] = float(s[i]);
    } else {
        std::copy_n(static_cast<const float *>(raw), count, values->begin());
    }
    VexaSpectralCube::freeSamples(raw);
    return true;
}

VexaSpectralCube *VexaImageSpecim::loadCube(const QString &dataDir)
{
    const QString folder = captureFolder(dataDir);
    // captureName may come from a stored record through load, so it is checked again before paths
    // are built from it.
    if (folder.isEmpty() || !vexaIsPlainName(captureName)) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image:</b></font>\n %1")
                                .arg(QStringLiteral("the capture '%1' of image '%2' does not lie inside the data "
                                                    "directory")
                                         .arg(captureName.toHtmlEscaped(), baseName.toHtmlEscaped())));
        return nullptr;
    }
    auto cube = std::make_unique<VexaSpectralCube>();
    const QString base = QDir(folder).absoluteFilePath(captureName);
    if (cube->loadEnvi(base, QStringLiteral(".hdr"), QStringLiteral(".raw"), false) != 0) {
        emit displayMessage(
            QStringLiteral("<font color=\"red\"><b>Error loading image:</b></font>\n %2").arg(cube->loadLog));
        return nullptr;
    }
    // The capture format is 16-bit BIL; anything else is not a capture of these cameras.
    if (cube->dataType != VexaTypeUInt16 || cube->layout != VexaLayoutBIL) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image:</b></font>\n %1")
                                .arg(QStringLiteral("the capture must hold 16-bit samples in BIL order")));
        return nullptr;
    }
    std::vector<float> darkLines, whiteLines;
    int darkCount = 0, whiteCount = 0;
    if (!loadReference(folder, QStringLiteral("DARKREF_"), cube->width, cube->bands, &darkLines, &darkCount) ||
        !loadReference(folder, QStringLiteral("WHITEREF_"), cube->width, cube->bands, &whiteLines, &whiteCount))
        return nullptr;
    const qint64 W = cube->width, B = cube->bands, L = cube->lines;
    try {
        // Lives until the end of the try block, so that the vx calls down to the final sync fall
        // within it.
        vx::DeviceScope scope(backendDevice);
        // Means over the reference lines, bands first as the result pixels hold them.
        std::vector<float> dark(size_t(W * B)), scale(size_t(W * B));
        for (qint64 b = 0; b < B; ++b)
            for (qint64 x = 0; x < W; ++x) {
                // Summed in double: 257 lines of 65535 already pass 2^24, beyond which a float no
                // longer holds every whole number.
                double ws = 0, ds = 0;
                for (int y = 0; y < whiteCount; ++y)
                    ws += whiteLines[size_t((y * B + b) * W + x)];
                for (int y = 0; y < darkCount; ++y)
                    ds += darkLines[size_t((y * B + b) * W + x)];
                // Both counts are at least 1, as loadReference refuses fewer lines.
                const float w = float(ws / whiteCount), d = float(ds / darkCount);
                dark[size_t(x * B + b)] = d;
                // Worked out once per sample and band, so each scan line needs only a difference
                // and a product. White 3000 and dark 200 give 1/2800; a raw value of 1600 then
                // becomes 1400/2800 = 0.5.
                scale[size_t(x * B + b)] = 1.0f / std::fabs(w - d);
            }
        emit progressChanged(QStringLiteral("Importing cube..."), 0);
        // A second buffer is needed: the result has four bytes per sample instead of two and
        // another order, so it cannot be written over the scan.
        auto *out = static_cast<float *>(VexaSpectralCube::allocateSamples(W * L * B, VexaTypeFloat32));
        if (!out && W * L * B > 0) {
            emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image:</b></font>\n cannot "
                                               "allocate %1 bytes")
                                    .arg(W * L * B * 4));
            return nullptr;
        }
        const auto *raw = static_cast<const quint16 *>(cube->data);
        for (qint64 first = 0; first < L; first += kChunkLines) {
            const qint64 n = std::min<qint64>(kChunkLines, L - first);
            // A line takes W x B samples in BIL and in BIP, so the same offset y * W * B serves
            // source and result.
            for (qint64 y = first; y < first + n; ++y)
                vx::absDifferenceScaleTransposed(raw + y * W * B, W, B, W, dark.data(), scale.data(), out + y * W * B);
            // With 250 lines the reports are 40, 80 and 100.
            emit progressChanged(QStringLiteral("Importing cube..."), int((first + n) * 100 / L));
        }
        emit progressChanged(QStringLiteral("Done."), 100);
        // Only after the loop, which reads the old samples through raw. Type and layout have to
        // change along with the buffer they describe.
        cube->setData(out);
        cube->dataType = VexaTypeFloat32;
        cube->layout = VexaLayoutBIP;
        vx::deviceGC();
        vx::sync();
    } catch (const vx::Exception &e) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error loading image:</b></font>\n %1")
                                .arg(QString::fromStdString(vx::exceptionText(e))));
        return nullptr;
    }
    if (isCroppedFrom(cube.get())) {
        cube->crop(cropX, cropY, cropWidth, cropHeight, true);
        // The outcome of the crop is judged by the cube's size, so a rectangle that could not be
        // cut in full gives null instead of a cube of unexpected size.
        if (cube->width != cropWidth || cube->lines != cropHeight)
            return nullptr;
    }
    return cube.release();
}

QImage VexaImageSpecim::loadPreviewImage(const QString &dataDir)
{
    const QString folder = dataFileName(dataDir);
    if (folder.isEmpty() || !vexaIsPlainName(captureName))
        return QImage();
    const QString path = QDir(folder).absoluteFilePath(captureName + QStringLiteral(".png"));
    if (!QFileInfo::exists(path))
        return QImage();
    QImage picture(path);
    // Turned before it is cut, so the crop rectangle applies to the turned picture.
    if (!picture.isNull() && rotation != 0) {
        QTransform turn;
        turn.rotate(rotation);
        picture = picture.transformed(turn, Qt::FastTransformation);
    }
    // A picture that already has the preview size is handed out whole.
    if (picture.isNull() || !cropped || picture.size() == QSize(previewWidth, previewHeight))
        return picture;
    return picture.copy(cropX, cropY, cropWidth, cropHeight);
}

QDataStream &VexaImageSpecim::save(QDataStream &s) const
{
    VexaImage::save(s);
    s << captureName;
    return s;
}

int VexaImageSpecim::load(QDataStream &s)
{
    const int common = VexaImage::load(s);
    s >> captureName;
    // A stream error overrides the common result, as captureName cannot be relied on then.
    return s.status() == QDataStream::Ok ? common : -1;
}
