/*
 * Runs the segmentation actions on a small scene with prepared decisions and checks the log lines,
 * the label layer of the view and the state of the segmenter. A Python script writes the scene's
 * decisions and the expected object lists once; init() then builds a window and project for each
 * test and puts the decisions into the image cache. The tests call the slots directly and read the
 * outcome from the message spy and the view widget. Later tests cover separation strokes, the
 * background mask of compressed scans, switching to the objects layer and finding a point inside
 * an object.
 */
#include "images/VexaImageVantelor.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Width and height of the scene. They must agree with the decisions the script writes, and the
// tests also use W as the row stride of the object ids.
const int W = 23;
const int H = 17;

} // namespace

class TestSegmentAction : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void objectLinesEqualScipy_data();
    void objectLinesEqualScipy();
    void objectColoursFollowTheSeed();
    void refusedDecisions();
    void separationStrokes();
    void scanMaskReachesSegmenter();
    void smallSlots();
    void objectsLayer_data();
    void objectsLayer();
    void pointInObject_data();
    void pointInObject();

private:
    QStringList messages() const;
    VexaProject *project() const { return m_bench->project(); }

    QTemporaryDir m_dir;
    // Read once and put into the cache of each test's project; a test that needs other decisions
    // changes a copy.
    QImage m_decisions;
    // Expected object colours, with the table for seed 42 at index 0 and the one for seed 7 at
    // index 1.
    QList<QVector<QRgb>> m_colors;
    FakeWindow m_sink;
    VexaScriptedPrompts m_prompts;
    // Parent of the panel and the view, which are therefore not deleted on their own.
    std::unique_ptr<QWidget> m_root;
    VexaObjectWidget *m_panel = nullptr;
    VexaImageWidget *m_view = nullptr;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaObjectActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
};

// Prepares what does not change between tests: the script's output in m_dir, the decision image
// read from it and the two colour tables.
void TestSegmentAction::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/segment_log.py"), m_dir.path()});
    QVERIFY(py.waitForFinished(60000));
    // Shows the script's own error text when it fails, since everything after this needs its
    // files.
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    m_decisions = vexaReadDecisions(m_dir.filePath(QStringLiteral("decisions.raw")), W, H);
    QVERIFY(!m_decisions.isNull());
    // The toolkit's generator of this build is neither the C library's rand_r nor its rand, so the expected
    // colours come from the toolkit itself: what is checked is the seeding, the order of the three bytes and the
    // alphas.
    for (quint32 seed : {42u, 7u}) {
        // Each table starts from a fresh seed and has 255 entries, one for each object index from
        // 1 to 255. Object i is thus found at entry i - 1.
        qsrand(seed);
        QVector<QRgb> table;
        for (int i = 0; i < 255; ++i) {
            // Drawn in three statements because the order in which function arguments are
            // evaluated is not fixed, and the order red, green, blue is part of what is tested.
            const int r = qrand() & 0xff;
            const int g = qrand() & 0xff;
            const int b = qrand() & 0xff;
            table << qRgb(r, g, b);
        }
        m_colors << table;
    }
}

// Widgets get their object names before the workbench is built on their parent. The project is
// completed, with classifier, image and cached decisions, before the workbench receives it.
void TestSegmentAction::init()
{
    m_root = std::make_unique<QWidget>();
    m_panel = new VexaObjectWidget(m_root.get());
    m_panel->setObjectName(QStringLiteral("objectWidget"));
    m_view = new VexaImageWidget(m_root.get());
    m_view->setObjectName(QStringLiteral("imageWidget"));
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_actions = std::make_unique<VexaObjectActions>(*m_bench);
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);

    VexaProject *p = vexaSegmentedProject(&m_sink, m_dir.path(), {"bg", "fruit", "leaf"});
    // One colour for each of the three classes, in the same order.
    vexaGiveTrainedClassifier(p, {qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0)});
    p->segmenter->setMinObjectSize(3);
    // The scene has to be image 0, because the current image and the cache key below are set for
    // that index.
    QCOMPARE(p->addImage(QStringLiteral("scene")), 0);
    p->currentImage = 0;
    // With the decisions already in the cache, the expected objects depend on the script's picture
    // and not on what the classifier would decide.
    p->imageCache.insert(p->decisionKey(0, true), new VexaCacheItem(new QImage(m_decisions)), 1);
    // Two different values, so that the colour table shows which alpha went to the objects and
    // which to the background.
    p->foregroundAlpha = 200;
    p->backgroundAlpha = 40;
    m_bench->replaceProject(p);
    // The panel follows the project the window holds.
    QCOMPARE(m_panel->segmenter, p->segmenter);
}

// The actions and the spy refer to the workbench and go before it; the root widget with the panel
// and the view goes last.
void TestSegmentAction::cleanup()
{
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
}

QStringList TestSegmentAction::messages() const
{
    return vexaSpiedMessages(*m_log);
}

// The value is both the segmenter's mask setting and the number in the name of the expected log
// file.
void TestSegmentAction::objectLinesEqualScipy_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("each foreground") << 1;
    QTest::newRow("all foreground") << 2;
}

// Compares the log of one segmentation with the list worked out by the script, then checks that
// the view received the same objects.
void TestSegmentAction::objectLinesEqualScipy()
{
    QFETCH(int, mask);
    QFile f(m_dir.filePath(QStringLiteral("log%1.txt").arg(mask)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Entries are separated by the record separator character. There is one entry more than there
    // are objects, hence the count below.
    const QStringList expected = QString::fromUtf8(f.readAll()).split(QChar(0x1e));
    const int count = expected.size() - 1;
    project()->segmenter->objMask = mask;
    m_actions->setDisplayObjectList(true);
    QImage shown(W, H, QImage::Format_RGB32);
    shown.fill(Qt::gray);
    m_actions->actionSegment_triggered(shown);

    const QStringList log = messages();
    // Two lines come before the list: the object count and the timing. With 2 objects the list has
    // 3 entries and the log 5 lines, which is count + 3.
    QVERIFY2(log.size() == count + 3, qPrintable(log.join('|') + project()->segmenter->lastErrorMessage));
    QCOMPARE(log.at(0), QStringLiteral("<b>%1 objects found</b>").arg(count));
    // The time differs from run to run, so only the text around it is compared.
    QVERIFY(log.at(1).startsWith(QStringLiteral("<font color=\"cyan\">%1 objects segmented in ").arg(count)));
    QVERIFY(log.at(1).endsWith(QStringLiteral(" msec:</font>\n")));
    QCOMPARE(log.mid(2), expected);

    // The view shows the given picture under the object IDs, with their names and the label plane.
    QCOMPARE(m_view->labelLayer.size(), QSize(W, H));
    QCOMPARE(m_view->objectIdsWidth, W);
    // Counts pixels that belong to an object, as the comparison in the loop would also hold for
    // two planes full of zeros.
    int objectPixels = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The label plane stores the object id itself as the colour index, so both must agree
            // at each pixel.
            QCOMPARE(m_view->labelLayer.pixelIndex(x, y), m_view->objectIds[y * W + x]);
            objectPixels += m_view->objectIds[y * W + x] > 0;
        }
    QVERIFY(objectPixels > 0);
    QCOMPARE(m_panel->findChild<QLabel *>(QStringLiteral("lbStatus"))->text(), QString());

    // Without the list only the count is logged.
    m_log->clear();
    m_actions->setDisplayObjectList(false);
    m_actions->actionSegment_triggered(shown);
    QCOMPARE(messages(), QStringList{QStringLiteral("<b>%1 objects found</b>").arg(count)});
}

// Checks that the colours depend on the seed alone, and that object decisions use the segmenter's
// table instead.
void TestSegmentAction::objectColoursFollowTheSeed()
{
    QImage shown(W, H, QImage::Format_RGB32);
    // The second run must give the same colours as the first, which holds only if the generator is
    // seeded anew for each segmentation.
    for (int run = 0; run < 2; ++run) {
        m_actions->actionSegment_triggered(shown);
        const QVector<QRgb> table = m_view->labelLayer.colorTable();
        QCOMPARE(table.size(), 256);
        // Entry 0 is the background, black with the background alpha 40; the objects follow from
        // entry 1 with alpha 200.
        QCOMPARE(table[0], qRgba(0, 0, 0, 40));
        for (int i = 1; i < 256; ++i)
            QCOMPARE(table[i],
                     qRgba(qRed(m_colors[0][i - 1]), qGreen(m_colors[0][i - 1]), qBlue(m_colors[0][i - 1]), 200));
    }
    project()->randomSeed = 7;
    m_actions->actionSegment_triggered(shown);
    // One entry is enough to see the new seed at work: entry 5 is object 5 and so expected colour
    // 4. The mask leaves the alpha out.
    QCOMPARE(m_view->labelLayer.colorTable()[5] & 0xffffff, m_colors[1][4] & 0xffffff);

    // Object decisions take the segmenter's colour table and decision names.
    project()->segmenter->objDecOutput = VexaObjOutputDecisions;
    m_actions->actionSegment_triggered(shown);
    QCOMPARE(m_view->labelLayer.colorTable(), project()->segmenter->colorTable);
}

void TestSegmentAction::refusedDecisions()
{
    QImage shown(W, H, QImage::Format_RGB32);
    // With both classes turned off no decision counts as foreground. The segmenter refuses, the
    // error is the only message and the view gets no label layer.
    project()->setClassForeground(QStringLiteral("fruit"), false);
    project()->setClassForeground(QStringLiteral("leaf"), false);
    m_actions->actionSegment_triggered(shown);
    QCOMPARE(messages(), QStringList{QStringLiteral("<font color=\"red\"><b>Segmentation error: No decision flagged as "
                                                    "foreground. (-3520)</b></font>")});
    QVERIFY(m_view->labelLayer.isNull());

    // Nothing at all without a classifier.
    m_log->clear();
    delete project()->classifier;
    // Cleared after the delete so that the project does not keep a pointer to the deleted
    // classifier.
    project()->classifier = nullptr;
    m_actions->actionSegment_triggered(shown);
    QCOMPARE(m_log->count(), 0);
}

// Draws a stroke through an object and segments again with both separation settings, comparing
// each count with the one found without a stroke.
void TestSegmentAction::separationStrokes()
{
    QImage shown(W, H, QImage::Format_RGB32);
    m_actions->actionSegment_triggered(shown);
    const int whole = project()->segmenter->objectCount();
    // A line across the first object (columns 16 to 22, rows 1 to 16) at column 19.
    QImage strokes(W, H, QImage::Format_Indexed8);
    // The colour table must reach to index 1 before setPixel() can write that index into an
    // indexed image.
    strokes.setColorCount(2);
    strokes.fill(0);
    for (int y = 0; y < H; ++y)
        strokes.setPixel(19, y, 1);
    // Indexed by the separation setting, so slot 0 stays unused.
    int counts[3] = {};
    for (int sep : {1, 2}) {
        project()->segmenter->objSep = sep;
        // Set again for each setting, because the segmentation before it has replaced the strokes
        // in the label layer with objects.
        m_view->labelLayer = strokes;
        m_log->clear();
        m_actions->sepLabelsChanged();
        counts[sep] = project()->segmenter->objectCount();
        // value(0) gives an empty string when nothing was logged, so the comparison fails instead
        // of reading past the end.
        QCOMPARE(messages().value(0), QStringLiteral("<b>%1 objects found</b>").arg(counts[sep]));
        // The view keeps its picture and takes the objects as its label layer.
        QCOMPARE(m_view->labelLayer.pixelIndex(19, 8), 0);
    }
    // Setting 1 leaves the number of objects as it was, while setting 2 cuts the object at the
    // stroke and finds more.
    QCOMPARE(counts[1], whole);
    QVERIFY2(counts[2] > whole, qPrintable(QStringLiteral("%1 %2 %3").arg(whole).arg(counts[1]).arg(counts[2])));

    // No foreground: the warning box instead of a log line.
    project()->setClassForeground(QStringLiteral("fruit"), false);
    project()->setClassForeground(QStringLiteral("leaf"), false);
    m_log->clear();
    // The box waits for an answer, so one is queued before the slot runs.
    m_prompts.answer(int(QMessageBox::Ok));
    m_view->labelLayer = strokes;
    m_actions->sepLabelsChanged();
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("No foreground defined"));
    QCOMPARE(m_log->count(), 0);
}

// Checks that the background mask flag is on for a scan with a compression mask and off for the
// plain scene, for ordinary segmentation and, on the scan, for separation strokes too.
void TestSegmentAction::scanMaskReachesSegmenter()
{
    // A compressed scan of the system's own format beside the ENVI scene: its decisions mark the pixels outside
    // its mask with 255.
    auto *scan = new VexaImageVantelor(QStringLiteral("scan"));
    scan->formatId = 19;
    scan->width = W;
    scan->height = H;
    scan->compressionMask = new QImage(W, H, QImage::Format_Indexed8);
    scan->compressionMask->fill(1);
    QImage decisions = m_decisions.copy();
    for (int y = 0; y < H; ++y) {
        scan->compressionMask->setPixel(0, y, 0);
        decisions.setPixel(0, y, 255);
    }
    // These lists run in parallel by image index. The scan is appended by hand, so each of them
    // needs its entry to make index 1 valid.
    project()->images.append(scan);
    project()->imageTest.append(false);
    project()->imageInvalid.append(false);
    project()->imageCache.insert(project()->decisionKey(1, true), new VexaCacheItem(new QImage(decisions)), 1);

    // Static because a message handler is a plain function pointer: the lambda cannot capture and
    // can only reach a variable that outlives the call.
    static QStringList trace;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { trace << text; });
    QImage shown(W, H, QImage::Format_RGB32);
    QImage strokes(W, H, QImage::Format_Indexed8);
    strokes.fill(0);
    struct Run {
        int image;
        bool stroke;
        const char *line;
    };
    // The scene without a mask comes last, to show that the flag is turned off again after the two
    // runs with the scan.
    for (const Run &run : {Run{1, false, "wseg: bgMask true"}, Run{1, true, "wseplab: bgMask true"},
                           Run{0, false, "wseg: bgMask false"}}) {
        trace.clear();
        project()->currentImage = run.image;
        if (run.stroke) {
            m_view->labelLayer = strokes;
            m_actions->sepLabelsChanged();
        } else {
            m_actions->actionSegment_triggered(shown);
        }
        QCOMPARE(project()->segmenter->bgMask, run.image == 1);
        // The list is searched for a complete message equal to the line, so text around it would
        // not match.
        QVERIFY2(trace.contains(QLatin1String(run.line)), qPrintable(trace.join(QLatin1Char('|'))));
        QVERIFY(project()->segmenter->objectCount() > 0);
    }
    qInstallMessageHandler(previous);
}

// Calls three short slots one after another without clearing the log, so the single comparison at
// the end also checks the order of their messages.
void TestSegmentAction::smallSlots()
{
    m_actions->on_actionOptimizerForeignObjects_triggered(true);
    QCOMPARE(project()->trainingAlgorithm, 1);
    m_actions->on_actionOptimizerForeignObjects_triggered(false);
    QCOMPARE(project()->trainingAlgorithm, 0);
    VexaSegmenter live;
    // The slot gets the camera's segmenter through this callback, and the new size must arrive in
    // that object.
    m_actions->cameraSegmenter = [&live] { return &live; };
    m_actions->setMinimumObjectSizeTo(77);
    QCOMPARE(live.minObjSize, 77);
    QCOMPARE(messages(), (QStringList{
                             QStringLiteral("<font color=\"orange\"><b>Optimizer for unknown object detection "
                                            "enabled</b></font>"),
                             QStringLiteral("<font color=\"orange\"><b>Optimizer for unknown object detection "
                                            "disabled</b></font>"),
                             QStringLiteral("Minimum object size changed to 77 pixels"),
                         }));
}

// Each row gives a mode with the shown and previous layer, and what both should be after the
// panel's request. Where nothing is segmented, the layers stay as they were.
void TestSegmentAction::objectsLayer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("layerAfter");
    QTest::addColumn<int>("previousAfter");
    QTest::addColumn<bool>("segmented");
    // Layer 1 is shown and the previous one is not the objects layer 3, so the view moves to 3 and
    // remembers 1.
    QTest::newRow("labels shown") << 273 << 1 << 0 << 3 << 1 << true;
    // The rule looks at the previous layer: with objects shown it becomes the objects layer too.
    QTest::newRow("objects shown") << 273 << 3 << 1 << 3 << 3 << true;
    // Here 3 is already the previous layer, so the request changes nothing and no objects are
    // computed.
    QTest::newRow("objects shown before") << 273 << 1 << 3 << 1 << 3 << false;
    QTest::newRow("scan review") << 274 << 1 << 0 << 1 << 0 << false;
    QTest::newRow("camera scan view") << 290 << 3 << 1 << 3 << 1 << false;
}

// Runs three steps on the same view state: the panel's request, the "Objects" action twice, and a
// request whose redraw segments by itself. The first and the last depend on the mode, the
// "Objects" action does not.
void TestSegmentAction::objectsLayer()
{
    QFETCH(int, mode);
    QFETCH(int, layer);
    QFETCH(int, previous);
    QFETCH(int, layerAfter);
    QFETCH(int, previousAfter);
    QFETCH(bool, segmented);
    VexaViewActions views(*m_bench);
    views.modeWord = [mode] { return mode; };
    views.imageViewKind = 1;
    views.currentImageIndex = 0;
    QImage shown(W, H, QImage::Format_RGB32);
    shown.fill(Qt::darkGray);
    m_view->setImage(shown);
    m_actions->views = &views;
    // Counts segmentations by their count line, matched from start to end so that the timing line
    // is left out.
    auto found = [this] {
        return messages().filter(QRegularExpression(QStringLiteral("^<b>\\d+ objects found</b>$"))).size();
    };

    // The panel's request for objects.
    views.setLabelLayerShown(layer);
    // Set after the shown layer, so the value of the row stands whatever the setter does to it.
    views.previousLabelLayer = previous;
    m_actions->on_actionObjectsPerformAlways();
    QCOMPARE(views.labelLayerShown, layerAfter);
    QCOMPARE(views.previousLabelLayer, previousAfter);
    QCOMPARE(found(), segmented ? 1 : 0);
    if (segmented) {
        // The objects are drawn over the picture the view showed.
        QCOMPARE(m_view->labelLayer.colorCount(), 256);
        QCOMPARE(m_view->imageLayer.pixel(0, 0), shown.pixel(0, 0));
        QCOMPARE(m_view->objectIdsWidth, W);
    }

    // "Objects" switches to the layer once, keeping the layer it came from.
    views.setLabelLayerShown(1);
    views.previousLabelLayer = 0;
    m_log->clear();
    m_actions->on_actionObjects_triggered();
    QCOMPARE(views.labelLayerShown, 3);
    QCOMPARE(views.previousLabelLayer, 1);
    QCOMPARE(found(), 1);
    // The log is not cleared between the two calls. A count that is still 1 therefore means the
    // second call did not segment, and the previous layer is still 1 and not 3.
    m_actions->on_actionObjects_triggered();
    QCOMPARE(views.previousLabelLayer, 1);
    QCOMPARE(found(), 1);

    // A view that segments while it draws the layer is not followed by a second segmentation.
    const auto drawn = connect(m_bench.get(), &VexaWorkbench::actionUpdateRequested, this, [&] {
        if (views.labelLayerShown == 3)
            m_actions->actionSegment_triggered(shown);
    });
    m_log->clear();
    m_actions->on_actionObjectsPerformAlways();
    // The connected lambda refers to locals of this function, so the connection must end before
    // they go out of scope.
    disconnect(drawn);
    QCOMPARE(found(), mode == 273 ? 1 : 0);
    // Takes back the pointer to the local views object, which is destroyed on return while the
    // actions live on until cleanup().
    m_actions->views = nullptr;
}

// The widest run of the value 5 counts, and its middle is the answer. In the first row columns 2
// to 4 beat columns 6 to 7, which gives 3. For the equal runs 0 to 1 and 3 to 4 the first wins,
// and its middle 0.5 is rounded down to 0.
void TestSegmentAction::pointInObject_data()
{
    QTest::addColumn<QVector<int>>("row");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("column");
    QTest::newRow("middle of the run") << QVector<int>{0, 0, 5, 5, 5, 0, 5, 5} << 0 << 3;
    QTest::newRow("run to the last column") << QVector<int>{5, 0, 0, 0, 0, 5, 5, 5} << 0 << 6;
    QTest::newRow("first of equal runs") << QVector<int>{5, 5, 0, 5, 5} << 0 << 0;
    // Without the value in the row the result is -1 and the column keeps what the caller had in
    // it.
    QTest::newRow("none") << QVector<int>{1, 2, 3} << -1 << -7;
    QTest::newRow("no width") << QVector<int>{} << -1 << -7;
}

// The first row of the buffer is filled with 9, which none of the data rows contain, so reading
// the wrong row would find no 5 at all.
void TestSegmentAction::pointInObject()
{
    QFETCH(QVector<int>, row);
    QFETCH(int, result);
    QFETCH(int, column);
    // The row under test is the second of the buffer.
    QVector<int> buffer(row.size(), 9);
    buffer += row;
    // No column can be -7, so finding it afterwards proves that the function did not write to it.
    int col = -7;
    QCOMPARE(VexaObjectActions::getPointPositionInObjectForeground(buffer.constData(), row.size(), 2, 5, 1, &col),
             result);
    QCOMPARE(col, column);
}

QTEST_MAIN(TestSegmentAction)
#include "tst_segmentaction.moc"
