/*
 * Serves a camera format whose geometry is fixed in code, so the metadata step reads no file and
 * always reports the same size and bands. The cube loader checks the file's size, reads one block
 * of samples and widens them to float. The preview comes from a separate picture, which must have
 * exactly the size that the metadata step set, so loadMetaData has to run before loadPreviewImage.
 */
#include "images/VexaImageCubert.h"

#include "compute/VexaArray.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaImageFile.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaSpectralCube.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 kSkippedBytes = 8;
// 50 x 50 x 138 gives 345000 samples, which take 690000 bytes in the file.
constexpr qint64 kSamples = qint64(VexaImageCubert::kSide) * VexaImageCubert::kSide * VexaImageCubert::kBands;

// 8-bit grey or colour picture of the preview file; 16-bit pictures are brought to 8 bits by their top byte.
QImage pictureFromFile(const QString &path)
{
    vx::Array rgb;
    try {
        rgb = vx::loadImage(QFile::encodeName(path).toStdString(), true);
    } catch (const vx::Exception &) {
        return QImage();
    }
    const int w = int(rgb.dims(1)), h = int(rgb.dims(2));
    // The samples are packed as three floats per pixel, row after row, so row y starts at y * w *
    // 3.
    const float *p = rgb.data<float>();
    float top = 0.0f;
    for (int64_t i = 0; i < rgb.elements(); ++i)
        top = std::max(top, p[i]);
    // The brightest sample decides the scale for the whole picture. Once one exceeds 255, a sample
    // of 32768 becomes 127.5 and is stored as 127.
    const float scale = top > 255.0f ? 255.0f / 65535.0f : 1.0f;
    QImage out(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        // QImage may pad its rows, so each target row is fetched by scanLine while the source
        // stays tightly packed.
        uchar *row = out.scanLine(y);
        const float *src = p + size_t(y) * size_t(w) * 3;
        for (int k = 0; k < w * 3; ++k)
            row[k] = uchar(std::min(255.0f, src[k] * scale));
    }
    return out;
}

} // namespace

QVector<double> *vexaCubertWavelengths(int bands)
{
    auto *list = new QVector<double>(bands);
    // For 138 bands the last entry is 450 + 4 * 137 = 998 nm.
    for (int i = 0; i < bands; ++i)
        (*list)[i] = 450.0 + 4.0 * i;
    return list;
}

VexaImageCubert::VexaImageCubert(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = VexaFormatCubert;
}

QString VexaImageCubert::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral("_cube.tiff"));
}

int VexaImageCubert::loadMetaData(const QString &)
{
    width = height = kSide;
    // The preview has 20 pixels per cube pixel along each side: 50 * 20 = 1000.
    previewWidth = previewHeight = 1000;
    previewScale = 20.0f;
    bandCount = kBands;
    setWavelengths(vexaCubertWavelengths(kBands));
    return 0;
}

QImage VexaImageCubert::loadPreviewImage(const QString &dataDir)
{
    const QString path = pathInDataDir(dataDir, QStringLiteral("_pan.tiff"));
    if (path.isEmpty())
        return QImage();
    QImage picture = pictureFromFile(path);
    // A picture that failed to decode has size 0 x 0 and is turned away by this same test.
    if (picture.width() != previewWidth || picture.height() != previewHeight)
        return QImage();
    return picture;
}

VexaSpectralCube *VexaImageCubert::loadCube(const QString &dataDir)
{
    const QString path = dataFileName(dataDir);
    QFile file(path);
    // A short or missing file gives no cube: an empty one would pass for an image of no pixels.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() < kSkippedBytes + kSamples * 2) {
        return refuseLoad(QStringLiteral("%1 does not hold %2 samples after its first %3 bytes")
                              .arg(path)
                              .arg(kSamples)
                              .arg(kSkippedBytes));
    }
    file.seek(kSkippedBytes);
    const QByteArray raw = file.read(kSamples * 2);
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube(VexaTypeFloat32, VexaLayoutBIP));
    auto *samples = static_cast<float *>(VexaSpectralCube::allocateSamples(kSamples, VexaTypeFloat32));
    // The buffer does not belong to the cube until setData, so a short read has to free it by hand
    // here.
    if (!samples || raw.size() != kSamples * 2) {
        VexaSpectralCube::freeSamples(samples);
        return nullptr;
    }
    // Reading byte pairs keeps the result independent of the host's byte order and of alignment:
    // the bytes 34 12 (hex) give 0x1234, stored as 4660.0.
    const auto *src = reinterpret_cast<const uchar *>(raw.constData());
    for (qint64 i = 0; i < kSamples; ++i)
        samples[i] = float(qFromLittleEndian<quint16>(src + 2 * i));
    cube->setData(samples);
    cube->width = kSide;
    cube->lines = kSide;
    cube->bands = kBands;
    return cube.release();
}
