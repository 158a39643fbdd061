/*
 * Runs the Cubert snapshot cameras by giving the shared snapshot routines of the base class their
 * data type, layout and trace names, and reads .cu3 files through two commands of the same
 * plug-in. An import first calls fillMetaData, which gives the image its geometry and wavelengths,
 * and then loadSpectralCube, which sizes a cube by that geometry and has the plug-in fill it. Both
 * need a bound plug-in. For live work the camera distance is sent before the snapshot
 * initialisation, and the loop runs after that.
 */
#include "acquisition/VexaAcqCubert.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "compute/VexaBackend.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaSpectralCube.h"

#include <QDir>

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <vector>

VexaAcqCubert::VexaAcqCubert(QObject *parent) : VexaAcquisition(parent)
{
    acquisitionType = 0;
    isSnapshot = true;
    displayInterval = 5;
    correctionAlgorithm = 1;
    deviceIndex = 0;
    pixelFormat = 0;
}

int VexaAcqCubert::setWavelengthsFromDevice()
{
    VexaAcqTableTrace traces;
    traces.first = "acqcub: cwav 1";
    traces.second = "acqcub: cwav 2 ";
    traces.last = "acqcub: cwav e";
    // Adds the number of wavelengths to the second trace line, which is why that text ends in a
    // space.
    traces.countInTrace = true;
    return readWavelengthTable("Cubert", traces);
}

int VexaAcqCubert::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    trace(QStringLiteral("acqcub: inini 1"));
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Cubert), libraryPath, initArgs);
}

int VexaAcqCubert::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Cubert);
}

QString VexaAcqCubert::cu3Path(const QString &dataDir, VexaImageCubertCU3 *image) const
{
    // With the directory /data and an image named leaf this gives /data/leaf.cu3. An image name
    // that is itself an absolute path would win over dataDir, as absoluteFilePath returns such a
    // name unchanged.
    return QDir(dataDir).absoluteFilePath(image->name() + QStringLiteral(".cu3"));
}

int VexaAcqCubert::fillMetaData(const QString &dataDir, VexaImageCubertCU3 *image)
{
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("Cubert acquisition plugin required to import .cu3 files"));
    QByteArray path = cu3Path(dataDir, image).toLocal8Bit();
    // The buffer is a member used again for each file, so it is cleared first. Word 0 tells the
    // plug-in how many words there is room for; on return words 1 to 3 hold width, height and band
    // count, and the wavelengths follow from word 4.
    std::fill(metaData.begin(), metaData.end(), 0u);
    metaData[0] = metaDataWords;
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Cubert:FillMetaData", path.data(), metaData.data(), nullptr) != 0)
        return failFromPlugin(pluginHandle);
    // The image stores these as int, and a larger value would turn negative in the cast. The check
    // stands before the first assignment, so a refused file leaves the image as it was.
    if (metaData[1] > quint32(INT_MAX) || metaData[2] > quint32(INT_MAX) || metaData[3] > quint32(INT_MAX))
        return fail(-1, QStringLiteral("Cubert meta data out of range"));
    // The buffer has room for 596 wavelengths: a larger band count keeps only those, and loading such a cube is
    // refused, since nothing would describe its other bands.
    const quint32 bandCount = metaData[3];
    // A file of 100 bands gives 100 entries, one of 700 gives 596, while bandCount keeps the 700
    // for loadSpectralCube to refuse.
    const quint32 described = std::min<quint32>(bandCount, metaDataWords - 4);
    image->width = int(metaData[1]);
    image->height = int(metaData[2]);
    image->bandCount = int(bandCount);
    auto *list = new QVector<double>(int(described));
    for (quint32 i = 0; i < described; ++i)
        (*list)[int(i)] = double(metaData[4 + i]);
    image->setWavelengths(list);
    return 0;
}

int VexaAcqCubert::loadSpectralCube(const QString &dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube)
{
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("Cubert acquisition plugin required to import .cu3 files"));
    QByteArray path = cu3Path(dataDir, image).toLocal8Bit();
    // Held by a unique_ptr so that the early returns below free it; release hands it to the caller
    // only once the samples are in.
    auto created = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, VexaLayoutBIP);
    created->width = image->width;
    created->lines = image->height;
    created->bands = image->bandCount;
    const qint64 count = created->sampleCount();
    if (image->bandCount > metaDataWords - 4)
        return fail(-1, QStringLiteral("Cannot load a cube of %1 bands: its meta data describe at most %2")
                            .arg(image->bandCount)
                            .arg(metaDataWords - 4));
    // allocate takes an int, so the sample count has to fit one: 2000 x 2000 x 596 is
    // 2,384,000,000 and is refused, although each side alone is in range.
    if (image->width <= 0 || image->height <= 0 || image->bandCount <= 0 || count > INT_MAX)
        return fail(-1, QStringLiteral("Cannot allocate spectral cube"));
    // The plug-in writes as many samples as the file holds. A reopened project gives the image the geometry it
    // had when it was saved, and the file may have been replaced since, so it must still have that geometry.
    quint32 probe[4] = {4, 0, 0, 0};
    // With 4 in word 0 only the geometry is asked for, which spares the wavelengths and leaves the
    // metaData member alone.
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Cubert:FillMetaData", path.data(), probe, nullptr) != 0)
        return failFromPlugin(pluginHandle);
    // Compared as 64-bit values, so that a size above the int range cannot wrap round and match by
    // chance.
    if (qint64(probe[1]) != image->width || qint64(probe[2]) != image->height || qint64(probe[3]) != image->bandCount)
        return fail(-1, QStringLiteral("%1 holds %2 x %3 x %4 samples, the image has %5 x %6 x %7")
                            .arg(QString::fromLocal8Bit(path))
                            .arg(probe[1])
                            .arg(probe[2])
                            .arg(probe[3])
                            .arg(image->width)
                            .arg(image->height)
                            .arg(image->bandCount));
    if (created->allocate(int(count)) != 0)
        return fail(-1, QStringLiteral("Cannot allocate spectral cube"));
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Cubert:loadSpectralCube", path.data(), created->data, nullptr) !=
        0)
        return failFromPlugin(pluginHandle);
    *cube = created.release();
    return 0;
}

int VexaAcqCubert::openDevice()
{
    return openFirstDevice("acqcub: load 1", "acqcub: load e");
}

int VexaAcqCubert::setCorrection(VexaImage *scan, const QString &)
{
    return takeCorrectionOf(scan, "acqcub: srefim");
}

int VexaAcqCubert::prepareCorrection()
{
    return prepareSnapshotCorrection("acqcub");
}

int VexaAcqCubert::initializeAcquisition()
{
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    trace(QStringLiteral("acqcub: Setting camera distance to %1...").arg(cameraDistance));
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Cubert:Set Camera.Distance", &cameraDistance, nullptr, nullptr) !=
        0) {
        // Records the plug-in's message for the user; the value returned is the plug-in's own
        // error code. The snapshot is not initialised after a refused distance.
        failFromPlugin(pluginHandle);
        return pluginApi->GetErrorCodeFn()(pluginHandle);
    }
    trace(QStringLiteral("acqcub: Setting camera distance sucessful"));
    trace(QStringLiteral("acqcub: in 1"));
    SnapshotInit form;
    // The same type and layout as the cubes from loadSpectralCube, so live and imported cubes can
    // be handled alike.
    form.dataType = VexaTypeUInt16;
    form.layout = VexaLayoutBIP;
    const int r = initializeSnapshot(form);
    trace(QStringLiteral("acqcub: in e"));
    return r;
}

void VexaAcqCubert::startAcquisition()
{
    SnapshotLoop form;
    form.pumpEveryCube = false;
    form.speed = SnapshotLoop::CameraSum;
    form.intervalAfterTarget = 5;
    runSnapshotLoop(form);
}

int VexaAcqCubert::setReference(VexaSpectralCube *cube, bool white)
{
    return takeReferenceCube(cube, white, false, "acqcub");
}

int VexaAcqCubert::setReferenceFromRegion(bool white, int x, int y, int w, int h, int viewWidth, int viewHeight,
                                          int angle)
{
    return takeReferenceRegion(white, x, y, w, h, viewWidth, viewHeight, angle, "acqcub");
}
