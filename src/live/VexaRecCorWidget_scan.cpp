// The recording sequence of the recording panel: one button saves a scan held in memory, stops a running
// recording or starts one; finalizeScan ends a recording; the object rule stops an in-memory scan after the first
// object and trims it around the objects found.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/VexaRecorderVantelor.h"
#include "acqcontrol/VexaRecorderVantelorMemory.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaRecCorWidget.h"
#include "ui_VexaRecCorWidget.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <algorithm>
#include <cstring>

namespace {

QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// Fetches the plug-in's own error text for a message. A camera without a plug-in, a plug-in
// without the function and a null text all give an empty string, so callers can append the result
// unchecked.
QString pluginText(const VexaAcquisition *camera)
{
    const auto message = camera->pluginApi ? camera->pluginApi->GetErrorMsgFn() : nullptr;
    const char *text = message ? message(camera->pluginHandle) : nullptr;
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

void VexaRecCorWidget::startScan()
{
    if (!m_acquisition)
        return;
    // A scan still held in memory has to go first: on_btScanSave_clicked() would take the press as
    // a request to save it and would not start a recording.
    if (scanMode)
        discardScan();
    // The same button stops a running recording, so it is pressed only when none runs.
    if (!m_acquisition->recording)
        on_btScanSave_clicked();
}

// Stops by way of the button handler, which takes its stop path because recording is known to be
// true here. The overload without an argument passes a null string, and that keeps the stop
// silent; the reason is shown in scan mode only.
void VexaRecCorWidget::stopScan(QString reason)
{
    if (!m_acquisition || !m_acquisition->recording)
        return;
    on_btScanSave_clicked();
    if (scanMode && !reason.isNull())
        emit displayMessage(QStringLiteral("<b>Stopped scan because ") + reason + QStringLiteral("</b>"));
}

// Stops without waiting for the camera's queue. If an earlier stop already left a line-scan camera
// working through its queue, only finishQueuedFrames() is called; a second press of the button is
// not made.
void VexaRecCorWidget::stopScanDropQueue(QString reason)
{
    if (!m_acquisition || !m_acquisition->recording)
        return;
    auto *lineScan = qobject_cast<VexaAcqLineScan *>(m_acquisition);
    if (lineScan && lineScan->processingQueuedBuffers) {
        m_acquisition->finishQueuedFrames();
        return;
    }
    // stopImmediately is raised just for this one stop and then put back, so the camera's own
    // setting is the same for the next ordinary stop.
    const bool kept = m_acquisition->stopImmediately;
    m_acquisition->stopImmediately = true;
    stopScan(reason);
    m_acquisition->stopImmediately = kept;
}

// The removal signal goes out only if there was a scan to drop, while the actions are refreshed in
// either case.
void VexaRecCorWidget::discardScan()
{
    if (memoryHoldsScan()) {
        memoryRecorder->discardScan();
        emit scanInMemoryRemoved();
    }
    updateActions();
}

void VexaRecCorWidget::saveScan()
{
    on_btSave_clicked();
}

void VexaRecCorWidget::on_btSave_clicked()
{
    // Without this test the press would start or stop a recording when there is nothing in memory
    // to save.
    if (memoryHoldsScan())
        on_btScanSave_clicked();
    updateActions();
    // Sent even when this panel had nothing to save, since the workers may hold scans of their
    // own.
    emit broadcastToWorkers(QStringLiteral("scan save"));
}

void VexaRecCorWidget::on_btScan_clicked()
{
    if (m_acquisition && m_acquisition->recording)
        stopScan(QStringLiteral("stop was pressed"));
    else
        startScan();
}

// One button with three meanings, tested in a fixed order: save the scan held in memory, stop the
// running recording, or start a new one. startScan(), stopScan() and on_btSave_clicked() all rely
// on this order and check the state beforehand to reach the path they want.
void VexaRecCorWidget::on_btScanSave_clicked()
{
    VexaAcquisition *camera = m_acquisition;
    if (!camera)
        return;
    if (!camera->recording && memoryHoldsScan()) {
        // The description is read again at the save, so text edited after the recording ended is
        // passed on too.
        if (VexaRecorder *recorder = cameraRecorder())
            recorder->description = form->teDescription->toPlainText();
        // The name is composed now, not taken from the start of the recording: in scan mode a
        // recording may start without a usable name, but a save to disk needs one.
        if (makeScanName() != 0) {
            emit displayMessage(QStringLiteral("Error: %1").arg(lastMessage));
            return;
        }
        if (memoryRecorder->saveScan(dataDirectory, currentScanName) != 0) {
            emit displayMessage(QStringLiteral("Error: %1").arg(memoryRecorder->lastMessage.toHtmlEscaped()));
            return;
        }
        namingFollowUp();
        updateActions();
        return;
    }
    if (camera->recording) {
        emit recordingStopped();
        blockComponentSignals(true);
        emit stopAcquisition();
        blockComponentSignals(false);
        auto *lineScan = qobject_cast<VexaAcqLineScan *>(camera);
        if (lineScan && lineScan->processingQueuedBuffers) {
            // The window finalises once the camera has handed over the frames still in its queue.
            updateActions();
            return;
        }
        // With no queue left to work through, the recording can be closed at once.
        finalizeScan();
        return;
    }
    startRecording();
}

// Prepares the recorder, opens it and sets the camera recording. Each check down to open() returns
// before camera->recording is set, so a refused start leaves the camera not recording; a scan cube
// left in the recorder has been discarded by then, though.
void VexaRecCorWidget::startRecording()
{
    VexaAcquisition *camera = m_acquisition;
    if (memoryRecorder && memoryRecorder->scanCube) {
        memoryRecorder->discardScan();
        emit scanInMemoryRemoved();
        updateActions();
    }
    saveSettings();
    // A text that is no known location gives 0, and the correction then keeps the location it has.
    if (const int location = locationFromText(form->cbSaveTo->currentText()))
        camera->correction->referenceLocation = location;
    qInfo().noquote() << QStringLiteral("ref location set: ") + QString::number(camera->correction->referenceLocation);
    VexaRecorder *recorder = cameraRecorder();
    if (!recorder) {
        emit displayMessage(QStringLiteral("Recorder not defined"));
        return;
    }
    recorder->setCorrection(camera->correction);
    // recordSnapshot() reads the cube without testing it, so a snapshot camera that has none must
    // not get past this point.
    if (camera->isSnapshot && !camera->snapshotCube)
        return;
    const int type = camera->acquisitionType;
    // Other combinations leave the recorder's sample type as it is. Type 14 with pixel format 3
    // sets 2, for instance, while type 14 with another format changes nothing.
    if (type == 1 || type == 2 || ((type == 14 || type == 15) && camera->pixelFormat == 3))
        recorder->sampleType = 2;
    // makeScanName() stands first so that it runs in both modes and refreshes currentScanName. Its
    // refusal counts only outside scan mode, because an in-memory scan gets its final name when it
    // is saved.
    if (makeScanName() != 0 && !scanMode) {
        emit displayMessage(QStringLiteral("Error: %1").arg(lastMessage));
        return;
    }
    if (recorder->setBandCount(camera->bands) != 0) {
        emit displayMessage(QStringLiteral("setBandCount error %1").arg(recorder->lastMessage.toHtmlEscaped()));
        return;
    }
    if (recorder->setWidth(camera->width) != 0) {
        emit displayMessage(QStringLiteral("setWidth error %1").arg(recorder->lastMessage.toHtmlEscaped()));
        return;
    }
    // The length of a line scan is unknown at the start, so it opens with height 1; finalizeScan()
    // sets the real number of lines.
    if (recorder->setHeight(camera->isSnapshot ? camera->height : 1) != 0) {
        emit displayMessage(QStringLiteral("setHeight error %1").arg(recorder->lastMessage.toHtmlEscaped()));
        return;
    }
    if (recorder->checkCorrection(camera->correctionAlgorithm) != 0) {
        emit displayMessage(QStringLiteral("<font color=\"orange\"><b>Cannot record:</b></font> %1")
                                .arg(recorder->lastMessage.toHtmlEscaped()));
        return;
    }
    recorder->description = form->teDescription->toPlainText();
    composeComments(recorder);
    // In a dry run open() is not called at all, which is why recordSnapshot() and finalizeScan()
    // also skip finish() then.
    if (writeToDisk && recorder->open(dataDirectory, currentScanName) != 0) {
        emit displayMessage(recorder->lastMessage.toHtmlEscaped());
        return;
    }
    camera->recording = true;
    emit recordingStarting();
    if (scanMode) {
        // The flag is lowered around this one signal, so its listeners find the camera not
        // recording, whereas those of recordingStarting find it recording.
        camera->recording = false;
        emit recordingToMemoryStarting();
        camera->recording = true;
    }
    if (camera->isSnapshot) {
        recordSnapshot(recorder);
        return;
    }
    // Set only after the snapshot branch has returned: a snapshot is finished inside
    // recordSnapshot(), and finalizeScan() acts only on a recording marked here or on a snapshot
    // whose write was refused.
    scanUnfinished = true;
    if (scanMode) {
        const bool watch = isObjectDetectionRequired();
        // -1 means no object seen yet and no countdown running; values from the previous scan
        // would otherwise trim or stop this one.
        if (watch)
            firstObjectFrame = lastObjectFrame = stopCountdown = -1;
        // A scan that starts the camera itself has the models prepared by that start, after these switches are
        // set: the first scan of a session must not run without the objects that trim it.
        const bool starting = !camera->acquiring;
        // With a classifier loaded but not yet ready, an idle camera gets true, because the start
        // to come prepares it, while a camera already running gets false.
        camera->applyClassifier = camera->classifierReady || (starting && camera->classifier);
        if (starting)
            camera->objectSegmentationOn = watch;
        else
            camera->setObjectSegmentation(watch);
        camera->visualizeRegressionOutput = false;
        watchObjects(watch);
        camera->countTargetDecision = false;
        camera->targetDecision = 255;
        if (memoryRecorder) {
            // objectFound() ignores objects while buffering is on, so it is switched off for the
            // new scan.
            memoryRecorder->buffering = false;
            camera->liveLines = memoryRecorder->maxFrames;
        }
    }
    updateActions();
    emit recordingStarted();
    // The recorder is open and all switches are set before the camera starts, so the first frame
    // already finds them in place. A camera that is already running just carries on.
    if (!camera->acquiring)
        emit startAcquisition();
    emit updateAppActions();
}

// Builds the header text for the scan and its two references as lines of the form ";Key = value".
// A value the camera cannot deliver leaves its line out; a failed exposure or frame rate query is
// also reported, but does not stop the recording.
void VexaRecCorWidget::composeComments(VexaRecorder *recorder)
{
    VexaAcquisition *camera = m_acquisition;
    // All three are cleared first, since the reference texts are filled only under some conditions
    // and would otherwise carry over from the previous recording.
    recorder->comment.clear();
    recorder->whiteComment.clear();
    recorder->darkComment.clear();
    const QString serial = camera->serialNumber.isEmpty()
                               ? QString()
                               : QStringLiteral(";Camera Serial Number = %1\n").arg(camera->serialNumber);
    QString scan = serial;
    scan += QStringLiteral(";Acquired At = %1\n").arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    double exposure = 0.0;
    if (camera->getExposure(&exposure) == 0)
        scan += QStringLiteral(";Exposure (ms) = %1\n").arg(number(exposure));
    else
        emit displayMessage(QStringLiteral("getExposure error %1").arg(camera->lastErrorMessage.toHtmlEscaped()));
    if (!camera->isSnapshot) {
        double fps = 0.0;
        if (camera->getFrameRate(&fps) == 0)
            scan += QStringLiteral(";Frame Rate (fps) = %1\n").arg(number(fps));
        else
            emit displayMessage(QStringLiteral("getFramerate error %1").arg(camera->lastErrorMessage.toHtmlEscaped()));
    }
    float temperature = 0.0f;
    if (camera->supportsSensorTemperature() && camera->getSensorTemperature(&temperature) == 0)
        scan += QStringLiteral(";Sensor Temperature (C) = %1\n").arg(number(temperature));
    bool resampled = false;
    double start = 0.0, step = 0.0, stop = 0.0;
    int count = 0;
    if (camera->supportsResampling())
        resampled = camera->getResampling(&resampled, &start, &step, &stop, &count) == 0 && resampled;
    const QString stream = resampled
                               ? QStringLiteral("Resampled (%1, %2, %3)").arg(number(start), number(step), number(stop))
                           : camera->supportsCalibration() ? QStringLiteral("Raw calibrated")
                                                           : QStringLiteral("Raw");
    const QString tail = QStringLiteral(";VexaImageStreamType = %1\n").arg(stream) + camera->headerComment;
    recorder->comment = scan + tail;

    const VexaCorrection *c = camera->correction;
    // Only these two kinds of correction get reference comments; for the others both stay empty.
    if (c->kind != VexaCorrectionLine && c->kind != VexaCorrectionArea)
        return;
    // Takes the values stored with the reference, not the camera's present ones. An invalid time,
    // or an exposure or temperature of zero or below, counts as not known and its line is left
    // out; the serial number and the tail are shared with the scan.
    const auto reference = [&](const QDateTime &at, double refExposure, float refTemperature) {
        QString text = serial;
        if (at.isValid())
            text += QStringLiteral(";Acquired At = %1\n").arg(at.toString(Qt::ISODate));
        if (refExposure > 0.0)
            text += QStringLiteral(";Exposure (ms) = %1\n").arg(number(refExposure));
        if (refTemperature > 0.0f)
            text += QStringLiteral(";Sensor Temperature (C) = %1\n").arg(number(refTemperature));
        return text + tail;
    };
    if (c->whiteReference)
        recorder->whiteComment = reference(c->whiteAcquiredAt, c->whiteExposureMs, c->whiteSensorTemperature);
    if (c->darkReference)
        recorder->darkComment = reference(c->darkAcquiredAt, c->darkExposureMs, c->darkSensorTemperature);
}

// Writes one cube as a whole recording. The cube must exist, which startRecording() checks. In
// scan mode a plug-in camera first captures a fresh frame into it through start, get and stop; in
// the other cases the cube is written with the data it already holds.
void VexaRecCorWidget::recordSnapshot(VexaRecorder *recorder)
{
    VexaAcquisition *camera = m_acquisition;
    VexaSpectralCube *cube = camera->snapshotCube;
    if (scanMode && camera->pluginApi) {
        const VexaAcqPluginApi &api = *camera->pluginApi;
        if (!api.StartAcquisitionFn() || api.StartAcquisitionFn()(camera->pluginHandle) != 0) {
            emit displayMessage(
                QStringLiteral("Failed to start acquisition: %1").arg(pluginText(camera).toHtmlEscaped()));
            return;
        }
        uint64_t index = 0;
        // A plug-in without the function is treated like a failed call, and the test before the ||
        // keeps a null pointer from being called.
        if (!api.GetFrameFn() ||
            api.GetFrameFn()(camera->pluginHandle, cube->data, &index, camera->frameTimeoutMs) != 0) {
            emit displayMessage(QStringLiteral("Failed to capture frame: %1").arg(pluginText(camera).toHtmlEscaped()));
            return;
        }
        if (!api.StopAcquisitionFn() || api.StopAcquisitionFn()(camera->pluginHandle) != 0) {
            emit displayMessage(
                QStringLiteral("Failed to stop acquisition: %1").arg(pluginText(camera).toHtmlEscaped()));
            return;
        }
    }
    const int type = camera->acquisitionType;
    bool known = type == 0 || type == 1 || type == 2 || type == 7 || type == 13;
    // Type 15 is decided by the data type the plug-in reports: 1, 2, 3 and 5 pass, 4 is refused.
    if (type == 15 && camera->pluginApi && camera->pluginApi->GetFrameDataTypeFn()) {
        const int dataType = camera->pluginApi->GetFrameDataTypeFn()(camera->pluginHandle, 0);
        known = dataType == 1 || dataType == 2 || dataType == 3 || dataType == 5;
    }
    if (!known) {
        emit displayMessage(QStringLiteral("wrong acquisition type: %1").arg(type));
        return;
    }
    if (recorder->writeFrame(cube->data) != 0) {
        emit displayMessage(QStringLiteral("Recorder error: %1").arg(recorder->lastMessage.toHtmlEscaped()));
        // The camera stays recording; the press that ends it finishes the data file the refused write left open,
        // as it finishes a line scan, so that the next snapshot can open its own.
        scanUnfinished = recorder->dataFile != nullptr;
        return;
    }
    const int finished = writeToDisk ? recorder->finish() : 0;
    // Cleared before the result of finish() is looked at, so a failed finish does not leave the
    // camera recording.
    camera->recording = false;
    if (finished != 0) {
        emit displayMessage(QStringLiteral("Recorder error: %1").arg(recorder->lastMessage.toHtmlEscaped()));
        return;
    }
    if (scanMode) {
        if (memoryRecorder) {
            // A snapshot is a single frame, so the size of one frame is the size of the scan.
            form->sizeWidget->setTotalSize(size_t(memoryRecorder->frameBytes));
            form->sizeWidget->setCompressedSize(size_t(memoryRecorder->frameBytes));
        }
        updateActions();
        // The follow-up to the name waits until the scan is saved from memory; only a snapshot
        // written to disk reaches the one below.
        emit scanInMemoryAvailable();
        return;
    }
    emit displayMessage(QStringLiteral("Spectral cube written to '%1'").arg(currentScanName.toHtmlEscaped()));
    namingFollowUp();
}

// The old connections are always dropped first, so repeated calls cannot make objectFound() or
// frameProcessed() run twice for one signal. Calling it with false just disconnects.
void VexaRecCorWidget::watchObjects(bool watch)
{
    disconnect(objectFoundConnection);
    disconnect(frameProcessedConnection);
    if (!watch || !m_acquisition)
        return;
    objectFoundConnection = connect(
        m_acquisition, qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound),
        this, &VexaRecCorWidget::objectFound);
    frameProcessedConnection =
        connect(m_acquisition, &VexaAcquisition::frameProcessed, this, &VexaRecCorWidget::frameProcessed);
}

// Closes a line recording: trims an in-memory scan around its objects, sets the final height,
// finishes the recorder and announces the result. It is called directly by the stop, or later once
// the queue is done; a further call finds scanUnfinished false and does nothing more than drop the
// object connections.
void VexaRecCorWidget::finalizeScan()
{
    watchObjects(false);
    // A camera that can keep its queue reports it done after every stop, also of a run that recorded nothing.
    if (!writeToDisk || !m_acquisition || !scanUnfinished)
        return;
    // Cleared before the signals below, so a call arriving from one of their listeners returns at
    // the guard.
    scanUnfinished = false;
    updateActions();
    emit updateAppActions();
    VexaRecorder *recorder = cameraRecorder();
    if (!recorder)
        return;
    const bool inMemory = scanMode && recorder == memoryRecorder;
    if (inMemory && recorder->framesWritten > 0 && form->cbTrimScan->isChecked() && firstObjectFrame >= 0 &&
        memoryRecorder->recordingStart) {
        const int t = form->spinTrimFrames->value();
        const int first = std::max(firstObjectFrame - t, 0);
        const int last = std::min(lastObjectFrame + t, recorder->framesWritten - 1);
        if (last >= first) {
            const qint64 frameBytes = memoryRecorder->frameBytes;
            const int kept = last - first + 1;
            const int sampleSize = VexaRecorder::sampleBytes(recorder->sampleType);
            void *trimmed =
                VexaSpectralCube::allocateSamples(qint64(kept) * frameBytes / sampleSize, recorder->sampleType);
            if (trimmed) {
                // The copy must come before setData(), while recordingStart still points to the
                // untrimmed lines. Afterwards both pointers move to the new buffer, with
                // writeCursor just behind the last line kept.
                std::memcpy(trimmed, memoryRecorder->recordingStart + qint64(first) * frameBytes,
                            size_t(qint64(kept) * frameBytes));
                memoryRecorder->scanCube->setData(trimmed);
                memoryRecorder->recordingStart = memoryRecorder->writeCursor = static_cast<char *>(trimmed);
                memoryRecorder->writeCursor += qint64(kept) * frameBytes;
                // The height, the cube's line count and the sizes shown are all taken from this
                // value below, so it has to match the trimmed buffer.
                recorder->framesWritten = kept;
            }
        }
    }
    recorder->height = recorder->framesWritten;
    if (recorder->finish() != 0) {
        emit displayMessage(QStringLiteral("Recorder error: %1").arg(recorder->lastMessage.toHtmlEscaped()));
        return;
    }
    if (inMemory) {
        const auto available = [this, recorder]() {
            // This may run long after the recording ended, when the recorders may have been
            // replaced or the scan discarded. The pointer is compared before the recorder is used.
            if (memoryRecorder != recorder || !memoryRecorder->scanCube)
                return;
            memoryRecorder->scanCube->lines = recorder->framesWritten;
            const size_t bytes = size_t(qint64(recorder->framesWritten) * memoryRecorder->frameBytes);
            form->sizeWidget->setTotalSize(bytes);
            form->sizeWidget->setCompressedSize(bytes);
            emit scanInMemoryAvailable();
        };
        // While the camera still runs, the scan is announced only after it has stopped. Dropping
        // an earlier connection leaves one pending announcement at most, and the handler
        // disconnects itself so that later stops do not repeat it.
        if (m_acquisition->acquiring) {
            disconnect(stoppedConnection);
            stoppedConnection = connect(m_acquisition, &VexaAcquisition::acquisitionStopped, this, [this, available]() {
                disconnect(stoppedConnection);
                available();
            });
        } else {
            available();
        }
        return;
    }
    const QString path = QDir(dataDirectory).absoluteFilePath(currentScanName);
    emit displayMessage(QStringLiteral("Saved scan to \"%1.hdr\"").arg(path.toHtmlEscaped()));
    qInfo().noquote() << QStringLiteral("reccor save ") + path;
    namingFollowUp();
}

void VexaRecCorWidget::objectFound(int, int, int, int, int y, int, int height, QVector<float>)
{
    if (!isObjectDetectionRequired() || (memoryRecorder && memoryRecorder->buffering))
        return;
    if (firstObjectFrame == -1) {
        firstObjectFrame = y;
        lastObjectFrame = y + height - 1;
        // Arms the countdown of frameProcessed(), so that the trim margin behind the object is
        // still recorded; without trimming 20 frames are used.
        if (form->rbEndObject->isChecked())
            stopCountdown = form->cbTrimScan->isChecked() ? form->spinTrimFrames->value() : 20;
    } else if (!form->rbEndObject->isChecked()) {
        // Without the stop after the first object, each later one moves the end of the range; with
        // it, the range stays that of the first object.
        lastObjectFrame = y + height - 1;
    }
}

// Counts down once per processed frame after the object that ends the scan. A value of 3 lets
// three frames pass and stops on the fourth; a negative value means nothing is to be stopped.
void VexaRecCorWidget::frameProcessed()
{
    if (stopCountdown < 0)
        return;
    if (stopCountdown > 0) {
        --stopCountdown;
        return;
    }
    stopScanDropQueue(QStringLiteral("an object was detected"));
    stopCountdown = -1;
}

void VexaRecCorWidget::classifierTargetDetected()
{
    if (!m_acquisition || !memoryRecorder)
        return;
    // Once more lines have come than the ring holds, the live line count is worked out from the
    // ring's position: ringNext 30, maxFrames 1000 and ringCapacity 200 give 830. A ring not yet
    // overrun, or of capacity 0, gives plain maxFrames.
    if (memoryRecorder->ringCount > memoryRecorder->ringCapacity && memoryRecorder->ringCapacity > 0)
        m_acquisition->liveLines = memoryRecorder->ringNext + memoryRecorder->maxFrames - memoryRecorder->ringCapacity;
    else
        m_acquisition->liveLines = memoryRecorder->maxFrames;
    // Listeners still find buffering on during this signal; once it is off, objectFound() begins
    // to take objects into account.
    emit foregroundDetected();
    memoryRecorder->buffering = false;
}
