// The Test menu's scan-and-record test: a row of stage scans, each recorded through the recording panel, with
// every object the live segmentation found and the stage's course per frame written to text files.
#include "live/VexaLiveActions.h"

#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanRecordLog.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "stages/VexaStageBase.h"
#include "stages/ui/VexaStageWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include "ui_VexaScanRecordDialog.h"

#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <random>

namespace {

// Lets the stage's status, the acquisition loop and the recording run for a moment.
void pause()
{
    // A nested event loop of about 5 ms. Any slot can run in it, the lambdas of the test and the
    // closing of the window included, so the waiting loops must read their conditions anew after
    // each call.
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
}

// min + floor((max - min) x r / 2^32), r a 32-bit random number.
int drawBetween(int minimum, int maximum, quint32 r)
{
    // The product is formed in 64 bits, since it would overflow an int, and is shifted afterwards.
    // From 100 to 200 with r = 2^31 the result is 150; the largest r gives 199, so the maximum
    // itself is not drawn unless both ends are equal.
    return minimum + int((qint64(maximum) - qint64(minimum)) * qint64(r) >> 32);
}

} // namespace

// Checks all it needs before it changes anything, asks for the settings, connects the log to the
// camera and the panel, and then runs the scans one by one. The function does not return until the
// test is over; the waits keep the event loop going through pause().
void VexaLiveActions::on_actionTestScanRecord_triggered()
{
    VexaWorkbench &bench = workbench();
    VexaAcquisition *camera = currentAcquisition;
    const QString red = QStringLiteral("<font color=\"red\"><b>%1</b></font>");
    if (!camera) {
        bench.displayMessage(red.arg(QStringLiteral("No camera")));
        return;
    }
    VexaProject *p = bench.project();
    if (!p || !p->classifier || !p->segmenter) {
        bench.displayMessage(QStringLiteral("Missing classifier and segmenter"));
        return;
    }
    const VexaCorrection &correction = *camera->correction;
    // Without a correction no references are needed; any other kind needs both.
    if (correction.kind != VexaCorrectionNone && (!correction.whiteReference || !correction.darkReference)) {
        bench.displayMessage(QStringLiteral("Missing correction"));
        return;
    }
    auto *stage = bench.findKnown<VexaStageWidget>(QStringLiteral("stageWidget"));
    auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (!stage || !recording || !stage->isConnected()) {
        bench.displayMessage(QStringLiteral("Stage not connected"));
        return;
    }

    VexaScanRecordSettings settings;
    {
        QDialog dialog(bench.dialogParent());
        Ui::VexaScanRecordDialog ui;
        ui.setupUi(&dialog);
        // A cancelled dialog leaves no trace, as nothing has been set or opened so far.
        if (bench.prompts().exec(dialog) != QDialog::Accepted)
            return;
        settings.name = ui.edResults->text();
        settings.runs = ui.spRuns->value();
        settings.randomPosition = ui.cbRandomPosition->isChecked();
        settings.randomSpeed = ui.cbRandomSpeed->isChecked();
        settings.updateFrequency = ui.spUpdateFrequency->value();
        settings.saveStage = ui.cbSaveStage->isChecked();
        settings.saveScans = ui.cbSaveScans->isChecked();
    }
    recording->setScanName(settings.name);

    VexaScanRecordLog log(p->dataDir, settings.name);
    // The result is not looked at here; what went wrong with the files is asked from the log and
    // shown at the end.
    log.open();
    double exposure = 0.0, frameRate = 0.0;
    // A value the camera cannot give is written as 0 and does not stop the test.
    if (camera->getExposure(&exposure) != 0)
        exposure = 0.0;
    if (camera->getFrameRate(&frameRate) != 0)
        frameRate = 0.0;
    log.writeHeader(QDateTime::currentDateTime(), exposure, frameRate, stage->selectedSpeed(),
                    stage->scanStartPosition(), stage->scanEndPosition(), settings);

    // Counts from 0 and is captured by reference below, so the rows carry the run under way; the
    // log and the messages use run + 1.
    int run = 0;
    QVector<VexaScanRecordObject> objects;
    QList<QMetaObject::Connection> connections;
    const bool randomSpeed = settings.randomSpeed;
    connections << connect(camera,
                           qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound),
                           this, [&](int id, int classIndex, int, int x, int y, int width, int height, QVector<float>) {
                               if (!camera->recording)
                                   return;
                               const VexaScanRecordObject o{id, classIndex, x, y, width, height, camera->frameCounter};
                               // With random speed the rows also carry the stage's speed and the
                               // object's position, and the position needs the frame count at the
                               // end of the run. So the objects are kept until then; otherwise
                               // they are written at once.
                               if (randomSpeed)
                                   objects << o;
                               else
                                   log.writeObject(run + 1, o);
                           });
    // One row per frame while recording, numbered with the same frame counter as the objects, so
    // that both files can be matched.
    connections << connect(camera, &VexaAcquisition::frameAvailable, this, [&] {
        if (log.stageOpen() && camera->recording)
            log.writeStage(camera->frameCounter, stage->position(), stage->speed());
    });
    // Frame numbers and object rows count from the start of each run's recording.
    connections << connect(recording, &VexaRecCorWidget::recordingStarted, this, [camera] {
        camera->frameCounter = 0;
        if (camera->segmenter)
            camera->segmenter->setLineIndex(0);
    });
    if (!settings.saveScans) {
        recording->setDryRun(true);
        recording->setAddToProject(false);
    }
    camera->displayInterval = settings.updateFrequency;

    // A start that stops at once sets up the live classification and segmentation the scans use.
    const auto stopAtOnce =
        connect(camera, &VexaAcquisition::acquisitionStarted, this, &VexaLiveActions::on_actionAcqStop_triggered);
    on_actionAcqStart_triggered();
    // Must go before the runs, or each later start of the acquisition would be stopped as well.
    disconnect(stopAtOnce);

    const int mode = modeWord();
    const bool scanNeedsObjects = vexaModeHas(mode, VexaMode::CameraScanView) && recording->isObjectDetectionRequired();
    if (!vexaModeHas(mode, VexaMode::OperatorView) && !scanNeedsObjects) {
        setSwitch("actionAcqApplyClassifier", true);
        // The correction is switched on only if the camera has one prepared; classification and
        // segmentation are on in any case, since the test needs the objects.
        setSwitch("actionAcqApplyCorrection", camera->correctionPrepared);
        setSwitch("actionAcqObjectSegmentation", true);
        setSwitch("actionAcqVisualizeRegressionOutput", false);
    } else {
        cameraView = 3;
        auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
        if (session && session->isSessionPaused())
            acqUpdateImageWidget();
    }

    // Seeded with the time, so each test draws other values. The generator gives 32-bit numbers,
    // the range drawBetween expects.
    std::mt19937 random(quint32(std::time(nullptr)));
    QWidget *window = bench.dialogParent();
    auto windowShown = [window] { return !window || window->isVisible(); };
    // A stage that fails or goes away ends the waits, and the test, instead of leaving it waiting for ever.
    auto stageLost = [&] {
        // A stage without a base object is not taken for a failed one. A closed window counts as
        // lost too, so the waits end with it. This runs before run is raised, so run + 1 names the
        // run that was cut short.
        const VexaStageBase *base = stage->stageByName();
        if (stage->isConnected() && !(base && base->state() == VexaStageState::Error) && windowShown())
            return false;
        bench.displayMessage(red.arg(QStringLiteral("Stage lost, the test ends after run %1").arg(run + 1)));
        return true;
    };
    while (run < settings.runs && windowShown()) {
        bench.displayMessage(QStringLiteral("Run %1").arg(run + 1));
        // Objects kept from the run before would otherwise be written again under the new number.
        objects.clear();
        if (settings.saveStage)
            log.openStage(run + 1);
        bool lost = false;
        if (settings.randomPosition) {
            const int target = drawBetween(stage->minimumPosition(), stage->maximumPosition(), random());
            stage->setSpeedOverride(stage->maximumSpeed());
            stage->moveTo(target, false);
            // Being ready is not enough, as the stage may still report it before the move has
            // begun; the position must fit as well. With a target of 1000 and a tolerance of 5,
            // 996 ends the wait and 990 does not. The stage is checked for loss only while it has
            // not arrived.
            while (!(stage->isReady() && std::abs(stage->position() - target) <= stage->positionTolerance()) &&
                   !(lost = stageLost()))
                pause();
        }
        // Drawn after the approach, which goes at the maximum speed.
        if (!lost && settings.randomSpeed)
            stage->setSpeed(drawBetween(stage->minimumSpeed(), stage->maximumSpeed(), random()));
        if (!lost) {
            stage->startScan();
            while ((stage->isScanning() || !stage->isReady()) && !(lost = stageLost()))
                pause();
        }
        log.closeStage();
        // The frame counter now holds the count for the whole run, from which, with both ends of
        // the scan, the position for each object's row is worked out.
        if (settings.randomSpeed)
            for (const VexaScanRecordObject &o : objects)
                log.writeObject(run + 1, o, stage->speed(),
                                VexaScanRecordLog::positionAtFrame(
                                    o.y, camera->frameCounter, stage->scanStartPosition(), stage->scanEndPosition()));
        // Raised after the rows are written, because they use run + 1.
        ++run;
        if (lost)
            break;
    }

    log.close();
    // The lambdas refer to local variables of this function, so none of them may be left connected
    // when it returns.
    for (const auto &c : connections)
        disconnect(c);
    camera->displayInterval = 10;
    recording->setDryRun(false);
    if (!log.stageFailure().isEmpty())
        bench.displayMessage(red.arg(QStringLiteral("Stage positions are incomplete: %1").arg(log.stageFailure())));
    // Read after close(), so that a failure in closing the file can show here too.
    if (log.resultsFailure().isEmpty())
        bench.displayMessage(QStringLiteral("Results are in %1").arg(log.resultsPath()));
    else
        bench.displayMessage(red.arg(QStringLiteral("Results are incomplete: %1").arg(log.resultsFailure())));
}
