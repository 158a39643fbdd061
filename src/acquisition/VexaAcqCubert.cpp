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

int VexaAcqCubert::setCorrection(VexaImage *scan, const QString &)
{
    return takeCorrectionOf(scan, "acqcub: srefim");
}

int VexaAcqCubert::prepareCorrection()
{
    trace(QStringLiteral("acqcub: scorin 1"));
    const VexaSpectralCube *white = correction->whiteReference;
    const VexaSpectralCube *dark = correction->darkReference;
    if (!white)
        return fail(-37407, QStringLiteral("White reference missing"));
    if (!dark)
        return fail(-37407, QStringLiteral("Dark reference missing"));
    if (white->bands != dark->bands)
        return fail(-37409, QStringLiteral("White and dark references must have identical band count"));
    trace(QStringLiteral("acqcub: scorin 2"));
    const int kind = correction->kind;
    const int B = white->bands;
    std::vector<float> d, g;
    vx::Dims dims;
    if (kind == VexaCorrectionPoint) {
        if (white->dataType != VexaTypeFloat32)
            return fail(-37408, QStringLiteral("White reference expected to have float data type"));
        if (dark->dataType != VexaTypeFloat32)
            return fail(-37408, QStringLiteral("Dark reference expected to have float data type"));
        // Spectra: the first bands values of each reference.
        if (!white->data || !dark->data || white->sampleCount() < B || dark->sampleCount() < B)
            return fail(-38412, QStringLiteral("Reference and data cube dimensions must be equal"));
        trace(QStringLiteral("acqcub: scorin 2b"));
        const float *w = static_cast<const float *>(white->data);
        const float *k = static_cast<const float *>(dark->data);
        const int64_t pixels = int64_t(width) * height;
        d.resize(size_t(B) * size_t(pixels));
        g.resize(d.size());
        for (int b = 0; b < B; ++b) {
            const float gain = 1.0f / (w[b] - k[b]);
            for (int64_t p = 0; p < pixels; ++p) {
                d[size_t(p * B + b)] = k[b];
                g[size_t(p * B + b)] = gain;
            }
        }
        dims = vx::Dims(B, width, height);
        trace(QStringLiteral("acqcub: scorin 2e"));
    } else if (kind == VexaCorrectionArea) {
        trace(QStringLiteral("acqcub: scorin 3"));
        if (white->dataType != VexaTypeUInt16)
            return fail(-37408, QStringLiteral("White reference expected to have uint16 data type"));
        if (dark->dataType != VexaTypeUInt16)
            return fail(-37408, QStringLiteral("Dark reference expected to have uint16 data type"));
        if (white->width != dark->width || white->lines != dark->lines || white->width != width ||
            white->lines != height || !white->data || !dark->data)
            return fail(-38412, QStringLiteral("Reference and data cube dimensions must be equal"));
        trace(QStringLiteral("acqcub: scorin 3b"));
        // Read band-interleaved by pixel, whatever layout the cubes carry.
        const int64_t n = int64_t(B) * width * height;
        const uint16_t *w = static_cast<const uint16_t *>(white->data);
        const uint16_t *k = static_cast<const uint16_t *>(dark->data);
        d.resize(size_t(n));
        g.resize(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            d[size_t(i)] = float(k[i]);
            g[size_t(i)] = 1.0f / (float(w[i]) - float(k[i]));
        }
        dims = vx::Dims(B, width, height);
        trace(QStringLiteral("acqcub: scorin 3e"));
    }
    if (!d.empty()) {
        try {
            vx::DeviceScope device(computeBackend);
            darkReference = vx::Array(dims, d.data());
            whiteReference = vx::Array(dims, g.data());
            vx::deviceGC();
        } catch (const std::exception &e) {
            return fail(-37407, QStringLiteral("Compute error: %1").arg(QString::fromLocal8Bit(e.what())));
        }
    }
    correctionPrepared = true;
    trace(QStringLiteral("acqcub: scorin e"));
    return 0;
}
