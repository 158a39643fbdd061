// Loading cubes through the project's cache, cropping and uncropping with the two cached cubes, removing images,
// resetting, and the mappings of old image names.

#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "support/EnviScene.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int kEnvi = 14;

// A project of ENVI scenes in a temporary data directory, each with a labelled data set of `samples` samples.
struct Fixture {
    // The project uses both the directory and the window, so the destructor releases it before
    // these two are destroyed.
    QTemporaryDir dir;
    FakeWindow window;
    std::unique_ptr<VexaProject> project;

    explicit Fixture(const QList<QPair<QString, QSize>> &scenes, int bands = 4)
    {
        project.reset(new VexaProject(kEnvi, &window));
        project->dataDir = dir.path();
        // The images get 3, 4, 5 and so on samples, so that a total tells which data sets are
        // still there.
        int samples = 3;
        for (const auto &s : scenes) {
            writeEnviScene(dir.path(), s.first, s.second.width(), s.second.height(), bands);
            if (project->addImage(s.first) < 0)
                qFatal("cannot add %s", qPrintable(s.first));
            addDataSet(s.first, samples++);
        }
    }
    // Stores a set under the name of an image and raises the project's total with it. The two must
    // stay in step, since the tests check the total after sets are dropped.
    void addDataSet(const QString &name, int samples)
    {
        project->imageDataSets.insert(name, new VexaDataSet(true, samples, 4, 0));
        project->sampleCount += samples;
    }
    ~Fixture() { project.reset(); }
};

} // namespace

// The tests share no state: each one that needs a project builds its own Fixture with fresh
// scenes, so they can run in any order.
class TestImageCache : public QObject {
    Q_OBJECT
private slots:
    void loadsOnceAndSetsTheDisplayRange();
    void loadFailures();
    void cacheLimitFollowsTheCube();
    void currentCubeIsClearedWhenEvicted();
    void cropMapsTheViewRectangle_data();
    void cropMapsTheViewRectangle();
    void refusedCropChangesNothing();
    void uncropGoesBackToTheBaseName();
    void cropKeepsTheCallersCubeUnderALowLimit();
    void removeAllImages();
    void resetKeepsClassesAndSettings();
    void stripRotationSuffix_data();
    void stripRotationSuffix();
    void rotatedImageKeepsColours();
};

void TestImageCache::loadsOnceAndSetsTheDisplayRange()
{
    Fixture f({{"a", QSize(8, 6)}});
    VexaProject &p = *f.project;
    // A maximum of 0 stands for a display range not yet set, and the first load then fills it in.
    p.displayMax = 0;
    QSignalSpy messages(&p, &VexaProject::displayMessage);
    QSignalSpy range(&p, &VexaProject::displayValueUpdated);
    VexaSpectralCube *cube = p.loadImageCube(p.image(0));
    QVERIFY(cube);
    QCOMPARE(cube->width, 8);
    QCOMPARE(cube->colorTable, &p.bandColorTable);
    QCOMPARE(messages.size(), 1);
    // 8 x 6 pixels with 4 bands of uint16 are only 384 bytes, so small cubes are counted as a full
    // megabyte.
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Spectral cube using 1MB"));
    QCOMPARE(range.size(), 1);
    QCOMPARE(p.displayMax, cube->sampleMeanLevel());
    QCOMPARE(p.displayMin, 0.0f);
    QVERIFY(p.isImageCached(0));

    messages.clear();
    // The second request has to return the same cube, without a message and without touching the
    // display range.
    QCOMPARE(p.loadImageCube(p.image(0)), cube);
    QCOMPARE(messages.size(), 0);
    QCOMPARE(range.size(), 1);
}

void TestImageCache::loadFailures()
{
    Fixture f({{"a", QSize(4, 4)}});
    VexaProject &p = *f.project;
    QSignalSpy messages(&p, &VexaProject::displayMessage);
    // The file is deleted after the image was added, so the project still knows the image but can
    // no longer read it. Below, the directory itself is missing, which is reported as a different
    // kind of error.
    QFile::remove(f.dir.filePath("a.raw"));
    QVERIFY(!p.loadImageCube(p.image(0)));
    QCOMPARE(p.lastErrorKind, 4);
    QVERIFY(messages.last().at(0).toString().contains("Cannot load image 'a' from data directory"));

    p.dataDir = f.dir.filePath("gone");
    QVERIFY(!p.loadImageCube(p.image(0)));
    QCOMPARE(p.lastErrorKind, 5);
    QVERIFY(messages.last().at(0).toString().contains("not accessible"));
}

void TestImageCache::cacheLimitFollowsTheCube()
{
    // 1000 x 1000 x 50 uint16 samples are 100 decimal megabytes: 2.1 in single precision times 100 is just below
    // 210 and truncates to 209.
    Fixture f({{"big", QSize(1000, 1000)}}, 50);
    VexaProject &p = *f.project;
    p.setMaxCacheSize(150);
    QSignalSpy lifted(&p, &VexaProject::maxCacheSizeUpdated);
    QVERIFY(p.loadImageCube(p.image(0)));
    QCOMPARE(lifted.size(), 1);
    QCOMPARE(lifted.at(0).at(0).toInt(), 209);
    // The limit of the cache is lifted above the 150 asked for, while the user's own setting in
    // maxCacheSizeMB stays as it was.
    QCOMPARE(p.imageCache.maxCost(), 209);
    QCOMPARE(p.maxCacheSizeMB, 150);

    p.imageCache.clear();
    // 3000 is already above the 209 this cube needs, so loading it again must leave the limit
    // alone and send no signal.
    p.setMaxCacheSize(3000);
    lifted.clear();
    QVERIFY(p.loadImageCube(p.image(0)));
    QCOMPARE(lifted.size(), 0);
}

void TestImageCache::currentCubeIsClearedWhenEvicted()
{
    Fixture f({{"a", QSize(8, 8)}, {"b", QSize(8, 8)}});
    VexaProject &p = *f.project;
    p.setMaxCacheSize(2);
    QVERIFY(p.loadCurrentCube(0));
    QVERIFY(p.currentCube);
    // Each cube costs 1 MB and lifts the limit to 2; the third entry pushes the current cube out.
    p.imageCache.insert("x/clf0/dec", new VexaCacheItem(new QImage(1, 1, QImage::Format_Indexed8)), 1);
    QVERIFY(p.loadImageCube(p.image(1)));
    // The cube of a and the small picture fill the limit of 2. The cube of b would make it 3, so
    // QCache drops the entry used longest ago, which is a.
    QVERIFY(!p.imageCache.contains("a"));
    // The project must not keep a pointer to a deleted cube, so the eviction has to clear
    // currentCube. Removing the image, checked below, has to do the same.
    QVERIFY(!p.currentCube);

    QVERIFY(p.loadCurrentCube(1));
    QStringList names{"b"};
    p.removeImages(names);
    QVERIFY(!p.currentCube);
}

void TestImageCache::cropMapsTheViewRectangle_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRect>("view");
    QTest::addColumn<QRect>("expected");
    // The image is 100 x 50; views at 90 and 270 degrees show it as 50 x 100.
    QTest::newRow("0") << 0 << QRect(10, 20, 30, 5) << QRect(10, 20, 30, 5);
    // At 180 degrees both axes are mirrored: x is 100 - 0 - 10 = 90 and y is 50 - 0 - 5 = 45.
    QTest::newRow("180") << 180 << QRect(0, 0, 10, 5) << QRect(90, 45, 10, 5);
    // At 90 degrees the axes change places. x is the view's y, 0, and y is 50 - 0 - 10 = 40, with
    // width and height swapped.
    QTest::newRow("90") << 90 << QRect(0, 0, 10, 5) << QRect(0, 40, 5, 10);
    // At 270 degrees the other axis is mirrored: x is 100 - 0 - 5 = 95 and y is the view's x, 0.
    QTest::newRow("270") << 270 << QRect(0, 0, 10, 5) << QRect(95, 0, 5, 10);
    QTest::newRow("clipped at the right") << 0 << QRect(90, 0, 30, 10) << QRect(90, 0, 10, 10);
    QTest::newRow("clipped at the top left") << 0 << QRect(-5, -5, 10, 10) << QRect(0, 0, 5, 5);
}

void TestImageCache::cropMapsTheViewRectangle()
{
    QFETCH(int, rotation);
    QFETCH(QRect, view);
    QFETCH(QRect, expected);
    Fixture f({{"a", QSize(100, 50)}, {"b", QSize(100, 50)}});
    VexaProject &p = *f.project;
    VexaImage *img = p.image(0);
    img->rotation = rotation;
    // The caller passes the size of the view as displayed, so width and height are exchanged for a
    // quarter turn.
    const bool turned = rotation == 90 || rotation == 270;
    VexaSpectralCube *cube = p.loadImageCube(img);
    QVERIFY(cube);
    const int before = p.sampleCount;
    QCOMPARE(
        p.cropImage(0, cube, view.x(), view.y(), view.width(), view.height(), turned ? 50 : 100, turned ? 100 : 50), 0);
    QCOMPARE(img->cropRect(), expected);
    QCOMPARE(img->name(), QStringLiteral("a_cropped_c%1_r%2_w%3_h%4")
                              .arg(expected.x())
                              .arg(expected.y())
                              .arg(expected.width())
                              .arg(expected.height()));
    QVERIFY(!p.imageDataSets.contains("a"));
    // The data set of a, with its 3 samples, no longer fits the cropped image and is dropped. That
    // of b stays.
    QCOMPARE(p.sampleCount, before - 3);
    // The uncropped cube is still cached under the old name and the cut under the new one.
    QCOMPARE(p.imageCache.object("a")->cube(), cube);
    VexaSpectralCube *cut = p.imageCache.object(img->name())->cube();
    QCOMPARE(cut->width, expected.width());
    QVector<double> s(4);
    QVERIFY(cut->spectrum(0, 0, s));
    // The scene holds 1000 + row * 100 + column in band 1, so the first pixel of the cut tells
    // where it was taken. For the 180 degree row this is 1000 + 4500 + 90 = 5590.
    QCOMPARE(s[1], double(1000 + expected.y() * 100 + expected.x()));
}

void TestImageCache::refusedCropChangesNothing()
{
    Fixture f({{"a", QSize(100, 50)}});
    VexaProject &p = *f.project;
    VexaSpectralCube *cube = p.loadImageCube(p.image(0));
    p.imageCache.insert("a/clf0/dec", new VexaCacheItem(new QImage(1, 1, QImage::Format_Indexed8)), 1);
    // The rectangle starts at column 120 of a view 100 wide, so nothing is left after clipping.
    // The crop must be refused before any name, data set or cache entry is changed.
    QCOMPARE(p.cropImage(0, cube, 120, 0, 10, 10, 100, 50), -1);
    QVERIFY(!p.image(0)->cropped);
    QVERIFY(p.imageDataSets.contains("a"));
    QCOMPARE(p.sampleCount, 3);
    QVERIFY(p.imageCache.contains("a/clf0/dec"));
    QCOMPARE(p.imageCache.object("a")->cube(), cube);
}

void TestImageCache::uncropGoesBackToTheBaseName()
{
    Fixture f({{"a", QSize(20, 10)}, {"b", QSize(20, 10)}});
    VexaProject &p = *f.project;
    VexaSpectralCube *cube = p.loadImageCube(p.image(0));
    QCOMPARE(p.cropImage(0, cube, 2, 2, 5, 5, 20, 10), 0);
    const QString cropped = p.image(0)->name();
    // The cropped image gets a data set of its own, to show that uncropping drops it too. The
    // total goes from 4 to 11 and back to 4, the samples of b.
    f.addDataSet(cropped, 7);
    QCOMPARE(p.uncropImage(0), 0);
    QCOMPARE(p.image(0)->name(), QStringLiteral("a"));
    QCOMPARE(p.image(0)->width, 20);
    QVERIFY(!p.imageCache.contains(cropped));
    QVERIFY(!p.imageDataSets.contains(cropped));
    QVERIFY(!p.imageDataSets.contains("a"));
    QCOMPARE(p.sampleCount, 4);
    // The full cube stayed cached under the base name during the crop, so going back does not read
    // the file again.
    QCOMPARE(p.loadImageCube(p.image(0)), cube);
}

void TestImageCache::cropKeepsTheCallersCubeUnderALowLimit()
{
    Fixture f({{"a", QSize(1000, 600)}});
    VexaProject &p = *f.project;
    VexaSpectralCube *cube = p.loadImageCube(p.image(0));
    QVERIFY(cube);
    // The cube has 1000 * 600 * 4 * 2 bytes, about 4.8 MB, and is evicted at once by a limit of 1.
    // The pointer in cube is not valid from here until it is set again.
    p.setMaxCacheSize(1);
    QVERIFY(!p.imageCache.contains("a"));
    // The window's crop goes on with the cube it holds; here it is no longer cached, so it stays the caller's.
    std::unique_ptr<VexaSpectralCube> held(p.image(0)->loadCube(f.dir.path()));
    // Entered at a cost of 1, the cube just fits the limit. The item takes over the ownership,
    // which is why held gives it up on the next line.
    p.imageCache.insert("a", new VexaCacheItem(held.get(), &p.currentCube), 1);
    held.release();
    cube = p.imageCache.object("a")->cube();
    QCOMPARE(p.cropImage(0, cube, 0, 0, 500, 600, 1000, 600), 0);
    QVERIFY(p.imageCache.contains("a"));
    QCOMPARE(p.imageCache.object("a")->cube(), cube);
    // Reading the width needs a living cube: storing the cut must not have pushed out the one the
    // caller still works with.
    QCOMPARE(cube->width, 1000);
}

void TestImageCache::removeAllImages()
{
    Fixture f({{"a", QSize(4, 4)}, {"b", QSize(4, 4)}, {"c", QSize(4, 4)}});
    VexaProject &p = *f.project;
    p.currentImage = 1;
    QVERIFY(p.loadImageCube(p.image(1)));
    QStringList names{"b", "missing"};
    p.removeImages(names);
    // The list is emptied by the call, and a name that matches no image is passed over without an
    // error.
    QVERIFY(names.isEmpty());
    QCOMPARE(p.imageNames(), QStringList({"a", "c"}));
    QCOMPARE(p.imageTest.size(), 2);
    QVERIFY(!p.imageCache.contains("b"));
    // The images a and c keep their 3 and 5 samples, and the 4 of b are gone.
    QCOMPARE(p.sampleCount, 3 + 5);
    names = QStringList{"a", "c"};
    p.removeImages(names);
    QVERIFY(p.images.isEmpty() && p.imageTest.isEmpty() && p.imageInvalid.isEmpty());
    // With the last image gone, the band count and the current image return to -1, their values
    // for a project without images.
    QCOMPARE(p.bandCount, -1);
    QCOMPARE(p.currentImage, -1);
    QCOMPARE(p.sampleCount, 0);
    QVERIFY(p.isModified());
}

void TestImageCache::resetKeepsClassesAndSettings()
{
    Fixture f({{"a", QSize(4, 4)}});
    VexaProject &p = *f.project;
    p.classNames.append("leaf");
    p.classColors.append(Qt::green);
    p.loadCurrentCube(0);
    p.setMaxCacheSize(1234);
    p.displayMax = 5;
    p.regRadius = 3;
    p.reset();
    QVERIFY(p.images.isEmpty());
    QVERIFY(p.imageDataSets.isEmpty());
    QCOMPARE(p.imageCache.count(), 0);
    QVERIFY(!p.currentCube);
    QCOMPARE(p.imageCache.maxCost(), 1234);
    // Resetting the maximum to 0 lets the next loaded cube set the display range anew, while the
    // cache limit of 1234 is kept.
    QCOMPARE(p.displayMax, 0.0f);
    QCOMPARE(p.regRadius, 0);
    QCOMPARE(p.bandCount, -1);
    QCOMPARE(p.classNames, QStringList({"Unknown", "leaf"}));
}

// The suffix is removed only if it has digits and the name without it belongs to an image of the
// project. A crop suffix behind it is kept.
void TestImageCache::stripRotationSuffix_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("rotated") << "scan_rot90"
                             << "scan";
    QTest::newRow("rotated and cropped") << "scan_rot270_cropped_c1_r2_w3_h4"
                                         << "scan_cropped_c1_r2_w3_h4";
    QTest::newRow("no such image") << "other_rot90"
                                   << "other_rot90";
    QTest::newRow("no suffix") << "scan"
                               << "scan";
    QTest::newRow("no digits") << "scan_rot"
                               << "scan_rot";
}

void TestImageCache::stripRotationSuffix()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    Fixture f({{"scan", QSize(4, 4)}});
    QCOMPARE(f.project->stripRotationSuffix(stored), expected);
}

void TestImageCache::rotatedImageKeepsColours()
{
    QImage img(3, 2, QImage::Format_Indexed8);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    img.fill(0);
    // On an indexed image setPixel takes an index into the colour table, here 1 for red.
    img.setPixel(0, 0, 1);
    std::unique_ptr<QImage> turned(VexaProject::rotatedImage(img, 90));
    QCOMPARE(turned->size(), QSize(2, 3));
    QCOMPARE(turned->format(), QImage::Format_Indexed8);
    QCOMPARE(turned->colorTable(), img.colorTable());
    // Turned clockwise, the top left pixel of the 3 x 2 image becomes the top right one of the 2 x
    // 3 image, at (1, 0).
    QCOMPARE(turned->pixelIndex(1, 0), 1);
}

QTEST_GUILESS_MAIN(TestImageCache)
#include "tst_imagecache.moc"
