// What the window wires between the live road and the other subsystems, in the real window with our simulated
// line-scan camera: a new sensor window reaching the live views and panels, an operating point chosen while the
// camera runs reaching its decisions, and the ways the window stops a running camera (close, leaving camera
// mode) with what they do to the frames still queued in the camera.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/support/GaussianClassifier.h"
#include "acquisition/VexaAcqPrompts.h"
#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "compute/VexaBackend.h"
#include "compute/VexaFusedOps.h"
#include "images/VexaCorrection.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "project/VexaProject.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "support/LiveCameraHome.h"
#include "support/LiveScanProject.h"
#include "support/ProgramMain.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <qtadvanceddocking/DockWidget.h>

#include <vector>

namespace {

QString joined(const QSignalSpy &messages)
{
    return vexaSpiedMessages(messages).join(QLatin1Char('\n'));
}

// The raw band line the loop draws of frame n of the simulated camera's ramp (n + 31 band + pixel, in sensor
// coordinates) for the window at x0, y0 of width pixels.
std::vector<uint8_t> rampBandLine(int n, int band, int x0, int width, float max)
{
    std::vector<float> values(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        values[size_t(x)] = float(n + 31 * band + x0 + x);
    std::vector<uint8_t> line(static_cast<size_t>(width));
    vx::displayBytes(values.data(), width, max, line.data());
    return line;
}

QByteArray row(const QImage &image, int y, int width)
{
    return QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)), width);
}

QByteArray bytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// A camera that still holds this many frames in its queue when it is asked to stop.
const QByteArray queueingCamera = R"({"acceptCommands": true, "wavelengths": [400, 410, 420, 430],
    "commands": {"Ximea:StopAcquiringKeepQueue": 0, "Ximea:Get TransferredFrames": {"value": 100000},
                 "Ximea:Get SkippedFrames": {"value": 0}}})";

} // namespace

class TestLiveWiring : public QObject {
    Q_OBJECT

private slots:
    void init();
    void sensorWindowReachesTheLiveViews();
    void operatingPointChosenWhileAcquiring();
    void classifierThatCannotReachTheDeviceIsLeftOut();
    void closingTheWindowDropsTheCameraQueue();
    void leavingCameraModeStops_data();
    void leavingCameraModeStops();
    void referencesReachTheSessionPanel();
    void stopWithoutAScanFinishesNone();

private:
    // A shown window with a new live-camera project of the MV.C VNIR camera, played by our simulated camera with
    // script, found and initialised.
    std::unique_ptr<VexaWindow> cameraWindow(const QByteArray &script);

    VexaLiveCameraHome m_home;
};

void TestLiveWiring::init()
{
    QVERIFY(m_home.prepare());
}

std::unique_ptr<VexaWindow> TestLiveWiring::cameraWindow(const QByteArray &script)
{
    if (!m_home.addPlugin(QStringLiteral("vexaacq_ximea_sim.so"), QStringLiteral("vexaacq_ximea_sim.so")))
        return nullptr;
    QFile file(m_home.simScriptPath());
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(script);
    file.close();
    auto window = m_home.window(9, {{QStringLiteral("acqImageHeight"), 20}});
    if (!window || !trigger(*window, "actionAcqFindSources") || !window->liveActions()->currentAcquisition ||
        !trigger(*window, "actionAcqInitialize") || window->liveActions()->acquisitionState != 1)
        return nullptr;
    return window;
}

void TestLiveWiring::sensorWindowReachesTheLiveViews()
{
    auto window = cameraWindow(R"({"acceptCommands": true, "roi": true, "width": 16, "bands": 8,
        "wavelengths": [400, 410, 420, 430, 440, 450, 460, 470]})");
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    VexaWorkbench *bench = window->workbench();
    QCOMPARE(live->rawImage->size(), QSize(16, 40));
    auto *band = bench->find<QSpinBox>(QStringLiteral("spinBand"));
    band->setValue(7);
    QCOMPARE(camera->rawBand, 6);
    // References of the whole sensor.
    camera->refFrameCount = 5;
    auto *recording = bench->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    recording->findChild<QRadioButton *>(QStringLiteral("rbCorNonuniform"))->setChecked(true);
    recording->findChild<QPushButton *>(QStringLiteral("btDark1"))->click();
    recording->findChild<QPushButton *>(QStringLiteral("btWhite1"))->click();
    QVERIFY(camera->correction->whiteReference && camera->correctionPrepared);

    // The frame view's region editor: pixels 4 to 11, bands 2 to 5.
    auto *frame = bench->findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget"));
    frame->setROIValues();
    QDialog *dialog = frame->valuesDialog();
    QVERIFY(dialog);
    // The dialog counts from 1.
    dialog->findChild<QSpinBox *>(QStringLiteral("spatialStartSpinBox"))->setValue(5);
    dialog->findChild<QSpinBox *>(QStringLiteral("spatialSizeSpinBox"))->setValue(8);
    dialog->findChild<QSpinBox *>(QStringLiteral("spectralStartSpinBox"))->setValue(3);
    dialog->findChild<QSpinBox *>(QStringLiteral("spectralSizeSpinBox"))->setValue(4);
    QCOMPARE(frame->editedRoi(), QRect(4, 2, 8, 4));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->click();
    QCOMPARE(camera->width, 8);
    QCOMPARE(camera->bands, 4);

    // The live pictures and the view take the new width; the band shown lay beyond the new bands and moves to
    // their middle; the plot and the project take the new bands, all selected.
    QCOMPARE(live->rawImage->size(), QSize(8, 40));
    QCOMPARE(live->classImage->size(), QSize(8, 40));
    auto *view = bench->findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    QCOMPARE(view->viewSize, QSize(8, 20));
    QCOMPARE(camera->rawBand, 2);
    QCOMPARE(band->value(), 3);
    auto *plot = bench->findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot"));
    QCOMPARE(plot->bandCount(), 4);
    QCOMPARE(*plot->wavelengths, (QVector<double>{420, 430, 440, 450}));
    VexaProject *project = bench->project();
    QCOMPARE(project->bandCount, 4);
    QCOMPARE(*project->bandSelection, QVector<bool>(4, true));
    // The references of the old frame are gone; line references are to be taken again.
    QVERIFY(!camera->correction->whiteReference && !camera->correction->darkReference);
    QVERIFY(!camera->correctionPrepared);
    QCOMPARE(camera->correction->kind, int(VexaCorrectionLine));

    // Frames of the new window are drawn whole, at their sensor place.
    camera->correction->kind = VexaCorrectionNone;
    // One grey step per count, so that each frame is told from the next.
    bench->find<QDoubleSpinBox>(QStringLiteral("spinMaxRawDisplayValue"))->setValue(254);
    playFrames(*window, 5);
    // The camera counts its frames on from those it gave the references.
    const int first = int(live->rawImage->constScanLine(0)[0]) - (31 * (2 + 2) + 4);
    QVERIFY(first >= 10);
    for (int n = 0; n < 5; ++n)
        QCOMPARE(row(*live->rawImage, n, 8), bytes(rampBandLine(first + n, 2 + 2, 4, 8, 254)));
    window->cameraDock->toggleView(true);
    window->cameraDock->setAsCurrentTab();
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(window->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/live_sensor_window.png")));

    // Back to the whole sensor: the wider frame is drawn whole too.
    frame->resetROI();
    QCOMPARE(camera->width, 16);
    QCOMPARE(live->rawImage->size(), QSize(16, 40));
    QCOMPARE(view->viewSize, QSize(16, 20));
    QCOMPARE(plot->bandCount(), 8);
    playFrames(*window, 3);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(row(*live->rawImage, n, 16), bytes(rampBandLine(first + 5 + n, 2, 0, 16, 254)));
    project->modified = false;
}

void TestLiveWiring::operatingPointChosenWhileAcquiring()
{
    constexpr int W = 8, B = 4, C = 4, frames = 12, switchAt = 6;
    auto window = cameraWindow(R"({"acceptCommands": true, "wavelengths": [400, 410, 420, 430]})");
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    // Four classes along the ramp, and two operating points: equal weights, then one that all but silences two
    // of the classes.
    project->classifier = gaussianClassifier(B, 1.5f, [](int c, int b) { return float(31 * b + 6 * c + 2); }).release();
    VexaClassifier *classifier = project->classifier;
    auto *roc = new VexaROC;
    roc->classNames = classifier->classNames;
    roc->classCount = C;
    roc->operatingPointCount = roc->admissibleCount = 2;
    roc->weights = {1, 1, 1, 1, 1, 1e-4f, 1, 1e-4f};
    roc->costs.assign(C * C, 1.0f);
    roc->confusions.assign(2 * C * C, 0.0f);
    roc->normalizedConfusions.assign(2 * C * C, 0.0f);
    roc->current = 0;
    classifier->roc = roc;

    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    camera->correction->kind = VexaCorrectionNone;
    action(*window, "actionCameraModeDecisions")->setChecked(true);
    // The user picks the next point after the sixth frame, while the camera runs.
    bool switched = false;
    QMetaObject::Connection pick = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (camera->frameCounter == switchAt) {
            QCOMPARE(live->acquisitionState, 2);
            switched = trigger(*window, "actionConfmatNextSolution");
        }
    });
    playFrames(*window, frames);
    disconnect(pick);
    QVERIFY(switched);
    QCOMPARE(roc->current, 1);
    QVERIFY(camera->classifierReady);

    // Offline, each frame decided with the point in force when it came: the first six with the first point, the
    // others with the second.
    std::vector<float> pixels(size_t(W) * frames * B);
    for (int n = 0; n < frames; ++n)
        for (int b = 0; b < B; ++b)
            for (int x = 0; x < W; ++x)
                pixels[size_t((n * W + x) * B + b)] = float(n + 31 * b + x);
    const vx::Array scores =
        classifier->executeMatrix(vx::Array(vx::Dims(B, int64_t(W) * frames), pixels.data()), W, frames);
    std::unique_ptr<QImage> second(classifier->decideMatrix(nullptr, QString(), W, frames, scores));
    roc->current = 0;
    std::unique_ptr<QImage> first(classifier->decideMatrix(nullptr, QString(), W, frames, scores));
    QVERIFY(first && second);
    int changed = 0;
    for (int n = 0; n < frames; ++n) {
        const QImage &offline = n < switchAt ? *first : *second;
        QCOMPARE(row(*live->classImage, n, W), row(offline, n, W));
        changed += n >= switchAt && row(*first, n, W) != row(*second, n, W);
    }
    // The second point does decide those frames otherwise.
    QVERIFY(changed > 0);
    project->modified = false;
}

void TestLiveWiring::classifierThatCannotReachTheDeviceIsLeftOut()
{
    // The compute device has no room for the classifier's copy when the camera starts: the window says so in
    // red, and the camera runs without deciding, in the same project.
    auto window = cameraWindow(R"({"acceptCommands": true, "wavelengths": [400, 410, 420, 430]})");
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    project->classifier = gaussianClassifier(4, 1.5f, [](int c, int b) { return float(31 * b + 6 * c + 2); }).release();
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    camera->correction->kind = VexaCorrectionNone;
    QSignalSpy log(window->workbench(), &VexaWorkbench::messageDisplayed);
    vx::failAllocationAfter(0);
    playFrames(*window, 4);
    vx::failAllocationAfter(-1);
    QVERIFY2(
        vexaSpiedMessages(log).contains(QStringLiteral("<font color=\"red\">Compute exception: out of memory</font>")),
        qPrintable(joined(log)));
    QCOMPARE(camera->frameCounter, 4);
    QVERIFY(!camera->classifierReady);
    QCOMPARE(window->workbench()->project(), project);
    project->modified = false;
}

void TestLiveWiring::closingTheWindowDropsTheCameraQueue()
{
    auto window = cameraWindow(queueingCamera);
    QVERIFY(window);
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    QVERIFY(!camera->stopImmediately);
    camera->correction->kind = VexaCorrectionNone;
    window->workbench()->project()->modified = false;
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QSignalSpy stopped(camera, &VexaAcquisition::acquisitionStopped);
    // The window is closed while the camera runs: the frames still in the camera's queue are not waited for.
    QMetaObject::Connection close = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (camera->frameCounter == 5)
            window->close();
        else if (camera->frameCounter == 50)
            trigger(*window, "actionAcqStop"); // ends the run should the close have left it draining
    });
    QVERIFY(trigger(*window, "actionAcqStart"));
    disconnect(close);
    QCOMPARE(camera->frameCounter, 5);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(!camera->acquiring);
    QVERIFY2(!joined(messages).contains(QLatin1String("still in the queue")), qPrintable(joined(messages)));
}

void TestLiveWiring::leavingCameraModeStops_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("logged");
    // Acquiring: a full stop, the frames still in the camera's queue dropped.
    QTest::newRow("acquiring") << "acquiring" << QString();
    // Draining the queue after a plain stop: the rest of the queue is given up.
    QTest::newRow("draining") << "draining" << QString();
    // Recording a scan into memory: the scan stops, and says why.
    QTest::newRow("recording") << "recording"
                               << "<b>Stopped scan because scan mode was exited</b>";
}

void TestLiveWiring::leavingCameraModeStops()
{
    QFETCH(QString, running);
    QFETCH(QString, logged);
    const bool recording = running == QLatin1String("recording");
    const bool draining = running == QLatin1String("draining");
    // The draining camera has transferred three frames more than the loop took when it is stopped.
    const QByteArray drainingCamera = R"({"acceptCommands": true, "wavelengths": [400, 410, 420, 430],
        "frames": {"limit": 13},
        "commands": {"Ximea:StopAcquiringKeepQueue": 0, "Ximea:Get TransferredFrames": {"value": 13},
                     "Ximea:Get SkippedFrames": {"value": 0}}})";
    auto window =
        cameraWindow(draining    ? drainingCamera
                     : recording ? QByteArray(R"({"acceptCommands": true, "wavelengths": [400, 410, 420, 430]})")
                                 : queueingCamera);
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    auto *lineScan = qobject_cast<VexaAcqLineScan *>(camera);
    auto *panel = window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    panel->findChild<QRadioButton *>(QStringLiteral("rbCorNone"))->setChecked(true);
    if (recording) {
        action(*window, "actionAcqScanView")->setChecked(true);
        panel->setScanModeEnabled(true);
        panel->findChild<QSpinBox *>(QStringLiteral("spinMaxFrames"))->setValue(1000);
        panel->findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
        panel->findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
        panel->findChild<VexaSegmentedLineEdit *>(QStringLiteral("edScan"))->setPlainText(QStringLiteral("left"));
        window->workbench()->updateActions();
        QVERIFY(window->shellActions()->isMode(VexaMode::CameraScanView));
    }
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QSignalSpy dropped(camera, &VexaAcquisition::framesDropped);
    int processed = 0, left = -1, after = 0;
    QMetaObject::Connection leave = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        ++processed;
        if (left >= 0) {
            // Ends a run that leaving the camera should have ended.
            if (++after == 50) {
                camera->finishQueuedFrames();
                trigger(*window, "actionAcqStop");
            }
            return;
        }
        if (draining && processed == 10) {
            // A plain stop: the camera keeps its queue, and the loop goes on through it.
            QVERIFY(trigger(*window, "actionAcqStop"));
            QVERIFY(lineScan->processingQueuedBuffers);
            QCOMPARE(live->acquisitionState, 3);
        } else if (processed == (draining ? 11 : 10)) {
            QVERIFY(!recording || camera->recording);
            left = processed;
            action(*window, "actionModeImages")->setChecked(true);
        }
    });
    QVERIFY(trigger(*window, recording ? "actionCameraPlayPause" : "actionAcqStart"));
    disconnect(leave);
    QVERIFY2(left > 0, qPrintable(joined(messages)));
    QVERIFY(window->shellActions()->isMode(VexaMode::Labelling));
    QCOMPARE(after, 0);
    QVERIFY(!camera->acquiring);
    QVERIFY(!camera->recording);
    QVERIFY(!lineScan->processingQueuedBuffers);
    QCOMPARE(live->acquisitionState, 1);
    if (draining) {
        // The two frames left in the queue count as dropped.
        QCOMPARE(dropped.last().at(0).toInt(), 2);
    } else {
        QVERIFY2(!joined(messages).contains(QLatin1String("still in the queue")), qPrintable(joined(messages)));
    }
    // The camera's own choice of keeping its queue is back for the next stop.
    QVERIFY(!camera->stopImmediately);
    if (!logged.isEmpty())
        QVERIFY2(joined(messages).contains(logged), qPrintable(joined(messages)));
    window->workbench()->project()->modified = false;
}

void TestLiveWiring::referencesReachTheSessionPanel()
{
    auto window = cameraWindow(R"({"acceptCommands": true, "wavelengths": [400, 410, 420, 430]})");
    QVERIFY(window);
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    camera->refFrameCount = 5;
    auto *panel = window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    auto *session = window->workbench()->findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
    QVERIFY(panel && session);
    auto *white = session->findChild<QLabel *>(QStringLiteral("whiteReferenceStatusLabel"));
    auto *dark = session->findChild<QLabel *>(QStringLiteral("darkReferenceStatusLabel"));

    // Recorded references: the correction is prepared from them and the session panel says when they were taken.
    panel->findChild<QRadioButton *>(QStringLiteral("rbCorNonuniform"))->setChecked(true);
    panel->findChild<QPushButton *>(QStringLiteral("btDark1"))->click();
    panel->findChild<QPushButton *>(QStringLiteral("btWhite1"))->click();
    QVERIFY(camera->correction->whiteReference && camera->correction->darkReference);
    QVERIFY(camera->correctionPrepared);
    QVERIFY(action(*window, "actionAcqApplyCorrection")->isEnabled());
    QVERIFY2(white->text().startsWith(QLatin1String("White reference captured at ")), qPrintable(white->text()));

    // Cleared by choosing no correction: nothing is prepared any more and the session panel says so.
    panel->findChild<QRadioButton *>(QStringLiteral("rbCorNone"))->setChecked(true);
    QVERIFY(!camera->correctionPrepared);
    QVERIFY(!action(*window, "actionAcqApplyCorrection")->isEnabled());
    QCOMPARE(white->text(), QStringLiteral("No white reference captured"));
    QCOMPARE(dark->text(), QStringLiteral("No dark reference captured"));
    window->workbench()->project()->modified = false;
}

void TestLiveWiring::stopWithoutAScanFinishesNone()
{
    // This camera tells after every stop that its queue is done, whether a scan was recorded or not.
    auto window = cameraWindow(R"({"acceptCommands": true, "wavelengths": [400, 410, 420, 430]})");
    QVERIFY(window);
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    camera->correction->kind = VexaCorrectionNone;
    QSignalSpy processed(camera, &VexaAcquisition::buffersProcessed);
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    playFrames(*window, 5);
    QCOMPARE(processed.size(), 1);
    QVERIFY2(!joined(messages).contains(QLatin1String("Recorder error")), qPrintable(joined(messages)));
    window->workbench()->project()->modified = false;
}

VEXA_PROGRAM_TEST_MAIN(TestLiveWiring)
#include "tst_livewiring.moc"
