/*
 * Binds the eBUS plug-in, opens a device from its list and prepares acquisition in steps that
 * camera makes extend. A make's initializeAcquisition calls initializeEbusMake, which runs the
 * common step here, then the make's hooks around the saturation query, and sets initialized last.
 */
#include "acqcontrol/VexaAcqEbus.h"

#include "acquisition/VexaAcqPluginApi.h"

VexaAcqEbus::VexaAcqEbus(QObject *parent) : VexaAcqLineScan(parent)
{
    dropDetection = true;
    continuousTiming = true;
    correctionAlgorithm = 1;
}

int VexaAcqEbus::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ebus), libraryPath, initArgs);
}

int VexaAcqEbus::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqEbus::openDevice()
{
    const int r = openFromDeviceList(DeviceList::Ebus);
    // Copied only on success, so a failed open leaves the previous address in place.
    if (r == 0)
        cameraAddress = deviceAddress;
    return r;
}

int VexaAcqEbus::initializeAcquisition()
{
    trace(QStringLiteral("acqeb: in 1"));
    if (const int r = VexaAcqLineScan::initializeAcquisition())
        return r;
    trace(QStringLiteral("acqeb: in 1a"));
    QString name;
    if (queryPixelFormat("eBUS:Get Camera.PixelFormat", &name) != 0)
        return -1;
    trace(QStringLiteral("acqeb: in 2 %1").arg(pixelFormat));
    // The query can succeed and still leave -1, meaning the camera answered with a format not
    // handled here; the name is escaped because messages are shown as HTML.
    if (pixelFormat == -1) {
        emit displayMessage(QStringLiteral("Unsupported pixel format: %1").arg(name.toHtmlEscaped()));
        return -1;
    }
    trace(QStringLiteral("acqeb: in e"));
    return 0;
}

int VexaAcqEbus::initializeEbusMake(const char *tag, const std::function<int()> &before,
                                    const std::function<void()> &after)
{
    const QString name = QString::fromLatin1(tag);
    trace(name + QStringLiteral(": in 1"));
    // The qualified call is essential: a virtual call would reach the make's override, which calls
    // this method again, without end.
    if (const int r = VexaAcqEbus::initializeAcquisition())
        return r;
    trace(name + QStringLiteral(": in 2"));
    // An empty hook is skipped; a non-zero result stops before the saturation query and leaves
    // initialized unchanged.
    if (before)
        if (const int r = before())
            return r;
    querySaturation("eBUS:Get Camera.Saturation");
    if (after)
        after();
    initialized = true;
    trace(name + QStringLiteral(": in e initialized"));
    return 0;
}

int VexaAcqEbus::getMaxFrameRate(double *fps)
{
    trace(QStringLiteral("acqeb: getfm 1"));
    double value = 0.0;
    // A missing plug-in or function gives -1, so it takes the same -37108 path as a failed read,
    // and *fps stays untouched.
    const int status = pluginApi && pluginApi->GetFeatureDoubleFn()
                           ? pluginApi->GetFeatureDoubleFn()(pluginHandle, "AcquisitionFrameRateMax", &value)
                           : -1;
    trace(QStringLiteral("acqeb: getfm 2 %1 %2").arg(status).arg(value));
    if (status != 0)
        return fail(-37108, QStringLiteral("Cannot read feature %1").arg(pluginErrorText(pluginHandle)));
    *fps = value;
    return 0;
}
