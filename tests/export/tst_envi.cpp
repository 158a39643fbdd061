// The ENVI writers as other tools read their files: GDAL (gdalinfo and its binding) and Spectral Python must see
// the geometry, type, interleave, wavelengths and samples that were written, for every type and interleave, for
// band subsets and for binned bands; failures leave no files behind.

#include <QtTest>

#include "export/VexaEnviWriter.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "platform/testkit/VexaFileSizeLimit.h"
#include "support/exportoracle.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A cube whose samples differ from pixel to pixel and band to band, in the given type and interleave.
std::unique_ptr<VexaSpectralCube> makeCube(int type, int layout, int w, int l, int b)
{
    // The dimensions are set before sampleCount() is asked how much to allocate, so keep this
    // order when adding fields. The caller owns the finished cube.
    auto c = std::make_unique<VexaSpectralCube>(type, layout);
    c->width = w, c->lines = l, c->bands = b;
    c->setData(VexaSpectralCube::allocateSamples(c->sampleCount(), type));
    for (qint64 i = 0; i < c->sampleCount(); ++i) {
        // Since 251 is prime, steps of 37 run through 251 different values before repeating, and
        // none exceeds 250, so a quint8 holds them all. Sample 8 gives 296 % 251 = 45, or 45.25 as
        // float32; those quarters reveal a path that rounds to whole numbers.
        const double v = double((i * 37) % 251) + (type == VexaTypeFloat32 ? 0.25 * double(i % 7) : 0.0);
        switch (type) {
        case VexaTypeUInt16:
            // The factor 200 takes values up to 50000, which a quint16 still holds but a single
            // byte or a signed 16-bit number does not, so swapped bytes or a signed reading change
            // the samples.
            static_cast<quint16 *>(c->data)[i] = quint16(v * 200);
            break;
        case VexaTypeFloat32:
            static_cast<float *>(c->data)[i] = float(v);
            break;
        case VexaTypeUInt8:
            static_cast<quint8 *>(c->data)[i] = quint8(v);
            break;
        case VexaTypeFloat64:
            static_cast<double *>(c->data)[i] = v;
            break;
        default:
            // Types without a case of their own are filled as 32-bit words, which fits the uint32
            // cube of the refusal rows. A new type with another sample size needs its own case,
            // because the loop counts samples and not bytes.
            static_cast<quint32 *>(c->data)[i] = quint32(v);
        }
    }
    return c;
}

// The result counts samples, so callers multiply by the sample size. In a 7 x 5 cube of 4 bands, x
// = 2, y = 1, b = 3 is sample (1 * 7 + 2) * 4 + 3 = 39 in bip, (1 * 4 + 3) * 7 + 2 = 51 in bil and
// (3 * 5 + 1) * 7 + 2 = 114 in bsq.
qint64 sampleIndex(const VexaSpectralCube &c, qint64 x, qint64 y, qint64 b)
{
    switch (c.layout) {
    case VexaLayoutBIP:
        return (y * c.width + x) * c.bands + b;
    case VexaLayoutBIL:
        return (y * c.bands + b) * c.width + x;
    default:
        return (b * c.lines + y) * c.width + x;
    }
}

// md5 of the given bands of the cube in (bands, lines, samples) order, as the oracle computes it.
QString canonicalMd5(const VexaSpectralCube &c, const QVector<int> &bands)
{
    const int size = vexaDataTypeSize(c.dataType);
    QByteArray all;
    // Bands are the outer loop and follow the order of the list, so the hash depends on the sample
    // values and the band order but not on how the cube is interleaved. A subset written in the
    // wrong band order therefore shows.
    for (int b : bands)
        for (int y = 0; y < c.lines; ++y)
            for (int x = 0; x < c.width; ++x)
                all.append(static_cast<const char *>(c.data) + sampleIndex(c, x, y, b) * size, size);
    return QString::fromLatin1(QCryptographicHash::hash(all, QCryptographicHash::Md5).toHex());
}

QVector<int> allBands(int b)
{
    QVector<int> v;
    for (int i = 0; i < b; ++i)
        v << i;
    return v;
}

// setWavelengths takes a pointer, so the list is copied to the heap first; callers can then pass a
// braced list that is gone after the call.
std::unique_ptr<VexaImage> imageWith(const QVector<double> &wavelengths)
{
    auto image = std::make_unique<VexaImage>(QStringLiteral("scene"));
    image->setWavelengths(new QVector<double>(wavelengths));
    return image;
}

// A value that is missing or is not an array gives an empty list, so wavelengths a reader did not
// report fail the comparison with the expected numbers.
QVector<double> doubles(const QJsonValue &v)
{
    QVector<double> out;
    for (const QJsonValue &x : v.toArray())
        out << x.toDouble();
    return out;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // When the file cannot be opened, readAll() returns no bytes, which cannot match the non-empty
    // contents the callers expect.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Everything other than uint16 and float32 is called uint8, so this is valid only for the three
// types that layoutRows() produces.
const char *numpyType(int type)
{
    return type == VexaTypeUInt16 ? "uint16" : type == VexaTypeFloat32 ? "float32" : "uint8";
}

// GDAL names the interleave by its own words, while Spectral Python is compared with the word from
// the header; hence two expected texts for one layout.
const char *gdalInterleave(int layout)
{
    return layout == VexaLayoutBIP ? "PIXEL" : layout == VexaLayoutBIL ? "LINE" : "BAND";
}

// Both readers must report what was written.
void checkReaders(const QJsonObject &oracle, const VexaSpectralCube &c, int bands, const QString &md5,
                  const QVector<double> &wavelengths, int layout, const char *dtype)
{
    // A failing QCOMPARE returns from this helper only: the test is marked as failed, but the
    // caller carries on with its next statement. A reader missing from the oracle's answer gives
    // an empty object, whose sample count of 0 already fails against the cube's width.
    for (const QString &reader : {QStringLiteral("gdal"), QStringLiteral("spectral")}) {
        const QJsonObject r = oracle.value(reader).toObject();
        QCOMPARE(r.value(QStringLiteral("samples")).toInt(), c.width);
        QCOMPARE(r.value(QStringLiteral("lines")).toInt(), c.lines);
        QCOMPARE(r.value(QStringLiteral("bands")).toInt(), bands);
        QCOMPARE(r.value(QStringLiteral("dtype")).toString(), QString::fromLatin1(dtype));
        QCOMPARE(r.value(QStringLiteral("md5")).toString(), md5);
        QCOMPARE(doubles(r.value(QStringLiteral("wavelengths"))), wavelengths);
    }
    QCOMPARE(oracle.value(QStringLiteral("gdal")).toObject().value(QStringLiteral("interleave")).toString(),
             QString::fromLatin1(gdalInterleave(layout)));
    QCOMPARE(oracle.value(QStringLiteral("spectral")).toObject().value(QStringLiteral("interleave")).toString(),
             VexaEnviWriter::interleaveWord(layout));
    QCOMPARE(oracle.value(QStringLiteral("gdal")).toObject().value(QStringLiteral("gdalinfo_bands")).toInt(), bands);
}

// Crosses three types with three layouts into nine rows with names such as "uint16-bil". The
// enumerators are cast to int because QFETCH must ask for exactly the type the column was declared
// with.
void layoutRows()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    for (int type : {int(VexaTypeUInt16), int(VexaTypeFloat32), int(VexaTypeUInt8)})
        for (int layout : {int(VexaLayoutBIP), int(VexaLayoutBIL), int(VexaLayoutBSQ)})
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(QString::fromLatin1(numpyType(type)),
                                                                 VexaEnviWriter::interleaveWord(layout))))
                << type << layout;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first to fill the table for the test of the same name, which then runs once for each row.
class TstEnvi : public QObject {
    Q_OBJECT
private slots:
    void headerText();
    void wholeCube_data();
    void wholeCube();
    void bandSubset_data();
    void bandSubset();
    void binned();
    void refusedCubesLeaveNoFiles_data();
    void refusedCubesLeaveNoFiles();
    void unwritableTarget();
};

void TstEnvi::headerText()
{
    // The fourth argument is already the ENVI code and goes into the text as it is: 1 gives "data
    // type=1". Each wavelength after the first starts on a new line, and the whole text is
    // compared, so the order of the keys is fixed as well.
    QCOMPARE(QString::fromUtf8(VexaEnviWriter::exportHeader(7, 5, 2, 1, VexaLayoutBIL, {400.5, 1000.25})),
             QStringLiteral("ENVI\ndescription={exported from Vantelor Vexa}\nsamples=7\nlines=5\nbands=2\n"
                            "header offset=0\nfile type=ENVI standard\ndata type=1\ninterleave=bil\nbyte order=0\n"
                            "wavelength units=Nanometers\nwavelength={400.5,\n1000.25}\n"));
    // Wavelengths are written with six significant digits, so 0.1234567 is rounded to 0.123457.
    QVERIFY(VexaEnviWriter::exportHeader(1, 1, 1, 4, VexaLayoutBIP, {0.1234567}).endsWith("wavelength={0.123457}\n"));
    // An empty list still writes both wavelength lines, with nothing between the braces.
    QVERIFY(VexaEnviWriter::exportHeader(1, 1, 0, 12, VexaLayoutBSQ, {})
                .endsWith("interleave=bsq\nbyte order=0\n"
                          "wavelength units=Nanometers\n"
                          "wavelength={}\n"));
    QCOMPARE(VexaEnviWriter::enviDataType(VexaTypeUInt16), 12);
    QCOMPARE(VexaEnviWriter::enviDataType(VexaTypeFloat32), 4);
    // A type without a code here gives -1, the same value the float64 row of the refusal test
    // expects from writeENVI.
    QCOMPARE(VexaEnviWriter::enviDataType(VexaTypeFloat64), -1);
}

void TstEnvi::wholeCube_data()
{
    layoutRows();
}

void TstEnvi::wholeCube()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QTemporaryDir dir;
    // The three sizes differ, so swapped dimensions cannot pass unnoticed. They make 140 samples,
    // or 280 bytes as uint16.
    const int W = 7, L = 5, B = 4;
    auto cube = makeCube(type, layout, W, L, B);
    // One wavelength more than bands: only the first B are written.
    auto image = imageWith({400.5, 500.25, 600.125, 1000.0, 1100.0});
    const QString base = dir.filePath(QStringLiteral("whole"));
    VexaEnviWriter writer;
    QCOMPARE(writer.writeENVI(*cube, image.get(), base, QStringLiteral(".hdr"), QStringLiteral(".bin")), 0);
    QCOMPARE(filesIn(dir.path()), QStringList({QStringLiteral("whole.bin"), QStringLiteral("whole.hdr")}));
    // The data file is the cube's memory, byte for byte.
    QCOMPARE(fileBytes(base + QStringLiteral(".bin")),
             QByteArray(static_cast<const char *>(cube->data), int(cube->sizeBytes())));
    const QString header = QString::fromUtf8(fileBytes(base + QStringLiteral(".hdr")));
    // The line breaks on both sides make the search match the whole line; without the closing one,
    // a search for data type 1 would also accept 12.
    QVERIFY(header.contains(QStringLiteral("\ndata type=%1\n").arg(VexaEnviWriter::enviDataType(type))));
    QVERIFY(header.contains(QStringLiteral("\ninterleave=%1\n").arg(VexaEnviWriter::interleaveWord(layout))));

    // The macro declares the JSON object named by its first argument, filled with what the script
    // reports about the files listed last. Both files must be complete by now.
    EXPORT_ORACLE(oracle, QStringLiteral("envi_check.py"),
                  {base + QStringLiteral(".hdr"), base + QStringLiteral(".bin")});
    checkReaders(oracle, *cube, B, canonicalMd5(*cube, allBands(B)), {400.5, 500.25, 600.125, 1000.0}, layout,
                 numpyType(type));
    // This hash covers the bytes in their stored order, whereas canonicalMd5() reorders them by
    // band. The two agree for bsq, whose stored order is the canonical one.
    QCOMPARE(oracle.value(QStringLiteral("fromfile_md5")).toString(),
             QString::fromLatin1(
                 QCryptographicHash::hash(QByteArray(static_cast<const char *>(cube->data), int(cube->sizeBytes())),
                                          QCryptographicHash::Md5)
                     .toHex()));
}

void TstEnvi::bandSubset_data()
{
    layoutRows();
}

void TstEnvi::bandSubset()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QTemporaryDir dir;
    auto cube = makeCube(type, layout, 6, 4, 8);
    auto image = imageWith({400, 410, 420, 430, 440, 450, 460, 470});
    // The chosen bands are zero-based, leave gaps and include the last one, so a writer that
    // copies a contiguous run or stops one band early is caught. Their wavelengths are 410, 440
    // and 470.
    const int indices[] = {1, 4, 7};
    const QString base = dir.filePath(QStringLiteral("subset"));
    VexaEnviWriter writer;
    const int rc = writer.writeENVIBands(*cube, image.get(), indices, 3, base, QStringLiteral(".hdr"),
                                         QStringLiteral(".bin"), 0x10000);
    // The three uint8 rows end in this branch, before the oracle is asked, because there are no
    // files to read.
    if (type == VexaTypeUInt8) {
        // Subsets are never 8-bit, in any of the three layouts.
        QCOMPARE(rc, -32020);
        QCOMPARE(writer.lastErrorMessage(), QStringLiteral("-32020: Data type (3) not supported."));
        QVERIFY(filesIn(dir.path()).isEmpty());
        return;
    }
    QCOMPARE(rc, 0);
    // For uint16 this is 6 * 4 * 3 * 2 = 144 bytes, and twice that for float32. The size shows
    // that nothing but the chosen samples is in the data file.
    QCOMPARE(QFileInfo(base + QStringLiteral(".bin")).size(), qint64(6 * 4 * 3 * vexaDataTypeSize(type)));
    EXPORT_ORACLE(oracle, QStringLiteral("envi_check.py"),
                  {base + QStringLiteral(".hdr"), base + QStringLiteral(".bin")});
    checkReaders(oracle, *cube, 3, canonicalMd5(*cube, {1, 4, 7}), {410, 440, 470}, layout, numpyType(type));
}

void TstEnvi::binned()
{
    QTemporaryDir dir;
    auto cube = makeCube(VexaTypeFloat32, VexaLayoutBIP, 5, 3, 10);
    auto image = imageWith({400, 402, 404, 406, 408, 410, 412, 414, 416, 418});
    VexaEnviWriter writer;
    const QString source = dir.filePath(QStringLiteral("source")), base = dir.filePath(QStringLiteral("binned"));
    // The unbinned cube is written first because the script gets it as the source to compare the
    // binned file with, along with the bin width 3 and the step 2.
    QCOMPARE(writer.writeENVI(*cube, image.get(), source, QStringLiteral(".hdr"), QStringLiteral(".bin")), 0);
    QCOMPARE(
        writer.writeBinnedENVI(*cube, image.get(), 3, 2, base, QStringLiteral(".hdr"), QStringLiteral(".bin"), 0x10000),
        0);
    EXPORT_ORACLE(oracle, QStringLiteral("envi_check.py"),
                  {base + QStringLiteral(".hdr"), base + QStringLiteral(".bin"), source + QStringLiteral(".hdr"),
                   source + QStringLiteral(".bin"), QStringLiteral("3"), QStringLiteral("2")});
    // Bands 0-2, 2-4, 4-6 and 6-8: the last band 9 starts no bin of three.
    QCOMPARE(oracle.value(QStringLiteral("binned_bins")).toInt(), 4);
    const QJsonObject spectral = oracle.value(QStringLiteral("spectral")).toObject();
    QCOMPARE(spectral.value(QStringLiteral("bands")).toInt(), 4);
    QCOMPARE(spectral.value(QStringLiteral("dtype")).toString(), QStringLiteral("float32"));
    // Each bin carries the mean of its wavelengths: 400, 402 and 404 give 402. With evenly spaced
    // bands this equals the middle wavelength, so the check does not tell the two rules apart.
    QCOMPARE(doubles(spectral.value(QStringLiteral("wavelengths"))), QVector<double>({402, 406, 410, 414}));
    const double diff = oracle.value(QStringLiteral("binned_max_diff")).toDouble();
    // A float near 250 changes in steps of about 0.000015, so the bound leaves room for a few
    // roundings in the averages but not for a wrong band.
    QVERIFY2(diff >= 0 && diff < 1e-4, qPrintable(QString::number(diff)));
    QCOMPARE(oracle.value(QStringLiteral("gdal")).toObject().value(QStringLiteral("bands")).toInt(), 4);
}

void TstEnvi::refusedCubesLeaveNoFiles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("writer"); // 0 whole, 1 subset, 2 binned
    QTest::addColumn<int>("code");
    QTest::newRow("whole float64") << int(VexaTypeFloat64) << int(VexaLayoutBIP) << 0 << -1;
    QTest::newRow("whole uint32") << int(VexaTypeUInt32) << int(VexaLayoutBSQ) << 0 << -1;
    QTest::newRow("subset float64") << int(VexaTypeFloat64) << int(VexaLayoutBIP) << 1 << -32020;
    // Binning is stricter than taking a subset: uint16 passes writeENVIBands in the test above but
    // is refused here.
    QTest::newRow("binned uint16") << int(VexaTypeUInt16) << int(VexaLayoutBIP) << 2 << -32020;
    // The type is right and only the layout is wrong, which has a code of its own, -32021 in place
    // of -32020.
    QTest::newRow("binned float bil") << int(VexaTypeFloat32) << int(VexaLayoutBIL) << 2 << -32021;
}

void TstEnvi::refusedCubesLeaveNoFiles()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(int, writer);
    QFETCH(int, code);
    QTemporaryDir dir;
    auto cube = makeCube(type, layout, 4, 3, 6);
    auto image = imageWith({1, 2, 3, 4, 5, 6});
    const QString base = dir.filePath(QStringLiteral("refused"));
    const int indices[] = {0, 2};
    VexaEnviWriter w;
    const int rc = writer == 0   ? w.writeENVI(*cube, image.get(), base, QStringLiteral(".hdr"), QStringLiteral(".bin"))
                   : writer == 1 ? w.writeENVIBands(*cube, image.get(), indices, 2, base, QStringLiteral(".hdr"),
                                                    QStringLiteral(".bin"), 0x10000)
                                 : w.writeBinnedENVI(*cube, image.get(), 2, 2, base, QStringLiteral(".hdr"),
                                                     QStringLiteral(".bin"), 0x10000);
    QCOMPARE(rc, code);
    QCOMPARE(w.lastErrorCode(), code);
    // The message repeats the code in front, as in "-32020: ", so a log line is enough to tell the
    // refusals apart.
    QVERIFY(w.lastErrorMessage().startsWith(QStringLiteral("%1: ").arg(code)));
    QVERIFY(filesIn(dir.path()).isEmpty());
}

void TstEnvi::unwritableTarget()
{
    QTemporaryDir dir;
    const QString locked = unwritableFolder(dir.path());
    // The listing is taken after the locked folder has been made, so that folder cannot count as
    // something the writers left behind.
    const QStringList before = filesIn(dir.path());
    auto cube = makeCube(VexaTypeFloat32, VexaLayoutBIP, 4, 3, 6);
    auto image = imageWith({1, 2, 3, 4, 5, 6});
    const int indices[] = {0, 2};
    const QString base = locked + QStringLiteral("/cube");
    // The system's reason is the one a file of our own gets there.
    QFile probe(base + QStringLiteral(".probe"));
    // If the folder did accept a file, the test stops here instead of blaming the writers for
    // succeeding.
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    // The message names the .bin file although the header could not be created there either. Both
    // texts go into one arg() call, so a percent sign in the path is not taken for a place marker.
    const QString refused =
        QStringLiteral("-1: Cannot open file '%1.bin' for writing: %2").arg(base, probe.errorString());
    VexaEnviWriter w;
    QCOMPARE(w.writeENVI(*cube, image.get(), base, QStringLiteral(".hdr"), QStringLiteral(".bin")), -1);
    QCOMPARE(w.lastErrorMessage(), refused);
    QCOMPARE(
        w.writeENVIBands(*cube, image.get(), indices, 2, base, QStringLiteral(".hdr"), QStringLiteral(".bin"), 0x10000),
        -1);
    QCOMPARE(w.lastErrorMessage(), refused);
    QCOMPARE(w.writeBinnedENVI(*cube, image.get(), 2, 2, base, QStringLiteral(".hdr"), QStringLiteral(".bin"), 0x10000),
             -1);
    QCOMPARE(filesIn(dir.path()), before);
    QVERIFY(filesIn(locked).isEmpty());

    // A disk that fills midway: the message is the system's, and neither file is left.
    const QString full = dir.filePath(QStringLiteral("cube_"));
    {
        // The cube has 4 * 3 * 6 floats, 288 bytes, which do not fit under the limit. The limit
        // object lives only in this block, so the checks after it run without it.
        VexaFileSizeLimit disk(100);
        QVERIFY(disk.held());
        QCOMPARE(w.writeENVI(*cube, image.get(), full, QStringLiteral(".hdr"), QStringLiteral(".bin")), -1);
    }
    // The text says "Cannot write" and not "Cannot open", because here the file opens and the
    // failure comes while the samples go out. EFBIG is the system's error for a file that outgrows
    // its limit.
    QCOMPARE(
        w.lastErrorMessage(),
        QStringLiteral("-1: Cannot write file '%1.bin': %2").arg(full, QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(filesIn(dir.path()), before);
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstEnvi)
#include "tst_envi.moc"
