// The project container against an independent codec (Python zlib, hashlib and a CRC-16/X.25 of its own), and
// the statuses it gives for damaged, foreign and short input.

#include "project/VexaContainer.h"
#include "vexa_paths.h"

#include <QBuffer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One key in two notations: the number for the container, the hex digits for the oracle's command
// line. They have to change together.
const quint64 kKey = Q_UINT64_C(0x0123456789ABCDEF);
const QString kKeyHex = QStringLiteral("0123456789ABCDEF");

// Repeats every 13 bytes, which compresses well, and ends in text that breaks the pattern, so a
// lost tail shows. It also holds zero bytes, which code that stops at a terminator would cut off.
QByteArray sampleBody()
{
    QByteArray b;
    for (int i = 0; i < 5000; ++i)
        b.append(char((i * 7) % 13));
    b.append("tail of the body");
    return b;
}

// A linear congruential generator with a fixed seed, wrapping at 32 bits, so every run gives the
// same bytes. The top byte is taken because the low bits of such a generator repeat after a short
// period and could compress.
QByteArray noise(int n)
{
    QByteArray b(n, 0);
    quint32 x = 12345;
    for (int i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char(x >> 24);
    }
    return b;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array, so tests check the oracle's exit
// code before they compare what it wrote.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the script's exit code, or -100 when it did not start or did not finish within 60
// seconds. Its error output is shown for codes other than 0 and 3.
int runOracle(const QStringList &args, QString *out = nullptr)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral(VEXA_TEST_DIR "/container_oracle.py")} + args);
    if (!py.waitForFinished(60000))
        return -100;
    if (out)
        *out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    if (py.exitCode() != 0 && py.exitCode() != 3)
        qWarning().noquote() << py.readAllStandardError();
    return py.exitCode();
}

} // namespace

// lastError() is compared with plain numbers: 0 after a good decode, 1 when there is no key, 2
// when the prefix is wrong, and 4 when the prefix is right but the key or the bytes behind it do
// not fit. A failed decode returns an empty array, as a valid empty body does, so the status has
// to tell them apart.
class TestContainer : public QObject {
    Q_OBJECT
private slots:
    void emptyBodyWithTheWindowModes();
    void oracleReadsWhatWeWrite_data();
    void oracleReadsWhatWeWrite();
    void weReadWhatTheOracleWrites_data();
    void weReadWhatTheOracleWrites();
    void damagedInput_data();
    void damagedInput();
    void payloadThatDoesNotUncompress();
    void shortInputLeavesTheStatus();
    void automaticCompressionKeepsIncompressibleBodies();
    void twoEncodesDiffer();
    void noKey();
    void streamedEncode_data();
    void streamedEncode();
    void streamedBodyOfAnotherLength();
    void keyFromSettings();
};

void TestContainer::emptyBodyWithTheWindowModes()
{
    VexaContainer c(kKey);
    c.setCompressionMode(VexaCompressionAlways);
    c.setProtectionMode(VexaProtectionDigest);
    QSignalSpy progress(&c, &VexaContainer::progressChanged);
    const QByteArray file = c.encode(QByteArray());
    // 6 prefix bytes, the flag byte and the random byte leave 24 for the digest and the compressed
    // form of an empty body.
    QCOMPARE(file.size(), 32);
    QCOMPARE(file.left(6), QByteArray("VEXA01"));
    QCOMPARE(int(file.at(6)), 5);
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.at(2).at(1).toInt(), 80);
    const QByteArray body = c.decode(file);
    QVERIFY(body.isEmpty());
    QCOMPARE(c.lastError(), 0);
}

// Compression is 0 automatic, 1 always, 2 never; protection is 0 none, 1 checksum, 2 digest. The
// flags add 1 for compressed, 2 for a checksum and 4 for a digest, so always with digest gives 1 +
// 4 = 5, and automatic on noise gives 4, as the body stays uncompressed.
void TestContainer::oracleReadsWhatWeWrite_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("always, digest") << 1 << 2 << 5 << sampleBody();
    QTest::newRow("always, checksum") << 1 << 1 << 3 << sampleBody();
    QTest::newRow("auto compresses, checksum") << 0 << 1 << 3 << sampleBody();
    QTest::newRow("never, none") << 2 << 0 << 0 << sampleBody();
    QTest::newRow("never, digest") << 2 << 2 << 4 << sampleBody();
    QTest::newRow("auto keeps noise, digest") << 0 << 2 << 4 << noise(3000);
    QTest::newRow("always, empty") << 1 << 1 << 3 << QByteArray();
}

void TestContainer::oracleReadsWhatWeWrite()
{
    QFETCH(int, compression);
    QFETCH(int, protection);
    QFETCH(int, flags);
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    VexaContainer c(kKey);
    c.setCompressionMode(compression);
    c.setProtectionMode(protection);
    QVERIFY(writeFile(dir.filePath("in.vexa"), c.encode(body)));
    QString out;
    QCOMPARE(runOracle({"decode", kKeyHex, dir.filePath("in.vexa"), dir.filePath("body")}, &out), 0);
    QCOMPARE(out, QStringLiteral("flags=%1").arg(flags));
    QCOMPARE(readFile(dir.filePath("body")), body);
}

void TestContainer::weReadWhatTheOracleWrites_data()
{
    QTest::addColumn<int>("flags");
    QTest::newRow("compressed, digest") << 5;
    QTest::newRow("compressed, checksum") << 3;
    QTest::newRow("checksum") << 2;
    QTest::newRow("plain") << 0;
}

void TestContainer::weReadWhatTheOracleWrites()
{
    QFETCH(int, flags);
    QTemporaryDir dir;
    const QByteArray body = sampleBody();
    QVERIFY(writeFile(dir.filePath("body"), body));
    QCOMPARE(runOracle({"encode", kKeyHex, QString::number(flags), dir.filePath("body"), dir.filePath("out.vexa")}), 0);
    // No modes are set on the reader: decoding has to take them from the file's flag byte.
    VexaContainer c(kKey);
    QCOMPARE(c.decode(readFile(dir.filePath("out.vexa"))), body);
    QCOMPARE(c.lastError(), 0);
}

// Offset -1 leaves the file unchanged, for the row where only the key differs. -2 stands for the
// last byte, whose position is known only once the file is encoded. Bytes 0 to 5 are the prefix
// and give status 2; the rows that damage bytes behind it expect 4, as a wrong key does.
void TestContainer::damagedInput_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint64>("key");
    QTest::addColumn<int>("status");
    QTest::newRow("other key") << -1 << Q_UINT64_C(0x1111111111111111) << 4;
    QTest::newRow("random byte") << 7 << kKey << 4;
    QTest::newRow("digest") << 12 << kKey << 4;
    QTest::newRow("payload") << 40 << kKey << 4;
    QTest::newRow("last byte") << -2 << kKey << 4;
    QTest::newRow("prefix first") << 0 << kKey << 2;
    QTest::newRow("prefix last") << 5 << kKey << 2;
}

void TestContainer::damagedInput()
{
    QFETCH(int, offset);
    QFETCH(quint64, key);
    QFETCH(int, status);
    VexaContainer writer(kKey);
    writer.setCompressionMode(VexaCompressionAlways);
    writer.setProtectionMode(VexaProtectionDigest);
    QByteArray file = writer.encode(sampleBody());
    if (offset == -2)
        offset = file.size() - 1;
    if (offset >= 0)
        file[offset] = char(file.at(offset) ^ 0x20);
    VexaContainer reader(key);
    QVERIFY(reader.decode(file).isEmpty());
    QCOMPARE(reader.lastError(), status);
}

void TestContainer::payloadThatDoesNotUncompress()
{
    QTemporaryDir dir;
    QCOMPARE(runOracle({"corrupt-payload", kKeyHex, dir.filePath("bad.vexa")}), 0);
    VexaContainer c(kKey);
    QVERIFY(c.decode(readFile(dir.filePath("bad.vexa"))).isEmpty());
    QCOMPARE(c.lastError(), 4);
}

void TestContainer::shortInputLeavesTheStatus()
{
    VexaContainer c(kKey);
    // Sets status 2 first, so that the short inputs below can be seen not to reset it to 0.
    c.decode(QByteArray("XX01"));
    QCOMPARE(c.lastError(), 2);
    QVERIFY(c.decode(QByteArray("V")).isEmpty());
    QVERIFY(c.decode(QByteArray("VE")).isEmpty());
    QCOMPARE(c.lastError(), 2);
    QVERIFY(c.decode(QByteArray("VEX")).isEmpty());
    QCOMPARE(c.lastError(), 2);
    // The bare prefix is long enough to be recognised and clears the status, yet holds no body:
    // status 0 with an empty result does not prove a complete file.
    QVERIFY(c.decode(QByteArray("VEXA01")).isEmpty());
    QCOMPARE(c.lastError(), 0);
}

void TestContainer::automaticCompressionKeepsIncompressibleBodies()
{
    VexaContainer c(kKey);
    c.setCompressionMode(VexaCompressionAuto);
    c.setProtectionMode(VexaProtectionChecksum);
    const QByteArray body = noise(2000);
    const QByteArray file = c.encode(body);
    QCOMPARE(int(file.at(6)) & VexaFlagCompressed, 0);
    // Prefix and flag byte take 7 bytes, the random byte 1, the checksum 2, and the body is stored
    // at its own length: 2010 in all.
    QCOMPARE(file.size(), 7 + 1 + 2 + body.size());
    QCOMPARE(c.decode(file), body);
}

void TestContainer::twoEncodesDiffer()
{
    VexaContainer c(kKey);
    c.setCompressionMode(VexaCompressionAlways);
    c.setProtectionMode(VexaProtectionDigest);
    const QByteArray body = sampleBody();
    // The random byte differs between two encodes at least once in a few tries; every later scrambled byte
    // then differs too.
    QByteArray a = c.encode(body), b;
    // b starts empty, and that test comes first, so b.at(7) is not read before there is a byte.
    // Encoding repeats only while the random bytes happen to agree, at most 20 times.
    for (int i = 0; i < 20 && (b.isEmpty() || b.at(7) == a.at(7)); ++i)
        b = c.encode(body);
    QVERIFY(a.at(7) != b.at(7));
    QCOMPARE(a.left(7), b.left(7));
    QCOMPARE(c.decode(a), body);
    QCOMPARE(c.decode(b), body);
}

void TestContainer::noKey()
{
    VexaContainer c(0);
    // Announced before the call, since the warning is matched as it arrives; the test also fails
    // if it never comes. Key 0 counts as no key.
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(c.encode(sampleBody()).isEmpty());
    QCOMPARE(c.lastError(), 1);
}

void TestContainer::streamedEncode_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("body");
    // Larger than the blocks the stream works in, half compressible, half not.
    QByteArray big;
    for (int i = 0; i < 600000; ++i)
        big.append(char((i / 7) % 23));
    big += noise(700000);
    QTest::newRow("always, digest") << 1 << 2 << 5 << sampleBody();
    QTest::newRow("always, digest, several blocks") << 1 << 2 << 5 << big;
    QTest::newRow("always, digest, empty") << 1 << 2 << 5 << QByteArray();
    QTest::newRow("never, none, several blocks") << 2 << 0 << 0 << big;
    QTest::newRow("never, digest") << 2 << 2 << 4 << sampleBody();
    QTest::newRow("always, checksum (in memory)") << 1 << 1 << 3 << sampleBody();
    QTest::newRow("auto, digest (in memory)") << 0 << 2 << 5 << sampleBody();
}

void TestContainer::streamedEncode()
{
    QFETCH(int, compression);
    QFETCH(int, protection);
    QFETCH(int, flags);
    QFETCH(QByteArray, body);
    VexaContainer c(kKey);
    c.setCompressionMode(compression);
    c.setProtectionMode(protection);
    QByteArray file;
    QBuffer sink(&file);
    QVERIFY(sink.open(QIODevice::WriteOnly));
    QSignalSpy progress(&c, &VexaContainer::progressChanged);
    // The body arrives in pieces of every size, as a stream writer hands them over.
    const bool ok = c.encodeTo(sink, body.size(), [&body](QIODevice &device) {
        // Piece sizes run 1, 8, 57, 400, 2801, 19608, 137257, 60779: the remainder keeps them from
        // growing past 300007, and the + 1 keeps them from reaching 0, which would never end the
        // loop.
        qint64 at = 0, piece = 1;
        while (at < body.size()) {
            const qint64 n = qMin(piece, body.size() - at);
            if (device.write(body.constData() + at, n) != n)
                return false;
            at += n;
            piece = piece * 7 % 300007 + 1;
        }
        return true;
    });
    QVERIFY2(ok, qPrintable(c.writeError()));
    sink.close();
    QCOMPARE(progress.size(), 3);
    QCOMPARE(file.left(7), QByteArray("VEXA01") + char(flags));
    // Only the sizes are compared, because the random byte can make two encodes of the same body
    // differ.
    if (body.isEmpty() && flags == 5)
        QCOMPARE(file.size(), c.encode(body).size());
    VexaContainer reader(kKey);
    QCOMPARE(reader.decode(file), body);
    QCOMPARE(reader.lastError(), 0);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("in.vexa"), file));
    QString out;
    QCOMPARE(runOracle({"decode", kKeyHex, dir.filePath("in.vexa"), dir.filePath("body")}, &out), 0);
    QCOMPARE(out, QStringLiteral("flags=%1").arg(flags));
    QCOMPARE(readFile(dir.filePath("body")), body);
}

void TestContainer::streamedBodyOfAnotherLength()
{
    // The stored length comes first, so a body that does not come to it must not give a file.
    VexaContainer c(kKey);
    c.setCompressionMode(VexaCompressionAlways);
    c.setProtectionMode(VexaProtectionDigest);
    QByteArray file;
    QBuffer sink(&file);
    QVERIFY(sink.open(QIODevice::WriteOnly));
    const QByteArray body = sampleBody();
    // The callback itself succeeds, having written the whole body; the call must fail because one
    // byte is missing from the announced length.
    QVERIFY(
        !c.encodeTo(sink, body.size() + 1, [&body](QIODevice &device) { return device.write(body) == body.size(); }));
    QVERIFY(c.writeError().contains("instead of"));
    // 2^31 is one more than a signed 32-bit int holds. The message differs from the one above,
    // which shows that the size is refused rather than the missing bytes.
    QVERIFY(!c.encodeTo(sink, qint64(1) << 31, [](QIODevice &) { return true; }));
    QVERIFY(c.writeError().contains("larger than"));
}

void TestContainer::keyFromSettings()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("vexa.ini"), QSettings::IniFormat);
    // With no entry the default key applies; further down, text that is not hex falls back to it
    // too.
    QCOMPARE(VexaContainer::projectKey(settings), VexaContainer::defaultProjectKey());
    settings.setValue("security/projectContainerKey", "0123456789abcdef");
    QCOMPARE(VexaContainer::projectKey(settings), kKey);
    settings.setValue("security/projectContainerKey", "not hex");
    QCOMPARE(VexaContainer::projectKey(settings), VexaContainer::defaultProjectKey());
}

QTEST_GUILESS_MAIN(TestContainer)
#include "tst_container.moc"
