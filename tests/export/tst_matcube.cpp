// MAT files written through matio: the cube, its band planes, the visualisation images and the regression output,
// as scipy.io and matio read them (names, classes, dimensions per interleave, values in memory order); failures
// leave no file.

#include <QtTest>

#include "compute/VexaArray.h"
#include "export/VexaProjectExport.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaProject.h"
#include "support/exportoracle.h"
#include "views/VexaVisAlg.h"
#include "views/VexaVisImage.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Builds a small cube and project in memory, exports them as MAT files and checks what two
// independent readers find there: a script's JSON dump for types, shapes and values, and matio's
// own listing for class numbers and variable order. The helpers make samples whose value follows
// from their index, so the tests can work out expected numbers without the exporter. Width, lines
// and bands all differ, which makes a swapped dimension visible in the shape. Each test sets up
// its own temporary folder and project, and refused exports are checked for leaving no file
// behind.
constexpr int W = 6, L = 4, B = 5;

// 211 is prime and larger than the 120 samples of the cube, so no two samples share a value and a
// misplaced one is noticed. The sequence runs 0, 29, 58 up to 203 at index 7, then wraps to 21 at
// index 8.
double sampleValue(qint64 i)
{
    return double((i * 29) % 211);
}

// Fills the samples in memory order whatever the layout; the layout only changes which pixel and
// band an index stands for. The scaling per type keeps the largest value, 210, in range while
// using the type's own width.
std::unique_ptr<VexaSpectralCube> makeCube(int type, int layout)
{
    auto c = std::make_unique<VexaSpectralCube>(type, layout);
    c->width = W, c->lines = L, c->bands = B;
    c->setData(VexaSpectralCube::allocateSamples(c->sampleCount(), type));
    for (qint64 i = 0; i < c->sampleCount(); ++i) {
        const double v = sampleValue(i);
        switch (type) {
        case VexaTypeUInt16:
            // 210 * 300 is 63000, still below 65535 but too large for one byte.
            static_cast<quint16 *>(c->data)[i] = quint16(v * 300);
            break;
        case VexaTypeFloat32:
            // The half is exact in binary, so later comparisons need no tolerance, and it is lost
            // if the values pass through an integer type.
            static_cast<float *>(c->data)[i] = float(v) + 0.5f;
            break;
        case VexaTypeUInt8:
            static_cast<quint8 *>(c->data)[i] = quint8(v);
            break;
        case VexaTypeFloat64:
            static_cast<double *>(c->data)[i] = v + 0.25;
            break;
        default:
            // Reaches 21000000, which does not fit in 16 bits. Any type not listed above is
            // written as 32-bit unsigned too.
            static_cast<quint32 *>(c->data)[i] = quint32(v) * 100000u;
        }
    }
    return c;
}

// Reads a sample back with the same type cases as makeCube, so the two switches have to be changed
// together. Each type used here converts to double without loss.
double valueAt(const VexaSpectralCube &c, qint64 i)
{
    switch (c.dataType) {
    case VexaTypeUInt16:
        return static_cast<const quint16 *>(c.data)[i];
    case VexaTypeFloat32:
        return static_cast<const float *>(c.data)[i];
    case VexaTypeUInt8:
        return static_cast<const quint8 *>(c.data)[i];
    case VexaTypeFloat64:
        return static_cast<const double *>(c.data)[i];
    default:
        return static_cast<const quint32 *>(c.data)[i];
    }
}

// Turns pixel and band into a memory index for the cube's layout. For x 2, y 1, band 3 this gives
// (6 + 2) * 5 + 3 = 43 for BIP, (5 + 3) * 6 + 2 = 50 for BIL and (12 + 1) * 6 + 2 = 80 otherwise.
double bandValue(const VexaSpectralCube &c, int x, int y, int b)
{
    const qint64 i = c.layout == VexaLayoutBIP   ? (qint64(y) * W + x) * B + b
                     : c.layout == VexaLayoutBIL ? (qint64(y) * B + b) * W + x
                                                 : (qint64(b) * L + y) * W + x;
    return valueAt(c, i);
}

// A missing "values" entry gives an empty vector, so the caller's comparison fails instead of the
// helper.
QVector<double> numbers(const QJsonObject &n)
{
    QVector<double> v;
    for (const QJsonValue &x : n.value(QStringLiteral("values")).toArray())
        v << x.toDouble();
    return v;
}

QList<int> shape(const QJsonObject &n)
{
    QList<int> s;
    for (const QJsonValue &x : n.value(QStringLiteral("shape")).toArray())
        s << x.toInt();
    return s;
}

// An unknown name gives an empty object rather than an error; its shape and numbers are then empty
// and its dtype a null string.
QJsonObject var(const QJsonObject &dump, const char *name)
{
    return dump.value(QStringLiteral("vars")).toObject().value(QString::fromLatin1(name)).toObject();
}

// Sorted, so these checks say nothing about the order of variables in the file; the matio listing
// covers that.
QStringList varNames(const QJsonObject &dump)
{
    QStringList names = dump.value(QStringLiteral("vars")).toObject().keys();
    names.sort();
    return names;
}

// A label picture with a few labelled pixels, stored in the image.
QImage setLabels(VexaImage *image)
{
    // The three labels have different values and sit at indices 2, 6 and 23 counted width fastest,
    // so a transposed or flipped label plane does not compare equal.
    QImage labels(image->width, image->height, QImage::Format_Indexed8);
    labels.fill(0);
    labels.scanLine(0)[2] = 1;
    labels.scanLine(L - 1)[W - 1] = 3;
    labels.scanLine(1)[0] = 2;
    image->setLabelImage(labels);
    return labels;
}

// Goes through the pixels by x instead of copying whole lines, because QImage pads each line to a
// multiple of four bytes: a 6 pixel line occupies 8.
QVector<double> labelValues(const QImage &labels)
{
    QVector<double> v; // width fastest: line after line
    for (int y = 0; y < labels.height(); ++y)
        for (int x = 0; x < labels.width(); ++x)
            v << labels.constScanLine(y)[x];
    return v;
}

// A project with one image at index 0, as wide and high as the test cube and with one wavelength
// per band. The name has a folder part so that the regression test can see only "scan" reach the
// file name.
struct Fixture {
    VexaProject project{14};
    VexaImage *image = nullptr;
    Fixture()
    {
        image = new VexaImage(QStringLiteral("run/scan"));
        image->width = W;
        image->height = L;
        image->setWavelengths(new QVector<double>{450.5, 500, 550.25, 600, 650});
        project.images.append(image);
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TstMatCube : public QObject {
    Q_OBJECT
private slots:
    void cubeMat_data();
    void cubeMat();
    void cubeMatWithoutImage();
    void bandPlanes_data();
    void bandPlanes();
    void visualisation();
    void regression();
    void regressionMaskFollowsRotation();
    void failuresWriteNothing();
};

void TstMatCube::cubeMat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("dtype");
    QTest::addColumn<int>("matioClass");
    QTest::addColumn<QList<int>>("dims");
    // Dimensions are listed fastest first, so each list is the order in which the layout steps
    // through memory: for BIP the band changes first, then x, then the line.
    const QList<int> bip{B, W, L}, bil{W, B, L}, bsq{W, L, B};
    QTest::newRow("uint16 bsq") << int(VexaTypeUInt16) << int(VexaLayoutBSQ) << "uint16" << 11 << bsq;
    QTest::newRow("uint16 bip") << int(VexaTypeUInt16) << int(VexaLayoutBIP) << "uint16" << 11 << bip;
    QTest::newRow("float32 bil") << int(VexaTypeFloat32) << int(VexaLayoutBIL) << "float32" << 7 << bil;
    QTest::newRow("float32 bip") << int(VexaTypeFloat32) << int(VexaLayoutBIP) << "float32" << 7 << bip;
    QTest::newRow("uint8 bil") << int(VexaTypeUInt8) << int(VexaLayoutBIL) << "uint8" << 9 << bil;
    QTest::newRow("float64 bsq") << int(VexaTypeFloat64) << int(VexaLayoutBSQ) << "float64" << 6 << bsq;
    QTest::newRow("uint32 bip") << int(VexaTypeUInt32) << int(VexaLayoutBIP) << "uint32" << 13 << bip;
}

void TstMatCube::cubeMat()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(QString, dtype);
    QFETCH(int, matioClass);
    QFETCH(QList<int>, dims);
    QTemporaryDir dir;
    Fixture f;
    auto cube = makeCube(type, layout);
    // The project gets a plain pointer while the test keeps ownership. It is cleared again after
    // the export because the cube, declared after the fixture, is destroyed before the project.
    f.project.currentCube = cube.get();
    f.project.currentImage = 0;
    const QString path = dir.filePath(QStringLiteral("cube.mat"));
    VexaProjectExport exporter(&f.project);
    QVERIFY2(exporter.exportCubeMat(path) == 0, qPrintable(exporter.lastErrorMessage()));
    f.project.currentCube = nullptr;

    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {path});
    QCOMPARE(varNames(dump), QStringList({QStringLiteral("cube"), QStringLiteral("wavelengths")}));
    const QJsonObject c = var(dump, "cube");
    QCOMPARE(c.value(QStringLiteral("dtype")).toString(), dtype);
    QCOMPARE(shape(c), dims);
    // First dimension fastest: the values in column-major order are the samples in memory order.
    QVector<double> memory;
    for (qint64 i = 0; i < cube->sampleCount(); ++i)
        memory << valueAt(*cube, i);
    QCOMPARE(numbers(c), memory);
    const QJsonObject wl = var(dump, "wavelengths");
    QCOMPARE(wl.value(QStringLiteral("dtype")).toString(), QStringLiteral("float64"));
    // Wavelengths are expected as a column of B rows, not as a row or a one-dimensional array.
    QCOMPARE(shape(wl), QList<int>({B, 1}));
    QCOMPARE(numbers(wl), QVector<double>({450.5, 500, 550.25, 600, 650}));

    // Each listing entry reads name, class number, rank, dimensions; the "uint16 bsq" row gives
    // "cube 11 3 6x4x5".
    const QStringList listing = matioListing(path);
    QCOMPARE(listing,
             QStringList({QStringLiteral("cube %1 3 %2x%3x%4").arg(matioClass).arg(dims[0]).arg(dims[1]).arg(dims[2]),
                          QStringLiteral("wavelengths 6 2 5x1")}));
}

void TstMatCube::cubeMatWithoutImage()
{
    QTemporaryDir dir;
    Fixture f;
    auto cube = makeCube(VexaTypeUInt16, VexaLayoutBSQ);
    VexaProjectExport exporter(&f.project);
    const QString path = dir.filePath(QStringLiteral("cube.mat"));
    QCOMPARE(exporter.exportCubeMat(path), -1); // no current cube
    QVERIFY(filesIn(dir.path()).isEmpty());
    // The same exporter is used again after its refusal and has to succeed now. No current image
    // is chosen, so the file holds the cube without wavelengths.
    f.project.currentCube = cube.get();
    QCOMPARE(exporter.exportCubeMat(path), 0);
    f.project.currentCube = nullptr;
    QCOMPARE(matioListing(path), QStringList{QStringLiteral("cube 11 3 6x4x5")});
}

void TstMatCube::bandPlanes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::newRow("uint16 bsq") << int(VexaTypeUInt16) << int(VexaLayoutBSQ);
    QTest::newRow("float32 bip") << int(VexaTypeFloat32) << int(VexaLayoutBIP);
    QTest::newRow("uint8 bil") << int(VexaTypeUInt8) << int(VexaLayoutBIL);
}

void TstMatCube::bandPlanes()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QTemporaryDir dir;
    Fixture f;
    const QImage labels = setLabels(f.image);
    auto cube = makeCube(type, layout);
    // Deliberately out of order: planes must come out in the order asked for, not sorted by band.
    const int indices[] = {3, 0, 4};
    const QString path = dir.filePath(QStringLiteral("bands.mat"));
    QString error;
    // A work buffer left larger by an earlier image must not leak into this file.
    std::vector<float> work(size_t(W * L * 7), -1.0f);
    // The buffer holds 168 floats where three planes need 72. Its filler of -1 cannot occur among
    // the samples, so any leftover value would show.
    QVERIFY2(exportCubeBandsMat(f.image, cube.get(), path, 3, indices, true, &error, &work) == 0, qPrintable(error));
    QVERIFY(!f.image->labelsTakenOut);

    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {path});
    QCOMPARE(varNames(dump), QStringList({QStringLiteral("bands"), QStringLiteral("cube"), QStringLiteral("lab")}));
    const QJsonObject c = var(dump, "cube");
    QCOMPARE(c.value(QStringLiteral("dtype")).toString(), QStringLiteral("float32"));
    QCOMPARE(shape(c), QList<int>({W, L, 3}));
    // Planes follow one another with x fastest, whatever the cube's layout. The samples go through
    // float first because the planes are stored as float32 for every cube type.
    QVector<double> expected;
    for (int j = 0; j < 3; ++j)
        for (int y = 0; y < L; ++y)
            for (int x = 0; x < W; ++x)
                expected << double(float(bandValue(*cube, x, y, indices[j])));
    QCOMPARE(numbers(c), expected);
    QCOMPARE(var(dump, "bands").value(QStringLiteral("dtype")).toString(), QStringLiteral("int32"));
    QCOMPARE(shape(var(dump, "bands")), QList<int>({3, 1}));
    // Band numbers are stored as passed in, counted from zero.
    QCOMPARE(numbers(var(dump, "bands")), QVector<double>({3, 0, 4}));
    QCOMPARE(var(dump, "lab").value(QStringLiteral("dtype")).toString(), QStringLiteral("uint8"));
    QCOMPARE(shape(var(dump, "lab")), QList<int>({W, L}));
    QCOMPARE(numbers(var(dump, "lab")), labelValues(labels));
    QCOMPARE(matioListing(path), QStringList({QStringLiteral("cube 7 3 6x4x3"), QStringLiteral("bands 12 2 3x1"),
                                              QStringLiteral("lab 9 2 6x4")}));

    // A band outside the cube refuses the export.
    const int outside[] = {1, B};
    const QString refused = dir.filePath(QStringLiteral("refused.mat"));
    // Band 1 exists, but 5 is one past the last index, and a single bad entry must refuse the
    // whole request.
    QCOMPARE(exportCubeBandsMat(f.image, cube.get(), refused, 2, outside, false, &error), -1);
    QVERIFY(error.contains(QStringLiteral("out of range")));
    QVERIFY(!QFile::exists(refused));
}

void TstMatCube::visualisation()
{
    QTemporaryDir dir;
    Fixture f;
    const QImage labels = setLabels(f.image);
    f.project.visAlgNames = QStringList{QStringLiteral("ndvi"), QStringLiteral("ratio")};
    for (int a = 0; a < 2; ++a) {
        auto *alg = new VexaVisAlg();
        alg->result = std::make_unique<VexaVisImage>(W, L);
        // The second result is offset by 100, giving 0 to 11.5 and 100 to 111.5, so exchanged
        // planes are noticed. All values are exact in float.
        for (int i = 0; i < W * L; ++i)
            alg->result->values[size_t(i)] = float(i) * 0.5f + float(a * 100);
        f.project.visAlgs->append(alg);
    }
    VexaProjectExport exporter(&f.project);
    const QString path = dir.filePath(QStringLiteral("vis.mat"));
    QCOMPARE(exporter.exportVisualisationMat(f.image, path, true), 0);
    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {path});
    QCOMPARE(varNames(dump), QStringList({QStringLiteral("cube"), QStringLiteral("lab")}));
    QCOMPARE(shape(var(dump, "cube")), QList<int>({W, L, 2}));
    QVector<double> expected;
    for (int a = 0; a < 2; ++a)
        for (int i = 0; i < W * L; ++i)
            expected << double(i) * 0.5 + a * 100;
    QCOMPARE(numbers(var(dump, "cube")), expected);
    QCOMPARE(numbers(var(dump, "lab")), labelValues(labels));

    // An algorithm whose result belongs to an image of another size refuses the export.
    f.project.visAlgs->at(1)->result = std::make_unique<VexaVisImage>(L, W);
    const QString refused = dir.filePath(QStringLiteral("refused.mat"));
    QCOMPARE(exporter.exportVisualisationMat(f.image, refused, false), -1);
    QVERIFY(exporter.lastErrorMessage().contains(QStringLiteral("ratio")));
    QVERIFY(!QFile::exists(refused));
}

void TstMatCube::regression()
{
    QTemporaryDir dir;
    Fixture f;
    // A second image makes index 1 a valid choice, so the refusal below comes from regOutputImage
    // being 0 and not from a missing image.
    f.project.images.append(new VexaImage(QStringLiteral("other")));
    std::vector<float> output(size_t(W * L));
    // Steps of 0.125 from -1 to 1.875 are exact in float, so the doubles read back compare equal.
    for (size_t i = 0; i < output.size(); ++i)
        output[i] = float(i) * 0.125f - 1.0f;
    f.project.regOutput = vx::Array(vx::Dims(W * L), output.data());
    f.project.regOutputImage = 0;
    QByteArray mask(W * L, '\0');
    mask[3] = 1, mask[W * L - 1] = 1;
    VexaProjectExport exporter(&f.project);
    QSignalSpy announced(&f.project, &VexaProject::displayMessage);

    // Not the image whose output the project holds: nothing written, nothing announced.
    QVERIFY(!exporter.exportRegressionImage(dir.path(), QStringLiteral("_reg"), 1, 0, 1, mask));
    QVERIFY(filesIn(dir.path()).isEmpty());
    QCOMPARE(announced.size(), 0);

    QVERIFY2(exporter.exportRegressionImage(dir.path(), QStringLiteral("_reg"), 0, 0, 1, mask),
             qPrintable(exporter.lastErrorMessage()));
    const QString path = dir.filePath(QStringLiteral("scan_reg.mat"));
    QCOMPARE(announced.size(), 1);
    // The project holds two images, yet the message says "from 1": the total comes from the call's
    // arguments, not from the project.
    QCOMPARE(announced.first().first().toString(),
             QStringLiteral("Exporting decisions to '%1' (image 1 from 1)").arg(path));
    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {path});
    QCOMPARE(varNames(dump), QStringList({QStringLiteral("mask"), QStringLiteral("regvalue")}));
    const QJsonObject values = var(dump, "regvalue");
    QCOMPARE(values.value(QStringLiteral("dtype")).toString(), QStringLiteral("float32"));
    QCOMPARE(shape(values), QList<int>({W, L, 1}));
    QVector<double> expected(output.begin(), output.end());
    QCOMPARE(numbers(values), expected);
    QCOMPARE(var(dump, "mask").value(QStringLiteral("dtype")).toString(), QStringLiteral("uint8"));
    QVector<double> maskValues(W * L, 0.0);
    maskValues[3] = maskValues[W * L - 1] = 1;
    QCOMPARE(numbers(var(dump, "mask")), maskValues);
    // The trailing dimension of 1 is kept for both variables, so they are written with rank 3.
    QCOMPARE(matioListing(path), QStringList({QStringLiteral("regvalue 7 3 6x4x1"), QStringLiteral("mask 9 3 6x4x1")}));

    // Without a mask only the output is written.
    QVERIFY(exporter.exportRegressionImage(dir.path(), QStringLiteral("_nomask"), 0, 0, 1, QByteArray()));
    QCOMPARE(matioListing(dir.filePath(QStringLiteral("scan_nomask.mat"))),
             QStringList{QStringLiteral("regvalue 7 3 6x4x1")});
}

void TstMatCube::regressionMaskFollowsRotation()
{
    // The regression picture is shown turned; the mask must line up with the unturned output.
    QImage upright(W, L, QImage::Format_Indexed8);
    upright.fill(0);
    upright.scanLine(0)[1] = 9;
    upright.scanLine(3)[5] = 200;
    // At 90 and 270 degrees the shown picture is 4 wide and 6 high, while the mask is always
    // requested in the unturned size W by L.
    for (int rotation : {0, 90, 180, 270}) {
        std::unique_ptr<QImage> shown(VexaProject::rotatedImage(upright, rotation));
        const QByteArray mask = VexaProjectExport::regressionMask(*shown, rotation, W, L);
        QCOMPARE(mask.size(), W * L);
        QByteArray expected(W * L, '\0');
        // The pixels hold 9 and 200, but any nonzero value becomes 1. They return to indices 1 and
        // 3 * 6 + 5 = 23 at every rotation.
        expected[1] = 1;
        expected[3 * W + 5] = 1;
        QCOMPARE(mask, expected);
    }
}

void TstMatCube::failuresWriteNothing()
{
    QTemporaryDir dir;
    Fixture f;
    const QString locked = unwritableFolder(dir.path());
    // Taken after the locked folder has been set up, so that whatever it adds is part of the list
    // compared at the end.
    const QStringList before = filesIn(dir.path());
    auto cube = makeCube(VexaTypeUInt16, VexaLayoutBIL);
    f.project.currentCube = cube.get();
    VexaProjectExport exporter(&f.project);
    QCOMPARE(exporter.exportCubeMat(locked + QStringLiteral("/cube.mat")), -1);
    // Only the start of the message is compared; text may follow it.
    QVERIFY2(exporter.lastErrorMessage().startsWith(
                 QStringLiteral("Cannot open file '%1/cube.mat' for writing").arg(locked)),
             qPrintable(exporter.lastErrorMessage()));
    f.project.currentCube = nullptr;
    const int indices[] = {0};
    QCOMPARE(exportCubeBandsMat(f.image, cube.get(), locked + QStringLiteral("/b.mat"), 1, indices, false), -1);
    f.project.regOutput = vx::Array(vx::Dims(W * L), std::vector<float>(W * L, 1.0f).data());
    // Matches the image index requested below, so the export gets past that check and fails on the
    // folder.
    f.project.regOutputImage = 0;
    QVERIFY(!exporter.exportRegressionImage(locked, QStringLiteral("_"), 0, 0, 1, QByteArray()));
    QCOMPARE(filesIn(dir.path()), before);
}

// Runs without a GUI application; QImage does not need one.
QTEST_GUILESS_MAIN(TstMatCube)
#include "tst_matcube.moc"
