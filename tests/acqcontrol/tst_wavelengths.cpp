// The band wavelengths of a camera from its plug-in (band by band or as a table) and from ENVI headers written
// by GDAL and python3-spectral; the resampling lists the plug-in is given, against a python loop adding the step
// in double precision; the bad-pixel list of the settings.

#include "acqcontrol/VexaAcqHeadwallLineCamera.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "support/MakeCamera.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// Runs the code through the system interpreter, the extra arguments arriving as sys.argv[1] and
// up, and returns what it printed. A start failure, a run over 60 seconds or a nonzero exit only
// logs stderr as a warning; the output is returned all the same, so callers check its line count
// before they index into it.
QString python(const QString &code, const QStringList &args = {})
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + args);
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return QString::fromUtf8(py.readAllStandardOutput());
}

// Returns the full path of the written file. The QFile goes out of scope on return, which flushes
// and closes it, so the camera reads the complete text afterwards. The path is good only while the
// temporary directory object lives.
QString writeHeader(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. Every
// test builds its own camera, so the tests share no state and can run alone or in any order.
class TestWavelengths : public QObject {
    Q_OBJECT
private slots:
    void headerCases_data();
    void headerCases();
    void headersOfOtherTools();
    void perBandReader();
    void tableReaders_data();
    void tableReaders();
    void resamplingGrids_data();
    void resamplingGrids();
    void resamplingFailuresKeepMembers();
    void resamplingExplicitList();
    void badPixelList_data();
    void badPixelList();
};

// A result of 0 goes with the list expected. In the failing rows the values column stays empty and
// is not compared, because headerCases then checks that the earlier list survived.
void TestWavelengths::headerCases_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVector<double>>("values");
    QTest::newRow("keys in any case") << QByteArray("ENVI\nBANDS = 3\nwavelength = { 400.5, 500 ,600 }\n") << 0
                                      << QVector<double>{400.5, 500, 600};
    QTest::newRow("longer list keeps the first bands")
        << QByteArray("bands=2\nWavelength = {1.5,2.5,3.5}\n") << 0 << QVector<double>{1.5, 2.5};
    // Three values for four bands give the same code as a header with no list at all, so the code
    // alone does not tell the two apart.
    QTest::newRow("shorter list") << QByteArray("bands = 4\nwavelength = {1, 2, 3}\n") << -37004 << QVector<double>{};
    QTest::newRow("no bands") << QByteArray("samples = 3\nwavelength = {1, 2, 3}\n") << -37003 << QVector<double>{};
    // The band names are also a list in braces under a key of their own, and must not be taken for
    // wavelengths.
    QTest::newRow("no list") << QByteArray("bands = 3\nband names = {a, b, c}\n") << -37004 << QVector<double>{};
    // The file exists but has zero length; that counts as a header that could not be loaded.
    QTest::newRow("empty file") << QByteArray() << -37002 << QVector<double>{};
}

void TestWavelengths::headerCases()
{
    QFETCH(QByteArray, text);
    QFETCH(int, result);
    QFETCH(QVector<double>, values);
    QTemporaryDir dir;
    const QString path = writeHeader(dir, QStringLiteral("cube.hdr"), text);
    VexaAcqHeadwallHyperspec camera;
    // The 9.0 occurs in no row, so it shows whether the call replaced the list or left it alone.
    camera.wavelengths = new QVector<double>{9.0};
    QCOMPARE(camera.setWavelengthsFromHeader(path), result);
    if (result == 0) {
        QCOMPARE(*camera.wavelengths, values);
        return;
    }
    // A failure keeps the list there was.
    QCOMPARE(*camera.wavelengths, QVector<double>{9.0});
    // The order follows the codes downwards from -37002, since the check below uses the distance
    // from it as the index: -37004 gives -37002 + 37004 = 2, the text about the 'Wavelength'
    // array. A new code has to be added in that order.
    const QString texts[] = {QStringLiteral("Cannot load ENVI header file content"),
                             QStringLiteral("Cannot retrieve 'bands' from the header file: %1").arg(path),
                             QStringLiteral("Cannot retrieve 'Wavelength' array from the header file: %1").arg(path)};
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("%1: %2").arg(result).arg(texts[-37002 - result]));
}

void TestWavelengths::headersOfOtherTools()
{
    QTemporaryDir dir;
    // The script prints two lines: the band centres as spectral reads them back from its own
    // header, then the wavelengths GDAL reports for its converted copy. The six values end in .5,
    // .25, .75 or .0, which binary doubles hold exactly, so the exact comparisons below are not
    // upset by rounding.
    const QString out = python(QStringLiteral(R"(
import sys, numpy as np, subprocess
import spectral.io.envi as envi
from osgeo import gdal
d = sys.argv[1]
wl = [400.5, 431.25, 462.0, 492.75, 523.5, 554.25]
envi.save_image(d + '/sp.hdr', np.zeros((2, 3, 6), 'uint16'), metadata={'wavelength': wl}, interleave='bil')
print(repr(envi.open(d + '/sp.hdr').bands.centers))
subprocess.run(['gdal_translate', '-q', '-of', 'ENVI', d + '/sp.img', d + '/gd.img'], check=True)
ds = gdal.Open(d + '/gd.img')
print(repr([float(ds.GetRasterBand(b + 1).GetMetadataItem('wavelength')) for b in range(ds.RasterCount)]))
)"),
                               {dir.path()});
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A script that failed only left a warning, so this stops the test before lines[0] and
    // lines[1] are read.
    QCOMPARE(lines.size(), 2);
    // Turns a printed python list into doubles. The text is taken by value because remove()
    // changes it in place, and the blank after each comma is trimmed.
    auto parse = [](QString text) {
        QVector<double> v;
        for (const QString &p : text.remove(QLatin1Char('[')).remove(QLatin1Char(']')).split(QLatin1Char(',')))
            v << p.trimmed().toDouble();
        return v;
    };
    VexaAcqHeadwallHyperspec camera;
    QCOMPARE(camera.setWavelengthsFromHeader(dir.filePath(QStringLiteral("sp.hdr"))), 0);
    QCOMPARE(*camera.wavelengths, parse(lines[0]));
    // GDAL keeps the wavelengths it reports in its own side file and writes them into the header only as band
    // names, so the header holds no wavelength list.
    QCOMPARE(parse(lines[1]), parse(lines[0]));
    QCOMPARE(camera.setWavelengthsFromHeader(dir.filePath(QStringLiteral("gd.hdr"))), -37004);
    // The same camera object is used for both headers, so the list read from sp.hdr has to survive
    // the failure on gd.hdr.
    QCOMPARE(*camera.wavelengths, parse(lines[0]));
}

void TestWavelengths::perBandReader()
{
    QTemporaryDir dir;
    auto camera = boundMake(11, dir, R"({"wavelengths": [401, 402, 403], "bands": 3})");
    QVERIFY(camera);
    // With no bands the read succeeds and leaves an allocated, empty list, not a null pointer.
    camera->bands = 0;
    QCOMPARE(camera->setWavelengthsFromDevice(), 0);
    QVERIFY(camera->wavelengths);
    QVERIFY(camera->wavelengths->isEmpty());
    camera->bands = 3;
    QCOMPARE(camera->setWavelengthsFromDevice(), 0);
    QCOMPARE(*camera->wavelengths, (QVector<double>{401, 402, 403}));
    // A band the plug-in cannot answer ends the read with its code; the bands before it stay.
    camera->bands = 5;
    // The script knows three wavelengths, so bands 0, 1 and 2 are answered and the fourth request
    // fails. The message counts bands from zero, hence "band 3".
    QCOMPARE(camera->setWavelengthsFromDevice(), -4);
    QCOMPARE(*camera->wavelengths, (QVector<double>{401, 402, 403}));
    QCOMPARE(camera->lastErrorMessage, QStringLiteral("-4: No wavelength for band 3"));
    QCOMPARE(camera->releasePlugin(), 0);
}

// The answers are fragments of the simulator's script, with %1 standing where tableReaders puts
// the command prefix of the make.
void TestWavelengths::tableReaders_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<int>("result");
    QTest::addColumn<QVector<double>>("values");
    const QList<QPair<int, QString>> classes = {{0, "Cubert"}, {4, "Resonon"}, {5, "Specsensor"}, {12, "HAIP"}};
    for (const auto &c : classes) {
        QTest::addRow("%d table", c.first)
            << c.first << c.second << QByteArray(R"("%1:Get Camera.WavelengthTable Count": {"value": 3},
                             "%1:Get Camera.WavelengthTable": {"doubles": [450.5, 460.25, 470]})")
            << 0 << QVector<double>{450.5, 460.25, 470};
    }
    // A count of zero is a success: the preset list is replaced by an empty one.
    QTest::newRow("count 0") << 4 << "Resonon" << QByteArray(R"("%1:Get Camera.WavelengthTable Count": {"value": 0},
                                              "%1:Get Camera.WavelengthTable": 0)")
                             << 0 << QVector<double>{};
    // A negative count is turned into -1, whatever its size, and the list there was stays.
    QTest::newRow("negative count") << 12 << "HAIP"
                                    << QByteArray(R"("%1:Get Camera.WavelengthTable Count": {"value": -5})") << -1
                                    << QVector<double>{7.0};
    // When the plug-in refuses the count, its own code is handed on unchanged and the list stays.
    QTest::newRow("count refused") << 5 << "Specsensor"
                                   << QByteArray(R"("%1:Get Camera.WavelengthTable Count": {"code": -21,
                                                    "message": "no table"})")
                                   << -21 << QVector<double>{7.0};
}

void TestWavelengths::tableReaders()
{
    QFETCH(int, type);
    QFETCH(QString, prefix);
    QFETCH(QByteArray, answers);
    QFETCH(int, result);
    QFETCH(QVector<double>, values);
    QTemporaryDir dir;
    // arg() replaces every %1 in the text, so one call puts the prefix into both the count key and
    // the table key.
    auto camera = boundMake(type, dir, "{\"commands\": {" + QString::fromLatin1(answers).arg(prefix).toUtf8() + "}}");
    QVERIFY(camera);
    QVERIFY(camera->canReturnWavelengths());
    camera->wavelengths = new QVector<double>{7.0};
    QCOMPARE(camera->setWavelengthsFromDevice(), result);
    QCOMPARE(*camera->wavelengths, values);
    QCOMPARE(camera->releasePlugin(), 0);
}

// Algorithm 0 includes the stop, 1 leaves it out, and 2 sends an empty list. From 400 to 420 by
// 10, algorithm 0 gives 400, 410, 420 and algorithm 1 gives 400, 410.
void TestWavelengths::resamplingGrids_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("stop");
    QTest::addColumn<int>("algorithm");
    // 900 to 2500 by 6 never lands on the stop, so algorithms 0 and 1 both give 267 values, ending
    // at 2496. A step of 0.1 has no exact binary form: adding it repeatedly gathers rounding
    // error, which can differ from start + i * step and can decide whether the last point is still
    // within the stop.
    const double grids[][3] = {{900, 6, 2500}, {900, 4, 1700}, {400, 2, 1000}, {400, 10, 420}, {400.1, 0.1, 400.7}};
    for (const auto &g : grids)
        for (int algorithm : {0, 1, 2})
            QTest::addRow("%g %g %g alg %d", g[0], g[1], g[2], algorithm) << g[0] << g[1] << g[2] << algorithm;
    // No value fits, yet the call is expected to succeed with a count of 0.
    QTest::newRow("start above stop") << 500.0 << 10.0 << 400.0 << 0;
}

void TestWavelengths::resamplingGrids()
{
    QFETCH(double, start);
    QFETCH(double, step);
    QFETCH(double, stop);
    QFETCH(int, algorithm);
    // The loop prints the count and then index and value in the form of the call log. Seventeen
    // significant digits identify a double uniquely, so comparing the text compares the exact
    // values; the arguments are passed with as many digits for the same reason.
    const QString expected = python(QStringLiteral(R"(
import sys
start, step, stop, alg = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
out, f = [], start
if alg == 0:
    while f <= stop:
        out.append(f); f += step
elif alg == 1:
    while f < stop:
        out.append(f); f += step
print(len(out))
for i, v in enumerate(out):
    print('%d %.17g' % (i, v))
)"),
                                    {QString::number(start, 'g', 17), QString::number(step, 'g', 17),
                                     QString::number(stop, 'g', 17), QString::number(algorithm)});
    QStringList lines = expected.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // Taking the count off leaves in lines just the values, one for each expected
    // SetResamplingWavelength call.
    const QString count = lines.takeFirst();
    QTemporaryDir dir;
    auto camera = boundMake(11, dir, "{}");
    QVERIFY(camera);
    QSignalSpy changed(camera.get(), &VexaAcquisition::frameGeometryChanged);
    const int r = camera->setResampling(true, start, step, stop, algorithm);
    // The blank at the end of the name matters: SetResampling begins all three call names, and
    // without the blank one search would also match the longer names.
    QCOMPARE(loggedCalls(dir, QStringLiteral("SetResamplingWavelengthCount ")), QStringList{count});
    QCOMPARE(loggedCalls(dir, QStringLiteral("SetResamplingWavelength ")), lines);
    QCOMPARE(loggedCalls(dir, QStringLiteral("SetResampling ")), QStringList{"1"});
    QCOMPARE(r, 0);
    QCOMPARE(changed.count(), 1);
    QVERIFY(camera->resamplingEnabled);
    // Despite its name, resamplingCount holds the algorithm, not the number of wavelengths.
    QCOMPARE(camera->resamplingCount, algorithm);
    // After a non-empty list the camera has one band per resampled wavelength, and the frame
    // buffer must match the new frame size. An empty list gives no new band count to check.
    if (count.toInt() > 0) {
        QCOMPARE(camera->bands, count.toInt());
        QCOMPARE(camera->wavelengths->size(), count.toInt());
        QCOMPARE(camera->frameBuffer.size(), size_t(camera->frameSize));
    }
    QCOMPARE(camera->releasePlugin(), 0);
}

void TestWavelengths::resamplingFailuresKeepMembers()
{
    QTemporaryDir dir;
    auto camera = boundMake(11, dir, R"({"fail": {"SetResamplingWavelength": {"at": 2, "code": -14,
                                         "message": "Wavelength refused"}}})");
    QVERIFY(camera);
    // The grid is 400, 410, 420, 430, 440. The failure position counts from zero, so 400 and 410
    // are taken and 420 is refused.
    QCOMPARE(camera->setResampling(true, 400, 10, 440, 0), -14);
    QCOMPARE(camera->lastErrorMessage, QStringLiteral("-14: Wavelength refused"));
    // The refused call is logged too, which makes three; 430 and 440 are not sent.
    QCOMPARE(loggedCalls(dir, QStringLiteral("SetResamplingWavelength ")).size(), 3);
    // Resampling must not be switched on with a list that is only partly sent.
    QCOMPARE(loggedCalls(dir, QStringLiteral("SetResampling ")), QStringList{});
    QVERIFY(!camera->resamplingEnabled);
    QCOMPARE(camera->resamplingStart, 0.0);
    // A step that never reaches the stop would make an endless list: refused before anything is sent.
    clearCalls(dir);
    QCOMPARE(camera->setResampling(true, 400, 0, 440, 0), -1);
    QCOMPARE(camera->setResampling(true, 400, -1, 440, 1), -1);
    // Without the trailing blank the name matches all the resampling calls, so an empty result
    // means that none was made.
    QCOMPARE(loggedCalls(dir, QStringLiteral("SetResampling")), QStringList{});
    // Switching off sends only the switch, and still stores what it was given.
    QCOMPARE(camera->setResampling(false, 1, 2, 3, 1), 0);
    // The search name has no blank here, so the blank before the argument stays in the result. A
    // single entry shows that no count and no wavelengths were sent.
    QCOMPARE(loggedCalls(dir, QStringLiteral("SetResampling")), QStringList{" 0"});
    QCOMPARE(camera->resamplingStop, 3.0);
    QCOMPARE(camera->resamplingCount, 1);
    QCOMPARE(camera->releasePlugin(), 0);
}

void TestWavelengths::resamplingExplicitList()
{
    QTemporaryDir dir;
    auto camera = boundMake(11, dir, "{}");
    QVERIFY(camera);
    // Set to something other than the default, to show below that an explicit list leaves the
    // algorithm as it was.
    camera->resamplingCount = 1;
    QCOMPARE(camera->setResamplingWavelengths({400.5, 410.0, 433.25}), 0);
    QCOMPARE(camera->resamplingStart, 400.5);
    QCOMPARE(camera->resamplingStop, 433.25);
    // The gaps are 9.5 and 23.25, so no single step describes the list. NaN marks that, and as it
    // is not equal to itself it needs isnan rather than a comparison.
    QVERIFY(std::isnan(camera->resamplingStep));
    QCOMPARE(camera->resamplingCount, 1);
    QCOMPARE(*camera->wavelengths, (QVector<double>{400.5, 410.0, 433.25}));
    // An empty list is refused here, while a grid that comes out empty is accepted in
    // resamplingGrids.
    QCOMPARE(camera->setResamplingWavelengths({}), -1);
    QCOMPARE(camera->releasePlugin(), 0);
}

// The items alternate between pixel and band. The last two columns hold what must be in the output
// lists after the call, also after a failure.
void TestWavelengths::badPixelList_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVector<int>>("pixels");
    QTest::addColumn<QVector<int>>("bands");
    QTest::newRow("one pair with blanks")
        << QStringList{"10", " 20 "} << 0 << QString() << QVector<int>{10} << QVector<int>{20};
    QTest::newRow("empty") << QStringList{} << 0 << QString() << QVector<int>{} << QVector<int>{};
    // An odd number of items is refused as a whole, before the "1" is stored.
    QTest::newRow("odd") << QStringList{"1"} << -1
                         << "Wrong bad pixel list format, should be: pixel1,band1,...,pixelN,bandN" << QVector<int>{}
                         << QVector<int>{};
    // The upper limit is exclusive although the message reads "between 0 and 640": with a width of
    // 640 the last valid pixel is 639.
    QTest::newRow("pixel at width") << QStringList{"640", "5"} << -1
                                    << "Pixel value 640 is out of range, expected between 0 and 640" << QVector<int>{}
                                    << QVector<int>{};
    // Pairs are stored one at a time, once both halves are good: 3 and 7 stay, but 12 is dropped
    // because its band does not parse.
    QTest::newRow("second band bad") << QStringList{"3", "7", "12", "x"} << -1 << "Failed to parse band value \"x\""
                                     << QVector<int>{3} << QVector<int>{7};
    QTest::newRow("band at count") << QStringList{"3", "224"} << -1
                                   << "Band value 224 is out of range, expected between 0 and 224" << QVector<int>{}
                                   << QVector<int>{};
    QTest::newRow("fraction") << QStringList{"1.5", "2"} << -1 << "Failed to parse pixel value \"1.5\""
                              << QVector<int>{} << QVector<int>{};
    // "-1" is a valid integer, so it fails the range check and not the parsing, unlike "1.5"
    // above.
    QTest::newRow("negative") << QStringList{"-1", "2"} << -1
                              << "Pixel value -1 is out of range, expected between 0 and 640" << QVector<int>{}
                              << QVector<int>{};
}

void TestWavelengths::badPixelList()
{
    QFETCH(QStringList, items);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(QVector<int>, pixels);
    QFETCH(QVector<int>, bands);
    VexaAcqHeadwallHyperspec camera;
    // The range checks use these two members, so they must be set before the list is parsed:
    // pixels 0 to 639, bands 0 to 223.
    camera.width = 640;
    camera.bands = 224;
    QVector<int> gotPixels, gotBands;
    QCOMPARE(camera.parseBadPixelList(items, gotPixels, gotBands), result);
    QCOMPARE(gotPixels, pixels);
    QCOMPARE(gotBands, bands);
    if (result != 0)
        QCOMPARE(camera.lastErrorMessage, QStringLiteral("-1: ") + message);
}

// Runs without a GUI application object, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWavelengths)
#include "tst_wavelengths.moc"
