// .cu3 images read through the Cubert camera and our Cubert-family plug-in, answered as the window answers them.

#include "acquisition/VexaAcqCubert.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaSpectralCube.h"
#include "vexa_paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes small .cu3 files with known samples and reads them back through an image object, which
// does not open the file itself but emits requests. answerWith connects those requests to a Cubert
// camera, whose bound plug-in reads the file, and copies the camera's outcome back into the image.
// The connection therefore has to be made before loadMetaData or loadCube is called. One camera
// and one folder serve all tests: initTestCase binds the plug-in, and the tests use different file
// names to stay apart.
const QString cu3Plugin = QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_cubert_cu3.so");

// Our stand-in .cu3 file; sample (x, y, b) = 100 b + 10 y + x. extraBytes breaks the size check.
void writeCu3(const QString &path, quint32 w, quint32 h, quint32 bands, int extraBytes = 0)
{
    // The length is given because the marker contains zero bytes; without it the array would end
    // after "VXCU3".
    QByteArray data("VXCU3\0\0\1", 8);
    auto put32 = [&](quint32 v) { data.append(reinterpret_cast<const char *>(&v), 4); };
    put32(w);
    put32(h);
    put32(bands);
    // The wavelengths follow the geometry, one per band in steps of 4: five bands give 450, 454,
    // 458, 462 and 466.
    for (quint32 b = 0; b < bands; ++b)
        put32(450 + 4 * b);
    for (quint32 y = 0; y < h; ++y)
        for (quint32 x = 0; x < w; ++x)
            for (quint32 b = 0; b < bands; ++b) {
                // Values wrap beyond 65535, which starts at band 656. The 700-band file does so,
                // but its test never gets a cube to read.
                const quint16 v = quint16(100 * b + 10 * y + x);
                data.append(reinterpret_cast<const char *>(&v), 2);
            }
    // Trailing bytes make the file longer than its header announces, and the plug-in then refuses
    // it.
    data.append(QByteArray(extraBytes, 'x'));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope, so it is complete once this
    // function returns.
    f.write(data);
}

// What the window does with the image's two requests when the Cubert camera is current.
void answerWith(VexaImageCubertCU3 &image, VexaAcqCubert &camera)
{
    // Success is stored as "OK", because the camera's own message need not say that; a failure
    // takes over the camera's code and message.
    auto copy = [&image, &camera](int result) {
        if (result == 0)
            image.setLastError(0, QStringLiteral("OK"));
        else
            image.setLastError(camera.lastError, camera.lastErrorMessage);
    };
    // The direct connection runs the answer inside the emit, so the result is there when the
    // image's call continues. A queued one would arrive only through the event loop, too late for
    // the caller.
    QObject::connect(
        &image, &VexaImageCubertCU3::fillMetaData, &camera,
        [&camera, copy](QString dir, VexaImageCubertCU3 *img) { copy(camera.fillMetaData(dir, img)); },
        Qt::DirectConnection);
    // The cube comes back through the pointer argument, which also has to be filled before the
    // emit returns.
    QObject::connect(
        &image, &VexaImageCubertCU3::loadSpectralCubeCU3, &camera,
        [&camera, copy](QString dir, VexaImageCubertCU3 *img, VexaSpectralCube **cube) {
            copy(camera.loadSpectralCube(dir, img, cube));
        },
        Qt::DirectConnection);
}

} // namespace

class TestCu3 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void imageGetsGeometryWavelengthsAndCube();
    void failuresLeaveTheImageAsItWas();
    void fileChangedSinceTheImageWasRead();
    void bandCountsAtTheEdges();
    void unansweredRequests();

private:
    // Declared before the camera and so destroyed after it: the folder outlives the plug-in that
    // was given its path.
    QTemporaryDir dir;
    VexaAcqCubert camera;
};

// Qt Test calls this before the other slots and skips them if it fails, so they can rely on a
// bound camera.
void TestCu3::initTestCase()
{
    QCOMPARE(camera.loadPlugin(cu3Plugin, dir.path()), 0);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("vexaacq CU3 reader 1.4.0"));
}

void TestCu3::imageGetsGeometryWavelengthsAndCube()
{
    writeCu3(dir.filePath("scan_01.cu3"), 3, 2, 5);
    VexaImageCubertCU3 image(QStringLiteral("scan_01"));
    QCOMPARE(image.formatId, 20);
    answerWith(image, camera);
    QCOMPARE(image.loadMetaData(dir.path()), 0);
    QCOMPARE(image.lastErrorMessage(), QStringLiteral("OK"));
    QCOMPARE(image.width, 3);
    QCOMPARE(image.height, 2);
    QCOMPARE(image.bandCount, 5);
    QCOMPARE(*image.wavelengths, QVector<double>({450, 454, 458, 462, 466}));
    QCOMPARE(camera.metaData[0], 600u);

    // loadCube hands over ownership of the cube, so the test has to delete it.
    std::unique_ptr<VexaSpectralCube> cube(image.loadCube(dir.path()));
    QVERIFY(cube);
    QCOMPARE(image.lastErrorCode(), 0);
    QCOMPARE(cube->dataType, 1);
    QCOMPARE(cube->layout, 1);
    QCOMPARE(cube->width, 3);
    QCOMPARE(cube->lines, 2);
    QCOMPARE(cube->bands, 5);
    // Bands lie together for each pixel: (1 * 3 + 2) * 5 + 4 is sample 29, holding 412.
    const auto *samples = static_cast<const quint16 *>(cube->data);
    QCOMPARE(samples[(1 * 3 + 2) * 5 + 4], quint16(400 + 10 + 2)); // pixel (2, 1), band 4
}

void TestCu3::failuresLeaveTheImageAsItWas()
{
    writeCu3(dir.filePath("broken.cu3"), 3, 2, 5, 1);
    VexaImageCubertCU3 image(QStringLiteral("broken"));
    // Values that differ from the file's 3 and 5, so that a partial update by the failed read
    // would be noticed.
    image.width = 7;
    image.bandCount = 2;
    answerWith(image, camera);
    QCOMPARE(image.loadMetaData(dir.path()), -4);
    QCOMPARE(
        image.lastErrorMessage(),
        QStringLiteral("-4: %1: the size does not match the geometry it announces").arg(dir.filePath("broken.cu3")));
    QCOMPARE(image.width, 7);
    QCOMPARE(image.bandCount, 2);
    QVERIFY(!image.wavelengths);

    // The file is the image's name plus ".cu3" inside the data folder.
    VexaImageCubertCU3 missing(QStringLiteral("scan_02"));
    answerWith(missing, camera);
    QCOMPARE(missing.loadMetaData(dir.path()), -2);
    QCOMPARE(missing.lastErrorMessage(), QStringLiteral("-2: Cannot open %1").arg(dir.filePath("scan_02.cu3")));
    // A geometry of 1 x 1 x 1 lets the request get as far as the missing file; with zero bands it
    // would end at the cube allocation with -1, as in bandCountsAtTheEdges.
    missing.width = missing.height = missing.bandCount = 1;
    QVERIFY(!missing.loadCube(dir.path()));
    QCOMPARE(missing.lastErrorCode(), -2);
}

// A reopened project restores the image's geometry from the project file, not from the .cu3 file, which may have
// been replaced by a larger one since: the plug-in would fill the image's buffer with all of the file's samples.
void TestCu3::fileChangedSinceTheImageWasRead()
{
    writeCu3(dir.filePath("replaced.cu3"), 3, 2, 5);
    VexaImageCubertCU3 image(QStringLiteral("replaced"));
    answerWith(image, camera);
    QCOMPARE(image.loadMetaData(dir.path()), 0);
    // 3000 samples now stand against a buffer for 30. The meta-data is not read again, so the
    // image still has the old geometry.
    writeCu3(dir.filePath("replaced.cu3"), 30, 20, 5);
    QVERIFY(!image.loadCube(dir.path()));
    QCOMPARE(
        image.lastErrorMessage(),
        QStringLiteral("-1: %1 holds 30 x 20 x 5 samples, the image has 3 x 2 x 5").arg(dir.filePath("replaced.cu3")));
    // With the matching file back, the same image loads again, so a refusal leaves nothing behind
    // that blocks later attempts.
    writeCu3(dir.filePath("replaced.cu3"), 3, 2, 5);
    std::unique_ptr<VexaSpectralCube> cube(image.loadCube(dir.path()));
    QVERIFY(cube);
}

void TestCu3::bandCountsAtTheEdges()
{
    // Zero bands is valid meta-data with an empty wavelength list, not a null one, but no cube can
    // be allocated for it.
    writeCu3(dir.filePath("empty.cu3"), 2, 2, 0);
    VexaImageCubertCU3 empty(QStringLiteral("empty"));
    answerWith(empty, camera);
    QCOMPARE(empty.loadMetaData(dir.path()), 0);
    QCOMPARE(empty.wavelengths->size(), 0);
    QVERIFY(!empty.loadCube(dir.path()));
    QCOMPARE(empty.lastErrorMessage(), QStringLiteral("-1: Cannot allocate spectral cube"));

    // More bands than the meta-data buffer can describe: the wavelengths that fit, and no cube.
    writeCu3(dir.filePath("wide.cu3"), 1, 1, 700);
    VexaImageCubertCU3 wide(QStringLiteral("wide"));
    answerWith(wide, camera);
    QCOMPARE(wide.loadMetaData(dir.path()), 0);
    QCOMPARE(wide.bandCount, 700);
    QCOMPARE(wide.wavelengths->size(), 596);
    // The list is cut at the end: the last entry is band 595, at 450 + 2380 = 2830, while
    // bandCount keeps the true 700.
    QCOMPARE(wide.wavelengths->last(), 450.0 + 4 * 595);
    QVERIFY(!wide.loadCube(dir.path()));
    QCOMPARE(wide.lastErrorCode(), -1);

    // 596 bands is the largest count whose wavelengths all fit, and here the cube does load. Its
    // last sample is 100 * 595 = 59500.
    writeCu3(dir.filePath("full.cu3"), 1, 1, 596);
    VexaImageCubertCU3 full(QStringLiteral("full"));
    answerWith(full, camera);
    QCOMPARE(full.loadMetaData(dir.path()), 0);
    std::unique_ptr<VexaSpectralCube> cube(full.loadCube(dir.path()));
    QVERIFY(cube);
    QCOMPARE(static_cast<const quint16 *>(cube->data)[595], quint16(59500));
}

void TestCu3::unansweredRequests()
{
    // No answerWith here: with nobody connected, the image must report failure with an empty
    // message instead of taking silence for success.
    VexaImageCubertCU3 image(QStringLiteral("scan_01"));
    QCOMPARE(image.loadMetaData(dir.path()), -1);
    QCOMPARE(image.lastErrorMessage(), QStringLiteral("-1: "));
    QVERIFY(!image.loadCube(dir.path()));

    // A camera without a plug-in refuses the request, and there is nothing for it to release.
    VexaAcqCubert unbound;
    QCOMPARE(unbound.fillMetaData(dir.path(), &image), -1);
    QCOMPARE(unbound.releasePlugin(), -1);
}

QTEST_GUILESS_MAIN(TestCu3)
#include "tst_cu3.moc"
