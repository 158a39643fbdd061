// The acquisition panel on its own: the speed read-outs of the four figure forms, the dropped-frame count, the
// start button's rule with a camera attached, and the source table the window's search reads.

#include "acquisition/VexaAcquisition.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaLiveSourceTable.h"

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <qcustomplot.h>

// The panel tests each build their own VexaAcqWidget and reach its labels, button and plot by
// object name, so a widget renamed in the panel makes findChild() return null here. The last two
// tests need no panel: they look up rows of VexaLiveSourceTable and create a camera from them.
class TestAcqWidget : public QObject {
    Q_OBJECT

private slots:
    void speedReadouts_data();
    void speedReadouts();
    void speedGraphKeepsItsNewestPoints();
    void droppedFrames();
    void startButton();
    void sourceRows_data();
    void sourceRows();
    void makeSettings_data();
    void makeSettings();
};

// The form column picks the update method in speedReadouts(): 0 and 1 are durations of ten frames
// in ms and µs, 2 and 3 durations of one frame in ms and µs.
void TestAcqWidget::speedReadouts_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<qlonglong>("total");
    QTest::addColumn<qlonglong>("camera");
    QTest::addColumn<QString>("totalText");
    QTest::addColumn<QString>("cameraText");
    // 250 ms for ten frames is 25 ms a frame, and 1000 / 25 = 40 fps.
    QTest::newRow("10 frames, ms") << 0 << 250ll << 0ll << "25 ms, 40 fps"
                                   << "";
    // 1000 / 3 is shown with one decimal, while a whole rate such as 1000 gets none.
    QTest::newRow("each frame, ms") << 2 << 3ll << 1ll << "3 ms, 333.3 fps"
                                    << "1 ms, 1000 fps";
    // 15000 µs over ten frames is 1500 µs each: 1.50 ms and 1000000 / 1500 = 666.67 fps. The µs
    // forms keep two decimals even for whole numbers.
    QTest::newRow("10 frames, us") << 1 << 15000ll << 2000ll << "1.50 ms, 666.67 fps"
                                   << "0.20 ms, 5000.00 fps";
    // The rate comes from the unrounded duration: 999 µs reads 1.00 ms, yet 1000000 / 999 gives
    // 1001.00 fps and not 1000.00.
    QTest::newRow("each frame, us") << 3 << 2500ll << 999ll << "2.50 ms, 400.00 fps"
                                    << "1.00 ms, 1001.00 fps";
}

void TestAcqWidget::speedReadouts()
{
    QFETCH(int, form);
    QFETCH(qlonglong, total);
    QFETCH(qlonglong, camera);
    QFETCH(QString, totalText);
    QFETCH(QString, cameraText);
    VexaAcqWidget panel;
    auto *totalLabel = panel.findChild<QLabel *>(QStringLiteral("lbTotal2Speed"));
    auto *cameraLabel = panel.findChild<QLabel *>(QStringLiteral("lbCam2Speed"));
    auto *classifierLabel = panel.findChild<QLabel *>(QStringLiteral("lbClfSpeed"));
    // Text put in beforehand shows that the update really clears the label; a label that starts
    // out blank would pass without it.
    classifierLabel->setText(QStringLiteral("old"));
    switch (form) {
    case 0:
        panel.updateAcqSpeedDataCameraEach10Frames(total, camera, 0);
        break;
    case 1:
        panel.updateAcqSpeedDataCameraEach10FramesMicro(total, camera, 0);
        break;
    case 2:
        panel.updateAcqSpeedDataCameraEachFrame(total, camera, 0);
        break;
    default:
        panel.updateAcqSpeedDataCameraEachFrameMicro(total, camera, 0);
    }
    QCOMPARE(totalLabel->text(), totalText);
    QCOMPARE(cameraLabel->text(), cameraText);
    // A duration of 0 clears its read-out.
    QCOMPARE(classifierLabel->text(), QString());

    // A status text in orange replaces the total and clears the others; a null text clears it again.
    panel.updateAcqSpeedDataText(QStringLiteral("Initializing camera."), true);
    QCOMPARE(totalLabel->text(), QStringLiteral("Initializing camera."));
    QCOMPARE(cameraLabel->text(), QString());
    panel.updateAcqSpeedDataText(QStringLiteral(""), false);
    QCOMPARE(totalLabel->text(), QStringLiteral("Initializing camera."));
    // A default-constructed QString is null, which is what clears the total.
    panel.updateAcqSpeedDataText(QString(), false);
    QCOMPARE(totalLabel->text(), QString());
}

void TestAcqWidget::speedGraphKeepsItsNewestPoints()
{
    // Every ten lines add a point to each graph, for as long as the camera runs: the graphs keep the newest
    // points and no more, whatever the run's length.
    VexaAcqWidget panel;
    auto *plot = panel.findChild<QCustomPlot *>(QStringLiteral("widget"));
    QVERIFY(plot);
    QCOMPARE(plot->graphCount(), 3);
    const int kept = VexaAcqWidget::kSpeedPointsKept;
    // Three times the cap, so that old points must have been dropped by the end of the loop.
    const qlonglong updates = 3 * kept;
    for (qlonglong i = 1; i <= updates; ++i)
        panel.updateAcqSpeedDataCameraEach10FramesMicro(10000 + i, 5000 + i, 2000 + i);
    for (int g = 0; g < 3; ++g) {
        QCPGraph *graph = plot->graph(g);
        // Points of one millisecond share their key and leave together, so the count may pass the cap by a few.
        QVERIFY2(graph->dataCount() >= kept && graph->dataCount() < kept + kept / 4,
                 qPrintable(QString::number(graph->dataCount())));
        // QCustomPlot keeps graph data sorted by key, so the last element is the newest point. The
        // count checked above guarantees that there is one.
        const double newest = (graph->data()->constEnd() - 1)->value;
        // The graphs are not in the order of the arguments: graph 0 is the camera (second
        // argument), graph 1 the third argument and graph 2 the total (first argument).
        const float given[3] = {float(5000 + updates), float(2000 + updates), float(10000 + updates)};
        // Dividing by 10 gives one frame and by 1000 turns µs into ms, so 13000 would plot as 1.3.
        // QCOMPARE on doubles allows only a tiny relative difference, so the division is done in
        // float and widened afterwards, to get the same rounding as the plotted value.
        QCOMPARE(newest, double(given[g] / 10.0f / 1000.0f));
    }
}

// Calls add up, 2 + 3 + 0 = 5, and a call with 0 leaves the total and its highlighting alone. A
// negative number is a reset, not a subtraction: after -1 the label reads 0, not 4.
void TestAcqWidget::droppedFrames()
{
    VexaAcqWidget panel;
    auto *count = panel.findChild<QLabel *>(QStringLiteral("lbDroppedCount"));
    panel.updateDroppedFrames(2);
    panel.updateDroppedFrames(3);
    panel.updateDroppedFrames(0);
    QCOMPARE(panel.droppedFrames(), 5);
    QCOMPARE(count->text(), QStringLiteral("5"));
    QVERIFY(!count->styleSheet().isEmpty());
    panel.updateDroppedFrames(-1);
    QCOMPARE(count->text(), QStringLiteral("0"));
    QVERIFY(count->styleSheet().isEmpty());
}

// Walks one panel through its states in order, each step building on the flags set before it. The
// camera's fields are set directly, so updateActions() has to be called after each change for the
// button to follow; setScanModeEnabled() refreshes the button by itself.
void TestAcqWidget::startButton()
{
    VexaAcqWidget panel;
    auto *button = panel.findChild<QToolButton *>(QStringLiteral("tbStart"));
    QVERIFY(!button->isEnabled());
    VexaAcquisition camera;
    panel.setAcquisition(&camera);
    QVERIFY(!button->isEnabled()); // the device is not open
    camera.deviceOpen = true;
    panel.updateActions();
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Play"));
    // The spies are connected before the first click, and their sizes add up over the whole test.
    QSignalSpy start(&panel, &VexaAcqWidget::startAcquisition), stop(&panel, &VexaAcqWidget::stopAcquisition),
        scan(&panel, &VexaAcqWidget::startScan);
    button->click();
    QCOMPARE(start.size(), 1);
    camera.acquiring = true;
    panel.updateActions();
    QCOMPARE(button->text(), QStringLiteral("Pause"));
    // Nothing in the test handles the signal, so camera.acquiring stays true after this click.
    button->click();
    QCOMPARE(stop.size(), 1);
    // In scan mode the button starts scans only.
    panel.setScanModeEnabled(true);
    QCOMPARE(button->text(), QStringLiteral("Stop"));
    button->click();
    QCOMPARE(scan.size(), 1);
    // Still the one start and one stop from before: the click in scan mode added neither.
    QCOMPARE(start.size() + stop.size(), 2);
    // Recording outside scan mode freezes every control.
    panel.setScanModeEnabled(false);
    camera.recording = true;
    panel.updateActions();
    QVERIFY(!button->isEnabled());
    // Recording disables the button but leaves its text, which still follows acquiring.
    QCOMPARE(button->text(), QStringLiteral("Pause"));
    // The camera is declared after the panel and so destroyed first; detaching it keeps the panel
    // from holding a pointer to a dead object.
    panel.setAcquisition(nullptr);
}

// A row is found by type word, camera type and project format together. Rows without a class name
// expect the lookup to find nothing.
void TestAcqWidget::sourceRows_data()
{
    QTest::addColumn<QString>("typeWord");
    QTest::addColumn<int>("cameraType");
    QTest::addColumn<int>("formatId");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("name");
    QTest::newRow("eBUS for an MV.X") << "ebus" << 8 << 19 << "VexaAcqEbus_HeadwallMVX"
                                      << "Headwall MVX via Pleora eBUS lab";
    QTest::newRow("eBUS for a RedEye") << "ebus" << 3 << 19 << "VexaAcqEbus_RedEye2"
                                       << "Inno-spec RedEye2 via Pleora eBUS lab";
    // The type word alone is not enough: camera type 5 has no row under "ebus".
    QTest::newRow("eBUS for no eBUS type") << "ebus" << 5 << 19 << ""
                                           << "";
    QTest::newRow("type word compared exactly") << "Ebus" << 8 << 19 << ""
                                                << "";
    QTest::newRow("Resonon") << "resonon" << 4 << 19 << "VexaAcqResonon"
                             << "Resonon lab";
    // This row and the next differ only in the format, 20 against 19, and only the first finds a
    // source.
    QTest::newRow("Cubert in a .cu3 project") << "cubert" << 14 << 20 << "VexaAcqCubert"
                                              << "Cubert lab";
    QTest::newRow("Cubert elsewhere") << "cubert" << 14 << 19 << ""
                                      << "";
    QTest::newRow("file reader, snapshot") << "filereader" << 15 << 19 << "VexaAcqFileReaderSnapshot"
                                           << "File Reader via File Reader lab";
}

void TestAcqWidget::sourceRows()
{
    QFETCH(QString, typeWord);
    QFETCH(int, cameraType);
    QFETCH(int, formatId);
    QFETCH(QString, className);
    QFETCH(QString, name);
    const VexaLiveSourceRow *row = VexaLiveSourceTable::find(typeWord, cameraType, formatId);
    // A null row is turned into a blank string, so one comparison covers both the found and the
    // not-found cases.
    QCOMPARE(row ? QString::fromLatin1(row->className) : QString(), className);
    if (row)
        QCOMPARE(VexaLiveSourceTable::displayName(*row, QStringLiteral("lab")), name);
}

// Each row stores one value in the settings and names the value that must be in force afterwards,
// with the warning expected on the way.
void TestAcqWidget::makeSettings_data()
{
    QTest::addColumn<int>("cameraType");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("inForce");
    QTest::addColumn<QString>("warning");
    const QString mvx =
        QStringLiteral("acq_HeadwallMVX/refFrameCount out of bounds (0,100), setting default value of 50 frames");
    // 0 and 101 fall back to 50 while 100 stays as it is, so the lower bound is excluded and the
    // upper one included.
    QTest::newRow("MV.X 0") << 8 << "acq_HeadwallMVX/refFrameCount" << 0 << 50 << mvx;
    QTest::newRow("MV.X 101") << 8 << "acq_HeadwallMVX/refFrameCount" << 101 << 50 << mvx;
    QTest::newRow("MV.X 100") << 8 << "acq_HeadwallMVX/refFrameCount" << 100 << 100 << "";
    QTest::newRow("RedEye 0") << 3 << "acq_eBUS_RedEye/refFrameCount" << 0 << 10
                              << "acq_eBUS_RedEye/refFrameCount out of bounds (0,100), setting default value of 10 "
                                 "frames";
    // The upper bound and the default belong to the camera: here 1000 and 100, against 100 and 10
    // for the RedEye above.
    QTest::newRow("MV.C VNIR 1001") << 9 << "acq_HeadwallMVCVNIR/refFrameCount" << 1001 << 100
                                    << "acq_HeadwallMVCVNIR/refFrameCount out of bounds (0,1000), setting default "
                                       "value of 100 frames";
    QTest::newRow("Cubert -5") << 0 << "acq_Cubert/distance" << -5 << 300
                               << "acq_Cubert/distance out of bounds (>0), setting default value of 300mm";
}

void TestAcqWidget::makeSettings()
{
    QFETCH(int, cameraType);
    QFETCH(QString, key);
    QFETCH(int, stored);
    QFETCH(int, inForce);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    // An ini file in a temporary directory keeps the test away from the user's own settings.
    QSettings settings(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
    settings.setValue(key, stored);
    // The table has no column for the type word, so it is derived from the camera type; a new row
    // for another kind of source needs a branch here.
    const QString typeWord = cameraType == 0   ? QStringLiteral("cubert")
                             : cameraType == 9 ? QStringLiteral("ximea")
                                               : QStringLiteral("ebus");
    const VexaLiveSourceRow *row = VexaLiveSourceTable::find(typeWord, cameraType, 19);
    QVERIFY(row);
    // Created without a parent, the camera belongs to the unique_ptr, which deletes it at the end
    // of the test.
    std::unique_ptr<VexaAcquisition> camera(VexaLiveSourceTable::create(*row, nullptr));
    QVERIFY(camera);
    QStringList warnings;
    VexaLiveSourceTable::applySettings(*row, *camera, settings, dir.path(),
                                       [&warnings](const QString &text) { warnings << text; });
    // The corrected value is written back to the settings and not just used: a stored 101 reads 50
    // from now on.
    QCOMPARE(settings.value(key).toInt(), inForce);
    QCOMPARE(warnings.contains(warning), !warning.isEmpty());
    // The Cubert setting is a distance, not a frame count, so the message announcing it is checked
    // in place of refFrameCount.
    if (cameraType == 0)
        QVERIFY(
            warnings.contains(QStringLiteral("Cubert sensor distance calibration: Distance set to 300 in vexa.ini")));
    else
        QCOMPARE(camera->refFrameCount, inForce);
}

QTEST_MAIN(TestAcqWidget)
#include "tst_acqwidget.moc"
