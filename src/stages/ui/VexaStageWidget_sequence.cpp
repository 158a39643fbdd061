// The stage panel's step engine: the scan that records white, dark and sample while the stage sweeps, and the
// back-and-forth cycle. A step runs when the previous one or an event (position reached, reference recorded,
// acquisition started) lets it.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcquisition.h"
#include "stages/VexaStageBase.h"
#include "stages/ui/VexaStageWidget.h"
#include "ui_VexaStageWidget.h"

#include <QDebug>

#include <cmath>

namespace {

// Runs a scan or a cycle as a queue of functions. startScan fills the queue and nextStep takes one
// function from the front. After a move the next one runs once the stage arrives, while reference
// recording and acquisition start set stepWait, which holds the queue until the matching recorded
// or started method clears it. A cycle is one function that appends itself for the next leg.
// stopSteps calls stopScan and stopCycle, which can call it back, so they must clear their flags
// first or the calls would not end.
void trace(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace

void VexaStageWidget::nextStep()
{
    trace(QStringLiteral("stage: step"));
    if (!steps.isEmpty()) {
        stepsRunning = true;
        // An event can come early, such as an arrival while a reference is still being recorded;
        // the queue then stays as it is. WaitScanInMemory does not hold it, so the end of the
        // sweep or the finished recording, whichever comes first, leads to scanEnd.
        if (stepWait != WaitNone && stepWait != WaitScanInMemory) {
            trace(QStringLiteral("stage: step wait %1").arg(stepWait));
            return;
        }
        // The step leaves the list before it runs, so it may clear the list or queue itself again.
        const std::function<void()> step = steps.takeFirst();
        runStep(step);
        return;
    }
    if (stepsRunning) {
        trace(QStringLiteral("stage: step finished"));
        stepsRunning = false;
    }
}

void VexaStageWidget::stopSteps(bool stopMovement)
{
    if (stopMovement)
        stop();
    if (cycling)
        stopCycle(stopMovement);
    if (scanning || waitingForScanEnd)
        stopScan(stopMovement);
    steps.clear();
    stepsRunning = false;
    ui->statusLabel->setText(QString());
}

// ---- scan

void VexaStageWidget::startScan()
{
    stopSteps(false);
    if (!acquisition)
        return;
    scanning = true;
    renameAction(scanMode ? QStringLiteral("Scan") : QStringLiteral("Scan and record"), QStringLiteral("Stop scan"));

    const int level = ui->speedSlider->precisionLevel();
    acquisition->setHeaderLine(
        QStringLiteral(";Stage Type = "),
        QStringLiteral(";Stage Type = %1\n").arg(currentStage ? currentStage->description() : QString()));
    acquisition->setHeaderLine(QStringLiteral(";Stage = "),
                               QStringLiteral(";Stage = %1 mm - %2 mm, %3 mm/s\n")
                                   .arg(ui->scanStartSpinBox->value())
                                   .arg(ui->scanEndSpinBox->value())
                                   .arg(ui->speedSlider->value() / std::pow(10.0, level), 0, 'f', level));

    // Both boxes checked give nine steps: three for white, one for dark and five for the scan. A
    // snapshot camera has just the last five.
    if (!snapshotCamera()) {
        if (ui->recordWhiteCheck->isChecked())
            steps << [this] { moveToWhiteReference(); } << [this] { ensurePositionReached(true); }
                  << [this] { scanWhiteReference(); };
        if (ui->recordDarkCheck->isChecked())
            steps << [this] { scanDarkReference(); };
    }
    steps << [this] { moveToScan(); } << [this] { ensurePositionReached(true); } << [this] { prepareScan(); }
          << [this] { scanScan(); } << [this] { scanEnd(); };
    nextStep();
}

void VexaStageWidget::stopScan(bool stopMovement)
{
    // The flag is set while a scan is being recorded. Clearing it before the signal and before
    // stopSteps, which tests it, keeps recordStop from going out twice for one scan.
    if (waitingForScanEnd) {
        waitingForScanEnd = false;
        if (!snapshotCamera())
            emit recordStop();
    }
    scanning = false;
    stepWait = WaitNone;
    speedOverride = 0;
    if (acquisition)
        acquisition->setHeaderLine(QStringLiteral(";Stage = "), QString());
    // The mode is read now and not remembered from the start, so the label suits a mode changed
    // during the scan.
    renameAction(QStringLiteral("Stop scan"), scanMode ? QStringLiteral("Scan") : QStringLiteral("Scan and record"));
    // A scan in memory that the user stops still finishes its sweep and returns home.
    if (!scanMode)
        stopSteps(stopMovement);
}

void VexaStageWidget::saveScan()
{
    emit saveScanInMemory();
}

void VexaStageWidget::moveToWhiteReference()
{
    ui->statusLabel->setText(QStringLiteral("Moving to white reference"));
    speedOverride = maximumSpeed();
    setPosition((ui->whiteStartSpinBox->value() + ui->whiteEndSpinBox->value()) / 2);
}

void VexaStageWidget::ensurePositionReached(bool atMaximumSpeed)
{
    trace(QStringLiteral("stage: ensure %1 %2 %3").arg(position()).arg(targetPosition).arg(positionTolerance()));
    // With tolerance 1 and target 100 a position of 99 passes, while 98 sends the move again.
    if (qAbs(position() - targetPosition) <= positionTolerance()) {
        trace(QStringLiteral("stage: ensure ok"));
        nextStep();
        return;
    }
    trace(QStringLiteral("stage: ensure not ok"));
    speedOverride = atMaximumSpeed ? maximumSpeed() : 0;
    setPosition(targetPosition);
    // Puts the check in front of the remaining steps, to run again after the repeated move. With
    // an empty list there is nothing left to hold back.
    if (!steps.isEmpty())
        steps.prepend([this, atMaximumSpeed] { ensurePositionReached(atMaximumSpeed); });
}

void VexaStageWidget::scanWhiteReference()
{
    if (!ui->recordWhiteCheck->isChecked())
        return;
    ui->statusLabel->setText(QStringLiteral("Recording white reference"));
    if (acquisition && acquisition->correction && acquisition->correction->kind != VexaCorrectionLine)
        emit setCorrectionType(VexaCorrectionLine);
    // Set before the signal, so that an answer arriving within the emit already finds the wait and
    // moves on.
    stepWait = WaitWhite;
    emit recordWhite();
}

void VexaStageWidget::scanDarkReference()
{
    if (!ui->recordDarkCheck->isChecked())
        return;
    ui->statusLabel->setText(QStringLiteral("Recording dark reference"));
    if (acquisition && acquisition->correction && acquisition->correction->kind != VexaCorrectionLine)
        emit setCorrectionType(VexaCorrectionLine);
    stepWait = WaitDark;
    emit recordDark();
}

void VexaStageWidget::moveToScan()
{
    speedOverride = maximumSpeed();
    if (snapshotCamera()) {
        ui->statusLabel->setText(QStringLiteral("Moving to scan area"));
        setPosition((ui->scanEndSpinBox->value() + ui->scanStartSpinBox->value()) / 2);
    } else {
        ui->statusLabel->setText(QStringLiteral("Moving to scan start"));
        setPosition(ui->scanStartSpinBox->value());
    }
}

void VexaStageWidget::prepareScan()
{
    if (!acquisition)
        return;
    const VexaCorrection *correction = acquisition->correction;
    if (correction && correction->kind != VexaCorrectionNone &&
        (!correction->whiteReference || !correction->darkReference)) {
        stopSteps(true);
        emit displayError(QStringLiteral("Cannot start scan without a white and dark reference"));
        return;
    }
    if (!referencesCheck || !referencesCheck()) {
        stopSteps(true);
        emit displayError(QStringLiteral("Cannot start scan without a name"));
        return;
    }
    const auto *lineScan = qobject_cast<const VexaAcqLineScan *>(acquisition.data());
    if (lineScan && lineScan->processingQueuedBuffers) {
        stopSteps(true);
        emit displayError(QStringLiteral("Cannot start scan yet, buffers are still being processed"));
        return;
    }
    // A running acquisition needs no start, so nothing is waited for and the queue goes on
    // directly.
    if (acquisition->acquiring) {
        nextStep();
        return;
    }
    stepWait = WaitAcquisitionStart;
    emit acquisitionStart();
}

void VexaStageWidget::scanScan()
{
    const bool snapshot = snapshotCamera();
    if (!snapshot) {
        ui->statusLabel->setText(QStringLiteral("Moving to scan end"));
        // The sweep runs at the slider's speed; an override left here would change it.
        speedOverride = 0;
        setPosition(ui->scanEndSpinBox->value());
    }
    waitingForScanEnd = true;
    if (scanMode)
        stepWait = WaitScanInMemory;
    emit recordScan();
    // Without a sweep there is no arrival to lead on to scanEnd, so the queue is moved on here.
    if (snapshot)
        nextStep();
}

void VexaStageWidget::scanEnd()
{
    stopScan(false);
    // Has to follow stopScan, which resets the override. The stopSteps below leaves it alone, as
    // the scan flags are already cleared.
    speedOverride = maximumSpeed();
    stopSteps(false);
    ui->statusLabel->setText(QStringLiteral("Moving to home"));
    setPosition(minimumPosition());
}

void VexaStageWidget::recordedWhite()
{
    // The box is unchecked even if no step waits for the reference; the queue moves on only if it
    // was waiting for white.
    ui->recordWhiteCheck->setChecked(false);
    if (stepWait == WaitWhite) {
        stepWait = WaitNone;
        nextStep();
    }
}

void VexaStageWidget::recordedDark()
{
    ui->recordDarkCheck->setChecked(false);
    if (stepWait == WaitDark) {
        stepWait = WaitNone;
        nextStep();
    }
}

void VexaStageWidget::recordedToMemory()
{
    if (stepWait == WaitScanInMemory) {
        stepWait = WaitNone;
        nextStep();
    }
}

void VexaStageWidget::acquisitionStarted()
{
    if (stepWait == WaitAcquisitionStart) {
        stepWait = WaitNone;
        nextStep();
    }
}

// ---- cycle

void VexaStageWidget::startCycle(bool scanningArea)
{
    // Ends an old cycle while cycleScanningArea still tells which entry reads as a stop, so the
    // right label is restored.
    stopSteps(false);
    int lo = minimumPosition();
    int hi = maximumPosition();
    if (scanningArea) {
        lo = qMin(ui->scanStartSpinBox->value(), ui->scanEndSpinBox->value());
        hi = qMax(ui->scanStartSpinBox->value(), ui->scanEndSpinBox->value());
    }
    const int tol = positionTolerance();
    const int mid = lo + (hi - lo) / 2;
    const int p = lastPosition;
    // True sends the first leg to the lower end. Upward motion picks the upper end, downward the
    // lower one unless the stage is already past it by the tolerance. A resting stage goes to the
    // nearer end, or to the other if it is already there: with range 0 to 100 and tolerance 2, 70
    // goes to 100, 99 to 0, 30 to 0 and 1 to 100.
    if (lastSpeed < 0)
        cycleToLowerEnd = p > lo - tol;
    else if (lastSpeed > 0)
        cycleToLowerEnd = false;
    else if (p > mid)
        cycleToLowerEnd = p > hi - tol;
    else
        cycleToLowerEnd = p > lo + tol;
    cycleScanningArea = scanningArea;
    cycling = true;
    if (scanningArea)
        renameAction(QStringLiteral("Cycle scanning area"), QStringLiteral("Stop cycle scanning area"));
    else
        renameAction(QStringLiteral("Cycle"), QStringLiteral("Stop cycle"));
    cycle();
}

void VexaStageWidget::cycle()
{
    if (!cycling)
        return;
    int target = 0;
    if (cycleScanningArea) {
        // Read anew for each leg, so an edit of the spin boxes counts from the next leg on, and
        // sorted because the start may lie above the end.
        const int lo = qMin(ui->scanStartSpinBox->value(), ui->scanEndSpinBox->value());
        const int hi = qMax(ui->scanStartSpinBox->value(), ui->scanEndSpinBox->value());
        // With tolerance 2, ends at 50 and 51 are refused, and 50 and 52 are accepted.
        if (qAbs(hi - lo) < positionTolerance()) {
            emit displayError(QStringLiteral("Unable to cycle with (almost) equal scan start and scan end positions"));
            stopCycle(true);
            return;
        }
        if (lastPosition == lo)
            target = hi;
        else if (lastPosition == hi)
            target = lo;
        else
            target = cycleToLowerEnd ? lo : hi;
    } else {
        target = cycleToLowerEnd ? minimumPosition() : maximumPosition();
    }
    setPosition(target);
    // The next leg goes the other way; the step appended below starts it once the stage arrives.
    cycleToLowerEnd = !cycleToLowerEnd;
    steps << [this] { cycle(); };
}

void VexaStageWidget::stopCycle(bool stopMovement)
{
    cycling = false;
    if (cycleScanningArea)
        renameAction(QStringLiteral("Stop cycle scanning area"), QStringLiteral("Cycle scanning area"));
    else
        renameAction(QStringLiteral("Stop cycle"), QStringLiteral("Cycle"));
    stopSteps(stopMovement);
}
