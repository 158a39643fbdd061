// The class table: adding, naming, renaming, merging and recolouring classes, the palette, and label pictures.

#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaLabelStorage.h"
#include "models/VexaClassifier.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Fills missing values with 0, since QVector::value gives 0 past the end: picture(4, 2, {0, 3}) is
// 0 and 3 followed by six zeros, and an empty list gives an all-zero picture.
QImage picture(int w, int h, const QVector<int> &values)
{
    QImage img(w, h, QImage::Format_Indexed8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar(values.value(y * w + x));
    return img;
}

// Reads width() bytes of each scan line rather than the raw buffer, because QImage pads lines to
// four bytes: a picture 3 pixels wide has one padding byte a line that must not reach the
// comparison.
QVector<int> pixels(const QImage &img)
{
    QVector<int> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            out << img.constScanLine(y)[x];
    return out;
}

// A project with classes Unknown, a, b, c and one 4 x 2 image whose labels are given.
struct Fixture {
    VexaProject p{14};
    VexaImage *img = nullptr;
    explicit Fixture(const QVector<int> &labels)
    {
        // Unknown is already entry 0 of the table, so a, b and c get the label values 1, 2 and 3
        // that the tests use.
        for (const char *c : {"a", "b", "c"})
            p.addClass(c, Qt::red);
        img = new VexaImage(QStringLiteral("img"));
        img->width = 4;
        img->height = 2;
        img->bandCount = 1;
        p.images.append(img);
        p.imageTest.append(false);
        p.imageInvalid.append(false);
        p.setImageLabelImage(0, picture(4, 2, labels));
    }
    // A per-image set with one sample per label, of the classes the labels name.
    void addSet(const QStringList &names, const QVector<int> &labels)
    {
        auto *set = new VexaDataSet(true, labels.size(), 1, 0);
        set->classNames = names;
        set->classes = names.size();
        auto *counts = new int[size_t(names.size()) + 1]();
        for (int i = 0; i < labels.size(); ++i) {
            // Labels index the set's own names, not the project's table: in a set of b and c,
            // label 0 means b, which is 2 in the project.
            set->labels[i] = uchar(labels[i]);
            // Each sample's value is its original position, which shows later which samples
            // survived a merge.
            set->data[i] = float(i);
            ++counts[labels[i]];
        }
        set->setSamplesPerClass(counts);
        p.imageDataSets.insert("img", set);
        p.sampleCount += labels.size();
    }
};

} // namespace

// No test shares a project with another, so the slots can run in any order or alone. A slot ending
// in _data supplies the rows for the slot of the same name, which runs once per row and fetches
// the columns by name.
class TestClasses : public QObject {
    Q_OBJECT
private slots:
    void addAndName();
    void palette();
    void rename_data();
    void rename();
    void renameReachesSetsAndClassifier();
    void mergeRelabelsRuns_data();
    void mergeRelabelsRuns();
    void mergeIntoUnknownDropsSamples();
    void mergeIntoAnotherClassRelabelsSamples();
    void checkLabelImage();
    void rotatedLabelImageIsStoredUnturned();
    void colourReachesCachedDecisions();
    void compressionMaskClearsLabels();
    void classifierColourTable();
};

void TestClasses::addAndName()
{
    VexaProject p(14);
    p.notifyViews = true;
    QSignalSpy updated(&p, &VexaProject::classListUpdated);
    QCOMPARE(p.addClass("Class 1", Qt::red), 0);
    QCOMPARE(p.addClass("Class 3", Qt::red), 0);
    QCOMPARE(updated.size(), 2);
    QCOMPARE(p.addClass("Class 1", Qt::green), -1);
    QCOMPARE(updated.size(), 2);
    QCOMPARE(p.classNames.size(), 3);
    // The class count (3) is taken, so the next free number is 4.
    QCOMPARE(p.newClassName(), QStringLiteral("Class 4"));
    QVERIFY(p.isClassIncluded("Class 3"));
    QVERIFY(!p.isForegroundClass("Class 3"));
    QCOMPARE(p.setClassForeground("Class 3", true), 0);
    QVERIFY(p.isForegroundClass("Class 3"));
    QCOMPARE(p.setClassForeground("nope", true), -1);
    QCOMPARE(p.setClassIncluded("nope", true), -1);
    QStringList out{"Class 1"};
    // Only Class 3 is appended: x is no class and Class 1 is already in the list. The result 3 is
    // therefore not the length of the list, which ends at 2.
    QCOMPARE(p.collectIncludedClassNames(&out, {"Class 3", "x", "Class 1"}), 3);
    QCOMPARE(out, (QStringList{"Class 1", "Class 3"}));
}

void TestClasses::palette()
{
    QCOMPARE(VexaProject::defaultClassColor(3, 128), QColor(255, 0, 0, 128));
    // 259 is 3 + 256, so the palette has to repeat over that distance.
    QCOMPARE(VexaProject::defaultClassColor(259, 128), QColor(255, 0, 0, 128));
    QCOMPARE(VexaProject::defaultClassColor(15, 255), QColor(0, 84, 150));
    const QColor random = VexaProject::defaultClassColor(40, 255);
    // Asking for another index in between shows that colour 40 depends on its index and not on how
    // often or in what order colours were requested.
    VexaProject::defaultClassColor(41, 255);
    QCOMPARE(VexaProject::defaultClassColor(40, 255), random);
    QVERIFY(random.red() < 255 && random.green() < 255 && random.blue() < 255);
}

void TestClasses::rename_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("result");
    QTest::newRow("equal") << "a"
                           << "a" << -2;
    QTest::newRow("empty") << "a"
                           << "" << -3;
    QTest::newRow("taken") << "a"
                           << "b" << -3;
    QTest::newRow("absent") << "x"
                            << "y" << -1;
    QTest::newRow("good") << "a"
                          << "z" << 0;
}

void TestClasses::rename()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, result);
    Fixture f({});
    QCOMPARE(f.p.renameClass(from, to), result);
    // A refused rename leaves the table as it was; an accepted one keeps the class's position, so
    // stored label values still fit.
    QCOMPARE(f.p.classNames,
             result == 0 ? QStringList({"Unknown", "z", "b", "c"}) : QStringList({"Unknown", "a", "b", "c"}));
}

void TestClasses::renameReachesSetsAndClassifier()
{
    Fixture f({});
    // b sits at 2 in the project, 0 in this set and 1 in the classifier, so the rename has to find
    // it by name in each list.
    f.addSet({"b", "c"}, {0, 1});
    f.p.classifier = new VexaClassifier(&f.p);
    f.p.classifier->classNames = QStringList{"a", "b"};
    QCOMPARE(f.p.renameClass("b", "bee"), 0);
    QCOMPARE(f.p.imageDataSets.value("img")->classNames, (QStringList{"bee", "c"}));
    QCOMPARE(f.p.classifier->classNames, (QStringList{"a", "bee"}));
}

// The rows are for merging b into a: 2 becomes 1, and because b leaves the table, c moves down
// from 3 to 2. Unknown stays 0.
void TestClasses::mergeRelabelsRuns_data()
{
    QTest::addColumn<QVector<int>>("labels");
    QTest::addColumn<QVector<int>>("merged");
    QTest::newRow("runs 2 to 1, 3 to 2") << QVector<int>{1, 2, 2, 3, 0, 3, 1, 2}
                                         << QVector<int>{1, 1, 1, 2, 0, 2, 1, 1};
    QTest::newRow("first run of class 3")
        << QVector<int>{3, 3, 2, 1, 1, 0, 0, 2} << QVector<int>{2, 2, 1, 1, 1, 0, 0, 1};
}

void TestClasses::mergeRelabelsRuns()
{
    QFETCH(QVector<int>, labels);
    QFETCH(QVector<int>, merged);
    Fixture f(labels);
    QCOMPARE(f.p.mergeClass("b", "a"), 0);
    QCOMPARE(f.p.classNames, (QStringList{"Unknown", "a", "c"}));
    QCOMPARE(pixels(f.img->takeLabelImage()), merged);
    // Joined runs: no two adjacent runs keep the same value.
    QCOMPARE(f.img->labelRuns, vexaEncodeLabelRuns(picture(4, 2, merged), nullptr));
    QCOMPARE(VexaProject::relabelLabelImage(f.img->labelRuns, 0, 1), QByteArray());
    QCOMPARE(f.p.mergeClass("Unknown", "a"), -1);
    QCOMPARE(f.p.mergeClass("a", "a"), -2);
    QCOMPARE(f.p.mergeClass("a", "x"), -1);
}

void TestClasses::mergeIntoUnknownDropsSamples()
{
    Fixture f({1, 2, 0, 2, 3, 0, 0, 1});
    f.addSet({"a", "b", "c"}, {0, 1, 1, 2, 0});
    QCOMPARE(f.p.mergeClass("b", "Unknown"), 0);
    QCOMPARE(pixels(f.img->takeLabelImage()), (QVector<int>{1, 0, 0, 0, 2, 0, 0, 1}));
    QCOMPARE(f.img->labelledPixelCount, 3);
    const VexaDataSet *set = f.p.imageDataSets.value("img");
    QCOMPARE(set->classNames, (QStringList{"a", "c"}));
    QCOMPARE(set->sampleCount, 3);
    QCOMPARE(QVector<int>({set->labels[0], set->labels[1], set->labels[2]}), QVector<int>({0, 1, 0}));
    // A set has no Unknown entry for samples to move to, so samples 1 and 2 are removed and the
    // rest close up. The values 0, 3 and 4 are the original positions of the survivors, labelled
    // a, c, a.
    QCOMPARE(QVector<float>({set->data[0], set->data[1], set->data[2]}), QVector<float>({0, 3, 4}));
    QCOMPARE(QVector<int>({set->samplesPerClass[0], set->samplesPerClass[1]}), QVector<int>({2, 1}));
    QCOMPARE(f.p.sampleCount, 3);
}

void TestClasses::mergeIntoAnotherClassRelabelsSamples()
{
    Fixture f({});
    // The set lacks the target class, which is appended before the source is removed.
    f.addSet({"a", "b"}, {0, 1, 1});
    QCOMPARE(f.p.mergeClass("a", "c"), 0);
    const VexaDataSet *set = f.p.imageDataSets.value("img");
    QCOMPARE(set->classNames, (QStringList{"b", "c"}));
    // With c appended the set is a, b, c, and sample 0 changes from 0 to 2. Removing a shifts the
    // labels down by one, so 2, 1, 1 end as 1, 0, 0.
    QCOMPARE(QVector<int>({set->labels[0], set->labels[1], set->labels[2]}), QVector<int>({1, 0, 0}));
    QCOMPARE(QVector<int>({set->samplesPerClass[0], set->samplesPerClass[1]}), QVector<int>({2, 1}));
}

void TestClasses::checkLabelImage()
{
    Fixture f({});
    const QByteArray runs = f.img->labelRuns;
    QCOMPARE(f.p.checkLabelImage("l.png", 3, picture(4, 2, {})), -804);
    // 2 x 4 has as many pixels as 4 x 2, so comparing the area would not be enough.
    QCOMPARE(f.p.checkLabelImage("l.png", 0, picture(2, 4, {})), -805);
    QCOMPARE(f.p.labelCheckMessage, QStringLiteral("<font color=\"red\">Wrong image dimensions (expected "
                                                   "width=4,height=2, got width=2,height=4</font>"));
    // Four classes allow the labels 0 to 3; a 4 needs a fifth. The number in the message is the
    // highest label value, not the count of different ones, which is 2 here.
    QCOMPARE(f.p.checkLabelImage("l.png", 0, picture(4, 2, {0, 3})), 0);
    QCOMPARE(f.p.checkLabelImage("l.png", 0, picture(4, 2, {0, 4})), -807);
    QCOMPARE(f.p.labelCheckMessage, QStringLiteral("<font color=\"red\">Not enough classes, the label image contains 4 "
                                                   "class entries. Add classes manually.</font>"));
    // Checking only reports: neither the stored labels nor the class table may change, even after
    // a refusal.
    QCOMPARE(f.img->labelRuns, runs);
    QCOMPARE(f.p.classNames.size(), 4);
}

void TestClasses::rotatedLabelImageIsStoredUnturned()
{
    Fixture f({});
    f.img->rotation = 90;
    const QImage stored = picture(4, 2, {1, 2, 3, 0, 0, 0, 1, 1});
    // The picture is handed over as the rotated view shows it and has to be turned back before it
    // is stored.
    f.p.setImageLabelImage(0, rotateIndexed8(stored, 90));
    QCOMPARE(pixels(f.img->takeLabelImage()), pixels(stored));
    QCOMPARE(f.img->labelledPixelCount, 5);
    f.p.clearImageLabelFlag(0);
    QVERIFY(!f.img->labelsTakenOut);
}

void TestClasses::colourReachesCachedDecisions()
{
    Fixture f({});
    f.p.classifier = new VexaClassifier(&f.p);
    f.p.classifier->classNames = QStringList{"a", "b"};
    auto *decisions = new QImage(2, 1, QImage::Format_Indexed8);
    f.p.imageCache.insert("img/clf0/dec", new VexaCacheItem(decisions), 1);
    QCOMPARE(f.p.setClassColor("b", QColor(1, 2, 3)), 0);
    // b is entry 2 of the project but 1 of the classifier, and both the decision colours and the
    // cached picture's colour table go by the classifier's order.
    QCOMPARE(f.p.classifier->decisionColors.at(1), qRgb(1, 2, 3));
    QCOMPARE(f.p.imageCache.object("img/clf0/dec")->image()->colorTable().at(1), qRgb(1, 2, 3));
    QCOMPARE(f.p.setClassColor("x", Qt::red), -1);
}

void TestClasses::compressionMaskClearsLabels()
{
    VexaProject p(19);
    p.addClass("a", Qt::red);
    auto *scan = new VexaImageVantelor(QStringLiteral("scan"));
    scan->formatId = 19;
    scan->width = 3;
    scan->height = 2;
    scan->rotation = 180;
    scan->compressionMask = new QImage(picture(3, 2, {1, 0, 1, 1, 1, 0}));
    p.images.append(scan);
    p.imageTest.append(false);
    p.imageInvalid.append(false);
    // Shown turned by 180 degrees: the view's last pixel is the image's first.
    p.setImageLabelImage(0, picture(3, 2, {1, 2, 3, 4, 5, 6}));
    // Turned back, 1 to 6 read 6, 5, 4, 3, 2, 1; the mask then clears the second and the last
    // pixel. The mask lies in the image's own orientation, so masking before turning would clear
    // the wrong pixels. Labels above the class count are stored as they are.
    QCOMPARE(pixels(scan->takeLabelImage()), (QVector<int>{6, 0, 4, 3, 2, 0}));
    QCOMPARE(scan->labelledPixelCount, 4);
}

void TestClasses::classifierColourTable()
{
    VexaProject p(14);
    p.addClass("a", QColor(1, 0, 0));
    p.addClass("c", QColor(3, 0, 0));
    p.classifier = new VexaClassifier(&p);
    p.classifier->classNames = QStringList{"a", "b", "c"};
    p.updateClassifierColors();
    const QVector<QRgb> &t = p.classifier->decisionColors;
    QCOMPARE(t.size(), 256);
    // b has no project class: c moves up to index 1 and the grey of "Unseen in training" to 2.
    QCOMPARE(t.at(0), qRgb(1, 0, 0));
    QCOMPARE(t.at(1), qRgb(3, 0, 0));
    QCOMPARE(t.at(2), qRgba(128, 128, 128, 180));
    QCOMPARE(qAlpha(t.at(100)), 255);
    QCOMPARE(t.at(255), qRgb(200, 200, 255));
}

QTEST_MAIN(TestClasses)
#include "tst_classes.moc"
