/*
 * Binds a camera plug-in at run time, drives its device through a table of entry points and keeps
 * the state shared with the live images and the recorder. bindPlugin loads the library, creates
 * the instance and checks its version before anything else is called; releaseBoundPlugin undoes
 * this, which the destructor does not. Failures mostly go through fail, which stores code and text
 * for the caller. Operations left to the makes answer -1 or false here. The colour methods edit
 * the tables of the images and leave their pixels alone.
 */
#include "acquisition/VexaAcquisition.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaRecorder.h"
#include "compute/VexaBackend.h"
#include "images/VexaCorrection.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "platform/VexaError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLibrary>
#include <QMutex>
#include <QSet>
#include <QtDebug>

#include <type_traits>

namespace {

// The loads our bindings hold of each plug-in file. QLibrary unmaps a file only with the last load of it and
// answers false to every earlier unload: a camera released once its loop has ended, after a new project's search
// bound the same file meanwhile, has let go of the file all the same.
class LibraryLoads {
public:
    // Counts a library object once however often it is reported, because a QLibrary object holds
    // at most one load of its file.
    void loaded(const QLibrary *library)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_holders.contains(library)) {
            m_holders.insert(library);
            ++m_loads[library->fileName()];
        }
    }
    // The loads of the library's file that other bindings still hold once this one's is given back.
    int unloaded(const QLibrary *library)
    {
        // With two bindings of one file the count is 2. The first release returns 1, which tells
        // the caller that a false answer from unload is expected; the second returns 0. An object
        // that was not counted, or was already given back, also returns 0 and changes nothing.
        QMutexLocker lock(&m_mutex);
        if (!m_holders.remove(library))
            return 0;
        int &loads = m_loads[library->fileName()];
        --loads;
        return loads;
    }
    // A library object deleted without an unload leaves its load in place for good.
    void forget(const QLibrary *library)
    {
        // Only the holder goes; the count stays, so later releases of the same file still see it
        // as held. The pointer has to be removed because a new QLibrary may be created at the same
        // address and would then pass for one already counted. A null pointer is harmless here.
        QMutexLocker lock(&m_mutex);
        m_holders.remove(library);
    }

private:
    QMutex m_mutex;
    QSet<const QLibrary *> m_holders;
    QHash<QString, int> m_loads;
};

LibraryLoads &libraryLoads()
{
    // One tally for the whole process, since the loads of a file add up across all cameras. It is
    // created on first use.
    static LibraryLoads loads;
    return loads;
}

} // namespace

// The correction exists from the start, so the code below can set its kind without a null test. A
// make may choose another kind in its own constructor.
VexaAcquisition::VexaAcquisition(QObject *parent) : QObject(parent), correction(new VexaCorrection)
{
    // Area references unless a make knows better: the kind that fits any camera's frame.
    correction->kind = VexaCorrectionArea;
    initClassColorTable();
}

VexaAcquisition::~VexaAcquisition()
{
    // Everything deleted here is owned by this object. The plug-in instance is not given back, so
    // releasePlugin has to run before destruction if the plug-in is to let go of its device.
    delete snapshotCube;
    delete correction;
    delete wavelengths;
    delete regressionImage;
    delete pluginApi;
    // Leaves the library loaded; only releasePlugin unloads it.
    libraryLoads().forget(pluginLibrary);
    delete pluginLibrary;
}

// ---- binding and release

int VexaAcquisition::fail(int code, const QString &text)
{
    // The code is handed back unchanged so that a caller can record the failure and return in one
    // statement.
    lastError = code;
    lastErrorMessage = vexaErrorMessage(code, text);
    return code;
}

QString VexaAcquisition::pluginErrorText(void *handle) const
{
    // Also usable before a plug-in is bound or while its table is incomplete, when the text is
    // empty. A null handle is passed when Init created no instance.
    if (!pluginApi || !pluginApi->GetErrorMsgFn())
        return QString();
    return QString::fromLatin1(pluginApi->GetErrorMsgFn()(handle));
}

int VexaAcquisition::failFromPlugin(void *handle)
{
    // Needs a bound table: unlike pluginErrorText, it does not test pluginApi. The code and the
    // text are read from the same handle.
    const int code = pluginApi->GetErrorCodeFn()(handle);
    return fail(code, pluginErrorText(handle));
}

void VexaAcquisition::trace(const QString &line) const
{
    qInfo().noquote() << line;
}

int VexaAcquisition::bindPlugin(const VexaAcqPluginFamily &family, const QString &libraryPath, const QString &initArgs)
{
    // A binding still held at this point is dropped, not released: its instance is not given back
    // and its file stays mapped. Callers therefore release the old plug-in before binding another.
    delete pluginApi;
    pluginApi = new VexaAcqPluginApi;
    libraryLoads().forget(pluginLibrary);
    delete pluginLibrary;
    pluginLibrary = new QLibrary(libraryPath);
    pluginHandle = nullptr;

    // A failed binding gives the instance back and unloads the library, so that nothing of a plug-in that was
    // refused stays mapped or is called later through a half-filled table.
    auto abandon = [this](int code) {
        // Release is looked up in the library and not in the table, because most failures happen
        // before the loop below has filled that entry. The instance has to go before the unload,
        // while its code is still mapped.
        if (pluginHandle && pluginLibrary->isLoaded()) {
            if (auto release = reinterpret_cast<vexaacq_Release_t>(pluginLibrary->resolve("vexaacq_Release")))
                release(pluginHandle);
        }
        pluginHandle = nullptr;
        if (pluginLibrary->isLoaded()) {
            pluginLibrary->unload();
            libraryLoads().unloaded(pluginLibrary);
        }
        *pluginApi = VexaAcqPluginApi();
        // The argument is evaluated before this body runs, so the error text in abandon(fail(...))
        // is still read from a live instance.
        return code;
    };

    // Only a file named by its absolute path is loaded: a bare name would let the loader's search path choose.
    if (!QFileInfo(libraryPath).isAbsolute())
        return fail(-1,
                    QStringLiteral("Problem loading the library: %1")
                        .arg(QStringLiteral("%1 is not an absolute path into the plug-in folder").arg(libraryPath)));
    trace(QStringLiteral("acq: loading plugin %1").arg(libraryPath));
    if (!pluginLibrary->load())
        return fail(-1, QStringLiteral("Problem loading the library: %1").arg(pluginLibrary->errorString()));
    libraryLoads().loaded(pluginLibrary);

    // Stores the address even when it is null and reports whether the export was found, so each
    // caller decides if a missing entry is fatal.
    auto resolve = [this](int entry) {
        pluginApi->entries[entry] = pluginLibrary->resolve(VexaAcqPluginApi::exportName(entry));
        return pluginApi->entries[entry] != nullptr;
    };
    // These three come first because Init creates the instance and the other two are needed to
    // explain why it failed.
    if (!resolve(VexaAcqPluginApi::Init))
        return abandon(fail(-1, QStringLiteral("Cannot load acquisition plugin (missing vexaacq_Init function)")));
    if (!resolve(VexaAcqPluginApi::GetErrorCode))
        return abandon(fail(-1, QStringLiteral("Cannot resolve vexaacq_GetErrorCode")));
    if (!resolve(VexaAcqPluginApi::GetErrorMsg))
        return abandon(fail(-1, QStringLiteral("Cannot resolve vexaacq_GetErrorMsg")));

    // The bytes are kept in a local so that the pointer given to Init stays valid for the whole
    // call.
    const QByteArray init = initArgs.toLocal8Bit();
    pluginHandle = pluginApi->InitFn()(init.constData());
    if (!pluginHandle) {
        const int code = pluginApi->GetErrorCodeFn()(nullptr);
        // A plug-in that creates no instance has failed even when it reports no code.
        return abandon(fail(code != 0 ? code : -1, pluginErrorText(nullptr)));
    }
    // A handle alone is no proof of success: an instance may exist and still carry an error, which
    // is read before abandon releases it.
    if (pluginApi->GetErrorCodeFn()(pluginHandle) != 0)
        return abandon(failFromPlugin(pluginHandle));

    // The version is checked before the remaining entries are resolved, so an outdated plug-in is
    // refused with a version message and not with the name of some missing export.
    if (!resolve(VexaAcqPluginApi::GetAPIVersion))
        return abandon(
            fail(-1, QStringLiteral("Cannot use acquisition plugin (missing vexaacq_GetAPIVersion function)")));
    int major = 0, minor = 0, patch = 0;
    const char *version = pluginApi->GetAPIVersionFn()(&major, &minor, &patch);
    pluginVersion = QString::fromLatin1(version);
    trace(pluginVersion);
    // The major number has to be exactly 1: both 0.9.0 and 2.0.0 are refused, whatever the family
    // asks for.
    if (major != 1) {
        const QString text = QStringLiteral("Acquisition plugin version API not supported (Vantelor Vexa requires %1, "
                                            "got %2.%3.%4)")
                                 .arg(1)
                                 .arg(major)
                                 .arg(minor)
                                 .arg(patch);
        trace(text);
        return abandon(fail(-1, text));
    }
    // With a minimumMinor of 3, version 1.2.9 is refused while 1.3.0 and 1.10.0 pass, because the
    // parts are compared as numbers and not as text.
    if (minor < family.minimumMinor || (minor == family.minimumMinor && patch < 0)) {
        const QString text = QStringLiteral("Acquisition plugin version not supported (Vantelor Vexa requires at "
                                            "least %1.%2.%3, got %4.%5.%6)")
                                 .arg(1)
                                 .arg(family.minimumMinor)
                                 .arg(0)
                                 .arg(major)
                                 .arg(minor)
                                 .arg(patch);
        trace(text);
        return abandon(fail(-1, text));
    }
    // On success the message holds the version text, so a caller can show it. A failure further
    // down overwrites both fields.
    lastError = 0;
    lastErrorMessage = pluginVersion;
    if (family.afterBind == VexaAcqPluginFamily::ErrorRecheck)
        trace(QStringLiteral("acqcub: inini 2"));

    // Only entries the family needs must exist. The others are not looked up, which is why the
    // methods below test an entry for null before calling it.
    for (int entry = VexaAcqPluginApi::Release; entry < VexaAcqPluginApi::EntryCount; ++entry) {
        if (family.needs(entry) && !resolve(entry))
            return abandon(
                fail(-1, QStringLiteral("Cannot resolve %1").arg(QLatin1String(VexaAcqPluginApi::exportName(entry)))));
    }

    // Runs last because the logger step calls an entry that the loop above resolves. A failure
    // here still undoes the whole binding.
    switch (family.afterBind) {
    case VexaAcqPluginFamily::ErrorRecheck: {
        const int code = pluginApi->GetErrorCodeFn()(pluginHandle);
        trace(QStringLiteral("acqcub: inini 3a %1").arg(code));
        if (code != 0)
            return abandon(fail(code, pluginErrorText(pluginHandle)));
        trace(QStringLiteral("acqcub: inini e"));
        break;
    }
    case VexaAcqPluginFamily::LoggerCommand: {
        // The call takes writable pointers, hence local copies and data(); both live until the
        // command has returned.
        QByteArray folder = imecLogPath.toLocal8Bit();
        QByteArray level = imecLogLevel.toLocal8Bit();
        if (pluginApi->ExecuteCommandFn()(pluginHandle, "Imec:commonInitializeLogger", folder.data(), level.data(),
                                          nullptr) != 0)
            return abandon(failFromPlugin(pluginHandle));
        break;
    }
    case VexaAcqPluginFamily::NoStep:
        break;
    }
    return 0;
}

// Returns -1 when nothing is bound. On success both pointers are null, so later operations take
// their unbound path and a second release answers -1.
int VexaAcquisition::releaseBoundPlugin(ReleaseForm form)
{
    if (!pluginApi || !pluginLibrary)
        return -1;
    if (form == ReleaseForm::ClosingFirst) {
        // A device that refuses to close ends the release here with everything still bound, so the
        // caller can try again.
        if (pluginApi->CloseDeviceFn()(pluginHandle, 0) != 0) {
            emit displayMessage(QStringLiteral("Error closing device: %1").arg(pluginErrorHtml(pluginHandle)));
            return -1;
        }
        deviceOpen = false;
    }
    // The tag only selects the trace lines. ClosingFirst and any form not listed get an empty tag
    // and the general wording.
    const QString tag = form == ReleaseForm::Cubert       ? QStringLiteral("acqcub: rel")
                        : form == ReleaseForm::FileReader ? QStringLiteral("acqfilereader: relin")
                        : form == ReleaseForm::Haip       ? QStringLiteral("acqhaip: relin")
                                                          : QString();
    const bool ownTrace = !tag.isEmpty();
    trace(ownTrace ? tag + QStringLiteral(" 1") : QStringLiteral("acq close 3"));
    // The instance is released before the unload because its code lives in the library. Clearing
    // the handle afterwards keeps a repeated attempt from releasing it twice.
    if (pluginHandle && pluginApi->ReleaseFn())
        pluginApi->ReleaseFn()(pluginHandle);
    pluginHandle = nullptr;
    if (form == ReleaseForm::FileReader || form == ReleaseForm::Haip)
        trace(tag + QStringLiteral(" 2"));
    const bool unloaded = pluginLibrary->unload();
    // Still mapped for another binding of the same file is a release as good as the last one.
    const bool heldElsewhere = libraryLoads().unloaded(pluginLibrary) > 0;
    if (form == ReleaseForm::Cubert)
        trace(tag + QStringLiteral(" 2"));
    else if (ownTrace)
        trace(tag + QStringLiteral(" 3"));
    else
        trace(QStringLiteral("acq unload res=%1").arg(unloaded ? QStringLiteral("true") : QStringLiteral("false")));
    // Only a file that stays mapped with no other known holder counts as a failure. The library
    // object and the table are then kept.
    if (!unloaded && !heldElsewhere) {
        if (form == ReleaseForm::Cubert)
            trace(tag + QStringLiteral(" 2a"));
        return -1;
    }
    delete pluginLibrary;
    pluginLibrary = nullptr;
    delete pluginApi;
    pluginApi = nullptr;
    if (ownTrace)
        trace(tag + QStringLiteral(" e"));
    return 0;
}

// ---- base behaviour of the virtual operations

QString VexaAcquisition::deviceName()
{
    return QString();
}

// The base knows no plug-in family, so loading and releasing are refused until a make overrides
// them.
int VexaAcquisition::loadPlugin(const QString &, const QString &)
{
    return -1;
}

int VexaAcquisition::releasePlugin()
{
    return -1;
}

int VexaAcquisition::saveSettings(QMap<QString, QVariant> &settings)
{
    // The map is emptied first, so entries the caller put there are lost. A make that adds its own
    // keys has to insert them after this call.
    settings.clear();
    settings.insert(QStringLiteral("exposure"), exposure);
    settings.insert(QStringLiteral("framerate"), frameRate);
    settings.insert(QStringLiteral("maxRawDisplayValue"), double(maxRawDisplayValue));
    return 0;
}

// Changes the members only; nothing is sent to the camera. With "framerate" missing the rate stays
// as it was, with the text "abc" it becomes 0, and a bad "maxRawDisplayValue" becomes 1024.
int VexaAcquisition::loadSettings(const QMap<QString, QVariant> &settings)
{
    // A key the map lacks keeps the member; one that is not a number takes its default.
    auto number = [&](const char *key, double fallback, auto &member) {
        const auto it = settings.constFind(QLatin1String(key));
        if (it == settings.constEnd())
            return;
        bool ok = false;
        const double value = it.value().toDouble(&ok);
        // The cast goes to the member's own type, since the same lambda fills members of different
        // types.
        member = std::remove_reference_t<decltype(member)>(ok ? value : fallback);
    };
    number("exposure", 0.0, exposure);
    number("framerate", 0.0, frameRate);
    number("maxRawDisplayValue", 1024.0, maxRawDisplayValue);
    return 0;
}

bool VexaAcquisition::canReturnWavelengths()
{
    // Answers false without a plug-in or without the entry, so it can be asked at any time.
    if (!pluginApi || !pluginApi->CanReturnWavelengthsFn())
        return false;
    return pluginApi->CanReturnWavelengthsFn()(pluginHandle) != 0;
}

int VexaAcquisition::setWavelengthsFromHeader(const QString &headerPath)
{
    return readWavelengthsFromHeader(headerPath);
}
int VexaAcquisition::setWavelengthsFromDevice()
{
    return readWavelengthsPerBand();
}
int VexaAcquisition::recordReference(bool)
{
    return -1;
}
int VexaAcquisition::setCorrection(VexaImage *, const QString &)
{
    return -1;
}
int VexaAcquisition::setReference(VexaSpectralCube *, bool)
{
    return -1;
}
int VexaAcquisition::setReferenceFromRegion(bool, int, int, int, int, int, int, int)
{
    return -1;
}
int VexaAcquisition::prepareCorrection()
{
    return -1;
}
int VexaAcquisition::openDevice()
{
    return -1;
}
int VexaAcquisition::initializeAcquisition()
{
    return -1;
}
void VexaAcquisition::startAcquisition() {}

void VexaAcquisition::stopAcquisition()
{
    // The loop sees the cleared flag when the event pump it is in returns, and leaves at its next test.
    const bool wasRecording = recording;
    // Both flags fall before the plug-in is asked, so the loop ends even when the stop fails or no
    // plug-in is bound. In those cases acquisitionStopped is not emitted.
    recording = false;
    acquiring = false;
    if (!pluginApi || !pluginApi->StopAcquisitionFn())
        return;
    if (pluginApi->StopAcquisitionFn()(pluginHandle) != 0) {
        emit displayMessage(QStringLiteral("Acquisition ERROR: : %1").arg(pluginErrorHtml(pluginHandle)));
        return;
    }
    emit displayMessage(QStringLiteral("Acquisition stopped"));
    if (stampsStopTime)
        lastStopTime = QDateTime::currentDateTime();
    trace(QStringLiteral("acq stop 2"));
    if (wasRecording)
        emit displayMessage(QStringLiteral("Stopped recording."));
    emit acquisitionStopped();
}

int VexaAcquisition::closeDevice()
{
    if (!pluginApi || !pluginApi->CloseDeviceFn())
        return -1;
    // If the plug-in refuses, the open and initialised flags keep their values and its own error
    // code is returned. The text is escaped for the message, which is shown as HTML, and stays
    // plain in lastErrorMessage.
    if (pluginApi->CloseDeviceFn()(pluginHandle, 0) != 0) {
        const QString text = pluginErrorText(pluginHandle);
        emit displayMessage(QStringLiteral("Error closing device: %1").arg(text.toHtmlEscaped()));
        return fail(pluginApi->GetErrorCodeFn()(pluginHandle), QStringLiteral("Error closing device: %1").arg(text));
    }
    deviceOpen = false;
    initialized = false;
    playbackEnabled = false;
    return 0;
}

int VexaAcquisition::setExposure(double ms)
{
    trace(QStringLiteral("acq: sete 1 %1").arg(ms));
    // What was asked for is kept even when the camera refuses it or takes another value.
    exposure = ms;
    if (!pluginApi || !pluginApi->SetExposureFn())
        return -1;
    const int set = pluginApi->SetExposureFn()(pluginHandle, ms);
    trace(QStringLiteral("acq: sete 1b %1").arg(set));
    if (set != 0)
        return fail(-1, QStringLiteral("Error setting exposure: %1").arg(pluginErrorText(pluginHandle)));
    // The value is read back because a camera may round it. Asked for 10 and set to 9.98, it
    // leaves exposure at 10 while exposureChanged carries 9.98.
    double value = 0.0;
    const int read = pluginApi->GetExposureFn() ? pluginApi->GetExposureFn()(pluginHandle, &value) : -1;
    trace(QStringLiteral("acq: sete 2 %1 %2").arg(read).arg(ms));
    if (read != 0)
        return fail(-1, QStringLiteral("Error getting exposure value: %1").arg(pluginErrorText(pluginHandle)));
    emit displayMessage(QStringLiteral("reading Camera.Exposure after setting it: %1").arg(value));
    emit exposureChanged(value);
    return 0;
}

int VexaAcquisition::getExposure(double *ms)
{
    return readBack(pluginApi ? pluginApi->GetExposureFn() : nullptr, "gete", "Error getting exposure value: %1", ms);
}

// Shared by the exposure and frame rate getters. A null entry counts as a failed read, and the
// caller's variable is written only on success.
int VexaAcquisition::readBack(int (*entry)(void *, double *), const char *tag, const char *failure, double *out)
{
    trace(QStringLiteral("acq: %1 1 ").arg(QLatin1String(tag)));
    double value = 0.0;
    const int status = entry ? entry(pluginHandle, &value) : -1;
    trace(QStringLiteral("acq: %1 2 %2 %3").arg(QLatin1String(tag)).arg(status).arg(value));
    if (status == 0) {
        *out = value;
        return 0;
    }
    // The plug-in's own code is not passed on here: callers only tell failure from success.
    return fail(-1, QString::fromLatin1(failure).arg(pluginErrorText(pluginHandle)));
}

int VexaAcquisition::setFrameRate(double fps)
{
    trace(QStringLiteral("acq: setf 1 %1").arg(fps));
    // As with the exposure, the requested rate is kept whatever the camera does. The read-back
    // only confirms that the rate can be read and goes to the trace; no signal reports it.
    frameRate = fps;
    if (!pluginApi || !pluginApi->SetFrameRateFn())
        return -1;
    const int set = pluginApi->SetFrameRateFn()(pluginHandle, fps);
    trace(QStringLiteral("acq: setf 2 %1").arg(set));
    if (set != 0)
        return fail(-1, QStringLiteral("Error setting frame rate: %1").arg(pluginErrorText(pluginHandle)));
    double value = 0.0;
    const int read = pluginApi->GetFrameRateFn() ? pluginApi->GetFrameRateFn()(pluginHandle, &value) : -1;
    trace(QStringLiteral("acq: setf 3 %1 %2").arg(read).arg(value));
    if (read != 0)
        return fail(-1, QStringLiteral("Error getting frame rate value: %1").arg(pluginErrorText(pluginHandle)));
    return 0;
}

int VexaAcquisition::getFrameRate(double *fps)
{
    return readBack(pluginApi ? pluginApi->GetFrameRateFn() : nullptr, "getf", "Error getting frame rate value: %1",
                    fps);
}

int VexaAcquisition::getMaxFrameRate(double *)
{
    trace(QStringLiteral("acq: getfm 1 "));
    return 0;
}

void VexaAcquisition::setMaxRawDisplayValue(double value)
{
    trace(QStringLiteral("acq: setmaxr 1 %1").arg(value));
    maxRawDisplayValue = float(value);
}

void VexaAcquisition::setOperatingPointWeights(const float *weights, int count)
{
    // Weights that do not fit are ignored without an error and the earlier ones stay in force:
    // with four class names, a count of 3 changes nothing.
    if (!weights || !classifier || count < 1 || count != classifier->classNames.size())
        return;
    // Opened before the array so that the weights are created on the backend this camera computes
    // with.
    vx::DeviceScope device(computeBackend);
    operatingPointWeights = vx::Array(vx::Dims(1, count), weights);
}

int VexaAcquisition::setBand(int band)
{
    // Refused before initialisation even for band 0. Afterwards, 100 bands allow 0 to 99, and a
    // refused index leaves rawBand as it was.
    if (!initialized)
        return fail(-37005, QStringLiteral("acquisition not initialized"));
    if (band < 0 || band >= bands)
        return fail(-37006, QStringLiteral("band index out of range"));
    rawBand = band;
    return 0;
}

// From here on, optional features are answered as absent. A make that has one overrides both the
// query and the operations behind it, since callers may use either.
bool VexaAcquisition::isShutterAvailable()
{
    return false;
}
int VexaAcquisition::setShutterOpen(bool)
{
    return -1;
}
bool VexaAcquisition::supportsCalibration()
{
    return false;
}
int VexaAcquisition::clearCalibration()
{
    return -1;
}
int VexaAcquisition::uploadCalibration()
{
    return -1;
}
int VexaAcquisition::downloadCalibration()
{
    return -1;
}
int VexaAcquisition::containsCalibration(bool *)
{
    return -1;
}
int VexaAcquisition::saveSensorFrame()
{
    return -1;
}
bool VexaAcquisition::supportsRoi()
{
    return false;
}
int VexaAcquisition::getRoiRequirements(int *, int *, int *, int *, int *, int *)
{
    return -1;
}
int VexaAcquisition::getRoi(int *, int *, int *, int *)
{
    return -1;
}
int VexaAcquisition::setRoi(int, int, int, int)
{
    return -1;
}
int VexaAcquisition::setRoiSpatial(int, int)
{
    return -1;
}
int VexaAcquisition::setRoiSpectral(int, int)
{
    return -1;
}
bool VexaAcquisition::supportsResampling()
{
    return false;
}

// Copies the stored settings without asking the plug-in, even where resampling is not supported.
// All five pointers must be valid.
int VexaAcquisition::getResampling(bool *enabled, double *start, double *step, double *stop, int *count)
{
    *enabled = resamplingEnabled;
    *start = resamplingStart;
    *step = resamplingStep;
    *stop = resamplingStop;
    *count = resamplingCount;
    return 0;
}

bool VexaAcquisition::supportsGain()
{
    return false;
}
int VexaAcquisition::setGain(float)
{
    return -1;
}
int VexaAcquisition::getGain(float *)
{
    return -1;
}
bool VexaAcquisition::supportsSensorTemperature()
{
    return false;
}
int VexaAcquisition::getSensorTemperature(float *)
{
    return -1;
}
int VexaAcquisition::executeCommand(const QString &, void *, void *, void *)
{
    return -1;
}

QString VexaAcquisition::defaultScanName()
{
    // The time uses hyphens because colons are not allowed in Windows file names. Its resolution
    // is one second, so two calls within the same second give the same name.
    return QStringLiteral("acquisition_") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
}

void VexaAcquisition::finishQueuedFrames() {}

// ---- live images and colours

namespace {

// The toolkit's generator, so that a seed another part of the program sets (qsrand) gives the same table; it is
// deprecated in Qt 5.15 but kept for that behaviour.
int toolkitRandom()
{
    // The warning is silenced for this one call only; the pop restores the setting for the rest of
    // the file.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qrand();
    QT_WARNING_POP
}

} // namespace

void VexaAcquisition::initClassColorTable()
{
    // Fills 255 entries, 0 to 254: two fixed ones and 253 random ones.
    classColorTable.resize(0); // keeps the storage
    classColorTable.append(qRgba(128, 128, 128, 180));
    classColorTable.append(qRgba(255, 255, 255, 255));
    while (classColorTable.size() < 255) {
        // Three separate statements fix the order of the draws. As arguments of one call they
        // could be evaluated in any order, and the same seed might give other colours.
        const int r = toolkitRandom() % 256;
        const int g = toolkitRandom() % 256;
        const int b = toolkitRandom() % 256;
        classColorTable.append(qRgba(r, g, b, 180));
    }
}

// Puts the shared table back on the indexed result images, which discards colours and opacities
// set on them through setClassColor, setClassAlpha or setAlpha.
void VexaAcquisition::applyColorTable()
{
    for (QImage *image : {rawImage, decisionImage, objectImage, regressionImage})
        if (image && image->format() == QImage::Format_Indexed8 && image != rawImage)
            image->setColorTable(classColorTable);
}

void VexaAcquisition::clearImages()
{
    if (rawImage)
        rawImage->fill(0);
    if (decisionImage)
        decisionImage->fill(0);
    // In mode 2 the object image holds class indices, so an empty image must be filled with the
    // background's index. Otherwise 0 is the background.
    if (objectImage)
        objectImage->fill(segmenter && segmenter->objMask == 2 ? uint(segmenter->backgroundDecision) : 0u);
    if (regressionImage)
        regressionImage->fill(0);
}

int VexaAcquisition::setRecorder(VexaRecorder *rec)
{
    // The recorder is taken only once all checks have passed, so a refused one leaves the earlier
    // recorder in place. Wavelengths must be set before this call.
    if (!rec)
        return fail(-37000, QStringLiteral("NULL passed"));
    if (!wavelengths)
        return fail(-37001, QStringLiteral("Wavelengths not defined"));
    trace(QStringLiteral("setting recorder after wavelengths"));
    if (rec->layout == 0)
        return fail(-37004, QStringLiteral("Unknown cube layout"));
    recorder = rec;
    // The recorder gets the pointer itself and not a copy, and this object's destructor deletes
    // what it points to.
    recorder->wavelengths = wavelengths;
    return 0;
}

int VexaAcquisition::takeCorrectionOf(VexaImage *scan, const char *tag)
{
    const QString name = QString::fromLatin1(tag);
    // The cast gives null for a null scan as well as for another image type, so one test covers
    // both.
    auto *image = qobject_cast<VexaImageVantelor *>(scan);
    if (!image || !image->correction)
        return fail(-1, QStringLiteral("The scan holds no references"));
    trace(name + QStringLiteral(" 1"));
    // The scan keeps its own correction; this object owns the clone. The recorder is given the new
    // one too, since the former has just been deleted.
    VexaCorrection *copy = image->correction->clone();
    delete correction;
    correction = copy;
    if (recorder)
        recorder->setCorrection(copy);
    trace(name + QStringLiteral(" e"));
    return 0;
}

// Replaces the lines that start with prefix, or removes them when line is empty. From "a=1", "b=2"
// with prefix "a=" and line "a=3" comes "b=2", "a=3": the new line goes to the end.
void VexaAcquisition::setHeaderLine(const QString &prefix, const QString &line)
{
    QStringList kept;
    for (const QString &l : headerComment.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!l.startsWith(prefix))
            kept << l;
    // One trailing newline is cut off because the join below adds its own; otherwise a blank line
    // would appear.
    if (!line.isEmpty())
        kept << (line.endsWith(QLatin1Char('\n')) ? line.chopped(1) : line);
    headerComment = kept.isEmpty() ? QString() : kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void VexaAcquisition::setObjectSegmentation(bool on)
{
    trace(QStringLiteral("acq: enobj %1 %2").arg(on).arg(frameCounter));
    if (on) {
        const int outputs = hasRegressor && regressor ? regressor->regVarList.size() : 0;
        // The session is opened anew each time segmentation is switched on. If that fails,
        // segmentation is marked unavailable and objectSegmentationOn keeps its former value.
        if (!segmenter || segmenter->initSession(!isSnapshot, width, outputs) != 0) {
            objectSegmentationAvailable = false;
            return;
        }
    }
    objectSegmentationOn = on;
    // Segmentation may be switched on in the middle of a scan, so the segmenter's line index is
    // set to the current frame count.
    if (on)
        segmenter->setLineIndex(frameCounter);
    trace(QStringLiteral("acq: enobj e"));
}

namespace {

// Entries from first on take alpha, keeping their colour.
void setTableAlpha(QImage *image, int first, int alpha)
{
    if (!image)
        return;
    // colorTable returns a copy, so the edited table has to be set on the image again.
    QVector<QRgb> table = image->colorTable();
    for (int i = first; i < table.size(); ++i)
        table[i] = qRgba(qRed(table[i]), qGreen(table[i]), qBlue(table[i]), alpha);
    image->setColorTable(table);
}

// Entry i of the image's table becomes colour when the table has it.
void setTableEntry(QImage *image, int i, QRgb colour)
{
    if (!image)
        return;
    QVector<QRgb> table = image->colorTable();
    if (i < 0 || i >= table.size())
        return;
    table[i] = colour;
    image->setColorTable(table);
}

} // namespace

void VexaAcquisition::setAlpha(int alpha)
{
    const int mode = segmenter ? segmenter->objMask : 0;
    const bool regressionView = hasRegressor && visualizeRegressionOutput;
    // Here the decision and object images take the opacity in all entries, background included. If
    // neither this nor the next branch applies, as in mode 0 with segmentation on and no
    // regression view, no table changes.
    if (!objectSegmentationAvailable || !objectSegmentationOn || mode == 2 ||
        (regressionView && !showRegressionPerPixel)) {
        setTableAlpha(decisionImage, 0, alpha);
        setTableAlpha(objectImage, 0, alpha);
    } else if (mode == 1 || (regressionView && showRegressionPerPixel)) {
        // The background (entry 0) of the objects and the regression keeps its own opacity.
        setTableAlpha(objectImage, 1, alpha);
        setTableAlpha(regressionImage, 1, alpha);
    }
}

void VexaAcquisition::setClassColor(QString className, QColor color)
{
    if (!classifier || !decisionImage)
        return;
    // A name the classifier does not know stands for the background.
    const int i = classifier->classNames.indexOf(className);
    if (i >= decisionImage->colorTable().size())
        return;
    const QRgb colour = qRgba(color.red(), color.green(), color.blue(), color.alpha());
    if (i >= 0)
        setTableEntry(decisionImage, i, colour);
    const int mode = segmenter ? segmenter->objMask : 0;
    // Mode 1 keeps entry 0 for the background, so class 2 colours entry 3 and the background (-1)
    // entry 0. In mode 2 the entry is the class index itself: class 2 colours entry 2 and the
    // background is skipped.
    if (segmenter && objectImage && (mode == 1 || (mode == 2 && i >= 0)))
        setTableEntry(objectImage, mode == 1 ? i + 1 : i, colour);
    if (regressor && regressionImage && i == -1)
        setTableEntry(regressionImage, 0, colour);
}

void VexaAcquisition::setClassAlpha(QString className, int alpha)
{
    if (!classifier || !decisionImage)
        return;
    // Looks up the colour now in use and passes it to setClassColor with the new opacity, so the
    // rules for each image stay in one place.
    const int i = classifier->classNames.indexOf(className);
    const QVector<QRgb> decisions = decisionImage->colorTable();
    QRgb colour = qRgb(0, 0, 0);
    if (i >= 0 && i < decisions.size()) {
        colour = decisions[i];
    } else if (i == -1) {
        const QVector<QRgb> regression = regressionImage ? regressionImage->colorTable() : QVector<QRgb>();
        const QVector<QRgb> objects =
            segmenter && segmenter->objMask == 1 && objectImage ? objectImage->colorTable() : QVector<QRgb>();
        // The background's colour comes from the regression image if that has a table, then from
        // the objects in mode 1, and is black if neither has one. It is written back to both
        // images, which may make them alike.
        if (!regression.isEmpty())
            colour = regression[0];
        else if (!objects.isEmpty())
            colour = objects[0];
    }
    // The opacity is limited because QColor accepts only 0 to 255: 300 becomes 255 and -5 becomes
    // 0.
    setClassColor(className, QColor(qRed(colour), qGreen(colour), qBlue(colour), qBound(0, alpha, 255)));
}
