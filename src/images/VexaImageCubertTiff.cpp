#include "images/VexaImageCubertTiff.h"

#include "images/VexaCubeTypes.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImageCubert.h"
#include "images/VexaSpectralCube.h"
#include "images/VexaTiffFile.h"

#include <memory>

VexaImageCubertTiff::VexaImageCubertTiff(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = VexaFormatCubertTIFF;
}

QString VexaImageCubertTiff::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".tiff"));
}

int VexaImageCubertTiff::loadMetaData(const QString &dataDir)
{
    const QString path = dataFileName(dataDir);
    if (path.isEmpty())
        return -1;
    VexaTiffFile tiff(path);
    if (!tiff.isOpen() || tiff.width() == 0 || tiff.length() == 0 || tiff.samplesPerPixel() == 0)
        return -1;
    // The cube is sized from these tags, so a picture that cannot be what they say is refused here, while
    // nothing has been allocated for it.
    if (!vexaGeometryFits(tiff.width(), tiff.length(), tiff.samplesPerPixel()) || !tiff.holds16BitPixels()) {
        emit displayMessage(
            QStringLiteral("<font color=\"red\"><b>Cannot read %1:</b></font> %2")
                .arg(path, tiff.error().isEmpty() ? QStringLiteral("the picture is too large") : tiff.error()));
        return -1;
    }
    width = previewWidth = int(tiff.width());
    height = previewHeight = int(tiff.length());
    bandCount = int(tiff.samplesPerPixel());
    previewScale = 1.0f;
    setWavelengths(vexaCubertWavelengths(bandCount));
    return 0;
}

VexaSpectralCube *VexaImageCubertTiff::loadCube(const QString &dataDir)
{
    const QString path = dataFileName(dataDir);
    if (path.isEmpty())
        return nullptr;
    VexaTiffFile tiff(path);
    if (!tiff.isOpen())
        return refuseLoad(tiff.error());
    if (!vexaGeometryFits(tiff.width(), tiff.length(), tiff.samplesPerPixel()) || !tiff.holds16BitPixels())
        return refuseLoad(tiff.error().isEmpty() ? QStringLiteral("the picture is too large") : tiff.error());
    const qint64 count = qint64(tiff.width()) * tiff.length() * tiff.samplesPerPixel();
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIP));
    // Every sample is read or the cube refused, so the buffer of a cube of this size released before will do:
    // opening one cube after another then faults in no fresh pages, which cost about as much as the reading.
    auto *samples = static_cast<quint16 *>(VexaSpectralCube::reuseSamples(count, VexaTypeUInt16));
    if (!samples)
        return refuseLoad(QStringLiteral("cannot allocate %1 samples").arg(count));
    cube->setData(samples);
    if (!tiff.readSamples16(samples, count))
        return refuseLoad(tiff.error());
    cube->width = int(tiff.width());
    cube->lines = int(tiff.length());
    cube->bands = int(tiff.samplesPerPixel());
    if (!cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}
