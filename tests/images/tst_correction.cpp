// White and dark reference correction: the kind checks, the derivation of the kind from reference shapes, and the
// corrected samples of every reference kind against every cube interleave and sample type.

#include <QtTest>

#include "compute/VexaBackend.h"
#include "compute/VexaBufferPool.h"
#include "images/VexaCorrection.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"

#include "tst_cube_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>

// The size, interleave and sample type of a cube to build. A width of 0, the default, stands for a
// reference that is not there.
struct Shape {
    int width = 0, lines = 0, bands = 0, layout = VexaLayoutBIP, type = VexaTypeFloat32;
};
// Needed for Shape to be a Qt Test column, and placed at global scope because the macro
// specialises a Qt template.
Q_DECLARE_METATYPE(Shape)

namespace {

Shape shape(int w, int l, int b, int layout = VexaLayoutBIP, int type = VexaTypeFloat32)
{
    return Shape{w, l, b, layout, type};
}

// The three generators step differently along x, y and band, so a swapped axis gives a wrong
// value. Their results are whole numbers, which uint16 and float hold alike, and white stays at
// least 2980 above dark for the indices used.
double whiteValue(int x, int y, int b)
{
    return 3000 + 7 * x + 3 * y + 50 * b;
}
double darkValue(int x, int y, int b)
{
    return 20 + x + 2 * y + b;
}
double rawValue(int x, int y, int b)
{
    return 100 + 13 * x + 29 * y + 31 * b;
}

// Returns a new cube, or null for a shape of width 0; the callers hand it straight to a
// correction's setter.
VexaSpectralCube *reference(const Shape &s, const CubeValue &f)
{
    return s.width ? makeCube(s.type, s.layout, s.width, s.lines, s.bands, f) : nullptr;
}

// Reads float samples as they are and treats any other type as uint16, so it must not be used on a
// uint8 cube.
float sampleAt(const VexaSpectralCube &c, int x, int y, int b)
{
    const qint64 i = cubeIndex(c.layout, c.width, c.lines, c.bands, x, y, b);
    return c.dataType == VexaTypeFloat32 ? static_cast<const float *>(c.data)[i]
                                         : float(static_cast<const uint16_t *>(c.data)[i]);
}

// Compares bits, with no tolerance: 0 and -0 differ. Two NaNs count as equal whatever their
// payload, which a plain == would never give.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

} // namespace

// Tests the correction in stages: isValid and updateKind on the references alone, then correctCube
// on whole cubes, then prepareFrames and correctFrame against correctCube, and last the copying,
// path and buffer behaviour around them.
class TstCorrection : public QObject {
    Q_OBJECT
private slots:
    void isValid_data();
    void isValid();
    void updateKind_data();
    void updateKind();
    void correctsEveryLayout_data();
    void correctsEveryLayout();
    void refusesWhatCannotBeCombined_data();
    void refusesWhatCannotBeCombined();
    void whiteEqualToDark();
    void framesMatchTheCube_data();
    void framesMatchTheCube();
    void cloneAndClear();
    void shortensPaths();
    void reusesReleasedBuffers();
};

void TstCorrection::isValid_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Shape>("white");
    QTest::addColumn<Shape>("dark");
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The default Shape has width 0, so reference() turns it into a null pointer.
    const Shape none;
    // The references and the kind are fine here, so only the algorithm can be the cause. The next
    // row likewise spoils only the kind.
    QTest::newRow("unknown algorithm") << 1 << shape(1, 1, 4) << shape(1, 1, 4) << -1 << -4201
                                       << "Unknown correction algorithm";
    QTest::newRow("kind not set") << -1 << shape(1, 1, 4) << shape(1, 1, 4) << 1 << -4202 << "Correction state not set";
    QTest::newRow("no correction") << 0 << none << none << 1 << 0 << "Valid correction state (no correction)";
    // Kind 0 is valid only with no references; one left behind makes it invalid.
    QTest::newRow("no correction, reference left") << 0 << shape(1, 1, 4) << none << 1 << -4203 << "Invalid correction";
    // Differing band counts have a code of their own, -4204, ahead of the general -4203, even
    // though both shapes are points.
    QTest::newRow("band counts differ") << 1 << shape(1, 1, 4) << shape(1, 1, 5) << 1 << -4204
                                        << "White and dark references have different band count";
    QTest::newRow("point") << 1 << shape(1, 1, 4) << shape(1, 1, 4) << 1 << 0 << "Valid correction state (point)";
    QTest::newRow("frame") << 2 << shape(640, 1, 4) << shape(640, 1, 4) << 1 << 0 << "Valid correction state (frame)";
    // Each reference would do for some kind, but a frame needs both to be lines; a point dark is
    // not spread over the width.
    QTest::newRow("frame with a point dark")
        << 2 << shape(640, 1, 4) << shape(1, 1, 4) << 1 << -4203 << "Invalid correction";
    QTest::newRow("cube") << 3 << shape(8, 3, 4) << shape(8, 3, 4) << 1 << 0 << "Valid correction state (cube)";
    // One line is not enough for kind 3, although the same shapes with three lines pass in the row
    // above.
    QTest::newRow("cube of one line") << 3 << shape(8, 1, 4) << shape(8, 1, 4) << 1 << -4203 << "Invalid correction";
    QTest::newRow("other algorithm") << 1 << shape(1, 1, 4) << shape(1, 1, 4) << 2 << -4203 << "Invalid correction";
    QTest::newRow("dark missing") << 1 << shape(1, 1, 4) << none << 1 << -4203 << "Invalid correction";
}

void TstCorrection::isValid()
{
    QFETCH(int, kind);
    QFETCH(Shape, white);
    QFETCH(Shape, dark);
    QFETCH(int, algorithm);
    QFETCH(int, code);
    QFETCH(QString, text);
    VexaCorrection c;
    c.kind = kind;
    c.setWhiteReference(reference(white, whiteValue));
    c.setDarkReference(reference(dark, darkValue));
    // Success is recorded as well: a valid state stores code 0 and a text naming the kind, so the
    // last error is compared in the valid rows too.
    QCOMPARE(c.isValid(algorithm), code);
    QCOMPARE(c.lastErrorCode(), code);
    QCOMPARE(c.lastErrorMessage(), QStringLiteral("%1: %2").arg(code).arg(text));
}

void TstCorrection::updateKind_data()
{
    QTest::addColumn<Shape>("white");
    QTest::addColumn<Shape>("dark");
    QTest::addColumn<Shape>("cube");
    // A result of 1 is not a code but a marker: the test then accepts any value other than 0, -1
    // and -4206.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("kind"); // starting from kind 2
    const Shape none;
    const Shape cube = shape(16, 5, 4, VexaLayoutBIL, VexaTypeUInt16);
    // Having no references is a valid state and gives kind 0, whereas having only one of them
    // resets the kind to -1.
    QTest::newRow("none") << none << none << cube << 0 << 0;
    QTest::newRow("white only") << shape(1, 1, 4) << none << cube << -1 << -1;
    // The band check fails before the kind is decided, so the starting kind 2 must survive.
    QTest::newRow("white bands") << shape(1, 1, 3) << shape(1, 1, 4) << cube << -4206 << 2;
    QTest::newRow("dark bands") << shape(1, 1, 4) << shape(1, 1, 5) << cube << -4206 << 2;
    QTest::newRow("point, any width") << shape(1, 1, 4) << shape(1, 1, 4) << cube << 0 << 1;
    // A one-line reference as wide as the cube gives kind 2 when both references are BIL or both
    // are BIP; mixed layouts and BSQ are refused in the rows below.
    QTest::newRow("line BIL") << shape(16, 1, 4, VexaLayoutBIL) << shape(16, 1, 4, VexaLayoutBIL) << cube << 0 << 2;
    QTest::newRow("line BIP") << shape(16, 1, 4, VexaLayoutBIP) << shape(16, 1, 4, VexaLayoutBIP) << cube << 0 << 2;
    QTest::newRow("line of mixed layouts")
        << shape(16, 1, 4, VexaLayoutBIL) << shape(16, 1, 4, VexaLayoutBIP) << cube << 1 << 2;
    QTest::newRow("line BSQ") << shape(16, 1, 4, VexaLayoutBSQ) << shape(16, 1, 4, VexaLayoutBSQ) << cube << 1 << 2;
    // The same BSQ line matches a cube of one line in its whole area, so it becomes kind 3 instead
    // of being refused.
    QTest::newRow("line BSQ, one-line cube")
        << shape(16, 1, 4, VexaLayoutBSQ) << shape(16, 1, 4, VexaLayoutBSQ) << shape(16, 1, 4) << 0 << 3;
    QTest::newRow("area") << shape(16, 5, 4) << shape(16, 5, 4) << cube << 0 << 3;
    // 15 pixels are neither a point nor the cube's width of 16, so no kind fits and the old one
    // stays.
    QTest::newRow("other width") << shape(15, 1, 4, VexaLayoutBIL) << shape(15, 1, 4, VexaLayoutBIL) << cube << 1 << 2;
}

void TstCorrection::updateKind()
{
    QFETCH(Shape, white);
    QFETCH(Shape, dark);
    QFETCH(Shape, cube);
    QFETCH(int, result);
    QFETCH(int, kind);
    VexaCorrection c;
    // Starting from a kind that is set shows whether a refusal leaves it alone or resets it.
    c.kind = 2;
    c.setWhiteReference(reference(white, whiteValue));
    c.setDarkReference(reference(dark, darkValue));
    std::unique_ptr<VexaSpectralCube> target(makeCube(cube.type, cube.layout, cube.width, cube.lines, cube.bands));
    const int got = c.updateKind(target.get());
    // QVERIFY is a macro with its own braces and return, so it works as the branch of this if; a
    // failure leaves the test at once.
    if (result > 0)
        QVERIFY(got != 0 && got != -1 && got != -4206);
    else
        QCOMPARE(got, result);
    QCOMPARE(c.kind, kind);
    if (result == -4206)
        QVERIFY(c.lastErrorMessage().startsWith(QStringLiteral("-4206: ")));
}

void TstCorrection::correctsEveryLayout_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("refLayout");
    QTest::addColumn<int>("refType");
    // The layout constants start at 1 for BIP, so the first entry is a filler and the layout can
    // index the names directly.
    const char *layouts[] = {"", "BIP", "BIL", "BSQ"};
    for (int kind : {1, 2, 3})
        for (int layout : {VexaLayoutBIP, VexaLayoutBIL, VexaLayoutBSQ})
            for (int type : {VexaTypeUInt16, VexaTypeFloat32}) {
                // Line references follow the cube's interleave where they can: BIP for a BIP cube,
                // BIL for the other two. Point and area references are BIP throughout.
                const int refLayout =
                    kind == 2 ? (layout == VexaLayoutBIP ? VexaLayoutBIP : VexaLayoutBIL) : VexaLayoutBIP;
                // The references get the sample type the cube does not have, so each of the 18
                // rows also mixes integer and float input.
                const int refType = type == VexaTypeUInt16 ? VexaTypeFloat32 : VexaTypeUInt16;
                QTest::addRow("kind %d %s %s", kind, layouts[layout], type == VexaTypeUInt16 ? "u16" : "f32")
                    << kind << layout << type << refLayout << refType;
            }
}

void TstCorrection::correctsEveryLayout()
{
    QFETCH(int, kind);
    QFETCH(int, layout);
    QFETCH(int, type);
    QFETCH(int, refLayout);
    QFETCH(int, refType);
    // Widths and band counts that do not divide the transposition's tiles.
    const int W = 21, L = 3, B = 19;
    // Kind 1 uses a 1 x 1 reference, kind 2 one of 21 x 1 and kind 3 one of 21 x 3.
    const int rw = kind == 1 ? 1 : W, rl = kind == 3 ? L : 1;
    VexaImageVantelor image(QStringLiteral("scan"));
    VexaCorrection &c = *image.correction;
    c.kind = kind;
    c.setWhiteReference(makeCube(refType, refLayout, rw, rl, B, whiteValue));
    c.setDarkReference(makeCube(refType, refLayout, rw, rl, B, darkValue));
    std::unique_ptr<VexaSpectralCube> cube(makeCube(type, layout, W, L, B, rawValue));
    // Kept only to be compared with the pointer after the correction, which may replace the
    // buffer.
    const void *before = cube->data;
    QCOMPARE(image.correctCube(cube.get(), 1), 0);
    QCOMPARE(cube->dataType, int(VexaTypeFloat32));
    QCOMPARE(cube->layout, int(VexaLayoutBIP));
    QCOMPARE(cube->width, W);
    QCOMPARE(cube->lines, L);
    QCOMPARE(cube->bands, B);
    // A float cube is corrected in its own buffer where a result line replaces a source line.
    if (type == VexaTypeFloat32 && layout != VexaLayoutBSQ)
        QCOMPARE(cube->data, before);
    // Whatever the correction ran on, device 0 of the CPU backend must be the active one
    // afterwards.
    QCOMPARE(vx::activeBackendDevice(), vx::packBackendDevice(vx::BackendCPU, 0));
    for (int y = 0; y < L; ++y)
        for (int x = 0; x < W; ++x)
            for (int b = 0; b < B; ++b) {
                // A point reference is read at x 0 for each pixel, and only an area reference has
                // a line of its own for each y.
                const int rx = kind == 1 ? 0 : x, ry = kind == 3 ? y : 0;
                const float w = float(whiteValue(rx, ry, b)), d = float(darkValue(rx, ry, b));
                // The scale is worked out first and then multiplied, and the order matters because
                // the comparison is exact: multiplying by 0.95 before dividing could round
                // differently. At x 0, y 0, band 0 this is (100 - 20) x (0.95 / 2980), about
                // 0.0255.
                const float expected = (float(rawValue(x, y, b)) - d) * (0.95f / (w - d));
                if (!sameFloat(sampleAt(*cube, x, y, b), expected))
                    QFAIL(qPrintable(QStringLiteral("x %1 y %2 band %3: %4, expected %5")
                                         .arg(x)
                                         .arg(y)
                                         .arg(b)
                                         .arg(sampleAt(*cube, x, y, b))
                                         .arg(expected)));
            }
}

void TstCorrection::refusesWhatCannotBeCombined_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Shape>("white");
    QTest::addColumn<Shape>("dark");
    QTest::addColumn<int>("cubeType");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    const Shape none;
    // An unset kind is caught by correctCube with its own code, while a kind whose references do
    // not pass the validity check gives -4302 in the next row.
    QTest::newRow("kind not set") << -1 << shape(1, 1, 4) << shape(1, 1, 4) << int(VexaTypeUInt16) << -4304
                                  << "Invalid correction information";
    QTest::newRow("not valid") << 1 << shape(1, 1, 4) << none << int(VexaTypeUInt16) << -4302
                               << "Correction not valid (1)";
    // Only the white is BIL here; an area reference must be BIP, and the 2 in the text is the BIL
    // constant.
    QTest::newRow("area reference BIL") << 3 << shape(6, 3, 4, VexaLayoutBIL) << shape(6, 3, 4) << int(VexaTypeUInt16)
                                        << -4305 << "BIP cube reference expected, got 2";
    QTest::newRow("area dark uint8") << 3 << shape(6, 3, 4) << shape(6, 3, 4, VexaLayoutBIP, VexaTypeUInt8)
                                     << int(VexaTypeUInt16) << -4306
                                     << "Dark cube reference should have float data type, got 3";
    // The references are valid, so the refusal comes from the cube's own sample type and carries
    // the code -1.
    QTest::newRow("cube uint8") << 1 << shape(1, 1, 4) << shape(1, 1, 4) << int(VexaTypeUInt8) << -1
                                << "Unsupported data type in vnf file correction (got 3)";
    // The camera side sets the kind itself; references of another size must not be read past their end.
    QTest::newRow("line of another width")
        << 2 << shape(5, 1, 4, VexaLayoutBIL) << shape(5, 1, 4, VexaLayoutBIL) << int(VexaTypeUInt16) << -4307
        << "References of 5 x 1 x 4 and 5 x 1 x 4 do not fit the cube of 6 x 3 x 4";
    // Two reference lines against three cube lines: the pair is a valid area correction by itself,
    // and only the comparison with the cube refuses it.
    QTest::newRow("area of other lines") << 3 << shape(6, 2, 4) << shape(6, 2, 4) << int(VexaTypeUInt16) << -4307
                                         << "References of 6 x 2 x 4 and 6 x 2 x 4 do not fit the cube of 6 x 3 x 4";
}

void TstCorrection::refusesWhatCannotBeCombined()
{
    QFETCH(int, kind);
    QFETCH(Shape, white);
    QFETCH(Shape, dark);
    QFETCH(int, cubeType);
    QFETCH(int, code);
    QFETCH(QString, text);
    VexaImageVantelor image(QStringLiteral("scan"));
    image.correction->kind = kind;
    image.correction->setWhiteReference(reference(white, whiteValue));
    image.correction->setDarkReference(reference(dark, darkValue));
    std::unique_ptr<VexaSpectralCube> cube(makeCube(cubeType, VexaLayoutBIL, 6, 3, 4));
    // Built by the same call as the cube, so it holds the same samples and serves as the untouched
    // original.
    std::unique_ptr<VexaSpectralCube> copy(makeCube(cubeType, VexaLayoutBIL, 6, 3, 4));
    QCOMPARE(image.correctCube(cube.get(), 1), code);
    QCOMPARE(image.lastErrorMessage(), QStringLiteral("%1: %2").arg(code).arg(text));
    // A refused correction must leave the cube as it was, with its type, interleave and bytes
    // unchanged, and the active device back on the CPU.
    QCOMPARE(cube->dataType, cubeType);
    QCOMPARE(cube->layout, int(VexaLayoutBIL));
    QVERIFY(std::memcmp(cube->data, copy->data, size_t(cube->sizeBytes())) == 0);
    QCOMPARE(vx::activeBackendDevice(), vx::packBackendDevice(vx::BackendCPU, 0));
}

void TstCorrection::whiteEqualToDark()
{
    // Point references where band 1 has white == dark: every pixel of that band divides by zero, unclamped.
    VexaImageVantelor image(QStringLiteral("scan"));
    image.correction->kind = 1;
    image.correction->setWhiteReference(
        makeCube(VexaTypeFloat32, VexaLayoutBIP, 1, 1, 3, [](int, int, int b) { return b == 1 ? 100.0 : 1000.0; }));
    image.correction->setDarkReference(
        makeCube(VexaTypeFloat32, VexaLayoutBIP, 1, 1, 3, [](int, int, int) { return 100.0; }));
    std::unique_ptr<VexaSpectralCube> cube(makeCube(VexaTypeUInt16, VexaLayoutBIL, 3, 1, 3, [](int x, int, int b) {
        // Band 1 holds 99, 100 and 101 around a dark of 100; the other bands hold the white value
        // at x 0 and the dark value elsewhere.
        return b == 1 ? 99.0 + x : (x == 0 ? 1000.0 : 100.0);
    }));
    QCOMPARE(image.correctCube(cube.get(), 1), 0);
    // The scale of band 1 is 0.95 / 0, which is infinity. Multiplied by -1, 0 and 1 it gives minus
    // infinity, NaN and infinity, and these must reach the result as they are.
    QCOMPARE(sampleAt(*cube, 0, 0, 1), -std::numeric_limits<float>::infinity());
    QVERIFY(std::isnan(sampleAt(*cube, 1, 0, 1)));
    QCOMPARE(sampleAt(*cube, 2, 0, 1), std::numeric_limits<float>::infinity());
    QCOMPARE(sampleAt(*cube, 0, 0, 0), 0.95f); // raw equal to the white
    QCOMPARE(sampleAt(*cube, 1, 0, 0), 0.0f);  // raw equal to the dark
}

void TstCorrection::framesMatchTheCube_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("lines");
    // uint16 references leave a dark of whole counts, which frames read as counts; float ones with a fraction in
    // the dark (and 65535.5, past the counts) keep the float dark.
    QTest::addColumn<int>("referenceType");
    // A line-scan frame has one line and a snapshot frame several. Between them the rows cover the
    // three kinds and the three interleaves of the frame.
    QTest::newRow("line scan BIL") << 2 << int(VexaLayoutBIL) << 1 << int(VexaTypeUInt16);
    QTest::newRow("point BIL") << 1 << int(VexaLayoutBIL) << 1 << int(VexaTypeUInt16);
    QTest::newRow("snapshot area BSQ") << 3 << int(VexaLayoutBSQ) << 4 << int(VexaTypeUInt16);
    QTest::newRow("snapshot point BIP") << 1 << int(VexaLayoutBIP) << 4 << int(VexaTypeUInt16);
    QTest::newRow("line scan BIL, fractional dark") << 2 << int(VexaLayoutBIL) << 1 << int(VexaTypeFloat32);
    QTest::newRow("snapshot area BSQ, fractional dark") << 3 << int(VexaLayoutBSQ) << 4 << int(VexaTypeFloat32);
}

void TstCorrection::framesMatchTheCube()
{
    QFETCH(int, kind);
    QFETCH(int, layout);
    QFETCH(int, lines);
    QFETCH(int, referenceType);
    const int W = 37, B = 11;
    // The references take the shape their kind demands: a single pixel, one line of the frame's
    // width, or the whole frame.
    const int rw = kind == 1 ? 1 : W, rl = kind == 3 ? lines : 1;
    VexaImageVantelor image(QStringLiteral("scan"));
    VexaCorrection &c = *image.correction;
    c.kind = kind;
    const int referenceLayout = kind == 2 ? VexaLayoutBIL : VexaLayoutBIP;
    c.setWhiteReference(makeCube(referenceType, referenceLayout, rw, rl, B, whiteValue));
    if (referenceType == VexaTypeUInt16)
        c.setDarkReference(makeCube(referenceType, referenceLayout, rw, rl, B, darkValue));
    else
        c.setDarkReference(makeCube(referenceType, referenceLayout, rw, rl, B, [](int x, int y, int b) {
            // The 0.25 lies on pixels 1, 4, 7 and so on, making 21.25 at x 1, y 0, band 0. At x 3,
            // band 2 the dark exceeds the white, so the scale is negative there and both paths
            // must still agree.
            return x == 3 && b == 2 ? 65535.5 : darkValue(x, y, b) + (x % 3 == 1 ? 0.25 : 0.0);
        }));
    // prepareFrames has to succeed before correctFrame, because it fixes the frame's size and
    // interleave; correctFrame itself is given only two pointers.
    QCOMPARE(c.prepareFrames(W, lines, B, layout), 0);
    std::unique_ptr<VexaSpectralCube> frame(makeCube(VexaTypeUInt16, layout, W, lines, B, rawValue));
    std::vector<float> out(size_t(W) * lines * B);
    // Must come before correctCube, which turns the same frame into BIP floats in place and so
    // destroys the raw counts.
    c.correctFrame(static_cast<const uint16_t *>(frame->data), out.data());
    QCOMPARE(image.correctCube(frame.get(), 1), 0);
    // The frame keeps its own interleave; the cube became BIP.
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < W; ++x)
            for (int b = 0; b < B; ++b)
                QVERIFY(sameFloat(out[size_t(cubeIndex(layout, W, lines, B, x, y, b))], sampleAt(*frame, x, y, b)));
    // A replaced reference drops the prepared arrays.
    c.setDarkReference(makeCube(VexaTypeUInt16, VexaLayoutBIP, 1, 1, B, darkValue));
    QVERIFY(!c.framesPrepared());
    c.kind = 2;
    QCOMPARE(c.prepareFrames(W, 1, B, VexaLayoutBIL), -4307);
}

void TstCorrection::cloneAndClear()
{
    VexaCorrection c;
    // The fields are given values other than those that clear() restores, so the comparisons below
    // show that they were really copied.
    c.kind = 2;
    c.referenceLocation = 3;
    c.whiteLevel = 0.5f;
    c.whiteExposureMs = 12.5;
    c.darkExposureMs = 3.0;
    c.whiteDescription = QStringLiteral("Loaded from x");
    c.darkDescription = QStringLiteral("Point spectrum");
    c.whiteAcquiredAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
    c.darkSensorTemperature = 31.5f;
    c.whiteFrameRate = 50.0;
    // Leaves -4201 behind on purpose: the clone must start with no error, while clear() at the end
    // must keep this one.
    c.isValid(-1);
    std::unique_ptr<VexaCorrection> bare(c.clone());
    QVERIFY(!bare->whiteReference && !bare->darkReference);
    QCOMPARE(bare->kind, 2);
    QCOMPARE(bare->referenceLocation, 3);
    QCOMPARE(bare->whiteLevel, 0.5f);
    QCOMPARE(bare->whiteExposureMs, 12.5);
    QCOMPARE(bare->darkExposureMs, 3.0);
    QCOMPARE(bare->whiteDescription, c.whiteDescription);
    QCOMPARE(bare->darkDescription, c.darkDescription);
    QCOMPARE(bare->whiteAcquiredAt, c.whiteAcquiredAt);
    QCOMPARE(bare->darkSensorTemperature, 31.5f);
    QCOMPARE(bare->whiteFrameRate, 50.0);
    QCOMPARE(bare->lastErrorCode(), 0);

    c.setWhiteReference(makeCube(VexaTypeUInt16, VexaLayoutBIL, 4, 1, 3, whiteValue));
    c.setDarkReference(makeCube(VexaTypeUInt8, VexaLayoutBIL, 4, 1, 3, darkValue));
    std::unique_ptr<VexaCorrection> deep(c.clone());
    QVERIFY(deep->whiteReference && deep->whiteReference != c.whiteReference);
    // 4 x 1 x 3 samples of two bytes are 24 bytes. The pointers must differ as well, so that the
    // copy outlives the original's references.
    QVERIFY(std::memcmp(deep->whiteReference->data, c.whiteReference->data, 24) == 0);
    QVERIFY(!deep->darkReference); // a reference of a type the cube cannot copy

    c.clear();
    QVERIFY(!c.whiteReference && !c.darkReference);
    // Unset is -1 for the kind and the location and also for the exposures, temperatures and frame
    // rate, since 0 could be a real value there.
    QCOMPARE(c.kind, -1);
    QCOMPARE(c.referenceLocation, -1);
    // The white level returns to 0.95, the factor the expected samples in this file use.
    QCOMPARE(c.whiteLevel, 0.95f);
    QCOMPARE(c.whiteExposureMs, -1.0);
    QCOMPARE(c.whiteSensorTemperature, -1.0f);
    QCOMPARE(c.darkSensorTemperature, -1.0f);
    QCOMPARE(c.whiteFrameRate, -1.0);
    QVERIFY(c.whiteDescription.isEmpty() && c.darkDescription.isEmpty());
    QVERIFY(c.whiteAcquiredAt.isNull());
    QCOMPARE(c.lastErrorCode(), -4201); // clear keeps the last error
}

void TstCorrection::shortensPaths()
{
    const QString path45 = QStringLiteral("/data/scans/2024/field-a/row-12/scan_0042.hdr");
    QCOMPARE(path45.size(), 45);
    // The right end is kept because it holds the file name. The three dots come on top of the
    // limit, so 45 characters become 33.
    QCOMPARE(shortenPathLeft(path45, 30), QStringLiteral("...") + path45.right(30));
    QCOMPARE(shortenPathLeft(path45.left(29), 30), path45.left(29));
    // The limit itself already counts as too long: 30 characters get the dots although nothing is
    // cut, while 29 stay as they are.
    QCOMPARE(shortenPathLeft(path45.left(30), 30), QStringLiteral("...") + path45.left(30));
}

// A corrected cube's buffer released is taken again by the next correction of the same size, which must write every
// sample of it; a buffer still held by a cube is never handed out.
void TstCorrection::reusesReleasedBuffers()
{
    const int W = 256, L = 64, B = 128; // 8 MiB of floats: a large buffer
    VexaImageVantelor image(QStringLiteral("scan"));
    VexaCorrection &c = *image.correction;
    c.kind = 2;
    c.setWhiteReference(makeCube(VexaTypeFloat32, VexaLayoutBIL, W, 1, B, whiteValue));
    c.setDarkReference(makeCube(VexaTypeFloat32, VexaLayoutBIL, W, 1, B, darkValue));
    // The largest sum is 1785 + 189 + 635 + 2 = 2611, so the remainder never wraps, and a shift of
    // 1 changes each sample. A stale value from an earlier correction is therefore a wrong value.
    const auto raw = [](int shift) {
        return [shift](int x, int y, int b) { return double((x * 7 + y * 3 + b * 5 + shift) % 4000); };
    };
    const auto corrected = [&](int shift) {
        const auto r = raw(shift);
        return [r](int x, int y, int b) {
            const float w = float(whiteValue(x, 0, b)), d = float(darkValue(x, 0, b));
            return double((float(r(x, y, b)) - d) * (0.95f / (w - d)));
        };
    };
    std::unique_ptr<VexaSpectralCube> first(makeCube(VexaTypeUInt16, VexaLayoutBIL, W, L, B, raw(0)));
    QCOMPARE(image.correctCube(first.get(), 1), 0);
    std::unique_ptr<VexaSpectralCube> second(makeCube(VexaTypeUInt16, VexaLayoutBIL, W, L, B, raw(1)));
    QCOMPARE(image.correctCube(second.get(), 1), 0);
    // Both cubes are alive, so they must not share a buffer. The first is compared only after the
    // second correction, which shows that its samples were not overwritten.
    QVERIFY(second->data != first->data);
    QString where;
    QVERIFY2(cubeEquals(*first, corrected(0), &where), qPrintable(where));
    QVERIFY2(cubeEquals(*second, corrected(1), &where), qPrintable(where));

    // The address is only compared later and never read through, since reset() on the next line
    // gives the buffer up.
    const void *released = first->data;
    first.reset();
    // The pool must now hold at least the 256 x 64 x 128 x 4 = 8388608 bytes just released.
    QVERIFY(vx::detail::cachedBytes() >= size_t(W) * L * B * sizeof(float));
    std::unique_ptr<VexaSpectralCube> third(makeCube(VexaTypeUInt16, VexaLayoutBIL, W, L, B, raw(2)));
    QCOMPARE(image.correctCube(third.get(), 1), 0);
    // The third cube is uint16 and its floats take twice the room, so the correction needs a new
    // buffer, and it must be the released one.
    QCOMPARE(static_cast<const void *>(third->data), released);
    QVERIFY2(cubeEquals(*third, corrected(2), &where), qPrintable(where));
    // Checked once more because the second cube was alive during the reuse and must not have been
    // touched.
    QVERIFY2(cubeEquals(*second, corrected(1), &where), qPrintable(where));
}

QTEST_GUILESS_MAIN(TstCorrection)
#include "tst_correction.moc"
