// Recorded ENVI cubes played back through our file-reader plug-in, as line-scan frames and as snapshot cubes.

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaDecompressor.h"
#include "images/VexaSpectralCube.h"
#include "support/FamilyCamera.h"
#include "vexa_paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// The literal is joined to VEXAACQ_PLUGIN_DIR by the preprocessor's string concatenation, so the
// build must define that macro as a quoted string.
const QString player = QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_filereader_player.so");

// A cube of w x l x b samples, value(x, y, b) = 1000 b + 10 y + x, in the given interleave and type.
QString writeCube(const QTemporaryDir &dir, const QString &name, int w, int l, int b, bool bip, bool floats,
                  qint64 dropBytes = 0)
{
    // Samples are appended line by line, and within a line i counts all w * b samples in file
    // order. The band and pixel are recovered from i, so one loop serves both interleaves.
    QByteArray data;
    for (int y = 0; y < l; ++y)
        for (int i = 0; i < w * b; ++i) {
            // With w = 5 and b = 4, sample i = 6 of a BIP line is pixel 6 / 4 = 1 of band 6 % 4 =
            // 2. In a BIL line it is pixel 6 % 5 = 1 of band 6 / 5 = 1.
            const int x = bip ? i / b : i % w;
            const int band = bip ? i % b : i / w;
            const int v = 1000 * band + 10 * y + x;
            if (floats) {
                // The added half is exact in a float and would be lost if playback went through
                // integers, so a byte comparison would show such a conversion.
                const float f = float(v) + 0.5f;
                data.append(reinterpret_cast<const char *>(&f), 4);
            } else {
                // Values must stay below 65536 to survive the cast. The largest in a 5 x 3 x 4
                // cube is 3000 + 20 + 4 = 3024. Bytes go out in the host's order, so the header's
                // byte order of 0 holds on a little-endian host.
                const quint16 u = quint16(v);
                data.append(reinterpret_cast<const char *>(&u), 2);
            }
        }
    // The cut happens after the full cube is built and the header below still states the full
    // size, so a non-zero dropBytes gives a recording shorter than its header promises.
    data.chop(int(dropBytes));
    // Both files close when the function returns, which flushes them before the caller hands the
    // returned header path to the plug-in. Header and data share a base name and differ in the
    // extension.
    QFile raw(dir.filePath(name + ".raw"));
    raw.open(QIODevice::WriteOnly);
    raw.write(data);
    QFile hdr(dir.filePath(name + ".hdr"));
    hdr.open(QIODevice::WriteOnly);
    QString wl;
    // Bands lie 5 nm apart from 500, so four bands read 500, 505, 510, 515. Playback checks the
    // last of them.
    for (int i = 0; i < b; ++i)
        wl += (i ? QStringLiteral(", ") : QString()) + QString::number(500 + 5 * i);
    // In ENVI headers data type 4 is a 32-bit float and 12 an unsigned 16-bit integer; these are
    // not the codes the plug-in's own API answers with.
    hdr.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\ndata type = %4\n"
                             "interleave = %5\nbyte order = 0\nwavelength = {\n %6 }\n")
                  .arg(w)
                  .arg(l)
                  .arg(b)
                  .arg(floats ? 4 : 12)
                  .arg(bip ? "bip" : "bil")
                  .arg(wl)
                  .toLatin1());
    return dir.filePath(name + ".hdr");
}

// A compressed scan's header and block: w x l x b uint16 samples, value(x, y, b) = 1000 b + 10 y + x, where every
// pixel but the first of each line is foreground. The block's mask starts with maskMagic and the block states
// blockLines lines.
QByteArray writeCompressed(const QTemporaryDir &dir, const QString &name, int w, int l, int b, int blockLines,
                           const char *maskMagic)
{
    // Writes the low bytes of v, lowest first, whatever the host's byte order: put(out, 0x0102, 2)
    // appends 02 and then 01.
    const auto put = [](QByteArray &out, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    };
    // Exactly four bytes are copied, so maskMagic must hold at least four characters. Mask and
    // pixels grow in separate buffers because the block states both sizes ahead of them.
    QByteArray mask(maskMagic, 4), pixels;
    put(mask, quint64(w), 2);
    put(mask, quint64(blockLines), 2);
    // Each line of the mask is two runs, a flag byte followed by a 32-bit length: one pixel with
    // flag 0, then w - 1 pixels with flag 1. For w = 5 and three lines the mask takes 8 + 3 * 10 =
    // 38 bytes.
    for (int y = 0; y < blockLines; ++y) {
        mask.append(char(0));
        put(mask, 1, 4);
        mask.append(char(1));
        put(mask, quint64(w - 1), 4);
        // Starts at 1 because the background pixel has no stored samples. The foreground is stored
        // pixel after pixel with its bands together, although the header calls the expanded cube
        // BIL. Three lines of four pixels and four bands give 96 bytes.
        for (int x = 1; x < w; ++x)
            for (int band = 0; band < b; ++band)
                put(pixels, quint64(1000 * band + 10 * y + x), 2);
    }
    QByteArray block("VNZ1\x02\x01", 6);
    put(block, quint64(w), 2);
    put(block, quint64(blockLines), 2);
    put(block, quint64(b), 2);
    // Both sizes are final only now, after the loop above has filled the buffers.
    put(block, quint64(mask.size()), 8);
    put(block, quint64(pixels.size()), 8);
    block += mask + pixels + QByteArray(4, '\0');
    QFile vnz(dir.filePath(name + ".vnz"));
    vnz.open(QIODevice::WriteOnly);
    vnz.write(block);
    QFile hdr(dir.filePath(name + ".hdr"));
    hdr.open(QIODevice::WriteOnly);
    // The header states l lines while the block states blockLines, so a caller can make the two
    // disagree.
    hdr.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\ndata type = 12\n"
                             "interleave = bil\nbyte order = 0\n;VexaCompressedImage = 1\n")
                  .arg(w)
                  .arg(l)
                  .arg(b)
                  .toLatin1());
    // The caller gets the same bytes that went to disk, to feed to the decompressor directly.
    return block;
}

} // namespace

// Each test writes its recordings into a temporary directory, loads the player through a
// FamilyCamera and drives it by commands and API calls. Where playback is expected, the order is
// Set Files, open, initialize, start, then frame by frame into a buffer of the size the plug-in
// states. The joined frames are compared byte for byte with the recording or with an independent
// expansion of it, except in the timing test, which checks only pace. Broken recordings must
// already be refused by Set Files. Slots ending in _data fill the table for the slot of the same
// name, which then runs once per row.
class TestFileReader : public QObject {
    Q_OBJECT
private slots:
    void playsLinesAndCubes_data();
    void playsLinesAndCubes();
    void timedPlayback();
    void regionOfInterestIsTheRecording();
    void refusesBrokenRecordings();
    void playsCubesWrittenByOtherTools();
    void compressedScansAsTheWorkbenchReadsThem_data();
    void compressedScansAsTheWorkbenchReadsThem();
};

// Builds the eight combinations of two interleaves, two sample types and two playback modes, named
// for example "line BIL uint16".
void TestFileReader::playsLinesAndCubes_data()
{
    // Values are streamed into a row in the order the columns are added here, which differs from
    // the nesting order of the loops below.
    QTest::addColumn<bool>("bip");
    QTest::addColumn<bool>("floats");
    QTest::addColumn<bool>("snapshot");
    for (bool snapshot : {false, true})
        for (bool bip : {false, true})
            for (bool floats : {false, true})
                QTest::addRow("%s %s %s", snapshot ? "snapshot" : "line", bip ? "BIP" : "BIL",
                              floats ? "float32" : "uint16")
                    << bip << floats << snapshot;
}

// Line mode plays two cubes of 3 and 2 lines as one sequence of five frames, while snapshot mode
// plays the first cube as a single frame. Both ask for one frame more than was recorded, to see
// playback start over with the frame numbers still rising.
void TestFileReader::playsLinesAndCubes()
{
    QFETCH(bool, bip);
    QFETCH(bool, floats);
    QFETCH(bool, snapshot);
    QTemporaryDir dir;
    const QString a = writeCube(dir, "a", 5, 3, 4, bip, floats);
    const QString b = writeCube(dir, "b", 5, 2, 4, bip, floats);
    FamilyCamera reader(snapshot ? VexaAcqFamily::FileReaderSnapshot : VexaAcqFamily::FileReader,
                        FamilyCamera::ReleaseForm::FileReader);
    QCOMPARE(reader.loadPlugin(player, dir.path()), 0);
    const VexaAcqPluginApi &api = *reader.pluginApi;
    void *h = reader.pluginHandle;
    // The switches are passed by address, so each needs a variable of its own.
    bool on = snapshot, off = false;
    QCOMPARE(reader.command("filereader:Set Camera.Snapshot", &on), 0);
    // Without pacing the frames come as fast as they can be read. The timing test sends no such
    // command and relies on the plug-in's default.
    QCOMPARE(reader.command("filereader:Set Timed", &off), 0);
    // Several recordings go in one string separated by semicolons. The two cubes share width,
    // bands, type and interleave, so one frame size fits both.
    QByteArray files = (snapshot ? a : a + ";" + b).toLocal8Bit();
    QCOMPARE(reader.command("filereader:Set Files", files.data()), 0);
    QCOMPARE(api.OpenDeviceFn()(h, 0), 0);
    QCOMPARE(api.InitializeAcquisitionFn()(h), 0);
    const int sample = floats ? 4 : 2;
    QCOMPARE(api.GetFrameWidthFn()(h), 5);
    QCOMPARE(api.GetFrameBandsFn()(h), 4);
    QCOMPARE(api.GetFrameHeightFn()(h), snapshot ? 3 : 1);
    QCOMPARE(api.GetFrameSizeFn()(h), 5 * 4 * sample * (snapshot ? 3 : 1));
    // The plug-in's own codes: 1 for uint16 and 2 for float32, then in the next check 1 for BIP
    // and 2 for BIL.
    QCOMPARE(api.GetFrameDataTypeFn()(h, 0), floats ? 2 : 1);
    QCOMPARE(api.GetFrameDataLayoutFn()(h, 0), bip ? 1 : 2);
    double wl = 0;
    QCOMPARE(api.GetFrameWavelengthFn()(h, 3, &wl), 0);
    QCOMPARE(wl, 515.0);

    QFile raw(dir.filePath("a.raw")), rawB(dir.filePath("b.raw"));
    QVERIFY(raw.open(QIODevice::ReadOnly) && rawB.open(QIODevice::ReadOnly));
    // The expectation is the files' bytes in playing order, so playback must change neither
    // interleave nor sample type. In line mode with uint16 that is 120 + 80 = 200 bytes.
    const QByteArray recorded = raw.readAll() + (snapshot ? QByteArray() : rawB.readAll());
    QCOMPARE(api.StartAcquisitionFn()(h), 0);
    QByteArray frame(api.GetFrameSizeFn()(h), '\0');
    QByteArray played;
    const int frames = snapshot ? 2 : 6; // one past the end starts over
    for (int n = 0; n < frames; ++n) {
        // Starting from 99, which no frame here has, shows a call that leaves the index unset. The
        // index does not restart with the recording: the sixth line frame is number 5.
        uint64_t index = 99;
        QCOMPARE(api.GetFrameFn()(h, frame.data(), &index, 10000), 0);
        QCOMPARE(index, uint64_t(n));
        played += frame;
    }
    // The first comparison covers one full pass and the second the extra frame. With 200 recorded
    // bytes, bytes 200 to 239 must repeat the first line.
    QCOMPARE(played.left(recorded.size()), recorded);
    QCOMPARE(played.mid(recorded.size()), recorded.left(frame.size()));
    // The other tests that stream release the plug-in while acquisition is still running; this one
    // stops it first.
    QCOMPARE(api.StopAcquisitionFn()(h), 0);
    QCOMPARE(reader.releasePlugin(), 0);
}

// Checks the lower bound of the pace only, so a slow machine cannot fail it. The cube's 20 lines
// are more than the 11 frames asked for, which keeps the wrap to the start out of the measurement.
void TestFileReader::timedPlayback()
{
    QTemporaryDir dir;
    QByteArray files = writeCube(dir, "a", 4, 20, 2, false, false).toLocal8Bit();
    FamilyCamera reader(VexaAcqFamily::FileReader, FamilyCamera::ReleaseForm::FileReader);
    QCOMPARE(reader.loadPlugin(player, dir.path()), 0);
    QCOMPARE(reader.command("filereader:Set Files", files.data()), 0);
    const VexaAcqPluginApi &api = *reader.pluginApi;
    void *h = reader.pluginHandle;
    // The rate is accepted before the device is opened.
    QCOMPARE(api.SetFrameRateFn()(h, 100.0), 0);
    QCOMPARE(api.OpenDeviceFn()(h, 0), 0);
    QCOMPARE(api.InitializeAcquisitionFn()(h), 0);
    QCOMPARE(api.StartAcquisitionFn()(h), 0);
    QByteArray frame(api.GetFrameSizeFn()(h), '\0');
    QElapsedTimer clock;
    clock.start();
    uint64_t index = 0;
    for (int n = 0; n < 11; ++n)
        QCOMPARE(api.GetFrameFn()(h, frame.data(), &index, 1000), 0);
    // At 100 frames per second, eleven frames span ten intervals of 10 ms even if the first comes
    // at once, about 100 ms in all. The bound of 95 leaves 5 ms of slack.
    QVERIFY2(clock.elapsed() >= 95, qPrintable(QString::number(clock.elapsed())));
    // A rate of zero is refused with -12, even while frames are being played.
    QCOMPARE(api.SetFrameRateFn()(h, 0.0), -12);
    QCOMPARE(reader.releasePlugin(), 0);
}

// The region of interest can be queried and set like a camera's, but is fixed to the recording's 4
// pixels by 2 bands.
void TestFileReader::regionOfInterestIsTheRecording()
{
    QTemporaryDir dir;
    QByteArray files = writeCube(dir, "a", 4, 20, 2, false, false).toLocal8Bit();
    FamilyCamera reader(VexaAcqFamily::FileReader, FamilyCamera::ReleaseForm::FileReader);
    QCOMPARE(reader.loadPlugin(player, dir.path()), 0);
    // These commands exchange two or three integers, while the reader's own command helper is used
    // here with a single argument, so the plug-in function is called directly. Commands with two
    // values leave c null.
    auto command = [&reader](const char *text, int *a, int *b, int *c = nullptr) {
        return reader.pluginApi->ExecuteCommandFn()(reader.pluginHandle, text, a, b, c);
    };
    // Nine is no expected answer, so a query that writes nothing would show.
    int a = 9, b = 9, c = 9;
    // Before any recording is set there is no size to report, and the query fails with -17.
    QCOMPARE(command("filereader:Get ROI.Size", &a, &b), -17);
    QCOMPARE(reader.command("filereader:Set Files", files.data()), 0);
    QCOMPARE(command("filereader:Get ROI.SpatialRequirements", &a, &b, &c), 0);
    // All three numbers equal the 4 pixels here and the 2 bands below, so no smaller window is
    // offered.
    QCOMPARE(QVector<int>({a, b, c}), QVector<int>({4, 4, 4}));
    QCOMPARE(command("filereader:Get ROI.SpectralRequirements", &a, &b, &c), 0);
    QCOMPARE(QVector<int>({a, b, c}), QVector<int>({2, 2, 2}));
    QCOMPARE(command("filereader:Get ROI.Size", &a, &b), 0);
    QCOMPARE(QVector<int>({a, b}), QVector<int>({4, 2}));
    QCOMPARE(command("filereader:Get ROI.Origin", &a, &b), 0);
    QCOMPARE(QVector<int>({a, b}), QVector<int>({0, 0}));
    // The whole recording is accepted, as the camera objects set a window (origin unset first); nothing else.
    a = b = -1;
    QCOMPARE(command("filereader:Set ROI.Origin", &a, &b), 0);
    a = 4;
    b = 2;
    QCOMPARE(command("filereader:Set ROI.Size", &a, &b), 0);
    // Half the bands, a window of 4 x 1, is refused.
    b = 1;
    QCOMPARE(command("filereader:Set ROI.Size", &a, &b), -17);
    // An offset of one band is refused too, though the pixel origin is 0.
    a = 0;
    b = 1;
    QCOMPARE(command("filereader:Set ROI.Origin", &a, &b), -17);
    QCOMPARE(reader.releasePlugin(), 0);
}

// A data file that is too short, a file without the ENVI first line and a header with overflowing
// sizes each make Set Files answer -14. Afterwards the device still opens, but initializing fails.
void TestFileReader::refusesBrokenRecordings()
{
    QTemporaryDir dir;
    // The cube needs 5 * 3 * 4 * 2 = 120 bytes and the file gets 119, so a single missing byte
    // must be enough for refusal.
    const QByteArray truncated = writeCube(dir, "short", 5, 3, 4, false, false, 1).toLocal8Bit();
    QFile junk(dir.filePath("junk.hdr"));
    junk.open(QIODevice::WriteOnly);
    junk.write("not a header\nsamples = 5\n");
    // The QFile object lives until the test ends, so it is closed by hand to get its buffered text
    // to disk before the plug-in reads it.
    junk.close();
    FamilyCamera reader(VexaAcqFamily::FileReader, FamilyCamera::ReleaseForm::FileReader);
    QCOMPARE(reader.loadPlugin(player, dir.path()), 0);
    // The helper takes a non-const pointer, hence the cast.
    QCOMPARE(reader.command("filereader:Set Files", const_cast<char *>(truncated.constData())), -14);
    // Only the end of the message is compared, which leaves the text before it free.
    QVERIFY(QString::fromLatin1(reader.pluginApi->GetErrorMsgFn()(reader.pluginHandle))
                .endsWith(QLatin1String("holds fewer samples than its header says")));
    QByteArray junkName = junk.fileName().toLocal8Bit();
    QCOMPARE(reader.command("filereader:Set Files", junkName.data()), -14);
    // Sizes whose product (2^65 bytes) wraps to nothing in 64 bits, over a data file of a few bytes.
    QFile huge(dir.filePath("huge.hdr"));
    huge.open(QIODevice::WriteOnly);
    // The factors are 2^24 samples, 2^24 lines, 2^16 bands and 2 bytes. Each fits a 32-bit
    // integer, so only the product goes wrong: wrapped to 0, it would make the four-byte data file
    // look long enough.
    huge.write("ENVI\nsamples = 16777216\nlines = 16777216\nbands = 65536\ndata type = 12\ninterleave = bil\n");
    huge.close();
    QFile hugeData(dir.filePath("huge.raw"));
    hugeData.open(QIODevice::WriteOnly);
    hugeData.write("abcd");
    hugeData.close();
    QByteArray hugeName = huge.fileName().toLocal8Bit();
    QCOMPARE(reader.command("filereader:Set Files", hugeName.data()), -14);
    QCOMPARE(reader.pluginApi->OpenDeviceFn()(reader.pluginHandle, 0), 0);
    QCOMPARE(reader.pluginApi->InitializeAcquisitionFn()(reader.pluginHandle), -4); // nothing to play
    QCOMPARE(reader.releasePlugin(), 0);
}

// A Python script writes the cubes together with a geometry file and the expected frame bytes, so
// the expectation does not come from this test's own writer.
void TestFileReader::playsCubesWrittenByOtherTools()
{
    QTemporaryDir dir;
    QProcess python;
    // VEXA_PYTHON selects another interpreter, for instance one that has the needed packages.
    python.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
                 {QStringLiteral(VEXA_TEST_DIR "/oracle/filereader_cubes.py"), dir.path()});
    // An interpreter that cannot start or runs past 60 seconds fails the test, whereas a non-zero
    // exit only skips it and shows what the script printed as its error.
    QVERIFY(python.waitForFinished(60000));
    if (python.exitCode() != 0)
        QSKIP(qPrintable(QStringLiteral("GDAL or Spectral Python missing: ") + python.readAllStandardError()));
    for (const QString &name : {QStringLiteral("gdal_bil"), QStringLiteral("spectral_bip"),
                                QStringLiteral("spectral_bil_be"), QStringLiteral("spectral_bip_be")}) {
        // Not named like the cube: a file of the cube's size beside it would make its data file ambiguous.
        QFile geometry(dir.filePath(name + "_geometry")), expected(dir.filePath(name + "_expected"));
        QVERIFY(geometry.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
        // The first line holds samples, lines, bands, data type and layout in that order. The last
        // two are compared directly with the plug-in's answers, so they use its codes and not
        // ENVI's.
        const QStringList g = QString::fromLatin1(geometry.readLine()).simplified().split(' ');
        // Skipping empty parts matters for a cube without wavelengths: splitting an empty string
        // would otherwise give one empty entry, and the list would not count as empty.
        const QStringList wavelengths =
            QString::fromLatin1(geometry.readLine()).simplified().split(' ', Qt::SkipEmptyParts);
        const QByteArray frames = expected.readAll();
        FamilyCamera reader(VexaAcqFamily::FileReader, FamilyCamera::ReleaseForm::FileReader);
        QCOMPARE(reader.loadPlugin(player, dir.path()), 0);
        const VexaAcqPluginApi &api = *reader.pluginApi;
        void *h = reader.pluginHandle;
        bool off = false;
        QCOMPARE(reader.command("filereader:Set Timed", &off), 0);
        QByteArray file = dir.filePath(name + ".hdr").toLocal8Bit();
        QCOMPARE(reader.command("filereader:Set Files", file.data()), 0);
        QCOMPARE(api.OpenDeviceFn()(h, 0), 0);
        QCOMPARE(api.InitializeAcquisitionFn()(h), 0);
        QCOMPARE(api.GetFrameWidthFn()(h), g[0].toInt());
        QCOMPARE(api.GetFrameBandsFn()(h), g[2].toInt());
        QCOMPARE(api.GetFrameDataTypeFn()(h, 0), g[3].toInt());
        QCOMPARE(api.GetFrameDataLayoutFn()(h, 0), g[4].toInt());
        // A cube without wavelengths must make the plug-in say that it has none; the loop below
        // then does nothing.
        QCOMPARE(api.CanReturnWavelengthsFn()(h) != 0, !wavelengths.isEmpty());
        for (int b = 0; b < wavelengths.size(); ++b) {
            double nm = 0;
            QCOMPARE(api.GetFrameWavelengthFn()(h, b, &nm), 0);
            // QCOMPARE compares doubles with a small relative tolerance.
            QCOMPARE(nm, wavelengths[b].toDouble());
        }
        QCOMPARE(api.StartAcquisitionFn()(h), 0);
        QByteArray frame(api.GetFrameSizeFn()(h), '\0');
        QByteArray played;
        uint64_t index = 0;
        for (int line = 0; line < g[1].toInt(); ++line) {
            QCOMPARE(api.GetFrameFn()(h, frame.data(), &index, 10000), 0);
            played += frame;
        }
        // Exactly one pass over the g[1] lines is compared, so the wrap to the start plays no
        // part.
        QCOMPARE(played, frames);
        QCOMPARE(reader.releasePlugin(), 0);
    }
}

// An empty refusal marks the row that must play; in the other rows it is the expected end of the
// plug-in's message.
void TestFileReader::compressedScansAsTheWorkbenchReadsThem_data()
{
    QTest::addColumn<int>("blockLines");
    QTest::addColumn<QByteArray>("maskMagic");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("plays") << 3 << QByteArray("MSK1") << QString();
    QTest::newRow("mask without its header") << 3 << QByteArray("MSKX") << QStringLiteral("Unknown mask image format");
    // A block of more lines than its header would be expanded past the cube the header sizes.
    QTest::newRow("more lines than the header")
        << 4 << QByteArray("MSK1") << QStringLiteral("is no compressed block of the header's cube");
    // Too few lines are refused as well, so the block must match the header exactly and not merely
    // fit.
    QTest::newRow("fewer lines than the header")
        << 2 << QByteArray("MSK1") << QStringLiteral("is no compressed block of the header's cube");
}

// The plug-in plays what the workbench's decompressor expands for the scan's header, and refuses what it refuses.
void TestFileReader::compressedScansAsTheWorkbenchReadsThem()
{
    QFETCH(int, blockLines);
    QFETCH(QByteArray, maskMagic);
    QFETCH(QString, refusal);
    const int w = 5, l = 3, b = 4;
    QTemporaryDir dir;
    // The block goes both to disk for the plug-in and straight to the decompressor, so the two
    // judge the same bytes.
    const QByteArray block = writeCompressed(dir, "scan", w, l, b, blockLines, maskMagic.constData());
    VexaDecompressor decompressor;
    // The expected size is the header's, not the block's, and is set before decompressing. That is
    // what makes the blocks of 2 and 4 lines fail here.
    decompressor.expectGeometry(w, l, b);
    const int expanded = decompressor.decompress(block.constData(), block.size());

    FamilyCamera reader(VexaAcqFamily::FileReader, FamilyCamera::ReleaseForm::FileReader);
    QCOMPARE(reader.loadPlugin(player, dir.path()), 0);
    const VexaAcqPluginApi &api = *reader.pluginApi;
    void *h = reader.pluginHandle;
    bool off = false;
    QCOMPARE(reader.command("filereader:Set Timed", &off), 0);
    QByteArray file = dir.filePath("scan.hdr").toLocal8Bit();
    const int accepted = reader.command("filereader:Set Files", file.data());
    if (!refusal.isEmpty()) {
        QCOMPARE(accepted, -14);
        const QString message = QString::fromLatin1(api.GetErrorMsgFn()(h));
        QVERIFY2(message.endsWith(refusal), qPrintable(message));
        // The decompressor must refuse the block too, whatever its wording.
        QVERIFY(expanded != 0);
        // Only for the bad mask are both texts compared. The decompressor puts its code in front,
        // while the plug-in's message merely has to end with the same words.
        if (maskMagic != "MSK1")
            QCOMPARE(decompressor.lastErrorMessage, QStringLiteral("-3401: ") + refusal);
        QCOMPARE(reader.releasePlugin(), 0);
        return;
    }
    QCOMPARE(accepted, 0);
    QCOMPARE(expanded, 0);
    QCOMPARE(api.OpenDeviceFn()(h, 0), 0);
    QCOMPARE(api.InitializeAcquisitionFn()(h), 0);
    QCOMPARE(api.StartAcquisitionFn()(h), 0);
    QByteArray frame(api.GetFrameSizeFn()(h), '\0'), played;
    uint64_t index = 0;
    for (int line = 0; line < l; ++line) {
        QCOMPARE(api.GetFrameFn()(h, frame.data(), &index, 10000), 0);
        played += frame;
    }
    // Three frames of 5 * 4 * 2 = 40 bytes make up the 120 bytes of the expanded cube.
    QCOMPARE(played,
             QByteArray(static_cast<const char *>(decompressor.cube->data), int(decompressor.cube->sizeBytes())));
    // Equality alone would also hold if both sides were blank, so one known sample is checked. In
    // BIL the second sample is pixel 1 of band 0, with the value 0 + 0 + 1.
    QCOMPARE(quint16(played[2] | played[3] << 8), quint16(1)); // pixel 1 of band 0 of line 0: foreground
    QCOMPARE(reader.releasePlugin(), 0);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFileReader)
#include "tst_filereader.moc"
