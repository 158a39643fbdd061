/*
 * Drives a line-scan source whose frames come from a file-reader plug-in and prepares the
 * reflectance correction for them. Most calls go to shared base-class helpers, with the plug-in's
 * name or family as argument. Initialisation asks the plug-in for sample type, layout and
 * saturation, and refuses snapshot sources. Preparing the correction turns white and dark
 * references into two arrays shaped like the current layout, and starting an acquisition reads the
 * layout again and discards arrays that no longer match. A plug-in has to be bound before
 * initialisation, and an optional secondary device is owned here and released along with it.
 */
#include "acqcontrol/VexaAcqFileReader.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"
#include "acquisition/VexaRecorder.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"

#include <QSettings>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

bool integerSamples(int type)
{
    return type == VexaTypeUInt16 || type == VexaTypeUInt8 || type == VexaTypeUInt32;
}

bool floatSamples(int type)
{
    return type == VexaTypeFloat32 || type == VexaTypeFloat64;
}

} // namespace

// Starts as a line scanner; initializeAcquisition later replaces isSnapshot with the plug-in's
// answer.
VexaAcqFileReader::VexaAcqFileReader(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 14;
    isSnapshot = false;
    exposure = 1.0;
    frameRate = 1000.0;
}

// The name handed to the shared region helpers is the same prefix that heads the command strings
// in initializeAcquisition.
int VexaAcqFileReader::getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin,
                                          int *spectralStep, int *spectralMax)
{
    return roiRequirementsOf("filereader", spatialMin, spatialStep, spatialMax, spectralMin, spectralStep, spectralMax);
}

int VexaAcqFileReader::getRoi(int *x, int *y, int *w, int *h)
{
    return roiOf("filereader", x, y, w, h);
}

int VexaAcqFileReader::setRoi(int x, int y, int w, int h)
{
    return setRoiOf("filereader", x, y, w, h);
}

int VexaAcqFileReader::setRoiSpatial(int offset, int size)
{
    return setRoiSpatialOf("filereader", offset, size);
}

int VexaAcqFileReader::setRoiSpectral(int offset, int size)
{
    return setRoiSpectralOf("filereader", offset, size);
}

int VexaAcqFileReader::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::FileReader), libraryPath, initArgs);
}

VexaAcqFileReader::~VexaAcqFileReader()
{
    setSecondaryDevice(nullptr);
}

// Takes ownership of the device; a null pointer just drops the current one.
void VexaAcqFileReader::setSecondaryDevice(VexaAcquisition *device)
{
    // Setting the same device again must do nothing, or it would be deleted below and then kept as
    // a dangling pointer.
    if (secondaryDevice == device)
        return;
    if (secondaryDevice) {
        // The plug-in is released while the object still exists, since deletion ends access to it.
        secondaryDevice->releasePlugin();
        delete secondaryDevice;
    }
    secondaryDevice = device;
}

int VexaAcqFileReader::releasePlugin()
{
    // The secondary device goes before this object's own plug-in. The pointer is null afterwards,
    // so the destructor finds nothing left to free.
    setSecondaryDevice(nullptr);
    return releaseBoundPlugin(ReleaseForm::FileReader);
}

int VexaAcqFileReader::openDevice()
{
    return openFileReader(true, "acqfilereader");
}

void VexaAcqFileReader::readFrameFormat()
{
    frameLayout = pluginApi->GetFrameDataLayoutFn()(pluginHandle, 0);
}

int VexaAcqFileReader::initializeAcquisition()
{
    trace(QStringLiteral("acqfilereader: init 1"));
    if (const int code = VexaAcqLineScan::initializeAcquisition())
        return code;
    // The type becomes the format code that startAcquisition reads: 2 for integer samples, 3 for
    // floating point. Another type leaves the earlier code in place.
    const int type = pluginApi->GetFrameDataTypeFn()(pluginHandle, 0);
    if (integerSamples(type))
        pixelFormat = 2;
    else if (floatSamples(type))
        pixelFormat = 3;
    // The answer goes to a local first, so a failed query leaves isSnapshot unchanged.
    bool snapshot = false;
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "filereader:Get Camera.Snapshot", &snapshot, nullptr, nullptr) != 0)
        return failFromPlugin(pluginHandle);
    isSnapshot = snapshot;
    if (isSnapshot)
        return fail(-1, QStringLiteral("Please use the \"File Reader (Snapshot)\" for snapshots"));
    // The plug-in is told to resample on the same compute backend that prepareCorrection uses for
    // its arrays.
    int device = computeBackend;
    const int result = pluginApi->ExecuteCommandFn()(pluginHandle, "filereader:Set Resampling.BackendDevice", &device,
                                                     nullptr, nullptr);
    if (result != 0)
        return fail(result, pluginErrorText(pluginHandle));
    // A missing saturation level is no reason to fail: -1 marks it as unknown and initialisation
    // goes on.
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "filereader:Get Camera.Saturation", &saturationLevel, nullptr,
                                      nullptr) != 0)
        saturationLevel = -1;
    // The line-scan initialisation may have built a new wavelength list.
    if (recorder)
        recorder->wavelengths = wavelengths;
    readFrameFormat();
    trace(QStringLiteral("acq: device initialized"));
    initialized = true;
    trace(QStringLiteral("acqfilereader: init e"));
    return 0;
}

int VexaAcqFileReader::setCorrection(VexaImage *scan, const QString &)
{
    return takeCorrectionOf(scan, "acqfilereader: scor");
}

// Checks the references against the current frames, then builds the dark and gain arrays. The
// prepared flag is set only at the very end, so no failure on the way marks a correction as ready.
int VexaAcqFileReader::prepareCorrection()
{
    trace(QStringLiteral("acqfilereader: scorin 1"));
    if (!pluginApi || !pluginHandle || !correction)
        return fail(-37005, QStringLiteral("acquisition not initialized"));
    const int type = pluginApi->GetFrameDataTypeFn()(pluginHandle, 0);
    const int layout = pluginApi->GetFrameDataLayoutFn()(pluginHandle, 0);
    const VexaSpectralCube *white = correction->whiteReference;
    const VexaSpectralCube *dark = correction->darkReference;
    if (!white)
        return fail(-37107, QStringLiteral("White reference missing"));
    if (!dark)
        return fail(-37107, QStringLiteral("Dark reference missing"));
    // References must have the type recordReference asks for, not the exact frame type: 8-bit and
    // 32-bit integer frames also need uint16 references.
    if (integerSamples(type)) {
        if (white->dataType != VexaTypeUInt16)
            return fail(-37108, QStringLiteral("White reference expected to have uint16 data type"));
        trace(QStringLiteral("acqfilereader: scorin 2"));
        if (dark->dataType != VexaTypeUInt16)
            return fail(-37108, QStringLiteral("Dark reference expected to have uint16 data type"));
    } else if (floatSamples(type)) {
        // Frames of 64-bit floats likewise need 32-bit float references.
        if (white->dataType != VexaTypeFloat32)
            return fail(-37408, QStringLiteral("White reference expected to have float data type"));
        trace(QStringLiteral("acqfilereader: scorin 2"));
        if (dark->dataType != VexaTypeFloat32)
            return fail(-37408, QStringLiteral("Dark reference expected to have float data type"));
    } else {
        return fail(-37408, QStringLiteral("Frames of sample type %1 cannot be corrected").arg(type));
    }
    // References that do not match the frames would be read past their end.
    if (white->width != width || dark->width != width || white->bands != bands || dark->bands != bands ||
        white->lines < 1 || dark->lines < 1 || !white->data || !dark->data)
        return fail(-37107, QStringLiteral("References do not fit frames of %1 x %2").arg(width).arg(bands));
    bands = dark->bands;
    trace(QStringLiteral("acqfilereader: scorin 3 %1").arg(bands));

    // A line of either layout is width x bands samples in a row; only the meaning of the axes differs.
    const int64_t n = int64_t(width) * bands;
    // Averaging over the lines leaves one value for each pixel and band, so a reference may have
    // any number of lines from one up.
    const std::vector<float> whiteMean = reduceLines(white, LineReduction::Mean);
    const std::vector<float> darkMean = reduceLines(dark, LineReduction::Mean);
    std::vector<float> gain(static_cast<size_t>(n));
    const float level = correction->whiteLevel;
    // The gain is the white level divided by the span between white and dark. With level 1, a
    // white mean of 3000 and a dark mean of 1000, it is 1 / 2000 = 0.0005.
    for (int64_t i = 0; i < n; ++i)
        gain[size_t(i)] = level / (whiteMean[size_t(i)] - darkMean[size_t(i)]);
    try {
        vx::DeviceScope device(computeBackend);
        // BIP keeps the bands of one pixel together, so they form the first axis. For 640 pixels
        // and 224 bands the shape is 224 x 640, and 640 x 224 for other layouts.
        const vx::Dims dims = layout == VexaLayoutBIP ? vx::Dims(bands, width) : vx::Dims(width, bands);
        darkReference = vx::Array(dims, darkMean.data());
        // From here whiteReference holds the gain, not the white mean.
        whiteReference = vx::Array(dims, gain.data());
        vx::deviceGC();
    } catch (const std::exception &e) {
        return fail(-37107, QStringLiteral("Compute error: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    frameLayout = layout;
    correctionPrepared = true;
    trace(QStringLiteral("acqfilereader: scorin e "));
    return 0;
}

int VexaAcqFileReader::recordReference(bool white)
{
    CaptureForm form;
    form.stopAtOnce = false;
    form.shutter = false;
    if (pluginApi && pluginHandle) {
        // Floating-point frames of either size are recorded as float32 and everything else as
        // uint16, which are the types prepareCorrection accepts.
        form.dataType =
            floatSamples(pluginApi->GetFrameDataTypeFn()(pluginHandle, 0)) ? VexaTypeFloat32 : VexaTypeUInt16;
        form.layout = pluginApi->GetFrameDataLayoutFn()(pluginHandle, 0);
    }
    return captureReference(white, form);
}

void VexaAcqFileReader::startAcquisition()
{
    // Without a plug-in or its layout function, the layout read earlier stays in force.
    if (pluginApi && pluginHandle && pluginApi->GetFrameDataLayoutFn())
        readFrameFormat();
    loopForm.bandsFirst = frameLayout == VexaLayoutBIP;
    // A sample format the reader does not know keeps the frame type of the run before.
    if (pixelFormat >= 0 && pixelFormat <= 3)
        loopForm.floatSamples = pixelFormat == 3;
    loopForm.gapRule = false;
    loopForm.errorInDropText = false;
    loopForm.drainOnFailure = false;
    loopForm.speedInMicros = true;
    loopForm.clearObjectArea = false;
    loopForm.pullTimeOnly = true;
    // Prepared arrays of another layout would be read with the wrong axes.
    if (correctionPrepared && darkReference.dims(0) != (loopForm.bandsFirst ? bands : width))
        correctionPrepared = false;
    // The loop form and the correction check have to be settled before the base class starts the
    // run.
    VexaAcqLineScan::startAcquisition();
}

int VexaAcqFileReader::closeDevice()
{
    // The result is kept rather than acted on, so the buffers and wavelengths are freed even when
    // closing fails.
    const int result = VexaAcquisition::closeDevice();
    frameBuffer.clear();
    // Clearing alone keeps the capacity; this asks for the memory itself to be given back.
    frameBuffer.shrink_to_fit();
    // The recorder shares the list: it must not keep the address of one that is gone.
    if (recorder && recorder->wavelengths == wavelengths)
        recorder->wavelengths = nullptr;
    delete wavelengths;
    // With the pointer null, closing a second time deletes nothing.
    wavelengths = nullptr;
    return result;
}
