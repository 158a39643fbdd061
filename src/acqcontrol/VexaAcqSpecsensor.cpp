/*
 * Runs a line-scan camera through the Specsensor plug-in, or replays a recorded file in its place.
 * Opening decides which applies and keeps the answer in playbackEnabled and playbackFile;
 * initialisation reads both, so openDevice has to come first. Initialisation then sees to the
 * calibration pack, runs the line-scan initialisation, checks the calibration again and derives
 * the pixel format from the frame size. Shutter and general commands go straight to the plug-in's
 * function table.
 */
#include "acqcontrol/VexaAcqSpecsensor.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"

#include <QSettings>
#include <QThread>

VexaAcqSpecsensor::VexaAcqSpecsensor(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 5;
    frameTimeoutMs = 10000;
    rawBand = 0;
}

VexaAcqSpecsensor::~VexaAcqSpecsensor()
{
    // The qualified name calls the base's closing directly, without virtual dispatch, and only
    // when a handle exists and the plug-in offers a close function.
    if (pluginHandle && pluginApi && pluginApi->CloseDeviceFn())
        VexaAcquisition::closeDevice();
}

int VexaAcqSpecsensor::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Specsensor), libraryPath, initArgs);
}

int VexaAcqSpecsensor::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqSpecsensor::setWavelengthsFromDevice()
{
    VexaAcqTableTrace traces;
    traces.first = "acqspec: cwavd 1";
    traces.second = "acqspec: cwavd 2";
    traces.last = "acqspec: cwavd e";
    return readWavelengthTable("Specsensor", traces);
}

int VexaAcqSpecsensor::openDevice()
{
    DeviceChoice choice;
    choice.list = DeviceList::Unchecked;
    choice.traceBegin = QStringLiteral("acqspec: loaddev 1");
    choice.traceEnd = QStringLiteral("acqspec: loaddev e");
    choice.beforeOpen = [this](const QString &chosen) {
        // Set anew at each choice, so an earlier playback session does not carry over to a real
        // camera.
        playbackEnabled = chosen.contains(QLatin1String("FileReader"));
        if (!playbackEnabled)
            return 0;
        const QString path = prompts ? prompts->getOpenFileName(QStringLiteral("Select raw data file"), QString(),
                                                                QStringLiteral("ENVI .hdr files (*.hdr)"))
                                     : QString();
        // A cancelled dialog and a missing prompts object both end here with an empty path;
        // playbackFile then keeps its former value.
        if (path.isEmpty())
            return -2;
        playbackFile = path;
        return 0;
    };
    return openFromDeviceList(choice);
}

bool VexaAcqSpecsensor::calibrationLoaded(const char *traceLine)
{
    // Starting from 0 means that a plug-in without this query, or a call that leaves the variable
    // untouched, counts as not loaded.
    int loaded = 0;
    if (pluginApi->GetFeatureBoolFn())
        pluginApi->GetFeatureBoolFn()(pluginHandle, "Camera.CalibrationPack.IsLoaded", &loaded);
    const int shown = loaded == 1 ? 1 : 0;
    emit displayMessage(QStringLiteral("CalibrationPack.IsLoaded=%1").arg(shown));
    if (traceLine)
        trace(QString::fromLatin1(traceLine) + QString::number(shown));
    return shown == 1;
}

int VexaAcqSpecsensor::initializeAcquisition()
{
    trace(QStringLiteral("acqspec: init 1"));
    if (!pluginApi || !pluginApi->SetFeatureStringFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    // A pack already loaded in the device skips the file, the settings and the prompt altogether.
    if (!calibrationLoaded(nullptr)) {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        QString path = settings.value(QStringLiteral("SpecIm/calibrationFile")).toString();
        // The user is asked only when the settings hold no path.
        if (path.isEmpty() && prompts)
            path = prompts->getOpenFileName(QStringLiteral("Select calibration file"), QString(),
                                            QStringLiteral("Specim .scp files (*.scp)"));
        if (path.isEmpty()) {
            emit displayMessage(QStringLiteral("ERROR: No calibration file provided"));
            return -1;
        }
        emit displayMessage(QStringLiteral("Setting calibration pack: %1").arg(path.toHtmlEscaped()));
        trace(QStringLiteral("acqspec: init 2 ") + path);
        const int r =
            pluginApi->SetFeatureStringFn()(pluginHandle, "Camera.CalibrationPack", path.toLocal8Bit().constData());
        trace(QStringLiteral("acqspec: init 2b %1").arg(r));
        if (r != 0) {
            emit displayMessage(
                QStringLiteral("Error setting calibration pack: %1").arg(pluginErrorHtml(pluginHandle)));
            return r;
        }
        // Stored only after the plug-in has accepted the pack, so a rejected choice is not
        // remembered for the next start.
        settings.setValue(QStringLiteral("SpecIm/calibrationFile"), path);
    }
    trace(QStringLiteral("acqspec: init 3 "));
    // The file has to be named before the line-scan initialisation below, which then works on the
    // playback source.
    if (playbackEnabled)
        pluginApi->SetFeatureStringFn()(pluginHandle, "Grabber.PlaybackFile", playbackFile.toLocal8Bit().constData());
    trace(QStringLiteral("Specsensor: Before initialize"));
    const int init = VexaAcqLineScan::initializeAcquisition();
    trace(QStringLiteral("acqspec: init 4 %1").arg(init));
    if (init != 0)
        return init;
    // A zero code from setting the path is not taken as proof: the flag is read again after
    // initialisation, and anything but 1 ends the method.
    if (!calibrationLoaded("acqspec: init 5 calLoaded ")) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>ERROR:</b> Calibration file not loaded.</font>"));
        return -1;
    }
    int isInitialized = 0;
    // GetFeatureBoolFn needs no test here, because without it calibrationLoaded would have
    // returned false just above and ended the method.
    const int r = pluginApi->GetFeatureBoolFn()(pluginHandle, "IsInitialized", &isInitialized);
    trace(QStringLiteral("acqspec: init 6 %1").arg(r));
    if (r != 0) {
        emit displayMessage(QStringLiteral("ERROR: Device not initialized: %1").arg(pluginErrorHtml(pluginHandle)));
        return r;
    }
    emit displayMessage(isInitialized == 1 ? QStringLiteral("Device initialized")
                                           : QStringLiteral("Device NOT initialized"));
    trace(QStringLiteral("acqspec: init 7 pixFormat"));
    // Two 12-bit pixels in three bytes: the frame size alone tells packed frames from 16-bit ones.
    if (qint64(bands) * (width / 2) * 3 == frameSize) {
        // With width 1024 and 200 bands, a packed frame is 200 * 512 * 3 = 307200 bytes, while
        // 16-bit samples take 1024 * 200 * 2 = 409600. The converter must be prepared now, since
        // unpackFrame returns -37110 until it is.
        pixelFormat = 1;
        if (initPackedConverter(width, bands) != 0) {
            emit displayMessage(QStringLiteral("Setting 12-bit packed pixel format failed"));
            return -1;
        }
        emit displayMessage(QStringLiteral("Pixel format: 12-bit packed"));
    } else {
        // Any size other than the exact packed one is taken as 16-bit.
        pixelFormat = 2;
        emit displayMessage(QStringLiteral("Pixel format: 16-bit"));
    }
    querySaturation("Specsensor:Get Camera.Saturation");
    trace(QStringLiteral("acqspec: init 7b pixFormat %1").arg(pixelFormat));
    // Set last, so a failed step above leaves the flag as it was.
    initialized = true;
    return 0;
}

int VexaAcqSpecsensor::getMaxFrameRate(double *)
{
    // The caller's variable is not written, so its value means nothing after this call.
    return -1;
}

int VexaAcqSpecsensor::executeCommand(const QString &command, void *first, void *second, void *third)
{
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return -1;
    // The three pointers pass through unchanged, and their meaning depends on the command. The
    // converted command text is a temporary that lives only until the call returns.
    return pluginApi->ExecuteCommandFn()(pluginHandle, command.toLocal8Bit().constData(), first, second, third);
}

int VexaAcqSpecsensor::setShutterOpen(bool open)
{
    trace(QStringLiteral("acqspec: setsh 1 %1").arg(open ? QStringLiteral("true") : QStringLiteral("false")));
    QSettings settings(settingsPath(), QSettings::IniFormat);
    bool toggle = settings.value(QStringLiteral("acq_Specsensor/toggle"), false).toBool();
    // Writing the value back puts the key into the settings file, with false as its value if it
    // was absent.
    settings.setValue(QStringLiteral("acq_Specsensor/toggle"), toggle);
    auto execute = pluginApi->ExecuteCommandFn();
    // The toggle mode is sent ahead of each open or close, so a changed setting takes effect at
    // the next shutter call.
    if (const int r = execute(pluginHandle, "Specsensor:Set Camera.Shutter.IsToggle", &toggle, nullptr, nullptr)) {
        emit displayMessage(pluginErrorHtml(pluginHandle));
        return r;
    }
    const char *command = open ? "Specsensor:Camera.OpenShutter" : "Specsensor:Camera.CloseShutter";
    if (const int r = execute(pluginHandle, command, nullptr, nullptr, nullptr)) {
        emit displayMessage(pluginErrorHtml(pluginHandle));
        return r;
    }
    // Waits before returning so that the shutter can settle. The clamp matters because a negative
    // time cast to unsigned would become huge: -1 would mean 4294967295 ms, almost 50 days.
    QThread::msleep(unsigned(std::max(0, shutterSettleMs)));
    trace(QStringLiteral("acqspec: setsh e"));
    return 0;
}
