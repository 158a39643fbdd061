/*
 * Drives a line-scan camera through the Hyperspec plug-in on top of the shared line-scan base.
 * Opening, references and release use the base's common forms; initialisation and the shutter have
 * their own commands. initializeAcquisition runs the base steps first, then sends the resampling
 * and bad-pixel settings, and marks the device initialised only at the end, so an early return
 * leaves it unmarked.
 */
#include "acqcontrol/VexaAcqHeadwallLineCamera.h"

#include "acquisition/VexaAcqPluginApi.h"

#include <QSettings>

VexaAcqHeadwallHyperspec::VexaAcqHeadwallHyperspec(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 11;
}

int VexaAcqHeadwallHyperspec::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Hyperspec), libraryPath, initArgs);
}

int VexaAcqHeadwallHyperspec::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqHeadwallHyperspec::openDevice()
{
    return openFromDeviceList(DeviceList::Common);
}

int VexaAcqHeadwallHyperspec::setCorrection(VexaImage *scan, const QString &)
{
    return takeCorrectionOf(scan, "acqhyp: scor");
}

int VexaAcqHeadwallHyperspec::prepareCorrection()
{
    PrepareForm form;
    form.tag = "acqhyp";
    return prepareLineReferences(form);
}

bool VexaAcqHeadwallHyperspec::isShutterAvailable()
{
    // The plug-in writes its answer through this pointer; starting from false means a command that
    // writes nothing counts as no shutter.
    bool available = false;
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return false;
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Hyperspec:Get Shutter.Available", &available, nullptr, nullptr) !=
        0) {
        emit displayMessage(pluginErrorHtml(pluginHandle));
        return false;
    }
    return available;
}

int VexaAcqHeadwallHyperspec::initializeAcquisition()
{
    trace(QStringLiteral("acqhyp: init 1"));
    // Qualified, so the base version runs instead of this override. It also resets initialized,
    // sets the frame shape and makes sure of the wavelengths.
    if (const int r = VexaAcqLineScan::initializeAcquisition())
        return r;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("acq_HeadwallHyperspec"));
    const bool resample = settings.value(QStringLiteral("resampleEnable"), false).toBool();
    const bool badPixels = settings.value(QStringLiteral("badPixelCorrectionEnable"), false).toBool();
    // The bad-pixel commands below are sent only inside the resampling branch, so this combination
    // would otherwise be dropped without a word.
    if (badPixels && !resample)
        return fail(-1, QStringLiteral("Cannot apply bad pixel correction without resampling"));
    QVector<int> pixels, bandIndices;
    if (badPixels) {
        const QStringList items = settings.value(QStringLiteral("badPixelList")).toStringList();
        // Parsed before any command goes out, so a malformed list ends the initialisation with the
        // plug-in's settings untouched.
        if (const int r = parseBadPixelList(items, pixels, bandIndices))
            return fail(r, lastErrorMessage);
    }
    int device = computeBackend;
    if (const int r = featureCommand("Hyperspec:Set Resampling.BackendDevice", &device))
        return r;
    const double start = settings.value(QStringLiteral("resampleStart"), 900.0).toDouble();
    const double step = settings.value(QStringLiteral("resampleStep"), 6.0).toDouble();
    const double stop = settings.value(QStringLiteral("resampleStop"), 2500.0).toDouble();
    // Only the exact text RES_ALGB selects mode 1; an absent or different entry gives 0.
    const int mode =
        settings.value(QStringLiteral("resampleAlg"), QStringLiteral("default")).toString() == QLatin1String("RES_ALGB")
            ? 1
            : 0;
    if (resample) {
        if (badPixels) {
            // The list goes out as a count and two parallel arrays, one pixel and one band index
            // per entry. It is sent before the correction is enabled, and both before resampling
            // is switched on.
            int count = pixels.size();
            if (const int r =
                    featureCommand("Hyperspec:Set BadPixelCorrection.List", &count, pixels.data(), bandIndices.data()))
                return r;
            bool enabled = true;
            if (const int r = featureCommand("Hyperspec:Set BadPixelCorrection.Enabled", &enabled))
                return r;
        }
        if (const int r = setResampling(true, start, step, stop, mode))
            return fail(r, pluginErrorText(pluginHandle));
    }
    querySaturation("Hyperspec:Get Camera.Saturation");
    trace(QStringLiteral("acq: device initialized"));
    // Last, after each command above has succeeded.
    initialized = true;
    trace(QStringLiteral("acqhyp: init e"));
    return 0;
}

int VexaAcqHeadwallHyperspec::setShutterOpen(bool open)
{
    return shutterCommand("Hyperspec:Set Shutter.Open", open, "acqhyp");
}
