// ENVI pairs read into a cube. The input is one selector byte, the header text, a NUL byte and the data file;
// the low nibble of the selector picks the format class, the high nibble the name of the data file, so that the
// formats' own suffixes and the data-file search are both reached. The cube then goes through what the window
// does with a freshly loaded one: band statistics, band pictures, spectra and the default colour composite.

#include "FuzzSupport.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"

#include <QImage>

#include <memory>
#include <vector>

namespace {

void useCube(VexaSpectralCube &cube, const VexaImage &image)
{
    if (cube.bands < 1 || cube.width < 1 || cube.lines < 1)
        return;
    float low = 0, high = 0;
    for (int band : {0, cube.bands / 2, cube.bands - 1}) {
        cube.bandDisplayRange(band, 0.01f, 0.99f, &low, &high);
        cube.bandImage(band, low, high);
    }
    QVector<double> spectrum(cube.bands);
    cube.spectrum(cube.width - 1, cube.lines - 1, spectrum);
    std::vector<float> mean(size_t(cube.bands));
    cube.meanSpectrum(0, 0, cube.width, cube.lines, mean.data());
    cube.rgbImage(image.defaultRed, image.defaultGreen, image.defaultBlue, low, high);
    cube.sampleMeanLevel();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 1)
        return 0;
    const QVector<int> &formats = fuzz::enviFormatIds();
    const QStringList &suffixes = fuzz::enviDataSuffixes();
    const int format = formats[data[0] % formats.size()];
    const QString dataName = QStringLiteral("scan") + suffixes[(data[0] >> 4) % suffixes.size()];

    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const int split = rest.indexOf('\0');
    const QByteArray header = split < 0 ? rest : rest.left(split);
    const QByteArray samples = split < 0 ? QByteArray() : rest.mid(split + 1);
    for (const QString &suffix : suffixes)
        fuzz::removeScratch(QStringLiteral("scan") + suffix);
    fuzz::writeScratch(QStringLiteral("scan.hdr"), header);
    fuzz::writeScratch(dataName, samples);

    const QString dir = fuzz::scratchDir();
    std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(format, QStringLiteral("scan")));
    if (image->loadMetaData(dir) == 0) {
        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(dir));
        if (cube) {
            useCube(*cube, *image);
            // A crop of the window lies inside the image, and the cube of a cropped image is read again.
            if (image->width > 2 && image->height > 2) {
                image->crop(1, 1, image->width - 2, image->height - 1);
                cube.reset(image->loadCube(dir));
                if (cube)
                    useCube(*cube, *image);
            }
        }
    }

    // The reader behind the formats, on a data file of any name.
    VexaSpectralCube cube;
    if (cube.loadEnvi(dir + QStringLiteral("/scan"), QStringLiteral(".hdr"), QStringLiteral(".raw"), true) == 0)
        useCube(cube, *image);
    QByteArray binaryHeader;
    qint64 length = 0;
    cube.readBinaryHeader(dir + QStringLiteral("/scan"), QStringLiteral(".hdr"), dataName.mid(4), &binaryHeader,
                          &length);
    return 0;
}
