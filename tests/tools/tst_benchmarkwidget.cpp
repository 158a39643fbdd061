// The benchmark panel's result store and plots: points recorded during a sweep, marks of steps with too many
// dropped frames, the result file written beside the settings and dropped back onto a fresh panel, and the copies.
#include "tools/VexaBenchmarkPlots.h"
#include "tools/VexaBenchmarkWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

class TestBenchmarkWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordWriteAndReload();
    void loadRefusals();
    void roiSizes_data();
    void roiSizes();

private:
    QTemporaryDir m_dir;
};

namespace {

// A sweep over four band counts: raw pass complete, model pass with a failed search at the third step.
void recordSweep(VexaBenchmarkWidget &w)
{
    w.beginResults({20, 50, 100, 200}, 2.0, 2);
    w.setCurrentSeries(0);
    const double raw[4] = {2.1, 2.3, 2.6, 3.4};
    const int dropped[4] = {0, 1, 5, 0};
    for (int i = 0; i < 4; ++i)
        w.addDataPoint(raw[i], dropped[i]);
    w.setCurrentSeries(2);
    const float errors[4] = {0.3f, 0.12f, NAN, 0.05f};
    const double model[4] = {2.5, 3.0, NAN, 4.5};
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(errors[i])) {
            w.addClassifierInvalidPoint();
            w.addInvalidPoint();
        } else {
            w.addClassifierDataPoint(errors[i]);
            w.addDataPoint(model[i], 0);
        }
    }
}

} // namespace

void TestBenchmarkWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qApp->setProperty("iniPath", m_dir.filePath(QStringLiteral("settings/vexa.ini")));
}

void TestBenchmarkWidget::recordWriteAndReload()
{
    VexaBenchmarkWidget w;
    w.resize(936, 568);
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    recordSweep(w);
    const VexaBenchmarkResults &r = w.results();
    QCOMPARE(r.series[0].frameTimes.size(), 4);
    QCOMPARE(r.series[2].droppedFrames, QVector<int32_t>({0, 0, 10000, 0}));
    auto *speed = w.findChild<QCustomPlot *>(QStringLiteral("speedROIPlot"));
    auto *raw = dynamic_cast<BoolScatterGraph *>(speed->plottable(1));
    QVERIFY(raw);
    QCOMPARE(raw->name(), QStringLiteral("Raw calibrated"));
    QCOMPARE(raw->validity, QVector<bool>({true, true, false, true}));
    auto *speedError = w.findChild<QCustomPlot *>(QStringLiteral("speedErrorPlot"));
    auto *curve = dynamic_cast<BoolScatterCurve *>(speedError->plottable(1));
    QVERIFY(curve);
    QCOMPARE(curve->dataCount(), 4);
    QCOMPARE(curve->validity, QVector<bool>({true, true, false, true}));
    // Band axes keep a margin of the first band count (at most the span) on either side.
    QCOMPARE(speed->xAxis->range().lower, 0.0);
    QCOMPARE(speed->xAxis->range().upper, 220.0);
    QCOMPARE(speedError->xAxis->range().upper, 0.4);

    w.dumpData();
    QCOMPARE(errors.count(), 0);
    const QStringList files = QDir(m_dir.filePath(QStringLiteral("settings/benchmarks"))).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.dat$"))
                .match(files[0])
                .hasMatch());

    VexaBenchmarkWidget back;
    back.resize(936, 568);
    back.loadData(m_dir.filePath(QStringLiteral("settings/benchmarks/") + files[0]));
    QCOMPARE(back.results().dataText(), r.dataText());
    auto *backSpeed = back.findChild<QCustomPlot *>(QStringLiteral("speedROIPlot"));
    QCOMPARE(dynamic_cast<BoolScatterGraph *>(backSpeed->plottable(1))->validity, raw->validity);
    QCOMPARE(backSpeed->xAxis->range().upper, 220.0);

    back.copyDataToClipboard(false);
    QCOMPARE(QApplication::clipboard()->text(), r.dataText());
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("Exposure\t2\n\nRaw calibrated\n  Bands")));
    auto *tabs = back.findChild<QTabWidget *>(QStringLiteral("plotTabWidget"));
    tabs->setCurrentIndex(1);
    back.copyDataToClipboard(true);
    QCOMPARE(QApplication::clipboard()->text(), QString());

    // One picture per plot after the sweep.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    const char *names[3] = {"speed_roi", "error_roi", "speed_error"};
    for (int t = 0; t < 3; ++t) {
        tabs->setCurrentIndex(t);
        back.show();
        QVERIFY(QTest::qWaitForWindowExposed(&back));
        QCoreApplication::processEvents();
        QVERIFY(back.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/benchmark_panel_%1.png").arg(names[t])));
    }
}

void TestBenchmarkWidget::loadRefusals()
{
    VexaBenchmarkWidget w;
    QSignalSpy errors(&w, &VexaBenchmarkWidget::displayError);
    const QString bad = m_dir.filePath(QStringLiteral("bad.dat"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromHex("0BB1BB41000700"));
    f.close();
    w.loadData(bad);
    w.loadData(m_dir.filePath(QStringLiteral("missing.dat")));
    QCOMPARE(errors.count(), 2);
    QCOMPARE(errors[0][0].toString(), QStringLiteral("Invalid header version"));
    QVERIFY(errors[1][0].toString().startsWith(QStringLiteral("Failed to open dump file: ")));
}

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
    const int code = VexaBenchmarkWidget::parseRoiSizes(item, &got, {minimum, increment, 224}, &why);
    QCOMPARE(code, count < 0 ? -1 : 0);
    if (count >= 0)
        QCOMPARE(got, count);
    QCOMPARE(why, message);
}

QTEST_MAIN(TestBenchmarkWidget)
#include "tst_benchmarkwidget.moc"
