// ENVI files written by real tools (GDAL's ENVI driver, Spectral Python) must load sample for sample as those tools
// read them back.

#include <QtTest>

#include "images/VexaEnviHeader.h"
#include "images/VexaSpectralCube.h"

#include "support/ImagesOracle.h"

#include <cstring>

namespace {

// Builds one row per case line, or a single row named oracle when there is nothing to compare.
// That row carries a message in its name column, either the skip reason or a text starting with
// '!', so that compareCase runs once and reports a skip or a failure instead of an empty table
// hiding it.
void caseRows(const QStringList &cases, const QString &skip)
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bands");
    if (!skip.isEmpty() || cases.isEmpty() || cases.first().startsWith(QLatin1Char('!'))) {
        // The default given to value covers an empty list. The zeros fill the columns that
        // compareCase fetches before it looks at the name.
        QTest::newRow("oracle") << (skip.isEmpty() ? cases.value(0, QStringLiteral("!no cases")) : skip) << 0 << 0 << 0
                                << 0 << 0;
        return;
    }
    for (const QString &c : cases) {
        const QStringList f = c.split(QLatin1Char(' '));
        const int layout = f[1] == QLatin1String("bip")   ? VexaLayoutBIP
                           : f[1] == QLatin1String("bil") ? VexaLayoutBIL
                                                          : VexaLayoutBSQ;
        QTest::newRow(qPrintable(f[0])) << f[0] << layout << f[2].toInt() << f[3].toInt() << f[4].toInt()
                                        << f[5].toInt();
    }
}

} // namespace

// Each tool has its own directory, case list and skip reason, so a missing tool does not stop the
// tests of the other. initTestCase fills these before the _data slots read them. compareCase is
// kept out of the slots because Qt Test would run it as a test.
class TstEnviOracle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void matchesGdal_data() { caseRows(m_gdalCases, m_gdalSkip); }
    void matchesGdal() { compareCase(m_gdalDir.path(), QStringLiteral(".dat"), m_gdalSkip); }
    void matchesSpectralPython_data() { caseRows(m_spyCases, m_spySkip); }
    void matchesSpectralPython();
    void searchFindsGdalDataFile();

private:
    void compareCase(const QString &dir, const QString &dataSuffix, const QString &skip);

    QTemporaryDir m_gdalDir, m_spyDir;
    QStringList m_gdalCases, m_spyCases;
    QString m_gdalSkip, m_spySkip;
};

void TstEnviOracle::initTestCase()
{
    QVERIFY(m_gdalDir.isValid() && m_spyDir.isValid());
    m_gdalCases = imagesOracle::run(QStringLiteral("envi_gdal_cases.py"), m_gdalDir.path(), &m_gdalSkip);
    m_spyCases = imagesOracle::run(QStringLiteral("envi_spectral_cases.py"), m_spyDir.path(), &m_spySkip);
    // No such count is fixed for the Spectral Python cases; there caseRows only turns an empty
    // list into a failure.
    if (m_gdalSkip.isEmpty())
        QCOMPARE(m_gdalCases.size(), 3 * 7 * 2 * 2); // interleaves x types x byte orders x offsets
}

// Works on the current row of the slot that calls it, since QFETCH reads from there. A skip or a
// failed check returns from this helper only, so a caller with more to do must look at the outcome
// itself.
void TstEnviOracle::compareCase(const QString &dir, const QString &dataSuffix, const QString &skip)
{
    QFETCH(QString, name);
    QFETCH(int, layout);
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, lines);
    QFETCH(int, bands);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    QVERIFY2(!name.startsWith(QLatin1Char('!')), qPrintable(name));

    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(dir + QLatin1Char('/') + name, QStringLiteral(".hdr"), dataSuffix, false), 0);
    QVERIFY2(cube.loadLog.isEmpty(), qPrintable(cube.loadLog));
    QCOMPARE(cube.layout, layout);
    QCOMPARE(cube.dataType, type);
    QCOMPARE(cube.width, width);
    QCOMPARE(cube.lines, lines);
    QCOMPARE(cube.bands, bands);

    QFile f(dir + QLatin1Char('/') + name + QStringLiteral(".expected"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray expected = f.readAll(); // band-sequential
    const int size = vexaDataTypeSize(type);
    // Equal lengths are needed before the loop, as the offsets below are used without a bounds
    // check.
    QCOMPARE(qint64(expected.size()), cube.sizeBytes());
    const char *got = static_cast<const char *>(cube.data);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width; ++x) {
                const qint64 bsq = (qint64(b) * lines + y) * width + x;
                const qint64 at = layout == VexaLayoutBIP   ? (qint64(y) * width + x) * bands + b
                                  : layout == VexaLayoutBIL ? (qint64(y) * bands + b) * width + x
                                                            : bsq;
                if (std::memcmp(got + at * size, expected.constData() + bsq * size, size_t(size)) != 0)
                    QFAIL(qPrintable(QStringLiteral("sample x %1 y %2 band %3 differs").arg(x).arg(y).arg(b)));
            }
}

void TstEnviOracle::matchesSpectralPython()
{
    compareCase(m_spyDir.path(), QStringLiteral(".img"), m_spySkip);
    // After a skip or a failure in compareCase the files read below need not exist.
    if (QTest::currentTestFailed() || !m_spySkip.isEmpty())
        return;
    // The wavelength list as Spectral Python writes and parses it.
    QFETCH(QString, name);
    QFETCH(int, bands);
    const QString header = readTextFile(m_spyDir.filePath(name + QStringLiteral(".hdr")));
    QFile wl(m_spyDir.filePath(name + QStringLiteral(".wavelengths")));
    QVERIFY(wl.open(QIODevice::ReadOnly | QIODevice::Text));
    QVector<double> expected;
    for (const QByteArray &line : wl.readAll().split('\n'))
        if (!line.isEmpty())
            expected << line.toDouble();
    bool ok = false;
    // The reader that is given a count and the one without must return the same numbers, so the
    // list has to hold exactly one wavelength per band.
    QCOMPARE(parseHeaderList(header, QStringLiteral("wavelength"), bands, &ok), expected);
    QVERIFY(ok);
    QCOMPARE(parseHeaderValues(header, QStringLiteral("wavelength"), &ok), expected);
}

void TstEnviOracle::searchFindsGdalDataFile()
{
    if (!m_gdalSkip.isEmpty())
        QSKIP(qPrintable(m_gdalSkip));
    // GDAL names the data file freely; the search finds it by size beside the header.
    const QString name = QStringLiteral("bsq_u16_le_o37");
    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(m_gdalDir.filePath(name), QStringLiteral(".hdr"), QStringLiteral(".raw"), true), 0);
    QVERIFY(cube.loadLog.endsWith(QFileInfo(m_gdalDir.filePath(name + ".dat")).absoluteFilePath() + "'"));
}

QTEST_GUILESS_MAIN(TstEnviOracle)
#include "tst_envi_oracle.moc"
