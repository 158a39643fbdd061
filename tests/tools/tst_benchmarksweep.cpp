// Benchmark sweeps in the mode that pulls frames itself: the simulated camera at a known frame period is timed at
// that period, a camera with a region of interest gets one step per accepted band count, a resampling camera is
// timed on the wavelength grid and handed back its own wavelength list, and the model pass trains a classifier
// per band count and times it on the frames.
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcquisition.h"
#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "tools/VexaBenchmarkCamera.h"
#include "tools/VexaBenchmarkWidget.h"
#include "vexa_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <random>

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
    int setRoi(int, int y, int width, int height) override
    {
        rois << height;
        origins << y;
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

    QVector<int> rois, origins, widths;
    int bands = 224, samples = 640, refusedBands = -1;
    uint64_t next = 0;
    std::function<void(int)> onFrame;
};

// A camera that resamples its frames to a wavelength grid: 224 raw bands from 400 nm in steps of 2.7 nm. It starts
// resampled to an explicit wavelength list, as a camera set to a project's bands is.
class GridCamera : public RoiCamera {
public:
    GridCamera()
    {
        for (int i = 0; i < 224; ++i)
            raw << 400.0 + 2.7 * i;
    }
    bool supportsResampling() override { return true; }
    bool canReturnWavelengths() override { return true; }
    QVector<double> wavelengths() override { return enabled ? QVector<double>() : raw.mid(0, bands); }
    int roi(int *x, int *y, int *width, int *height) override
    {
        *x = *y = 0;
        *width = samples;
        *height = roiBands;
        return 0;
    }
    int setRoi(int x, int y, int width, int height) override
    {
        const int r = RoiCamera::setRoi(x, y, width, height);
        if (r == 0)
            roiBands = height;
        return r;
    }
    int resampling(bool *on, double *start, double *step, double *stop, int *count) override
    {
        *on = enabled;
        *start = gridStart;
        *step = gridStep;
        *stop = gridStop;
        *count = 0;
        return 0;
    }
    int setResampling(bool on, double start, double step, double stop, int) override
    {
        grids << (on ? QStringLiteral("%1:%2:%3").arg(start).arg(step).arg(stop) : QStringLiteral("off"));
        enabled = on;
        gridStart = start;
        gridStep = step;
        gridStop = stop;
        bands = on ? int(std::floor((stop - start) / step)) + 1 : roiBands;
        return 0;
    }
    int setResamplingWavelengths(const std::vector<double> &list) override
    {
        explicitLists << QVector<double>(list.begin(), list.end());
        enabled = true;
        gridStep = std::nan("");
        bands = int(list.size());
        return 0;
    }

    QVector<double> raw;
    QStringList grids;
    QVector<QVector<double>> explicitLists;
    bool enabled = true;
    double gridStart = 450, gridStep = std::nan(""), gridStop = 900;
    int roiBands = 224;
};

// A camera run by the window's acquisition loop: the test plays the loop when the panel asks the window to start.
class LoopCamera : public RoiCamera {
public:
    QList<QMetaObject::Connection> connectLoop(QObject *, std::function<void()> started, std::function<void()> captured,
                                               std::function<void(int)> dropped) override
    {
        onStarted = std::move(started);
        onCaptured = std::move(captured);
        onDropped = std::move(dropped);
        return {};
    }
    bool setDiscardQueue(bool discard) override
    {
        const bool before = discarding;
        discarding = discard;
        return before;
    }
    void beginLoopStep(bool classify, int frames, int interval) override
    {
        steps << QStringLiteral("%1 %2 %3").arg(classify).arg(frames).arg(interval);
        ++open;
    }
    void endLoopStep() override { --open; }

    std::function<void()> onStarted, onCaptured;
    std::function<void(int)> onDropped;
    QStringList steps;
    bool discarding = false;
    int open = 0;
};

// A project of two labelled images, one for training and one for testing, over bands bands from first nm in steps of
// step nm: the classes lift a broad bump at places of their own, so few bands separate them worse than many.
struct LabelledProject {
    explicit LabelledProject(int bands = 224, double first = 400.0, double step = 2.7)
    {
        project.addClass(QStringLiteral("a"), Qt::red);
        project.addClass(QStringLiteral("b"), Qt::green);
        project.bandCount = bands;
        project.bandSelection = new QVector<bool>(bands, true);
        std::mt19937 rng(7);
        std::normal_distribution<double> g(0.0, 1.0);
        for (const QString &name : {QStringLiteral("train"), QStringLiteral("test")}) {
            auto *image = new VexaImage(name, &project);
            image->wavelengths = new QVector<double>();
            for (int i = 0; i < bands; ++i)
                *image->wavelengths << first + step * i;
            project.images << image;
            project.imageTest << (name == QLatin1String("test"));
            project.imageInvalid << false;
            const int perClass = 40;
            auto *set = new VexaDataSet(true, 2 * perClass, bands, 0);
            for (int j = 0; j < 2 * perClass; ++j) {
                const int c = j / perClass;
                const double centre = c == 0 ? 0.35 : 0.65;
                for (int i = 0; i < bands; ++i) {
                    const double t = (double(i) / bands - centre) / 0.1;
                    set->data[int64_t(j) * bands + i] =
                        float(1000.0 * (1.0 + 0.05 * std::exp(-0.5 * t * t)) + 30.0 * g(rng));
                }
                set->labels[j] = uint8_t(c);
            }
            set->classes = 2;
            set->classNames = QStringList{QStringLiteral("a"), QStringLiteral("b")};
            set->setSamplesPerClass(new int[2]{perClass, perClass});
            set->classForeground = {true, true};
            project.imageDataSets.insert(name, set);
        }
    }
    VexaProject project{14};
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
    void init();
    void simulatedCameraAtItsPeriod();
    void roiSteps();
    void stopMidStep();
    void windowLoopSteps();
    void conversions_data();
    void conversions();
    void resampledPassOnTheGrid();
    void modelPassTrainsPerBandCount();
    void modelPassOnResampledBands();
    void failedSearchLeavesInvalidPoints();

private:
    QTemporaryDir m_dir;
};

void TestBenchmarkSweep::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qApp->setProperty("iniPath", m_dir.filePath(QStringLiteral("vexa.ini")));
}

void TestBenchmarkSweep::init()
{
    // Every panel starts from the defaults: a sweep stores its settings for the next one.
    QFile::remove(qApp->property("iniPath").toString());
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
    QVERIFY(texts(messages).contains(QStringLiteral("-1: Band count 30 (\"30\") is not in increment of 4")));
    QCOMPARE(texts(errors), QStringList({QStringLiteral("Failed to set ROI: ROI refused")}));
    // The steps, then the camera's own ROI again.
    // The camera data is read at the whole sensor, then the steps, then the camera's own ROI again.
    QCOMPARE(camera.rois, QVector<int>({224, 20, 100, 200, 224, 224}));
    const VexaBenchmarkResults &r = w.results();
    QCOMPARE(r.xValues, QVector<double>({20, 100, 200, 224}));
    const BenchmarkSeriesData &raw = r.series[VexaBenchmarkResults::Raw];
    QCOMPARE(raw.frameTimes.size(), 4);
    QVERIFY(std::isnan(raw.frameTimes[1]));
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({0, 100, 0, 0}));
    QVERIFY(raw.frameTimes[0] > 0);
    QCOMPARE(r.subtitle, QStringLiteral("100 frames, no updates, 320 samples"));
    QCOMPARE(camera.widths, QVector<int>({640, 320, 320, 320, 320, 640}));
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
    // The stop button is pressed at the tenth frame of the second step.
    auto *frames = w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"));
    auto *button = w.findChild<QPushButton *>(QStringLiteral("startButton"));
    bool lockedWhileRunning = false;
    camera.onFrame = [&](int frame) {
        if (frame == 110) {
            lockedWhileRunning = !frames->isEnabled() && button->isEnabled() && button->text() == "Stop";
            button->click();
        }
    };
    const QDir dumps(m_dir.filePath(QStringLiteral("benchmarks")));
    const int before = dumps.entryList(QDir::Files).size();
    w.start();
    QCOMPARE(camera.rois, QVector<int>({224, 20, 100, 224}));
    const BenchmarkSeriesData &raw = w.results().series[VexaBenchmarkResults::Raw];
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({0, 90}));
    QVERIFY(lockedWhileRunning);
    QVERIFY(frames->isEnabled());
    QVERIFY(!w.isRunning());
    QCOMPARE(w.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(), 0);
    QCOMPARE(w.findChild<QPushButton *>(QStringLiteral("startButton"))->text(), QStringLiteral("Start"));
    QVERIFY(dumps.entryList(QDir::Files).size() >= std::max(before, 1));
}

void TestBenchmarkSweep::windowLoopSteps()
{
    LoopCamera camera;
    VexaBenchmarkWidget w;
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(100);
    w.findChild<QSpinBox *>(QStringLiteral("updateFrequencySpinBox"))->setValue(5);
    w.findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))->setText(QStringLiteral("20, 100, 200"));
    w.setCamera(&camera);
    int loops = 0, stops = 0;
    bool discardedAtStart = false;
    connect(&w, &VexaBenchmarkWidget::stopAcquisition, &w, [&] { ++stops; });
    // The window's loop: the first step reaches its frame target with two frames lost, the second is stopped by
    // the user before it does; the third step never starts.
    connect(&w, &VexaBenchmarkWidget::startAcquisition, &w, [&] {
        ++loops;
        discardedAtStart = camera.discarding;
        camera.onStarted();
        camera.onDropped(2);
        camera.onDropped(-1);
        if (loops == 1)
            camera.onCaptured();
        else
            w.start();
    });
    w.start();
    QCOMPARE(loops, 2);
    QVERIFY(discardedAtStart);
    QVERIFY(!camera.discarding);
    QCOMPARE(camera.open, 0);
    QCOMPARE(camera.steps, QStringList({"0 100 5", "0 100 5"}));
    // Only the user's stop goes to the window: the camera of the first step was no longer acquiring.
    QCOMPARE(stops, 1);
    const BenchmarkSeriesData &raw = w.results().series[VexaBenchmarkResults::Raw];
    QCOMPARE(raw.frameTimes.size(), 2);
    QVERIFY(raw.frameTimes[0] > 0);
    QVERIFY(std::isnan(raw.frameTimes[1]));
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({2, 100}));
    QVERIFY(!w.isRunning());
    QCOMPARE(camera.rois.last(), 224);
}

void TestBenchmarkSweep::conversions_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("result");
    // Raw 20 bands end at 451.3 nm, covered by 26 grid steps of 2 nm from 400; 100 end at 667.3 nm.
    QTest::newRow("raw 20") << "rawToResampled" << 20 << 0 << "0 26";
    QTest::newRow("raw 100") << "rawToResampled" << 100 << 0 << "0 134";
    // Raw 5 end at 410.8 nm, taken as 410: covered by 5 grid steps, where 410.8 would need a sixth.
    QTest::newRow("raw 5 end between grid steps") << "rawToResampled" << 5 << 0 << "0 5";
    QTest::newRow("resampled 26") << "resampledToRaw" << 26 << 0 << "0 20";
    QTest::newRow("resampled 302 ends past the stop")
        << "resampledToRaw" << 302 << 0 << "-1: Calculated last wavelength (1002 nm) is more than stop (1000 nm)";
    QTest::newRow("range of 20 raw bands") << "resamplingRange" << 20 << -1 << "400 450";
    QTest::newRow("range of 26 grid bands") << "resamplingRange" << 20 << 26 << "400 450";
    QTest::newRow("range past the stop") << "resamplingRange" << 20 << 302
                                         << "-1: Calculated last wavelength (1002 nm) is more than stop (1000 nm)";
}

void TestBenchmarkSweep::conversions()
{
    QFETCH(QString, operation);
    QFETCH(int, count);
    QFETCH(int, expected);
    QFETCH(QString, result);
    GridCamera camera;
    VexaBenchmarkWidget w;
    int first = -1, second = -1;
    QCOMPARE(w.rawToResampled(20, &first, &second), -1);
    QCOMPARE(w.lastMessage(), QStringLiteral("-1: No raw wavelengths available"));
    w.setCamera(&camera);
    QVERIFY(QMetaObject::invokeMethod(&w, "initializeCameraData"));
    QVERIFY(w.cameraDataReady());
    QCOMPARE(w.rawWavelengths().size(), 224);
    double from = 0, to = 0;
    int code = 0;
    QString got;
    if (operation == QLatin1String("rawToResampled")) {
        code = w.rawToResampled(count, &first, &second);
        got = QStringLiteral("%1 %2").arg(first).arg(second);
    } else if (operation == QLatin1String("resampledToRaw")) {
        code = w.resampledToRaw(count, &first, &second);
        got = QStringLiteral("%1 %2").arg(first).arg(second);
    } else {
        code = w.resamplingRange(0, count, &from, &to, expected);
        got = QStringLiteral("%1 %2").arg(from).arg(to);
    }
    QCOMPARE(code == 0 ? got : w.lastMessage(), result);
}

void TestBenchmarkSweep::resampledPassOnTheGrid()
{
    GridCamera camera;
    LabelledProject labelled;
    // The project's bands are not the camera's: the panel needs no resampling of its own for them, but the camera
    // goes back to them after the sweep.
    for (double &nm : *labelled.project.images.first()->wavelengths)
        nm += 1.0;
    VexaBenchmarkWidget w;
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(100);
    w.findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))->setText(QStringLiteral("20, 100"));
    w.setProject(&labelled.project);
    w.setCamera(&camera);
    auto *resample = w.findChild<QCheckBox *>(QStringLiteral("resampleCheck"));
    QVERIFY(resample->isEnabled());
    QVERIFY(resample->isChecked());
    // Model benchmarking needs no camera of its own here, so keep the sweep to the camera.
    auto *model = w.findChild<QCheckBox *>(QStringLiteral("modelCheck"));
    if (model->isChecked())
        model->click();
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    QSignalSpy messages(&w, &VexaBenchmarkWidget::displayMessage);
    w.start();
    QCOMPARE(texts(errors), QStringList());
    const VexaBenchmarkResults &r = w.results();
    QCOMPARE(r.series[VexaBenchmarkResults::Resampled].bandCounts, QVector<int32_t>({26, 134}));
    QCOMPARE(r.series[VexaBenchmarkResults::Resampled].frameTimes.size(), 2);
    QCOMPARE(r.series[VexaBenchmarkResults::Raw].frameTimes.size(), 2);
    for (const BenchmarkSeriesData &series : r.series)
        for (double ms : series.frameTimes)
            QVERIFY(ms > 0);
    QVERIFY(texts(messages).contains(QStringLiteral("Resampling from 400 to 450, step 2")));
    // Raw steps switch resampling off; the camera data was read unresampled; the grids follow the raw windows.
    QCOMPARE(camera.grids, QStringList({"off", "off", "off", "400:2:450", "400:2:666"}));
    // The camera resampled to an explicit list before: it gets the project's wavelengths back.
    QCOMPARE(camera.explicitLists.size(), 2);
    QCOMPARE(camera.explicitLists.last(), *labelled.project.images.first()->wavelengths);
    QVERIFY(w.findChild<QProgressBar *>(QStringLiteral("progressBar"))->format() == QStringLiteral("Done"));
}

void TestBenchmarkSweep::modelPassTrainsPerBandCount()
{
    RoiCamera camera;
    LabelledProject labelled;
    VexaBenchmarkWidget w;
    w.resize(936, 568);
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(1000);
    w.findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))->setText(QStringLiteral("16, 64, 224"));
    w.setProject(&labelled.project);
    w.setCamera(&camera);
    auto *model = w.findChild<QCheckBox *>(QStringLiteral("modelCheck"));
    QVERIFY(model->isEnabled());
    QVERIFY(model->isChecked());
    w.findChild<QSpinBox *>(QStringLiteral("modelStop"))->setValue(225);
    w.findChild<QSpinBox *>(QStringLiteral("modelStep"))->setValue(64);
    w.findChild<QSpinBox *>(QStringLiteral("modelStart"))->setValue(1);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    QSignalSpy progress(&w, &VexaBenchmarkWidget::updateProgress);
    w.start();
    QCOMPARE(texts(errors), QStringList());
    const VexaBenchmarkResults &r = w.results();
    const BenchmarkSeriesData &times = r.series[VexaBenchmarkResults::Model];
    QCOMPARE(times.bandCounts, QVector<int32_t>({16, 64, 224}));
    QCOMPARE(times.frameTimes.size(), 3);
    // The frames cost nothing: what is timed is the classifier, whose work grows with its bands (the test runs the
    // linear algebra on one thread, so that the timings are its work and not the wake-ups of a busy machine). Only
    // the ends are compared: 14 times the bands stay apart on a busy machine, neighbouring steps do not.
    QVERIFY2(
        times.frameTimes[0] > 0 && times.frameTimes[1] > 0 && times.frameTimes[0] < times.frameTimes[2],
        qPrintable(
            QStringLiteral("%1 %2 %3").arg(times.frameTimes[0]).arg(times.frameTimes[1]).arg(times.frameTimes[2])));
    QCOMPARE(r.models.size(), 3);
    QCOMPARE(r.errors.size(), 3);
    // The title names the project's compute device.
    QVERIFY2(r.title.contains(QLatin1String(" - CPU ")), qPrintable(r.title));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(r.models[i].rawBandCount, times.bandCounts[i]);
        QVERIFY(r.models[i].error >= 0.0f && r.models[i].error < 1.0f);
        QCOMPARE(r.errors[i], double(r.models[i].error));
        QVERIFY(w.modelClassifier(i));
        QCOMPARE(w.modelClassifier(i)->inputBandCount, times.bandCounts[i]);
    }
    // After its raw step, the windows of 64 bands tried start at bands 0, 64 and 128 (the next would end past
    // band 224); then the step takes the best of them.
    QVector<int> starts64;
    for (int k = 0; k < camera.rois.size(); ++k)
        if (camera.rois[k] == 64)
            starts64 << camera.origins[k];
    QCOMPARE(starts64.size(), 5);
    QCOMPARE(starts64.mid(1, 3), QVector<int>({0, 64, 128}));
    QCOMPARE(starts64.last(), r.models[1].roiStart);
    QVERIFY(texts(progress).contains(QStringLiteral("Searching model")));
    // The camera is back at the whole sensor and the project keeps its own (no) classifier.
    QCOMPARE(camera.rois.last(), 224);
    QVERIFY(!labelled.project.classifier);

    // The three plots after the sweep, for the eye.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("plotTabWidget"));
    const char *names[3] = {"speed_roi", "error_roi", "speed_error"};
    w.show();
    for (int t = 0; t < 3; ++t) {
        tabs->setCurrentIndex(t);
        if (t == 2)
            QVERIFY(QMetaObject::invokeMethod(&w, "togglePlotROISize", Q_ARG(bool, true)));
        QTest::qWait(20);
        QVERIFY(w.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/benchmark_sweep_%1.png").arg(names[t])));
    }
}

void TestBenchmarkSweep::modelPassOnResampledBands()
{
    // The project's images lie on a 2 nm grid from 400 nm, which the camera's raw bands do not: each model is
    // trained on the grid bands of its window and timed on frames the camera resamples to them.
    GridCamera camera;
    LabelledProject labelled(301, 400.0, 2.0);
    VexaBenchmarkWidget w;
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(100);
    w.findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))->setText(QStringLiteral("20, 100"));
    w.findChild<QCheckBox *>(QStringLiteral("rawCheck"))->setChecked(false);
    w.setProject(&labelled.project);
    w.setCamera(&camera);
    w.findChild<QCheckBox *>(QStringLiteral("resampleCheck"))->click();
    w.findChild<QSpinBox *>(QStringLiteral("modelStop"))->setValue(225);
    w.findChild<QSpinBox *>(QStringLiteral("modelStep"))->setValue(100);
    w.findChild<QSpinBox *>(QStringLiteral("modelStart"))->setValue(1);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    QSignalSpy messages(&w, &VexaBenchmarkWidget::displayMessage);
    w.start();
    QCOMPARE(texts(errors), QStringList());
    QVERIFY(w.imagesNeedResampling());
    QVERIFY(texts(messages).contains(QStringLiteral("Benchmarking resampled frame with model")));
    const VexaBenchmarkResults &r = w.results();
    QVERIFY(r.modelUsesResampled);
    const BenchmarkSeriesData &model = r.series[VexaBenchmarkResults::Model];
    QCOMPARE(model.bandCounts, QVector<int32_t>({26, 134}));
    QCOMPARE(model.frameTimes.size(), 2);
    QCOMPARE(r.models.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const BenchmarkModelRecord &record = r.models[i];
        QVERIFY(model.frameTimes[i] > 0);
        QCOMPARE(record.modelBandCount, model.bandCounts[i]);
        QCOMPARE(w.modelClassifier(i)->inputBandCount, model.bandCounts[i]);
        QCOMPARE(record.rawBandCount, i == 0 ? 20 : 100);
        // The grid window follows the raw window the search chose, anchored at the grid's stop.
        QCOMPARE(record.resamplingStop - record.resamplingStart, 2.0 * (model.bandCounts[i] - 1));
        QVERIFY(
            camera.grids.contains(QStringLiteral("%1:2:%2").arg(record.resamplingStart).arg(record.resamplingStop)));
        QCOMPARE(record.rawStart, camera.raw[record.roiStart]);
    }
}

void TestBenchmarkSweep::failedSearchLeavesInvalidPoints()
{
    RoiCamera camera;
    LabelledProject labelled;
    // Nothing is held out for testing.
    labelled.project.imageTest = {false, false};
    VexaBenchmarkWidget w;
    w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(100);
    w.findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))->setText(QStringLiteral("16"));
    w.findChild<QCheckBox *>(QStringLiteral("rawCheck"))->setChecked(false);
    w.setProject(&labelled.project);
    w.setCamera(&camera);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    w.start();
    QCOMPARE(texts(errors),
             QStringList({QStringLiteral("Failed to find model for 16 bands: -1: No test data available")}));
    const VexaBenchmarkResults &r = w.results();
    QCOMPARE(r.errors.size(), 1);
    QVERIFY(std::isnan(r.errors[0]));
    QCOMPARE(r.series[VexaBenchmarkResults::Model].frameTimes.size(), 1);
    QVERIFY(std::isnan(r.series[VexaBenchmarkResults::Model].frameTimes[0]));
    QCOMPARE(r.series[VexaBenchmarkResults::Model].droppedFrames, QVector<int32_t>({100}));
    QCOMPARE(r.models.size(), 1);
    QCOMPARE(r.models[0].error, -1.0f);
    QVERIFY(!w.modelClassifier(0));
}

QTEST_MAIN(TestBenchmarkSweep)
#include "tst_benchmarksweep.moc"
