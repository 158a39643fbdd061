/*
 * Checks the ENVI header readers, the raw sample reader, the data file search and the cube loader
 * against input generated in the tests. Files go into a temporary directory that lives as long as
 * the test function, so tests leave no files behind for each other. Checked sample values come
 * from a formula over the index, so a test can compute what it expects and notice wrong offsets or
 * swapped bytes. A slot whose name ends in _data fills the table from which Qt Test runs the slot
 * of the same name once per row; values streamed into a row must follow the column order.
 */
#include <QtTest>

#include "images/VexaEnviHeader.h"
#include "images/VexaSpectralCube.h"

#include <cstring>
#include <memory>

namespace {

// Opening with WriteOnly truncates, so a second call with the same path replaces the file, which
// several tests rely on. The file is flushed and closed when f goes out of scope, before a reader
// opens it. The macros return from this helper only: after a failure the test is marked failed,
// but its caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The text in extra follows the interleave line and must bring its own line ends. The last two
// values go through one arg call, which fills both places in a single pass, so a percent sign in
// interleave is not taken for a place marker.
QByteArray header(int samples, int lines, int bands, int type, const QString &interleave, const QString &extra = {})
{
    return QStringLiteral("ENVI\nsamples = %1\nlines   = %2\nbands = %3\ndata type = %4\ninterleave = %5\n%6")
        .arg(samples)
        .arg(lines)
        .arg(bands)
        .arg(type)
        .arg(interleave, extra)
        .toLatin1();
}

// Sample i is i * 257 + 1 cut to 16 bits, so for small i the high byte is i and the low byte i +
// 1: sample 5 is 1286, or 0x0506. The two bytes differ there, which makes a missed or needless
// swap visible. At i = 255 the value wraps, since 65536 becomes 0.
QByteArray u16Bytes(int count, bool bigEndian = false)
{
    QByteArray b(count * 2, 0);
    for (int i = 0; i < count; ++i) {
        const quint16 v = quint16(i * 257 + 1);
        b[2 * i + (bigEndian ? 1 : 0)] = char(v & 0xFF);
        b[2 * i + (bigEndian ? 0 : 1)] = char(v >> 8);
    }
    return b;
}

} // namespace

class TstEnvi : public QObject {
    Q_OBJECT
private slots:
    void fieldReaders_data();
    void fieldReaders();
    void lists();
    void rawFile();
    void dataFileSearch_data();
    void dataFileSearch();
    void loadsWithSearchAndCaseInsensitiveKeys();
    void headerEncodings();
    void byteOrder();
    void badInput_data();
    void badInput();
    void oversizedHeader();
    void binaryHeader();
    void reusedBufferHoldsTheNewFile_data();
    void reusedBufferHoldsTheNewFile();
};

void TstEnvi::fieldReaders_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("intValue"); // -1 when missing
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << "samples = 640\n"
                           << "samples" << 640 << "640";
    QTest::newRow("upper-case key") << "SAMPLES = 640\n"
                                    << "samples" << 640 << "640";
    QTest::newRow("blanks around equals") << "lines    =   12\n"
                                          << "lines" << 12 << "12";
    QTest::newRow("tab before equals does not match") << "lines\t= 12\n"
                                                      << "lines" << -1 << "";
    QTest::newRow("two blanks inside key do not match") << "data  type = 4\n"
                                                        << "data type" << -1 << "";
    QTest::newRow("word") << "Interleave = BSQ\n"
                          << "interleave" << -1 << "BSQ";
    QTest::newRow("missing") << "ENVI\n"
                             << "bands" << -1 << "";
    QTest::newRow("first occurrence wins") << "bands = 3\nbands = 5\n"
                                           << "bands" << 3 << "3";
    // The two readers part here: 99999999999 does not fit an int, whose largest value is
    // 2147483647, so the integer reader must fail instead of returning a cut-off number, while the
    // word reader still hands back the digits.
    QTest::newRow("digits beyond 32 bits") << "samples = 99999999999\n"
                                           << "samples" << -1 << "99999999999";
}

void TstEnvi::fieldReaders()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(int, intValue);
    QFETCH(QString, word);
    // Starts as true and is shared by both calls, so a reader that fails without clearing it is
    // caught, and after the overflow row the word reader has to set it back to true.
    bool ok = true;
    QCOMPARE(parseHeaderInt(text, key, &ok), intValue);
    QCOMPARE(ok, intValue != -1);
    QCOMPARE(parseHeaderWord(text, key, &ok), word);
    QCOMPARE(ok, !word.isEmpty());
}

void TstEnvi::lists()
{
    const QString text = QStringLiteral("wavelength = {\n 400.5,\r\n 410,\n\t420.25,\n}\n"
                                        "default bands = {3, 2, 1}\nfwhm = {1.0, -2.0}\nbad = {1, 2x}\n");
    bool ok = false;
    QCOMPARE(parseHeaderList(text, QStringLiteral("wavelength"), 3, &ok), (QVector<double>{400.5, 410, 420.25}));
    QVERIFY(ok);
    // The trailing comma leaves an empty last part, which only the count-free reader refuses.
    QVERIFY(parseHeaderValues(text, QStringLiteral("wavelength"), &ok).isEmpty());
    QVERIFY(!ok);
    QCOMPARE(parseHeaderValues(text, QStringLiteral("default bands"), &ok), (QVector<double>{3, 2, 1}));
    QVERIFY(ok);
    QVERIFY(parseHeaderList(text, QStringLiteral("default bands"), 4, &ok).isEmpty()); // more than it holds
    QVERIFY(!ok);
    QVERIFY(parseHeaderList(text, QStringLiteral("fwhm"), 2, &ok).isEmpty()); // a minus sign breaks the form
    QVERIFY(!ok);
    QVERIFY(parseHeaderList(text, QStringLiteral("bad"), 2, &ok).isEmpty());
    QVERIFY(!ok);
    QVERIFY(parseHeaderList(text, QStringLiteral("absent"), 1, &ok).isEmpty());
    QVERIFY(!ok);
}

void TstEnvi::rawFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.raw"));
    writeFile(path, u16Bytes(500) + QByteArray(1, 'x'));

    int status = 1;
    qint64 n = 0;
    // A count of -1 reads to the end of the file, and n receives the number of samples. The buffer
    // belongs to the caller and goes back through VexaSpectralCube::freeSamples, hence the
    // deleter; each reset below frees the previous buffer after the next read has returned.
    std::unique_ptr<void, void (*)(void *)> buf(readRawFile(path, 1, 0, false, &status, -1, &n),
                                                VexaSpectralCube::freeSamples);
    QCOMPARE(status, 0);
    QCOMPARE(n, qint64(500)); // the odd byte is not read
    QCOMPARE(static_cast<quint16 *>(buf.get())[499], quint16(499 * 257 + 1));

    // The offset counts bytes: skipping 2 drops sample 0, so the first value read is sample 1, 258
    // or 0x0102, which the swap turns into 0x0201, or 513.
    buf.reset(readRawFile(path, 1, 2, true, &status, 10, &n));
    QCOMPARE(status, 0);
    QCOMPARE(n, qint64(10));
    QCOMPARE(static_cast<quint16 *>(buf.get())[0], quint16(__builtin_bswap16(quint16(1 * 257 + 1))));

    buf.reset(readRawFile(path, 3, 0, true, &status, -1, &n)); // 8-bit data is never swapped
    QCOMPARE(status, 0);
    QCOMPARE(n, qint64(1001));
    QCOMPARE(static_cast<quint8 *>(buf.get())[0], quint8(1));

    // Failures return null, so there is nothing to free, and the status tells the causes apart:
    // -102 for type 7, -100 for a file that is not there, -106 for an offset of 5000 in a file of
    // 1001 bytes.
    QVERIFY(!readRawFile(path, 7, 0, false, &status));
    QCOMPARE(status, -102);
    QVERIFY(!readRawFile(dir.filePath(QStringLiteral("none.raw")), 1, 0, false, &status));
    QCOMPARE(status, -100);
    QVERIFY(!readRawFile(path, 1, 5000, false, &status));
    QCOMPARE(status, -106);
    QVERIFY(!rawFileStatusText(-103).isEmpty());
}

// A candidate has to carry the base name and have the size asked for. With two candidates the
// search gives up rather than pick one, yet still reports both in the count.
void TstEnvi::dataFileSearch_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("rightSize");
    QTest::addColumn<QStringList>("wrongSize");
    QTest::addColumn<QString>("expected"); // empty: not found
    QTest::addColumn<int>("candidates");
    QTest::newRow("one match") << "scan" << QStringList{"scan.img"} << QStringList{"scan.raw"} << "scan.img" << 1;
    QTest::newRow("name without suffix") << "scan" << QStringList{"scan"} << QStringList{} << "scan" << 1;
    QTest::newRow("two matches") << "scan" << QStringList{"scan.img", "scan.dat"} << QStringList{} << "" << 2;
    QTest::newRow("longer name is another cube") << "scan" << QStringList{"scan2.img"} << QStringList{} << "" << 0;
    // Cutting the base at its last dot would leave s and let s.2.raw in.
    QTest::newRow("dotted base keeps its dots") << "s.1" << QStringList{"s.2.raw"} << QStringList{} << "" << 0;
    QTest::newRow("dotted base finds its own")
        << "s.1" << QStringList{"s.1.raw", "s.2.raw"} << QStringList{} << "s.1.raw" << 1;
    // Taken as a pattern, scan[1] would match scan1.img and miss scan[1].img.
    QTest::newRow("wildcards in the name are literal")
        << "scan[1]" << QStringList{"scan1.img", "scan[1].img"} << QStringList{} << "scan[1].img" << 1;
    QTest::newRow("question mark is literal") << "sc?n" << QStringList{"scan.img"} << QStringList{} << "" << 0;
}

void TstEnvi::dataFileSearch()
{
    QFETCH(QString, base);
    QFETCH(QStringList, rightSize);
    QFETCH(QStringList, wrongSize);
    QFETCH(QString, expected);
    QFETCH(int, candidates);
    QTemporaryDir dir;
    writeFile(dir.filePath(base + QStringLiteral(".hdr")), "ENVI\n");
    for (const QString &n : rightSize)
        writeFile(dir.filePath(n), QByteArray(24, 'a'));
    for (const QString &n : wrongSize)
        writeFile(dir.filePath(n), QByteArray(25, 'a'));
    bool found = false;
    int count = -1;
    const QString path = findEnviDataFile(dir.filePath(base), 24, &found, &count);
    QCOMPARE(count, candidates);
    QCOMPARE(found, !expected.isEmpty());
    QCOMPARE(path, expected.isEmpty() ? QString() : QFileInfo(dir.filePath(expected)).absoluteFilePath());
}

void TstEnvi::loadsWithSearchAndCaseInsensitiveKeys()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("scan"));
    writeFile(base + ".hdr", "ENVI\nSAMPLES = 4\nLines = 3\nBANDS = 2\nData Type = 12\nInterleave = BSQ\n"
                             "header offset = 6\n");
    // The cube needs 4 * 3 * 2 samples of 2 bytes, so 48 bytes, and with the header offset of 6
    // the matching file is 54 bytes long. Without the offset in the sum the search would miss this
    // file; without it in the read the samples would begin with the letters of HEADER.
    writeFile(base + ".img", QByteArray("HEADER") + u16Bytes(24));
    writeFile(base + ".dat", QByteArray(10, 'z')); // same name, other size: ignored

    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(base, ".hdr", ".raw", true), 0);
    QCOMPARE(cube.layout, int(VexaLayoutBSQ));
    QCOMPARE(cube.dataType, int(VexaTypeUInt16));
    QCOMPARE(cube.width, 4);
    QCOMPARE(cube.lines, 3);
    QCOMPARE(cube.bands, 2);
    QCOMPARE(static_cast<quint16 *>(cube.data)[23], quint16(23 * 257 + 1));
    QCOMPARE(cube.loadLog, QStringLiteral("Did not find cube file with '.raw' extension. Searching...Found matching "
                                          "cube file '%1'")
                               .arg(QFileInfo(base + ".img").absoluteFilePath()));
}

void TstEnvi::headerEncodings()
{
    // Headers written on Windows (CRLF) or as UTF-16 with a byte-order mark read like plain ones.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("enc"));
    writeFile(base + ".raw", u16Bytes(12));
    const QString text = QString::fromLatin1(header(3, 2, 2, 12, "bsq")).replace("\n", "\r\n");
    // FF FE is the little-endian byte-order mark, so the characters follow with their low byte
    // first: E becomes 45 00.
    QByteArray utf16("\xFF\xFE");
    for (const QChar ch : text) {
        utf16 += char(ch.unicode() & 0xFF);
        utf16 += char(ch.unicode() >> 8);
    }
    for (const QByteArray &bytes : {text.toLatin1(), utf16}) {
        writeFile(base + ".hdr", bytes);
        VexaSpectralCube cube;
        QCOMPARE(cube.loadEnvi(base, ".hdr", ".raw", false), 0);
        QCOMPARE(cube.layout, int(VexaLayoutBSQ));
        QCOMPARE(cube.width, 3);
        QCOMPARE(cube.bands, 2);
    }
}

void TstEnvi::byteOrder()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("c"));
    // Data type 2 is the signed 16-bit type, and byte order 1 puts the high byte first. Sample 5
    // lies in the file as 05 06 and must come out as 1286; left unswapped it would read 1541.
    writeFile(base + ".hdr", header(3, 2, 2, 2, "bip", "byte order = 1\n"));
    writeFile(base + ".raw", u16Bytes(12, true));
    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(base, ".hdr", ".raw", false), 0);
    QCOMPARE(static_cast<quint16 *>(cube.data)[5], quint16(5 * 257 + 1));

    // The same cube loads the same 24 data bytes again, now as 12 samples of one byte, so a data
    // file longer than needed is accepted. Its first two bytes are 00 01, the big-endian form of
    // sample 0.
    writeFile(base + ".hdr", header(3, 2, 2, 1, "bip", "byte order = 1\n"));
    QCOMPARE(cube.loadEnvi(base, ".hdr", ".raw", false), 0);
    // 8-bit samples are never swapped: the bytes stay in file order.
    QCOMPARE(static_cast<quint8 *>(cube.data)[0], quint8(0));
    QCOMPARE(static_cast<quint8 *>(cube.data)[1], quint8(1));
}

// The order of the loader's checks is tested too: an empty header lacks all the fields, yet the
// expected message is the one about the interleave, so that field is judged before the sizes.
void TstEnvi::badInput_data()
{
    QTest::addColumn<QByteArray>("hdr");
    QTest::addColumn<int>("dataBytes"); // -1: no data file
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("log"); // expected start of loadLog

    const QByteArray ok = header(4, 3, 2, 12, "bil"); // needs 48 bytes
    QTest::newRow("truncated data") << ok << 47 << false << "Data file too short: '";
    QTest::newRow("header offset past the end")
        << header(4, 3, 2, 12, "bil", "header offset = 4000\n") << 48 << false << "Data file too short: '";
    QTest::newRow("header offset leaves too little")
        << header(4, 3, 2, 12, "bil", "header offset = 2\n") << 48 << false << "Data file too short: '";
    QTest::newRow("no samples") << QByteArray("lines = 3\nbands = 2\ndata type = 12\ninterleave = bil\n") << 48 << false
                                << "Cannot find 'samples' field in .hdr file";
    QTest::newRow("no lines") << QByteArray("samples = 4\nbands = 2\ndata type = 12\ninterleave = bil\n") << 48 << false
                              << "Cannot find 'lines' field in .hdr file";
    QTest::newRow("no bands") << QByteArray("samples = 4\nlines = 3\ndata type = 12\ninterleave = bil\n") << 48 << false
                              << "Cannot find 'bands' field in .hdr file";
    QTest::newRow("no data type") << QByteArray("samples = 4\nlines = 3\nbands = 2\ninterleave = bil\n") << 48 << false
                                  << "Cannot find 'data type' field in .hdr file";
    QTest::newRow("no interleave") << QByteArray("samples = 4\nlines = 3\nbands = 2\ndata type = 12\n") << 48 << false
                                   << "Unknown ENVI file format ''";
    QTest::newRow("unknown interleave") << header(4, 3, 2, 12, "bsx") << 48 << false
                                        << "Unknown ENVI file format 'bsx'";
    QTest::newRow("complex type") << header(4, 3, 2, 6, "bil") << 96 << false
                                  << "Error loading spectral cube: Unknown data type";
    QTest::newRow("type above 13") << header(4, 3, 2, 99, "bil") << 48 << true
                                   << "Error loading spectral cube: Unknown data type";
    // The size to search for depends on the data type, so an unknown type ends the load after the
    // search was announced, and the log holds both messages.
    QTest::newRow("unknown type while searching") << header(4, 3, 2, 99, "bil") << -1 << true
                                                  << "Did not find cube file with '.raw' extension. Searching..."
                                                     "Error loading spectral cube: Unknown data type";
    // The product is 2 to the power 33, which cut to 32 bits would be 0 and pass for a tiny cube.
    QTest::newRow("product beyond 32 bits")
        << header(65536, 65536, 2, 12, "bsq") << 48 << false << "Cube of 65536 x 65536 x 2 samples is too large";
    // This product is close to 2 to the power 93, so even a plain 64-bit multiplication would
    // overflow before its result could be compared with a limit.
    QTest::newRow("product beyond 64 bits") << header(2147483647, 2147483647, 2147483647, 12, "bsq") << 48 << false
                                            << "Cube of 2147483647 x 2147483647 x 2147483647 samples is too large";
    // 1.6e9 samples stay below 2147483647, so the size limit lets this cube through and the
    // comparison with the file length stops it.
    QTest::newRow("large cube, tiny file")
        << header(40000, 40000, 1, 12, "bsq") << 48 << false << "Data file too short: '";
    QTest::newRow("digits beyond 32 bits") << header(4, 3, 2, 12, "bil").replace("samples = 4", "samples = 5000000000")
                                           << 48 << false << "Invalid 'samples' field in .hdr file";
    QTest::newRow("zero lines") << header(4, 0, 2, 12, "bil") << 48 << false << "Invalid cube size 4 x 0 x 2";
    QTest::newRow("empty header") << QByteArray() << 48 << false << "Unknown ENVI file format ''";
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + 7) & 0xFF);
    QTest::newRow("binary header") << binary << 48 << false << "Unknown ENVI file format";
    QTest::newRow("no data file") << ok << -1 << false << "Did not find cube file with '.raw' extension.";
    QTest::newRow("nothing found by search") << ok << -1 << true
                                             << "Did not find cube file with '.raw' extension. Searching...Cannot "
                                                "find spectral cube file matching the header file '";
}

void TstEnvi::badInput()
{
    QFETCH(QByteArray, hdr);
    QFETCH(int, dataBytes);
    QFETCH(bool, search);
    QFETCH(QString, log);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("bad"));
    writeFile(base + ".hdr", hdr);
    if (dataBytes >= 0)
        writeFile(base + ".raw", QByteArray(dataBytes, '\x11'));
    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(base, ".hdr", ".raw", search), -1);
    QVERIFY2(cube.loadLog.startsWith(log), qPrintable(cube.loadLog));
    // A failed load must leave the cube empty, with no buffer and a size of 0.
    QVERIFY(!cube.data);
    QCOMPARE(cube.sizeBytes(), qint64(0));

    // The cube that just failed is used again; the log is compared whole, so text left over from
    // the first load would show.
    QCOMPARE(cube.loadEnvi(dir.filePath("absent"), ".hdr", ".raw", search), -1);
    QCOMPARE(cube.loadLog, QStringLiteral("Cannot load meta-data file '%1'").arg(dir.filePath("absent.hdr")));
}

void TstEnvi::oversizedHeader()
{
    // Some other large file picked as the header is not decoded into memory as text.
    QTemporaryDir dir;
    QFile big(dir.filePath("big.hdr"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(65ll * 1024 * 1024));
    big.close();
    // The check is for null, not just empty: an empty header file, as in badInput, counts as read
    // and gets as far as the interleave check.
    QVERIFY(readTextFile(big.fileName()).isNull());
    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(dir.filePath("big"), ".hdr", ".raw", true), -1);
    QVERIFY(cube.loadLog.startsWith(QStringLiteral("Cannot load meta-data file")));
}

// Walks through the failures in the order in which they can be met, changing one thing on disk at
// a time. The code thus names the first step that cannot be done: no header, no header offset, no
// .vnf file, or fewer bytes in it than the offset asks for, here 8 instead of 12.
void TstEnvi::binaryHeader()
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("n"));
    VexaSpectralCube cube;
    QByteArray bytes;
    qint64 length = -1;
    QCOMPARE(cube.readBinaryHeader(base, ".hdr", ".vnf", &bytes, &length), -32025);
    QCOMPARE(cube.lastErrorMessage(), QStringLiteral("-32025: Cannot load meta-data file '%1.hdr'").arg(base));

    writeFile(base + ".hdr", header(2, 2, 1, 12, "bil", "header offset = 0\n"));
    QCOMPARE(cube.readBinaryHeader(base, ".hdr", ".vnf", &bytes, &length), -32026);
    QCOMPARE(cube.lastErrorMessage(), QStringLiteral("-32026: No binary header"));
    QCOMPARE(cube.loadLog, QStringLiteral("no binary header."));

    writeFile(base + ".hdr", header(2, 2, 1, 12, "bil", "header offset = 12\n"));
    QCOMPARE(cube.readBinaryHeader(base, ".hdr", ".vnf", &bytes, &length), -32027);
    writeFile(base + ".vnf", "MBH0:WR0");
    QCOMPARE(cube.readBinaryHeader(base, ".hdr", ".vnf", &bytes, &length), -32028);
    QCOMPARE(cube.lastErrorMessage(), QStringLiteral("-32028: Cannot read data from file '%1.vnf'").arg(base));
    // Only the 12 bytes given by the header offset are returned; the rest of the file is left out.
    writeFile(base + ".vnf", "MBH0:WR0:DR0::tail");
    QCOMPARE(cube.readBinaryHeader(base, ".hdr", ".vnf", &bytes, &length), 0);
    QCOMPARE(bytes, QByteArray("MBH0:WR0:DR0"));
    QCOMPARE(length, qint64(12));
}

void TstEnvi::reusedBufferHoldsTheNewFile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("order");
    QTest::newRow("uint16") << 12 << QString();
    QTest::newRow("uint16 swapped") << 12 << QStringLiteral("byte order = 1\n");
    QTest::newRow("float64 to float32") << 5 << QString();
}

// A large cube read after one of its size was released reads into the buffer kept from it, without faulting in
// fresh pages: it must hold the new file's samples, not the old cube's, on every path of the reader.
void TstEnvi::reusedBufferHoldsTheNewFile()
{
    QFETCH(int, type);
    QFETCH(QString, order);
    const int w = 64, h = 64, bands = 1040; // 8.1 MiB of uint16 or float32: a buffer large enough to be kept
    const qint64 count = qint64(w) * h * bands;
    const bool swapped = !order.isEmpty();
    QTemporaryDir dir;
    // Sample i of file `shift` is (i * 7 + shift) % 65521, as the file stores its type and byte order.
    const auto write = [&](const QString &name, int shift) {
        writeFile(dir.filePath(name + ".hdr"), header(w, h, bands, type, "bsq", order));
        QByteArray bytes(int(count * (type == 5 ? 8 : 2)), 0);
        for (qint64 i = 0; i < count; ++i) {
            // Values stay below 65521, so they fit 16 bits and float32 holds them exactly. Shifts
            // 0 and 3 give different values at every index, so even a single sample left over from
            // the first cube is noticed.
            const quint16 v = quint16((i * 7 + shift) % 65521);
            if (type == 5) {
                const double d = v;
                std::memcpy(bytes.data() + 8 * i, &d, 8);
            } else {
                bytes[int(2 * i + (swapped ? 1 : 0))] = char(v & 0xFF);
                bytes[int(2 * i + (swapped ? 0 : 1))] = char(v >> 8);
            }
        }
        writeFile(dir.filePath(name + ".raw"), bytes);
    };
    const auto holds = [&](const VexaSpectralCube &cube, int shift) {
        for (qint64 i = 0; i < count; ++i) {
            const quint16 v = quint16((i * 7 + shift) % 65521);
            const bool same = type == 5 ? static_cast<const float *>(cube.data)[i] == float(v)
                                        : static_cast<const quint16 *>(cube.data)[i] == v;
            if (!same)
                return false;
        }
        return true;
    };
    write(QStringLiteral("a"), 0);
    write(QStringLiteral("b"), 3);
    auto a = std::make_unique<VexaSpectralCube>();
    QCOMPARE(a->loadEnvi(dir.filePath(QStringLiteral("a")), ".hdr", ".raw", false), 0);
    QVERIFY(holds(*a, 0));
    const void *released = a->data;
    // The first cube must be gone before b loads, otherwise its buffer is not free to be reused.
    // Only the address stays in released, for comparison.
    a.reset();
    VexaSpectralCube b;
    QCOMPARE(b.loadEnvi(dir.filePath(QStringLiteral("b")), ".hdr", ".raw", false), 0);
    // Equal addresses show that the buffer was reused; without this the check of the samples would
    // say nothing about leftovers.
    QCOMPARE(static_cast<const void *>(b.data), released);
    QVERIFY(holds(b, 3));
}

QTEST_GUILESS_MAIN(TstEnvi)
#include "tst_envi.moc"
