// ENVI files written and read back by GDAL must load sample for sample as GDAL reads them.

#include <QtTest>

#include "VexaSpectralCube.h"

#include <cstring>

// The case files are made once by initTestCase and stay in m_dir until the test object is
// destroyed; the other slots only read them. An entry of m_cases is one manifest line: name,
// interleave, type, width, lines and bands, separated by blanks.
class TstEnviGdal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void matchesGdal_data();
    void matchesGdal();
    void searchFindsGdalDataFile();

private:
    QTemporaryDir m_dir;
    QStringList m_cases;
};

void TstEnviGdal::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VEXA_TEST_DIR "/oracle/envi_gdal_cases.py"), m_dir.path()});
    if (!python.waitForStarted())
        QSKIP("/usr/bin/python3 is not available");
    QVERIFY(python.waitForFinished(120000));
    // Exit code 77 is how the script reports missing GDAL bindings. It has to be tested before the
    // general check for 0, which would turn the skip into a failure. A skip inside initTestCase
    // skips the other tests as well.
    if (python.exitCode() == 77)
        QSKIP("/usr/bin/python3 has no osgeo (python3-gdal)");
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0, python.readAll().constData());
    QFile manifest(m_dir.filePath(QStringLiteral("manifest.txt")));
    QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    for (const QByteArray &line : manifest.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            m_cases << QString::fromLatin1(line.trimmed());
    // 84 cases are expected; without this check a shorter manifest would pass with less tested.
    QCOMPARE(m_cases.size(), 3 * 7 * 2 * 2);
}

void TstEnviGdal::matchesGdal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bands");
    // Qt Test calls this after initTestCase, so the list is filled by now.
    for (const QString &c : m_cases) {
        const QStringList f = c.split(QLatin1Char(' '));
        const int layout = f[1] == QLatin1String("bip")   ? VexaLayoutBIP
                           : f[1] == QLatin1String("bil") ? VexaLayoutBIL
                                                          : VexaLayoutBSQ;
        QTest::newRow(qPrintable(f[0])) << f[0] << layout << f[2].toInt() << f[3].toInt() << f[4].toInt()
                                        << f[5].toInt();
    }
}

void TstEnviGdal::matchesGdal()
{
    QFETCH(QString, name);
    QFETCH(int, layout);
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, lines);
    QFETCH(int, bands);

    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(m_dir.filePath(name), QStringLiteral(".hdr"), QStringLiteral(".dat"), false), 0);
    // An empty log means that the .dat file was taken directly, without a search.
    QVERIFY2(cube.loadLog.isEmpty(), qPrintable(cube.loadLog));
    QCOMPARE(cube.layout, layout);
    QCOMPARE(cube.dataType, type);
    QCOMPARE(cube.width, width);
    QCOMPARE(cube.lines, lines);
    QCOMPARE(cube.bands, bands);

    QFile f(m_dir.filePath(name + QStringLiteral(".expected")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray expected = f.readAll(); // band-sequential
    const int size = vexaDataTypeSize(type);
    QCOMPARE(qint64(expected.size()), cube.sizeBytes());
    const char *got = static_cast<const char *>(cube.data);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x) {
                const qint64 bsq = (qint64(b) * lines + y) * width + x;
                // The expected data is stored band by band, while the cube keeps the interleave of
                // its file, so one sample has two positions. With width 4, 3 lines and 2 bands, x
                // 1, y 0, band 1 is at 13 in BSQ, 3 in BIP and 5 in BIL.
                const qint64 at = layout == VexaLayoutBIP   ? (qint64(y) * width + x) * bands + b
                                  : layout == VexaLayoutBIL ? (qint64(y) * bands + b) * width + x
                                                            : bsq;
                // Bytes are compared, not numbers, so the match has to be exact to the bit.
                if (std::memcmp(got + at * size, expected.constData() + bsq * size, size_t(size)) != 0)
                    QFAIL(qPrintable(QStringLiteral("sample x %1 y %2 band %3 differs").arg(x).arg(y).arg(b)));
            }
}

void TstEnviGdal::searchFindsGdalDataFile()
{
    // GDAL names the data file freely; the search finds it by size beside the header.
    const QString name = QStringLiteral("bsq_u16_le_o37");
    VexaSpectralCube cube;
    // The data file ends in .dat, so asking for .raw forces the search.
    QCOMPARE(cube.loadEnvi(m_dir.filePath(name), QStringLiteral(".hdr"), QStringLiteral(".raw"), true), 0);
    QVERIFY(cube.loadLog.endsWith(QFileInfo(m_dir.filePath(name + ".dat")).absoluteFilePath() + "'"));
}

QTEST_GUILESS_MAIN(TstEnviGdal)
#include "tst_envi_gdal.moc"
