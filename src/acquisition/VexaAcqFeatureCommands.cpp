// What every camera class shares for reaching its camera through the plug-in beyond frames: feature commands,
// the wavelength readers, resampling inside the plug-in and the bad-pixel list of the settings.
#include "acquisition/VexaAcquisition.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"
#include "images/VexaEnviHeader.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// No camera reports more bands than this; a larger count from a plug-in is refused before the table is sized.
constexpr int maxTableCount = 1 << 16;

} // namespace

QString VexaAcquisition::settingsPath()
{
    // Empty when no application object exists yet or its iniPath property is unset, so the
    // property has to be set before settings are first read through this path.
    return qApp ? qApp->property("iniPath").toString() : QString();
}

// The one way to send a command with full error reporting. The three pointers are untyped and may
// carry input or receive output, so each must point to exactly the type the command expects; the
// compiler cannot check it. A failure text, if given, must contain %1, where the plug-in's message
// goes.
int VexaAcquisition::featureCommand(const char *text, void *first, void *second, void *third, const char *failure)
{
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    const int status = pluginApi->ExecuteCommandFn()(pluginHandle, text, first, second, third);
    if (status == 0)
        return 0;
    const QString message = pluginErrorText(pluginHandle);
    return fail(status, failure ? QString::fromLatin1(failure).arg(message) : message);
}

int VexaAcquisition::prefixedCommand(const char *prefix, const char *suffix, void *first, void *second, void *third,
                                     const char *failure)
{
    // Joins the make and the command, so "Resonon" and ":CalibrateCamera" give
    // "Resonon:CalibrateCamera". The byte array is a local because the pointer taken from it must
    // stay valid during the call.
    const QByteArray text = QByteArray(prefix) + suffix;
    return featureCommand(text.constData(), first, second, third, failure);
}

// Saturation is optional knowledge: a failure is neither reported nor recorded, and
// saturationLevel becomes -1. The level is reset after a failed call because the plug-in may have
// written to it before failing.
void VexaAcquisition::querySaturation(const char *command)
{
    int level = -1;
    if (!pluginApi || !pluginApi->ExecuteCommandFn() ||
        pluginApi->ExecuteCommandFn()(pluginHandle, command, &level, nullptr, nullptr) != 0)
        level = -1;
    saturationLevel = level;
}

// ---- feature operations

int VexaAcquisition::roiRequirementsOf(const char *prefix, int *spatialMin, int *spatialStep, int *spatialMax,
                                       int *spectralMin, int *spectralStep, int *spectralMax)
{
    // The spatial limits are asked first; if that fails, the three spectral outputs keep what the
    // caller put there.
    if (const int r = prefixedCommand(prefix, ":Get ROI.SpatialRequirements", spatialMin, spatialStep, spatialMax))
        return r;
    return prefixedCommand(prefix, ":Get ROI.SpectralRequirements", spectralMin, spectralStep, spectralMax);
}

int VexaAcquisition::roiOf(const char *prefix, int *x, int *y, int *roiWidth, int *roiHeight)
{
    // Outputs are filled in two steps, so x and y are meaningful only when 0 is returned.
    if (const int r = prefixedCommand(prefix, ":Get ROI.Size", roiWidth, roiHeight))
        return r;
    return prefixedCommand(prefix, ":Get ROI.Origin", x, y);
}

int VexaAcquisition::clearCalibrationOf(const char *prefix)
{
    return prefixedCommand(prefix, ":ClearCalibration");
}

int VexaAcquisition::containsCalibrationOf(const char *prefix, bool *contains, bool withScratch)
{
    // A place for the second value that some cameras return with this command; checkNirCalibration
    // receives its checksum there. The value is dropped here, and cameras without it get a null
    // pointer.
    qint64 scratch = 0;
    return prefixedCommand(prefix, ":Get Camera.ContainsCalibration", contains, withScratch ? &scratch : nullptr);
}

int VexaAcquisition::pathCommand(const char *command, const QString &caption, const QString &filter,
                                 const char *logLine)
{
    const QString path = prompts ? prompts->getSaveFileName(caption, QString(), filter) : QString();
    // A null path means that the dialog was cancelled or that there are no prompts. It counts as
    // success, so the caller shows no error for a choice the user made.
    if (path.isNull())
        return 0;
    std::vector<char> buffer;
    if (const int r = pathIntoBuffer(path, buffer))
        return r;
    if (logLine)
        trace(QString::fromLatin1(logLine) + path);
    return featureCommand(command, buffer.data());
}

int VexaAcquisition::downloadSensorInfo(const char *prefix)
{
    const QByteArray command = QByteArray(prefix) + ":Get SensorInfo.Ini";
    return pathCommand(command.constData(), QStringLiteral("Save ini file"),
                       QStringLiteral("sensor info .ini files (*.ini)"), "GetSensorInfo ini file: ");
}

int VexaAcquisition::maxFrameRateByCommand(const char *command, const char *tag, double *fps)
{
    trace(QStringLiteral("%1: getfm 1").arg(QLatin1String(tag)));
    double value = 0.0;
    // An unbound plug-in is treated like a failed command, with status -1. Both end in -37108, so
    // the plug-in's own status appears only in the trace, and *fps is written only on success.
    const int status = pluginApi && pluginApi->ExecuteCommandFn()
                           ? pluginApi->ExecuteCommandFn()(pluginHandle, command, &value, nullptr, nullptr)
                           : -1;
    trace(QStringLiteral("%1: getfm 2 %2 %3").arg(QLatin1String(tag)).arg(status).arg(value));
    if (status != 0)
        return fail(-37108, QStringLiteral("Cannot get maximum framerate: %1").arg(pluginErrorText(pluginHandle)));
    *fps = value;
    return 0;
}

// ---- opening

int VexaAcquisition::openFromDeviceList(DeviceList form)
{
    DeviceChoice choice;
    choice.list = form;
    return openFromDeviceList(choice);
}

// Prepares a choice that also goes on with an empty device list and traces its steps. With the tag
// "acq" the lines read "acq: leaddev 1", "acq: leaddev 2 0" for a scan that returned 0, and so on;
// the scan line ends in a space for that number.
VexaAcquisition::DeviceChoice VexaAcquisition::DeviceChoice::leading(const char *tag)
{
    DeviceChoice choice;
    choice.list = DeviceList::Unchecked;
    const QString name = QString::fromLatin1(tag) + QStringLiteral(": leaddev ");
    choice.traceBegin = name + QStringLiteral("1");
    choice.traceScan = name + QStringLiteral("2 ");
    choice.traceList = name + QStringLiteral("3");
    choice.traceEnd = name + QStringLiteral("e");
    return choice;
}

// Scans, lists the devices, lets the user pick one and opens it, with two hooks around the
// opening. Codes are the plug-in's for a failed scan, -1 for no device or a failed opening, -2 for
// a cancelled choice, or whatever a hook returned. With quietFailures a failed scan gives -1 and,
// like a cancelled choice, does not set lastError.
int VexaAcquisition::openFromDeviceList(const DeviceChoice &choice)
{
    // Trace texts left empty in the choice produce no line, so each make traces only the steps it
    // names.
    auto traceLine = [this](const QString &line, const QString &tail = QString()) {
        if (!line.isEmpty())
            trace(line + tail);
    };
    traceLine(choice.traceBegin);
    if (!pluginApi || !pluginApi->ScanDevicesFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    const int scanned = pluginApi->ScanDevicesFn()(pluginHandle);
    traceLine(choice.traceScan, QString::number(scanned));
    if (scanned != 0 && choice.quietFailures) {
        emit displayMessage(QStringLiteral("Listing devices failed: %1").arg(pluginErrorHtml(pluginHandle)));
        return -1;
    }
    if (scanned != 0) {
        failFromPlugin(pluginHandle);
        return pluginApi->GetErrorCodeFn()(pluginHandle);
    }
    const int count = pluginApi->GetDeviceCountFn()(pluginHandle);
    // Only the Common form stops here; the others show the dialog even with no entries.
    if (count <= 0 && choice.list == DeviceList::Common)
        return fail(-1, QStringLiteral("No device found"));
    QStringList entries;
    int preselected = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = pluginApi->GetDeviceNameFn()(pluginHandle, i);
        const QString text = QString::fromLatin1(name ? name : "");
        // Preselects the first eBUS entry whose name starts with a bracket. With plain names at 0
        // and 1 and bracketed ones at 2 and 3 it picks 2, as the test for 0 stops the search after
        // the first hit. Entry 0 needs no test because it is the default.
        if (choice.list == DeviceList::Ebus && preselected == 0 && i > 0 && text.trimmed().startsWith(QLatin1Char('[')))
            preselected = i;
        // The index in front is read back from the chosen text later, up to the first colon. A
        // name may therefore contain colons itself: "2: cam: left" still gives 2.
        entries << QStringLiteral("%1: %2").arg(i).arg(text);
        emit displayMessage(entries.last().toHtmlEscaped());
    }
    traceLine(choice.traceList);
    bool ok = false;
    const QString chosen = prompts ? prompts->getItem(QStringLiteral("Select device"), QStringLiteral("Device:"),
                                                      entries, preselected, false, &ok)
                                   : QString();
    // ok stays false without prompts, so that case ends as a cancelled choice and no device is
    // opened unasked.
    if (!ok)
        return choice.quietFailures ? -2 : fail(-2, QStringLiteral("Canceled"));
    emit displayMessage(QStringLiteral("Selected device: '%1'").arg(chosen.toHtmlEscaped()));
    // Runs while deviceIndex still holds the former device, and a code other than 0 stops the
    // opening.
    if (choice.beforeOpen)
        if (const int r = choice.beforeOpen(chosen))
            return r;
    // An empty list accepted opens device 0, as its empty entry reads.
    deviceIndex = chosen.section(QLatin1Char(':'), 0, 0).toInt();
    if (choice.openingMessage)
        emit displayMessage(QStringLiteral("opening device %1...").arg(deviceIndex));
    if (pluginApi->OpenDeviceFn()(pluginHandle, deviceIndex) != 0)
        return fail(-1, QStringLiteral("Device opening failed: %1").arg(pluginErrorText(pluginHandle)));
    emit displayMessage(pluginErrorHtml(pluginHandle));
    if (choice.list == DeviceList::Ebus) {
        // The address is taken only from the very end of the entry, so digits in brackets
        // elsewhere in a name do not count. An entry without one clears deviceAddress, which keeps
        // the address of an earlier device from staying behind.
        static const QRegularExpression address(QStringLiteral("\\[(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})\\]$"));
        const QRegularExpressionMatch m = address.match(chosen);
        deviceAddress = m.hasMatch() ? m.captured(1) : QString();
    }
    // The plug-in has the device open by now, so the hook may send it commands, but deviceOpen
    // becomes true only after the hook has returned 0. A hook must not rely on that flag.
    if (choice.afterOpen)
        if (const int r = choice.afterOpen())
            return r;
    deviceOpen = true;
    traceLine(choice.traceEnd);
    return 0;
}

int VexaAcquisition::openCalibrating()
{
    DeviceChoice choice;
    // Calibration is a command to the camera, so it has to wait until the device is open; its
    // failure makes the whole opening fail.
    choice.afterOpen = [this] { return featureCommand("Resonon:CalibrateCamera"); };
    return openFromDeviceList(choice);
}

// ---- wavelengths

int VexaAcquisition::readWavelengthTable(const char *prefix, const VexaAcqTableTrace &traces)
{
    if (traces.first)
        trace(QString::fromLatin1(traces.first));
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    auto execute = pluginApi->ExecuteCommandFn();
    const QByteArray countCommand = QByteArray(prefix) + ":Get Camera.WavelengthTable Count";
    int count = 0;
    if (execute(pluginHandle, countCommand.constData(), &count, nullptr, nullptr) != 0)
        return failFromPlugin(pluginHandle);
    // The count sizes the table: a negative or absurd one is the plug-in's failure, not a size.
    if (count < 0 || count > maxTableCount) {
        // The count command itself succeeded, so the plug-in may have no error code set. The -1
        // stands in for a 0, which the caller would take for success.
        const int code = pluginApi->GetErrorCodeFn()(pluginHandle);
        return fail(code != 0 ? code : -1, QStringLiteral("Wavelength table count %1 out of range").arg(count));
    }
    if (traces.second)
        trace(QString::fromLatin1(traces.second) + (traces.countInTrace ? QString::number(count) : QString()));
    if (!wavelengths)
        wavelengths = new QVector<double>;
    // Sets both length and content. The length must be right before data() is passed on, since the
    // plug-in writes straight into the storage, and a count of 0 leaves an empty table.
    wavelengths->fill(0.0, count);
    const QByteArray tableCommand = QByteArray(prefix) + ":Get Camera.WavelengthTable";
    if (execute(pluginHandle, tableCommand.constData(), wavelengths->data(), nullptr, nullptr) != 0)
        return failFromPlugin(pluginHandle);
    if (traces.last)
        trace(QString::fromLatin1(traces.last));
    return 0;
}

int VexaAcquisition::readWavelengthsPerBand()
{
    trace(QStringLiteral("acq: cwavdev 1"));
    if (!pluginApi || !pluginApi->GetFrameWavelengthFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    if (!wavelengths)
        wavelengths = new QVector<double>;
    wavelengths->resize(0); // keeps the storage
    trace(QStringLiteral("acq: cwavdev 2"));
    // The loop relies on bands being current; refreshGeometry reads that member before it asks for
    // wavelengths for this reason. A failure at band 3 leaves the three entries before it in the
    // table, so the table is complete only when 0 is returned.
    for (int b = 0; b < bands; ++b) {
        trace(QStringLiteral("acq: cwavdev 3"));
        double nm = 0.0;
        if (pluginApi->GetFrameWavelengthFn()(pluginHandle, b, &nm) != 0) {
            failFromPlugin(pluginHandle);
            return pluginApi->GetErrorCodeFn()(pluginHandle);
        }
        trace(QStringLiteral("acq: cwavdev 4 %1").arg(nm));
        wavelengths->append(nm);
    }
    trace(QStringLiteral("acq: cwavdev e"));
    return 0;
}

int VexaAcquisition::readWavelengthsFromHeader(const QString &headerPath)
{
    trace(QStringLiteral("acq: cwav 1"));
    const QString text = readTextFile(headerPath);
    // A file that cannot be read and an empty one are not told apart here; both give -37002.
    if (text.isEmpty())
        return fail(-37002, QStringLiteral("Cannot load ENVI header file content"));
    bool ok = false;
    // The band count is needed first because it tells the list parser how many wavelengths to
    // expect.
    const int count = parseHeaderInt(text, QStringLiteral("bands"), &ok);
    if (!ok || count < 0)
        return fail(-37003, QStringLiteral("Cannot retrieve 'bands' from the header file: %1").arg(headerPath));
    trace(QStringLiteral("acq: cwav 2"));
    const QVector<double> list = parseHeaderList(text, QStringLiteral("Wavelength"), count, &ok);
    if (!ok)
        return fail(-37004,
                    QStringLiteral("Cannot retrieve 'Wavelength' array from the header file: %1").arg(headerPath));
    // Reached only after the whole list was parsed, so a bad header leaves the former table in
    // place. The vector object itself is replaced, so a pointer to the old one kept elsewhere is
    // no longer valid.
    delete wavelengths;
    wavelengths = new QVector<double>(list);
    trace(QStringLiteral("acq: cwav e"));
    return 0;
}

// ---- resampling

int VexaAcquisition::refreshGeometry()
{
    // Callers must have checked that a plug-in is bound. Geometry and buffer are updated before
    // the wavelengths are read, so they are current even when this returns an error.
    width = pluginApi->GetFrameWidthFn()(pluginHandle);
    bands = pluginApi->GetFrameBandsFn()(pluginHandle);
    frameSize = qint64(pluginApi->GetFrameSizeFn()(pluginHandle));
    // Sized anew and zeroed, which also drops the last frame. A negative size from the plug-in
    // gives an empty buffer, where a plain cast to size_t would ask for an enormous one.
    frameBuffer.assign(size_t(std::max<qint64>(frameSize, 0)), 0);
    if (canReturnWavelengths()) {
        const int code = setWavelengthsFromDevice();
        if (code != 0)
            return fail(code, lastErrorMessage);
    }
    return 0;
}

namespace {

// All three functions are tested together, before the first is used, so that a plug-in offering
// only some of them is refused with nothing changed.
bool resamplingBound(const VexaAcqPluginApi *api)
{
    return api && api->SetResamplingFn() && api->SetResamplingWavelengthCountFn() && api->SetResamplingWavelengthFn();
}

} // namespace

int VexaAcquisition::setResampling(bool enable, double start, double step, double stop, int algorithm)
{
    trace(QStringLiteral("acq: setres 1"));
    if (!resamplingBound(pluginApi))
        return fail(-1, QStringLiteral("Resampling not supported by the plugin"));
    // Switching off sends no list, yet start, step and stop are still recorded below as given.
    if (!enable) {
        if (const int r = pluginApi->SetResamplingFn()(pluginHandle, 0))
            return fail(r, pluginErrorText(pluginHandle));
    } else {
        trace(QStringLiteral("acq: setres 2"));
        // A step that does not move towards stop would never end the list.
        const bool endless = (algorithm == 0 && start <= stop) || (algorithm == 1 && start < stop);
        // Written as a negation so that a NaN step is refused too. When start lies beyond stop the
        // loops do not run at all, and the step is not examined.
        if (endless && !(step > 0.0))
            return fail(-1, QStringLiteral("Resampling step must be positive"));
        std::vector<double> list;
        double f = start;
        // Algorithm 0 includes stop and algorithm 1 leaves it out: 400 to 600 in steps of 100
        // gives 400, 500, 600 or just 400, 500.
        if (algorithm == 0) {
            for (; f <= stop; f += step)
                list.push_back(f);
        } else if (algorithm == 1) {
            for (; f < stop; f += step)
                list.push_back(f);
        }
        trace(QStringLiteral("acq: setres 3 (%1)").arg(list.size()));
        // The list goes out before resampling is switched on, so the plug-in has its target
        // wavelengths when it starts to use them.
        if (const int r = sendResamplingList(list))
            return r;
        trace(QStringLiteral("acq: setres 4"));
        if (const int r = pluginApi->SetResamplingFn()(pluginHandle, 1))
            return fail(r, pluginErrorText(pluginHandle));
    }
    trace(QStringLiteral("acq: setres 5"));
    // Recorded only after the plug-in accepted the change, so a refusal leaves the former values.
    // Note that resamplingCount receives the algorithm number, not the length of the list.
    resamplingEnabled = enable;
    resamplingStart = start;
    resamplingStep = step;
    resamplingStop = stop;
    resamplingCount = algorithm;
    // Resampling changes the number of bands and with it the frame size, so both are read again,
    // and the signal goes out only when that succeeded.
    if (const int r = refreshGeometry())
        return r;
    emit frameGeometryChanged();
    trace(QStringLiteral("acq: setres e"));
    return 0;
}

int VexaAcquisition::sendResamplingList(const std::vector<double> &list)
{
    // The count must come before the values, which are then set one by one by index. The first
    // refusal stops the transfer. Callers check with resamplingBound that these functions exist.
    if (const int r = pluginApi->SetResamplingWavelengthCountFn()(pluginHandle, int(list.size())))
        return fail(r, pluginErrorText(pluginHandle));
    for (size_t i = 0; i < list.size(); ++i)
        if (const int r = pluginApi->SetResamplingWavelengthFn()(pluginHandle, int(i), list[i]))
            return fail(r, pluginErrorText(pluginHandle));
    return 0;
}

int VexaAcquisition::setResamplingWavelengths(const std::vector<double> &list)
{
    trace(QStringLiteral("acq: setreswav 1"));
    trace(QStringLiteral("acq: setreswav 2 (%1)").arg(list.size()));
    if (list.empty())
        return fail(-1, QStringLiteral("No wavelengths to resample to"));
    if (!resamplingBound(pluginApi))
        return fail(-1, QStringLiteral("Resampling not supported by the plugin"));
    if (const int r = sendResamplingList(list))
        return r;
    trace(QStringLiteral("acq: setreswav 3"));
    if (const int r = pluginApi->SetResamplingFn()(pluginHandle, 1))
        return fail(r, pluginErrorText(pluginHandle));
    trace(QStringLiteral("acq: setreswav 4"));
    resamplingEnabled = true;
    resamplingStart = list.front();
    // A free list need not be evenly spaced, so no step is valid for it. NaN compares unequal even
    // to itself, so code reading this member has to test for it with std::isnan.
    resamplingStep = std::numeric_limits<double>::quiet_NaN();
    resamplingStop = list.back();
    if (const int r = refreshGeometry())
        return r;
    emit frameGeometryChanged();
    trace(QStringLiteral("acq: setreswav e"));
    return 0;
}

// ---- bad pixels

int VexaAcquisition::parseBadPixelList(const QStringList &items, QVector<int> &pixels, QVector<int> &bandIndices)
{
    trace(QStringLiteral("acq: bad pixels ") + items.join(QLatin1Char(',')));
    // An empty list passes this test and returns 0 with nothing added.
    if (items.size() % 2 != 0)
        return fail(-1, QStringLiteral("Wrong bad pixel list format, should be: pixel1,band1,...,pixelN,bandN"));
    // Takes the items in pairs: 12,5,40,7 means band 5 of pixel 12 and band 7 of pixel 40. Spaces
    // around the numbers are allowed.
    for (int i = 0; i + 1 < items.size(); i += 2) {
        bool ok = false;
        const QString pixelText = items[i].trimmed();
        const int pixel = pixelText.toInt(&ok, 10);
        if (!ok)
            return fail(-1, QStringLiteral("Failed to parse pixel value \"%1\"").arg(pixelText));
        // Checked against the current width, as the band is against bands, so the geometry must be
        // known before the list is parsed. With a width of 640 the last valid pixel is 639.
        if (pixel < 0 || pixel >= width)
            return fail(
                -1, QStringLiteral("Pixel value %1 is out of range, expected between 0 and %2").arg(pixel).arg(width));
        const QString bandText = items[i + 1].trimmed();
        const int band = bandText.toInt(&ok, 10);
        if (!ok)
            return fail(-1, QStringLiteral("Failed to parse band value \"%1\"").arg(bandText));
        if (band < 0 || band >= bands)
            return fail(
                -1, QStringLiteral("Band value %1 is out of range, expected between 0 and %2").arg(band).arg(bands));
        trace(QStringLiteral("acq: bad pixel %1;%2").arg(pixel).arg(band));
        // Both vectors grow together, so entries with the same index form one bad pixel. They are
        // not cleared at the start, and pairs ahead of a faulty item stay in them, so the caller
        // should use them only after a return of 0.
        pixels.append(pixel);
        bandIndices.append(band);
    }
    return 0;
}
