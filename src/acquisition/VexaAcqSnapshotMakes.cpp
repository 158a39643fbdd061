/*
 * Sets up five kinds of snapshot camera or reader on top of shared acquisition routines. A make
 * does little work itself: it fills in a form such as SnapshotInit, SnapshotLoop or DeviceChoice
 * and hands it to the common routine that runs the step. The plug-in has to be bound before a
 * device is opened or initialised, because those steps call through pluginApi and pluginHandle.
 * Unispectral, Silios and the file reader also share a base class that takes their references,
 * while the two Imec makes each carry their own. The flags deviceOpen and initialized carry the
 * state from one step to the next.
 */
#include "acquisition/VexaAcqSnapshotMakes.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"
#include "images/VexaCubeTypes.h"
#include "models/VexaClassifier.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// The defaults every snapshot make shares: a cube per frame, shown after every cube.
void snapshotDefaults(VexaAcquisition &camera, int type)
{
    // The callers pass different numbers: 1 and 2 for the Imec makes, 7 for Unispectral, 13 for
    // Silios and 15 for the file reader.
    camera.acquisitionType = type;
    camera.isSnapshot = true;
    camera.displayInterval = 1;
    camera.deviceIndex = 0;
}

} // namespace

// ---- Imec Mosaic

VexaAcqImec::VexaAcqImec(QObject *parent) : VexaAcquisition(parent)
{
    // Runs in the constructor body, after the base class is built, so these values replace
    // whatever the base set.
    snapshotDefaults(*this, 1);
    pixelFormat = 3;
    imecLogLevel.clear();
}

int VexaAcqImec::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Imec), libraryPath, initArgs);
}

int VexaAcqImec::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqImec::setWavelengthsFromDevice()
{
    return readWavelengthTable("Imec");
}

int VexaAcqImec::openDevice()
{
    return openFirstDevice("Imec: before opening device", "Imec: after opening device");
}

int VexaAcqImec::initializeAcquisition()
{
    // Tested before the dialog opens, so the user is not asked for a directory that could not be
    // passed on. It covers both an unbound plug-in and one that lacks the feature-string function.
    if (!pluginApi || !pluginApi->SetFeatureStringFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // The word "unset" marks a missing entry and is turned into an empty start directory, so it
    // never reaches the dialog as if it were a path.
    QString start = settings.value(QStringLiteral("Imec/pluginPath"), QStringLiteral("unset")).toString();
    if (start == QLatin1String("unset"))
        start.clear();
    // Without a prompts object the result is an empty string, so running with no user interface
    // ends the same way as a cancelled dialog: a message and -1.
    const QString directory =
        prompts ? prompts->getExistingDirectory(QStringLiteral("Select context directory"), start) : QString();
    if (directory.isEmpty()) {
        emit displayMessage(
            QStringLiteral("Acquisition context directory exported from HSI Mosaic needs to be provided"));
        return -1;
    }
    // Stored before the plug-in has judged the directory, so a rejected choice is still where the
    // next dialog starts. A cancelled dialog has already returned and leaves the old entry alone.
    settings.setValue(QStringLiteral("Imec/pluginPath"), directory);
    emit displayMessage(QStringLiteral("Using acquisition context '%1'").arg(directory));
    trace(QStringLiteral("Imec: Before setting contextPath"));
    // The converted bytes are a temporary that lives until the end of this statement, so the
    // pointer is good for this call and no longer.
    const int r =
        pluginApi->SetFeatureStringFn()(pluginHandle, "Imec:contextPath", directory.toLocal8Bit().constData());
    if (r != 0) {
        emit displayMessage(QStringLiteral("Cannot set context path: %1").arg(pluginErrorHtml(pluginHandle)));
        return r;
    }
    trace(QStringLiteral("Imec: Before initialize"));
    // Reached once the context path has been accepted; any non-zero result above returns before
    // the plug-in is initialised. Cubes are set up as interleaved by pixel here, while the
    // Snapscan make asks for band-sequential ones.
    SnapshotInit form;
    form.dataType = VexaTypeFloat32;
    form.layout = VexaLayoutBIP;
    return initializeSnapshot(form);
}

void VexaAcqImec::startAcquisition()
{
    // Fields not assigned keep the defaults of SnapshotLoop, here and in the other makes, so
    // changing a default there changes these loops too.
    SnapshotLoop form;
    form.resetBand = true;
    form.failure = SnapshotLoop::ShowAndProcess;
    form.reportObjects = true;
    form.objectText = true;
    runSnapshotLoop(form);
}

int VexaAcqImec::setReference(VexaSpectralCube *cube, bool white)
{
    // The same "acqimec" text goes to prepareSnapshotCorrection, and the Snapscan make uses it as
    // well; change all of these together.
    return takeReferenceCube(cube, white, false, "acqimec");
}

int VexaAcqImec::setReferenceFromRegion(bool white, int x, int y, int w, int h, int viewWidth, int viewHeight,
                                        int angle)
{
    return takeReferenceRegion(white, x, y, w, h, viewWidth, viewHeight, angle, nullptr);
}

int VexaAcqImec::prepareCorrection()
{
    return prepareSnapshotCorrection("acqimec");
}

// ---- Imec Snapscan

VexaAcqImecSnapscan::VexaAcqImecSnapscan(QObject *parent) : VexaAcquisition(parent)
{
    snapshotDefaults(*this, 2);
    pixelFormat = 3;
    imecLogLevel.clear();
}

int VexaAcqImecSnapscan::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Snapscan), libraryPath, initArgs);
}

int VexaAcqImecSnapscan::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

// Opens in a fixed order: refuse a second open, check the plug-in, choose the system file, send
// it, then open device zero. The file goes first because the device is opened after the plug-in
// has accepted it.
int VexaAcqImecSnapscan::openDevice()
{
    trace(QStringLiteral("Imec: before opening device"));
    if (deviceOpen)
        return fail(-37403, QStringLiteral("Device already opened"));
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    deviceIndex = 0;
    // Uses a different key from the Mosaic make's "Imec/pluginPath", so the two dialogs remember
    // their locations separately.
    QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString start = settings.value(QStringLiteral("Imec/snapscanSystemPath")).toString();
    const QString path = prompts ? prompts->getOpenFileName(QStringLiteral("Select system file"), start,
                                                            QStringLiteral("Snapscan system files (*.xml)"))
                                 : QString();
    // A cancelled dialog sends an empty path: the plug-in decides what that means.
    const QByteArray local = path.toLocal8Bit();
    // The named byte array keeps the text alive for the whole call; a pointer into a temporary
    // made on an earlier line would dangle. A non-zero code ends the opening before anything is
    // stored.
    if (const int code = pluginCommand("Imec:Set SystemFile", const_cast<char *>(local.constData()), nullptr))
        return code;
    // Keeps the folder, not the file: choosing /data/scan/system.xml stores /data/scan. Unlike the
    // Mosaic make, this waits until the plug-in has taken the path.
    settings.setValue(QStringLiteral("Imec/snapscanSystemPath"), QFileInfo(path).absolutePath());
    if (const int r = openDeviceZero(false))
        return r;
    trace(QStringLiteral("Imec: after opening device"));
    return 0;
}

// Asks the user for nothing, since the system file was already sent while opening the device.
int VexaAcqImecSnapscan::initializeAcquisition()
{
    trace(QStringLiteral("Imec: Before initialize"));
    SnapshotInit form;
    form.dataType = VexaTypeFloat32;
    form.layout = VexaLayoutBSQ;
    return initializeSnapshot(form);
}

void VexaAcqImecSnapscan::startAcquisition()
{
    SnapshotLoop form;
    form.resetBand = true;
    form.speed = SnapshotLoop::TotalOfParts;
    form.intervalAfterTarget = 10;
    runSnapshotLoop(form);
}

int VexaAcqImecSnapscan::setReference(VexaSpectralCube *cube, bool white)
{
    return takeReferenceCube(cube, white, false, "acqimec");
}

int VexaAcqImecSnapscan::setReferenceFromRegion(bool white, int x, int y, int w, int h, int viewWidth, int viewHeight,
                                                int angle)
{
    return takeReferenceRegion(white, x, y, w, h, viewWidth, viewHeight, angle, nullptr);
}

int VexaAcqImecSnapscan::prepareCorrection()
{
    return prepareSnapshotCorrection("acqimec");
}

// ---- the band-sequential makes' references

VexaAcqBandSequentialSnapshot::VexaAcqBandSequentialSnapshot(QObject *parent) : VexaAcquisition(parent)
{
    // Set before the derived constructors run. snapshotDefaults does not touch either field, so
    // both values survive in the three makes built on this class.
    correctionAlgorithm = 1;
    stampsStopTime = true;
}

int VexaAcqBandSequentialSnapshot::setReference(VexaSpectralCube *cube, bool white)
{
    // Passes true and no name, where the Imec makes pass false and "acqimec". The derived makes
    // give their own name later, in prepareCorrection.
    return takeReferenceCube(cube, white, true, nullptr);
}

int VexaAcqBandSequentialSnapshot::setReferenceFromRegion(bool white, int x, int y, int w, int h, int viewWidth,
                                                          int viewHeight, int angle)
{
    return takeReferenceRegion(white, x, y, w, h, viewWidth, viewHeight, angle, nullptr);
}

// ---- Unispectral

VexaAcqUnispectral::VexaAcqUnispectral(QObject *parent) : VexaAcqBandSequentialSnapshot(parent)
{
    snapshotDefaults(*this, 7);
    pixelFormat = 2;
}

int VexaAcqUnispectral::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Unispectral), libraryPath, initArgs);
}

int VexaAcqUnispectral::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqUnispectral::setWavelengthsFromDevice()
{
    return readWavelengthTable("Unispectral");
}

int VexaAcqUnispectral::openDevice()
{
    // Gives the same -37403 code as the Snapscan make. The flag is cleared again in closeDevice,
    // which is what allows a reopening.
    if (deviceOpen)
        return fail(-37403, QStringLiteral("Device already opened"));
    DeviceChoice choice;
    choice.list = DeviceList::Unchecked;
    choice.openingMessage = false;
    choice.quietFailures = true;
    return openFromDeviceList(choice);
}

int VexaAcqUnispectral::initializeAcquisition()
{
    trace(QStringLiteral("Unispectral: Before initialize"));
    SnapshotInit form;
    form.wavelengths = SnapshotInit::BeforeInitialising;
    form.dataType = VexaTypeUInt16;
    form.layout = VexaLayoutBSQ;
    form.tenBands = true;
    form.sizesInMessage = false;
    form.saturation = "Unispectral:Get Camera.Saturation";
    // Nothing in this function runs here; the form carries it into initializeSnapshot. It
    // therefore reads bandReductionInCamera and the classifier when it is called. Zero means
    // success, and as the return type is deduced, all its returns must be int.
    form.afterPluginInit = [this] {
        if (!bandReductionInCamera) {
            // Sent even though no reduction is wanted, so the plug-in is told explicitly instead
            // of being left with indices from an earlier initialisation.
            if (pluginApi->ExecuteCommandFn()(pluginHandle, "Unispectral:ResetBands", nullptr, nullptr, nullptr) != 0)
                return failFromPlugin(pluginHandle);
            return 0;
        }
        trace(QStringLiteral("Unispectral: Before initialize (band reduction in camera)"));
        // Both tests are needed before selectedBands is read below: the flag says the classifier
        // may be used, and the pointer test guards the dereference.
        if (!classifierReady || !classifier)
            return fail(-37411, QStringLiteral("Cannot initialize band reduction in camera without a classifier"));
        // The plug-in receives the number of bands by address and the index array beside it, so
        // the two must agree. With three selected bands it gets 3 and an array of three entries.
        int count = int(classifier->selectedBands.size());
        if (pluginApi->ExecuteCommandFn()(pluginHandle, "Unispectral:Set Camera.BandIndices", &count,
                                          classifier->selectedBands.data(), nullptr) != 0)
            return failFromPlugin(pluginHandle);
        // Keeps the displayed band inside the reduced set, whose indices run from 0 to count - 1.
        // With four bands left, a rawBand of 7 falls back to 0, while 3 stays.
        if (rawBand >= count)
            rawBand = 0;
        return 0;
    };
    return initializeSnapshot(form);
}

void VexaAcqUnispectral::startAcquisition()
{
    SnapshotLoop form;
    form.waiting = SnapshotLoop::TimedStart;
    // The same flag decided in initializeAcquisition which bands the camera sends. If it changes
    // in between, initialise again before starting, or loop and camera will disagree.
    form.bandReduced = bandReductionInCamera;
    runSnapshotLoop(form);
}

int VexaAcqUnispectral::closeDevice()
{
    // A failed close is reported but not returned: the flags are cleared and the result is 0
    // either way. The pointer tests come first, so closing with no plug-in bound just resets the
    // state.
    if (pluginApi && pluginApi->CloseDeviceFn() && pluginApi->CloseDeviceFn()(pluginHandle, 0) != 0)
        emit displayMessage(QStringLiteral("Error closing device: %1").arg(pluginErrorHtml(pluginHandle)));
    deviceOpen = false;
    initialized = false;
    return 0;
}

int VexaAcqUnispectral::prepareCorrection()
{
    return prepareSnapshotCorrection("acquni");
}

// ---- Silios

VexaAcqSilios::VexaAcqSilios(QObject *parent) : VexaAcqBandSequentialSnapshot(parent)
{
    snapshotDefaults(*this, 13);
    pixelFormat = 2;
}

int VexaAcqSilios::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Silios), libraryPath, initArgs);
}

int VexaAcqSilios::releasePlugin()
{
    // Silios and the file reader release with ClosingFirst; the two Imec makes and Unispectral use
    // Common.
    return releaseBoundPlugin(ReleaseForm::ClosingFirst);
}

int VexaAcqSilios::setWavelengthsFromDevice()
{
    return readWavelengthTable("Silios");
}

int VexaAcqSilios::openDevice()
{
    return openFromDeviceList(DeviceChoice::leading("acqsilios"));
}

int VexaAcqSilios::initializeAcquisition()
{
    // Matches the Unispectral form except that it names no saturation command and adds no step
    // after the plug-in's initialisation.
    SnapshotInit form;
    form.wavelengths = SnapshotInit::BeforeInitialising;
    form.dataType = VexaTypeUInt16;
    form.layout = VexaLayoutBSQ;
    form.tenBands = true;
    form.sizesInMessage = false;
    // The trace the camera has always written, shared with the Unispectral one.
    trace(QStringLiteral("Unispectral: Before initialize"));
    return initializeSnapshot(form);
}

void VexaAcqSilios::startAcquisition()
{
    SnapshotLoop form;
    form.timeoutMs = 1000;
    form.speed = SnapshotLoop::TotalOfParts;
    form.intervalAfterTarget = 10;
    runSnapshotLoop(form);
}

int VexaAcqSilios::closeDevice()
{
    // The plug-in is not called and deviceOpen keeps its value, unlike in the Unispectral make.
    // Acquisition has to be initialised again afterwards.
    initialized = false;
    return 0;
}

int VexaAcqSilios::prepareCorrection()
{
    return prepareSnapshotCorrection("acqsilios");
}

// ---- the snapshot file reader

VexaAcqFileReaderSnapshot::VexaAcqFileReaderSnapshot(QObject *parent) : VexaAcqBandSequentialSnapshot(parent)
{
    snapshotDefaults(*this, 15);
    exposure = 1.0;
    frameRate = 1000.0;
}

int VexaAcqFileReaderSnapshot::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::FileReaderSnapshot), libraryPath, initArgs);
}

int VexaAcqFileReaderSnapshot::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::ClosingFirst);
}

int VexaAcqFileReaderSnapshot::openDevice()
{
    return openFileReader(false, "acqfilereadersnap");
}

int VexaAcqFileReaderSnapshot::initializeAcquisition()
{
    trace(QStringLiteral("Before initialize"));
    SnapshotInit form;
    form.wavelengths = SnapshotInit::BeforeCube;
    // Takes the place of the dataType and layout that the four camera makes set by hand, which is
    // also why the constructor picks no pixelFormat.
    form.pluginFormat = true;
    form.sizesInMessage = false;
    form.saturation = "filereader:Get Camera.Saturation";
    return initializeSnapshot(form);
}

void VexaAcqFileReaderSnapshot::startAcquisition()
{
    SnapshotLoop form;
    form.waiting = SnapshotLoop::CountedPulls;
    // Differs from the Mosaic loop, which selects ShowAndProcess for failures; the other three
    // loops keep the default.
    form.failure = SnapshotLoop::AnyResultIsCube;
    form.speed = SnapshotLoop::Micro;
    form.reportObjects = true;
    form.intervalAfterTarget = 10;
    runSnapshotLoop(form);
}

int VexaAcqFileReaderSnapshot::prepareCorrection()
{
    return prepareSnapshotCorrection("acqfilereadersnap");
}
