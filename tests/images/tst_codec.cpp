// The compressed cube block: the codec against an independent Python codec written from the block layout, the
// sizes of small masks, and blocks that are cut short or claim more than they hold.

#include <QtTest>

#include "images/VexaCompressor.h"
#include "images/VexaDecompressor.h"
#include "images/VexaSpectralCube.h"

#include "support/ImagesOracle.h"
#include "tst_cube_fixture.h"

#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Values are given row by row without padding, at least w x h of them. QImage pads its scan lines
// to four bytes, so a mask 5 wide has a stride of 8 and must be copied one row at a time.
QImage maskOf(int w, int h, const std::vector<uchar> &values)
{
    QImage m(w, h, QImage::Format_Indexed8);
    m.setColorCount(256);
    for (int y = 0; y < h; ++y)
        std::memcpy(m.scanLine(y), values.data() + size_t(y) * w, size_t(w));
    return m;
}

// The block of a cube under a mask, exactly compressedSizeBytes long.
QByteArray compressed(const VexaSpectralCube &cube, const QImage &mask)
{
    VexaCompressor c;
    if (c.setCube(&cube) != 0 || c.setMask(&mask) != 0)
        return {};
    qint64 size = 0;
    if (c.compressedSizeBytes(&size) != 0)
        return {};
    QByteArray block(int(size), '\0');
    if (c.compress(block.data(), size) != 0)
        return {};
    return block;
}

} // namespace

// initTestCase runs the Python script once and leaves its files in m_dir and its report in m_cases
// or m_skip; the agreesWithPython pair reads these. The other tests build their own cubes and
// masks and need no Python.
class TstCodec : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void agreesWithPython_data();
    void agreesWithPython();
    void smallMasks();
    void refusesWhatCannotBeCompressed();
    void refusesDamagedBlocks_data();
    void refusesDamagedBlocks();

private:
    QTemporaryDir m_dir;
    // One "name width lines bands" line per case, or a first line starting with '!' that carries a
    // failure message.
    QStringList m_cases;
    QString m_skip;
};

void TstCodec::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cases = imagesOracle::run(QStringLiteral("codec_cases.py"), m_dir.path(), &m_skip);
}

// Qt Test calls initTestCase before any data function, so m_cases is already filled when the rows
// are made.
void TstCodec::agreesWithPython_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bands");
    // A script that could not run or failed still yields one row, with its message in the name
    // column. The test then skips on m_skip or fails on the leading '!', so an empty case list
    // cannot pass unnoticed.
    if (!m_skip.isEmpty() || m_cases.isEmpty() || m_cases.first().startsWith(QLatin1Char('!'))) {
        QTest::newRow("oracle") << (m_skip.isEmpty() ? m_cases.value(0, QStringLiteral("!no cases")) : m_skip) << 0 << 0
                                << 0;
        return;
    }
    for (const QString &c : m_cases) {
        const QStringList f = c.split(QLatin1Char(' '));
        QTest::newRow(qPrintable(f[0])) << f[0] << f[1].toInt() << f[2].toInt() << f[3].toInt();
    }
}

void TstCodec::agreesWithPython()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, lines);
    QFETCH(int, bands);
    // The skip is tested before the name, since in that case the name column holds the skip reason
    // and not a case.
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QVERIFY2(!name.startsWith(QLatin1Char('!')), qPrintable(name));
    const QByteArray samples = imagesOracle::readFile(m_dir.filePath(name + ".cube"));
    const QByteArray maskBytes = imagesOracle::readFile(m_dir.filePath(name + ".mask"));
    const QByteArray theirs = imagesOracle::readFile(m_dir.filePath(name + ".vnz"));
    VexaSpectralCube cube(VexaTypeUInt16, VexaLayoutBIL);
    cube.width = width;
    cube.lines = lines;
    cube.bands = bands;
    // An empty sample file leaves the cube without a buffer being set. Otherwise the copy is sized
    // by the file, which therefore must not exceed sampleCount() samples of two bytes.
    if (samples.size()) {
        cube.setData(VexaSpectralCube::allocateSamples(cube.sampleCount(), VexaTypeUInt16));
        std::memcpy(cube.data, samples.constData(), size_t(samples.size()));
    }
    const QImage mask = maskOf(width, lines, std::vector<uchar>(maskBytes.begin(), maskBytes.end()));

    // Ours: the Python block followed by the four spare bytes.
    const QByteArray ours = compressed(cube, mask);
    // The size is compared first, then the shared prefix; the content of the four trailing bytes
    // is not checked.
    QCOMPARE(ours.size(), theirs.size() + 4);
    QCOMPARE(ours.left(theirs.size()), theirs);

    // Theirs through our decoder: the foreground spectra, zeros elsewhere, the mask's own values.
    VexaDecompressor d;
    QCOMPARE(d.decompress(theirs.constData(), theirs.size()), 0);
    QVERIFY(d.cube && d.mask);
    QCOMPARE(d.cube->width, width);
    QCOMPARE(d.cube->lines, lines);
    QCOMPARE(d.cube->bands, bands);
    const auto *got = static_cast<const quint16 *>(d.cube->data);
    const auto *raw = reinterpret_cast<const quint16 *>(samples.constData());
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x) {
            const uchar m = uchar(maskBytes[y * width + x]);
            QCOMPARE(d.mask->constScanLine(y)[x], m);
            for (int b = 0; b < bands; ++b) {
                // BIL order: line, then band, then pixel. With width 4 and 3 bands, x 3, y 1, band
                // 2 gives (1 x 3 + 2) x 4 + 3 = 23, the last of 24 samples.
                const qint64 i = (qint64(y) * bands + b) * width + x;
                // The background must decode to zero even where the source cube had other values,
                // because only samples under a nonzero mask byte are stored.
                QCOMPARE(got[i], m ? qFromLittleEndian(raw[i]) : quint16(0));
            }
        }

    // Ours through theirs.
    QFile f(m_dir.filePath(name + ".ours.vnz"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ours);
    // Closing flushes the block to disk before it is copied below.
    f.close();
    // The check runs in a fresh directory holding the dimensions, the inputs and our block. The
    // Python side's own .vnz is not copied, so it cannot be read in place of ours.
    QTemporaryDir check;
    QFile::copy(m_dir.filePath(name + ".dims"), check.filePath(name + ".dims"));
    for (const char *suffix : {".cube", ".mask", ".ours.vnz"})
        QVERIFY(QFile::copy(m_dir.filePath(name + suffix), check.filePath(name + suffix)));
    QString skip;
    const QStringList result =
        imagesOracle::run(QStringLiteral("codec_cases.py"), check.path(), &skip, {QStringLiteral("check"), name});
    QCOMPARE(result, QStringList{QStringLiteral("ok")});
}

void TstCodec::smallMasks()
{
    std::unique_ptr<VexaSpectralCube> cube(makeCube(VexaTypeUInt16, VexaLayoutBIL, 4, 2, 3));
    VexaCompressor c;
    qint64 size = 0;
    // With neither cube nor mask set, the size query complains about the mask and returns -1 with
    // the code in lastErrorCode, while maskedDataBytes returns its own code, -3301, directly.
    QCOMPARE(c.compressedSizeBytes(&size), -1);
    QCOMPARE(c.lastErrorCode, -3302);
    QCOMPARE(c.lastErrorMessage, QStringLiteral("-3302: Mask not set"));
    QCOMPARE(c.maskedDataBytes(&size), -3301);
    QCOMPARE(c.setCube(cube.get()), 0);

    // Runs follow the pixels across line ends: two zeros, four ones (two on each line), two zeros.
    // Three runs of 5 bytes after an 8-byte head make 23.
    const QImage halves = maskOf(4, 2, {0, 0, 1, 1, 1, 1, 0, 0});
    QCOMPARE(c.setMask(&halves), 0);
    QCOMPARE(c.maskBlockLength, 23);
    QCOMPARE(c.foregroundCount, 4);
    // Each run is a value byte and a 32-bit little-endian count. The explicit length 15 is needed
    // because the literal contains zero bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(c.maskBlockData()) + 8, 15),
             QByteArray("\x00\x02\x00\x00\x00\x01\x04\x00\x00\x00\x00\x02\x00\x00\x00", 15));
    QCOMPARE(c.maskedDataBytes(&size), 0);
    // 4 foreground pixels x 3 bands x 2 bytes.
    QCOMPARE(size, 24);
    QCOMPARE(c.compressedSizeBytes(&size), 0);
    // 28 bytes of header, 23 of mask, 24 of pixel data and 4 spare.
    QCOMPARE(size, 79);
    QCOMPARE(c.cubeSizeBytes(&size), 0);
    QCOMPARE(size, 48);

    // All zero: one run, no pixel data, and an all-zero cube back.
    const QImage zeros = maskOf(4, 2, std::vector<uchar>(8, 0));
    QCOMPARE(c.setMask(&zeros), 0);
    QCOMPARE(c.maskBlockLength, 13);
    QCOMPARE(c.compressedSizeBytes(&size), 0);
    QCOMPARE(size, 32 + 13);
    const QByteArray block = compressed(*cube, zeros);
    VexaDecompressor d;
    QCOMPARE(d.decompress(block.constData(), block.size()), 0);
    QVERIFY(std::all_of(static_cast<quint16 *>(d.cube->data), static_cast<quint16 *>(d.cube->data) + 24,
                        [](quint16 v) { return v == 0; }));

    // Alternating pixels are the worst case, one run per pixel (8 + 16 x 5 bytes), and still encodes.
    std::vector<uchar> board(16);
    // Counted along the linear index, a row ending in 1 is followed by one starting in 0, so no
    // run joins across a line end and 16 pixels give 16 runs.
    for (int i = 0; i < 16; ++i)
        board[size_t(i)] = uchar(i % 2);
    const QImage checker = maskOf(4, 4, board);
    // No cube is set here: the mask is encoded and its foreground counted by setMask alone.
    VexaCompressor small;
    QCOMPARE(small.setMask(&checker), 0);
    QCOMPARE(small.maskBlockLength, 88);
    QCOMPARE(small.foregroundCount, 8);
}

void TstCodec::refusesWhatCannotBeCompressed()
{
    VexaCompressor c;
    std::unique_ptr<VexaSpectralCube> good(makeCube(VexaTypeUInt16, VexaLayoutBIL, 4, 2, 3));
    QCOMPARE(c.setCube(good.get()), 0);
    // Each pair breaks one condition only. The refused cubes are freed at the end of each pass,
    // and the last compress below still succeeds without another setCube, so a refusal must leave
    // the earlier cube in place.
    for (auto [type, layout] : {std::pair{VexaTypeFloat32, VexaLayoutBIL}, std::pair{VexaTypeUInt16, VexaLayoutBIP}}) {
        std::unique_ptr<VexaSpectralCube> bad(makeCube(type, layout, 4, 2, 3));
        QCOMPARE(c.setCube(bad.get()), -1);
        QCOMPARE(c.lastErrorMessage, QStringLiteral("-1: Unsupported data type or layout"));
    }
    // The mask decides which samples are read: one of another size is refused rather than read beside the cube.
    const QImage wide = maskOf(5, 2, std::vector<uchar>(10, 1));
    // setMask accepts a mask of any size, since it does not compare it with the cube; the mismatch
    // comes out in compress.
    QCOMPARE(c.setMask(&wide), 0);
    QByteArray block(1000, '\0');
    QCOMPARE(c.compress(block.data(), block.size()), -1);
    QCOMPARE(c.lastErrorMessage, QStringLiteral("-1: mask image missing or wrong format"));
    const QImage rgb(4, 2, QImage::Format_RGB32);
    QCOMPARE(c.setMask(&rgb), -1);
    QCOMPARE(c.lastErrorMessage, QStringLiteral("-1: mask image missing or wrong format"));
    const QImage fits = maskOf(4, 2, std::vector<uchar>(8, 1));
    QCOMPARE(c.setMask(&fits), 0);
    // One run makes a 13-byte mask block, and 8 pixels x 3 bands x 2 bytes make 48. One byte less
    // is refused although the real buffer is larger, and the exact sum is enough: compress does
    // not ask for the 4 spare bytes that compressedSizeBytes adds.
    QCOMPARE(c.compress(block.data(), 28 + 13 + 47), -1);
    QCOMPARE(c.lastErrorMessage, QStringLiteral("-1: Buffer too small"));
    QCOMPARE(c.compress(block.data(), 28 + 13 + 48), 0);
}

void TstCodec::refusesDamagedBlocks_data()
{
    std::unique_ptr<VexaSpectralCube> cube(makeCube(VexaTypeUInt16, VexaLayoutBIL, 4, 2, 3));
    // The spare bytes are cut off so that the block ends with its last pixel byte; otherwise
    // removing one byte would not damage anything.
    const QByteArray good = compressed(*cube, maskOf(4, 2, {0, 0, 1, 1, 1, 1, 0, 0})).left(28 + 23 + 24);
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // Overwrites bytes in a copy without changing its length, so an edited row differs from the
    // good block only in the named field.
    const auto edit = [&good](int at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const auto le64 = [](qint64 v) {
        QByteArray b(8, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // The offsets used below: magic at 0, version at 3, layout at 4, type at 5, three 16-bit
    // dimensions at 6, the 64-bit mask length at 12 and the mask block at 28.
    QTest::newRow("27 bytes") << good.left(27) << -3401 << -3401 << "Buffer too small";
    QTest::newRow("not VNZ") << edit(0, "VNX") << -3402 << -3402 << "Wrong format, expects VNZ";
    QTest::newRow("version 2") << edit(3, "2") << -3403 << -3403 << "Unsupported version";
    QTest::newRow("layout BIP") << edit(4, QByteArray(1, '\1')) << -3404 << -3404
                                << "Unsupported output cube layout (expects BIL)";
    QTest::newRow("type float") << edit(5, QByteArray(1, '\2')) << -3404 << -3404
                                << "Unsupported output cube data type (expects uint16)";
    // This row returns -1 but records -3401, which is why result and code are separate columns.
    QTest::newRow("mask magic") << edit(28 + 3, "2") << -1 << -3401 << "Unknown mask image format";
    QTest::newRow("mask length beyond the block") << edit(12, le64(1000)) << -3401 << -3401 << "Buffer too small";
    QTest::newRow("negative mask length") << edit(12, le64(-5)) << -3401 << -3401 << "Buffer too small";
    QTest::newRow("pixel data cut short") << good.left(good.size() - 1) << -3401 << -3401 << "Buffer too small";
    // The mask runs start at 8, 13 and 18, so 20 bytes keep only the value and one count byte of
    // the third.
    QTest::newRow("mask cut inside a run") << good.left(28 + 20) << -3401 << -3401 << "Buffer too small";
    // The second run starts at 13 and its count at 14; the bytes make it 2147483647 pixels in an
    // image of 8.
    QTest::newRow("run count beyond the image")
        << edit(28 + 14, QByteArray("\xff\xff\xff\x7f", 4)) << -3401 << -3401 << "Buffer too small";
    // The first run's count becomes -2147483648. The row expects the decoder to return 0, so its
    // code and text are not compared.
    QTest::newRow("negative run count") << edit(28 + 9, QByteArray("\x00\x00\x00\x80", 4)) << 0 << 0 << "";
    QTest::newRow("dimensions the program cannot hold") << edit(6, QByteArray("\xff\xff\xff\xff\xff\xff", 6)) << -3401
                                                        << -3401 << "Cube of 65535 x 65535 x 65535 cannot be held";
}

void TstCodec::refusesDamagedBlocks()
{
    QFETCH(QByteArray, block);
    QFETCH(int, result);
    QFETCH(int, code);
    QFETCH(QString, text);
    // An exact-size copy, so that a read past the end is a read past the allocation (under the sanitizers).
    std::unique_ptr<char[]> exact(new char[size_t(block.size())]);
    std::memcpy(exact.get(), block.constData(), size_t(block.size()));
    VexaDecompressor d;
    QCOMPARE(d.decompress(exact.get(), block.size()), result);
    if (result != 0) {
        QCOMPARE(d.lastErrorCode, code);
        QCOMPARE(d.lastErrorMessage, QStringLiteral("%1: %2").arg(code).arg(text));
        // A refused block must not leave a cube behind that a caller could take for a result.
        QVERIFY(!d.cube);
    }
}

// QImage needs no GUI application object, so the tests run without a display. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
