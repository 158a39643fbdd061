// The quality measurements against synthetic scenes with known answers: the focus measure peaks at the simulated
// best focus, the exposure search lands on the asked fraction of the white tile's saturation, and the square-pixel
// scan of a disc gives the stage speed that moves one pixel per frame.
#include "compute/VexaArrayOps.h"
#include "support/QualityRig.h"
#include "tools/VexaQualityWidget.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>

class TestQualityMeasure : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void focusPeaksAtBestFocus_data();
    void focusPeaksAtBestFocus();
    void focusValueOfALine();
    void focusAssistantGuides();
    void exposureFindsFraction_data();
    void exposureFindsFraction();
    void exposureFailures();
    void squarePixelSpeed();
    void shutterDarkensFrames();

private:
    QTemporaryDir m_ini;
};

void TestQualityMeasure::initTestCase()
{
    QVERIFY(m_ini.isValid());
    qApp->setProperty("iniPath", m_ini.filePath(QStringLiteral("vexa.ini")));
}

void TestQualityMeasure::focusPeaksAtBestFocus_data()
{
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<int>("focusLine");
    QTest::newRow("line-scan") << QStringLiteral(R"("width": 96, "bands": 5)") << -1;
    // The bars are sharpest on row 7 of the cube, which becomes the focus line and stays it.
    QTest::newRow("snapshot") << QStringLiteral(
                                     R"("snapshot": true, "width": 96, "height": 12, "bands": 5, "layout": 1)")
                              << 7;
}

void TestQualityMeasure::focusPeaksAtBestFocus()
{
    QFETCH(QString, geometry);
    QFETCH(int, focusLine);
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({%1, "log": false, "scene": {"kind": "focus", "bestFocus": 3.5,)"
                                            R"( "blurPerUnit": 3, "low": 200, "high": 3000, "targetRow": 7}})")
                                 .arg(geometry)));
    VexaQualityWidget w;
    w.setAcquisition(&camera);
    QVector<float> values;
    for (int step = 0; step <= 14; ++step) {
        camera.setFocus(step * 0.5);
        vx::Array frame;
        QCOMPARE(w.grabFrame(frame, -1), 0);
        values << w.focusValue(frame);
    }
    const int best = int(std::max_element(values.begin(), values.end()) - values.begin());
    QCOMPARE(best * 0.5, 3.5);
    for (int i = 1; i <= best; ++i)
        QVERIFY2(values[i] > values[i - 1], qPrintable(QString::number(i)));
    for (int i = best + 1; i < values.size(); ++i)
        QVERIFY2(values[i] < values[i - 1], qPrintable(QString::number(i)));
    QCOMPARE(w.focusLine(), focusLine);
}

// The focus value of one line against numpy: np.convolve(line, [-2, -1, 0, 1, 2], "same"), samples 5 to
// width - 5 squared and averaged, 909.714285... for this line of 16.
void TestQualityMeasure::focusValueOfALine()
{
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 16, "bands": 1, "log": false})")));
    VexaQualityWidget w;
    w.setAcquisition(&camera);
    const float line[16] = {0, 10, 11, 26, 32, 29, 40, 42, 35, 42, 40, 52, 55, 49, 57, 56};
    QCOMPARE(w.focusValue(vx::Array(vx::Dims(1, 16, 1), line)), 909.7143f);
}

// The operator turns the ring through the best focus and beyond once the noise is measured: the advice goes from
// "Increasing" to "Decreasing, go back"; Stop ends the assistant silently.
void TestQualityMeasure::focusAssistantGuides()
{
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 96, "bands": 3, "log": false, "frames": {"periodMs": 2},)"
                                            R"( "scene": {"kind": "focus", "bestFocus": 4, "blurPerUnit": 3,)"
                                            R"( "low": 200, "high": 3000}})")));
    VexaQualityWidget w;
    w.setAcquisition(&camera);
    QLabel status;
    QStringList advice;
    double focus = 0;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (advice.isEmpty() || advice.last() != status.text())
            advice << status.text();
        // The hand stays off the ring until the noise is measured.
        if (!advice.contains(QStringLiteral("Start changing the focus")))
            return;
        focus += 0.25;
        camera.setFocus(focus);
        if (focus >= 8)
            w.stop();
    });
    camera.setFocus(0);
    watch.start();
    QCOMPARE(w.runFocus(&status, -1, -1, nullptr), -2);
    QCOMPARE(w.lastError(), QStringLiteral("-2: Stopped"));
    const int increasing = advice.indexOf(QStringLiteral("Increasing, continue"));
    const int decreasing = advice.indexOf(QStringLiteral("<b><font color=\"red\">Decreasing, go back</font></b>"));
    QVERIFY2(advice.indexOf(QStringLiteral("Start changing the focus")) >= 0, qPrintable(advice.join('|')));
    QVERIFY2(increasing >= 0 && decreasing > increasing, qPrintable(advice.join('|')));
}

void TestQualityMeasure::exposureFindsFraction_data()
{
    QTest::addColumn<double>("countsPerMs");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QVector<double>>("firstFalling");
    QTest::newRow("rises through the target") << 20.0 << 0.9 << QVector<double>{};
    QTest::newRow("half") << 20.0 << 0.5 << QVector<double>{};
    // Saturated from the first exposure on: the search probes below it, 9, 8.1, 6.561, ...
    QTest::newRow("saturated at once") << 1000.0 << 0.2 << QVector<double>{9, 8.1, 6.561};
}

void TestQualityMeasure::exposureFindsFraction()
{
    QFETCH(double, countsPerMs);
    QFETCH(double, fraction);
    QFETCH(QVector<double>, firstFalling);
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 32, "bands": 4, "log": false, "scene": {"kind": "white",)"
                                            R"( "low": 50, "countsPerMs": %1, "saturation": 4095}})")
                                 .arg(countsPerMs)));
    VexaQualityWidget w;
    w.setAcquisition(&camera);
    QProgressBar bar;
    VexaQualityWidget::ExposureResult result;
    QCOMPARE(w.runExposure(result, float(fraction), -1, &bar), 0);
    QCOMPARE(result.saturation, 4095.0f);
    QCOMPARE(result.exposures.size(), result.maxima.size());
    QCOMPARE(result.exposures.first(), 10.0);
    // Saturated at 10 and 11: the probes below begin with the third entry.
    for (int i = 0; i < firstFalling.size(); ++i)
        QVERIFY(std::fabs(result.exposures.value(2 + i) - firstFalling[i]) < 1e-9);
    QCOMPARE(bar.format(), QStringLiteral("Done"));

    // The proposal puts the white within one count of the target, and the exposure within one step of the
    // tile's slope of the exact one.
    const double target = 4095 * fraction;
    QVERIFY2(std::fabs(result.exposure - (target - 50) / countsPerMs) <= 1.0 / countsPerMs,
             qPrintable(QString::number(result.exposure)));
    QCOMPARE(camera.setExposure(result.exposure), 0);
    vx::Array frame;
    QCOMPARE(w.grabFrame(frame, -1), 0);
    QVERIFY2(std::fabs(vx::maxAll(frame) - target) <= 1.0, qPrintable(QString::number(vx::maxAll(frame))));

    // Another fraction from the same points, without a frame.
    VexaQualityWidget::ExposureResult again;
    if (countsPerMs < 100) {
        QCOMPARE(w.recalculateExposure(again, result, 0.3f), 0);
        QVERIFY(std::fabs(again.exposure - (4095 * 0.3 - 50) / countsPerMs) <= 1.0 / countsPerMs);
        QCOMPARE(again.exposures, result.exposures);
    }
    // Below the darkest point there is nothing to draw the line through.
    QCOMPARE(w.recalculateExposure(again, result, 0.001f), -1);
    QCOMPARE(w.lastError(), QStringLiteral("-1: Failed to find exposure"));
}

void TestQualityMeasure::exposureFailures()
{
    struct Case {
        const char *scene;
        const char *error;
    } cases[] = {
        // An all-black tile is saturated at 0 at once and nothing ever lies below it.
        {R"("kind": "white", "low": 0, "countsPerMs": 0, "saturation": 4095)", "-1: Failed to find exposure"},
        // Focus bars do not follow the exposure: the first two frames agree, the falling phase finds nothing
        // below 90% of their maximum either.
        {R"("kind": "focus", "low": 100, "high": 200)", "-1: Failed to find exposure"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        QualityCamera camera;
        QVERIFY(camera.open(
            dir,
            QStringLiteral(R"({"width": 32, "bands": 2, "log": false, "scene": {%1}})").arg(QLatin1String(c.scene))));
        VexaQualityWidget w;
        w.setAcquisition(&camera);
        VexaQualityWidget::ExposureResult result;
        QCOMPARE(w.runExposure(result, 0.9f, -1, nullptr), -1);
        QCOMPARE(w.lastError(), QLatin1String(c.error));
        QCOMPARE(result.exposure, -1.0);
    }
}

// A disc 50 pixels wide passes in 40 frames: the stage's 125 mm/s moves 1.25 pixels per frame, so square pixels
// need 125 / 1.25 = 100 mm/s, the pixel size (0.1 mm) times the camera's 1000 frames per second. Frame indices
// that skip numbers warn but do not fail the measurement.
void TestQualityMeasure::squarePixelSpeed()
{
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 128, "bands": 4, "log": false,)"
                                            R"( "frames": {"periodMs": 1, "indices": [0, 1, 2, 3, 7, 8]},)"
                                            R"( "scene": {"kind": "circle", "circleStart": 150, "circleWidth": 50,)"
                                            R"( "circleHeight": 40, "low": 300, "high": 3000}})")));
    QualityStage stage;
    stage.placeAt(60); // midway: the scan runs from the first end to the second
    VexaQualityWidget w;
    w.setAcquisition(&camera);
    w.setStage(&stage);
    QSignalSpy messages(&w, &VexaQualityWidget::displayMessage);
    QProgressBar bar;
    VexaQualityWidget::SpeedResult result;
    QCOMPARE(w.runSpeed(result, 10, 110, &bar), 0);
    QCOMPARE(result.aspect, 1.25);
    QCOMPARE(result.stageSpeed, 100);
    QCOMPARE(stage.position(), 110);

    QStringList texts;
    for (const auto &m : messages)
        texts << m[0].toString();
    QVERIFY2(texts.contains(QStringLiteral(
                 "<font color=\"orange\"><b>3</b> dropped frames, <b>results may be incorrect</b></font>")),
             qPrintable(texts.join('\n')));
    const QString rate = texts.filter(QStringLiteral("Captured ")).value(0);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Captured (\\d+) frames in (\\d+) ms, ([0-9.e+]+) FPS$")).match(rate);
    QVERIFY2(m.hasMatch(), qPrintable(rate));
    QCOMPARE(result.frameRate, double(std::llround(1.25 * m.captured(3).toDouble())));
    QCOMPARE(bar.format(), QStringLiteral("Done"));
}

void TestQualityMeasure::shutterDarkensFrames()
{
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 16, "bands": 2, "log": false, "shutter": true,)"
                                            R"( "darkLevel": 12, "scene": {"kind": "white", "low": 900}})")));
    VexaQualityWidget w;
    w.setAcquisition(&camera);
    bool open = false;
    QCOMPARE(camera.pluginApi->ExecuteCommandFn()(camera.pluginHandle, "Sim:Set Shutter.Open", &open, nullptr, nullptr),
             0);
    vx::Array frame;
    QCOMPARE(w.grabFrame(frame, -1), 0);
    QCOMPARE(vx::maxAll(frame), 12.0);
    open = true;
    camera.pluginApi->ExecuteCommandFn()(camera.pluginHandle, "Sim:Set Shutter.Open", &open, nullptr, nullptr);
    QCOMPARE(w.grabFrame(frame, -1), 0);
    QCOMPARE(vx::maxAll(frame), 900.0 + 100 * camera.exposure);
}

QTEST_MAIN(TestQualityMeasure)
#include "tst_qualitymeasure.moc"
