// Objects of project images: point annotations turned into regression samples through the segmenter's objects,
// and the regressor run on the mean spectrum of every object of the current image, against numpy and
// scipy.ndimage on GDAL scenes of every interleave and sample type, placed through the view in every rotation.

#include "compute/VexaArray.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/VexaRegionSamples.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

const int kEnvi = 14;
// The order matters: makeProject adds the scenes in list order, so kScenes.at(i) is the name of
// p->image(i) throughout the tests.
const QStringList kScenes = {"s_bsq_u16", "s_bil_u16", "s_bip_u16", "s_bsq_f32", "s_bil_f32", "s_bip_f32"};

// Reads a headerless picture of one byte per pixel, row after row. The file has to hold w * h
// bytes; a file that cannot be opened gives a null image.
QImage readPlane(const QString &path, int w, int h)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray bytes = f.readAll();
    QImage image(w, h, QImage::Format_Indexed8);
    // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: a row of 5
    // pixels takes 8 bytes in the image but 5 in the file.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), bytes.constData() + y * w, size_t(w));
    return image;
}

// The tolerance is relative to b, the expected value, and turns absolute below 1: for b = 2000 a
// difference of 0.2 passes, for b = 0.01 one of 0.0001.
bool close(double a, double b)
{
    return std::fabs(a - b) <= 1e-4 * std::max(1.0, std::fabs(b));
}

// Compares a row of floats with a JSON array of means.
bool sameMean(const float *row, const QJsonArray &mean)
{
    // The expected array sets the length, so row needs at least that many floats, and an empty
    // array matches any row.
    for (int b = 0; b < mean.size(); ++b)
        if (!close(row[b], mean.at(b).toDouble()))
            return false;
    return true;
}

} // namespace

// Qt Test runs initTestCase before the other slots, and these read the scenes, the expected
// figures and the decision picture it leaves in the members. Each test builds its own projects, so
// changed settings and caches do not carry over from one test to the next.
class TestObjectSamples : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void samplesEqualNumpy();
    void samplesDoNotDependOnTheViewRotation();
    void updateFailures();
    void kernelsPerLayoutAndType_data();
    void kernelsPerLayoutAndType();
    void objectRegressionEqualsNumpyInEveryRotation();
    void objectRegressionWithOutlierModel();
    void objectRegressionRefusals();
    void segmenterColourTable();

private:
    // A project of the named scenes (copied into dir, which becomes the data directory), with the classes bg,
    // fruit and leaf (the last two foreground), a classifier whose decisions are the scenes' decision picture,
    // a segmenter and two regression variables; the images carry the oracle's points unless annotate is false.
    std::unique_ptr<VexaProject> makeProject(const QString &dir, const QStringList &names, bool annotate = true);
    void annotate(VexaImage *image, int angle);
    // The images an update run worked on, from its messages.
    static QStringList processed(const QSignalSpy &messages);
    void cacheDecisions(VexaProject &p, int index, const QImage &decisions);
    void compareSamples(VexaProject &p, int index, const QJsonArray &expected);
    VexaRegressor *bandRegressor(VexaProject &p);

    QTemporaryDir m_dir;
    // Shared by the projects of makeProject, which keep a pointer to it; as a member it outlives
    // the projects that the tests hold locally.
    FakeWindow m_window;
    QJsonObject m_expected;
    QImage m_decisions;
    // Width, height and band count of the scenes, read from the expected figures; 0 until
    // initTestCase has run.
    int W = 0, H = 0, B = 0;
};

void TestObjectSamples::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    // The script gets the temporary directory as its only argument and leaves the scenes,
    // expected.json and the raw pictures there. The reference figures thus come from Python and
    // not from the code under test.
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/object_scenes.py"), m_dir.path()});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QFile f(m_dir.filePath("expected.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    m_expected = QJsonDocument::fromJson(f.readAll()).object();
    W = m_expected.value("W").toInt();
    H = m_expected.value("H").toInt();
    B = m_expected.value("B").toInt();
    m_decisions = readPlane(m_dir.filePath("decisions.raw"), W, H);
    QVERIFY(!m_decisions.isNull());
}

// Gives back nullptr as soon as one image cannot be added. The images get the indices 0, 1, 2 and
// so on in the order of names.
std::unique_ptr<VexaProject> TestObjectSamples::makeProject(const QString &dir, const QStringList &names,
                                                            bool withPoints)
{
    auto p = std::make_unique<VexaProject>(kEnvi, &m_window);
    p->dataDir = dir;
    // The colour is chosen by the number of classes already present, so bg, fruit and leaf get the
    // default colours 0, 1 and 2.
    for (const char *c : {"bg", "fruit", "leaf"})
        p->addClass(c, VexaProject::defaultClassColor(p->classNames.size(), 255));
    p->setClassForeground("fruit", true);
    p->setClassForeground("leaf", true);
    // The classifier gets names and a training round but no trained model. That is enough because
    // the decisions are put into the cache below, where the project finds them.
    auto *classifier = new VexaClassifier();
    classifier->classNames = QStringList{"bg", "fruit", "leaf"};
    classifier->trainingRound = 1;
    p->classifier = classifier;
    // The segmenter already there is deleted first, since the plain pointer is overwritten in the
    // next step.
    delete p->segmenter;
    p->segmenter = new VexaSegmenter();
    p->segmenter->backgroundDecName = "bg";
    p->segmenter->setMinObjectSize(1);
    p->regVarNames = QStringList{"sugar", "acid"};
    for (const QString &name : names) {
        // Tests that remove scene files pass a directory of their own, so the shared scenes stay
        // whole. QFile::copy does not overwrite: when a directory is used again, a scene already
        // in it is kept as it is.
        if (dir != m_dir.path())
            for (const char *ext : {".hdr", ".raw"})
                QFile::copy(m_dir.filePath(name + ext), dir + "/" + name + ext);
        const int index = p->addImage(name);
        if (index < 0)
            return nullptr;
        if (withPoints)
            annotate(p->image(index), 0);
        // Put in for every image, with or without points. A test that wants the decisions to be
        // missing has to remove this entry again.
        cacheDecisions(*p, index, m_decisions);
    }
    return p;
}

// Takes the text between the first two single quotes, so a message starting with processing
// 's_bsq_u16' yields s_bsq_u16. Messages with another beginning are passed over, and the order of
// the run is kept.
QStringList TestObjectSamples::processed(const QSignalSpy &messages)
{
    QStringList names;
    for (const QList<QVariant> &m : messages)
        if (m.first().toString().startsWith("processing '"))
            names << m.first().toString().section('\'', 1, 1);
    return names;
}

// Replaces the points of an image by the reference points as they appear in the view turned by
// angle. The rotation is set before the positions, because these are view coordinates and have to
// be read with the angle they were made for.
void TestObjectSamples::annotate(VexaImage *image, int angle)
{
    image->clearPointAnnotations();
    image->rotation = angle;
    const QJsonArray points = m_expected.value("points").toArray();
    // The positions are stored per angle, under keys such as "90", in the same order as the
    // points. One index therefore serves both lists, and also the image's own list, which was just
    // emptied.
    const QJsonArray view = m_expected.value("views").toObject().value(QString::number(angle)).toArray();
    for (int i = 0; i < points.size(); ++i) {
        const QJsonObject pt = points.at(i).toObject();
        VexaPointAnnotation *a = image->addPointAnnotation(pt.value("name").toString(), 0, 0);
        image->setPointAnnotationPosition(i, view.at(i).toArray().at(0).toInt(), view.at(i).toArray().at(1).toInt());
        // A null in the list means that the point has no value for this variable. It is left unset
        // and not written as 0, which would count as a measured value.
        const QJsonArray values = pt.value("values").toArray();
        for (int v = 0; v < values.size(); ++v)
            if (!values.at(v).isNull())
                a->setValue(v, float(values.at(v).toDouble()));
    }
}

// Stores a decision picture under the key the project itself looks up, so no classification is
// needed. A second call for the same image replaces the first, which the failure tests use to swap
// in pictures that do not fit or are empty.
void TestObjectSamples::cacheDecisions(VexaProject &p, int index, const QImage &decisions)
{
    p.imageCache.insert(p.decisionKey(index, false), new VexaCacheItem(new QImage(decisions)), 1);
}

// Compares the cached samples of one image with the reference, row by row in region order. A
// failed check leaves only this function; the test is marked as failed, but its caller goes on.
void TestObjectSamples::compareSamples(VexaProject &p, int index, const QJsonArray &expected)
{
    // The key is built from the current settings, so regRadius must still have the value it had
    // during the update run, or the lookup misses.
    const QString key = p.regionName(p.image(index), p.regionKey());
    QVERIFY2(p.regCache.contains(key), qPrintable(key));
    const VexaDataSet *set = p.regCache.object(key);
    QVERIFY(set);
    QCOMPARE(set->classification, false);
    QCOMPARE(set->sampleCount, expected.size());
    QCOMPARE(set->bandCount, B);
    QCOMPARE(set->targetCount, 2);
    for (int r = 0; r < expected.size(); ++r) {
        const QJsonObject e = expected.at(r).toObject();
        QCOMPARE(set->objectNames.at(r), e.value("name").toString());
        QCOMPARE(set->objectLabels[r], r);
        const QJsonArray targets = e.value("targets").toArray();
        // Targets lie in pairs, sugar before acid: region 3 has its two values at 6 and 7. The
        // spectra below are stored the same way, with B floats per region.
        QCOMPARE(double(set->targets[2 * r]), targets.at(0).toDouble());
        QCOMPARE(double(set->targets[2 * r + 1]), targets.at(1).toDouble());
        QVERIFY2(sameMean(set->data + r * B, e.value("mean").toArray()),
                 qPrintable(QStringLiteral("%1 region %2").arg(p.image(index)->name()).arg(r)));
    }
}

// Builds a regressor by hand whose output can be worked out from the object's mean. It replaces
// the project's regressor, and the old one is deleted. For a mean of 10 in band 0 and 20 in band 1
// the outputs are 10 and 41.
VexaRegressor *TestObjectSamples::bandRegressor(VexaProject &p)
{
    // Two outputs: band 0, and band 1 doubled plus 1.
    auto *r = new VexaRegressor();
    r->scaling = new VexaAFPipelineM9();
    r->scaling->inputCount = r->scaling->outputCount = B;
    // Mean 0 and scale 1 make the scaling step neutral, so the model sees the spectra as they were
    // extracted.
    r->scaling->mean = vx::zeros(vx::Dims(B));
    r->scaling->scale = vx::constant(1.0, vx::Dims(B));
    r->model = new VexaAFPipelineM1(r);
    r->model->inputCount = B;
    r->model->outputCount = 2;
    // The weights are B x 2 with the bands of one output next to each other. Index 0 is band 0 of
    // the first output, and index B + 1 is band 1 of the second; with B = 4 that is index 5.
    std::vector<float> w(size_t(B) * 2, 0.0f);
    w[0] = 1;
    w[size_t(B) + 1] = 2;
    r->model->weights = vx::Array(vx::Dims(B, 2), w.data());
    const std::vector<float> b{0, 1};
    r->model->offsets = vx::Array(vx::Dims(1, 2), b.data());
    r->useOutlierModel = false;
    r->cloneToBackend();
    delete p.regressor;
    p.regressor = r;
    return r;
}

void TestObjectSamples::samplesEqualNumpy()
{
    // The six scenes with points, and a seventh without any, which is skipped but counted.
    std::unique_ptr<VexaProject> p = makeProject(m_dir.path(), kScenes + QStringList{"s_bsq_u8"});
    QVERIFY(p);
    // Its samples are uint8, which the sample extraction refuses with -43201. The run can only
    // succeed if the image is skipped before its cube is used.
    p->image(6)->clearPointAnnotations();
    QSignalSpy batch(p.get(), &VexaProject::setBatchProgress);
    QSignalSpy messages(p.get(), &VexaProject::displayMessage);
    QCOMPARE(p->updateRegData(), 0);
    QCOMPARE(batch.size(), 7);
    // Progress carries a text and a number, both counted from 1, and is sent for the skipped image
    // too. The processing messages checked below name only the six images with points.
    QCOMPARE(batch.first(), QVariantList({QStringLiteral("Image 1 of 7"), 1}));
    QCOMPARE(batch.last(), QVariantList({QStringLiteral("Image 7 of 7"), 7}));
    QCOMPARE(processed(messages), kScenes);
    const QJsonObject scenes = m_expected.value("scenes").toObject();
    for (int i = 0; i < kScenes.size(); ++i) {
        compareSamples(*p, i, scenes.value(kScenes.at(i)).toObject().value("radius0").toArray());
        QVERIFY2(!p->imageCache.contains(kScenes.at(i)), "the cube of a processed image stays in memory");
    }
    // A skipped image leaves no entry at all, unlike an image whose points miss every object,
    // which gets an empty one.
    QVERIFY(!p->regCache.contains(p->regionName(p->image(6), p->regionKey())));

    // Nothing changed: no image is processed again.
    messages.clear();
    QCOMPARE(p->updateRegData(), 0);
    QVERIFY(processed(messages).isEmpty());
    for (const QString &name : kScenes)
        QVERIFY(!p->imageCache.contains(name));

    // The neighbourhood of the points makes new keys; the current image's cube survives the run.
    QVERIFY(p->loadCurrentCube(1));
    p->currentImage = 1;
    p->regRadius = 2;
    QCOMPARE(p->updateRegData(), 0);
    QCOMPARE(processed(messages), kScenes);
    QVERIFY(p->currentCube);
    QVERIFY(p->imageCache.contains(kScenes.at(1)));
    for (int i = 0; i < kScenes.size(); ++i)
        compareSamples(*p, i, scenes.value(kScenes.at(i)).toObject().value("radius2").toArray());

    // The joins read the cache: a test image's samples go to the test set alone, in region order.
    const QJsonArray last = scenes.value(kScenes.at(5)).toObject().value("radius2").toArray();
    // The flag is set after the update run and needs no new one, since it only decides which set
    // the cached samples join.
    p->setImageTest(5, true);
    std::unique_ptr<VexaDataSet> joined(p->makeRegData());
    QVERIFY(joined);
    // All scenes carry the same points over the same decisions, so each gives the same number of
    // regions. Five images remain for training: with 4 regions each the joined set would have 20
    // samples.
    QCOMPARE(joined->sampleCount, 5 * last.size());
    std::unique_ptr<VexaDataSet> test(p->makeRegTestData());
    QVERIFY(test);
    QCOMPARE(test->sampleCount, last.size());
    for (int r = 0; r < last.size(); ++r) {
        QCOMPARE(test->objectNames.at(r), last.at(r).toObject().value("name").toString());
        QVERIFY(sameMean(test->data + r * B, last.at(r).toObject().value("mean").toArray()));
    }
    // The run has to leave the CPU backend active, whatever it used on the way.
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TestObjectSamples::samplesDoNotDependOnTheViewRotation()
{
    // Points placed in the turned view land on the same objects, so the samples are those of the unturned image.
    std::unique_ptr<VexaProject> p = makeProject(m_dir.path(), kScenes);
    QVERIFY(p);
    const QJsonObject scenes = m_expected.value("scenes").toObject();
    // The expected figures are the same for each angle; only the view coordinates of the points
    // change.
    for (int angle : {90, 180, 270}) {
        for (int i = 0; i < kScenes.size(); ++i)
            annotate(p->image(i), angle);
        QCOMPARE(p->updateRegData(), 0);
        for (int i = 0; i < kScenes.size(); ++i)
            compareSamples(*p, i, scenes.value(kScenes.at(i)).toObject().value("radius0").toArray());
    }
}

// Each block drives updateRegData into other failures and checks the returned code against the
// stored code and message. The blocks build their own projects but share one directory, so files
// removed in one block stay removed for the next.
void TestObjectSamples::updateFailures()
{
    QTemporaryDir dir;
    {
        std::unique_ptr<VexaProject> p = makeProject(dir.path(), {"s_bsq_u16"});
        delete p->segmenter;
        p->segmenter = nullptr;
        QCOMPARE(p->updateRegData(), -43100);
        QCOMPARE(p->lastErrorCode, -43100);
        QCOMPARE(p->lastErrorMessage, QStringLiteral("Classifier or Segmenter NULL"));
    }
    {
        std::unique_ptr<VexaProject> p = makeProject(dir.path(), {"s_bsq_u16"});
        // With no foreground class the segmenter cannot be set up. Its own code -3520 appears only
        // inside the message, while the run returns -43101.
        p->setClassForeground("fruit", false);
        p->setClassForeground("leaf", false);
        QCOMPARE(p->updateRegData(), -43101);
        QCOMPARE(p->lastErrorMessage, QStringLiteral("-43101: Error setting up object segmentation (-3520: No decision "
                                                     "flagged as foreground.)"));
        QCOMPARE(p->regCache.size(), 0);
    }
    {
        // The second image can neither show cached decisions nor load its cube: the first stays cached.
        std::unique_ptr<VexaProject> p = makeProject(dir.path(), {"s_bsq_u16", "s_bil_u16"});
        // makeProject has cached these decisions, so both the entry and the raw file must go
        // before the project is unable to get any.
        p->imageCache.remove(p->decisionKey(1, false));
        QVERIFY(QFile::remove(dir.filePath("s_bil_u16.raw")));
        QCOMPARE(p->updateRegData(), -43102);
        QCOMPARE(p->lastErrorMessage, QStringLiteral("-43102: Cannot get image decisions"));
        QVERIFY(p->regCache.contains(p->regionName(p->image(0), p->regionKey())));
        QVERIFY(!p->regCache.contains(p->regionName(p->image(1), p->regionKey())));

        // Decisions there, cube gone.
        cacheDecisions(*p, 1, m_decisions);
        // With the decisions back, the same image gets one step further and fails at its cube,
        // hence the other code.
        QCOMPARE(p->updateRegData(), -43104);
        QCOMPARE(p->lastErrorMessage, QStringLiteral("-43104: Cannot load cube"));
        QVERIFY(!p->regCache.contains(p->regionName(p->image(1), p->regionKey())));

        // A separation mask that does not fit the decisions fails the segmentation with the segmenter's code.
        cacheDecisions(*p, 1, m_decisions.copy(0, 0, W - 1, H));
        p->segmenter->objSep = 2;
        // Here the returned code is the segmenter's, while lastErrorCode holds the project's
        // -43103. The raw file is still missing, so the result also shows that segmentation comes
        // before loading the cube.
        QCOMPARE(p->updateRegData(), -3524);
        QCOMPARE(p->lastErrorCode, -43103);
        QCOMPARE(p->lastErrorMessage, QStringLiteral("-43103: Segmentation error"));
    }
    {
        // Point-less images aside, an image whose points all miss gets an empty entry and adds nothing to the sets.
        std::unique_ptr<VexaProject> p = makeProject(dir.path(), {"s_bip_u8", "s_bsq_u16"});
        p->image(1)->clearPointAnnotations();
        // This point has both values but lies on no object; the next one has a value for the first
        // variable only. Neither can become a sample.
        p->image(1)->addPointAnnotation("off", 0, 0)->setValue(0, 1);
        p->image(1)->pointAnnotation(0)->setValue(1, 1);
        p->image(1)->addPointAnnotation("incomplete", 2, 2)->setValue(0, 1);
        QCOMPARE(p->updateRegData(), -43201);
        QCOMPARE(p->lastErrorMessage, QStringLiteral("-43201: Unsupported data type 3"));
        QCOMPARE(p->regCache.size(), 0);
        p->image(0)->clearPointAnnotations();
        QSignalSpy messages(p.get(), &VexaProject::displayMessage);
        QCOMPARE(p->updateRegData(), 0);
        const QString key = p->regionName(p->image(1), p->regionKey());
        // The key is present while the object behind it is null. That tells an image worked
        // through without result from one not yet processed, so test for the key and not for the
        // object.
        QVERIFY(p->regCache.contains(key));
        QVERIFY(!p->regCache.object(key));
        // The spy has seen two runs but only one processing message: the empty entry is enough to
        // keep the image from being worked on again.
        QCOMPARE(p->updateRegData(), 0);
        QCOMPARE(processed(messages), QStringList{"s_bsq_u16"});
        QVERIFY(!p->makeRegData());
        QCOMPARE(p->lastErrorCode, -43003);
    }
}

// Each row gives the codes expected from the two families of kernels, 0 meaning success, and the
// message text without its leading code. They need separate columns because they do not accept the
// same data types.
void TestObjectSamples::kernelsPerLayoutAndType_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("regionCode");
    QTest::addColumn<int>("objectCode");
    QTest::addColumn<QString>("text");
    for (int layout : {VexaLayoutBIP, VexaLayoutBIL, VexaLayoutBSQ}) {
        for (int type : {VexaTypeUInt16, VexaTypeFloat32})
            QTest::addRow("layout %d type %d", layout, type) << layout << type << 0 << 0 << QString();
        // For uint8 the two differ: object spectra can be taken from a BIL cube, while region
        // samples are refused in every layout. In the BIL row the text therefore serves the region
        // check only.
        QTest::addRow("layout %d uint8", layout)
            << layout << int(VexaTypeUInt8) << -43201 << (layout == VexaLayoutBIL ? 0 : -43221)
            << QStringLiteral("Unsupported data type 3");
        QTest::addRow("layout %d double", layout)
            << layout << int(VexaTypeFloat64) << -43201 << -43221 << QStringLiteral("Unsupported data type 4");
    }
    // The type is uint8 here as well, yet the layout error is expected, so the layout has to be
    // judged before the type.
    for (int layout : {0, 4})
        QTest::addRow("layout %d", layout)
            << layout << int(VexaTypeUInt8) << -43202 << -43222 << QStringLiteral("Unsupported layout %1").arg(layout);
}

void TestObjectSamples::kernelsPerLayoutAndType()
{
    // Two objects of 3 and 1 pixels on a 2 x 2 cube of two bands: (1, 2), (3, 4), (5, 6) and (10, 20).
    QFETCH(int, layout);
    QFETCH(int, type);
    QFETCH(int, regionCode);
    QFETCH(int, objectCode);
    QFETCH(QString, text);
    const double pixels[4][2] = {{1, 2}, {3, 4}, {5, 6}, {10, 20}};
    VexaSpectralCube cube(type, layout);
    cube.width = cube.lines = cube.bands = 2;
    const int size = vexaDataTypeSize(type);
    cube.setData(VexaSpectralCube::allocateSamples(8, type));
    QVERIFY(cube.data);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int b = 0; b < 2; ++b) {
                // Position of one sample, counted in samples and not bytes. For the pixel x = 1, y
                // = 1 in band 0, whose value is 10, it is 6 in BIP, 5 in BIL and 3 in BSQ.
                int at = 0;
                if (layout == VexaLayoutBIP)
                    at = (y * 2 + x) * 2 + b;
                else if (layout == VexaLayoutBIL)
                    at = (y * 2 + b) * 2 + x;
                else
                    at = (b * 2 + y) * 2 + x;
                const double v = pixels[y * 2 + x][b];
                char *p = static_cast<char *>(cube.data) + at * size;
                // There is no branch for double, because every double row expects a refusal and
                // the sample values do not matter.
                if (type == VexaTypeUInt16)
                    *reinterpret_cast<uint16_t *>(p) = uint16_t(v);
                else if (type == VexaTypeFloat32)
                    *reinterpret_cast<float *>(p) = float(v);
                else if (type == VexaTypeUInt8)
                    *reinterpret_cast<uint8_t *>(p) = uint8_t(v);
            }
    // Labels count from 1 in row order. Object 1 has the first three pixels, with the mean (1 + 3
    // + 5) / 3 = 3 in band 0 and (2 + 4 + 6) / 3 = 4 in band 1; object 2 is the pixel (10, 20)
    // alone.
    const int32_t labels[4] = {1, 1, 1, 2};

    FakeWindow window;
    VexaProject p(kEnvi, &window);
    // Larger than the 2 x 2 cube, so the neighbourhood of a point cuts no pixel from its object
    // and the means stay those of whole objects.
    p.regRadius = 5;
    float spectra[4] = {0, 0, 0, 0};
    QCOMPARE(extractObjectSpectra(&p, labels, 2, spectra, &cube), objectCode);
    if (objectCode == 0) {
        QCOMPARE(QVector<float>({spectra[0], spectra[1], spectra[2], spectra[3]}), QVector<float>({3, 4, 10, 20}));
    } else {
        QCOMPARE(p.lastErrorCode, objectCode);
        QCOMPARE(p.lastErrorMessage, QStringLiteral("%1: %2").arg(objectCode).arg(text));
    }

    // The point-owned forms: a point on each object, the second object's point owning region 0.
    VexaImage image;
    image.addPointAnnotation("a", 0, 0);
    image.addPointAnnotation("b", 1, 1);
    // Two lookups in a row: label to point, with -1 for the background label 0, then point to
    // region. Label 2 leads to point 1 and on to region 0, so the regions come out in the reverse
    // order of the objects.
    const int objectToPoint[3] = {-1, 0, 1};
    const int pointToRegion[2] = {1, 0};
    VexaDataSet set(false, 2, 2, 0);
    int regionPixels[2] = {0, 0};
    // The form that takes the image reports codes 10 lower than the plain region form: where the
    // table has -43201, this call returns -43211.
    QCOMPARE(extractObjectRegionSamples(&p, &image, &set, labels, 2, objectToPoint, pointToRegion, regionPixels, &cube),
             regionCode == 0 ? 0 : regionCode - 10);
    if (regionCode == 0) {
        // Region 0 is the single pixel and region 1 the mean of three, and the pixel counts 1 and
        // 3 follow the same swapped order.
        QCOMPARE(QVector<float>({set.data[0], set.data[1], set.data[2], set.data[3]}), QVector<float>({10, 20, 3, 4}));
        QCOMPARE(QVector<int>({regionPixels[0], regionPixels[1]}), QVector<int>({1, 3}));
    } else {
        QCOMPARE(p.lastErrorMessage, QStringLiteral("%1: %2").arg(regionCode - 10).arg(text));
        QCOMPARE(extractRegionSamples(&p, &set, labels, 2, objectToPoint, pointToRegion, &cube), regionCode);
        QCOMPARE(p.lastErrorMessage, QStringLiteral("%1: %2").arg(regionCode).arg(text));
    }
}

void TestObjectSamples::objectRegressionEqualsNumpyInEveryRotation()
{
    std::unique_ptr<VexaProject> p = makeProject(m_dir.path(), kScenes);
    QVERIFY(p);
    bandRegressor(*p);
    const QJsonObject scenes = m_expected.value("scenes").toObject();
    // Runs the regressor on one image and compares every object with the reference. The caller
    // owns the returned array and frees it with delete[]; scores stays null because bandRegressor
    // switches the outlier model off.
    const auto check = [&](int index, const QJsonArray &objects) {
        p->currentImage = index;
        float *predictions = nullptr, *scores = nullptr;
        QCOMPARE(p->objectRegression(&predictions, &scores), 0);
        std::unique_ptr<float[]> owned(predictions);
        QVERIFY(predictions);
        QVERIFY(!scores);
        QCOMPARE(p->segmenter->objectCount(), objects.size());
        QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
        for (const QJsonValue &v : objects) {
            // The oracle numbers objects its own way; a pixel of the object says which one is ours.
            const QJsonObject o = v.toObject();
            // The label plane is read with the unturned width W at every rotation, so the labels
            // lie in image coordinates and not in those of the view.
            const int k = p->segmenter->labelPlane.data()[o.value("y").toInt() * W + o.value("x").toInt()];
            QVERIFY(k >= 1 && k <= objects.size());
            QCOMPARE((*p->segmenter->object(k - 1))[VexaObjectRecord::Area], o.value("count").toInt());
            const QJsonArray mean = o.value("mean").toArray();
            // Two outputs per object, stored by label: object k starts at 2 * (k - 1). The second
            // is band 1 doubled plus 1, as set up in bandRegressor.
            QVERIFY(close(predictions[2 * (k - 1)], mean.at(0).toDouble()));
            QVERIFY(close(predictions[2 * (k - 1) + 1], 2 * mean.at(1).toDouble() + 1));
        }
    };
    for (int i = 0; i < kScenes.size(); ++i)
        check(i, scenes.value(kScenes.at(i)).toObject().value("objects").toArray());

    // Separation lines drawn in the turned view split the same objects as in the unturned image.
    p->segmenter->objSep = 2;
    for (int angle : {0, 90, 180, 270}) {
        // A quarter turn swaps the sides, so the pictures for 90 and 270 degrees are H wide and W
        // high.
        const bool turned = angle % 180 != 0;
        const QImage lines =
            readPlane(m_dir.filePath(QStringLiteral("separation%1.raw").arg(angle)), turned ? H : W, turned ? W : H);
        for (int i = 0; i < kScenes.size(); ++i) {
            // The rotation is set together with the lines drawn for it; lines of one angle used
            // with another would cut the objects elsewhere.
            p->image(i)->rotation = angle;
            p->image(i)->setSeparationImage(lines);
            check(i, scenes.value(kScenes.at(i)).toObject().value("separated").toArray());
        }
    }
}

void TestObjectSamples::objectRegressionWithOutlierModel()
{
    // The full road: samples of the points, a trained regressor with its outlier model, objects of an image.
    std::unique_ptr<VexaProject> p = makeProject(m_dir.path(), kScenes.mid(0, 3));
    QVERIFY(p);
    QCOMPARE(p->updateRegData(), 0);
    // The regressor is handed a plain pointer to this set, so the set has to stay alive while the
    // regressor trains on it.
    std::unique_ptr<VexaDataSet> training(p->makeRegData());
    QVERIFY(training);
    auto *r = new VexaRegressor();
    p->regressor = r;
    r->setTrainingSet(training.get());
    r->setRegVarList(p->regVarNames);
    // Selects every band in its natural order, 0 to B - 1, so the reference means can be passed to
    // the regressor without picking bands.
    std::vector<int32_t> all(static_cast<size_t>(B));
    std::iota(all.begin(), all.end(), 0);
    r->setBandSelection(B, all.data());
    r->useOutlierModel = true;
    QCOMPARE(r->train(0, 2), 0);
    QVERIFY(r->hasOutlierModel());

    p->currentImage = 2;
    float *predictions = nullptr, *scores = nullptr;
    QCOMPARE(p->objectRegression(&predictions, &scores), 0);
    std::unique_ptr<float[]> ownedPredictions(predictions), ownedScores(scores);
    QVERIFY(predictions && scores);
    const int N = p->segmenter->objectCount();
    // The expected figures: the regressor on numpy's object means, in our object order.
    const QJsonArray objects =
        m_expected.value("scenes").toObject().value(kScenes.at(2)).toObject().value("objects").toArray();
    // Equal counts are needed for the table below: each reference object fills the row of its
    // label, and no row may be left out.
    QCOMPARE(N, objects.size());
    std::vector<float> means(size_t(N) * size_t(B));
    for (const QJsonValue &v : objects) {
        const QJsonObject o = v.toObject();
        const int k = p->segmenter->labelPlane.data()[o.value("y").toInt() * W + o.value("x").toInt()];
        for (int b = 0; b < B; ++b)
            means[size_t(k - 1) * size_t(B) + size_t(b)] = float(o.value("mean").toArray().at(b).toDouble());
    }
    // One column per object with B values, which matches the row-wise filling above. The
    // predictions come back with the two outputs of an object side by side, as in the project's
    // own array.
    const vx::Array X(vx::Dims(B, N), means.data());
    const std::vector<float> expectedPredictions = r->predict(X, false).host<float>();
    const std::vector<float> expectedScores = r->outlierScores(X, false).host<float>();
    for (int k = 0; k < N; ++k) {
        QVERIFY(close(scores[k], expectedScores[size_t(k)]));
        for (int v = 0; v < 2; ++v)
            QVERIFY(close(predictions[2 * k + v], expectedPredictions[size_t(2 * k + v)]));
    }
    // Taken out of the project before it is deleted, so that the project is not left with a
    // pointer to a deleted regressor.
    p->regressor = nullptr;
    delete r;
}

// Covers the cases in which objectRegression gives no predictions. Some of them return 0 all the
// same, so a caller has to look at the pointers and not only at the returned code. The steps build
// on each other within one project.
void TestObjectSamples::objectRegressionRefusals()
{
    QTemporaryDir dir;
    std::unique_ptr<VexaProject> p = makeProject(dir.path(), {"s_bsq_u16", "s_bsq_u8"}, false);
    QVERIFY(p);
    p->currentImage = 1;
    float *predictions = nullptr, *scores = nullptr;
    // No regressor has been set yet: the call returns 0 and leaves both pointers null.
    QCOMPARE(p->objectRegression(&predictions, &scores), 0);
    QVERIFY(!predictions && !scores);

    bandRegressor(*p);
    QSignalSpy messages(p.get(), &VexaProject::displayMessage);
    // An unsupported data type returns 0 as well; it shows in lastErrorCode, in the stored message
    // and in the red text sent to the window.
    QCOMPARE(p->objectRegression(&predictions, &scores), 0);
    QVERIFY(!predictions && !scores);
    QCOMPARE(p->lastErrorCode, -43221);
    QCOMPARE(p->lastErrorMessage, QStringLiteral("-43221: Unsupported data type 3"));
    QCOMPARE(messages.last().first().toString(),
             QStringLiteral("<font color=\"red\"><b>Unsupported cube layout (BSQ) / data type (uint8)</b></font>"));

    QImage empty(W, H, QImage::Format_Indexed8);
    // Decision 0 is bg, the first name of the classifier and the background of the segmenter, so
    // the whole picture holds no object.
    empty.fill(0);
    cacheDecisions(*p, 0, empty);
    p->currentImage = 0;
    QCOMPARE(p->objectRegression(&predictions, &scores), -43251);
    QCOMPARE(p->lastErrorMessage, QStringLiteral("-43251: No objects found"));
    QVERIFY(!predictions && !scores);

    // Decisions there, cube gone.
    cacheDecisions(*p, 0, m_decisions);
    // The cached cube, the pointer to the current cube and the raw file must all go, or the cube
    // could still be found and the failure would not occur.
    p->imageCache.remove("s_bsq_u16");
    p->currentCube = nullptr;
    QVERIFY(QFile::remove(dir.filePath("s_bsq_u16.raw")));
    QCOMPARE(p->objectRegression(&predictions, &scores), 0);
    QCOMPARE(p->lastErrorMessage, QStringLiteral("-43252: Cannot load cube"));
    QVERIFY(!predictions && !scores);

    p->setClassForeground("fruit", false);
    p->setClassForeground("leaf", false);
    // When the segmenter cannot be set up the call returns -1, and the reason is found in
    // lastErrorCode.
    QCOMPARE(p->objectRegression(&predictions, &scores), -1);
    QCOMPARE(p->lastErrorCode, -3520);
    QVERIFY(!predictions && !scores);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TestObjectSamples::segmenterColourTable()
{
    FakeWindow window;
    VexaProject p(kEnvi, &window);
    p.addClass("fruit", QColor(10, 20, 30));
    p.addClass("leaf", QColor(40, 50, 60));
    delete p.segmenter;
    p.segmenter = new VexaSegmenter();
    // The place in this list is the index in the colour table: fruit takes entry 0 and leaf entry
    // 1, with colours looked up in the project by class name.
    p.segmenter->setDecisionList({"fruit", "leaf"}, false);
    const QVector<QRgb> &table = p.segmenterRefreshed()->colorTable;
    QCOMPARE(table.size(), 256);
    QCOMPARE(table.at(0), p.classColors.at(p.classIndex("fruit")).rgba());
    QCOMPARE(table.at(1), p.classColors.at(p.classIndex("leaf")).rgba());
    // The first entry after the decisions is a half-transparent grey; the entries from 3 on only
    // have to be opaque.
    QCOMPARE(table.at(2), qRgba(128, 128, 128, 180));
    for (int i = 3; i < 256; ++i)
        QCOMPARE(qAlpha(table.at(i)), 255);
    // A decision without a class of that name adds no colour.
    p.segmenter->setDecisionList({"stone", "leaf"}, false);
    p.segmenterRefreshed();
    QCOMPARE(p.segmenter->colorTable.size(), 256);
    // With stone left out, leaf moves up from entry 1 to 0 and the grey follows to 1. A table
    // index therefore equals the decision index only while every decision has a class of its name.
    QCOMPARE(p.segmenter->colorTable.at(0), p.classColors.at(p.classIndex("leaf")).rgba());
    QCOMPARE(p.segmenter->colorTable.at(1), qRgba(128, 128, 128, 180));
}

QTEST_MAIN(TestObjectSamples)
#include "tst_objectsamples.moc"
