// The native scan format: scans written in Python with the recorders' embedded references, a compressed block
// with scan-specific references and directory references load as the reflectance numpy computes; the header
// keys, the binary text header and the fallbacks when references are missing.

#include <QtEndian>
#include <QtTest>

#include "images/VexaBinHeader.h"
#include "images/VexaCorrection.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"

#include "support/ImagesOracle.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// ulp distance of two finite floats of the same sign.
qint64 ulps(float a, float b)
{
    // Read as integers, neighbouring floats of one sign have consecutive bit patterns: 1.0f is
    // 0x3F800000 and the next float up is 0x3F800001, a distance of 1. Widening to 64 bits before
    // subtracting avoids overflow.
    qint32 ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return std::abs(qint64(ia) - qint64(ib));
}

// Creates the image through the registry, as a caller knowing only the format would, and hands
// ownership to the test. The connection is made before any load, so every message from loading is
// collected. The lambda keeps the raw list pointer, so the list must outlive the image; the tests
// declare it first for that reason. Messages accumulate over several loads, which is why the
// checks look at last().
std::unique_ptr<VexaImageVantelor> openScan(const QString &name, QStringList *messages)
{
    std::unique_ptr<VexaImageVantelor> image(
        static_cast<VexaImageVantelor *>(VexaFormatRegistry::createImage(VexaFormatVantelor, name)));
    QObject::connect(image.get(), &VexaImage::displayMessage, [messages](const QString &m) { *messages << m; });
    return image;
}

// Replaces the whole file and translates no line ends, so it also serves for binary blocks. A file
// that cannot be opened is not reported here and shows up only in the checks that follow.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

} // namespace

// The tests that compare with the Python script's output skip themselves when m_skip is set.
// headerKeys, binaryHeaderToken and referencesMissing build their own input and run in any case.
class TstNative : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reflectanceEqualsNumpy_data();
    void reflectanceEqualsNumpy();
    void withoutDarkReference();
    void compressedMaskAndSizes();
    void compressedBlockOfAnotherGeometry_data();
    void compressedBlockOfAnotherGeometry();
    void headerKeys();
    void binaryHeaderToken_data();
    void binaryHeaderToken();
    void referencesMissing();

private:
    QTemporaryDir m_dir;
    // Output of the script run; a first entry that starts with '!' is taken as a failure and shown
    // as the test's message.
    QStringList m_cases;
    // Reason why the script's cases are not available, or empty when they are.
    QString m_skip;
};

// run fills m_skip when the tests that depend on the script should be skipped, which is not a
// failure of this function.
void TstNative::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cases = imagesOracle::run(QStringLiteral("native_cases.py"), m_dir.path(), &m_skip);
}

// One row for each place that references can come from, and each with another shape of reference:
// kind 1 is a point, 2 a line and 3 an area.
void TstNative::reflectanceEqualsNumpy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("location");
    QTest::addColumn<int>("kind");
    QTest::newRow("embedded point") << "embedded" << int(VexaReferenceEmbedded) << 1;
    QTest::newRow("compressed, scan-specific line") << "packed" << int(VexaReferenceScanSpecific) << 2;
    QTest::newRow("directory area") << "folder/area" << int(VexaReferenceDirectory) << 3;
}

void TstNative::reflectanceEqualsNumpy()
{
    QFETCH(QString, name);
    QFETCH(int, location);
    QFETCH(int, kind);
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QVERIFY2(!m_cases.isEmpty() && !m_cases.first().startsWith(QLatin1Char('!')), qPrintable(m_cases.value(0)));
    // Splits "folder/area" into the scan name "area" and its directory, because the image takes
    // the name and the directory separately.
    const QFileInfo path(m_dir.filePath(name));
    QStringList messages;
    auto image = openScan(path.fileName(), &messages);
    QCOMPARE(image->loadMetaData(path.absolutePath()), 0);
    QCOMPARE(image->width, 7);
    QCOMPARE(image->height, 5);
    QCOMPARE(image->bandCount, 4);
    QCOMPARE(image->wavelengths->value(3), 430.0);
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(path.absolutePath()));
    QVERIFY2(cube, qPrintable(messages.join('\n')));
    // Checked after loadCube, since loading the cube is what finds the references and derives
    // their kind.
    QCOMPARE(image->correction->referenceLocation, location);
    QCOMPARE(image->correction->kind, kind);
    QCOMPARE(cube->dataType, int(VexaTypeFloat32));
    QCOMPARE(cube->layout, int(VexaLayoutBIP));
    const QByteArray expected = imagesOracle::readFile(m_dir.filePath(name + ".expected"));
    // The sizes must agree before the loop below reads both buffers with the cube's sample count.
    QCOMPARE(qint64(expected.size()), cube->sizeBytes());
    const auto *want = reinterpret_cast<const float *>(expected.constData());
    const auto *got = static_cast<const float *>(cube->data);
    for (qint64 i = 0; i < cube->sampleCount(); ++i) {
        // Rounding may differ from numpy by one unit in the last place. Expected values that are
        // not finite get no such tolerance: an infinity must match exactly, and not-a-number needs
        // not-a-number.
        const bool close = sameFloat(got[i], want[i]) || (std::isfinite(want[i]) && ulps(got[i], want[i]) <= 1);
        if (!close)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2, numpy %3").arg(i).arg(got[i]).arg(want[i])));
    }
    if (name == QLatin1String("embedded")) {
        // Band 0 has white equal to dark: not a number or infinite, unclamped; raw equal to white gives 0.95.
        QVERIFY(std::isnan(got[0]) && std::isinf(got[4 * 2]));
        // In this layout a sample's index is (y * width + x) * bands + band, so pixel (0, 1) in
        // band 1 is (1 * 7 + 0) * 4 + 1 = 29.
        QCOMPARE(got[(1 * 7 + 0) * 4 + 1], 0.95f);
        QCOMPARE(got[(1 * 7 + 1) * 4 + 1], 0.0f);
    }
}

// With a white reference but no dark one, the correction cannot be applied. The load still
// succeeds, and the error is left in lastErrorCode and in a message, so a caller cannot tell from
// the returned cube alone.
void TstNative::withoutDarkReference()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QStringList messages;
    auto image = openScan(QStringLiteral("nodark"), &messages);
    QCOMPARE(image->loadMetaData(m_dir.path()), 0);
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(m_dir.path()));
    QVERIFY(cube);
    // -1 means that no kind could be derived, although the white reference itself was loaded.
    QCOMPARE(image->correction->kind, -1);
    QVERIFY(image->correction->whiteReference && !image->correction->darkReference);
    QCOMPARE(image->lastErrorCode(), -4304);
    QCOMPARE(cube->dataType, int(VexaTypeUInt16)); // handed out uncorrected
    // Searches the whole list, so the test does not depend on what else is reported after the
    // error.
    QVERIFY(messages.contains(QStringLiteral("<font color=\"red\"><b>Error correcting image %1:</b></font>\n "
                                             "-4304:-4304: Invalid correction information")
                                  .arg(QDir(m_dir.path()).absoluteFilePath("nodark"))));
}

void TstNative::compressedMaskAndSizes()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QStringList messages;
    auto image = openScan(QStringLiteral("packed"), &messages);
    QCOMPARE(image->loadMetaData(m_dir.path()), 0);
    QVERIFY(image->compressed);
    // The size once unpacked, computed from the header: 7 samples x 5 lines x 4 bands x 2 bytes =
    // 280. The compressed size below is that of the block file on disk.
    QCOMPARE(image->cubeSizeBytes, 7 * 5 * 4 * 2);
    const qint64 blockSize = QFileInfo(m_dir.filePath("packed.vnz")).size();
    QCOMPARE(qint64(image->compressedSizeBytes), blockSize);
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(m_dir.path()));
    QVERIFY(cube && image->compressionMask);
    // The expected mask holds 5 rows of 7 bytes without gaps, while an image row can be padded, so
    // the rows are compared one by one.
    const QByteArray mask = imagesOracle::readFile(m_dir.filePath("packed.mask"));
    for (int y = 0; y < 5; ++y)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(image->compressionMask->constScanLine(y)), 7),
                 mask.mid(y * 7, 7));
    // The scan-specific white reference had two lines and was reduced to one before the kind was derived.
    QCOMPARE(image->correction->whiteReference->lines, 1);
    QVERIFY(image->correction->whiteDescription.startsWith(QStringLiteral("Loaded from ...")));

    // A header that marks the scan as not compressed reads the ".vnf" file instead.
    QTemporaryDir dir;
    QByteArray header = imagesOracle::readFile(m_dir.filePath("packed.hdr"));
    header.replace(";VexaCompressedImage = 1", ";VexaCompressedImage = 0");
    writeText(dir.filePath("plain.hdr"), header);
    // The compressed block lies next to the header under the matching name, so the failure below
    // shows that it is not used in place of the ".vnf" file.
    QFile::copy(m_dir.filePath("packed.vnz"), dir.filePath("plain.vnz"));
    QStringList plainMessages;
    auto plain = openScan(QStringLiteral("plain"), &plainMessages);
    QCOMPARE(plain->loadMetaData(dir.path()), 0);
    QVERIFY(!plain->compressed);
    QCOMPARE(plain->cubeSizeBytes, 7 * 5 * 4 * 2);
    QVERIFY(!plain->loadCube(dir.path()));
    QVERIFY(plainMessages.last().startsWith(QStringLiteral("<font color=\"red\"><b>Error loading image ")));

    // A compressed scan whose block is missing.
    QFile::remove(dir.filePath("plain.vnz"));
    // Restores the header that marks the scan as compressed. The image object is reused without
    // another loadMetaData, so it enters this loadCube with the state the earlier calls left.
    writeText(dir.filePath("plain.hdr"), imagesOracle::readFile(m_dir.filePath("packed.hdr")));
    QVERIFY(!plain->loadCube(dir.path()));
    QCOMPARE(plainMessages.last(), QStringLiteral("<font color=\"red\"><b>Error loading image %1: could not find "
                                                  "matching cube</b></font>")
                                       .arg(dir.filePath("plain")));
}

// Covers a block that is smaller than the header's cube, one that is slightly larger, and one of
// 7000 x 5000 x 4 = 140 million samples, which would be costly to unpack before noticing the
// mismatch.
void TstNative::compressedBlockOfAnotherGeometry_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bands");
    QTest::newRow("fewer lines") << 7 << 1 << 4;
    QTest::newRow("more bands") << 7 << 5 << 5;
    QTest::newRow("larger plane") << 7000 << 5000 << 4;
}

// The header says 7 x 5 x 4; the block says otherwise in its own geometry fields.
void TstNative::compressedBlockOfAnotherGeometry()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QFETCH(int, width);
    QFETCH(int, lines);
    QFETCH(int, bands);
    QTemporaryDir dir;
    writeText(dir.filePath("other.hdr"), imagesOracle::readFile(m_dir.filePath("packed.hdr")));
    QByteArray block = imagesOracle::readFile(m_dir.filePath("packed.vnz"));
    // The fields patched below take up bytes 6 to 11, so the block has to be longer than that.
    QVERIFY(block.size() > 12);
    // Width, lines and bands are little-endian 16-bit fields at offsets 6, 8 and 10. Only these
    // change; the compressed data stays that of the 7 x 5 x 4 cube.
    qToLittleEndian<quint16>(quint16(width), block.data() + 6);
    qToLittleEndian<quint16>(quint16(lines), block.data() + 8);
    qToLittleEndian<quint16>(quint16(bands), block.data() + 10);
    writeText(dir.filePath("other.vnz"), block);
    QStringList messages;
    auto image = openScan(QStringLiteral("other"), &messages);
    // The metadata comes from the intact text header, so the contradiction appears only when
    // loadCube reads the block.
    QCOMPARE(image->loadMetaData(dir.path()), 0);
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(dir.path()));
    // The condition in the description is needed because QVERIFY2 may evaluate it even when the
    // check holds, and cube is then null.
    QVERIFY2(!cube,
             cube ? qPrintable(QStringLiteral("%1 x %2 x %3").arg(cube->width).arg(cube->lines).arg(cube->bands)) : "");
    QCOMPARE(messages.last(), QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n -3401: The "
                                             "block's cube of %2 x %3 x %4 is not the header's 7 x 5 x 4")
                                  .arg(dir.filePath("other"))
                                  .arg(width)
                                  .arg(lines)
                                  .arg(bands));
}

// One image object reads three headers in turn, so values left over from an earlier one would show
// in the later checks.
void TstNative::headerKeys()
{
    QTemporaryDir dir;
    QStringList messages;
    auto image = openScan(QStringLiteral("scan"), &messages);
    writeText(dir.filePath("scan.hdr"), "ENVI\nsamples = 3\nlines = 2\n");
    QCOMPARE(image->loadMetaData(dir.path()), -1);
    QCOMPARE(messages.last(),
             QStringLiteral("Cannot retrieve 'bands' from meta-data file: %1").arg(dir.filePath("scan.hdr")));
    // Keys read before the missing one are already stored: a failed loadMetaData does not restore
    // the old values.
    QCOMPARE(image->width, 3);
    writeText(dir.filePath("scan.hdr"), "ENVI\nsamples = 3\nlines = 2\nbands = 3\ndata type = 4\n"
                                        "default bands = {2, 1, 0}\n");
    QCOMPARE(image->loadMetaData(dir.path()), 0);
    // Without wavelengths in the header, the band indices 0, 1 and 2 stand in for them.
    QCOMPARE(*image->wavelengths, QVector<double>({0, 1, 2}));
    QCOMPARE(image->defaultRed, 2);
    QCOMPARE(image->defaultBlue, 0);
    QCOMPARE(image->cubeSizeBytes, 3 * 2 * 3 * 4);
    // For a scan that is not compressed both sizes are the same, here 3 x 2 x 3 samples of 4 bytes
    // = 72.
    QCOMPARE(image->compressedSizeBytes, 3 * 2 * 3 * 4);
    QCOMPARE(messages.last(), QStringLiteral("Image \"scan\" width=3 height=2 bands=3"));
    writeText(dir.filePath("scan.hdr"), "ENVI\nsamples = 3\nlines = 2\nbands = 3\n;VexaCompressedImage = 1\n");
    QCOMPARE(image->loadMetaData(dir.path()), 0);
    QVERIFY(image->compressed);
    // The header gives no data type and the directory has no block, so both sizes become -1 and do
    // not keep the 72 of the previous header.
    QCOMPARE(image->cubeSizeBytes, -1);
    QCOMPARE(image->compressedSizeBytes, -1);
}

// The length counts up to and including the "::" pair. The recorders' text has 14 characters
// before it, hence 16, and its single colons do not end it. A pair counts only if at least one
// byte follows, so "ab::c" gives 4 while "ab::" is refused with length -1.
void TstNative::binaryHeaderToken_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("length");
    QTest::newRow("recorders' text") << QByteArray("MBH0:WR0:DR224::\x01\x02") << 0 << 16;
    QTest::newRow("five bytes, pair at 2") << QByteArray("ab::c") << 0 << 4;
    QTest::newRow("four bytes, pair at the end") << QByteArray("ab::") << -2702 << -1;
    QTest::newRow("two bytes") << QByteArray("::") << -2702 << -1;
    QTest::newRow("first pair wins") << QByteArray("a::b::c") << 0 << 3;
}

void TstNative::binaryHeaderToken()
{
    QFETCH(QByteArray, block);
    QFETCH(int, result);
    QFETCH(int, length);
    VexaBinHeader h;
    QCOMPARE(h.parse(block.constData(), quint64(block.size())), result);
    QCOMPARE(h.headerLength, length);
    if (result)
        QCOMPARE(h.lastErrorMessage, QStringLiteral("-2702: Vantelor Vexa meta-data end token (::) not found"));
    // A null pointer has its own error, even with a length that is not zero, and its message
    // replaces the one from the parse before.
    QCOMPARE(h.parse(nullptr, 3), -2701);
    QCOMPARE(h.lastErrorMessage, QStringLiteral("-2701: Passing NULL"));
}

// Follows the directory loader through its checks in order, by adding one file at a time: first
// the white reference is absent, then the scan's own header, then the dark reference.
void TstNative::referencesMissing()
{
    QTemporaryDir dir;
    const QByteArray header = "ENVI\nsamples = 2\nlines = 2\nbands = 2\nheader offset = 0\ndata type = 12\n"
                              "interleave = bil\nbyte order = 0\n";
    writeText(dir.filePath("scan.hdr"), header);
    // 2 x 2 x 2 samples of 2 bytes are 16 bytes, exactly what the header promises, so the cube
    // itself loads and only the references can fail.
    writeText(dir.filePath("scan.vnf"), QByteArray(16, '\x01'));
    QStringList messages;
    auto image = openScan(QStringLiteral("scan"), &messages);
    QCOMPARE(image->loadMetaData(dir.path()), 0);
    // Kept to show that a failed reference load does not put a new correction object in place of
    // the old one.
    VexaCorrection *before = image->correction;
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(dir.path()));
    QVERIFY(cube);
    QCOMPARE(image->correction, before); // the old correction stays
    QCOMPARE(image->lastErrorCode(), -3802);
    QCOMPARE(image->lastErrorMessage(), QStringLiteral("-3802: White reference file 'whiteref.hdr' not present (got "
                                                       "'%1')")
                                            .arg(dir.filePath("whiteref")));
    QVERIFY(messages.last().startsWith(QStringLiteral("<font color=\"red\"><b>Error loading correction ")));

    // The directory loader needs the scan's own header, even when the references are there.
    writeText(dir.filePath("whiteref.hdr"), header);
    // The white reference's header exists by now, so the error can only come from the scan's
    // header. It has the same code as a missing white reference, and only the text tells them
    // apart.
    auto other = openScan(QStringLiteral("gone"), &messages);
    QVERIFY(!other->loadDirectoryReferences(QDir(dir.path())));
    QCOMPARE(other->lastErrorMessage(), QStringLiteral("-3802: Scan not found (%1)").arg(dir.filePath("gone.hdr")));

    // The dark one missing after the white one loaded.
    writeText(dir.filePath("whiteref.bin"), QByteArray(16, '\x02'));
    // The white reference is now complete, so loading gets as far as the dark one and fails there
    // with a code of its own.
    QVERIFY(!image->loadDirectoryReferences(QDir(dir.path())));
    QCOMPARE(image->lastErrorMessage(), QStringLiteral("-3804: Dark reference file 'darkref.hdr' not present (got "
                                                       "'%1')")
                                            .arg(dir.filePath("darkref")));
    // A name from a project file that is no path relative to the data directory reads nothing.
    auto outside = openScan(QStringLiteral("sub/../../scan"), &messages);
    // The name climbs out again: "sub/.." leads back to the directory and the next ".." to its
    // parent, so it would mean a "scan" outside the data directory.
    QVERIFY(!outside->loadCube(dir.path()));
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TstNative)
#include "tst_native.moc"
