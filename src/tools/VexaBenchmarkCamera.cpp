/*
 * Lets the benchmark drive the window's camera object by forwarding calls to it, with little state
 * of its own. Settings such as the region of interest and the resampling go through methods of
 * m_camera, while the frame calls go straight to the plug-in's functions with its handle, so a
 * plug-in must be bound before they are used. Frames come either from startFrames, repeated
 * nextFrame and stopFrames, or from the camera's own loop, whose signals connectLoop passes on.
 * For that loop, beginLoopStep and endLoopStep form a pair around the settings saved in the m_kept
 * fields.
 */
#include "tools/VexaBenchmarkCamera.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"

bool VexaAcquisitionBenchmarkCamera::supportsRoi()
{
    return m_camera->supportsRoi();
}

int VexaAcquisitionBenchmarkCamera::roiRequirements(BandRange *spatial, BandRange *spectral)
{
    // Both structs must exist, since the addresses of their fields are passed on. The order is
    // minimum, increment, maximum, spatial before spectral; all six are int pointers, so a swap
    // would still compile.
    return m_camera->getRoiRequirements(&spatial->minimum, &spatial->increment, &spatial->maximum, &spectral->minimum,
                                        &spectral->increment, &spectral->maximum);
}

int VexaAcquisitionBenchmarkCamera::setRoi(int x, int y, int width, int height)
{
    return m_camera->setRoi(x, y, width, height);
}

int VexaAcquisitionBenchmarkCamera::bandCount()
{
    return m_camera->bands;
}

int VexaAcquisitionBenchmarkCamera::sampleCount()
{
    return m_camera->width;
}

double VexaAcquisitionBenchmarkCamera::exposure()
{
    double ms = 0;
    // A failed query yields 0.0 even if the camera wrote to ms before returning its code.
    return m_camera->getExposure(&ms) == 0 ? ms : 0.0;
}

QString VexaAcquisitionBenchmarkCamera::lastMessage()
{
    return m_camera->lastErrorMessage;
}

int64_t VexaAcquisitionBenchmarkCamera::frameSize()
{
    // GetFrameSizeFn() only fetches the function; the second pair of parentheses calls it with the
    // plug-in's handle. The other direct plug-in calls follow the same pattern.
    return m_camera->pluginApi->GetFrameSizeFn()(m_camera->pluginHandle);
}

int VexaAcquisitionBenchmarkCamera::startFrames()
{
    return m_camera->pluginApi->StartAcquisitionFn()(m_camera->pluginHandle);
}

int VexaAcquisitionBenchmarkCamera::nextFrame(void *buffer, uint64_t *index, int timeoutMs)
{
    // The buffer belongs to the caller and needs room for frameSize() bytes.
    return m_camera->pluginApi->GetFrameFn()(m_camera->pluginHandle, buffer, index, timeoutMs);
}

int VexaAcquisitionBenchmarkCamera::stopFrames()
{
    return m_camera->pluginApi->StopAcquisitionFn()(m_camera->pluginHandle);
}

QString VexaAcquisitionBenchmarkCamera::frameError()
{
    const char *text = m_camera->pluginApi->GetErrorMsgFn()(m_camera->pluginHandle);
    // fromUtf8 copies the text, so the result does not depend on how long the plug-in keeps its
    // buffer. A null pointer becomes an empty string.
    return text ? QString::fromUtf8(text) : QString();
}

bool VexaAcquisitionBenchmarkCamera::checksFrameIndex()
{
    return m_camera->dropDetection;
}

int VexaAcquisitionBenchmarkCamera::roi(int *x, int *y, int *width, int *height)
{
    return m_camera->getRoi(x, y, width, height);
}

bool VexaAcquisitionBenchmarkCamera::supportsResampling()
{
    return m_camera->supportsResampling();
}

int VexaAcquisitionBenchmarkCamera::resampling(bool *enabled, double *start, double *step, double *stop, int *count)
{
    return m_camera->getResampling(enabled, start, step, stop, count);
}

int VexaAcquisitionBenchmarkCamera::setResampling(bool enable, double start, double step, double stop, int count)
{
    return m_camera->setResampling(enable, start, step, stop, count);
}

int VexaAcquisitionBenchmarkCamera::displayBand()
{
    return m_camera->rawBand;
}

void VexaAcquisitionBenchmarkCamera::setDisplayBand(int band)
{
    m_camera->rawBand = band;
}

int VexaAcquisitionBenchmarkCamera::setResamplingWavelengths(const std::vector<double> &list)
{
    return m_camera->setResamplingWavelengths(list);
}

bool VexaAcquisitionBenchmarkCamera::canReturnWavelengths()
{
    return m_camera->canReturnWavelengths();
}

int VexaAcquisitionBenchmarkCamera::setWavelengthsFromDevice()
{
    return m_camera->setWavelengthsFromDevice();
}

QVector<double> VexaAcquisitionBenchmarkCamera::wavelengths()
{
    return m_camera->wavelengths ? *m_camera->wavelengths : QVector<double>();
}

int VexaAcquisitionBenchmarkCamera::frameLayout()
{
    return m_camera->pluginApi->GetFrameDataLayoutFn()(m_camera->pluginHandle, 0);
}

int VexaAcquisitionBenchmarkCamera::computeDevice()
{
    return m_camera->computeBackend;
}

bool VexaAcquisitionBenchmarkCamera::isAcquiring()
{
    return m_camera->acquiring;
}

bool VexaAcquisitionBenchmarkCamera::correctionUsable()
{
    // With no correction selected there is nothing to prepare, so the flag may be down and a model
    // pass can still run.
    return m_camera->correctionPrepared || m_camera->correction->kind == VexaCorrectionNone;
}

void VexaAcquisitionBenchmarkCamera::refreshCorrection()
{
    // The flag drops first, so an earlier preparation no longer counts. With kind
    // VexaCorrectionNone it stays down, and correctionUsable() still returns true through its
    // second condition.
    m_camera->correctionPrepared = false;
    if (m_camera->correction->kind != VexaCorrectionNone)
        m_camera->prepareCorrection();
}

QList<QMetaObject::Connection> VexaAcquisitionBenchmarkCamera::connectLoop(QObject *context,
                                                                           std::function<void()> started,
                                                                           std::function<void()> captured,
                                                                           std::function<void(int)> dropped)
{
    // The caller keeps the returned connections to disconnect them after the sweep; Qt also drops
    // them when context is destroyed.
    return {QObject::connect(m_camera, &VexaAcquisition::acquisitionStarted, context, std::move(started)),
            QObject::connect(m_camera, &VexaAcquisition::framesCaptured, context, std::move(captured)),
            QObject::connect(m_camera, &VexaAcquisition::framesDropped, context, std::move(dropped))};
}

bool VexaAcquisitionBenchmarkCamera::setDiscardQueue(bool discard)
{
    // The old value is returned so that the caller can restore it with a second call.
    const bool before = m_camera->stopImmediately;
    m_camera->stopImmediately = discard;
    return before;
}

void VexaAcquisitionBenchmarkCamera::beginLoopStep(bool classify, int frames, int interval)
{
    // The step times the camera and the model, not the correction; the window's start takes the classifier from
    // the project.
    VexaCorrection *c = m_camera->correction;
    // Steps must not nest: a second begin before endLoopStep would save the cleared correction
    // over the camera's own, which could then not be restored.
    m_keptKind = c->kind;
    m_keptWhite = c->whiteReference;
    m_keptDark = c->darkReference;
    c->kind = VexaCorrectionNone;
    c->whiteReference = nullptr;
    c->darkReference = nullptr;
    m_camera->classifier = nullptr;
    m_keptApply = m_camera->applyClassifier;
    m_keptTarget = m_camera->captureTarget;
    m_keptInterval = m_camera->displayInterval;
    m_camera->applyClassifier = classify;
    m_camera->captureTarget = frames;
    m_camera->displayInterval = interval;
}

void VexaAcquisitionBenchmarkCamera::endLoopStep()
{
    VexaCorrection *c = m_camera->correction;
    c->kind = m_keptKind;
    // References the loop step may have been given meanwhile are replaced by the camera's own again.
    c->setWhiteReference(m_keptWhite);
    // The kept pointers are cleared after the hand-back, so a second endLoopStep without a new
    // begin would pass null references to the correction.
    c->setDarkReference(m_keptDark);
    m_keptWhite = m_keptDark = nullptr;
    // The step's classifier stays with the panel; a stopped step leaves its frame target behind.
    m_camera->classifier = nullptr;
    // Lowered together with the pointer, so the flag does not announce a classifier that is no
    // longer set.
    m_camera->classifierReady = false;
    m_camera->applyClassifier = m_keptApply;
    m_camera->captureTarget = m_keptTarget;
    m_camera->displayInterval = m_keptInterval;
}
