// The camera base: defaults, colour table, settings, exposure read-back and the live-image helpers.

#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcquisition.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "support/FamilyCamera.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void bind(FamilyCamera &camera, const QTemporaryDir &dir, const QByteArray &script)
{
    QVERIFY(writeSimScript(dir, script));
    QCOMPARE(camera.loadPlugin(pluginFile(QStringLiteral("vexaacq_ebus_sim")), dir.path()), 0);
}

} // namespace

class TestAcquisition : public QObject {
    Q_OBJECT
private slots:
    void freshObject();
    void colourTable();
    void overlaySlots();
    void headerLinesOfOtherPanels();
    void settingsRoundTrip();
    void exposureAndFrameRateReadBack();
    void closeFailureText();
    void liveImagesAndSegmentation();
    void releaseForms();
};

void TestAcquisition::freshObject()
{
    VexaAcquisition camera;
    QCOMPARE(camera.deviceName(), QString());
    bool enabled = true;
    double start = 1, step = 1, stop = 1;
    int count = 1;
    QCOMPARE(camera.getResampling(&enabled, &start, &step, &stop, &count), 0);
    QCOMPARE(enabled, false);
    QCOMPARE(start + step + stop + count, 0.0);
    QVERIFY(QRegularExpression(QStringLiteral("^acquisition_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$"))
                .match(camera.defaultScanName())
                .hasMatch());
    double fps = 12.5;
    QCOMPARE(camera.getMaxFrameRate(&fps), 0);
    QCOMPARE(fps, 12.5);
    QCOMPARE(camera.exposure, 4.0);
    QCOMPARE(camera.frameRate, 100.0);
    QCOMPARE(camera.totalObjectArea, -1);
    QVERIFY(!camera.canReturnWavelengths()); // no plug-in: nothing is called
    QCOMPARE(camera.setBand(0), -37005);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37005: acquisition not initialized"));
    camera.initialized = true;
    camera.bands = 3;
    QCOMPARE(camera.setBand(3), -37006);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37006: band index out of range"));
    QCOMPARE(camera.setBand(2), 0);
    QCOMPARE(camera.rawBand, 2);
    // Unsupported operations keep the last message as it was.
    QCOMPARE(camera.setGain(1.0f), -1);
    QCOMPARE(camera.lastError, -37006);
}

void TestAcquisition::colourTable()
{
    VexaAcquisition camera;
    QCOMPARE(camera.classColorTable.size(), 255);
    QCOMPARE(camera.classColorTable[0], qRgba(128, 128, 128, 180));
    QCOMPARE(camera.classColorTable[1], qRgba(255, 255, 255, 255));
    for (int i = 2; i < 255; ++i)
        QCOMPARE(qAlpha(camera.classColorTable[i]), 180);
    camera.initClassColorTable();
    QCOMPARE(camera.classColorTable.size(), 255);
}

void TestAcquisition::overlaySlots()
{
    // Decision entry i is class i; in object mask mode 1 the object table has the background at 0 and class i at
    // i + 1; the regression table's entry 0 is its background.
    auto table = [](QRgb c) { return QVector<QRgb>(4, c); };
    QImage decisions(4, 4, QImage::Format_Indexed8), objects = decisions.copy();
    auto *owned = new QImage(decisions.copy()); // the camera owns its regression image
    QImage &regression = *owned;
    decisions.setColorTable(table(qRgba(10, 10, 10, 100)));
    objects.setColorTable(table(qRgba(20, 20, 20, 100)));
    regression.setColorTable(table(qRgba(30, 30, 30, 100)));
    VexaClassifier classifier;
    classifier.classNames = QStringList({"soil", "stone", "leaf"});
    VexaSegmenter segmenter;
    segmenter.objMask = 1;
    VexaRegressor regressor;
    VexaAcquisition camera;
    camera.decisionImage = &decisions;
    camera.objectImage = &objects;
    camera.regressionImage = owned;
    camera.classifier = &classifier;
    camera.segmenter = &segmenter;
    camera.regressor = &regressor;

    camera.setClassColor(QStringLiteral("stone"), QColor(1, 2, 3, 40));
    QCOMPARE(decisions.colorTable()[1], qRgba(1, 2, 3, 40));
    QCOMPARE(objects.colorTable()[2], qRgba(1, 2, 3, 40));
    QCOMPARE(regression.colorTable()[0], qRgba(30, 30, 30, 100));
    // An unknown name is the background: the object and regression backgrounds, not the decisions.
    camera.setClassColor(QStringLiteral("sky"), QColor(9, 8, 7));
    QCOMPARE(objects.colorTable()[0], qRgb(9, 8, 7));
    QCOMPARE(regression.colorTable()[0], qRgb(9, 8, 7));
    QCOMPARE(decisions.colorTable()[0], qRgba(10, 10, 10, 100));
    camera.setClassAlpha(QStringLiteral("leaf"), 300);
    QCOMPARE(decisions.colorTable()[2], qRgba(10, 10, 10, 255));
    QCOMPARE(objects.colorTable()[3], qRgba(10, 10, 10, 255));

    // Object segmentation on in mode 1: objects and regression from entry 1 on, decisions untouched.
    camera.objectSegmentationAvailable = camera.objectSegmentationOn = true;
    camera.setAlpha(90);
    QCOMPARE(qAlpha(objects.colorTable()[0]), 255);
    QCOMPARE(qAlpha(objects.colorTable()[1]), 90);
    QCOMPARE(qAlpha(regression.colorTable()[0]), 255);
    QCOMPARE(qAlpha(regression.colorTable()[3]), 90);
    QCOMPARE(qAlpha(decisions.colorTable()[3]), 100);
    // Mode 2: decisions and objects, every entry.
    segmenter.objMask = 2;
    camera.setAlpha(60);
    QCOMPARE(qAlpha(decisions.colorTable()[0]), 60);
    QCOMPARE(qAlpha(objects.colorTable()[0]), 60);
    QCOMPARE(qAlpha(regression.colorTable()[0]), 255);

    // Without a classifier the slots do nothing.
    camera.classifier = nullptr;
    camera.setClassColor(QStringLiteral("stone"), QColor(5, 5, 5));
    QCOMPARE(decisions.colorTable()[1], qRgba(1, 2, 3, 60));
}

void TestAcquisition::headerLinesOfOtherPanels()
{
    VexaAcquisition camera;
    camera.headerComment = QStringLiteral(";Gain = 13.9\n");
    camera.setHeaderLine(QStringLiteral(";Stage Type = "), QStringLiteral(";Stage Type = %1\n").arg("linear"));
    camera.setHeaderLine(QStringLiteral(";Stage = "), QStringLiteral(";Stage = 0 mm - 100 mm, 5 mm/s\n"));
    // A second stage line replaces the first of its kind only; ";Stage = " is not ";Stage Type = ".
    camera.setHeaderLine(QStringLiteral(";Stage = "), QStringLiteral(";Stage = 10 mm - 90 mm, 2.5 mm/s"));
    QCOMPARE(camera.headerComment,
             QStringLiteral(";Gain = 13.9\n;Stage Type = linear\n;Stage = 10 mm - 90 mm, 2.5 mm/s\n"));
    camera.setHeaderLine(QStringLiteral(";Stage"), QString());
    QCOMPARE(camera.headerComment, QStringLiteral(";Gain = 13.9\n"));
}

void TestAcquisition::settingsRoundTrip()
{
    VexaAcquisition camera;
    camera.exposure = 7.5;
    camera.frameRate = 30;
    camera.maxRawDisplayValue = 4095;
    QMap<QString, QVariant> map{{"stale", 1}};
    QCOMPARE(camera.saveSettings(map), 0);
    QCOMPARE(map.keys(), QStringList({"exposure", "framerate", "maxRawDisplayValue"}));
    VexaAcquisition other;
    QCOMPARE(other.loadSettings(map), 0);
    QCOMPARE(other.exposure, 7.5);
    QCOMPARE(other.frameRate, 30.0);
    QCOMPARE(other.maxRawDisplayValue, 4095.0f);
    // A value that is not a number takes its default; a missing key keeps the member.
    QCOMPARE(other.loadSettings({{"exposure", "fast"}, {"maxRawDisplayValue", "bright"}}), 0);
    QCOMPARE(other.exposure, 0.0);
    QCOMPARE(other.maxRawDisplayValue, 1024.0f);
    QCOMPARE(other.frameRate, 30.0);
}

void TestAcquisition::exposureAndFrameRateReadBack()
{
    // The camera takes 4998 for 5000: the request is kept, the message and the signal carry what it took.
    QTemporaryDir dir;
    FamilyCamera camera;
    bind(camera, dir, R"({"exposureTaken": 4998})");
    QSignalSpy changed(&camera, &VexaAcquisition::exposureChanged);
    QSignalSpy messages(&camera, &VexaAcquisition::displayMessage);
    QCOMPARE(camera.setExposure(5000), 0);
    QCOMPARE(camera.exposure, 5000.0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toDouble(), 4998.0);
    QCOMPARE(messages.last().first().toString(), QStringLiteral("reading Camera.Exposure after setting it: 4998"));
    QCOMPARE(camera.setFrameRate(25), 0);
    QCOMPARE(camera.frameRate, 25.0);
    QCOMPARE(camera.releasePlugin(), 0);

    QTemporaryDir refusing;
    FamilyCamera other;
    bind(other, refusing,
         R"({"fail": {"SetExposure": {"code": -5, "message": "sensor asleep"},
                      "GetFrameRate": {"code": -6, "message": "no clock"}}})");
    QSignalSpy none(&other, &VexaAcquisition::exposureChanged);
    QSignalSpy quiet(&other, &VexaAcquisition::displayMessage);
    QCOMPARE(other.setExposure(8), -1);
    QCOMPARE(other.lastErrorMessage, QStringLiteral("-1: Error setting exposure: sensor asleep"));
    QCOMPARE(other.exposure, 8.0);
    QCOMPARE(none.size() + quiet.size(), 0);
    QCOMPARE(other.setFrameRate(50), -1);
    QCOMPARE(other.lastErrorMessage, QStringLiteral("-1: Error getting frame rate value: no clock"));
    QCOMPARE(other.frameRate, 50.0);
    double value = 3.25;
    QCOMPARE(other.getExposure(&value), 0);
    QCOMPARE(other.releasePlugin(), 0);
}

void TestAcquisition::closeFailureText()
{
    QTemporaryDir dir;
    FamilyCamera camera;
    bind(camera, dir, R"({"fail": {"CloseDevice": {"code": -9, "message": "stuck"}}})");
    camera.deviceOpen = true;
    QCOMPARE(camera.closeDevice(), -9);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-9: Error closing device: stuck"));
    QVERIFY(camera.deviceOpen);
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestAcquisition::liveImagesAndSegmentation()
{
    VexaAcquisition camera;
    camera.clearImages(); // no images: nothing to do
    QImage raw(4, 4, QImage::Format_Indexed8), objects(4, 4, QImage::Format_Indexed8);
    raw.setColorCount(256);
    objects.setColorCount(256);
    raw.fill(9);
    objects.fill(9);
    VexaSegmenter segmenter;
    segmenter.objMask = 2;
    segmenter.backgroundDecision = 3;
    camera.rawImage = &raw;
    camera.objectImage = &objects;
    camera.segmenter = &segmenter;
    camera.clearImages();
    QCOMPARE(raw.pixelIndex(2, 2), 0);
    QCOMPARE(objects.pixelIndex(2, 2), 3);

    // Decisions never compiled: the session cannot start.
    camera.objectSegmentationAvailable = true;
    camera.setObjectSegmentation(true);
    QVERIFY(!camera.objectSegmentationAvailable);
    QVERIFY(!camera.objectSegmentationOn);
    camera.setObjectSegmentation(false);
    QVERIFY(!camera.objectSegmentationOn);
}

void TestAcquisition::releaseForms()
{
    // Two cameras on one library, each with its own instance: the library stays while the other holds it.
    QTemporaryDir dir;
    FamilyCamera first, second;
    bind(first, dir, "{}");
    bind(second, dir, "{}");
    QVERIFY(first.pluginHandle != second.pluginHandle);
    // The loader keeps the library mapped for the second camera; the first has let go of its instance and its
    // load of the file all the same, which is a release like the last one.
    QCOMPARE(first.releasePlugin(), 0);
    QVERIFY(!first.pluginHandle);
    QVERIFY(!first.pluginLibrary);
    QVERIFY(!first.pluginApi);
    QCOMPARE(second.pluginApi->GetErrorCodeFn()(second.pluginHandle), 0);
    QCOMPARE(second.releasePlugin(), 0);
    QVERIFY(!second.pluginLibrary);

    // The snapshot reader's form closes the device first and keeps everything when it will not close.
    QTemporaryDir stuck;
    FamilyCamera closing;
    closing.form = FamilyCamera::ReleaseForm::ClosingFirst;
    bind(closing, stuck, R"({"fail": {"CloseDevice": {"code": -9, "message": "stuck"}}})");
    closing.deviceOpen = true;
    QSignalSpy messages(&closing, &VexaAcquisition::displayMessage);
    QCOMPARE(closing.releasePlugin(), -1);
    QCOMPARE(messages.value(0).value(0).toString(), QStringLiteral("Error closing device: stuck"));
    QVERIFY(closing.pluginHandle);
    QVERIFY(closing.deviceOpen);
}

QTEST_GUILESS_MAIN(TestAcquisition)
#include "tst_acquisition.moc"
