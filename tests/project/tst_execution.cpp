// Project-level training on ENVI scenes written by GDAL, the decision pictures of the trained classifier and their
// cache keys, the out-of-device-memory fallback, and the confusion matrices against scikit-learn.

#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaRegressor.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <limits>
#include <memory>

namespace {

const int kEnvi = 14;

// Class c painted over rows first .. first + rows - 1 of its ten columns.
void paint(QImage &labels, int c, int firstRow, int rows)
{
    // Class 2 covers columns 10 to 19. scanLine does no range check in the x direction, so c must
    // stay within 1 to 3 and the rows within the 20 of blank().
    for (int y = firstRow; y < firstRow + rows; ++y)
        for (int x = (c - 1) * 10; x < c * 10; ++x)
            labels.scanLine(y)[x] = uchar(c);
}

// Index 0 marks an unlabelled pixel and index c stands for class number c - 1. The fill is needed
// because a new QImage holds uninitialised memory.
QImage blank()
{
    QImage labels(30, 20, QImage::Format_Indexed8);
    labels.fill(0);
    return labels;
}

// The pixel matrix of a cube built pixel by pixel from its samples, independent of the project's upload.
vx::Array pixelsByHand(const VexaSpectralCube &cube)
{
    // The widening to size_t comes first, so the product of width, lines and bands is not formed
    // in int.
    std::vector<float> m(size_t(cube.width) * cube.lines * cube.bands);
    QVector<double> spectrum(cube.bands);
    for (int y = 0; y < cube.lines; ++y)
        for (int x = 0; x < cube.width; ++x) {
            // The bands of one pixel lie next to each other and pixels follow row by row. With 30
            // columns and 5 bands, pixel (3, 10) starts at (10 * 30 + 3) * 5 = 1515.
            cube.spectrum(x, y, spectrum);
            for (int b = 0; b < cube.bands; ++b)
                m[(size_t(y) * cube.width + x) * cube.bands + b] = float(spectrum[b]);
        }
    // The first dimension is the band and the second the pixel, so each column of the matrix is
    // one spectrum.
    return vx::Array(vx::Dims(cube.bands, int64_t(cube.width) * cube.lines), m.data());
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and that order matters here.
// initTestCase trains the classifier that the decision, cache, memory, confusion and regression
// picture tests then share through m_project. These tests put back settings such as rotation, test
// flag and foreground where a later one would be disturbed. The refused training, the invalid
// samples, the foreground flags and the checkerboard build projects of their own.
class TestExecution : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void trainedDecisionsEqualExecuteAndDecide();
    void decisionCacheKeys();
    void refusedTrainingKeepsTheClassifier();
    void invalidSamplesNote_data();
    void invalidSamplesNote();
    void foregroundDecisionFlags();
    void outOfDeviceMemoryFallsBackToBip();
    void confusionMatricesEqualSklearn();
    void regressionColourIndices();
    void regressionPictureOfTheCurrentImage();
    void checkerboardDecisionsAsInDoublePrecision();

private:
    // Members are destroyed in reverse order, so the project goes first, while the window it
    // points to and the directory it reads from still exist.
    QTemporaryDir m_dir;
    FakeWindow m_window;
    std::unique_ptr<VexaProject> m_project;
};

// Builds the shared project: a script writes the scenes, scenes 0 and 1 are labelled, and a
// classifier is trained on them. Scene 2 is added without labels, so that later tests can use it
// as held-out data.
void TestExecution::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/training_scenes.py"), m_dir.path()});
    // This is also false when the interpreter cannot be started, so a missing python3 stops the
    // test here and not at the exit code.
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());

    m_project.reset(new VexaProject(kEnvi, &m_window));
    VexaProject &p = *m_project;
    p.dataDir = m_dir.path();
    p.trainingAlgorithm = 2;
    // addClass answers 0 on success, while addImage below answers the index of the new image,
    // hence the different expected values.
    for (const char *c : {"A", "B", "C"})
        QCOMPARE(p.addClass(c, VexaProject::defaultClassColor(p.classNames.size(), 255)), 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(p.addImage(QStringLiteral("scene%1").arg(i)), i);
    // Scene 0 gets its labels in rows 0 to 3 and scene 1 in rows 4 to 7, so each class has 4 * 10
    // = 40 pixels per scene.
    for (int i = 0; i < 2; ++i) {
        QImage labels = blank();
        for (int c = 1; c <= 3; ++c)
            paint(labels, c, i * 4, 4);
        p.setImageLabelImage(i, labels);
        // The cube of the image is made current before its data set is updated. The other tests
        // that label an image keep the same order.
        QVERIFY(p.loadCurrentCube(i));
        p.updateImageDataSet(i, labels);
    }
    // Two scenes with three classes of 40 pixels each give 2 * 3 * 40 = 240.
    QCOMPARE(p.sampleCount, 240);
    // A spy records only what is emitted after it was made, so it has to exist before the training
    // starts.
    QSignalSpy messages(&p, &VexaProject::displayMessage);
    QVERIFY(p.trainClassifier(false));
    QVERIFY(p.classifier);
    // The first training is round 1, and the cache keys in the later tests contain it as "clf1".
    QCOMPARE(p.classifier->trainingRound, 1);
    QCOMPARE(p.classifier->classNames, (QStringList{"A", "B", "C"}));
    QCOMPARE(p.classifier->decisionColors.size(), 256);
    QCOMPARE(messages.at(0).first().toString(),
             QStringLiteral("Training data sample size: 240 samples, 5 bands : [0: 'A' 80] [1: 'B' 80] [2: 'C' 80]"));
    QCOMPARE(messages.at(1).first().toString(),
             QStringLiteral("<font color=\"cyan\"><b>Training classifier #1 :</b> training set size 240 samples, "
                            "</font>0 invalid"));
    QVERIFY(p.segmenter);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

// Compares the project's whole path from image to decision picture with the classifier called
// directly on a matrix made by pixelsByHand. An error in the project's upload, such as swapped
// rows or bands, would show as different decisions.
void TestExecution::trainedDecisionsEqualExecuteAndDecide()
{
    VexaProject &p = *m_project;
    QImage *cached = p.decisionImage(2);
    QVERIFY(cached);
    // The pointer belongs to the project's cache, so the test keeps its own QImage, which stays
    // valid whatever happens to the cache entry.
    const QImage decisions = *cached;
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));

    // This cube is loaded past the project's cache and belongs to the test, so nothing the project
    // did to its own cube can affect the expected picture.
    std::unique_ptr<VexaSpectralCube> cube(p.image(2)->loadCube(p.dataDir));
    QVERIFY(cube);
    const vx::Array soft = p.classifier->execute(cube.get(), pixelsByHand(*cube));
    std::unique_ptr<QImage> expected(p.classifier->decide(p.image(2), "x", cube.get(), soft));
    // The classifier was called directly and not through the project, so the test sets the device
    // itself before it goes on.
    vx::setBackendDevice(0x10000);
    QCOMPARE(decisions.size(), expected->size());
    // Only the 30 pixels of a row are compared. QImage aligns rows to 4 bytes, so each row has 32
    // bytes and the last two have no defined content.
    for (int y = 0; y < decisions.height(); ++y)
        QVERIFY(std::memcmp(decisions.constScanLine(y), expected->constScanLine(y), 30) == 0);
    // Clean spectra of a held-out scene: every column third gets its class.
    QCOMPARE(int(decisions.constScanLine(10)[3]), 0);
    // Column 13 lies in the block of columns 10 to 19, which belongs to B, and B has decision
    // index 1.
    QCOMPARE(int(decisions.constScanLine(10)[13]), 1);
    QCOMPARE(int(decisions.constScanLine(10)[23]), 2);
}

// Two pictures are cached per image: the one for display, turned with the image, under "dec", and
// the unturned one under "not-rot-dec". The key of the second also holds the operating point. The
// test follows both through creation, reuse and removal.
void TestExecution::decisionCacheKeys()
{
    VexaProject &p = *m_project;
    // A negative operating point is raised to 0, so that the number read into op is the one that
    // appears in the key.
    p.classifier->roc->current = qMax(0, p.classifier->roc->current);
    const int op = p.classifier->roc->current;
    p.image(1)->rotation = 90;
    p.currentImage = 1;
    // Clearing the flag makes the project produce the picture for image 1 and not answer with what
    // it showed before.
    p.decisionsValid = false;
    QImage *turned = p.currentDecisionImage();
    QVERIFY(turned);
    // A scene of 30 x 20 turned by 90 degrees is 20 wide and 30 high.
    QCOMPARE(turned->size(), QSize(20, 30));
    QVERIFY(p.imageCache.contains("scene1/clf1/dec"));
    QVERIFY(p.decisionImage(1));
    QVERIFY(p.imageCache.contains(QStringLiteral("scene1/clf1-op%1/not-rot-dec").arg(op)));

    // Served from the cache: the cube is not loaded again.
    p.imageCache.remove("scene1");
    // The same pointer must come back, and the cube removed just before must stay out of the
    // cache. A new computation would have had to load it again.
    QCOMPARE(p.currentDecisionImage(), turned);
    QVERIFY(!p.imageCache.contains("scene1"));

    // Both kinds of picture have to go, since either one left behind would show outdated
    // decisions.
    p.invalidateDecisionCache();
    QVERIFY(!p.imageCache.contains("scene1/clf1/dec"));
    QVERIFY(!p.imageCache.contains(QStringLiteral("scene1/clf1-op%1/not-rot-dec").arg(op)));
    QVERIFY(p.currentDecisionImage());
    p.dropDecisionCache(1);
    QVERIFY(!p.imageCache.contains("scene1/clf1/dec"));
    // The later tests read scene pixels by unturned coordinates, so the rotation is taken back and
    // the picture marked as outdated.
    p.image(1)->rotation = 0;
    p.decisionsValid = false;
}

void TestExecution::refusedTrainingKeepsTheClassifier()
{
    // One class short of 50 samples refuses the whole training; a training that fails keeps the installed
    // classifier too.
    QImage labels = blank();
    // Five rows of ten columns give exactly 50 samples, the smallest number that is still
    // accepted.
    paint(labels, 1, 0, 5);
    paint(labels, 2, 0, 5);
    // Nine pixels of C bring the total to 50 + 50 + 9 = 109 and leave C as the only class that is
    // too small.
    for (int x = 20; x < 29; ++x)
        labels.scanLine(0)[x] = 3;
    // The test uses a second project on the same scenes, so the classifier trained in initTestCase
    // is not touched.
    VexaProject q(kEnvi, &m_window);
    q.dataDir = m_project->dataDir;
    for (const char *c : {"A", "B", "C"})
        q.addClass(c, Qt::red);
    QCOMPARE(q.addImage("scene0"), 0);
    q.setImageLabelImage(0, labels);
    QVERIFY(q.loadCurrentCube(0));
    q.updateImageDataSet(0, labels);
    auto *installed = new VexaClassifier(&q);
    // Round 5 is a mark: a training that replaced the classifier or counted up before failing
    // would change it.
    installed->trainingRound = 5;
    q.classifier = installed;
    QSignalSpy messages(&q, &VexaProject::displayMessage);
    QVERIFY(!q.trainClassifier(false));
    QCOMPARE(q.classifier, installed);
    // A single message shows that the refusal comes right after the sample count, before the
    // "Training classifier" message is sent.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().first().toString(),
             QStringLiteral("Training data sample size: 109 samples, 5 bands : [0: 'A' 50] [1: 'B' 50]"
                            "<a href=\"#fewsamples\"><font color=\"red\"><b> [2: 'C' 9]</b></font></a>"));

    // Without C both remaining classes have their 50 samples, so the count check passes and the
    // failure now comes from the unknown algorithm 7.
    q.setClassIncluded("C", false);
    q.trainingAlgorithm = 7;
    messages.clear();
    QVERIFY(!q.trainClassifier(false));
    QCOMPARE(q.classifier, installed);
    QCOMPARE(q.classifier->trainingRound, 5);
    QCOMPARE(messages.last().first().toString(), QStringLiteral("<font color=\"red\"><b>Error 0: </b></font>"));
}

// Of 200 samples, 2, 10 and 12 are 1, 5 and 6 percent. The first two rows sit exactly on the
// limits, which shows that 1 percent is still plain and 5 percent still yellow.
void TestExecution::invalidSamplesNote_data()
{
    QTest::addColumn<int>("invalid");
    QTest::addColumn<QString>("note");
    QTest::newRow("1 percent is plain") << 2 << "2 invalid";
    QTest::newRow("5 percent is yellow") << 10
                                         << "<a href=\"#invalid1\"><font color=\"yellow\"><b>10 invalid</b></font></a>";
    QTest::newRow("6 percent is red") << 12 << "<a href=\"#invalid5\"><font color=\"red\"><b>12 invalid</b></font></a>";
}

void TestExecution::invalidSamplesNote()
{
    // 200 labelled samples, 100 per class, of which the first `invalid` of A hold a band above the limit.
    QFETCH(int, invalid);
    QFETCH(QString, note);
    // The project gets no window and no files. Image, band selection and data set are put together
    // by hand, which is enough for the messages sent before the training fails.
    VexaProject p(kEnvi);
    p.addClass("A", Qt::red);
    p.addClass("B", Qt::green);
    auto *img = new VexaImage(QStringLiteral("img"));
    // images, imageTest and imageInvalid are parallel lists with one entry per image, so an image
    // added by hand needs an entry in all three.
    p.images.append(img);
    p.imageTest.append(false);
    p.imageInvalid.append(false);
    p.bandCount = 3;
    p.bandSelection = new QVector<bool>(3, true);
    auto *set = new VexaDataSet(true, 200, 3, 0);
    set->classNames = QStringList{"A", "B"};
    set->classes = 2;
    set->setSamplesPerClass(new int[2]{100, 100});
    // s / 100 is 0 for samples 0 to 99 and 1 for 100 to 199. The samples are stored with 3 values
    // each, so s * 3 + 1 is the middle band, and 5000 there exceeds the limit of 4000 set below.
    for (int s = 0; s < 200; ++s) {
        set->labels[s] = uchar(s / 100);
        set->data[s * 3 + 1] = s < invalid ? 5000.0f : 10.0f;
    }
    p.imageDataSets.insert("img", set);
    // The total is kept apart from the data sets, so a set inserted directly has to be added to it
    // by hand.
    p.sampleCount = 200;
    p.setMaxValidValue(true, 4000.0f);
    p.trainingAlgorithm = 7; // no such algorithm: the training fails at once, after the messages asked for
    QSignalSpy messages(&p, &VexaProject::displayMessage);
    QVERIFY(!p.trainClassifier(false));
    // The sample sizes come first, the note on invalid samples second and the error of the failed
    // training last.
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(1).first().toString(),
             QStringLiteral("<font color=\"cyan\"><b>Training classifier #1 :</b> training set size 200 samples, "
                            "</font>") +
                 note);
}

// Checks which decisions count as foreground and the early exits of the regression, none of which
// needs a cube or a trained model.
void TestExecution::foregroundDecisionFlags()
{
    VexaProject p(kEnvi);
    p.addClass("good", Qt::green);
    p.addClass("bad", Qt::red);
    p.classifier = new VexaClassifier(&p);
    p.classifier->classNames = QStringList{"good", "bad"};
    p.classifier->rejectUnseen = true;
    p.regressor = new VexaRegressor(&p);
    p.setClassForeground("bad", true);
    // There is one flag per class in classifier order and a last one for unknown pixels, which are
    // decision 2 when there are two classes.
    QCOMPARE(p.foregroundDecisionFlags(), (QVector<uint8_t>{0, 1, 0}));
    // Both or neither foreground: no regression picture, before any cube is asked for.
    p.setClassForeground("good", true);
    QVERIFY(!p.regressionImage(0, 0.0f, 1.0f));
    p.setClassForeground("good", false);
    p.setClassForeground("bad", false);
    QVERIFY(!p.regressionImage(0, 0.0f, 1.0f));
    // Without a cube and without an earlier result for this pair, nothing can be computed, and the
    // call answers -1.
    QCOMPARE(p.executeRegressorOnCube(0, 0, nullptr), -1);
    // Image 0 with key 2 is entered as if it had just been computed. The next call then succeeds
    // with a null cube, which proves that it returns before using the cube.
    p.regOutputImage = 0;
    p.regOutputKey = 2;
    // The pair computed last is not computed again.
    QCOMPARE(p.executeRegressorOnCube(0, 2, nullptr), 0);
}

// Follows one request through failure and recovery: the first execution runs out of memory, the
// cube is re-arranged from line to pixel interleaving, and the second attempt fails as well. The
// request after that succeeds with the converted cube.
void TestExecution::outOfDeviceMemoryFallsBackToBip()
{
    VexaProject &p = *m_project;
    p.currentImage = 0;
    p.decisionsValid = false;
    // The cache is emptied so that the cube is read from disk again and starts in its
    // line-interleaved layout.
    p.imageCache.clear();
    p.currentCube = nullptr;
    VexaSpectralCube *cube = p.loadCurrentCube(0);
    QVERIFY(cube);
    QCOMPARE(cube->layout, int(VexaLayoutBIL));
    QSignalSpy messages(&p, &VexaProject::displayMessage);
    QSignalSpy progress(&p, &VexaProject::progressChanged);
    // With 0 the very next device allocation fails, and so do the later ones until -1 turns the
    // failures off. The reset has to come before the next request.
    vx::failAllocationAfter(0);
    QVERIFY(!p.currentDecisionImage());
    vx::failAllocationAfter(-1);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    // The first message announces the second attempt and the second reports that it failed too, so
    // the request gives up after one retry.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(
        messages.at(0).first().toString(),
        QStringLiteral("<font color=\"yellow\">Out of device memory when executing on the cube. Re-trying...</font>"));
    QCOMPARE(messages.at(1).first().toString(),
             QStringLiteral("<font color=\"red\">Out of device memory when re-arranging the cube.</font>"));
    // The progress starts at 10 and is brought to 100 even though the request fails, so no
    // unfinished progress is left on display.
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.at(0).at(1).toInt(), 10);
    QCOMPARE(progress.at(1).at(1).toInt(), 100);
    QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("Re-arranging cube..."));
    // The flag has to stay false, or the next request would take a missing picture for a current
    // one.
    QVERIFY(!p.decisionsValid);
    // The cube was converted in place: the object is the same, but its layout is now
    // pixel-interleaved and its samples are float32.
    QCOMPARE(p.currentCube, cube);
    QCOMPARE(cube->layout, int(VexaLayoutBIP));
    QCOMPARE(cube->dataType, int(VexaTypeFloat32));

    // The next request uploads the converted cube and succeeds. A pixel-interleaved cube is read in place on the
    // CPU: its samples are left as they were, the decisions are those of a matrix built by hand, and no view of
    // the cube outlives the request.
    const QByteArray samples(static_cast<const char *>(cube->data),
                             int(sizeof(float) * size_t(cube->width) * cube->lines * cube->bands));
    // The bytes were copied before this request, so the memcmp below detects a write into the
    // cube.
    QImage *decisions = p.currentDecisionImage();
    QVERIFY(decisions);
    QVERIFY(p.decisionsValid);
    QCOMPARE(int(decisions->constScanLine(10)[23]), 2);
    QVERIFY(p.executionScratch.isEmpty());
    QVERIFY(std::memcmp(cube->data, samples.constData(), size_t(samples.size())) == 0);
    const vx::Array soft = p.classifier->execute(cube, pixelsByHand(*cube));
    std::unique_ptr<QImage> expected(p.classifier->decide(p.image(0), "x", cube, soft));
    vx::setBackendDevice(0x10000);
    for (int y = 0; y < decisions->height(); ++y)
        QVERIFY(std::memcmp(decisions->constScanLine(y), expected->constScanLine(y), 30) == 0);
}

// Both confusion matrices, of the test images and of a single image, are recomputed by
// scikit-learn from the same decisions.
void TestExecution::confusionMatricesEqualSklearn()
{
    VexaProject &p = *m_project;
    // D is added after the training, so the project knows four classes and the classifier three.
    // The class stays in the shared project for the tests that follow.
    QCOMPARE(p.addClass("D", Qt::blue), 0);
    // The held-out scene as a test image with all three classes and a class the classifier does not know.
    QImage labels = blank();
    for (int c = 1; c <= 3; ++c)
        paint(labels, c, 0, 20);
    // Three pixels of A in column 0 are relabelled as D, which leaves 597 pixels with a class the
    // classifier knows.
    for (int y = 0; y < 3; ++y)
        labels.scanLine(y)[0] = 4;
    p.setImageTest(2, true);
    p.setImageLabelImage(2, labels);
    QVERIFY(p.loadCurrentCube(2));
    p.updateImageDataSet(2, labels);
    QVERIFY(p.evaluateTestConfmat());
    QVERIFY(p.evaluateImageConfmat(0));

    const int K = 3;
    // Classifies the set, sends true and decided classes to scikit-learn and compares the result
    // cell by cell with the project's matrix.
    const auto oracle = [&](VexaDataSet *set, const float *matrix) {
        std::vector<uint8_t> decisions(size_t(set->sampleCount));
        p.classifier->classifyDataSet(set, p.classifier->roc->currentWeights(), decisions.data(), set->sampleCount);
        QStringList truth, predicted;
        for (int s = 0; s < set->sampleCount; ++s) {
            // The label is translated by name, because a data set may number its classes
            // differently from the classifier. D is not found and becomes -1, which the script
            // filters out.
            truth << QString::number(p.classifier->classNames.indexOf(set->classNames.at(set->labels[s])));
            predicted << QString::number(decisions[size_t(s)]);
        }
        QProcess py;
        py.start("/usr/bin/python3",
                 {"-c",
                  "import sys\nfrom sklearn.metrics import confusion_matrix\n"
                  "t=[int(v) for v in sys.argv[1].split(',')]\nd=[int(v) for v in sys.argv[2].split(',')]\n"
                  "keep=[i for i,v in enumerate(t) if v>=0]\n"
                  "m=confusion_matrix([t[i] for i in keep],[d[i] for i in keep],labels=[0,1,2])\n"
                  "print(','.join(str(v) for v in m.T.flatten()))",
                  truth.join(','), predicted.join(',')});
        QVERIFY(py.waitForFinished(60000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        const QStringList expected = QString::fromLatin1(py.readAllStandardOutput()).trimmed().split(',');
        QCOMPARE(expected.size(), K * K);
        // scikit-learn has the true classes in rows, and the script prints the transpose. Cell i
        // therefore counts pixels of true class i % 3 decided as i / 3: cell 1 holds those of B
        // taken for A.
        for (int i = 0; i < K * K; ++i)
            QCOMPARE(matrix[i], expected[i].toFloat());
    };
    // The test set is reduced to the bands the classifier selected, so its columns match what the
    // classifier was trained on.
    const int *bands = p.classifier->selectedBands.data();
    std::unique_ptr<VexaDataSet> test(p.testDataSetForBands(int(p.classifier->selectedBands.size()), bands));
    QVERIFY(test);
    QCOMPARE(test->classNames, (QStringList{"A", "B", "C", "D"}));
    oracle(test.get(), p.testConfmat);
    float total = 0;
    for (int i = 0; i < K * K; ++i)
        total += p.testConfmat[i];
    QCOMPARE(total, 597.0f); // the three pixels of D are not counted
    oracle(p.imageDataSets.value("scene0"), p.imageConfmat);
    // Scene 2 goes back to being an ordinary image for the tests that follow.
    p.setImageTest(2, false);
}

// Feeds six chosen values as regression output into the colouring, without running a regressor.
// The range 0 to 251 is as wide as the value indices 3 to 254, so one unit of value is one index.
void TestExecution::regressionColourIndices()
{
    VexaProject &p = *m_project;
    p.currentImage = 0;
    QVERIFY(p.loadCurrentCube(0));
    const std::vector<float> values = {0, 100, 100.5f, 251, -5, 300};
    p.currentCube = nullptr;
    p.regOutput = vx::Array(vx::Dims(6, 1), values.data());
    QImage decisions(6, 1, QImage::Format_Indexed8);
    // The last pixel belongs to class 1 and the others to class 0, so the foreground flags can
    // treat them differently.
    for (int x = 0; x < 6; ++x)
        decisions.scanLine(0)[x] = x == 5 ? 1 : 0;
    std::unique_ptr<QImage> r(p.combineRegressionImage(&decisions, {1, 1, 0}, 0.0f, 251.0f));
    QVERIFY(r);
    const uchar *row = r->constScanLine(0);
    // The index is 3 plus the value, rounded up and limited to 3 to 254. 100.5 gives 103.5 and so
    // 104, -5 is raised to 3, and 300 is cut to 254.
    QCOMPARE(QVector<int>({row[0], row[1], row[2], row[3], row[4], row[5]}), QVector<int>({3, 103, 104, 254, 3, 254}));
    std::unique_ptr<QImage> background(p.combineRegressionImage(&decisions, {0, 1, 0}, 0.0f, 251.0f));
    // Class 0 is now background and gets index 0, which lies below the value indices, while the
    // pixel of class 1 keeps its colour.
    QCOMPARE(int(background->constScanLine(0)[0]), 0);
    QCOMPARE(int(background->constScanLine(0)[5]), 254);
    QCOMPARE(background->colorTable(), p.regColorTable);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    // The made-up values are removed, so that no later test can read them as the result of a
    // regressor.
    p.regOutput = vx::Array();
}

void TestExecution::regressionPictureOfTheCurrentImage()
{
    // A regressor whose one output is band 0, with A as the only foreground class.
    VexaProject &p = *m_project;
    auto *r = new VexaRegressor(&p);
    r->scaling = new VexaAFPipelineM9();
    r->scaling->inputCount = r->scaling->outputCount = 5;
    // A mean of 0 and a scale of 1 leave the spectrum as it is, and the weight vector 1, 0, 0, 0,
    // 0 with offset 0 then passes band 0 through. The expected output can thus be read from the
    // cube.
    r->scaling->mean = vx::zeros(vx::Dims(5));
    r->scaling->scale = vx::constant(1.0, vx::Dims(5));
    r->model = new VexaAFPipelineM1(r);
    r->model->inputCount = 5;
    r->model->outputCount = 1;
    const std::vector<float> w{1, 0, 0, 0, 0};
    r->model->weights = vx::Array(vx::Dims(5, 1), w.data());
    r->model->offsets = vx::zeros(vx::Dims(1, 1));
    // The arrays have to be filled before this call, which takes them to the backend.
    r->cloneToBackend();
    delete p.regressor;
    p.regressor = r;
    p.setClassForeground("A", true);
    p.currentImage = 0;
    p.decisionsValid = false;
    // The decision picture is removed so that regressionImage has to make it again. Its presence
    // is checked below.
    p.imageCache.remove(QStringLiteral("scene0/clf1/dec"));

    std::unique_ptr<QImage> picture(p.regressionImage(0, 0.0f, 251.0f));
    QVERIFY(picture);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    QVERIFY(p.imageCache.contains(QStringLiteral("scene0/clf1/dec")));
    QCOMPARE(p.regOutputImage, 0);
    QCOMPARE(p.regOutputKey, 0);
    QVector<double> spectrum(5);
    QVERIFY(p.currentCube->spectrum(3, 4, spectrum));
    QCOMPARE(double(p.regressionValueAt(3, 4)), spectrum[0]);
    // Class A's pixels carry their band-0 value as colour index; the others are background.
    const int expected = qMin(254, int(std::ceil(3.0f + float(spectrum[0]) - 0.0f)));
    QCOMPARE(int(picture->constScanLine(4)[3]), expected);
    // Column 13 belongs to B, which is not foreground, so it shows the background index.
    QCOMPARE(int(picture->constScanLine(4)[13]), 0);
    QCOMPARE(p.executeRegressorOnCube(0, 0, p.currentCube), 0);
    // The picture is drawn again from the kept output, as when the display range changes, and has
    // to agree with the first one.
    std::unique_ptr<QImage> redrawn(p.regressionColorImage(0.0f, 251.0f));
    QVERIFY(redrawn);
    QCOMPARE(int(redrawn->constScanLine(4)[3]), expected);
    p.setClassForeground("A", false);
}

void TestExecution::checkerboardDecisionsAsInDoublePrecision()
{
    // Two materials 300 noise deviations apart in every band, trained from strokes with the model search. A pixel
    // in the tail of its material lies beyond the reach of its class's narrow prototypes, its soft outputs are
    // the bias row, and the operating point then weighs the other class higher: the model decides so, not the
    // arithmetic. The float32 decisions must be those of the same model computed in float64, with and without
    // unknown decisions shown, save where the two best weighted outputs or the rejection threshold tie.
    QTemporaryDir dir;
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/checkerboard_scene.py"), dir.path()});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    FakeWindow window;
    VexaProject p(kEnvi, &window);
    p.dataDir = dir.path();
    QCOMPARE(p.addClass("first", Qt::red), 0);
    QCOMPARE(p.addClass("second", Qt::green), 0);
    QCOMPARE(p.addImage(QStringLiteral("board")), 0);
    const int W = 240, H = 160, S = 20, B = 30;
    // The result is the label index, 1 or 2, so the matching decision index is one less.
    const auto material = [S](int x, int y) { return 1 + ((y / S + x / S) % 2); };
    // Strokes: three-pixel lines through the middle of a few squares of each material.
    QImage labels(W, H, QImage::Format_Indexed8);
    labels.fill(0);
    // Squares in rows 0, 3 and 6 and even columns are used. Rows 0 and 6 hit the first material
    // and row 3 the second, which gives 12 strokes of 3 x 16 = 48 pixels for the first and 6 for
    // the second.
    for (int sy = 0; sy < H / S; sy += 3)
        for (int sx = 0; sx < W / S; sx += 2)
            for (int y = sy * S + 8; y < sy * S + 11; ++y)
                for (int x = sx * S + 2; x < sx * S + 18; ++x)
                    labels.scanLine(y)[x] = uchar(material(x, y));
    p.setImageLabelImage(0, labels);
    QVERIFY(p.loadCurrentCube(0));
    p.updateImageDataSet(0, labels);
    QVERIFY(p.trainClassifier(true));

    const VexaClassifier &c = *p.classifier;
    QVERIFY(c.affine && c.rbf && c.roc && c.roc->currentWeights());
    QCOMPARE(c.affine->outputCount, 1); // two classes: one discriminant direction
    QCOMPARE(int(c.rejectionThresholds.size()), 2);
    // Every float32 value is exactly representable in float64, so this is the same model and only
    // the arithmetic differs.
    const auto f64 = [](const vx::Array &a) { return arma::conv_to<arma::mat>::from(vx::armaMat<float>(a)); };
    const arma::mat Wa = f64(c.affine->weights), ba = f64(c.affine->offsets), P = f64(c.rbf->prototypes);
    const arma::mat O = f64(c.rbf->outputWeights), widths = f64(c.rbf->widths);
    const arma::rowvec op{double(c.roc->currentWeights()[0]), double(c.roc->currentWeights()[1])};
    std::unique_ptr<VexaSpectralCube> cube(p.image(0)->loadCube(p.dataDir));
    QVERIFY(cube);
    QVector<double> spectrum(B);
    int wrong = 0, grey = 0;
    for (bool unknown : {false, true}) {
        // As the window's "Show unknown" does.
        p.classifier->setRejectUnseen(unknown);
        // Pictures cached under the other setting of unknown decisions would otherwise be
        // compared.
        p.invalidateDecisionCache();
        QImage *decisions = p.decisionImage(0);
        QVERIFY(decisions);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                cube->spectrum(x, y, spectrum);
                const arma::vec xs(spectrum.data(), B);
                // The decision of the exact model at the projected value z, and at z moved by the rounding that
                // float32 sums of the affine stage may carry.
                const arma::vec z = Wa.t() * xs + ba.t();
                const double rounding = 8.0 * double(std::numeric_limits<float>::epsilon()) *
                                        (arma::accu(arma::abs(Wa.t() * arma::abs(xs))) + arma::accu(arma::abs(ba)));
                const auto outputs = [&](double shift) {
                    // phi starts with the constant 1, which selects row 0 of the output weights as
                    // bias. Prototype k follows at k + 1. Far from all prototypes the exponentials
                    // vanish and the output is that bias row alone.
                    arma::vec phi(P.n_cols + 1);
                    phi(0) = 1.0;
                    for (arma::uword k = 0; k < P.n_cols; ++k)
                        phi(k + 1) = std::exp(widths(k) * arma::accu(arma::square(z + shift - P.col(k))));
                    return arma::rowvec(phi.t() * O);
                };
                const auto decide = [&](double shift) {
                    const arma::rowvec weighted = outputs(shift) % op;
                    const int best = int(weighted.index_max());
                    // The winner is sought among the weighted outputs, and the same weighted value
                    // is held against the threshold of its class. Below it the answer is 2, the
                    // index after the two classes.
                    return unknown && weighted(arma::uword(best)) < double(c.rejectionThresholds.at(size_t(best)))
                               ? 2
                               : best;
                };
                const int code = decide(0.0);
                // If moving the projected value by the rounding in either direction changes the
                // decision, the pixel is on a border and both answers are accepted.
                const bool tie = decide(-rounding) != code || decide(rounding) != code;
                const int got = decisions->constScanLine(y)[x];
                QVERIFY2(got == code || tie, qPrintable(QStringLiteral("pixel %1, %2%3: %4, in float64 %5")
                                                            .arg(x)
                                                            .arg(y)
                                                            .arg(unknown ? " with unknown shown" : "")
                                                            .arg(got)
                                                            .arg(code)));
                // A pixel taken for the other material answers with the bias row, as far from every prototype.
                if (!unknown && got != material(x, y) - 1) {
                    // Counted only in the pass without unknown decisions, so no pixel is counted
                    // twice.
                    ++wrong;
                    QVERIFY(arma::abs(outputs(0.0) - O.row(0)).max() < 0.05);
                    // The bias row, weighted by the operating point, must by itself choose the
                    // class the pixel got. This shows that the mistake lies in the model.
                    QCOMPARE(int(arma::rowvec(O.row(0) % op).index_max()), got);
                }
                grey += unknown && got == 2;
            }
    }
    // The counts are only reported. How many pixels go wrong depends on the trained model and is
    // not a condition of the test.
    qInfo("%d of %d pixels take the other material, in float64 as in float32; %d unknown when shown", wrong, W * H,
          grey);
}

QTEST_MAIN(TestExecution)
#include "tst_execution.moc"
