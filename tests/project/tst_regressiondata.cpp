// The regression side of the project: joining cached per-image regression samples into the training and test
// sets with their keys and refusals, the regression-variable, visualisation and object-report lists, and median
// cleaning of cubes against scipy.

#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "objects/VexaObjRepItem.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "support/EnviScene.h"
#include "views/VexaVisAlg.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

const int kEnvi = 14;

// Temporary project directory with generated scenes scan0, scan1 and so on, each added to a fresh
// project. The project is given a pointer to the window, so it must be destroyed first; the
// destructor does this explicitly.
struct Fixture {
    QTemporaryDir dir;
    FakeWindow window;
    std::unique_ptr<VexaProject> project;

    explicit Fixture(int imageCount, int w = 6, int h = 5, int bands = 4)
    {
        // The data directory has to be set and each scene written before addImage is called, since
        // images are added by bare name. A negative result aborts the whole run, because later
        // index lookups would hit the wrong image.
        project.reset(new VexaProject(kEnvi, &window));
        project->dataDir = dir.path();
        for (int i = 0; i < imageCount; ++i) {
            const QString name = QStringLiteral("scan%1").arg(i);
            writeEnviScene(dir.path(), name, w, h, bands);
            if (project->addImage(name) < 0)
                qFatal("cannot add %s", qPrintable(name));
        }
    }
    ~Fixture() { project.reset(); }

    VexaImage *image(int i) const { return project->images.at(i); }
    // Names and positions restart at p0 and 0 on every call, so a second call repeats them. The
    // tests use this to move an image's annotation revision, not to get distinct points.
    void annotate(int i, int points)
    {
        for (int k = 0; k < points; ++k)
            image(i)->addPointAnnotation(QStringLiteral("p%1").arg(k), k, 0);
    }
    // n samples of the given bands and two targets; sample j of cache entry `tag` holds tag * 100 + j.
    void cache(int i, int n, int tag, int bands = 4, int targets = 2)
    {
        // Samples are stored row by row, so band b of sample j sits at j * bands + b. With tag 2,
        // sample 3 holds 203 in every band and has targets 203 and 203.5, which lets a joined row
        // be traced back to its image.
        auto *set = new VexaDataSet(false, n, bands, targets);
        for (int j = 0; j < n; ++j) {
            for (int b = 0; b < bands; ++b)
                set->data[j * bands + b] = float(tag * 100 + j);
            for (int t = 0; t < targets; ++t)
                set->targets[j * targets + t] = float(tag * 100 + j) + 0.5f * float(t);
            set->objectNames << QStringLiteral("%1/%2").arg(tag).arg(j);
        }
        // The key is computed here from the image's current annotation revision, so annotate()
        // must run before cache() or the entry can't be found later. Caching again under an
        // unchanged key replaces the earlier entry.
        project->regCache.insert(project->regionName(image(i), project->regionKey()), set, 1);
    }
};

} // namespace

// QtTest runs each private slot as a separate test. Every slot builds its own Fixture, so no
// project state carries over and their order doesn't matter.
class TestRegressionData : public QObject {
    Q_OBJECT
private slots:
    void keysFollowWhatTheSamplesDependOn();
    void joinsCachedSamples();
    void joinRefusals();
    void regressionVariables();
    void visualisationAndReportLists();
    void cleanCubeIsZeroPaddedMedian();
    void cleanCubeRefusals();
};

// Checks that a cache key changes with the radius and the annotations. The default radius adds
// nothing to the key, while radius 3 inserts an r3 part between image name and revision. One added
// point raises the revision by exactly one.
void TestRegressionData::keysFollowWhatTheSamplesDependOn()
{
    Fixture f(1);
    VexaProject &p = *f.project;
    const QString model = p.regionKey();
    QVERIFY(model.contains(QStringLiteral("::")));
    const int revision = f.image(0)->annotationRevision;
    QCOMPARE(p.regionName(f.image(0), model), QStringLiteral("scan0::an%1::%2").arg(revision).arg(model));
    p.regRadius = 3;
    QCOMPARE(p.regionName(f.image(0), model), QStringLiteral("scan0::r3::an%1::%2").arg(revision).arg(model));
    f.annotate(0, 1);
    QCOMPARE(p.regionName(f.image(0), model), QStringLiteral("scan0::r3::an%1::%2").arg(revision + 1).arg(model));
}

void TestRegressionData::joinsCachedSamples()
{
    // Five images cover the cases: 0 and 2 supply 5 and 7 training samples, 1 has no entry, 3 is a
    // test image and 4 is invalid. The training set must therefore hold 12 samples.
    Fixture f(5);
    VexaProject &p = *f.project;
    for (int i = 0; i < 5; ++i)
        f.annotate(i, 1);
    f.cache(0, 5, 1);
    // image 1 annotated but without cache entry
    f.cache(2, 7, 2);
    f.cache(3, 2, 3); // test image, also flagged invalid: still a test sample
    f.cache(4, 4, 4); // invalid training image: never joined
    p.setImageTest(3, true);
    p.setImageInvalid(3, true);
    p.setImageInvalid(4, true);

    QSignalSpy progress(&p, &VexaProject::setBatchProgress);
    std::unique_ptr<VexaDataSet> train(p.makeRegData());
    QVERIFY(train);
    QCOMPARE(train->sampleCount, 12);
    QCOMPARE(train->bandCount, 4);
    QCOMPARE(train->targetCount, 2);
    // Progress counts only images that contribute samples, hence two steps rather than one per
    // training image.
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("Image 1 of 2"));
    QCOMPARE(progress.at(1).at(0).toString(), QStringLiteral("Image 2 of 2"));
    QCOMPARE(progress.at(1).at(1).toInt(), 2);
    for (int j = 0; j < 12; ++j) {
        // Labels are renumbered across the joined set instead of restarting per image. Checking
        // the last band and second target also proves the row stride: row 7 is sample 2 of tag 2,
        // so it holds 202 and target 202.5.
        QCOMPARE(train->objectLabels[j], j);
        const float want = j < 5 ? float(100 + j) : float(200 + j - 5);
        QCOMPARE(train->data[j * 4 + 3], want);
        QCOMPARE(train->targets[j * 2 + 1], want + 0.5f);
    }
    QCOMPARE(train->objectNames.at(5), QStringLiteral("2/0"));

    progress.clear();
    std::unique_ptr<VexaDataSet> test(p.makeRegTestData());
    QVERIFY(test);
    QCOMPARE(test->sampleCount, 2);
    // Index 4 is the first band of the second sample, so tag 3 gives 301.
    QCOMPARE(test->data[4], 301.0f);
    QCOMPARE(progress.size(), 0);
    QCOMPARE(p.lastErrorCode, 0);
    QCOMPARE(p.lastErrorMessage, QStringLiteral("OK"));

    // Changed annotations make the entry unreachable until the samples are made again.
    f.annotate(0, 1);
    std::unique_ptr<VexaDataSet> stale(p.makeRegData());
    // Only the 7 samples of image 2 remain. Dropping that entry as well leaves nothing to join,
    // which for training is an error and returns null.
    QCOMPARE(stale->sampleCount, 7);
    QCOMPARE(p.dropImageRegCache(2), 0);
    QVERIFY(!p.makeRegData());
    QCOMPARE(p.lastErrorCode, -43003);
    QCOMPARE(p.lastErrorMessage, QStringLiteral("-43003: No training samples"));
}

void TestRegressionData::joinRefusals()
{
    Fixture f(3);
    VexaProject &p = *f.project;
    for (int i = 0; i < 3; ++i)
        f.annotate(i, 1);
    p.setImageTest(2, true);
    // A marker error is planted first, so the check below shows that an empty test set returns
    // null without touching the error state.
    p.setError(-5, QStringLiteral("before"));
    QVERIFY(!p.makeRegTestData());
    QCOMPARE(p.lastErrorCode, -5); // no test samples is no failure

    // Image 0 sets the expected shape of 4 bands and 2 targets. Image 1 first differs in bands;
    // its entry is then replaced by one with matching bands but 3 targets, so each refusal is
    // reached on its own.
    f.cache(0, 2, 1);
    f.cache(1, 2, 2, 5);
    QVERIFY(!p.makeRegData());
    QCOMPARE(p.lastErrorMessage, QStringLiteral("-43001: inconsistent band count"));
    f.cache(1, 2, 2, 4, 3);
    QVERIFY(!p.makeRegData());
    QCOMPARE(p.lastErrorMessage, QStringLiteral("-43002: inconsistent target count"));

    QCOMPARE(p.dropImageRegCache(-1), -1);
    QCOMPARE(p.lastErrorMessage, QStringLiteral("-1: Image index out of range"));
}

void TestRegressionData::regressionVariables()
{
    Fixture f(2);
    VexaProject &p = *f.project;
    p.regVarNames = QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QCOMPARE(p.addRegVar(QStringLiteral("b")), -1);
    // Three names plus these seven reach the limit of ten, so the next new name is refused for
    // lack of room and not as a duplicate like "b" above.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(p.addRegVar(QStringLiteral("v%1").arg(i)), 0);
    QCOMPARE(p.addRegVar(QStringLiteral("eleventh")), -1);
    QCOMPARE(p.renameRegVar(0, QStringLiteral("c")), -1);
    QCOMPARE(p.renameRegVar(10, QStringLiteral("z")), -1);
    QCOMPARE(p.renameRegVar(0, QStringLiteral("z")), 0);
    QCOMPARE(p.regVarName(0), QStringLiteral("z"));
    QCOMPARE(p.regVarName(10), QString());
    // Cuts the list back to z, b, c, matching the three values set on the point below.
    p.regVarNames = p.regVarNames.mid(0, 3);

    f.annotate(0, 2);
    f.annotate(1, 1);
    p.setImageTest(1, true);
    QCOMPARE(p.trainingAnnotationCount(), 2);
    QCOMPARE(p.testAnnotationCount(), 1);
    VexaPointAnnotation *point = f.image(0)->pointAnnotations->at(0);
    point->setValue(0, 1.0f);
    point->setValue(1, 2.0f);
    point->setValue(2, 3.0f);
    QCOMPARE(p.deleteRegVar(3), -1);
    // Removing variable 1 shifts later values down: 1, 2, 3 becomes 1, 3 and an unset slot. The
    // number of slots stays the same; only their contents move.
    QCOMPARE(p.deleteRegVar(1), 0);
    const int slotCount = point->valueCount;
    QCOMPARE(point->value(0), 1.0f);
    QCOMPARE(point->value(1), 3.0f);
    QVERIFY(!point->hasValue(2));
    QVERIFY(!point->hasValue(slotCount - 1));
    QCOMPARE(point->valueCount, slotCount);
    QCOMPARE(p.regVarNames, QStringList({"z", "c"}));

    p.deleteRegVar(0);
    // Read after the previous deletion, so the difference measured below comes from the last one
    // alone.
    const int revision = f.image(1)->annotationRevision;
    // Deleting the last remaining variable also removes the point annotations of every image, test
    // images included, and moves the revision so that old cache keys no longer match.
    QCOMPARE(p.deleteRegVar(0), 0);
    QVERIFY(p.regVarNames.isEmpty());
    QVERIFY(f.image(0)->pointAnnotations->isEmpty() && f.image(1)->pointAnnotations->isEmpty());
    QCOMPARE(f.image(1)->annotationRevision, revision + 1);
}

void TestRegressionData::visualisationAndReportLists()
{
    Fixture f(0);
    VexaProject &p = *f.project;
    // Algorithms and names are parallel lists and must grow together. Appending directly allows
    // the duplicate "ratio" at 1 and 3.
    for (const char *name : {"ndvi", "ratio", "sum", "ratio"}) {
        p.visAlgs->append(new VexaVisAlg());
        p.visAlgNames << QString::fromLatin1(name);
    }
    // Of two equal names, the first occurrence passes as unique and the later one does not.
    QVERIFY(p.isVisAlgNameUnique(1, QStringLiteral("ratio")));
    QVERIFY(!p.isVisAlgNameUnique(3, QStringLiteral("ratio")));
    QVERIFY(p.isVisAlgNameUnique(0, QStringLiteral("fresh")));

    VexaObjRepItem *uses = p.addObjRep(2, QStringLiteral("Mean(ratio)"));
    uses->setParameter(QStringLiteral("specFeatName"), QStringLiteral("ratio"));
    VexaObjRepItem *other = p.addObjRep(3, QStringLiteral("Max(sum)"));
    other->setParameter(QStringLiteral("specFeatName"), QStringLiteral("sum"));
    // A match needs both the feature name and the number the item was added with; the right name
    // with another number is no match.
    QVERIFY(p.objRepUsesSpectralFeature(QStringLiteral("ratio"), 2));
    QVERIFY(!p.objRepUsesSpectralFeature(QStringLiteral("ratio"), 3));
    QVERIFY(!p.objRepUsesSpectralFeature(QStringLiteral("sum"), 1));

    QCOMPARE(p.renameVisAlg(9, QStringLiteral("x")), -1);
    // Renaming reaches the report items too: both the stored parameter and the name inside
    // "Mean(ratio)" change. The second "ratio" at index 3 keeps its name, as the removal check
    // below shows.
    QCOMPARE(p.renameVisAlg(1, QStringLiteral("index")), 0);
    QCOMPARE(p.visAlgNames.at(1), QStringLiteral("index"));
    QCOMPARE(uses->parameter(QStringLiteral("specFeatName")).toString(), QStringLiteral("index"));
    QCOMPARE(p.objRepNames, QStringList({"Mean(index)", "Max(sum)"}));

    QCOMPARE(p.removeVisAlg(4), -1);
    QCOMPARE(p.removeVisAlg(0), 0);
    QCOMPARE(p.visAlgNames, QStringList({"index", "sum", "ratio"}));
    QCOMPARE(p.visAlgs->size(), 3);

    // An index past the end is ignored, so only the next call removes an item.
    p.removeObjRep(5);
    p.removeObjRep(0);
    QCOMPARE(p.objRepNames, QStringList({"Max(sum)"}));
    QCOMPARE(p.objRepItems->size(), 1);
    delete uses; // the list never owned its items
}

void TestRegressionData::cleanCubeIsZeroPaddedMedian()
{
    Fixture f(1, 13, 9, 3);
    VexaProject &p = *f.project;
    VexaSpectralCube *cube = p.loadImageCube(f.image(0));
    QVERIFY(cube);
    // Impulses and a ramp, so that the border and the window size both matter.
    auto *s = static_cast<uint16_t *>(cube->data);
    // The largest possible value is 4098 + 60000 = 64098, which still fits in 16 bits. Every 17th
    // sample is an impulse.
    for (qint64 i = 0; i < cube->sampleCount(); ++i)
        s[i] = uint16_t((i * 7919) % 4099 + (i % 17 == 0 ? 60000 : 0));
    // A deep copy is needed because cleaning overwrites the cube's own buffer.
    const QByteArray original(static_cast<const char *>(cube->data), int(cube->sizeBytes()));
    QTemporaryDir dir;
    QFile in(dir.filePath("in.u16"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(original);
    in.close();
    for (int window : {3, 5, 7}) {
        // Restores the input for each window size; otherwise window 5 would filter the output of
        // window 3 while scipy still reads the original.
        std::memcpy(cube->data, original.constData(), size_t(original.size()));
        QCOMPARE(p.cleanCube(f.image(0), window), 0);
        QCOMPARE(p.loadImageCube(f.image(0)), cube); // cleaned in the cache, in place
        QProcess py;
        py.setWorkingDirectory(dir.path());
        // Each band is filtered separately, with zeros outside the image. At a corner with window
        // 3, five of the nine values are padding, so the median is 0. The interpreter at this path
        // needs numpy and scipy.
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import numpy as np, scipy.ndimage as nd\n"
                                 "c = np.fromfile('in.u16', dtype=np.uint16).reshape(3, 9, 13)\n"
                                 "out = np.stack([nd.median_filter(b, size=%1, mode='constant', cval=0) for b in c])\n"
                                 "out.astype(np.uint16).tofile('out.u16')\n")
                      .arg(window)});
        QVERIFY(py.waitForFinished(30000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        QFile out(dir.filePath("out.u16"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray want = out.readAll();
        QCOMPARE(QByteArray(static_cast<const char *>(cube->data), int(cube->sizeBytes())), want);
    }
}

void TestRegressionData::cleanCubeRefusals()
{
    Fixture f(1);
    VexaProject &p = *f.project;
    QCOMPARE(p.cleanCube(nullptr, 3), -1);
    QCOMPARE(p.cleanCube(f.image(0), 4), -1);
    VexaSpectralCube *cube = p.loadImageCube(f.image(0));
    const QByteArray before(static_cast<const char *>(cube->data), int(cube->sizeBytes()));
    // Only the layout tag of the cached cube changes, not its data. The refusal must come before
    // any sample is written, which the byte comparison confirms.
    cube->layout = VexaLayoutBIP;
    QCOMPARE(p.cleanCube(f.image(0), 3), -1);
    QCOMPARE(QByteArray(static_cast<const char *>(cube->data), int(cube->sizeBytes())), before);
}

// The generated moc file is included below because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_MAIN(TestRegressionData)
#include "tst_regressiondata.moc"
