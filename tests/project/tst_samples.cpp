// Training samples from labels: per-image sets under every rotation, interleave and sample type, and the training,
// valid training and test sets built from them, against numpy on ENVI scenes written by GDAL.

#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

// Builds sample sets from labelled pixels and compares them value by value with a JSON description
// written by a Python script. initTestCase runs that script once, and the tests that open scenes
// read them from the directory it filled. The usual path is to add classes and an image, load the
// image's cube, store its labels, update the per-image set and then ask the project for a combined
// set. Two further tests skip the project object and call the static extraction on cubes made in
// memory, where the expected values can be worked out by hand. The check for enough training data
// needs no pixels, only class counts.
const int kEnvi = 14;

// Copies one row at a time because QImage pads each scan line to a multiple of four bytes: a 7
// pixel row takes 8 bytes, so a single copy of the whole block would shift every row after the
// first. The bytes must hold at least w * h labels without padding.
QImage labelPicture(int w, int h, const QByteArray &bytes)
{
    QImage img(w, h, QImage::Format_Indexed8);
    for (int y = 0; y < h; ++y)
        std::memcpy(img.scanLine(y), bytes.constData() + y * w, size_t(w));
    return img;
}

// The values are in row order and may stop early, because QVector::value gives 0 past the end. An
// empty list thus makes a picture without labels, and {0, 4, 2, 0, 4} labels three pixels of the
// first row.
QImage constantPicture(int w, int h, const QVector<int> &values)
{
    QImage img(w, h, QImage::Format_Indexed8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar(values.value(y * w + x));
    return img;
}

// A set compared with the oracle's description of it.
void compareSet(const VexaDataSet *set, const QJsonObject &expected, int bands)
{
    const QJsonArray labels = expected["labels"].toArray();
    QVERIFY(set);
    // The counts are compared first because the loops below index both sides by them.
    QCOMPARE(set->sampleCount, labels.size());
    QCOMPARE(set->bandCount, bands);
    QStringList names;
    for (const auto &v : expected["classNames"].toArray())
        names << v.toString();
    QCOMPARE(set->classNames, names);
    QCOMPARE(set->classes, names.size());
    const QJsonArray perClass = expected["samplesPerClass"].toArray();
    for (int c = 0; c < set->classes; ++c)
        QCOMPARE(set->samplesPerClass[c], perClass[c].toInt());
    const QJsonArray data = expected["data"].toArray();
    // Both sides store the samples one after another, band by band: with 3 bands, band 1 of sample
    // 2 is at 2 * 3 + 1 = 7. The expected number is narrowed to float before the comparison, since
    // the set holds floats and the JSON holds doubles.
    for (int s = 0; s < set->sampleCount; ++s) {
        QCOMPARE(int(set->labels[s]), labels[s].toInt());
        for (int b = 0; b < bands; ++b)
            if (set->data[s * bands + b] != float(data[s * bands + b].toDouble()))
                QFAIL(qPrintable(QStringLiteral("sample %1 band %2: %3, expected %4")
                                     .arg(s)
                                     .arg(b)
                                     .arg(set->data[s * bands + b])
                                     .arg(data[s * bands + b].toDouble())));
    }
}

} // namespace

class TestSamples : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void buildersEqualNumpy();
    void perImageSetKeepsOccurringClasses();
    void ninetyDegreesMapsToTheCubePixel();
    void largeBandSequentialCube();
    void enoughTrainingData_data();
    void enoughTrainingData();
    void noSetsGiveNoSamples();

private:
    // Owns the generated scenes; the directory is removed together with the test object.
    QTemporaryDir m_dir;
    QJsonObject m_oracle;
};

// Qt Test calls this before the other slots and runs none of them if it fails, so they may rely on
// the scenes and the description being there.
void TestSamples::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/samples_oracle.py"), m_dir.path()});
    QVERIFY(py.waitForFinished(120000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QFile f(m_dir.filePath("samples.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    m_oracle = QJsonDocument::fromJson(f.readAll()).object();
    // Malformed JSON gives a null document whose object is empty, so this also catches a damaged
    // description.
    QVERIFY(!m_oracle.isEmpty());
}

void TestSamples::buildersEqualNumpy()
{
    // Declared before the project so that it is destroyed after it; the project is given its
    // address.
    FakeWindow window;
    VexaProject p(kEnvi, &window);
    p.dataDir = m_dir.path();
    const QJsonArray classes = m_oracle["classes"].toArray();
    // addClass answers 0 for each class, so the result is a status and not an index, unlike
    // addImage below, which returns the position of the new image.
    for (int i = 0; i < classes.size(); ++i)
        QCOMPARE(p.addClass(classes[i].toString(), VexaProject::defaultClassColor(i + 1, 255)), 0);
    QStringList included;
    for (const auto &v : m_oracle["included"].toArray())
        included << v.toString();
    // Each class is switched explicitly, on or off, so the result does not depend on the state
    // addClass leaves. The bands below are treated the same way.
    for (const auto &c : classes)
        p.setClassIncluded(c.toString(), included.contains(c.toString()));

    const QJsonArray images = m_oracle["images"].toArray();
    for (int i = 0; i < images.size(); ++i) {
        const QJsonObject img = images[i].toObject();
        QCOMPARE(p.addImage(img["name"].toString()), i);
        p.image(i)->rotation = img["rotation"].toInt();
        p.setImageTest(i, img["test"].toBool());
        p.setImageInvalid(i, img["invalid"].toBool());
    }
    const int B = m_oracle["bands"].toInt();
    QVector<int> selected;
    for (const auto &v : m_oracle["selected"].toArray())
        selected << v.toInt();
    for (int b = 0; b < B; ++b)
        p.setBandAsSelected(b, selected.contains(b));
    p.setMaxValidValue(true, float(m_oracle["maxValid"].toDouble()));

    // The label picture is stored and the image's cube loaded before the per-image set is updated.
    // The rotation was already set above, so the labels are read with the right turn.
    for (int i = 0; i < images.size(); ++i) {
        const QJsonObject img = images[i].toObject();
        QFile lab(m_dir.filePath(img["name"].toString() + ".lab"));
        QVERIFY(lab.open(QIODevice::ReadOnly));
        const QImage labels = labelPicture(img["width"].toInt(), img["height"].toInt(), lab.readAll());
        p.setImageLabelImage(i, labels);
        QVERIFY(p.loadCurrentCube(i));
        p.updateImageDataSet(i, labels);
    }
    // The project's own count has to equal the sum over all per-image sets. qAsConst keeps the
    // loop from detaching the container.
    int total = 0;
    for (const VexaDataSet *s : qAsConst(p.imageDataSets))
        total += s->sampleCount;
    QCOMPARE(p.sampleCount, total);

    // The spy starts only now, so its first entry is the first report of trainingDataSet and not
    // one from the loading above.
    QSignalSpy progress(&p, &VexaProject::progressChanged);
    // Starts at -1 so that a builder that leaves the output untouched fails the comparison with
    // the sample count.
    int taken = -1;
    std::unique_ptr<VexaDataSet> training(p.trainingDataSet(&taken));
    compareSet(training.get(), m_oracle["training"].toObject(), selected.size());
    QCOMPARE(taken, training->sampleCount);
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Preparing data..."));
    QCOMPARE(progress.first().at(1).toInt(), 0);
    // Every image is counted once, against twice the number of per-image sets: the last report before "Done." is 50.
    QCOMPARE(progress.at(progress.size() - 2).at(1).toInt(), 50);
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Done."));
    QCOMPARE(training->classForeground.size(), training->classes);

    int candidates = -1;
    std::unique_ptr<VexaDataSet> valid(p.validTrainingDataSet(&candidates));
    compareSet(valid.get(), m_oracle["valid"].toObject(), selected.size());
    QCOMPARE(candidates, m_oracle["valid"].toObject()["candidates"].toInt());
    // At least one candidate has to be dropped, otherwise the scenes would not exercise the
    // validity filter at all.
    QVERIFY(candidates > valid->sampleCount);

    // These bands are passed in directly, so the width of the test set follows this list and not
    // the project's band selection.
    QVector<int> testBands;
    for (const auto &v : m_oracle["testBands"].toArray())
        testBands << v.toInt();
    std::unique_ptr<VexaDataSet> test(p.testDataSetForBands(testBands.size(), testBands.constData()));
    compareSet(test.get(), m_oracle["test"].toObject(), testBands.size());

    // Cleared so that the size checked below counts this builder alone. It has to give the same
    // samples as trainingDataSet but sends a single report.
    progress.clear();
    int counted = -1;
    std::unique_ptr<VexaDataSet> withCounts(
        p.trainingDataSetWithCounts(selected.size(), selected.constData(), &counted));
    compareSet(withCounts.get(), m_oracle["training"].toObject(), selected.size());
    QCOMPARE(counted, withCounts->sampleCount);
    QCOMPARE(progress.size(), 1);
}

void TestSamples::perImageSetKeepsOccurringClasses()
{
    FakeWindow window;
    VexaProject p(kEnvi, &window);
    p.dataDir = m_dir.path();
    for (const char *c : {"a", "b", "c", "d", "e"})
        p.addClass(c, Qt::red);
    QCOMPARE(p.addImage("r0_bip_u16"), 0);
    QVERIFY(p.loadCurrentCube(0));

    // A picture without labels still yields a set, with no samples and no classes, rather than a
    // null entry.
    const QImage empty = constantPicture(7, 5, {});
    p.setImageLabelImage(0, empty);
    p.updateImageDataSet(0, empty);
    VexaDataSet *set = p.imageDataSets.value("r0_bip_u16");
    QVERIFY(set);
    QCOMPARE(set->sampleCount, 0);
    QCOMPARE(set->classes, 0);

    // Classes 2 and 4 only: the set knows b and d, as 0 and 1.
    const QImage two = constantPicture(7, 5, {0, 4, 2, 0, 4});
    p.setImageLabelImage(0, two);
    p.updateImageDataSet(0, two);
    // Looked up again after the update, so the test does not depend on whether the old set was
    // refilled or replaced.
    set = p.imageDataSets.value("r0_bip_u16");
    QCOMPARE(set->classNames, (QStringList{"b", "d"}));
    QCOMPARE(set->classes, 2);
    // Picture labels count from 1 and set labels from 0 among the occurring classes: 4, 2, 4 means
    // d, b, d, which becomes 1, 0, 1.
    QCOMPARE(QVector<int>({set->labels[0], set->labels[1], set->labels[2]}), QVector<int>({1, 0, 1}));
    QCOMPARE(p.sampleCount, 3);
    QCOMPARE(p.imageSampleCount(0), 3);

    // Only image 0 exists. The wrong index has to report error kind 1 and leave the sample total
    // alone.
    p.updateImageDataSet(5, two);
    QCOMPARE(p.lastErrorKind, 1);
    QCOMPARE(p.sampleCount, 3);
}

void TestSamples::ninetyDegreesMapsToTheCubePixel()
{
    // A 40-line cube shown turned by 90 degrees: label (0, 5) shows cube pixel (5, 39).
    VexaSpectralCube cube(VexaTypeFloat32, VexaLayoutBIL);
    // The sizes come before the allocation, which takes its length from sampleCount().
    cube.width = 8;
    cube.lines = 40;
    cube.bands = 2;
    cube.setData(VexaSpectralCube::allocateSamples(cube.sampleCount(), VexaTypeFloat32));
    auto *v = static_cast<float *>(cube.data);
    for (int y = 0; y < 40; ++y)
        for (int b = 0; b < 2; ++b)
            for (int x = 0; x < 8; ++x)
                v[(y * 2 + b) * 8 + x] = float(x * 1000 + y * 10 + b);
    QImage labels(40, 8, QImage::Format_Indexed8);
    labels.fill(0);
    labels.scanLine(5)[0] = 1;
    VexaDataSet set(true, 1, 2, 0);
    VexaProject::extractLabelledSamples(&set, &cube, labels, 90, {"x"});
    QCOMPARE(set.sampleCount, 1);
    // 5 * 1000 + 39 * 10 + 0 = 5390, so a wrong turn or a mirrored axis would show up in the
    // digits.
    QCOMPARE(set.data[0], 5390.0f);
    QCOMPARE(set.data[1], 5391.0f);
}

void TestSamples::largeBandSequentialCube()
{
    // Planes of more than 65536 pixels are read plane by plane; the samples must not change.
    VexaSpectralCube cube(VexaTypeUInt16, VexaLayoutBSQ);
    // 300 * 250 is 75000 pixels per plane, which is over the limit named above; a smaller picture
    // would no longer test that path.
    cube.width = 300;
    cube.lines = 250;
    cube.bands = 3;
    cube.setData(VexaSpectralCube::allocateSamples(cube.sampleCount(), VexaTypeUInt16));
    auto *v = static_cast<uint16_t *>(cube.data);
    // The remainder keeps the values within 16 bits, and the same pixel differs from one plane to
    // the next, so a sample taken from the wrong plane is noticed.
    for (qint64 i = 0; i < cube.sampleCount(); ++i)
        v[i] = uint16_t(i * 7919 % 65521);
    QImage labels(300, 250, QImage::Format_Indexed8);
    labels.fill(0);
    // The points are listed in scan order, row by row, because sample i is compared with point i
    // below. They include the first and the last pixel of a plane.
    const QVector<QPoint> points{{0, 0}, {299, 0}, {17, 123}, {299, 249}};
    for (const QPoint &pt : points)
        labels.scanLine(pt.y())[pt.x()] = 1;
    VexaDataSet set(true, points.size(), 3, 0);
    VexaProject::extractLabelledSamples(&set, &cube, labels, 0, {"x"});
    QCOMPARE(set.sampleCount, points.size());
    QVector<double> spectrum(3);
    for (int i = 0; i < points.size(); ++i) {
        QVERIFY(cube.spectrum(points[i].x(), points[i].y(), spectrum));
        for (int b = 0; b < 3; ++b)
            QCOMPARE(double(set.data[i * 3 + b]), spectrum[b]);
    }
}

void TestSamples::enoughTrainingData_data()
{
    // The column names must match the QFETCH names below, and each row gives its values in this
    // order.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("bands");
    QTest::addColumn<bool>("secondIncluded");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("tooFewBands");
    QTest::newRow("11 and 11") << 11 << 11 << 3 << true << true << false;
    // Together with the row above this fixes the limit: 11 samples in a class are enough, 10 are
    // not.
    QTest::newRow("10 is not enough") << 11 << 10 << 3 << true << false << false;
    QTest::newRow("two bands") << 11 << 11 << 2 << true << false << true;
    QTest::newRow("excluded class") << 11 << 11 << 3 << false << false << false;
}

void TestSamples::enoughTrainingData()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, bands);
    QFETCH(bool, secondIncluded);
    QFETCH(bool, expected);
    QFETCH(bool, tooFewBands);
    VexaProject p(kEnvi);
    p.addClass("a", Qt::red);
    p.addClass("b", Qt::green);
    p.setClassIncluded("b", secondIncluded);
    p.bandCount = 4;
    p.bandSelection = new QVector<bool>(4, false);
    for (int b = 0; b < bands; ++b)
        (*p.bandSelection)[b] = true;
    // The samples themselves are never filled in; the class names and counts are what this test
    // sets up.
    auto *set = new VexaDataSet(true, first + second, 4, 0);
    set->classNames = QStringList{"a", "b"};
    set->classes = 2;
    set->setSamplesPerClass(new int[2]{first, second});
    p.imageDataSets.insert("img", set);
    QSignalSpy messages(&p, &VexaProject::displayMessage);
    QCOMPARE(p.hasEnoughTrainingData(), expected);
    // Only the lack of bands is announced. Too few samples or an excluded class gives a plain
    // false without a message.
    QCOMPARE(messages.size(), tooFewBands ? 1 : 0);
    if (tooFewBands)
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Too few bands."));
    else
        QCOMPARE(p.classStatsSelection.contains("b"), secondIncluded);
}

// The image is added but never labelled, so there is no per-image set to draw from. All four
// builders return null, yet only the first two send a message, in the order of the calls.
void TestSamples::noSetsGiveNoSamples()
{
    FakeWindow window;
    VexaProject p(kEnvi, &window);
    p.dataDir = m_dir.path();
    QCOMPARE(p.addImage("r0_bip_u8"), 0);
    QSignalSpy messages(&p, &VexaProject::displayMessage);
    int n = -1;
    const int bands[] = {0, 1};
    QVERIFY(!p.trainingDataSet(&n));
    QVERIFY(!p.validTrainingDataSet(&n));
    QVERIFY(!p.trainingDataSetWithCounts(2, bands, &n));
    QVERIFY(!p.testDataSetForBands(2, bands));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).first().toString(),
             QStringLiteral("<font color=\"red\"><b>No training samples available.</b></font>"));
    QCOMPARE(messages.at(1).first().toString(),
             QStringLiteral("<font color=\"red\"><b>No valid training samples available.</b></font>"));
}

QTEST_MAIN(TestSamples)
#include "tst_samples.moc"
