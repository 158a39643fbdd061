// Benchmark sweeps in the mode that pulls frames itself: the simulated camera at a known frame period is timed at
// that period, and a camera with a region of interest gets one step per accepted band count.
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcquisition.h"
#include "tools/VexaBenchmarkCamera.h"
#include "tools/VexaBenchmarkWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

class SimCamera : public VexaAcquisition {
public:
    int loadPlugin(const QString &path, const QString &init) override
    {
        return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ebus), path, init);
    }
    int releasePlugin() override { return releaseBoundPlugin(ReleaseForm::Common); }
};

// A camera with a spectral region of interest whose frames cost nothing; it records the regions asked for.
class RoiCamera : public VexaBenchmarkCamera {
public:
    bool supportsRoi() override { return true; }
    int roiRequirements(BandRange *spatial, BandRange *spectral) override
    {
        *spatial = {8, 8, 640};
        *spectral = {4, 4, 224};
        return 0;
    }
    int setRoi(int, int, int width, int height) override
    {
        rois << height;
        widths << width;
        if (height == refusedBands)
            return -5;
        samples = width;
        bands = height;
        return 0;
    }
    int bandCount() override { return bands; }
    int sampleCount() override { return samples; }
    double exposure() override { return 1.5; }
    QString lastMessage() override { return QStringLiteral("ROI refused"); }
    int64_t frameSize() override { return int64_t(bands) * samples * 2; }
    int startFrames() override { return 0; }
    int nextFrame(void *, uint64_t *index, int) override
    {
        *index = next++;
        if (onFrame)
            onFrame(int(next));
        return 0;
    }
    int stopFrames() override { return 0; }
    QString frameError() override { return {}; }
    bool checksFrameIndex() override { return true; }

    QVector<int> rois, widths;
    int bands = 224, samples = 640, refusedBands = -1;
    uint64_t next = 0;
    std::function<void(int)> onFrame;
};

QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &args : spy)
        out << args[0].toString();
    return out;
}

} // namespace

class TestBenchmarkSweep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void simulatedCameraAtItsPeriod();
    void roiSteps();
    void stopMidStep();

private:
    QTemporaryDir m_dir;
};

void TestBenchmarkSweep::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qApp->setProperty("iniPath", m_dir.filePath(QStringLiteral("vexa.ini")));
}

void TestBenchmarkSweep::simulatedCameraAtItsPeriod()
{
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(R"({"width": 64, "bands": 32, "log": false, "frames": {"periodMs": 4}})");
    script.close();
    SimCamera sim;
    QCOMPARE(sim.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_ebus_sim.so"), dir.path()), 0);
    QCOMPARE(sim.pluginApi->OpenDeviceFn()(sim.pluginHandle, 0), 0);
    QCOMPARE(sim.pluginApi->InitializeAcquisitionFn()(sim.pluginHandle), 0);
    sim.bands = sim.pluginApi->GetFrameBandsFn()(sim.pluginHandle);
    sim.width = sim.pluginApi->GetFrameWidthFn()(sim.pluginHandle);
    VexaAcquisitionBenchmarkCamera camera(&sim);

    VexaBenchmarkWidget w;
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(250);
    w.setCamera(&camera);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    w.start();
    QCOMPARE(texts(errors), QStringList());
    const BenchmarkSeriesData &raw = w.results().series[VexaBenchmarkResults::Raw];
    QCOMPARE(raw.bandCounts, QVector<int32_t>({32}));
    QCOMPARE(raw.frameTimes.size(), 1);
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({0}));
    QVERIFY2(std::fabs(raw.frameTimes[0] - 4.0) <= 0.05 * 4.0, qPrintable(QString::number(raw.frameTimes[0])));
    QVERIFY(!w.isRunning());
}

void TestBenchmarkSweep::roiSteps()
{
    RoiCamera camera;
    camera.refusedBands = 100;
    VexaBenchmarkWidget w;
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(100);
    w.findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))
        ->setText(QStringLiteral("200, 20, 20, 30, 100, MAX, full"));
    w.findChild<QLineEdit *>(QStringLiteral("roiWidthEdit"))->setText(QStringLiteral("320"));
    w.setCamera(&camera);
    QSignalSpy messages(&w, &VexaBenchmarkWidget::displayMessage);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    w.start();
    QVERIFY(texts(messages).contains(QStringLiteral("Ignored duplicate raw ROI value: 20 (\"20\")")));
    QVERIFY(texts(messages).contains(QStringLiteral("Ignored duplicate raw ROI value: 224 (\"full\")")));
    QVERIFY(texts(messages).contains(QStringLiteral("Band count 30 (\"30\") is not in increment of 4")));
    QCOMPARE(texts(errors), QStringList({QStringLiteral("Failed to set ROI: ROI refused")}));
    // The steps, then the camera's own ROI again.
    QCOMPARE(camera.rois, QVector<int>({20, 100, 200, 224, 224}));
    const VexaBenchmarkResults &r = w.results();
    QCOMPARE(r.xValues, QVector<double>({20, 100, 200, 224}));
    const BenchmarkSeriesData &raw = r.series[VexaBenchmarkResults::Raw];
    QCOMPARE(raw.frameTimes.size(), 4);
    QVERIFY(std::isnan(raw.frameTimes[1]));
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({0, 100, 0, 0}));
    QVERIFY(raw.frameTimes[0] > 0);
    QCOMPARE(r.subtitle, QStringLiteral("100 frames, no updates, 320 samples"));
    QCOMPARE(camera.widths, QVector<int>({320, 320, 320, 320, 640}));
    QCOMPARE(camera.samples, 640);
    QVERIFY(QFileInfo::exists(m_dir.filePath(QStringLiteral("benchmarks"))));
}

void TestBenchmarkSweep::stopMidStep()
{
    RoiCamera camera;
    VexaBenchmarkWidget w;
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(100);
    w.findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))->setText(QStringLiteral("20, 100, 200"));
    w.setCamera(&camera);
    // The second start, as the stop button sends it, arrives at the tenth frame of the second step.
    camera.onFrame = [&](int frame) {
        if (frame == 110)
            w.start();
    };
    const QDir dumps(m_dir.filePath(QStringLiteral("benchmarks")));
    const int before = dumps.entryList(QDir::Files).size();
    w.start();
    QCOMPARE(camera.rois, QVector<int>({20, 100, 224}));
    const BenchmarkSeriesData &raw = w.results().series[VexaBenchmarkResults::Raw];
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({0, 90}));
    QVERIFY(!w.isRunning());
    QCOMPARE(w.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), 0);
    QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("startButton"))->text(), QStringLiteral("Start"));
    QVERIFY(dumps.entryList(QDir::Files).size() >= std::max(before, 1));
}

QTEST_MAIN(TestBenchmarkSweep)
#include "tst_benchmarksweep.moc"
