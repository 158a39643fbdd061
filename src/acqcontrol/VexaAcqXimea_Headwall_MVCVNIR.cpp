/*
 * Drives the camera through text commands to the Ximea plug-in, many of them by way of helpers in
 * the line-scan base class. openDevice does the set-up in a fixed order: device choice, serial
 * number, calibration, resampling, then gain and buffer settings from the settings file, which
 * also decides how a stop behaves. stopAcquisition either stops at once or starts a drain: it sets
 * captureTarget to include the frames still queued and runs again when framesCaptured arrives.
 * finishQueuedFrames cuts a drain short by changing frameCounter, which both methods share with
 * captureTarget and processingQueuedBuffers.
 */
#include "acqcontrol/VexaAcqXimea_Headwall_MVCVNIR.h"

#include "acquisition/VexaAcqPluginApi.h"

#include <QSettings>

#include <algorithm>
#include <limits>

VexaAcqXimea_Headwall_MVCVNIR::VexaAcqXimea_Headwall_MVCVNIR(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 9;
    pixelFormat = 0;
    dropDetection = true;
    continuousTiming = true;
    // Holds until openDevice replaces it with the inverse of the processQueuedBuffers setting.
    stopImmediately = false;
}

namespace {

// The prefix handed to the shared base helpers; the commands spelled out in this file start with
// the same word.
const char ximea[] = "Ximea";

} // namespace

// Device choice, serial number, calibration, backend and resampling are required: the first
// non-zero code ends the method and is returned. Bandwidth, calibration serial number, gain and
// buffer size are optional, and a failure there at most shows a message.
int VexaAcqXimea_Headwall_MVCVNIR::openDevice()
{
    DeviceChoice choice;
    choice.traceBegin = QStringLiteral("acqmvcvnir: loaddev 1");
    choice.traceScan = QStringLiteral("acqmvcvnir: loaddev 2 ");
    choice.traceList = QStringLiteral("acqmvcvnir: loaddev 3");
    if (const int r = openFromDeviceList(choice))
        return r;
    std::vector<char> text(1024, '\0');
    // Passes the room in the buffer to the command. The last byte is forced to zero afterwards, so
    // the conversion to QString ends inside the buffer even when the text fills it.
    int size = int(text.size());
    if (const int r = featureCommand("Ximea:Get SerialNumber", text.data(), &size))
        return r;
    text.back() = '\0';
    serialNumber = QString::fromLocal8Bit(text.data());
    emit displayMessage(QStringLiteral("Serial number: %1").arg(serialNumber.toHtmlEscaped()));
    // Both start at -1 so that a command that succeeds without filling in available is still
    // reported as a failure. The values are shown as megabits and divided by 8 for megabytes: 2400
    // Mb/s becomes 300 MB/s, and a remainder is dropped.
    int available = -1, safe = -1;
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Ximea:Get Camera.Bandwidth", &available, &safe, nullptr) == 0 &&
        available != -1)
        emit displayMessage(QStringLiteral("Available bandwidth: %1 MB/s (%2 Mb/s), safe limit: %3 MB/s (%4 Mb/s)")
                                .arg(available / 8)
                                .arg(available)
                                .arg(safe / 8)
                                .arg(safe));
    else
        emit displayMessage(QStringLiteral("Unable to get camera bandwidth"));
    bool contains = false;
    if (const int r = featureCommand("Ximea:Get Camera.ContainsCalibration", &contains))
        return r;
    // Without a calibration in the camera a chosen file is uploaded first; a cancelled choice is accepted.
    if (const int r = contains ? featureCommand("Ximea:CalibrateCamera") : uploadSensorInfoFile(ximea, false))
        return r;
    std::fill(text.begin(), text.end(), '\0');
    // The earlier call had a pointer to size and may have changed it, so the full room is stated
    // again.
    size = int(text.size());
    // A serial number that comes with the calibration replaces the one read from the camera; when
    // this command fails, the earlier one stays.
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Ximea:Get CalibrationSerialNumber", text.data(), &size, nullptr) ==
        0) {
        text.back() = '\0';
        serialNumber = QString::fromLocal8Bit(text.data());
        emit displayMessage(QStringLiteral("Serial number: %1").arg(serialNumber.toHtmlEscaped()));
    }
    QSettings settings(settingsPath(), QSettings::IniFormat);
    if (const int r = featureCommand("Ximea:Set Resampling.BackendDevice", &computeBackend))
        return r;
    trace(QStringLiteral("acqmvcvnir: loaddev 4"));
    if (const int r = resampleFromSettings(QStringLiteral("acq_HeadwallMVCVNIR"), 400, 2, 1000))
        return r;
    // The lines below append, so without this a second open would repeat the gain and frame count
    // lines.
    headerComment.clear();
    float gain = settings.value(QStringLiteral("acq_HeadwallMVCVNIR/gain"), 13.9f).toFloat();
    // Stored as text with one decimal, because the float 13.9 widened to double is about
    // 13.8999996.
    settings.setValue(QStringLiteral("acq_HeadwallMVCVNIR/gain"), QString::number(double(gain), 'f', 1));
    // getGain overwrites gain with the value the camera reports, and the header line records that
    // one. If setGain fails, getGain is not called and the header keeps the requested value.
    if (setGain(gain) != 0 || getGain(&gain) != 0)
        emit displayMessage(lastErrorMessage.toHtmlEscaped());
    headerComment += QStringLiteral(";Gain = %1\n").arg(double(gain), 0, 'f', 1);
    headerComment += QStringLiteral(";refFrameCount = %1\n").arg(refFrameCount);
    // Without this key no command is sent and the buffer size stays as the plug-in has it.
    if (settings.contains(QStringLiteral("acq_HeadwallMVCVNIR/bufferSize"))) {
        int buffers = settings.value(QStringLiteral("acq_HeadwallMVCVNIR/bufferSize")).toInt();
        if (pluginApi->ExecuteCommandFn()(pluginHandle, "Ximea:Set Camera.BufferSize", &buffers, nullptr, nullptr) != 0)
            emit displayMessage(QStringLiteral("Failed to set buffer size: %1").arg(pluginErrorHtml(pluginHandle)));
    }
    // Written back below even if it was absent, so the key appears in the settings file with its
    // default of true.
    const bool processQueued =
        settings.value(QStringLiteral("acq_HeadwallMVCVNIR/processQueuedBuffers"), true).toBool();
    stopImmediately = !processQueued;
    settings.setValue(QStringLiteral("acq_HeadwallMVCVNIR/processQueuedBuffers"), processQueued);
    trace(QStringLiteral("acqmvcvnir: loaddev e"));
    return 0;
}

int VexaAcqXimea_Headwall_MVCVNIR::initializeAcquisition()
{
    return initializeSimple("acqmvcvnir", 0, "Ximea:Get Camera.Saturation", "acqmvcvnir: 3");
}

int VexaAcqXimea_Headwall_MVCVNIR::clearCalibration()
{
    return clearCalibrationOf(ximea);
}

int VexaAcqXimea_Headwall_MVCVNIR::containsCalibration(bool *contains)
{
    return containsCalibrationOf(ximea, contains, false);
}

int VexaAcqXimea_Headwall_MVCVNIR::downloadCalibration()
{
    return downloadSensorInfo(ximea);
}

int VexaAcqXimea_Headwall_MVCVNIR::saveSensorFrame()
{
    return pathCommand("Ximea:Get SensorFrame", QStringLiteral("Select sensor frame output file"), QString(), nullptr);
}

int VexaAcqXimea_Headwall_MVCVNIR::getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax,
                                                      int *spectralMin, int *spectralStep, int *spectralMax)
{
    return roiRequirementsOf(ximea, spatialMin, spatialStep, spatialMax, spectralMin, spectralStep, spectralMax);
}

int VexaAcqXimea_Headwall_MVCVNIR::getRoi(int *x, int *y, int *w, int *h)
{
    return roiOf(ximea, x, y, w, h);
}

int VexaAcqXimea_Headwall_MVCVNIR::setRoi(int x, int y, int w, int h)
{
    return setRoiOf(ximea, x, y, w, h);
}

int VexaAcqXimea_Headwall_MVCVNIR::setRoiSpatial(int offset, int size)
{
    return setRoiSpatialOf(ximea, offset, size);
}

int VexaAcqXimea_Headwall_MVCVNIR::setRoiSpectral(int offset, int size)
{
    return setRoiSpectralOf(ximea, offset, size);
}

// The same upload that openDevice runs for a camera without a calibration.
int VexaAcqXimea_Headwall_MVCVNIR::uploadCalibration()
{
    return uploadSensorInfoFile(ximea, false);
}

int VexaAcqXimea_Headwall_MVCVNIR::setGain(float gain)
{
    return featureCommand("Ximea:Set Gain", &gain, nullptr, nullptr, "Failed to set gain: %1");
}

int VexaAcqXimea_Headwall_MVCVNIR::getGain(float *gain)
{
    return featureCommand("Ximea:Get Gain", gain, nullptr, nullptr, "Failed to get gain: %1");
}

int VexaAcqXimea_Headwall_MVCVNIR::getSensorTemperature(float *temperature)
{
    return featureCommand("Ximea:Get SensorTemperature", temperature, nullptr, nullptr,
                          "Failed to get temperature: %1");
}

int VexaAcqXimea_Headwall_MVCVNIR::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ximea), libraryPath, initArgs);
}

int VexaAcqXimea_Headwall_MVCVNIR::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

// A failed read gives 0, the same as a real zero. For the transferred frames this leaves nothing
// to wait for, so stopAcquisition goes straight to the final stop.
int VexaAcqXimea_Headwall_MVCVNIR::readCount(const char *command, const char *failure)
{
    int32_t value = 0;
    if (pluginApi->ExecuteCommandFn()(pluginHandle, command, &value, nullptr, nullptr) != 0) {
        emit displayMessage(QString::fromLatin1(failure).arg(pluginErrorHtml(pluginHandle)));
        return 0;
    }
    return value;
}

// A drained stop passes through here twice. The first call counts the queue and connects to
// framesCaptured; the second, made from that connection, counts again and hands over to the base
// class once nothing is left.
void VexaAcqXimea_Headwall_MVCVNIR::stopAcquisition()
{
    if (stopImmediately || !pluginApi || !pluginApi->ExecuteCommandFn()) {
        VexaAcqLineScan::stopAcquisition();
        return;
    }
    // A stop asked for while a drain runs changes nothing: the drain's own end stops the camera, and callers that
    // want it at once use finishQueuedFrames.
    if (m_drainArmed)
        return;
    // The camera has to stop adding to the queue before the counters are read, otherwise the
    // number of queued frames could still grow. A failure is shown, and the count goes on.
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Ximea:StopAcquiringKeepQueue", nullptr, nullptr, nullptr) != 0)
        emit displayMessage(QStringLiteral("Failed to stop acquiring: %1").arg(pluginErrorHtml(pluginHandle)));
    const int transferred = readCount("Ximea:Get TransferredFrames", "Failed to get transferred frames: %1");
    const int skipped = readCount("Ximea:Get SkippedFrames", "Failed to get skipped frames: %1");
    // Frames transferred but neither processed nor skipped: 120 transferred, 100 processed and 5
    // skipped leave 15, and captureTarget becomes 115. The difference is taken in 64 bits because
    // finishQueuedFrames can push frameCounter close to the 32-bit maximum.
    const qint64 queued = qint64(transferred) - frameCounter - skipped;
    if (queued > 0) {
        const int n = int(queued);
        trace(QStringLiteral("acqmvcvnir: stop queue %1").arg(n));
        emit displayMessage(QStringLiteral("<font color=\"orange\">%1 frame%2 still in the queue</font>")
                                .arg(n)
                                .arg(n == 1 ? QStringLiteral(" was") : QStringLiteral("s were")));
        processingQueuedBuffers = true;
        emit processingBuffers(n);
        captureTarget = frameCounter + n;
        m_drainArmed = true;
        m_drainDone = connect(this, &VexaAcquisition::framesCaptured, this, [this] {
            // Disconnecting and disarming come before the nested stop. With m_drainArmed still set
            // that call would return at once and the final stop would not happen, and a connection
            // left in place would fire again on the next framesCaptured.
            disconnect(m_drainDone);
            m_drainArmed = false;
            stopAcquisition();
        });
        return;
    }
    // Reached with nothing queued, whether after a drain or without one, so buffersProcessed is
    // emitted in both cases.
    processingQueuedBuffers = false;
    emit buffersProcessed();
    VexaAcqLineScan::stopAcquisition();
}

// Does nothing unless a drain is under way. The dropped count must be emitted while frameCounter
// is still true: with a target of 115 and 108 processed it reports 7. Afterwards frameCounter is
// 2147483539 and no longer a frame count, and framesCaptured sets off the stop connected in
// stopAcquisition.
void VexaAcqXimea_Headwall_MVCVNIR::finishQueuedFrames()
{
    if (!processingQueuedBuffers)
        return;
    emit framesDropped(captureTarget - frameCounter);
    // The next count of the queue comes out negative, so the stop that follows is the final one.
    frameCounter = std::numeric_limits<int>::max() - frameCounter;
    emit framesCaptured();
}

int VexaAcqXimea_Headwall_MVCVNIR::setCorrection(VexaImage *scan, const QString &)
{
    return takeCorrectionOf(scan, "acqmvcvnir: scor");
}

int VexaAcqXimea_Headwall_MVCVNIR::prepareCorrection()
{
    PrepareForm form;
    form.tag = "acqmvcvnir";
    form.bandTrace = false;
    form.blankAfterEnd = false;
    form.whiteLevelTrace = true;
    return prepareLineReferences(form);
}
