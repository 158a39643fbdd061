#include "acquisition/VexaAcqCubert.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaSpectralCube.h"

#include <QDir>

#include <algorithm>
#include <climits>
#include <memory>

VexaAcqCubert::VexaAcqCubert(QObject *parent) : VexaAcquisition(parent)
{
    acquisitionType = 0;
    isSnapshot = true;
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
    return QDir(dataDir).absoluteFilePath(image->name() + QStringLiteral(".cu3"));
}

int VexaAcqCubert::fillMetaData(const QString &dataDir, VexaImageCubertCU3 *image)
{
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("Cubert acquisition plugin required to import .cu3 files"));
    QByteArray path = cu3Path(dataDir, image).toLocal8Bit();
    std::fill(metaData.begin(), metaData.end(), 0u);
    metaData[0] = metaDataWords;
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Cubert:FillMetaData", path.data(), metaData.data(), nullptr) != 0)
        return failFromPlugin(pluginHandle);
    if (metaData[1] > quint32(INT_MAX) || metaData[2] > quint32(INT_MAX) || metaData[3] > quint32(INT_MAX))
        return fail(-1, QStringLiteral("Cubert meta data out of range"));
    // The buffer has room for 596 wavelengths: a larger band count keeps only those, and loading such a cube is
    // refused, since nothing would describe its other bands.
    const quint32 bandCount = metaData[3];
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
    auto created = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, VexaLayoutBIP);
    created->width = image->width;
    created->lines = image->height;
    created->bands = image->bandCount;
    const qint64 count = created->sampleCount();
    if (image->bandCount > metaDataWords - 4)
        return fail(-1, QStringLiteral("Cannot load a cube of %1 bands: its meta data describe at most %2")
                            .arg(image->bandCount)
                            .arg(metaDataWords - 4));
    if (image->width <= 0 || image->height <= 0 || image->bandCount <= 0 || count > INT_MAX)
        return fail(-1, QStringLiteral("Cannot allocate spectral cube"));
    // The plug-in writes as many samples as the file holds. A reopened project gives the image the geometry it
    // had when it was saved, and the file may have been replaced since, so it must still have that geometry.
    quint32 probe[4] = {4, 0, 0, 0};
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Cubert:FillMetaData", path.data(), probe, nullptr) != 0)
        return failFromPlugin(pluginHandle);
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
    trace(QStringLiteral("acqcub: load 1"));
    // A second opening would leave the plug-in's open device behind: the open one stays as it is.
    if (deviceOpen)
        return fail(-37403, QStringLiteral("Device already opened"));
    if (!pluginApi || !pluginApi->ScanDevicesFn() || !pluginApi->OpenDeviceFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    if (pluginApi->ScanDevicesFn()(pluginHandle) != 0)
        return fail(-1, QStringLiteral("Scanning devices failed: %1").arg(pluginErrorText(pluginHandle)));
    trace(QStringLiteral("acqcub: load 2"));
    emit displayMessage(pluginErrorText(pluginHandle));
    deviceIndex = 0;
    const int opened = pluginApi->OpenDeviceFn()(pluginHandle, deviceIndex);
    trace(QStringLiteral("acqcub: load 2a %1").arg(opened));
    if (opened != 0)
        return fail(-1, QStringLiteral("Device opening failed: %1").arg(pluginErrorText(pluginHandle)));
    emit displayMessage(pluginErrorText(pluginHandle));
    deviceOpen = true;
    trace(QStringLiteral("acqcub: load e"));
    return 0;
}
