/*
 * Turns a raw filter mosaic into a float cube by plain sampling, without interpolation: one 3 x 3
 * cell of the picture becomes one pixel, and its eight edge samples become that pixel's bands.
 * loadMetaData sets the fixed size and takes the wavelengths from the side text file when that
 * yields a full list, otherwise from a built-in table. loadCube works from the TIFF, checks its
 * shape before any sample is read, and cuts the finished cube to the image's crop.
 */
#include "images/VexaImageSilios.h"

#include "images/VexaCubeTypes.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaSpectralCube.h"
#include "images/VexaTiffFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

// In nm, ascending. Index b means the same band here and in the two cell tables, so the three can
// only be reordered together.
constexpr double kDefaultWavelengths[VexaImageSilios::kBands] = {651, 688, 728, 769, 805, 845, 885, 925};

// Place (row, column) in the 3 x 3 cell of each band: down the left edge from the middle, along the bottom, up
// the right edge, along the top; the centre carries no filter.
constexpr int kCellRow[VexaImageSilios::kBands] = {1, 2, 2, 2, 1, 0, 0, 0};
// Read together with kCellRow at the same index: band 0 lies at (1, 0), band 3 at (2, 2), band 7
// at (0, 0).
constexpr int kCellCol[VexaImageSilios::kBands] = {0, 0, 1, 2, 2, 2, 1, 0};

// The mosaic covers 1278 x 1017 samples; what a larger picture has to the right of it or below is
// ignored.
constexpr int kRawWidth = 3 * VexaImageSilios::kWidth;
constexpr int kRawLines = 3 * VexaImageSilios::kLines;

} // namespace

VexaImageSilios::VexaImageSilios(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = VexaFormatSilios;
}

QString VexaImageSilios::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".tiff"));
}

int VexaImageSilios::readFilterCentering(const QString &text)
{
    static const QRegularExpression line(QStringLiteral("Filter's centering \\(nm\\) :([\\d ]+)\\r\\n"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = line.match(text);
    auto *list = new QVector<double>;
    if (m.hasMatch()) {
        const QStringList parts = m.captured(1).split(QLatin1Char(' '));
        for (const QString &part : parts) {
            if (list->size() == kBands)
                break;
            bool ok = false;
            const double value = part.toDouble(&ok);
            if (ok)
                list->append(value);
        }
    }
    if (list->size() != kBands) {
        // A short list is emptied rather than kept, so that a wavelength is not paired with the
        // wrong band.
        list->clear();
        setWavelengths(list);
        return -1;
    }
    setWavelengths(list);
    return 0;
}

int VexaImageSilios::loadMetaData(const QString &dataDir)
{
    width = previewWidth = kWidth;
    height = previewHeight = kLines;
    bandCount = kBands;
    previewScale = 1.0f;
    setWavelengths(new QVector<double>);
    // "cam7_0012" leads to "cam7.txt"; a name without an underscore, or starting with one, has no
    // side file.
    static const QRegularExpression stem(QStringLiteral("^([^_]+)_"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = stem.match(baseName);
    bool found = false;
    if (m.hasMatch()) {
        QFile side(QDir(dataDir).absoluteFilePath(m.captured(1) + QStringLiteral(".txt")));
        if (side.open(QIODevice::ReadOnly))
            found = readFilterCentering(QString::fromLocal8Bit(side.readAll())) == 0;
    }
    // Reached without a name prefix, without a readable side file and with an incomplete list
    // alike, which is why the result is 0 in each case.
    if (!found)
        setWavelengths(new QVector<double>(std::begin(kDefaultWavelengths), std::end(kDefaultWavelengths)));
    return 0;
}

VexaSpectralCube *VexaImageSilios::loadCube(const QString &dataDir)
{
    const QString path = dataFileName(dataDir);
    if (path.isEmpty())
        return nullptr;
    VexaTiffFile tiff(path);
    if (!tiff.isOpen())
        return refuseLoad(tiff.error());
    // The mosaic is cut at fixed places; a smaller picture or one of several samples per pixel would be read
    // past its end.
    if (tiff.samplesPerPixel() != 1 || tiff.width() < quint32(kRawWidth) || tiff.length() < quint32(kRawLines))
        return refuseLoad(
            QStringLiteral("%1 is %2 x %3 pixels of %4 samples; the mosaic needs at least %5 x %6 pixels of "
                           "one sample")
                .arg(path)
                .arg(tiff.width())
                .arg(tiff.length())
                .arg(tiff.samplesPerPixel())
                .arg(kRawWidth)
                .arg(kRawLines));
    // Has to come before the buffer is sized, since width and length are whatever the file claims.
    if (!vexaGeometryFits(tiff.width(), tiff.length(), 1) || !tiff.holds16BitPixels())
        return refuseLoad(tiff.error().isEmpty() ? QStringLiteral("the picture is too large") : tiff.error());
    // The step between raw lines is the picture's real width, not kRawWidth, so wider pictures are
    // still cut correctly.
    const qint64 stride = tiff.width();
    std::vector<quint16> raw(size_t(stride) * tiff.length());
    if (!tiff.readSamples16(raw.data(), qint64(raw.size())))
        return refuseLoad(tiff.error());

    const qint64 count = qint64(kWidth) * kLines * kBands;
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube(VexaTypeFloat32, VexaLayoutBIP));
    auto *out = static_cast<float *>(VexaSpectralCube::allocateSamples(count, VexaTypeFloat32));
    if (!out)
        return refuseLoad(QStringLiteral("cannot allocate %1 samples").arg(count));
    cube->setData(out);
    // Distance of each band's sample from the cell's top left one. With a stride of 1278, band 0
    // is at 1278, band 3 at 2 x 1278 + 2 = 2558 and band 7 at 0.
    qint64 offsets[kBands];
    for (int b = 0; b < kBands; ++b)
        offsets[b] = kCellRow[b] * stride + kCellCol[b];
    for (int y = 0; y < kLines; ++y) {
        const quint16 *cellRow = raw.data() + size_t(3 * y) * size_t(stride);
        float *dst = out + size_t(y) * kWidth * kBands;
        for (int x = 0; x < kWidth; ++x) {
            const quint16 *cell = cellRow + 3 * x;
            for (int b = 0; b < kBands; ++b)
                *dst++ = float(cell[offsets[b]]);
        }
    }
    cube->width = kWidth;
    cube->lines = kLines;
    cube->bands = kBands;
    if (!cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}
