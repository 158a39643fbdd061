#include "acqcontrol/VexaAcqXimea_Headwall_MVCVNIR.h"

#include "acquisition/VexaAcqPluginApi.h"

#include <limits>

VexaAcqXimea_Headwall_MVCVNIR::VexaAcqXimea_Headwall_MVCVNIR(QObject *parent) : VexaAcqLineScan(parent)
{
    dropDetection = true;
    continuousTiming = true;
    stopImmediately = false;
}

int VexaAcqXimea_Headwall_MVCVNIR::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ximea), libraryPath, initArgs);
}

int VexaAcqXimea_Headwall_MVCVNIR::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqXimea_Headwall_MVCVNIR::readCount(const char *command, const char *failure)
{
    int32_t value = 0;
    if (pluginApi->ExecuteCommandFn()(pluginHandle, command, &value, nullptr, nullptr) != 0) {
        emit displayMessage(QString::fromLatin1(failure).arg(pluginErrorText(pluginHandle)));
        return 0;
    }
    return value;
}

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
    if (pluginApi->ExecuteCommandFn()(pluginHandle, "Ximea:StopAcquiringKeepQueue", nullptr, nullptr, nullptr) != 0)
        emit displayMessage(QStringLiteral("Failed to stop acquiring: %1").arg(pluginErrorText(pluginHandle)));
    const int transferred = readCount("Ximea:Get TransferredFrames", "Failed to get transferred frames: %1");
    const int skipped = readCount("Ximea:Get SkippedFrames", "Failed to get skipped frames: %1");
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
            disconnect(m_drainDone);
            m_drainArmed = false;
            stopAcquisition();
        });
        return;
    }
    processingQueuedBuffers = false;
    emit buffersProcessed();
    VexaAcqLineScan::stopAcquisition();
}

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
