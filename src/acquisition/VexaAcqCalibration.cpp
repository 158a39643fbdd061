// What the makes with a sensor window, a sensor calibration or a shutter share: the window commands, the
// MV.C NIR's calibration memory per serial number, the resampling and flipping their openings take from the
// settings, and the shutter commands.
#include "acquisition/VexaAcquisition.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"

#include <QFileInfo>
#include <QSettings>
#include <QThread>

namespace {

const char iniCaption[] = "Select ini file";
const char iniFilter[] = "sensor info .ini files (*.ini)";

} // namespace

// Makes a serial number usable as one part of a settings key. A slash would split the key into
// groups, so slashes, backslashes, control characters and DEL become a percent sign and two
// upper-case hex digits. The percent sign is escaped as well, so two different serials cannot end
// in the same key: "A/1" gives "A%2F1", while a serial that really reads "A%2F1" gives "A%252F1".
// Changing this form would leave values stored under the old keys unfound.
QString VexaAcquisition::serialKey(const QString &serial)
{
    QString out;
    for (const QChar c : serial) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            out += QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// ---- sensor window

int VexaAcquisition::setRoiOf(const char *prefix, int x, int y, int roiWidth, int roiHeight)
{
    if (acquiring)
        return fail(-1, QStringLiteral("Cannot set ROI while acquiring"));
    // The origin goes out twice: as -1, -1 ahead of the size, and with the wanted x and y after
    // it. The first refusal ends the sequence with its code, before the geometry members are read
    // again.
    int unset = -1;
    if (const int r = prefixedCommand(prefix, ":Set ROI.Origin", &unset, &unset))
        return r;
    if (const int r = prefixedCommand(prefix, ":Set ROI.Size", &roiWidth, &roiHeight))
        return r;
    if (const int r = prefixedCommand(prefix, ":Set ROI.Origin", &x, &y))
        return r;
    // The wavelengths of the new bands are read when the camera reports them; their failure does not undo
    // the window.
    const int savedError = lastError;
    const QString savedMessage = lastErrorMessage;
    // refreshGeometry takes width, bands, frame size and buffer from the plug-in before it reads
    // the wavelengths, so these match the new window even when it fails. The saved error is put
    // back because this method still returns 0, and lastError would otherwise tell of a failure.
    if (refreshGeometry() != 0) {
        lastError = savedError;
        lastErrorMessage = savedMessage;
    }
    emit frameGeometryChanged();
    return 0;
}

int VexaAcquisition::setRoiSpatialOf(const char *prefix, int offset, int size)
{
    if (acquiring)
        return fail(-1, QStringLiteral("Cannot set ROI while acquiring"));
    if (const int r = prefixedCommand(prefix, ":Set ROI.Spatial", &offset, &size))
        return r;
    // The width is asked from the plug-in instead of copied from size, so the member holds what
    // the frames really have. The band count and the wavelengths are not read again, as only the
    // spatial range was sent.
    width = pluginApi->GetFrameWidthFn()(pluginHandle);
    frameSize = qint64(pluginApi->GetFrameSizeFn()(pluginHandle));
    emit frameGeometryChanged();
    return 0;
}

int VexaAcquisition::setRoiSpectralOf(const char *prefix, int offset, int size)
{
    if (acquiring)
        return fail(-1, QStringLiteral("Cannot set ROI while acquiring"));
    if (const int r = prefixedCommand(prefix, ":Set ROI.Spectral", &offset, &size))
        return r;
    bands = pluginApi->GetFrameBandsFn()(pluginHandle);
    frameSize = qint64(pluginApi->GetFrameSizeFn()(pluginHandle));
    // A new spectral range changes which wavelength belongs to which band, so the table is read
    // again before the signal, and a directly connected slot already finds the new one.
    if (canReturnWavelengths())
        setWavelengthsFromDevice();
    emit frameGeometryChanged();
    return 0;
}

// ---- calibration

int VexaAcquisition::readSerialFeature(QString *serial)
{
    if (!pluginApi || !pluginApi->GetFeatureStringFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    std::vector<char> buffer(1024, '\0');
    const int status =
        pluginApi->GetFeatureStringFn()(pluginHandle, "DeviceSerialNumber", buffer.data(), int(buffer.size()));
    if (status != 0)
        return fail(status, pluginErrorText(pluginHandle));
    // Ends the text whatever the plug-in wrote, since fromLocal8Bit reads up to the first zero
    // byte. The caller's string is assigned only on success.
    buffer.back() = '\0';
    *serial = QString::fromLocal8Bit(buffer.data());
    return 0;
}

int VexaAcquisition::pathIntoBuffer(const QString &path, std::vector<char> &buffer)
{
    // The plug-in reads the path from a buffer of 1024 bytes: a longer one is refused rather than cut short.
    const QByteArray local = path.toLocal8Bit();
    // The limit counts bytes in the local encoding, not characters, and keeps one byte for the
    // terminating zero: 1023 bytes pass, 1024 are refused. A path with accented letters can
    // therefore reach it with fewer characters.
    if (local.size() >= 1024)
        return fail(-1, QStringLiteral("File path too long: %1").arg(path));
    buffer.assign(1024, '\0');
    std::copy(local.begin(), local.end(), buffer.begin());
    return 0;
}

// Decides whether the calibration in the camera can be used, uploads a file if not, then has the
// camera calibrate. The checksum last accepted for this serial number is kept in the settings and
// compared with the one the camera reports. Without prompts no question can be asked, so a camera
// that lacks a calibration, or whose checksum differs, ends with -1.
int VexaAcquisition::checkNirCalibration(QString *serialOut)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    QString serial;
    if (const int r = readSerialFeature(&serial))
        return r;
    *serialOut = serial;
    emit displayMessage(QStringLiteral("Serial number: %1").arg(serial.toHtmlEscaped()));
    const QString crcKey = QStringLiteral("acq_HeadwallMVCNIR/%1_crc").arg(serialKey(serial));
    const QString pathKey = QStringLiteral("acq_HeadwallMVCNIR/%1_iniPath").arg(serialKey(serial));
    bool contains = false;
    quint64 checksum = 0;
    if (const int r = featureCommand("Headwall MV.C NIR:Get Camera.ContainsCalibration", &contains, &checksum))
        return r;
    if (!contains)
        emit displayMessage(QStringLiteral("No calibration data available"));
    const quint64 remembered = settings.value(crcKey, 0).toULongLong();
    bool calibrated = contains;
    // A remembered value of 0 means that nothing is stored for this serial, so a camera seen for
    // the first time is taken without a question. With 5 remembered, a camera reporting 5 passes
    // silently and one reporting 7 leads to the question.
    if (contains && checksum != remembered && remembered != 0) {
        emit displayMessage(QStringLiteral("Invalid CRC checksum"));
        const bool accept =
            prompts && prompts->askYesNo(QStringLiteral("CRC mismatch"),
                                         QStringLiteral("The CRC checksum of the current calibration does not match "
                                                        "the previous one, do you want to accept the current CRC "
                                                        "checksum?<br/><br/>No will request a new calibration file."));
        // Stored at once, so that a failure of the calibration command further down does not bring
        // the same question back at the next opening.
        if (accept)
            settings.setValue(crcKey, QVariant::fromValue<qulonglong>(checksum));
        else
            calibrated = false;
    }
    const QString previous = settings.value(pathKey, QString()).toString();
    if (!calibrated) {
        QString path;
        // The earlier file is offered only while it still exists. Declining it leads to the file
        // dialog, just as having no earlier file does.
        if (!previous.isEmpty() && QFileInfo::exists(previous) && prompts &&
            prompts->askYesNo(QStringLiteral("Use previous sensorInfo.ini"),
                              QStringLiteral("The camera does not have (valid) calibration, do you want to use the "
                                             "previously used calibration file?<br/><br/>Previous calibration file "
                                             "was: %1")
                                  .arg(previous.toHtmlEscaped()))) {
            emit displayMessage(
                QStringLiteral("Using previously provided calibration file: %1").arg(previous.toHtmlEscaped()));
            path = previous;
        } else if (prompts) {
            path = prompts->getOpenFileName(QLatin1String(iniCaption), QString(), QLatin1String(iniFilter));
        }
        // Reached with an empty path when the dialog was cancelled or there are no prompts.
        if (path.isEmpty())
            return fail(-1, QStringLiteral("No calibration file provided"));
        std::vector<char> buffer;
        if (const int r = pathIntoBuffer(path, buffer))
            return r;
        trace(QStringLiteral("SetSensorInfo ini file: ") + path);
        // Stored before the upload, so that a file whose upload fails is offered again next time.
        settings.setValue(pathKey, path);
        // Writes the path to disk before the upload starts, not at some later time chosen by
        // QSettings.
        settings.sync();
        // The upload gets the address of checksum too, so the value stored at the end is the one
        // for the new file and no longer the one read from the camera before.
        if (const int r = featureCommand("Headwall MV.C NIR:Set SensorInfo.Ini", buffer.data(), &checksum))
            return r;
    }
    if (const int r = featureCommand("Headwall MV.C NIR:CalibrateCamera"))
        return r;
    // Remembered only after the calibration command succeeded, on the path with an upload as well
    // as on the one without.
    settings.setValue(crcKey, QVariant::fromValue<qulonglong>(checksum));
    return 0;
}

// Offers a file to upload and then calibrates in either case: cancelling the dialog only skips the
// upload. With nirMemory the checksum and path are remembered under the same keys that
// checkNirCalibration reads, so the next opening compares against this file.
int VexaAcquisition::uploadSensorInfoFile(const char *prefix, bool nirMemory)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString path =
        prompts ? prompts->getOpenFileName(QLatin1String(iniCaption), QString(), QLatin1String(iniFilter)) : QString();
    if (!path.isEmpty()) {
        QString serial;
        // The serial is read before anything is sent, so that a failure here leaves the
        // calibration in the camera as it was.
        if (nirMemory)
            if (const int r = readSerialFeature(&serial))
                return r;
        std::vector<char> buffer;
        if (const int r = pathIntoBuffer(path, buffer))
            return r;
        trace(QStringLiteral("SetSensorInfo ini file: ") + path);
        quint64 checksum = 0;
        if (const int r =
                prefixedCommand(prefix, ":Set SensorInfo.Ini", buffer.data(), nirMemory ? &checksum : nullptr))
            return r;
        if (nirMemory) {
            settings.setValue(QStringLiteral("acq_HeadwallMVCNIR/%1_crc").arg(serialKey(serial)),
                              QVariant::fromValue<qulonglong>(checksum));
            settings.setValue(QStringLiteral("acq_HeadwallMVCNIR/%1_iniPath").arg(serialKey(serial)), path);
        }
    }
    return prefixedCommand(prefix, ":CalibrateCamera");
}

// ---- set-up from the settings

int VexaAcquisition::resampleFromSettings(const QString &group, double start, double step, double stop, bool flipped)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString g = group + QLatin1Char('/');
    if (!settings.value(g + QStringLiteral("resampleEnable"), true).toBool())
        return 0;
    // The caller's values serve only as defaults for keys missing from the group. Only the exact
    // text RES_ALGB selects algorithm 1, which leaves out the stop value; other texts give 0,
    // which includes it. From 950 to 1750 in steps of 4 that makes 200 or 201 wavelengths.
    start = settings.value(g + QStringLiteral("resampleStart"), start).toDouble();
    step = settings.value(g + QStringLiteral("resampleStep"), step).toDouble();
    stop = settings.value(g + QStringLiteral("resampleStop"), stop).toDouble();
    const int algorithm = settings.value(g + QStringLiteral("resampleAlg"), QStringLiteral("default")).toString() ==
                                  QLatin1String("RES_ALGB")
                              ? 1
                              : 0;
    if (!flipped)
        return fail(-1, QStringLiteral("Cannot resample unflipped frames"));
    return setResampling(true, start, step, stop, algorithm);
}

int VexaAcquisition::flipFromSettings(const QString &group, const char *command, bool *flip)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString key = group + QStringLiteral("/flipFrame");
    *flip = settings.value(key, true).toBool();
    // Written back even when it came from the default, so that the key appears in the settings
    // file and can be edited there.
    settings.setValue(key, *flip);
    return featureCommand(command, flip);
}

int VexaAcquisition::redEyeSetup(const char *flipCommand)
{
    const QString group = QStringLiteral("acq_eBUS_RedEye");
    bool flip = true;
    // The flip comes first because its value decides whether resampling is allowed: with flipping
    // switched off and resampling left on, the set-up fails with -1.
    if (const int r = flipFromSettings(group, flipCommand, &flip))
        return r;
    if (const int r = featureCommand("RedEye:Set Resampling.BackendDevice", &computeBackend))
        return r;
    if (const int r = resampleFromSettings(group, 950, 4, 1750, flip))
        return r;
    headerComment = QStringLiteral(";refFrameCount = %1\n").arg(refFrameCount);
    return 0;
}

void VexaAcquisition::nirShutterModeAndHeader()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    int mode = settings.value(QStringLiteral("acq_HeadwallMVCNIR/shutterMode"), 1).toInt();
    settings.setValue(QStringLiteral("acq_HeadwallMVCNIR/shutterMode"), mode);
    // Needs a bound plug-in. A refused shutter mode is only shown to the user; the header comment
    // is set all the same and the caller learns nothing of it.
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Headwall MV.C NIR:Set Shutter.Mode", &mode, nullptr, nullptr) != 0)
        emit displayMessage(pluginErrorHtml(pluginHandle));
    headerComment = QStringLiteral(";refFrameCount = %1\n").arg(refFrameCount);
}

int VexaAcquisition::shutterCommand(const char *command, bool open, const char *tag)
{
    trace(QStringLiteral("%1: setsh 1 %2")
              .arg(QLatin1String(tag), open ? QStringLiteral("true") : QStringLiteral("false")));
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return -1;
    if (const int r = pluginApi->ExecuteCommandFn()(pluginHandle, command, &open, nullptr, nullptr)) {
        emit displayMessage(pluginErrorHtml(pluginHandle));
        return r;
    }
    // Blocks the calling thread until the shutter has had time to move, so that frames taken after
    // the return are not caught halfway. A negative setting counts as 0, since the cast to
    // unsigned would turn it into a huge wait.
    QThread::msleep(unsigned(std::max(0, shutterSettleMs)));
    trace(QStringLiteral("%1: setsh e").arg(QLatin1String(tag)));
    return 0;
}
