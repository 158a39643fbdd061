// Every line-scan make and a snapshot camera driven through the real window, offscreen, with our simulated
// plug-ins: found under Camera > Source, initialised and streamed from the window's actions, and the window's
// decisions equal to the classifier's offline execute + decide of the very frames the camera received.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/support/GaussianClassifier.h"
#include "acquisition/VexaAcqPrompts.h"
#include "app/VexaWindow.h"
#include "images/VexaCorrection.h"
#include "live/VexaLiveActions.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "support/LiveCameraHome.h"
#include "support/ProgramMain.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"
#include "vexa_paths.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <qtadvanceddocking/DockWidget.h>

#include <cmath>
#include <cstring>

namespace {

QString joined(const QSignalSpy &messages)
{
    QStringList texts;
    for (const QList<QVariant> &m : messages)
        texts << m.at(0).toString();
    return texts.join(QLatin1Char('\n'));
}

constexpr int kBands = 4, kWidth = 8, kFrames = 12;

} // namespace

class TestCameraWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void lineScanMakeStreamsAsOffline_data();
    void lineScanMakeStreamsAsOffline();
    void snapshotSourceShownAndStopped();

private:
    // A shown window with a new live-camera project of camera type type, and the plug-in source copied as name
    // into a plug-in folder of its own; script is the simulated camera's script.
    std::unique_ptr<VexaWindow> cameraWindow(int type, const QString &source, const QString &name,
                                             const QByteArray &script);

    VexaLiveCameraHome m_home;
};

void TestCameraWindow::init()
{
    QVERIFY(m_home.prepare());
}

std::unique_ptr<VexaWindow> TestCameraWindow::cameraWindow(int type, const QString &source, const QString &name,
                                                           const QByteArray &script)
{
    if (!m_home.addPlugin(source, name))
        return nullptr;
    QFile scriptFile(m_home.simScriptPath());
    if (!scriptFile.open(QIODevice::WriteOnly))
        return nullptr;
    scriptFile.write(script);
    scriptFile.close();
    return m_home.window(type, {{QStringLiteral("acqImageHeight"), 20}});
}

void TestCameraWindow::lineScanMakeStreamsAsOffline_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("plugin");
    const struct {
        int type;
        const char *plugin;
    } makes[] = {
        {3, "vexaacq_ebus_sim.so"},         {6, "vexaacq_ebus_sim.so"},         {8, "vexaacq_ebus_sim.so"},
        {10, "vexaacq_ebus_sim.so"},        {16, "vexaacq_ebus_sim.so"},        {4, "vexaacq_resonon_sim.so"},
        {5, "vexaacq_specsensor_sim.so"},   {9, "vexaacq_ximea_sim.so"},        {11, "vexaacq_hyperspec_sim.so"},
        {17, "vexaacq_avaldata_sim.so"},    {18, "vexaacq_vimba_sim.so"},       {19, "vexaacq_pylon_sim.so"},
        {20, "vexaacq_photonfocus_sim.so"}, {21, "vexaacq_photonfocus_sim.so"}, {12, "vexaacq_haip_sim.so"}};
    for (const auto &m : makes)
        QTest::addRow("%d %s", m.type, m.plugin) << m.type << QString::fromLatin1(m.plugin);
}

void TestCameraWindow::lineScanMakeStreamsAsOffline()
{
    QFETCH(int, type);
    QFETCH(QString, plugin);
    // The HAIP camera delivers its frames bands first.
    const QByteArray layout = type == 12 ? R"("layout": 1, )" : "";
    auto window = cameraWindow(type, plugin, plugin, "{" + layout + R"("acceptCommands": true, "saturation": 4000,
        "wavelengths": [400, 410, 420, 430],
        "features": {"Camera.CalibrationPack.IsLoaded": true, "IsInitialized": true,
                     "Correction_Mode": "OffsetGainHotpixel", "DeviceSerialNumber": "SIM1"},
        "commands": {"Headwall MV.C NIR:Get Camera.ContainsCalibration": {"bool": true}}})");
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    // The sim's ramp is frame + 31 band + pixel: four classes along it, so that the decisions change over a line
    // and from frame to frame.
    project->classifier =
        gaussianClassifier(kBands, 1.5f, [](int c, int b) { return float(31 * b + 6 * c + 2); }).release();
    VexaLiveActions *live = window->liveActions();
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY2(camera, qPrintable(joined(messages)));
    QCOMPARE(camera->acquisitionType, type);
    QVERIFY(qobject_cast<VexaAcqLineScan *>(camera));
    QVERIFY2(trigger(*window, "actionAcqInitialize"), qPrintable(joined(messages)));
    QVERIFY2(live->acquisitionState == 1, qPrintable(joined(messages)));
    QCOMPARE(camera->width, kWidth);
    QCOMPARE(camera->bands, kBands);

    // No references are recorded here: the frames are decided as they come, as with the recording panel's
    // correction switched off.
    camera->correction->kind = VexaCorrectionNone;

    // The HAIP loop emits no per-frame signal: its stop cue is the frame-count target every loop announces.
    const auto stopAt = [&]() {
        if (camera->frameCounter == kFrames)
            trigger(*window, "actionAcqStop");
    };
    QMetaObject::Connection keep;
    if (type == 12) {
        camera->captureTarget = kFrames;
        keep = connect(camera, &VexaAcquisition::framesCaptured, this, stopAt);
    } else {
        keep = connect(camera, &VexaAcquisition::frameProcessed, this, stopAt);
    }
    action(*window, "actionCameraModeDecisions")->setChecked(true);
    QVERIFY(trigger(*window, "actionAcqStart"));
    disconnect(keep);
    QVERIFY2(camera->classifierReady, qPrintable(joined(messages)));
    QCOMPARE(camera->frameCounter, kFrames);
    QCOMPARE(live->acquisitionState, 1);

    // Offline: the frames the simulated camera delivers, n + 31 band + pixel for its n-th frame, through
    // execute + decide.
    std::vector<float> pixels(size_t(kWidth) * kFrames * kBands);
    for (int n = 0; n < kFrames; ++n)
        for (int b = 0; b < kBands; ++b)
            for (int x = 0; x < kWidth; ++x)
                pixels[size_t((n * kWidth + x) * kBands + b)] = float(n + 31 * b + x);
    VexaClassifier *classifier = project->classifier;
    const vx::Array scores = classifier->executeMatrix(
        vx::Array(vx::Dims(kBands, int64_t(kWidth) * kFrames), pixels.data()), kWidth, kFrames);
    const std::unique_ptr<QImage> offline(classifier->decideMatrix(nullptr, QString(), kWidth, kFrames, scores));
    QVERIFY(offline);
    QSet<int> decided;
    for (int n = 0; n < kFrames; ++n) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(live->classImage->constScanLine(n)), kWidth),
                 QByteArray(reinterpret_cast<const char *>(offline->constScanLine(n)), kWidth));
        for (int x = 0; x < kWidth; ++x)
            decided << offline->constScanLine(n)[x];
    }
    QVERIFY(decided.size() >= 3);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    QCOMPARE(live->acquisitionState, 0);
    project->modified = false;
}

void TestCameraWindow::snapshotSourceShownAndStopped()
{
    auto window = cameraWindow(13, QStringLiteral("vexaacq_silios_sim.so"), QStringLiteral("vexaacq_silios_lab.so"),
                               R"({"snapshot": true, "width": 64, "height": 48, "bands": 9, "layout": 3,
                                   "wavelengths": [500, 520, 540, 560, 580, 600, 620, 640, 660]})");
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY2(camera, qPrintable(joined(messages)));
    QVERIFY(camera->isSnapshot);
    QVERIFY2(trigger(*window, "actionAcqInitialize"), qPrintable(joined(messages)));
    QVERIFY2(live->acquisitionState == 1, qPrintable(joined(messages)));

    // Three cubes shown, then the stop from the window's action; the shot is taken while the last cube shows.
    QImage shot;
    // The window draws each cube from the camera's update signal, which it connected first.
    QMetaObject::Connection stop = connect(camera, &VexaAcquisition::updateImageWidget, this, [&]() {
        if (camera->frameCounter == 3) {
            QCoreApplication::processEvents();
            shot = window->grab().toImage();
            trigger(*window, "actionAcqStop");
        }
    });
    action(*window, "actionCameraModeRaw")->setChecked(true);
    window->cameraDock->toggleView(true);
    window->cameraDock->setAsCurrentTab();
    QVERIFY(trigger(*window, "actionAcqStart"));
    disconnect(stop);
    QCOMPARE(camera->frameCounter, 3);
    QCOMPARE(live->acquisitionState, 1);
    QVERIFY(action(*window, "actionAcqStart")->isEnabled());
    QCOMPARE(live->rawImage->size(), QSize(64, 48));
    // A new project keeps no display maximum: the raw view takes the scale of the camera's 16-bit samples
    // (1022 for this make), shows it in the acquisition panel, and draws the last cube, n + 31 band + 7 y + x
    // for cube n, on it rather than black.
    QCOMPARE(camera->maxRawDisplayValue, 1022.0f);
    auto *panel = window->workbench()->find<QDoubleSpinBox>(QStringLiteral("spinMaxRawDisplayValue"));
    QVERIFY(panel);
    QCOMPARE(panel->value(), 1022.0);
    for (int y = 0; y < 48; y += 47)
        for (int x = 0; x < 64; x += 9) {
            const float v = float(2 + 31 * camera->rawBand + 7 * y + x);
            QCOMPARE(int(live->rawImage->constScanLine(y)[x]), int(std::ceil(v * (254.0f / 1022.0f))));
        }
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QVERIFY(shot.save(folder + QStringLiteral("/camera_snapshot.png")));
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    QCOMPARE(live->acquisitionState, 0);
}

VEXA_PROGRAM_TEST_MAIN(TestCameraWindow)
#include "tst_camerawindow.moc"
