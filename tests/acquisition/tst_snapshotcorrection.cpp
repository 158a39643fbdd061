// The snapshot camera's correction arrays from point and area references, against numpy, and the refusals that
// keep what was prepared.

#include "acquisition/VexaAcqCubert.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "vexa_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// Runs a Cubert camera through a chain of reference pairs and checks the dark and gain arrays it
// prepares against values that a Python script computes with numpy. The script writes raw
// reference cubes into a temporary folder and prints the expected arrays as JSON. Every step
// reuses the same camera, so later checks depend on the arrays and references that earlier steps
// left. The three sizes differ, so swapped axes show up in the dimension check.
constexpr int kWidth = 5, kHeight = 3, kBands = 4;

// Builds a cube of kBands bands from raw bytes that must fill it exactly, 120 for 5 x 3 x 4 UInt16
// values; with any other size, including none, the cube stays zero.
VexaSpectralCube *reference(int type, int w, int h, const QByteArray &bytes = QByteArray())
{
    auto *c = new VexaSpectralCube(type, VexaLayoutBIP);
    c->width = w;
    c->lines = h;
    c->bands = kBands;
    c->allocate(w * h * kBands);
    std::memset(c->data, 0, size_t(c->sizeBytes()));
    if (bytes.size() == qsizetype(c->sizeBytes()))
        std::memcpy(c->data, bytes.constData(), size_t(bytes.size()));
    return c;
}

// Narrows the JSON doubles to float, because the vectors are compared element by element for exact
// equality.
std::vector<float> floats(const QJsonArray &a)
{
    std::vector<float> v;
    for (const QJsonValue &x : a)
        v.push_back(float(x.toDouble()));
    return v;
}

} // namespace

class TestSnapshotCorrection : public QObject {
    Q_OBJECT
private slots:
    void cubertArraysEqualNumpy();
};

void TestSnapshotCorrection::cubertArraysEqualNumpy()
{
    QTemporaryDir dir;
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_TEST_DIR "/oracle/snapshot_gain.py"), dir.path(), QString::number(kWidth),
              QString::number(kHeight), QString::number(kBands)});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    // Output that is not a JSON object gives an empty object here, so the expected arrays come out
    // empty and the comparisons below fail.
    const QJsonObject expected = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    auto bytes = [&dir](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    VexaAcqCubert camera;
    camera.width = kWidth;
    camera.height = kHeight;
    // Were the white level the numerator, 0.5 would halve every gain.
    camera.correction->whiteLevel = 0.5f; // Cubert divides 1, not the white level
    camera.correction->kind = VexaCorrectionArea;
    camera.correction->setWhiteReference(reference(VexaTypeUInt16, kWidth, kHeight, bytes("white.raw")));
    camera.correction->setDarkReference(reference(VexaTypeUInt16, kWidth, kHeight, bytes("dark.raw")));
    QCOMPARE(camera.prepareCorrection(), 0);
    QVERIFY(camera.correctionPrepared);
    QCOMPARE(camera.darkReference.dims(), vx::Dims(kBands, kWidth, kHeight));
    QCOMPARE(camera.darkReference.host<float>(), floats(expected[QStringLiteral("dark")].toArray()));
    QCOMPARE(camera.whiteReference.host<float>(), floats(expected[QStringLiteral("gain")].toArray()));
    // Kept to show that the refused call below leaves the gain untouched.
    const std::vector<float> area = camera.whiteReference.host<float>();

    // One column narrower than the frame: refused, the arrays stay.
    camera.correction->setWhiteReference(reference(VexaTypeUInt16, kWidth - 1, kHeight));
    camera.correction->setDarkReference(reference(VexaTypeUInt16, kWidth - 1, kHeight));
    // Both references are 4 x 3 and agree with each other, so the mismatch is with the camera's
    // width of 5.
    QCOMPARE(camera.prepareCorrection(), -38412);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-38412: Reference and data cube dimensions must be equal"));
    QCOMPARE(camera.whiteReference.host<float>(), area);

    // Point spectra: the same dark spectrum and gain at every pixel.
    camera.correction->kind = VexaCorrectionPoint;
    auto *white = reference(VexaTypeFloat32, 1, 1), *dark = reference(VexaTypeFloat32, 1, 1);
    std::fill_n(static_cast<float *>(white->data), kBands, 0.8f);
    std::fill_n(static_cast<float *>(dark->data), kBands, 0.1f);
    camera.correction->setWhiteReference(white);
    camera.correction->setDarkReference(dark);
    QCOMPARE(camera.prepareCorrection(), 0);
    const std::vector<float> gain = camera.whiteReference.host<float>();
    QCOMPARE(int(gain.size()), kBands * kWidth * kHeight);
    // Single floats are compared with Qt's fuzzy tolerance, unlike the whole vectors above.
    for (float g : gain)
        QCOMPARE(g, float(expected[QStringLiteral("point_gain")].toDouble()));
    QCOMPARE(camera.darkReference.host<float>().back(), 0.1f);

    // A line correction with fitting references prepares without building anything.
    camera.correction->kind = VexaCorrectionLine;
    // Cleared so that the check below proves this call sets it again.
    camera.correctionPrepared = false;
    QCOMPARE(camera.prepareCorrection(), 0);
    QVERIFY(camera.correctionPrepared);
    QCOMPARE(camera.whiteReference.host<float>(), gain);
    // Unequal band counts and a missing reference are refused first, whatever the kind.
    auto *fewer = reference(VexaTypeFloat32, 1, 1);
    // White still has 4 bands; only the count is lowered, the allocated data stays as it was.
    fewer->bands = kBands - 1;
    camera.correction->setDarkReference(fewer);
    QCOMPARE(camera.prepareCorrection(), -37409);
    // White stays set, so only the dark reference is missing.
    camera.correction->setDarkReference(nullptr);
    QCOMPARE(camera.prepareCorrection(), -37407);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37407: Dark reference missing"));

    // A recorded scan's references become the camera's own copy.
    VexaImageVantelor scan(QStringLiteral("scan"));
    scan.correction->kind = VexaCorrectionArea;
    // The camera's kind is still line here, so finding area afterwards shows that the scan's
    // setting arrived.
    QCOMPARE(camera.setCorrection(&scan, QString()), 0);
    QCOMPARE(camera.correction->kind, int(VexaCorrectionArea));
    QVERIFY(camera.correction != scan.correction);
}

QTEST_GUILESS_MAIN(TestSnapshotCorrection)
#include "tst_snapshotcorrection.moc"
