// The session panel's rules that the window tests cannot pin down case by case: the running-time text, the size
// box of a class, the colour table of the live regression image, and the recent-project list with the open
// project marked.

#include "acqcontrol/VexaRecorderVantelor.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcquisition.h"
#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "project/VexaProject.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"
#include "sessions/ui/VexaSessionDialogs.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "vexa_paths.h"

#include "sessions/testkit/VexaForeignLock.h"
#include "sessions/testkit/VexaOracles.h"
#include "sessions/testkit/VexaTestDatabase.h"
#include "sessions/testkit/VexaTestMariaDb.h"
#include "sessions/testkit/VexaTestProxy.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QSettings>
#include <QSqlQuery>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Builds session panels, projects, cameras and databases in temporary directories, drives them as
// the application would and checks what comes out. The static helpers of the panel are checked
// with tables of inputs and expected results. The live tests follow one path: set the
// application's iniPath property, set up the project and database, hand them to the panel, start
// through startLikeTheWindow, feed objects with objectFound, then read back the panel's accessors,
// its signals, the database or the files. The iniPath property is shared by the whole process, so
// a test that builds a panel points it at its own directory first.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// A segmenter deciding by rules: rule 1 "regression output" above t1 gives "mid"; rule 2 above t2 gives "high".
void setRules(VexaSegmenter &segmenter, float t1, bool enabled2, int kind2, float t2)
{
    // Type 2 is the setting under which the rules count as thresholds;
    // thresholdsNeedRulesOnTheOutput switches it to 1 and expects none.
    segmenter.objDecType = 2;
    // The default decision is the answer below the first threshold: with t1 = 4 and t2 = 7, a
    // value of 3 gives "low".
    segmenter.ruleDefDecName = QStringLiteral("low");
    segmenter.rule1.kind = VexaSegmenterRule::RegressionOutput;
    segmenter.rule1.realThreshold = t1;
    segmenter.rule1.decisionName = QStringLiteral("mid");
    // Only rule 2 has its enabled flag written here; rule 1 keeps the one it was constructed with.
    segmenter.rule2.enabled = enabled2;
    segmenter.rule2.kind = kind2;
    segmenter.rule2.realThreshold = t2;
    segmenter.rule2.decisionName = QStringLiteral("high");
}

// Starts a session on camera, which the window would start twice (to prepare, then for real).
bool startLikeTheWindow(VexaSessionWidget &panel, VexaAcquisition &camera)
{
    // A functor connected without a context object runs directly in the emitting code, so both
    // acquisition signals go out while sessionStarted is still being emitted.
    const QMetaObject::Connection starts = QObject::connect(&panel, &VexaSessionWidget::sessionStarted, [&camera]() {
        emit camera.acquisitionStarted();
        emit camera.acquisitionStarted();
    });
    panel.startSession();
    // The connection has to go after every start: a test that starts the same panel twice would
    // otherwise emit four signals the second time, and the lambda holds a reference to the
    // caller's camera.
    QObject::disconnect(starts);
    // The result is the panel's own state after the attempt, so a start that was refused or rolled
    // back comes out as false.
    return panel.isSessionStarted();
}

// Collects the first argument of each recorded call, which suits the error and message signals,
// whose text comes first.
QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &call : spy)
        list << call.at(0).toString();
    return list;
}

// The bars' values in key order.
QList<double> barValues(const QCPBars *bars)
{
    // QCustomPlot keeps the points of a bar chart sorted by key, so plain iteration gives key
    // order whatever order they were added in. A chart without points gives an empty list.
    QList<double> values;
    for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
        values << it->value;
    return values;
}

// Frames of 16-bit samples, band-interleaved by pixel, as the camera's plug-in reports them.
int uint16Frames(void *, int)
{
    // Two bytes a sample is what annotatedCubeOntoAFullDisk relies on when it sets a frame size of
    // 4 * 2 * 2.
    return VexaTypeUInt16;
}
int pixelInterleaved(void *, int)
{
    return VexaLayoutBIP;
}

} // namespace

// The recording panel as the session panel reaches it: by its slot and signal names. A capture records only when
// told to, as a camera that fails leaves the real panel without a recorded reference.
class RecordingPanel : public QObject {
    Q_OBJECT

public:
    // Switches between a capture that fails silently (false, the initial state) and one that
    // reports a recorded reference.
    bool records = false;
    // Counts requests of both kinds, whether or not a reference was recorded.
    int captures = 0;

signals:
    void darkReferenceRecorded();
    void whiteReferenceRecorded();

public slots:
    // Accepts the toggle without effect, so that switching the correction does not disturb the
    // capture count.
    void on_rbCorNonuniform_toggled(bool) {}
    void on_btDark1_clicked()
    {
        // Counted before the check on records, so a test can tell a capture that was requested and
        // failed from one that was never requested.
        ++captures;
        if (records)
            emit darkReferenceRecorded();
    }
    void on_btWhite1_clicked()
    {
        ++captures;
        if (records)
            emit whiteReferenceRecorded();
    }
};

// QtTest runs the private slots in the order of declaration and calls a slot once for each row of
// the slot of the same name ending in _data. There are no init or cleanup slots: each test builds
// its own fixture from locals, and their order of declaration decides what is destroyed first.
class TstSessionWidget : public QObject {
    Q_OBJECT

private slots:
    void runningTime_data()
    {
        // The type of a value must match its column exactly, hence the qint64 casts on plain
        // numbers in the rows.
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00:00.000");
        // 25 h are 90000000 ms; the remaining 61005 ms are 1 min, 1 s and 5 ms. The hours run on
        // past 24 instead of wrapping into days.
        QTest::newRow("past a day") << qint64(90061005) << QStringLiteral("25:01:01.005");
        // Two digits are the least width of the hours, not a limit: 360000000 ms needs three.
        QTest::newRow("100 hours") << qint64(100) * 3600000 << QStringLiteral("100:00:00.000");
        // Milliseconds are cut off and not rounded up: one more millisecond would make it
        // 00:01:00.000.
        QTest::newRow("just under a minute") << qint64(59999) << QStringLiteral("00:00:59.999");
    }
    void runningTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(VexaSessionWidget::runningTimeText(ms), text);
    }

    // The five expected numbers are minimum, lower quartile, median, upper quartile and maximum.
    void sizeBox_data()
    {
        QTest::addColumn<QVector<int>>("sizes");
        // This column type works only because of the Q_DECLARE_METATYPE at the top of the file.
        QTest::addColumn<std::vector<int>>("box");
        // Quartiles are medians of the values strictly between the ends and the median, else the end itself.
        QTest::newRow("three") << QVector<int>{30, 10, 20} << std::vector<int>{10, 10, 20, 30, 30};
        // The median is 30; only 20 lies strictly between 10 and 30, and only 40 between 30 and
        // 50, so these become the quartiles.
        QTest::newRow("five") << QVector<int>{50, 10, 40, 20, 30} << std::vector<int>{10, 20, 30, 40, 50};
        // The median (2 + 3) / 2 = 2.5 is cut to 2. Nothing lies strictly between 1 and 2, so the
        // lower quartile falls back to 1; between 2 and 6 lies 3.
        QTest::newRow("even count, truncated median") << QVector<int>{1, 2, 3, 6} << std::vector<int>{1, 1, 2, 3, 6};
        // The median 5 equals the minimum and nothing lies strictly between 5 and 9, so both
        // quartiles fall back to their ends, 5 and 9.
        QTest::newRow("ties at the ends") << QVector<int>{5, 5, 5, 9, 9} << std::vector<int>{5, 5, 5, 9, 9};
    }
    void sizeBox()
    {
        QFETCH(QVector<int>, sizes);
        QFETCH(std::vector<int>, box);
        // Some rows are unsorted, such as 30, 10, 20, so sizeBox may not rely on the order in
        // which the sizes come in.
        QCOMPARE(VexaSessionWidget::sizeBox(sizes), box);
    }

    void colourTableTakesTheProjectAlphas()
    {
        const QGradientStops stops{{0.0, QColor(0, 0, 255)}, {1.0, QColor(255, 0, 0)}};
        const QVector<QRgb> table = VexaSessionWidget::colorTableFromStops(stops, 200, 40);
        QCOMPARE(table.size(), 256);
        // Entry 0 is the background: black with the second alpha, 40, although the gradient starts
        // in blue. The other entries checked carry the first alpha, 200.
        QCOMPARE(table.at(0), qRgba(0, 0, 0, 40));
        QCOMPARE(qAlpha(table.at(1)), 200);
        QCOMPARE(qAlpha(table.at(255)), 200);
        // Only the dominant channel is compared at either end, which leaves the exact
        // interpolation of the gradient open.
        QVERIFY(qBlue(table.at(1)) > qRed(table.at(1)));
        QVERIFY(qRed(table.at(255)) > qBlue(table.at(255)));
    }

    void thresholdStops_data()
    {
        QTest::addColumn<float>("t1");
        QTest::addColumn<bool>("enabled2");
        QTest::addColumn<int>("kind2");
        QTest::addColumn<float>("t2");
        QTest::addColumn<QList<double>>("positions");
        // One letter for each position, in the same order, so that both can be walked with one
        // index.
        QTest::addColumn<QString>("colours");
        // This is 2^-52. Doubles near 0.4 are spaced 2^-54 apart and those near 0.7 2^-53, so
        // adding it gives a distinct neighbour in both places.
        const double e = 2.220446049250313e-16;
        const int reg = VexaSegmenterRule::RegressionOutput;
        // Range 0..10; colours: low L, mid M, high H.
        QTest::newRow("one rule") << 4.0f << false << reg << 7.0f << QList<double>{0, 0.4, 0.4 + e, 0.4 + e, 1}
                                  << "LLMMM";
        // On the range 0..10 the thresholds 4 and 7 fall at 0.4 and 0.7. Each area has one colour
        // at both of its ends: low 0..0.4, mid from just after 0.4 to 0.7, high from just after
        // 0.7 to 1.
        QTest::newRow("two rules") << 4.0f << true << reg << 7.0f << QList<double>{0, 0.4, 0.4 + e, 0.7, 0.7 + e, 1}
                                   << "LLMMHH";
        QTest::newRow("rule 2 disabled") << 4.0f << false << reg << 7.0f << QList<double>{0, 0.4, 0.4 + e, 0.4 + e, 1}
                                         << "LLMMM";
        // Here the 7 is an object size, not a regression output, so it has no place on the colour
        // scale and leaves only the stops of rule 1.
        QTest::newRow("rule 2 not on the output") << 4.0f << true << int(VexaSegmenterRule::SizeOf) << 7.0f
                                                  << QList<double>{0, 0.4, 0.4 + e, 0.4 + e, 1} << "LLMMM";
        // With both thresholds at 4 there is no room for a middle area; rule 2 is left out and the
        // upper part keeps the "mid" colour.
        QTest::newRow("t2 equal to t1") << 4.0f << true << reg << 4.0f << QList<double>{0, 0.4, 0.4 + e, 0.4 + e, 1}
                                        << "LLMMM";
        // A second threshold of 2 under the first of 4 adds no stop either; the result is that of
        // rule 1 alone.
        QTest::newRow("t2 below t1") << 4.0f << true << reg << 2.0f << QList<double>{0, 0.4, 0.4 + e, 0.4 + e, 1}
                                     << "LLMMM";
        // A threshold past the range keeps every stop inside 0..1.
        QTest::newRow("t1 above the range") << 12.0f << false << reg << 0.0f << QList<double>{0, 1, 1, 1, 1} << "LLMMM";
    }
    void thresholdStops()
    {
        QFETCH(float, t1);
        QFETCH(bool, enabled2);
        QFETCH(int, kind2);
        QFETCH(float, t2);
        QFETCH(QList<double>, positions);
        QFETCH(QString, colours);
        VexaSegmenter segmenter;
        setRules(segmenter, t1, enabled2, kind2, t2);
        // Every row has rule 1 on the regression output, the condition for asking for stops at
        // all, even where rule 2 does not take part.
        QVERIFY(VexaSessionWidget::hasRegressionThresholds(&segmenter));
        // Names and palette are parallel lists, in an order that differs from low, mid, high, so a
        // colour can only be right if it is looked up by the decision's name.
        const QStringList names{"high", "low", "mid"};
        const QVector<QColor> palette{Qt::red, Qt::blue, Qt::green};
        const QGradientStops stops = VexaSessionWidget::thresholdStops(segmenter, 0, 10, names, palette);
        // Has to come before the loop: a failed QCOMPARE leaves the function, which keeps the loop
        // from indexing past the end of positions or colours.
        QCOMPARE(stops.size(), positions.size());
        const QMap<QChar, QColor> letter{{'L', Qt::blue}, {'M', Qt::green}, {'H', Qt::red}};
        for (int i = 0; i < stops.size(); ++i) {
            // Exact: the step after a threshold must be a position of its own, not fuzzily the threshold's.
            QVERIFY2(stops.at(i).first == positions.at(i), qPrintable(QString::number(i)));
            QCOMPARE(stops.at(i).second, letter.value(colours.at(i)));
        }
        // With t1 = 12 on the range 0..10 the threshold is clamped to 1 and no step is left to
        // check, so that row stops here.
        if (positions.at(1) < 1) {
            // A plain comparison on purpose: QCOMPARE treats doubles this close as equal.
            QVERIFY(stops.at(2).first > stops.at(1).first);
            // Entry 1 lies between two blue stops and entry 255 at the last stop, so both must
            // come out as pure colours without blending across a threshold. The alpha of 255 makes
            // them comparable with QColor::rgba().
            const QVector<QRgb> table = VexaSessionWidget::colorTableFromStops(stops, 255, 0);
            QCOMPARE(table.at(1), QColor(Qt::blue).rgba());
            QCOMPARE(table.at(255), letter.value(colours.back()).rgba());
        }
    }

    void thresholdsNeedRulesOnTheOutput()
    {
        VexaSegmenter segmenter;
        setRules(segmenter, 4, false, 0, 0);
        // Each refusal breaks one condition at a time: first the decision type with a fitting rule
        // 1, then the kind of rule 1 with the fitting type.
        segmenter.objDecType = 1;
        QVERIFY(!VexaSessionWidget::hasRegressionThresholds(&segmenter));
        segmenter.objDecType = 2;
        segmenter.rule1.kind = VexaSegmenterRule::FractionOf;
        QVERIFY(!VexaSessionWidget::hasRegressionThresholds(&segmenter));
        // A null segmenter is a permitted argument and means no thresholds.
        QVERIFY(!VexaSessionWidget::hasRegressionThresholds(nullptr));
        // A decision that names no class is drawn gray rather than black, which is the background.
        segmenter.rule1.kind = VexaSegmenterRule::RegressionOutput;
        // The name list holds only "low", so the "mid" decision of rule 1, which colours the last
        // stop, finds no class.
        const QGradientStops stops = VexaSessionWidget::thresholdStops(segmenter, 0, 10, {"low"}, {Qt::blue});
        QCOMPARE(stops.back().second, QColor(Qt::gray));
    }

    void hoverDecision_data()
    {
        QTest::addColumn<bool>("enabled2");
        QTest::addColumn<int>("kind2");
        QTest::addColumn<float>("t2");
        // The raw regression value, not a position within 0..1 as in the stops.
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("decision");
        const int reg = VexaSegmenterRule::RegressionOutput, size = VexaSegmenterRule::SizeOf;
        // t1 = 4 throughout; a threshold itself is not above it.
        QTest::newRow("below t1") << true << reg << 7.0f << 3.0 << "low";
        // The comparison is strict: 4 is not above 4, so the default decision stands. The row at
        // t2 checks the same for 7.
        QTest::newRow("at t1") << true << reg << 7.0f << 4.0 << "low";
        // 5 is above 4 but not above 7, so rule 1 decides.
        QTest::newRow("between") << true << reg << 7.0f << 5.0 << "mid";
        QTest::newRow("at t2") << true << reg << 7.0f << 7.0 << "mid";
        QTest::newRow("above t2") << true << reg << 7.0f << 8.0 << "high";
        QTest::newRow("rule 2 disabled") << false << reg << 7.0f << 8.0 << "mid";
        // The value 8 would pass a threshold of 7, but rule 2 judges the size here and has no say
        // on the output.
        QTest::newRow("rule 2 not on the output") << true << size << 7.0f << 8.0 << "mid";
        // 8 is above both 4 and 2, yet "high" is not expected: a second threshold under the first
        // does not take over from rule 1.
        QTest::newRow("t2 below t1, above both") << true << reg << 2.0f << 8.0 << "mid";
        QTest::newRow("t2 below t1, between") << true << reg << 2.0f << 3.0 << "mid";
    }
    void hoverDecision()
    {
        QFETCH(bool, enabled2);
        QFETCH(int, kind2);
        QFETCH(float, t2);
        QFETCH(double, x);
        QFETCH(QString, decision);
        VexaSegmenter segmenter;
        setRules(segmenter, 4, enabled2, kind2, t2);
        QCOMPARE(VexaSessionWidget::thresholdDecision(segmenter, x), decision);
    }

    void classBarsCountTheObjectsOfEachClass()
    {
        QTemporaryDir dir;
        // Set before the panel is constructed, so that settings it reads through this property
        // come from the temporary directory and not from a user's own file.
        qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
        VexaProject project(14);
        // Class 0 is the project's "Unknown", never included; an excluded class gets no entry and no position.
        for (const char *name : {"apple", "pear", "leaf", "stone"})
            QCOMPARE(project.addClass(QLatin1String(name), Qt::gray), 0);
        // With "Unknown" at index 0, apple is 1, pear 2, leaf 3 and stone 4, so this excludes
        // pear.
        project.classIncluded[2] = false;
        VexaSessionWidget panel;
        VexaAcquisition camera;
        panel.setAcquisition(&camera);
        panel.setProject(&project, dir.filePath(QStringLiteral("p.vexa")));
        QVERIFY(startLikeTheWindow(panel, camera));
        // The project has no regressor, so the panel has to count classes instead of drawing
        // histograms.
        QVERIFY(!panel.isRegressionSession());
        // The camera's class index is the decision's, one below the project's class.
        for (int decision : {0, 2, 0, 0, 2, 0})
            panel.objectFound(0, decision, 40, 0, 0, 5, 5, {});
        // Decision 0 came four times and decision 2 twice, which is class 1 (apple) 4 and class 3
        // (leaf) 2. Stone is included without any object and still gets its entry.
        const QMap<int, VexaSessionClass> &classes = panel.sessionClasses();
        QCOMPARE(classes.keys(), (QList<int>{1, 3, 4}));
        const int counts[3] = {4, 2, 0};
        for (int i = 0; i < 3; ++i) {
            const VexaSessionClass &entry = classes.value(classes.keys().at(i));
            // Positions close the gap left by the excluded class: keys 1, 3 and 4 stand at 1, 2
            // and 3 on the axis.
            QCOMPARE(entry.position, i + 1);
            QCOMPARE(entry.count, counts[i]);
            // A class without objects has no bar at all, rather than a bar of height zero.
            QCOMPARE(barValues(entry.bars), counts[i] ? QList<double>{double(counts[i])} : QList<double>{});
            if (counts[i])
                QCOMPARE(entry.bars->data()->constBegin()->key, double(i + 1));
        }
        // Locals are destroyed in reverse order, the camera before the panel, so the session is
        // ended while both still exist.
        panel.stopSession();
    }

    void histogramCountsTheShownVariable()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("vexa.ini"));
        qApp->setProperty("iniPath", ini);
        // The temporary settings object is gone after this statement, but other QSettings objects
        // on the same file in this process see the value, so the panel finds a bin count of 10.
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("session/histogramBinCount"), 10);
        VexaProject project(14);
        QCOMPARE(project.addClass(QStringLiteral("background"), Qt::black), 0);
        // Any trained regressor of two variables; the panel only asks whether it is trained and its names. The
        // spectra leave a residual off their one latent variable, which an outlier stage needs to score them.
        const int B = 2;
        // Six samples of two bands and two variables; both arrays are stored sample by sample. The
        // same pointer goes to the project and to the regressor, and the test itself does not
        // delete it.
        auto *set = new VexaDataSet(false, 6, B, 2);
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < B; ++k) {
                // The first variable is j and the second 2j + 1, so they depend on each other
                // linearly and one latent variable can describe both.
                set->targets[j * 2 + k] = float(j * (k + 1) + k);
                // The second band of every odd sample is raised by 0.25. Sample 3 has targets 3
                // and 7 but data 3 and 7.25; this is what remains as residual.
                set->data[j * B + k] = set->targets[j * 2 + k] + (k == 1 ? 0.25f * float(j % 2) : 0.0f);
            }
        project.regData = set;
        project.regressor = new VexaRegressor();
        project.regressor->setTrainingSet(set);
        project.regressor->setRegVarList({QStringLiteral("sugar"), QStringLiteral("acid")});
        const int32_t bands[B] = {0, 1};
        // Training set, variable names and band selection are all in place before train is called.
        QCOMPARE(project.regressor->setBandSelection(B, bands), 0);
        QCOMPARE(project.regressor->train(0, 1), 0);
        VexaSessionWidget panel;
        VexaAcquisition camera;
        // Stand in for the choices of variable and range made outside the panel; index 1 is
        // "acid". Both are set before the session starts.
        panel.regressionVariable = []() { return 1; };
        panel.regressionRange = []() { return std::make_pair(0.0, 5.0); };
        panel.setAcquisition(&camera);
        panel.setProject(&project, dir.filePath(QStringLiteral("p.vexa")));
        QVERIFY(startLikeTheWindow(panel, camera));
        QVERIFY(panel.isRegressionSession());
        // Ten bins of 0.5 over 0 .. 5: the maximum lies at the end of the last bin, outside it, like the values
        // outside the range; only the shown variable (the second) is counted.
        for (float v : {0.2f, 0.3f, 3.5f, 4.99f, 5.0f, -0.1f, 5.5f, 0.5f})
            panel.objectFound(0, 0, 40, 0, 0, 5, 5, {9.0f, v});
        const QCPBars *shown = panel.sessionVariables().value(1).histogram;
        // Nine tenths of the bin width of 0.5, which leaves a small gap between neighbouring bars.
        QCOMPARE(shown->width(), 0.45);
        QList<double> keys;
        for (auto it = shown->data()->constBegin(); it != shown->data()->constEnd(); ++it)
            keys << it->key;
        // The keys are bin centres: the first bin, 0 to 0.5, is drawn at 0.25.
        QCOMPARE(keys, (QList<double>{0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 3.25, 3.75, 4.25, 4.75}));
        // 0.2 and 0.3 fall into bin 0; 0.5 is the lower edge of bin 1 and belongs to it; 3.5 / 0.5
        // = 7 gives bin 7; 4.99 falls into bin 9. The values 5.0, -0.1 and 5.5 are not counted.
        QCOMPARE(barValues(shown), (QList<double>{2, 1, 0, 0, 0, 0, 0, 1, 0, 1}));
        // The variable that is not shown has its ten bins too, all left at zero.
        QCOMPARE(barValues(panel.sessionVariables().value(0).histogram), QVector<double>(10, 0.0).toList());
        panel.stopSession();
    }

    // Stored passwords are bcrypt hashes, which take only a password's first 72 bytes: the dialogs that take a
    // user's password say so under the field, readable whole.
    void passwordDialogsTellWhatCounts()
    {
        VexaCreateUserDialog create;
        VexaSignInDialog signIn;
        // The casts give both addresses the one type that the initializer list needs.
        for (QDialog *dialog : {static_cast<QDialog *>(&create), static_cast<QDialog *>(&signIn)}) {
            dialog->show();
            // Visibility and geometry say something only once the window is shown and laid out.
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            auto *hint = dialog->findChild<QLabel *>(QStringLiteral("passwordHint"));
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
            QVERIFY(hint && field);
            QCOMPARE(hint->text(), QStringLiteral("Only the first 72 bytes of a password count"));
            QVERIFY(hint->isVisible());
            // geometry() is relative to the parent widget, so this comparison needs hint and field
            // to share a parent.
            QVERIFY(hint->geometry().top() >= field->geometry().bottom());
            // The label must be at least as wide as its text on a single line, otherwise part of
            // the hint would be cut off.
            QVERIFY(hint->width() >= hint->fontMetrics().horizontalAdvance(hint->text()));
            // Saving a pixmap does not create directories. The file is named after the window
            // title, so the two dialogs need different titles to keep both pictures.
            QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
            QVERIFY(dialog->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/password_%1.png")
                                            .arg(dialog->windowTitle().replace(QLatin1Char(' '), QLatin1Char('_')))));
        }
    }

    void onlyARecordedReferenceIsLogged()
    {
        QTemporaryDir dir;
        qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
        VexaPasswordCipher cipher(QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv"));
        VexaDatabaseSQLite db(QStringLiteral("main"), &cipher);
        db.setDatabaseName(dir.filePath(QStringLiteral("vexa.db")), dir.path());
        QCOMPARE(db.open(), 0);
        QCOMPARE(db.createTables(QString()), 0);
        // The order matters: the tables must exist before a user can be added, and the user before
        // the sign-in.
        QCOMPARE(db.addUser(QStringLiteral("op"), QStringLiteral("secret"), QStringLiteral("Operator")), 0);
        QCOMPARE(db.signIn(QStringLiteral("op"), QStringLiteral("secret")), 0);
        VexaSessionWidget panel;
        VexaAcquisition camera;
        RecordingPanel recording;
        panel.setDatabase(&db);
        panel.setAcquisition(&camera);
        panel.setRecCorWidget(&recording);
        // Reads the log over the database's own connection, looked up by name. The pattern leaves
        // out log lines about other events, and sorting by id gives the order of writing.
        auto logged = [&db]() {
            QSqlQuery q(QSqlDatabase::database(db.connectionName()));
            q.exec(QStringLiteral("SELECT message FROM log WHERE message LIKE 'captured%' ORDER BY id"));
            QStringList rows;
            while (q.next())
                rows << q.value(0).toString();
            return rows;
        };
        panel.captureDarkReference();
        // Shows that the request did reach the recording panel, so the empty log below comes from
        // the missing signal and not from a call that went nowhere.
        QCOMPARE(recording.captures, 1);
        QCOMPARE(logged(), QStringList());
        recording.records = true;
        panel.captureDarkReference();
        panel.captureWhiteReference();
        // Two rows and not three: the first, failed capture leaves no trace in the log, even after
        // later ones succeed.
        QCOMPARE(logged(), (QStringList{"captured dark reference", "captured white reference"}));
        // Without a camera the reference lines say nothing was captured.
        panel.setAcquisition(nullptr);
        auto *dark = panel.findChild<QLabel *>(QStringLiteral("darkReferenceStatusLabel"));
        QCOMPARE(dark->text(), QStringLiteral("No dark reference captured"));
        panel.setDatabase(nullptr);
    }

    void objectsWaitWhileTheDatabaseIsAway_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("session file locked by another process") << false;
        QTest::newRow("server killed and started again") << true;
    }

    // A database away for a while (another process holding the session file's lock, a server killed and started
    // again) neither holds up the live line nor costs objects: what is found meanwhile waits and is stored, in
    // order, once the database takes objects again, with one red line for the whole outage.
    void objectsWaitWhileTheDatabaseIsAway()
    {
        QFETCH(bool, server);
        QTemporaryDir dir;
        qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
        VexaPasswordCipher cipher(QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv"));
        // Declared before db, so that the database connection is destroyed before the server
        // object. It is started only in the server row.
        VexaTestMariaDb mariadb;
        std::unique_ptr<VexaDatabase> db;
        if (server) {
            VEXA_SKIP_WITHOUT_MARIADB();
            QString error;
            QVERIFY2(mariadb.start(&error), qPrintable(error));
        }
        // Port 0 asks for the file database, which the cast to VexaDatabaseSQLite further down
        // depends on.
        db = vexaTestDatabase(cipher, server ? mariadb.port() : 0, dir.path());
        QCOMPARE(db->open(), 0);
        QCOMPARE(db->createTables(QStringLiteral("vexa")), 0);
        QCOMPARE(db->addUser(QStringLiteral("op"), QStringLiteral("secret"), QStringLiteral("Operator")), 0);
        QCOMPARE(db->signIn(QStringLiteral("op"), QStringLiteral("secret")), 0);
        VexaProject project(14);
        QCOMPARE(project.addClass(QStringLiteral("apple"), Qt::red), 0);
        VexaSessionWidget panel;
        VexaAcquisition camera;
        panel.setAcquisition(&camera);
        panel.setProject(&project, dir.filePath(QStringLiteral("p.vexa")));
        panel.setDatabase(db.get());
        panel.findChild<QLineEdit *>(QStringLiteral("sessionNameEdit"))->setText(QStringLiteral("away"));
        // Both spies exist before the start, so an error raised while starting would count against
        // the single one allowed at the end.
        QSignalSpy errors(&panel, &VexaSessionWidget::displayError);
        QSignalSpy messages(&panel, &VexaSessionWidget::displayMessage);
        QVERIFY(startLikeTheWindow(panel, camera));
        // Asked for only after the start, as the file belongs to the session. The static cast is
        // valid only in the row without a server.
        const QString file = server ? QString() : static_cast<VexaDatabaseSQLite *>(db.get())->sessionFilePath();
        // Index and size of the stored objects in the order stored, read by the outside client.
        const auto stored = [&]() {
            QString out;
            // MariaDB sorts inside GROUP_CONCAT, while the SQLite query takes its rows from an
            // ordered subquery.
            if (server)
                mariadb.client(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(`index`, ':', size) ORDER BY id) FROM "
                                              "objects"),
                               &out, QStringLiteral("vexa"));
            else
                vexaRunSqlite3(file,
                               QStringLiteral("SELECT group_concat(`index` || ':' || size) FROM (SELECT * FROM "
                                              "objects ORDER BY id)"),
                               &out);
            // Removes the line end that the command-line client prints after the result.
            return out.trimmed();
        };
        // Sizes are 40 plus the object's index, so a lost, doubled or swapped object shows up in
        // the text of stored().
        panel.objectFound(0, 0, 41, 1, 1, 5, 5, {});
        panel.objectFound(0, 0, 42, 2, 2, 5, 5, {});
        // Waits instead of comparing at once, because objects need not be in the database yet when
        // objectFound returns. Both must be stored before the outage begins.
        QTRY_COMPARE(stored(), QStringLiteral("1:41,2:42"));
        {
            // The block bounds the outage in the file row: leaving it destroys the lock, which
            // frees the session file again.
            VexaForeignLock lock;
            QString error;
            if (server)
                mariadb.crash();
            else
                QVERIFY2(lock.lock(file, &error), qPrintable(error));
            for (int i = 3; i <= 5; ++i)
                panel.objectFound(0, 0, 40 + i, i, i, 5, 5, {});
            // The error must arrive before the restart or the end of the block; otherwise the
            // outage could be over before any write had failed.
            QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
            if (server)
                QVERIFY2(mariadb.restart(&error), qPrintable(error));
        }
        // The longer limit allows for the time until the store gets through again after the
        // outage.
        QTRY_COMPARE_WITH_TIMEOUT(stored(), QStringLiteral("1:41,2:42,3:43,4:44,5:45"), 20000);
        // Found right before the stop, so stopping must not drop an object that is still on its
        // way to the database.
        panel.objectFound(0, 0, 46, 6, 6, 5, 5, {});
        panel.stopSession();
        QTRY_COMPARE(stored(), QStringLiteral("1:41,2:42,3:43,4:44,5:45,6:46"));
        // Three objects were held back, yet the outage as a whole accounts for one error.
        QCOMPARE(errors.size(), 1);
        // Object 3 is the first one refused, so it is the one the error names.
        QVERIFY2(errors.at(0).at(0).toString().startsWith(QStringLiteral("Failed to store object 3: ")),
                 qPrintable(errors.at(0).at(0).toString()));
        // Keeps last() below from being called on an empty list. The count of 3 stands for the
        // objects 3, 4 and 5.
        QTRY_VERIFY(messages.size() >= 1);
        QVERIFY2(messages.last().at(0).toString().endsWith(QStringLiteral(": 3 held object(s) stored")),
                 qPrintable(messages.last().at(0).toString()));
        // The window's own connection, which the restart took while only the store wrote, serves the next start.
        panel.findChild<QLineEdit *>(QStringLiteral("sessionNameEdit"))->setText(QStringLiteral("again"));
        QVERIFY(startLikeTheWindow(panel, camera));
        // Still the one error of the outage: the second start added none.
        QCOMPARE(errors.size(), 1);
        panel.stopSession();
        panel.setDatabase(nullptr);
    }

    // A start whose commit the server never saw does not start: the panel stays stopped, the database keeps no
    // session id, and the objects found afterwards are not stored against a session the server does not have.
    // The next start, the server answering again, runs.
    void aStartThatDoesNotCommitDoesNotStart()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        QTemporaryDir dir;
        qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
        VexaPasswordCipher cipher(QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv"));
        VexaTestMariaDb mariadb;
        QString error;
        QVERIFY2(mariadb.start(&error), qPrintable(error));
        VexaTestProxy proxy;
        QVERIFY(proxy.start(mariadb.port()));
        // The database talks to the server through the proxy, while mariadb.client goes straight
        // to the server and so sees what really arrived there.
        std::unique_ptr<VexaDatabase> db = vexaTestDatabase(cipher, proxy.port(), dir.path());
        QCOMPARE(db->open(), 0);
        QCOMPARE(db->createTables(QStringLiteral("vexa")), 0);
        QCOMPARE(db->addUser(QStringLiteral("op"), QStringLiteral("secret"), QStringLiteral("Operator")), 0);
        QCOMPARE(db->signIn(QStringLiteral("op"), QStringLiteral("secret")), 0);
        VexaProject project(14);
        QCOMPARE(project.addClass(QStringLiteral("apple"), Qt::red), 0);
        VexaSessionWidget panel;
        VexaAcquisition camera;
        panel.setAcquisition(&camera);
        panel.setProject(&project, dir.filePath(QStringLiteral("p.vexa")));
        panel.setDatabase(db.get());
        panel.findChild<QLineEdit *>(QStringLiteral("sessionNameEdit"))->setText(QStringLiteral("lost"));
        QSignalSpy errors(&panel, &VexaSessionWidget::displayError);
        // Switched on only now, so that creating the tables, adding the user and signing in pass
        // through undisturbed.
        proxy.setMode(VexaTestProxy::LoseCommit);
        QVERIFY(!startLikeTheWindow(panel, camera));
        // -1 is the id of no session; a leftover id would let later objects refer to a session
        // that was never committed.
        QCOMPARE(db->sessionId(), -1);
        // Also makes sure that the list is not empty before first() is used on it.
        QVERIFY(texts(errors).contains(QStringLiteral("Failed to start session")));
        QVERIFY2(texts(errors).first().startsWith(QStringLiteral("Failed to commit transaction: -1: Database error: ")),
                 qPrintable(texts(errors).join(QLatin1Char('\n'))));
        // Reported although no session runs; it must not end up in the objects table.
        panel.objectFound(0, 0, 41, 1, 1, 5, 5, {});
        QString out;
        QVERIFY(
            mariadb.client(QStringLiteral("SELECT (SELECT COUNT(*) FROM sessions) + (SELECT COUNT(*) FROM objects)"),
                           &out, QStringLiteral("vexa")));
        QCOMPARE(out.trimmed(), QStringLiteral("0"));
        // Remembers the count instead of expecting a fixed number, since one failed start reports
        // more than one error. The next start must add none.
        const int failures = errors.size();
        QVERIFY(startLikeTheWindow(panel, camera));
        QVERIFY(db->sessionId() != -1);
        QCOMPARE(errors.size(), failures);
        panel.stopSession();
        panel.setDatabase(nullptr);
    }

    // A cube whose frame the disk refuses is not stored and leaves no data file open behind the error: with room
    // again the same Save writes it.
    void annotatedCubeOntoAFullDisk()
    {
        QTemporaryDir dir;
        qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
        VexaProject project(14);
        QCOMPARE(project.addClass(QStringLiteral("apple"), Qt::red), 0);
        project.dataDir = dir.path();
        VexaAcquisition camera;
        camera.width = 4;
        camera.bands = 2;
        // Four pixels, two bands and two bytes a sample make 16 bytes a frame.
        camera.frameSize = 4 * 2 * 2;
        camera.liveLines = 8;
        // One wavelength for each of the two bands.
        camera.wavelengths = new QVector<double>{500.0, 600.0};
        camera.pluginApi = new VexaAcqPluginApi;
        // The table holds untyped function pointers, so the signature of these functions must be
        // the one the caller casts back to; calling through another type is undefined.
        camera.pluginApi->entries[VexaAcqPluginApi::GetFrameDataType] = QFunctionPointer(&uint16Frames);
        camera.pluginApi->entries[VexaAcqPluginApi::GetFrameDataLayout] = QFunctionPointer(&pixelInterleaved);
        VexaRecorderVantelor recorder;
        // Must agree with the layout that pixelInterleaved reports for the camera.
        recorder.layout = VexaLayoutBIP;
        QCOMPARE(camera.setRecorder(&recorder), 0);
        VexaSessionWidget panel;
        // Answers every dialog with Accepted at once; a modal dialog would otherwise wait for a
        // user and block the test.
        panel.execDialog = [](QDialog &) { return int(QDialog::Accepted); };
        panel.setAcquisition(&camera);
        panel.setProject(&project, dir.filePath(QStringLiteral("p.vexa")));
        panel.findChild<QLineEdit *>(QStringLiteral("sessionNameEdit"))->setText(QStringLiteral("run1"));
        QVERIFY(startLikeTheWindow(panel, camera));
        panel.pauseSession();
        panel.annotate(QRect(1, 2, 3, 4));
        QCOMPARE(panel.annotations().size(), 1);
        QSignalSpy errors(&panel, &VexaSessionWidget::displayError);
        QDir data(dir.path());
        const QString part = data.filePath(QStringLiteral("run1_annotated_cube_1.vnf.part"));
        // On Linux /dev/full can be opened, but writes to it fail with "No space left on device".
        // Linked under the name of the partial file, it lets the opening succeed and the frame
        // fail.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), part));
        panel.saveAnnotatedCube();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Failed to create scan: -6102: Error writing full "
                                                               "frame. (No space left on device)"));
        // The annotation has to survive the failure, or there would be nothing left for the second
        // attempt to save.
        QCOMPARE(panel.annotations().size(), 1);
        QVERIFY(!recorder.dataFile);
        // exists() follows links and /dev/full itself exists, so false means that the link was
        // removed. Only then can the next attempt create a real file under this name.
        QVERIFY(!QFileInfo::exists(part));
        panel.saveAnnotatedCube();
        // The message shows the text of a second error if there is one; value() gives an empty
        // default when the index is out of range.
        QVERIFY2(errors.size() == 1, qPrintable(errors.value(1).value(0).toString()));
        // Unlike the failed attempt, a successful one uses up the annotations.
        QVERIFY(panel.annotations().isEmpty());
        QVERIFY(data.exists(QStringLiteral("run1_annotated_cube_1.hdr")));
        // Four lines of 16 bytes, 64 in all: the frames are stored at the full width of 4 pixels
        // although the rectangle covers 3.
        QCOMPARE(QFileInfo(data.filePath(QStringLiteral("run1_annotated_cube_1.vnf"))).size(), qint64(4 * 16));
        panel.stopSession();
    }

    void recentProjectsMarkTheOpenOne()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("vexa.ini"));
        qApp->setProperty("iniPath", ini);
        const QString a = dir.filePath(QStringLiteral("a.vexa")), b = dir.filePath(QStringLiteral("b.vexa"));
        // Both projects exist as empty files; their content plays no part in this test.
        for (const QString &path : {a, b}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The blank entry in the middle must be dropped, hence the two rows expected in the tree.
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("recentProjects"), QStringList{a, QString(), b});
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("logo"), QString());
        VexaSessionWidget panel;
        auto *tree = panel.findChild<QTreeWidget *>(QStringLiteral("projectTree"));
        QCOMPARE(tree->topLevelItemCount(), 2);
        // The same file under another spelling of its path is still the open project.
        panel.setProjectPath(dir.path() + QStringLiteral("/./b.vexa"));
        // The user role of an item carries the mark of the open project, which the delegate turns
        // into a colour.
        QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toBool(), false);
        QCOMPARE(tree->topLevelItem(1)->data(0, Qt::UserRole).toBool(), true);
        QStyleOptionViewItem option;
        // The cast gives null if the tree uses another delegate, so it is checked before use.
        auto *delegate = qobject_cast<VexaSessionProjectItemDelegate *>(tree->itemDelegate());
        QVERIFY(delegate);
        // Fills the style option for row 1, the open project, without painting anything, so the
        // colour can be read directly.
        delegate->initStyleOption(&option, tree->model()->index(1, 0));
        QCOMPARE(option.palette.color(QPalette::Text), QColor(Qt::cyan));
        panel.setProjectPath(a);
        // The mark moves with the open project: setting the new one also clears the old one.
        QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toBool(), true);
        QCOMPARE(tree->topLevelItem(1)->data(0, Qt::UserRole).toBool(), false);
        // Without a camera nothing can start, and a start asked for from outside is refused with a reason.
        QSignalSpy errors(&panel, &VexaSessionWidget::displayError);
        QSignalSpy started(&panel, &VexaSessionWidget::sessionStarted);
        // The refusal shows in three ways: no start signal, exactly one error, and a panel that
        // stays stopped.
        panel.startSession();
        QCOMPARE(started.count(), 0);
        QCOMPARE(errors.count(), 1);
        QVERIFY(!panel.isSessionStarted());
    }
};

// Creates the QApplication that the widgets need and runs the test class. The moc file is included
// below because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TstSessionWidget)
#include "tst_sessionwidget.moc"
