// The benchmark panel's result store and plots: points recorded during a sweep, marks of steps with too many
// dropped frames, the result file written beside the settings and dropped back onto a fresh panel, and the copies.
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "tools/VexaBenchmarkPlots.h"
#include "tools/VexaBenchmarkWidget.h"
#include "vexa_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// Drives the benchmark panel without a device: sweeps are recorded point by point or saved as a
// result file and loaded, and the outcome is read from the stored results, the plots, the hover
// tables, the context menu, the signals and the files written. Child widgets are found by object
// name and some slots are invoked by name, so renaming either breaks these tests at run time, not
// when they are built. Qt Test runs the slots in the order declared and feeds a slot from the one
// named like it with _data added. The settings path is set once and nothing resets the file
// between tests, so a later panel can start from what an earlier one stored.
class TestBenchmarkWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordWriteAndReload();
    void loadRefusals();
    void roiSizes_data();
    void roiSizes();
    void settingsReadClampedAndWritten();
    void spinBoxTripletsStayOrdered();
    void hoverTablesPerTab();
    void nearestPointMenuAndRange();
    void controlsFollowCameraAndProject();
    void overlappingRoiSizeLabels();
    void cameraData_data();
    void cameraData();

private:
    // Holds the settings, the dumped sweeps and the hand-made result files, and is deleted with
    // the test object. Two tests write two.dat here; each saves it anew before loading it.
    QTemporaryDir m_dir;
};

namespace {

// A camera without ROI whose resampling support and correction state a test switches; its sensor spans 398.7 to
// 1003.2 nm.
class SwitchCamera : public VexaBenchmarkCamera {
public:
    bool supportsRoi() override { return false; }
    // Fails without filling the two ranges, so a caller must not read them after the -1.
    int roiRequirements(BandRange *, BandRange *) override { return -1; }
    int setRoi(int, int, int, int) override { return -1; }
    int bandCount() override { return 3; }
    int sampleCount() override { return 16; }
    double exposure() override { return 0; }
    // 3 bands by 16 samples at 2 bytes each give 96; keep it in step with the two counts above.
    int64_t frameSize() override { return 96; }
    int startFrames() override { return 0; }
    // Leaves the index unwritten, which goes together with checksFrameIndex() returning false.
    int nextFrame(void *, uint64_t *, int) override { return 0; }
    int stopFrames() override { return 0; }
    QString frameError() override { return {}; }
    bool checksFrameIndex() override { return false; }
    bool supportsResampling() override { return resampling; }
    bool canReturnWavelengths() override { return tellsWavelengths; }
    // Answers apart from tellsWavelengths, so a test can have a camera that tells its wavelengths
    // but whose device fails when asked.
    int setWavelengthsFromDevice() override { return deviceAnswers ? 0 : -1; }
    QString lastMessage() override { return QStringLiteral("no table"); }
    // One value per band, so the length must match bandCount(). The ends are not whole numbers on
    // purpose of the bounds check: they show which way the panel rounds.
    QVector<double> wavelengths() override { return {398.7, 700.0, 1003.2}; }
    bool correctionUsable() override { return correctionReady; }

    // The defaults describe a working camera without resampling; a test flips the one state it is
    // about.
    bool resampling = false, correctionReady = true, tellsWavelengths = true, deviceAnswers = true;
};

// A sweep over four band counts: raw pass complete, model pass with a failed search at the third step.
void recordSweep(VexaBenchmarkWidget &w)
{
    // Exposure 2.0 and a tolerance of 2 dropped frames. With the raw counts below, the second step
    // (1 dropped) stays valid and the third (5 dropped) does not.
    w.beginResults({20, 50, 100, 200}, 2.0, 2);
    w.setCurrentSeries(0);
    const double raw[4] = {2.1, 2.3, 2.6, 3.4};
    const int dropped[4] = {0, 1, 5, 0};
    for (int i = 0; i < 4; ++i)
        w.addDataPoint(raw[i], dropped[i]);
    // Series 2 is the model pass. Series 1, the resampled pass, gets no points, so the results
    // also cover a pass that was not run.
    w.setCurrentSeries(2);
    const float errors[4] = {0.3f, 0.12f, NAN, 0.05f};
    const double model[4] = {2.5, 3.0, NAN, 4.5};
    for (int i = 0; i < 4; ++i) {
        // Both branches add one classifier point and one timing point, which keeps the errors and
        // the model times at the same index as their band count. Skipping the failed step would
        // move the 200-band values into the place of the 100-band ones.
        if (std::isnan(errors[i])) {
            w.addClassifierInvalidPoint();
            w.addInvalidPoint();
        } else {
            w.addClassifierDataPoint(errors[i]);
            w.addDataPoint(model[i], 0);
        }
    }
}

// A loaded result file of two steps with a tolerance of 5: raw 2 ms clean and an invalid step with 6 dropped;
// model 2.5 ms with 5 dropped (a trained classifier, error 0.25) and 3 ms where no classifier was found.
void loadTwoSteps(VexaBenchmarkWidget &w, const QString &path)
{
    VexaBenchmarkResults r;
    // The model step below drops exactly 5 and the raw step 6, so the pair sits on the limit and
    // one past it.
    r.tolerated = 5;
    r.exposure = 2.0;
    r.xValues = {20, 50};
    r.series[0].bandCounts = {20, 50};
    r.series[0].frameTimes = {2.0, NAN};
    r.series[0].droppedFrames = {0, 6};
    r.series[2].bandCounts = {20, 50};
    r.series[2].frameTimes = {2.5, 3.0};
    r.series[2].droppedFrames = {5, 0};
    BenchmarkModelRecord found;
    found.rawBandCount = 20;
    // 400.125, 512.5 and 0.25 have exact binary forms, so they can be compared with == after the
    // round trip through the file, even where a float is widened to double.
    found.rawStart = 400.125;
    found.rawStop = 512.5;
    found.error = 0.25f;
    // The second record is left as constructed and stands for a step without a classifier,
    // although that step has a time of 3 ms and an error of 0.9. The panel has to go by the
    // record, not by those two values.
    r.models = {found, BenchmarkModelRecord()};
    r.errors = {0.25, 0.9};
    QString error;
    // QVERIFY2 returns from this helper alone: after a failed save the calling test is marked as
    // failed but still runs on, with nothing loaded.
    QVERIFY2(r.save(path, &error), qPrintable(error));
    w.loadData(path);
}

} // namespace

void TestBenchmarkWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The property has to be set before a panel is built, since panels take their settings path
    // from it. Dumped sweeps are expected in a benchmarks folder next to this file, hence the
    // subfolder of its own.
    qApp->setProperty("iniPath", m_dir.filePath(QStringLiteral("settings/vexa.ini")));
}

// Follows one sweep all the way round: recorded, drawn, dumped to a file, dropped onto a second
// panel and copied as text. The second panel must end up with the same data and the same validity
// marks as the first.
void TestBenchmarkWidget::recordWriteAndReload()
{
    VexaBenchmarkWidget w;
    w.resize(936, 568);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    recordSweep(w);
    const VexaBenchmarkResults &r = w.results();
    QCOMPARE(r.series[0].frameTimes.size(), 4);
    // The failed search at the third step is stored as 10000 dropped frames, far above the
    // tolerance of 2.
    QCOMPARE(r.series[2].droppedFrames, QVector<int32_t>({0, 0, 10000, 0}));
    auto *speed = w.findChild<QCustomPlot *>(QStringLiteral("speedROIPlot"));
    // Plottables are found by their position in the plot. The cast and the name check catch a
    // change in the order in which the panel adds its graphs.
    auto *raw = dynamic_cast<BoolScatterGraph *>(speed->plottable(1));
    QVERIFY(raw);
    QCOMPARE(raw->name(), QStringLiteral("Raw calibrated"));
    // The time of the third step, 2.6 ms, is a usable number; the step is marked for its 5 dropped
    // frames against a tolerance of 2.
    QCOMPARE(raw->validity, QVector<bool>({true, true, false, true}));
    auto *speedError = w.findChild<QCustomPlot *>(QStringLiteral("speedErrorPlot"));
    auto *curve = dynamic_cast<BoolScatterCurve *>(speedError->plottable(1));
    QVERIFY(curve);
    // The failed step keeps its place in the curve and is marked invalid there. Were it left out,
    // the count would be 3 and later points would no longer match their step index.
    QCOMPARE(curve->dataCount(), 4);
    QCOMPARE(curve->validity, QVector<bool>({true, true, false, true}));
    // Band axes keep a margin of the first band count (at most the span) on either side.
    QCOMPARE(speed->xAxis->range().lower, 0.0);
    // The band counts run from 20 to 200, and the margin of 20 gives 0 to 220.
    QCOMPARE(speed->xAxis->range().upper, 220.0);
    QCOMPARE(speedError->xAxis->range().upper, 0.4);

    w.dumpData();
    QCOMPARE(errors.count(), 0);
    const QStringList files = QDir(m_dir.filePath(QStringLiteral("settings/benchmarks"))).entryList(QDir::Files);
    // Exactly one file can be expected because this test runs first and dumps once; a test that
    // dumps and is declared before it would break the count.
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.dat$"))
                .match(files[0])
                .hasMatch());

    VexaBenchmarkWidget back;
    back.resize(936, 568);
    QMimeData dragged;
    dragged.setUrls({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("settings/benchmarks/") + files[0]))});
    // Qt delivers a drop only to a widget that accepted the drag before. sendEvent() goes round
    // that rule, so acceptance is checked by itself before the drop is sent.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&back, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&back, &drop);
    // Compared as text because the failed model step holds NaN, which is unequal to itself:
    // comparing the numbers would fail on identical data.
    QCOMPARE(back.results().dataText(), r.dataText());
    auto *backSpeed = back.findChild<QCustomPlot *>(QStringLiteral("speedROIPlot"));
    QCOMPARE(dynamic_cast<BoolScatterGraph *>(backSpeed->plottable(1))->validity, raw->validity);
    QCOMPARE(backSpeed->xAxis->range().upper, 220.0);

    back.copyDataToClipboard(false);
    QCOMPARE(QApplication::clipboard()->text(), r.dataText());
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("Exposure\t2\n\nRaw calibrated\n  Bands")));
    auto *tabs = back.findChild<QTabWidget *>(QStringLiteral("plotTabWidget"));
    tabs->setCurrentIndex(1);
    // The clipboard still holds the data text of the copy before, so the check below also shows
    // that this call replaced it.
    back.copyDataToClipboard(true);
    QCOMPARE(QApplication::clipboard()->text(), QString());

    // One picture per plot after the sweep.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    const char *names[3] = {"speed_roi", "error_roi", "speed_error"};
    for (int t = 0; t < 3; ++t) {
        tabs->setCurrentIndex(t);
        back.show();
        // The panel has to be on screen and its pending events handled before the grab, else the
        // picture could show the plot before its layout for the newly chosen tab.
        QVERIFY(QTest::qWaitForWindowExposed(&back));
        QCoreApplication::processEvents();
        QVERIFY(back.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/benchmark_panel_%1.png").arg(names[t])));
    }
}

// Three files that cannot be loaded: a wrong header, a missing file and a value that is no band
// count. Each must raise one error and leave the panel running, and the errors are checked in the
// order of the loads.
void TestBenchmarkWidget::loadRefusals()
{
    VexaBenchmarkWidget w;
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    const QString bad = m_dir.filePath(QStringLiteral("bad.dat"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file ends right after these few bytes. The message expected is the one about the
    // version, so the header has to be judged before the reader notices that the rest is absent.
    f.write(QByteArray::fromHex("0BB1BB41000700"));
    f.close();
    w.loadData(bad);
    w.loadData(m_dir.filePath(QStringLiteral("missing.dat")));
    // A version 1 file whose x value (its band count) is NaN.
    const QString nan = m_dir.filePath(QStringLiteral("nan.dat"));
    // The QFile object is used again; a new name may be set because the file was closed above.
    f.setFileName(nan);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QDataStream out(&f);
    // QDataStream stores no type information, so order and width of the values are the file
    // layout. The version must be written as int16_t: a plain int would take four bytes and shift
    // what follows.
    out << VexaBenchmarkResults::fileMagic << int16_t(1) << QString() << QString() << int32_t(0) << false << false
        << 0.0 << QVector<double>{std::nan("")};
    // The loader opens the path by itself, so the buffered bytes must be on disk first; closing
    // flushes them.
    f.close();
    w.loadData(nan);
    QCOMPARE(errors.count(), 3);
    QCOMPARE(errors[0][0].toString(), QStringLiteral("Invalid header version"));
    QVERIFY(errors[1][0].toString().startsWith(QStringLiteral("Failed to open dump file: ")));
    QCOMPARE(errors[2][0].toString(), QStringLiteral("Failed to open dump file: x value nan is no band count"));
}

// A count of -1 marks a row that must be refused, with the message expected for it. The upper
// limit is 224 in each row, so 50% gives 112, which is already a multiple of 4 and needs no
// rounding.
void TestBenchmarkWidget::roiSizes_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("message");
    QTest::newRow("min") << "min" << 4 << 4 << 4 << "";
    QTest::newRow("max") << "max" << 4 << 4 << 224 << "";
    QTest::newRow("full") << "full" << 4 << 4 << 224 << "";
    QTest::newRow("half") << "50%" << 4 << 4 << 112 << "";
    QTest::newRow("count") << "100" << 4 << 4 << 100 << "";
    QTest::newRow("increment") << "30" << 4 << 4 << -1 << "Band count 30 (\"30\") is not in increment of 4";
    QTest::newRow("range") << "300" << 4 << 4 << -1
                           << "Band count 300 (\"300\") is out of range, expected between 4 and 224";
    QTest::newRow("text") << "abc" << 4 << 4 << -1 << "Failed to parse value \"abc\"";
    // Zero bands cannot be measured, so the minimum of a range starting at 0 is its first
    // increment, here 8.
    QTest::newRow("min of a range from 0") << "min" << 0 << 8 << 8 << "";
}

void TestBenchmarkWidget::roiSizes()
{
    QFETCH(QString, item);
    QFETCH(int, minimum);
    QFETCH(int, increment);
    QFETCH(int, count);
    QFETCH(QString, message);
    int got = -1;
    QString why;
    // The range is given as minimum, increment and maximum. The output count is compared for
    // accepted items only, while the message is compared in both cases and must stay empty on
    // success.
    const int code = VexaBenchmarkWidget::parseRoiSizes(item, &got, {minimum, increment, 224}, &why);
    QCOMPARE(code, count < 0 ? -1 : 0);
    if (count >= 0)
        QCOMPARE(got, count);
    QCOMPARE(why, message);
}

// Reads prepared settings into a new panel, then lets the panel write them and checks the file
// with a parser other than QSettings, so that an error shared by reading and writing cannot hide.
void TestBenchmarkWidget::settingsReadClampedAndWritten()
{
    const QString ini = qApp->property("iniPath").toString();
    {
        QSettings s(ini, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("benchmark"));
        s.setValue(QStringLiteral("frames"), 5000);
        s.setValue(QStringLiteral("roiSizesType"), QStringLiteral("Resampled bands"));
        s.setValue(QStringLiteral("roiWidth"), QStringLiteral("50%"));
        // Below the box's minimum of 1: the panel must raise it to 1, and 1 is also what it writes
        // back further down.
        s.setValue(QStringLiteral("modelStart"), 0);
        s.setValue(QStringLiteral("resampleStop"), 900);
        s.setValue(QStringLiteral("resampleStart"), 450);
    }
    // The block above ended first so that the QSettings destructor has written the file before the
    // panel reads it.
    VexaBenchmarkWidget w;
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->value(), 5000);
    QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("roiSizesType"))->currentText(),
             QStringLiteral("Resampled bands"));
    QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("roiWidthEdit"))->text(), QStringLiteral("50%"));
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("modelStart"))->value(), 1);
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("resampleStart"))->value(), 450);
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("resampleStop"))->value(), 900);

    // The box keeps two decimals, so 3.456 becomes 3.46 at once, before anything is saved.
    w.findChild<QDoubleSpinBox *>(QStringLiteral("droppedPercentage"))->setValue(3.456);
    // Removed so that the keys found afterwards are those the panel wrote, not leftovers of the
    // block above.
    QFile::remove(ini);
    QVERIFY(QMetaObject::invokeMethod(&w, "saveSettings"));
    QProcess py;
    // Interpolation is off because the % in "50%" would be taken for a placeholder, and
    // optionxform keeps the upper-case letters that configparser would lower. Sorting makes the
    // text independent of the order in the file. The list of ROI sizes shows its quotes because
    // QSettings quotes text with commas, which would otherwise be read back as a list.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import configparser, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.optionxform = str\n"
                             "c.read(sys.argv[1])\n"
                             "print('|'.join('%s=%s' % kv for kv in sorted(c['benchmark'].items())))"),
              ini});
    QVERIFY(py.waitForFinished(30000));
    const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    // The disabled resampled and model boxes are left out; the percentage as text with two decimals.
    QCOMPARE(out, QStringLiteral("drop=3.46|frames=5000|includeRaw=true|modelStart=1|modelStep=10|modelStop=300|"
                                 "resampleStart=450|resampleStep=2|resampleStop=900|roiSizes=\"20, 100, 200, max\"|"
                                 "roiSizesType=Resampled bands|roiWidth=50%|updates=0"));
}

void TestBenchmarkWidget::spinBoxTripletsStayOrdered()
{
    VexaBenchmarkWidget w;
    auto *start = w.findChild<QSpinBox *>(QStringLiteral("resampleStart"));
    auto *step = w.findChild<QSpinBox *>(QStringLiteral("resampleStep"));
    auto *stop = w.findChild<QSpinBox *>(QStringLiteral("resampleStop"));
    // The panel may have loaded values stored by an earlier test, so start, stop and step are set
    // here before any bound derived from them is checked.
    start->setValue(400);
    stop->setValue(1000);
    step->setValue(5);
    QCOMPARE(start->singleStep(), 5);
    QCOMPARE(stop->singleStep(), 5);
    start->stepBy(1);
    QCOMPARE(start->value(), 405);
    stop->setValue(500);
    // With start 405, stop 500 and step 5, start may go up to 500 - 5 = 495 and step up to 500 -
    // 405 = 95, so one whole step fits between the ends.
    QCOMPARE(start->maximum(), 495);
    QCOMPARE(step->maximum(), 95);
    start->setValue(480);
    // The bound works in the other direction too: 480 + 5 = 485.
    QCOMPARE(stop->minimum(), 485);
    // A start beyond stop - step cannot be typed in.
    start->setValue(499);
    QCOMPARE(start->value(), 495);
    // The band search triplet is coupled the same way, not with the resampling one.
    auto *modelStop = w.findChild<QSpinBox *>(QStringLiteral("modelStop"));
    auto *modelStep = w.findChild<QSpinBox *>(QStringLiteral("modelStep"));
    modelStop->setValue(100);
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("modelStart"))->maximum(), 100 - modelStep->value());
    QCOMPARE(start->maximum(), 495);
}

// Checks the table for each tab, which shows other rows for the same step index. Whole tables are
// compared where possible, so a change of markup or colour has to be repeated here.
void TestBenchmarkWidget::hoverTablesPerTab()
{
    VexaBenchmarkWidget w;
    loadTwoSteps(w, m_dir.filePath(QStringLiteral("two.dat")));
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("plotTabWidget"));
    const QString open = QStringLiteral("<table cellpadding=\"2\" style=\"white-space: pre;\">");
    const QString rowHead = QStringLiteral("<tr>   <th align=\"left\">");
    // Step 1 is the one with 50 bands. Its raw time is NaN and shows as Invalid, the model's 3 ms
    // as 1000 / 3 = 333.33 fps. The resampled series is empty and gets no row.
    QCOMPARE(w.hoverTable(1),
             open +
                 "<tr>   <th>50 bands</th>   <th></th>   <th></th>   <th></th></tr><tr>   <th></th>   <th "
                 "align=\"left\">Bands</th>   <th align=\"left\">Dropped</th>   <th align=\"left\">Time</th>   <th "
                 "align=\"left\">Frame rate</th></tr>" +
                 rowHead +
                 "Raw calibrated</th>   <td>50</td>   <td><font color=\"red\">6</font></td>   <td><font "
                 "color=\"red\">Invalid</font></td>   <td><font color=\"red\">Invalid</font></td></tr>" +
                 rowHead +
                 "Model</th>   <td>50</td>   <td><font color=\"white\">0</font></td>   <td><font "
                 "color=\"#ffa500\">3.000 ms</font></td>   <td><font color=\"#ffa500\">333.33 fps</font></td></tr>"
                 "</table>");
    // Dropped counts at the tolerance are yellow on the speed tab, orange on the speed/error tab.
    QVERIFY(w.hoverTable(0).contains(QStringLiteral("<td><font color=\"yellow\">5</font></td>")));
    QVERIFY(w.hoverTable(0).contains(QStringLiteral("<font color=\"#00ffff\">2.000 ms</font>")));

    tabs->setCurrentIndex(1);
    QCOMPARE(w.hoverTable(0),
             open + "<tr>   <th>20 bands</th>   <th></th></tr>" + rowHead +
                 "Classifier bands</th>   <td><font color=\"#00ffff\">20</font></td></tr>" + rowHead +
                 "Raw wavelengths</th>   <td><font color=\"#00ffff\">400.13 nm - 512.50 "
                 "nm</font></td></tr>" +
                 rowHead + "Classifier error</th>   <td><font color=\"#ffa500\">0.250</font></td></tr>" + "</table>");
    // The error stored for this step is 0.9, yet the table reports no classifier because the model
    // record is an empty one.
    QCOMPARE(w.hoverTable(1), open + "<tr>   <th>50 bands</th>   <th></th></tr><tr>   <td><font "
                                     "color=\"red\"><b>No classifier</b></font></td></tr></table>");

    tabs->setCurrentIndex(2);
    const QString speedError = w.hoverTable(0);
    // 1000 / 2.5 ms gives 400 fps.
    QVERIFY(speedError.contains(rowHead + "Average frame rate</th>   <td><font color=\"#ffa500\">400.00 fps</font>"));
    QVERIFY2(
        speedError.endsWith(rowHead + "Dropped frames</th>   <td><font color=\"orange\">5</font></td></tr></table>"),
        qPrintable(speedError));
    QVERIFY(!speedError.contains(QStringLiteral("Raw wavelengths")));
}

// Covers what the panel does with a mouse position: finding the step near it, adapting the menu to
// the tab, and choosing the step's wavelengths.
void TestBenchmarkWidget::nearestPointMenuAndRange()
{
    VexaBenchmarkWidget w;
    w.resize(936, 568);
    loadTwoSteps(w, m_dir.filePath(QStringLiteral("two.dat")));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("plotTabWidget"));
    auto *speed = w.findChild<QCustomPlot *>(QStringLiteral("speedROIPlot"));
    // Pixel positions depend on the size of the axis rectangle, which is settled once the panel is
    // shown and the plot drawn; coordToPixel() is therefore called after both.
    speed->replot();
    const int at50 = int(speed->xAxis->coordToPixel(50));
    const int span = int(speed->xAxis->coordToPixel(50) - speed->xAxis->coordToPixel(20));
    // On this tab the horizontal distance decides, so the height of 10 is arbitrary. Two pixels
    // off still finds step 1; halfway to the neighbour at 20 bands finds none, which is reported
    // as -1.
    QCOMPARE(w.findNearestPoint(QPoint(at50 - 2, 10)), 1);
    QCOMPARE(w.findNearestPoint(QPoint(at50 - span / 2, 10)), -1);

    QMenu *menu = w.prepareContextMenu(QPoint(at50, 10));
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(texts, (QStringList{"Select wavelength range", "-", "Copy header to clipboard", "Copy data to clipboard",
                                 "Copy image to clipboard", "-", "Show ROI size", "Show legend"}));
    // One character per entry, separators skipped: 1 enabled, 0 disabled, h hidden. Hidden is
    // tested first, so a hidden entry reads h whatever its enabled state.
    auto enabled = [menu] {
        QString flags;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                flags += a->isVisible() ? (a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0')) : QLatin1Char('h');
        return flags;
    };
    // On the speed tab everything but "Show ROI size" is offered. The error tab also loses the two
    // text copies, and the speed/error tab loses those copies but gains "Show ROI size".
    QCOMPARE(enabled(), QStringLiteral("1111h1"));
    tabs->setCurrentIndex(1);
    // The same menu object is updated and returned again, which is why the lambda and the action
    // fetched below can keep using it.
    QCOMPARE(w.prepareContextMenu(QPoint(at50, 10)), menu);
    QCOMPARE(enabled(), QStringLiteral("1001h1"));
    tabs->setCurrentIndex(2);
    w.prepareContextMenu(QPoint(at50, 10));
    QCOMPARE(enabled(), QStringLiteral("100111"));

    // Choosing the wavelengths of a step: the raw range of a found classifier, else a refusal.
    tabs->setCurrentIndex(1);
    auto *errors = w.findChild<QCustomPlot *>(QStringLiteral("errorROIPlot"));
    errors->replot();
    QSignalSpy ranges(&w, &VexaBenchmarkWidget::selectBandSubsetFromWavelengths);
    QSignalSpy refusals(&w, &VexaBenchmarkWidget::displayError);
    QAction *select = menu->actions().first();
    const QPoint at20(int(errors->xAxis->coordToPixel(20)), 10);
    for (const QPoint &p :
         {at20, QPoint(int(errors->xAxis->coordToPixel(50)), 10), QPoint(int(errors->xAxis->coordToPixel(35)), 10)}) {
        // The action carries no position of its own: it works on the point for which the menu was
        // last prepared, so each trigger needs its own call before it. The three points are a
        // found classifier at 20 bands, a step without one at 50, and 35, which is midway between
        // steps.
        w.prepareContextMenu(p);
        select->trigger();
    }
    QCOMPARE(ranges.count(), 1);
    QCOMPARE(ranges[0][0].toDouble(), 400.125);
    QCOMPARE(ranges[0][1].toDouble(), 512.5);
    QCOMPARE(refusals.count(), 2);
    QCOMPARE(refusals[0][0].toString(), QStringLiteral("No classifier found"));
    QCOMPARE(refusals[1][0].toString(), QStringLiteral("Not close enough to a point"));

    // The speed/error tab measures in both axes.
    tabs->setCurrentIndex(2);
    auto *speedError = w.findChild<QCustomPlot *>(QStringLiteral("speedErrorPlot"));
    speedError->replot();
    // In this plot the error is the x value and the time the y value. The second check below moves
    // a quarter of the height down at the same x, so the vertical distance alone must rule the
    // point out.
    const QPoint onModel(int(speedError->xAxis->coordToPixel(0.25)), int(speedError->yAxis->coordToPixel(2.5)));
    QCOMPARE(w.findNearestPoint(onModel), 0);
    QCOMPARE(w.findNearestPoint(onModel + QPoint(0, speedError->axisRect()->height() / 4)), -1);
}

// Walks one panel through changes of camera, project, classifier and correction, and checks after
// each which controls can be used. The steps build on one another, so their order matters.
void TestBenchmarkWidget::controlsFollowCameraAndProject()
{
    VexaBenchmarkWidget w;
    auto enabled = [&w](const char *name) { return w.findChild<QWidget *>(QLatin1String(name))->isEnabled(); };
    auto *resample = w.findChild<QCheckBox *>(QStringLiteral("resampleCheck"));
    auto *model = w.findChild<QCheckBox *>(QStringLiteral("modelCheck"));
    // Without a camera only the frame, percentage and update-frequency controls can be used.
    for (const char *name : {"frameCountSpinBox", "droppedPercentage", "updateFrequencySpinBox"})
        QVERIFY2(enabled(name), name);
    for (const char *name : {"roiSizesEdit", "rawCheck", "resampleCheck", "modelCheck", "startButton"})
        QVERIFY2(!enabled(name), name);

    // A camera without resampling unchecks the box; the user's choice returns with one that resamples.
    SwitchCamera camera;
    w.setCamera(&camera);
    QVERIFY(enabled("rawCheck") && enabled("startButton") && !enabled("roiSizesEdit"));
    QVERIFY(!resample->isEnabled() && !resample->isChecked());
    camera.resampling = true;
    // The camera's flag changed while it was attached. Taking the camera away and setting it again
    // makes the panel look at its abilities anew.
    w.setCamera(nullptr);
    w.setCamera(&camera);
    QVERIFY(resample->isEnabled() && resample->isChecked());
    // The grid's bounds are the sensor's whole nanometres.
    QVERIFY(QMetaObject::invokeMethod(&w, "initializeCameraData"));
    QVERIFY(w.cameraDataReady());
    // The sensor's 398.7 to 1003.2 nm are rounded inwards to 399 and 1003. Rounding outwards or to
    // the nearest could allow a grid that starts or ends where the camera has no band.
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("resampleStart"))->minimum(), 399);
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("resampleStop"))->maximum(), 1003);

    // Models need a classifier or enough labelled data, and a correction that is ready (or none).
    VexaProject project(14);
    // A class alone, without images or a classifier, is not enough for the model pass.
    project.addClass(QStringLiteral("a"), Qt::red);
    w.setProject(&project);
    QVERIFY(!model->isEnabled() && !model->isChecked());
    auto *classifier = new VexaClassifier();
    // The classifier takes 50 bands while this camera has 3; the box is enabled all the same.
    classifier->inputBandCount = 50;
    project.classifier = classifier;
    // The classifier is assigned straight to the project's field, so the panel is told to look
    // again. The same goes for the camera's flag further down.
    w.updateControls();
    QVERIFY(model->isEnabled() && model->isChecked());
    camera.correctionReady = false;
    w.updateControls();
    QVERIFY(!model->isEnabled() && !model->isChecked());
    camera.correctionReady = true;
    w.updateControls();
    QVERIFY(model->isChecked());
    // Without ROI the model box may be checked, but no band search runs on windows of the sensor.
    QVERIFY(!enabled("modelStart"));
    // The project is declared after the panel and so is destroyed before it; the panel must let go
    // of it first.
    w.setProject(nullptr);
}

void TestBenchmarkWidget::overlappingRoiSizeLabels()
{
    // Two model steps of nearly the same error and time, and a third far from them.
    VexaBenchmarkResults r;
    r.xValues = {20, 50, 100};
    r.series[2].bandCounts = {20, 50, 100};
    r.series[2].frameTimes = {2.0, 2.0, 3.0};
    r.series[2].droppedFrames = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        BenchmarkModelRecord record;
        record.rawBandCount = int(r.xValues[i]);
        // Gives errors of 0.1, 0.101 and 0.4. Over an axis spanning at least 0.3 on a panel 936
        // pixels wide, the first two lie about 3 pixels apart at most, and their times are equal,
        // so their labels must collide.
        record.error = i == 2 ? 0.4f : 0.1f + 0.001f * i;
        r.models << record;
        r.errors << double(record.error);
    }
    const QString path = m_dir.filePath(QStringLiteral("labels.dat"));
    QString error;
    QVERIFY2(r.save(path, &error), qPrintable(error));
    VexaBenchmarkWidget w;
    w.resize(936, 568);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.loadData(path);
    w.findChild<QTabWidget *>(QStringLiteral("plotTabWidget"))->setCurrentIndex(2);
    auto *plot = w.findChild<QCustomPlot *>(QStringLiteral("speedErrorPlot"));
    plot->replot();
    QVERIFY(QMetaObject::invokeMethod(&w, "togglePlotROISize", Q_ARG(bool, true)));
    // Labels are picked by their layer, since the plot may hold other text items. They come in the
    // order of the steps, which the text "20" of the first one confirms.
    QVector<QCPItemText *> labels;
    for (int i = 0; i < plot->itemCount(); ++i)
        if (auto *label = qobject_cast<QCPItemText *>(plot->item(i)); label && label->layer()->name() == "ROISize")
            labels << label;
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels[0]->text(), QStringLiteral("20"));
    // The pair that overlaps ends up on opposite sides of its points; the lone label keeps its side.
    QCOMPARE(labels[0]->positionAlignment(), Qt::AlignRight | Qt::AlignBottom);
    QCOMPARE(labels[1]->positionAlignment(), Qt::AlignLeft | Qt::AlignBottom);
    QCOMPARE(labels[2]->positionAlignment(), Qt::AlignLeft | Qt::AlignBottom);
    QVERIFY(plot->property("ROISizeVisible").toBool());
    // A new sweep takes them away.
    w.beginResults({20}, 0, 0);
    // layer() returns null for a name it does not know, so this holds once the layer itself is
    // gone and not merely hidden.
    QVERIFY(!plot->layer(QStringLiteral("ROISize")));
}

void TestBenchmarkWidget::cameraData_data()
{
    QTest::addColumn<bool>("tells");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("ready");
    // The columns are: the camera can tell its wavelengths, its device answers when asked, and the
    // panel is expected to be ready.
    QTest::newRow("from the device") << true << true << true;
    // A camera that cannot tell its wavelengths keeps those of its header; its device is not asked.
    QTest::newRow("kept list") << false << false << true;
    QTest::newRow("device fails") << true << false << false;
}

// Checks that camera data counts as ready only with wavelengths at hand, and that a failure is
// reported once with the camera's own message.
void TestBenchmarkWidget::cameraData()
{
    QFETCH(bool, tells);
    QFETCH(bool, answers);
    QFETCH(bool, ready);
    SwitchCamera camera;
    camera.tellsWavelengths = tells;
    camera.deviceAnswers = answers;
    VexaBenchmarkWidget w;
    w.setCamera(&camera);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    // invokeMethod() returns whether the slot was found and called, not whether it succeeded; the
    // outcome is read from cameraDataReady().
    QVERIFY(QMetaObject::invokeMethod(&w, "initializeCameraData"));
    QCOMPARE(w.cameraDataReady(), ready);
    // The camera would still return its three wavelengths after a failed device call, but the
    // panel must not take them over.
    QCOMPARE(w.rawWavelengths().size(), ready ? 3 : 0);
    // The band range comes from the camera's band count and is known even in the row where the
    // wavelengths fail.
    QCOMPARE(w.rawBandRange().maximum, 3);
    QCOMPARE(errors.size(), ready ? 0 : 1);
    if (!ready)
        QCOMPARE(errors.first().first().toString(), QStringLiteral("Failed to get wavelengths: no table"));
}

QTEST_MAIN(TestBenchmarkWidget)
#include "tst_benchmarkwidget.moc"
