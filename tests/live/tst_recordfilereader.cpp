// The recording panel with the file-reader camera: dark and white references recorded from the played lines, a
// scan recorded to disk, its files opened by GDAL and python3-spectral, and its reflectance as the system's
// own-format reader gives it equal to numpy's on the same files.

#include "acqcontrol/VexaAcqFileReader.h"
#include "acqcontrol/VexaRecorderVantelor.h"
#include "acqcontrol/VexaRecorderVantelorMemory.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/testkit/VexaFilePrompts.h"
#include "images/VexaCompressor.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaDecompressor.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "images/testkit/VexaCubeAgainstFile.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "vexa_paths.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

QString python(const QStringList &arguments, bool *ok)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral(VEXA_TEST_DIR "/oracle/record_scene.py")} + arguments);
    *ok = py.waitForFinished(60000) && py.exitCode() == 0;
    return QString::fromUtf8(py.readAllStandardOutput()) + QString::fromUtf8(py.readAllStandardError());
}

// The lines a file-reader camera initialised with the picked header plays, one frame each; empty when it does not
// initialise.
QByteArray playedLines(const QString &header, int lines)
{
    VexaFilePrompts prompts;
    prompts.files << header;
    VexaAcqFileReader camera;
    camera.prompts = &prompts;
    if (camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_filereader_player.so"), QString()) != 0 ||
        camera.openDevice() != 0 || camera.initializeAcquisition() != 0)
        return QByteArray();
    const VexaAcqPluginApi &api = *camera.pluginApi;
    QByteArray frame(int(camera.frameSize), '\0'), played;
    uint64_t index = 0;
    if (api.StartAcquisitionFn()(camera.pluginHandle) != 0)
        return QByteArray();
    for (int n = 0; n < lines && api.GetFrameFn()(camera.pluginHandle, frame.data(), &index, 1000) == 0; ++n)
        played += frame;
    api.StopAcquisitionFn()(camera.pluginHandle);
    camera.releasePlugin();
    return played;
}

} // namespace

class TestRecordFileReader : public QObject {
    Q_OBJECT

private slots:
    void referencesAndScanToDisk();
};

void TestRecordFileReader::referencesAndScanToDisk()
{
    QTemporaryDir dir;
    bool ok = false;
    QString out = python({QStringLiteral("write"), dir.path()}, &ok);
    QVERIFY2(ok, qPrintable(out));
    qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
    {
        QSettings ini(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("acq_FileReader/timed"), false);
        // The played lines go on from where the last capture stopped: dark, then white, then the scene.
        ini.setValue(QStringLiteral("acq_FileReader/resetOnStart"), false);
    }
    VexaFilePrompts prompts;
    prompts.files << dir.filePath(QStringLiteral("play.hdr"));
    VexaAcqFileReader camera;
    camera.prompts = &prompts;
    QCOMPARE(camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_filereader_player.so"), QString()), 0);
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.initializeAcquisition(), 0);
    camera.refFrameCount = 10;

    VexaRecorderVantelor file;
    VexaRecorderVantelorMemory memory;
    file.layout = memory.layout = camera.frameLayout;
    QCOMPARE(camera.setRecorder(&file), 0);
    VexaRecCorWidget panel;
    QStringList messages;
    connect(&panel, &VexaRecCorWidget::displayMessage, &panel, [&](const QString &m) { messages << m; });
    connect(&panel, &VexaRecCorWidget::startAcquisition, &camera, [&]() { camera.startAcquisition(); });
    connect(&panel, &VexaRecCorWidget::stopAcquisition, &camera, [&]() { camera.stopAcquisition(); });
    panel.setDataDirectory(dir.path());
    panel.setRecorders(&file, &memory);
    panel.setAcquisition(&camera);
    QCOMPARE(camera.correction->kind, int(VexaCorrectionLine));

    panel.findChild<QPushButton *>(QStringLiteral("btDark1"))->click();
    panel.findChild<QPushButton *>(QStringLiteral("btWhite1"))->click();
    QVERIFY2(camera.correction->whiteReference && camera.correction->darkReference, qPrintable(messages.join('\n')));

    panel.findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
    panel.findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
    panel.findChild<VexaSegmentedLineEdit *>(QStringLiteral("edScan"))->setPlainText(QStringLiteral("played"));
    // The loop runs inside the start; the panel's own button stops it after 20 lines.
    int frames = 0;
    connect(&camera, &VexaAcquisition::frameProcessed, &panel, [&]() {
        if (++frames == 20)
            panel.on_btScanSave_clicked();
    });
    panel.on_btScanSave_clicked();
    QVERIFY(!camera.recording);
    QVERIFY2(messages.last().startsWith(QStringLiteral("Saved scan to")), qPrintable(messages.join('\n')));

    out = python({QStringLiteral("check"), dir.path(), QStringLiteral("played")}, &ok);
    QVERIFY2(ok, qPrintable(out));
    // The header writer's version line, then the scan's block (the file reader reports no serial number).
    const QStringList comments({QStringLiteral(";version"), QStringLiteral(";Acquired At"),
                                QStringLiteral(";Exposure (ms)"), QStringLiteral(";Frame Rate (fps)"),
                                QStringLiteral(";VexaImageStreamType")});
    QVERIFY2(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts) == comments, qPrintable(out));

    // The project's reader corrects the scan with the references beside it as numpy does.
    VexaImageVantelor scan(QStringLiteral("played"));
    QCOMPARE(scan.loadMetaData(dir.path()), 0);
    std::unique_ptr<VexaSpectralCube> cube(scan.loadCube(dir.path()));
    QVERIFY(cube);
    QCOMPARE(cube->dataType, int(VexaTypeFloat32));
    QCOMPARE(cube->layout, int(VexaLayoutBIP));
    const float worst = vexaWorstDifferenceToFile(*cube, dir.filePath(QStringLiteral("played_refl.f32")));
    QVERIFY2(worst >= 0.0f && worst < 1e-6f, qPrintable(QString::number(worst)));
    camera.releasePlugin();

    // Picked by its header in the camera's own dialog, the scan plays back line by line as it was recorded.
    QFile vnf(dir.filePath(QStringLiteral("played.vnf")));
    QVERIFY(vnf.open(QIODevice::ReadOnly));
    const QByteArray recorded = vnf.readAll();
    QCOMPARE(playedLines(dir.filePath(QStringLiteral("played.hdr")), 20), recorded);

    // Saved compressed, the same scan plays as the project's reader expands it: 0 outside the mask.
    VexaSpectralCube raw;
    QCOMPARE(
        raw.loadEnvi(dir.filePath(QStringLiteral("played")), QStringLiteral(".hdr"), QStringLiteral(".vnf"), false), 0);
    QImage mask(raw.width, raw.lines, QImage::Format_Indexed8);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < raw.lines; ++y)
        for (int x = 0; x < raw.width; ++x)
            mask.scanLine(y)[x] = uchar((x + y) % 3 != 0);
    VexaCompressor compressor;
    qint64 bytes = 0;
    QVERIFY(compressor.setCube(&raw) == 0 && compressor.setMask(&mask) == 0 &&
            compressor.compressedSizeBytes(&bytes) == 0);
    QByteArray block(int(bytes), '\0');
    QCOMPARE(compressor.compress(block.data(), bytes), 0);
    QFile vnz(dir.filePath(QStringLiteral("pressed.vnz")));
    QVERIFY(vnz.open(QIODevice::WriteOnly) && vnz.write(block) == bytes);
    vnz.close();
    QFile header(dir.filePath(QStringLiteral("played.hdr"))), pressed(dir.filePath(QStringLiteral("pressed.hdr")));
    QVERIFY(header.open(QIODevice::ReadOnly) && pressed.open(QIODevice::WriteOnly));
    QByteArray text = header.readAll();
    text.insert(text.indexOf("wavelength"), QByteArrayLiteral(";VexaCompressedImage = 1\n"));
    QVERIFY(pressed.write(text) == text.size());
    pressed.close();
    VexaDecompressor decompressor;
    QCOMPARE(decompressor.decompress(block.constData(), bytes), 0);
    const QByteArray expanded(static_cast<const char *>(decompressor.cube->data), int(decompressor.cube->sizeBytes()));
    QVERIFY(expanded != recorded);
    QCOMPARE(playedLines(dir.filePath(QStringLiteral("pressed.hdr")), 20), expanded);
}

QTEST_MAIN(TestRecordFileReader)
#include "tst_recordfilereader.moc"
