// The recording panel with a camera stand-in: its action rule over camera, correction and recording state, the
// recording settings read back by Python, scan names, and recordings to disk and into memory with the trimming and
// stop rules around the objects found.

#include "acqcontrol/VexaRecorderVantelor.h"
#include "acqcontrol/VexaRecorderVantelorMemory.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanName.h"
#include "live/VexaSegmentedLineEdit.h"
#include "vexa_paths.h"
#include "views/ui/VexaSizeWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// A line-scan (or snapshot) camera without a plug-in: exposure and frame rate as set, references of fixed
// values, and a stop that ends the recording as the real loops do.
class StandInCamera : public VexaAcquisition {
public:
    // The sizes are kept tiny so that byte counts can be worked out by hand: a line-scan frame is
    // 8 samples x 3 bands = 24 samples of 16 bits, or 48 bytes, and a snapshot of 4 lines is 192
    // bytes. Several tests compare against these numbers.
    StandInCamera(bool snapshot = false)
    {
        // These members belong to the base class, so they are assigned in the body; an initializer
        // list could not name them.
        isSnapshot = snapshot;
        width = 8;
        bands = 3;
        height = snapshot ? 4 : 1;
        initialized = true;
        wavelengths = new QVector<double>{500.0, 600.0, 700.0};
        serialNumber = QStringLiteral("SN42");
        headerComment = QStringLiteral(";Stage Type = test\n");
        if (snapshot) {
            snapshotCube = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIL);
            snapshotCube->width = width;
            snapshotCube->lines = height;
            snapshotCube->bands = bands;
            // The cast makes the product 64 bits wide before it is multiplied out. Here it comes
            // to 8 x 4 x 3 = 96 samples; their values are not set, because the snapshot tests look
            // at sizes and messages only.
            snapshotCube->setData(VexaSpectralCube::allocateSamples(qint64(width) * height * bands, VexaTypeUInt16));
        }
    }
    int getExposure(double *ms) override
    {
        *ms = exposure;
        return 0;
    }
    int getFrameRate(double *fps) override
    {
        *fps = frameRate;
        return 0;
    }
    // Builds a one-line reference of constant samples and hands it to the correction, as a capture
    // would. With failReferences set it returns before touching the correction, so a failed
    // capture leaves the earlier references and their exposures as they were.
    int recordReference(bool white) override
    {
        if (failReferences)
            return fail(-1, QStringLiteral("no light"));
        auto *cube = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIL);
        cube->width = width;
        cube->lines = 1;
        cube->bands = bands;
        cube->setData(VexaSpectralCube::allocateSamples(qint64(width) * bands, VexaTypeUInt16));
        auto *v = static_cast<uint16_t *>(cube->data);
        for (int i = 0; i < width * bands; ++i)
            v[i] = white ? 3000 : 200;
        // The exposure is stored next to the cube it belongs to: the conditional in brackets
        // yields the member itself, so the assignment lands in the white or the dark exposure. The
        // panel's exposure labels are tested against this value.
        white ? correction->setWhiteReference(cube) : correction->setDarkReference(cube);
        (white ? correction->whiteExposureMs : correction->darkExposureMs) = exposure;
        return 0;
    }
    // Takes an existing cube as reference instead of capturing one. The correction gets a clone,
    // so the cube passed in, which may be the camera's own snapshot, stays separate from the one
    // the correction holds.
    int setReference(VexaSpectralCube *cube, bool white) override
    {
        if (!cube)
            return fail(-1, QStringLiteral("no snapshot"));
        auto *copy = cube->clone();
        white ? correction->setWhiteReference(copy) : correction->setDarkReference(copy);
        return 0;
    }
    // Both flags are cleared before the signal goes out, so a slot that reads them during the
    // emission already sees a stopped camera.
    void stopAcquisition() override
    {
        acquiring = false;
        recording = false;
        emit acquisitionStopped();
    }
    // One frame of the loop: the recorder takes it while recording, then the panel hears of it.
    void frame(uint16_t value)
    {
        // One sample value fills the whole frame, so a test can later tell from a single sample
        // which frame it is looking at. The buffer lives only until this method returns, so the
        // recorder has to be done with the pointer by then.
        std::vector<uint16_t> samples(size_t(width) * bands, value);
        if (recording && recorder)
            recorder->writeFrame(samples.data());
        // Emitted after the write, so that whatever the panel decides on this signal, such as
        // stopping after an object, already includes the current frame. The connection runs in the
        // same thread, so a stop has taken effect when frame() returns, and the callers' loops
        // rely on that.
        emit frameProcessed();
    }
    bool failReferences = false;
};

struct Rig {
    explicit Rig(bool snapshot = false) : camera(snapshot)
    {
        // Both recorders use the layout of the camera's cubes, so a frame's 24 samples lie
        // together and frame n starts at sample n x 24. The checks on the trimmed cube index it
        // that way.
        file.layout = memory.layout = VexaLayoutBIL;
        panel.setDataDirectory(dir.path());
        panel.setRecorders(&file, &memory);
        // These two connections stand for the window that would normally sit between panel and
        // camera. Starting merely sets a flag: no loop runs, and frames arrive only when a test
        // calls frame().
        QObject::connect(&panel, &VexaRecCorWidget::stopAcquisition, &camera, &StandInCamera::stopAcquisition);
        QObject::connect(&panel, &VexaRecCorWidget::startAcquisition, &camera, [this]() { camera.acquiring = true; });
        // Connected before the camera is set, so messages the panel sends while taking it over are
        // collected too. The tests mostly read the last entry.
        QObject::connect(&panel, &VexaRecCorWidget::displayMessage, &panel,
                         [this](const QString &m) { messages << m; });
        // The disk recorder is the starting point; switching the panel to scan mode is expected to
        // replace it with the memory recorder, which the trimming test checks.
        camera.setRecorder(&file);
        panel.setAcquisition(&camera);
    }
    // Finds a control by object name and type. findChild returns null when either does not match,
    // and the callers use the result at once, so a control renamed in the panel has to be renamed
    // here as well.
    template <class T> T *w(const char *name) { return panel.findChild<T *>(QString::fromLatin1(name)); }
    void name(const QString &text) { w<VexaSegmentedLineEdit>("edScan")->setPlainText(text); }
    // Presses the real buttons, so the panel's own slots run and its labels, signals and tab
    // states follow, which setting the references on the correction directly would not guarantee.
    void references()
    {
        w<QPushButton>("btWhite1")->click();
        w<QPushButton>("btDark1")->click();
    }

    QTemporaryDir dir;
    StandInCamera camera;
    VexaRecorderVantelor file;
    VexaRecorderVantelorMemory memory;
    VexaRecCorWidget panel;
    QStringList messages;
};

// The control's own state: controls on a disabled tab page read disabled through their page.
bool on(const QWidget *w)
{
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

// Saves a picture of the panel at a fixed size, so pictures from different runs can be laid side
// by side. A QVERIFY that fails here marks the test as failed but returns only from this helper;
// the calling test goes on.
void shoot(QWidget &w, const QString &name)
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    w.resize(616, 550);
    w.show();
    // Names ending in "references" keep the tab the caller has chosen; other pictures show the
    // recording tab at index 1.
    if (!name.endsWith(QLatin1String("references")))
        w.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    QVERIFY(w.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/%1.png").arg(name)));
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name. The test functions build their own Rig for each row, so
// camera and panel state does not carry over; what they share is the settings file in m_settings.
class TestRecCorWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void actionRule_data();
    void actionRule();
    void settingsReadByConfigparser();
    void scanNames_data();
    void scanNames();
    void referencesAndLocation();
    void recordToDisk();
    void memoryTrimmedAroundObjects_data();
    void memoryTrimmedAroundObjects();
    void stopAfterFirstObject_data();
    void stopAfterFirstObject();
    void snapshotToMemory();
    void snapshotOntoAFullDisk();

private:
    QTemporaryDir m_settings;
};

// Qt Test calls this once before the first test. The path has to be in place before any Rig
// exists, so that the panels read and write their settings in the temporary folder and leave the
// user's own file alone.
void TestRecCorWidget::initTestCase()
{
    qApp->setProperty("iniPath", m_settings.filePath(QStringLiteral("vexa.ini")));
}

// Each row gives seven inputs and then eight expected states, in the order of the columns below.
// The values are streamed by position and many are bool, so a swapped pair still compiles and
// shows up only as a failing or wrongly passing row.
void TestRecCorWidget::actionRule_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("withReferences");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("scanMode");
    QTest::addColumn<bool>("referencesBlocked");
    QTest::addColumn<bool>("recordBlocked");
    // Expected: recording tab, btWhite1 enabled and text, cbSaveTo enabled, rbCorPoint enabled, the recording
    // button shown (btScanSave or btScan), its text and enabled state.
    QTest::addColumn<bool>("tab");
    QTest::addColumn<bool>("white1");
    QTest::addColumn<QString>("white1Text");
    QTest::addColumn<bool>("saveTo");
    QTest::addColumn<bool>("point");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("buttonEnabled");

    QTest::newRow("line, unset kind") << false << -1 << false << false << false << false << false << false << true
                                      << "Record" << true << false << "btScanSave"
                                      << "Record" << true;
    // Without a correction there is nothing to capture: the reference button and the save location
    // are off, and the recording tab is open although no references exist.
    QTest::newRow("line, none") << false << 0 << false << false << false << false << false << true << false << "Define"
                                << false << true << "btScanSave"
                                << "Record" << true;
    QTest::newRow("line, point") << false << 1 << false << false << false << false << false << false << true << "Define"
                                 << true << true << "btScanSave"
                                 << "Record" << true;
    QTest::newRow("line, line without references") << false << 2 << false << false << false << false << false << false
                                                   << true << "Record" << true << true << "btScanSave"
                                                   << "Record" << true;
    QTest::newRow("line, line with references") << false << 2 << true << false << false << false << false << true
                                                << true << "Record" << true << true << "btScanSave"
                                                << "Record" << true;
    // While recording, the controls that would change the correction are locked, but the recording
    // button stays enabled because the same button now stops the scan.
    QTest::newRow("line, line, recording") << false << 2 << true << true << false << false << false << true << false
                                           << "Record" << false << false << "btScanSave"
                                           << "Stop" << true;
    // Blocking the references locks the reference button and the choice of kind, but leaves the
    // save location and the recording button usable. The next row is the counterpart: blocking the
    // recording turns off the recording button alone.
    QTest::newRow("line, line, references blocked") << false << 2 << true << false << false << true << false << true
                                                    << false << "Record" << true << false << "btScanSave"
                                                    << "Record" << true;
    QTest::newRow("line, line, record blocked") << false << 2 << true << false << false << false << true << true << true
                                                << "Record" << true << true << "btScanSave"
                                                << "Record" << false;
    QTest::newRow("line, memory mode, nothing held")
        << false << 2 << true << false << true << false << false << true << true << "Record" << true << true << "btScan"
        << "Scan" << true;
    QTest::newRow("line, memory mode, recording") << false << 2 << true << true << true << false << false << true
                                                  << false << "Record" << false << false << "btScan"
                                                  << "Stop" << true;
    QTest::newRow("line, memory mode, record blocked")
        << false << 2 << true << false << true << false << true << true << true << "Record" << true << true << "btScan"
        << "Scan" << false;
    QTest::newRow("snapshot, area") << true << 3 << true << false << false << false << false << true << true << "Define"
                                    << true << true << "btScanSave"
                                    << "Save" << true;
    QTest::newRow("snapshot, area without references") << true << 3 << false << false << false << false << false
                                                       << false << true << "Define" << true << true << "btScanSave"
                                                       << "Save" << true;
    QTest::newRow("snapshot, point") << true << 1 << true << false << false << false << false << true << true
                                     << "Define" << true << true << "btScanSave"
                                     << "Save" << true;
    QTest::newRow("snapshot, memory mode")
        << true << 3 << true << false << true << false << false << true << true << "Define" << true << true << "btScan"
        << "Scan" << true;
}

// Puts camera, correction and panel directly into the state of the row, lets updateActions() work
// out the controls once, and then compares them with the expected half of the row.
void TestRecCorWidget::actionRule()
{
    QFETCH(bool, snapshot);
    QFETCH(int, kind);
    QFETCH(bool, withReferences);
    QFETCH(bool, recording);
    QFETCH(bool, scanMode);
    QFETCH(bool, referencesBlocked);
    QFETCH(bool, recordBlocked);
    Rig rig(snapshot);
    rig.name(QStringLiteral("leaf_x1"));
    if (withReferences) {
        // The cubes carry a band count equal to the camera's but no samples; for the rule tested
        // here it matters that both references are present.
        auto *white = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIL);
        white->bands = 3;
        auto *dark = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIL);
        dark->bands = 3;
        rig.camera.correction->setWhiteReference(white);
        rig.camera.correction->setDarkReference(dark);
    }
    // The unset kind keeps the controls of the kind before it: here the line correction the binding chose.
    rig.camera.correction->kind = kind;
    // The flag is set by hand, without a recorder being opened, so the "recording" rows test the
    // rule for the controls and nothing of the recording itself.
    rig.camera.recording = recording;
    rig.panel.setScanModeEnabled(scanMode);
    rig.panel.setReferencesBlocked(referencesBlocked);
    rig.panel.setRecordBlocked(recordBlocked);
    rig.panel.updateActions();

    QFETCH(bool, tab);
    QFETCH(bool, white1);
    QFETCH(QString, white1Text);
    QFETCH(bool, saveTo);
    QFETCH(bool, point);
    QFETCH(QString, button);
    QFETCH(QString, buttonText);
    QFETCH(bool, buttonEnabled);
    QCOMPARE(rig.w<QTabWidget>("tabWidget")->isTabEnabled(1), tab);
    QCOMPARE(on(rig.w<QPushButton>("btWhite1")), white1);
    QCOMPARE(rig.w<QPushButton>("btWhite1")->text(), white1Text);
    QCOMPARE(on(rig.w<QComboBox>("cbSaveTo")), saveTo);
    QCOMPARE(on(rig.w<QRadioButton>("rbCorPoint")), point);
    // The temporary byte array lives until the end of this full expression, which is long enough
    // for the lookup by name.
    auto *shown = rig.w<QPushButton>(button.toLatin1().constData());
    // isHidden() asks whether the widget itself was hidden. The rig does not show the panel, so
    // isVisible() would be false here for the right button as well.
    QVERIFY(!shown->isHidden());
    QCOMPARE(shown->text(), buttonText);
    QCOMPARE(on(shown), buttonEnabled);
    // The two modes exclude each other: the button that records to disk is hidden exactly when the
    // memory widget is shown.
    QCOMPARE(rig.w<QPushButton>("btScanSave")->isHidden(), scanMode);
    QCOMPARE(rig.w<QWidget>("widgetMemory")->isHidden(), !scanMode);
    QCOMPARE(rig.w<QRadioButton>("rbCorNonuniform")->text(),
             snapshot ? QStringLiteral("Area (non-uniformity)") : QStringLiteral("Line (non-uniformity)"));
    // Recording needs the references of its kind and a name, except that memory mode names the scan at saving.
    QCOMPARE(rig.panel.referencesDefined(), kind == 0 || (kind > 0 && withReferences));
    // The tag is wrapped in a QByteArray so that the text is compared; comparing two plain C
    // strings would compare addresses.
    if (QByteArray(QTest::currentDataTag()) == "line, line, recording")
        shoot(rig.panel, QStringLiteral("recording_panel_recording"));
    if (QByteArray(QTest::currentDataTag()) == "line, memory mode, nothing held")
        shoot(rig.panel, QStringLiteral("recording_panel_memory"));
    if (QByteArray(QTest::currentDataTag()) == "line, line without references") {
        rig.w<QTabWidget>("tabWidget")->setCurrentIndex(0);
        shoot(rig.panel, QStringLiteral("recording_panel_references"));
    }

    // Without a camera everything is off and the button reads "Save scan".
    rig.panel.setAcquisition(nullptr);
    QCOMPARE(rig.w<QPushButton>("btScanSave")->text(), QStringLiteral("Save scan"));
    QVERIFY(!rig.w<QPushButton>("btScanSave")->isEnabled());
    QVERIFY(!rig.w<QTabWidget>("tabWidget")->isTabEnabled(1));
    QVERIFY(!rig.panel.referencesDefined() && !rig.panel.scanAllowed());
}

// Writes the settings from one panel, reads them with Python's configparser as an independent
// reader, and then loads them into a second panel, so both the file format and the round trip are
// covered.
void TestRecCorWidget::settingsReadByConfigparser()
{
    const QString ini = qApp->property("iniPath").toString();
    {
        Rig rig;
        rig.w<QCheckBox>("cbTimestamp")->setChecked(false);
        rig.w<QSpinBox>("spinMaxFrames")->setValue(1234);
        rig.w<QRadioButton>("rbEndObject")->setChecked(true);
        rig.w<QSpinBox>("spinTrimFrames")->setValue(7);
        rig.w<QCheckBox>("cbTrimScan")->setChecked(true);
        auto *saveTo = rig.w<QComboBox>("cbSaveTo");
        saveTo->setCurrentIndex(saveTo->findText(QStringLiteral("directory-specific")));
        // Qt emits activated() for a choice made by the user, not for setCurrentIndex(), so the
        // slot is invoked by name to act as the user's choice.
        QMetaObject::invokeMethod(&rig.panel, "on_cbSaveTo_activated", Q_ARG(int, saveTo->currentIndex()));
        rig.panel.saveSettings();
    }
    QProcess python;
    // configparser turns option names into lower case unless optionxform is replaced, which would
    // make maxFrames unreadable under its own name. Sorting the keys makes the expected line
    // independent of their order in the file.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser,sys\n"
                                 "c=configparser.ConfigParser(); c.optionxform=str; c.read(sys.argv[1])\n"
                                 "r=c['recording']\n"
                                 "print(' '.join('%s=%s'%(k,r[k]) for k in sorted(r)))\n"),
                  ini});
    // False if Python does not start or does not finish within 20 seconds, so an absent
    // interpreter fails here and not in the comparison of the output.
    QVERIFY(python.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
             QStringLiteral("index=true maxFrames=1234 refLocation=directory-specific stopAt=2 timestamp=false "
                            "trimFrames=7 trimScan=true"));
    // Read back by a new panel; the stage end is written as 1 and read as the stage end.
    Rig again;
    QCOMPARE(again.w<QSpinBox>("spinMaxFrames")->value(), 1234);
    QVERIFY(again.w<QRadioButton>("rbEndObject")->isChecked());
    QVERIFY(!again.w<QCheckBox>("cbTimestamp")->isChecked());
    again.w<QRadioButton>("rbEndStage")->setChecked(true);
    again.panel.saveSettings();
    QSettings read(ini, QSettings::IniFormat);
    QCOMPARE(read.value(QStringLiteral("recording/stopAt")).toInt(), 1);
    // The rigs of the later tests read the same path, so the file is removed; otherwise they would
    // start with settings such as the directory-specific location instead of the defaults they
    // expect.
    QFile::remove(ini);
}

// The name column holds what lastScanName() gives even when the name is refused: the text is put
// together first and judged afterwards, so a refused "a/" is still reported as "a/".
void TestRecCorWidget::scanNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("index");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("name");
    QTest::newRow("index 7") << "leaf" << true << 0 << "leaf_7";
    QTest::newRow("empty") << "" << false << -51001 << "";
    // The blanks are trimmed away and the index alone makes a valid name, so the result is 0. The
    // panel still does not let this be recorded, because the text typed by the user is empty.
    QTest::newRow("empty with the index") << "  " << true << 0 << "_7";
    QTest::newRow("sub-folder") << "a/b" << true << 0 << "a/b_7";
    QTest::newRow("absolute") << "/tmp/b" << false << -51001 << "/tmp/b";
    QTest::newRow("drive letter") << "C:/b" << false << -51001 << "C:/b";
    QTest::newRow("folder only") << "a/" << false << -51001 << "a/";
    QTest::newRow("dot folder") << "a/./b" << false << -51001 << "a/./b";
    QTest::newRow("backslash") << "a\\b" << false << -51001 << "a\\b";
    QTest::newRow("dot") << "." << false << -51001 << ".";
    QTest::newRow("parent") << ".." << false << -51001 << "..";
    QTest::newRow("parent folder") << "a/../../b" << false << -51001 << "a/../../b";
    QTest::newRow("dots inside") << "a..b" << false << -51001 << "a..b";
    QTest::newRow("command separator") << "a!acq stop" << false << -51001 << "a!acq stop";
    QTest::newRow("plain with blanks") << "leaf 3" << false << 0 << "leaf 3";
}

// Checks one text in three places: the name the panel makes from it, whether a press or the
// enabled state of the button lets it be recorded, and the cleaned form used between master and
// workers.
void TestRecCorWidget::scanNames()
{
    QFETCH(QString, text);
    QFETCH(bool, index);
    QFETCH(int, result);
    QFETCH(QString, name);
    Rig rig;
    rig.w<QCheckBox>("cbTimestamp")->setChecked(false);
    rig.w<QCheckBox>("cbIndex")->setChecked(index);
    rig.w<QSpinBox>("spinIndex")->setValue(7);
    rig.name(text);
    QCOMPARE(rig.panel.makeScanName(), result);
    QCOMPARE(rig.panel.lastScanName(), name);
    if (result != 0) {
        // A refused name records nothing and says why.
        rig.camera.correction->kind = VexaCorrectionNone;
        // The slot is called directly because click() does nothing on a disabled button, and the
        // refusal inside the slot is what is tested here.
        rig.panel.on_btScanSave_clicked();
        QVERIFY(!rig.camera.recording);
        QVERIFY(rig.messages.last().startsWith(QStringLiteral("Error: -51001: ")));
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList());
    }
    // Record follows the same check.
    rig.camera.correction->kind = VexaCorrectionNone;
    rig.panel.updateActions();
    // Stricter than the result alone: for "  " with the index the name "_7" is accepted with 0,
    // yet the trimmed text is empty and recording stays off.
    const bool recordable = result == 0 && !text.trimmed().isEmpty();
    QCOMPARE(rig.w<QPushButton>("btScanSave")->isEnabled(), recordable);
    QCOMPARE(rig.panel.scanAllowed(), recordable);
    // What a master sends and a worker takes is cleaned to one plain name; the editor itself keeps one line.
    const QString clean = vexaCleanScanName(text);
    // Holds for each row: either nothing is left, as for the empty text, or the cleaned name
    // passes the validity check and has no folder part, even where the typed name "a/b" was
    // allowed one.
    QVERIFY(clean.isEmpty() || (vexaScanNameIsValid(clean) && !clean.contains(QLatin1Char('/'))));
    QVERIFY(!vexaScanNameIsValid(QStringLiteral("a\nb")));
    // The line break disappears, while the four characters "/../" become three underscores, with
    // the two dots replaced together.
    QCOMPARE(vexaCleanScanName(QStringLiteral("a\nb/../c")), QStringLiteral("ab___c"));
    QCOMPARE(vexaCleanScanName(QStringLiteral(".")), QStringLiteral("_"));
}

void TestRecCorWidget::referencesAndLocation()
{
    Rig rig;
    QSignalSpy white(&rig.panel, &VexaRecCorWidget::whiteReferenceRecorded);
    QSignalSpy cleared(&rig.panel, &VexaRecCorWidget::referencesCleared);
    QCOMPARE(rig.camera.correction->kind, int(VexaCorrectionLine));
    QCOMPARE(rig.camera.correction->referenceLocation, int(VexaReferenceScanSpecific));

    // A failed capture tells, and does not count as recorded.
    rig.camera.failReferences = true;
    rig.w<QPushButton>("btWhite1")->click();
    QVERIFY(rig.messages.last().startsWith(QStringLiteral("Failed to record white reference: ")));
    QCOMPARE(white.count(), 0);
    rig.camera.failReferences = false;
    // Set before the references are taken, because the capture stores the exposure of that moment
    // and the label checks below compare against 10 ms.
    rig.camera.exposure = 10.0;
    rig.references();
    // One and not two: the failed attempt above did not send the signal.
    QCOMPARE(white.count(), 1);
    QVERIFY(rig.w<QLabel>("lbWhiteInfo")->text().startsWith(QStringLiteral("acquired ")));
    QVERIFY(rig.w<QTabWidget>("tabWidget")->isTabEnabled(1));
    // The exposure label is red once the camera's exposure moves by more than rounding to 0.01 ms.
    rig.panel.updateExposureLabels(10.004);
    QCOMPARE(rig.w<QLabel>("lbWhiteExposure")->text(), QStringLiteral("with exposure of 10.00 ms"));
    rig.panel.updateExposureLabels(10.006);
    QCOMPARE(rig.w<QLabel>("lbWhiteExposure")->text(),
             QStringLiteral("with exposure of <b><font color=\"red\">10.00 ms</font></b>"));

    // "directory-specific" chosen by the user is remembered; "embedded in cube" is not for line references.
    auto *saveTo = rig.w<QComboBox>("cbSaveTo");
    saveTo->setCurrentIndex(saveTo->findText(QStringLiteral("directory-specific")));
    QMetaObject::invokeMethod(&rig.panel, "on_cbSaveTo_activated", Q_ARG(int, saveTo->currentIndex()));
    QCOMPARE(rig.camera.correction->referenceLocation, int(VexaReferenceDirectory));
    // The location is first forced to the value that is not allowed, so the checks below show that
    // the slot puts back both the box and the correction, and not merely that nothing had changed.
    rig.camera.correction->referenceLocation = VexaReferenceEmbedded;
    rig.panel.on_cbSaveTo_currentIndexChanged(QStringLiteral("embedded in cube"));
    QCOMPARE(saveTo->currentText(), QStringLiteral("directory-specific"));
    QCOMPARE(rig.camera.correction->referenceLocation, int(VexaReferenceDirectory));

    // Another kind clears both references.
    rig.w<QRadioButton>("rbCorNone")->setChecked(true);
    QVERIFY(!rig.camera.correction->whiteReference && !rig.camera.correction->darkReference);
    QCOMPARE(rig.camera.correction->kind, int(VexaCorrectionNone));
    // At least one, since the switch clears two references and the number of signals sent for that
    // is left open.
    QVERIFY(cleared.count() >= 1);

    // The editor's text reaches the workers, cleaned of what would split their command line.
    QSignalSpy broadcast(&rig.panel, &VexaRecCorWidget::broadcastToWorkers);
    rig.name(QStringLiteral(" plate!acq stop "));
    // The outer blanks are cut and "!", which separates commands, becomes an underscore. The blank
    // inside stays, so the worker receives one command with the name "plate_acq stop".
    QCOMPARE(broadcast.last().at(0).toString(), QStringLiteral("scan name plate_acq stop"));
}

// Follows one scan on disk from the first press to the finished files. The name is "leaf" plus the
// index 3, so every file of the scan starts with "leaf_3".
void TestRecCorWidget::recordToDisk()
{
    Rig rig;
    rig.references();
    rig.w<QCheckBox>("cbTimestamp")->setChecked(false);
    rig.w<QCheckBox>("cbIndex")->setChecked(true);
    rig.w<QSpinBox>("spinIndex")->setValue(3);
    rig.name(QStringLiteral("leaf"));
    QSignalSpy added(&rig.panel, &VexaRecCorWidget::addScanToProject);
    rig.w<QPushButton>("btScanSave")->click();
    QVERIFY(rig.camera.recording);
    QVERIFY(rig.camera.acquiring);
    QCOMPARE(rig.w<QPushButton>("btScanSave")->text(), QStringLiteral("Stop"));
    for (int i = 0; i < 5; ++i)
        rig.camera.frame(uint16_t(1000 + i));
    // Cut off here (the program killed), the folder holds no scan that opens as complete.
    QDir dir(rig.dir.path());
    // Until the recording ends the data sits under a ".part" name and no header exists, which is
    // why loading the metadata fails just below.
    QCOMPARE(dir.entryList(QDir::Files), QStringList{QStringLiteral("leaf_3.vnf.part")});
    VexaImageVantelor unfinished(QStringLiteral("leaf_3"));
    QVERIFY(unfinished.loadMetaData(rig.dir.path()) != 0);

    // The same button now reads "Stop"; this press ends the recording, gives the data its final
    // name and writes the header and the references.
    rig.w<QPushButton>("btScanSave")->click();
    QVERIFY(!rig.camera.recording);
    QCOMPARE(rig.messages.last(),
             QStringLiteral("Saved scan to \"%1.hdr\"").arg(dir.absoluteFilePath(QStringLiteral("leaf_3"))));
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("leaf_3"));
    // The index moves from 3 to 4 after a saved scan, so the next recording gets a name of its
    // own.
    QCOMPARE(rig.w<QSpinBox>("spinIndex")->value(), 4);
    QFile header(dir.filePath(QStringLiteral("leaf_3.hdr")));
    QVERIFY(header.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(header.readAll());
    // The comparison ends right after "Acquired At = " because the time differs from run to run.
    QVERIFY2(text.contains(QStringLiteral(";Camera Serial Number = SN42\n;Acquired At = ")), qPrintable(text));
    // The last of these lines is the camera's headerComment, which is expected to follow the
    // panel's own entries unchanged.
    QVERIFY(text.contains(QStringLiteral(";Exposure (ms) = 4\n;Frame Rate (fps) = 100\n;VexaImageStreamType = Raw\n"
                                         ";Stage Type = test\n")));
    // One line for each of the five frames fed above.
    QVERIFY(text.contains(QStringLiteral("lines = 5")));
    QVERIFY(dir.exists(QStringLiteral("leaf_3_whiteref.hdr")) && dir.exists(QStringLiteral("leaf_3_darkref.vnf")));
}

void TestRecCorWidget::memoryTrimmedAroundObjects_data()
{
    QTest::addColumn<int>("firstObject");
    QTest::addColumn<int>("objectLines");
    QTest::addColumn<int>("firstKept");
    QTest::addColumn<int>("kept");
    QTest::newRow("objects in frames 100 to 120") << 100 << 21 << 80 << 61;
    QTest::newRow("first object in frame 5") << 5 << 3 << 0 << 28;
}

// Records 1000 frames into memory, reports one object on the way and expects the stop to cut the
// scan down to the frames around it. Frame i is filled with the value i, so the samples show which
// frames were kept.
void TestRecCorWidget::memoryTrimmedAroundObjects()
{
    QFETCH(int, firstObject);
    QFETCH(int, objectLines);
    QFETCH(int, firstKept);
    QFETCH(int, kept);
    Rig rig;
    rig.references();
    rig.panel.setScanModeEnabled(true);
    QCOMPARE(rig.camera.recorder, static_cast<VexaRecorder *>(&rig.memory));
    // With the stage end chosen, an object does not stop the recording; it only marks what the
    // trimming has to keep.
    rig.w<QRadioButton>("rbEndStage")->setChecked(true);
    rig.w<QCheckBox>("cbTrimScan")->setChecked(true);
    rig.w<QSpinBox>("spinTrimFrames")->setValue(20);
    rig.w<QCheckBox>("cbTimestamp")->setChecked(false);
    rig.w<QCheckBox>("cbIndex")->setChecked(false);
    QSignalSpy available(&rig.panel, &VexaRecCorWidget::scanInMemoryAvailable);
    rig.w<QPushButton>("btScan")->click();
    QVERIFY(rig.camera.recording);
    for (int i = 0; i < 1000 && rig.camera.recording; ++i) {
        // The object is reported when its last line is reached, before that frame is written: for
        // start 100 and 21 lines that is i = 120. The start and the line count are the fifth and
        // seventh arguments.
        if (i == firstObject + objectLines - 1)
            emit rig.camera.objectFound(1, 1, 50, 2, firstObject, 3, objectLines, QVector<float>());
        rig.camera.frame(uint16_t(i));
    }
    QCOMPARE(rig.memory.framesWritten, 1000);
    // The full scan stops the recording, as the window does on the recorder's signal.
    rig.panel.stopScanDropQueue(QStringLiteral("the maximum amount of frames was reached"));
    QCOMPARE(rig.messages.last(),
             QStringLiteral("<b>Stopped scan because the maximum amount of frames was reached</b>"));
    QCOMPARE(available.count(), 1);
    // framesWritten drops from 1000 to the kept count, so the recorder's counter and the cube's
    // line count agree after trimming.
    QCOMPARE(rig.memory.framesWritten, kept);
    QCOMPARE(rig.memory.scanCube->lines, kept);
    QCOMPARE(static_cast<const uint16_t *>(rig.memory.scanCube->data)[0], uint16_t(firstKept));
    // Frames x 8 samples x 3 bands x 2 bytes: 61 frames give 2928 bytes and 28 frames give 1344.
    QCOMPARE(rig.w<VexaSizeWidget>("sizeWidget")->totalSize(), size_t(kept) * 8 * 3 * 2);
    rig.name(QStringLiteral("trimmed"));
    QVERIFY(rig.panel.scanAllowed());
    shoot(rig.panel, QStringLiteral("recording_panel_scan_in_memory"));

    // Saved under its name, and read again as a cube of the kept frames.
    QSignalSpy broadcast(&rig.panel, &VexaRecCorWidget::broadcastToWorkers);
    rig.w<QPushButton>("btSave")->click();
    QCOMPARE(broadcast.last().at(0).toString(), QStringLiteral("scan save"));
    VexaImageVantelor saved(QStringLiteral("trimmed"));
    QCOMPARE(saved.loadMetaData(rig.dir.path()), 0);
    std::unique_ptr<VexaSpectralCube> cube(saved.loadVantelorCube(rig.dir.path()));
    QVERIFY(cube);
    QCOMPARE(cube->lines, kept);
    QCOMPARE(static_cast<const uint16_t *>(cube->data)[0], uint16_t(firstKept));
    // The first sample of the last kept frame. For 61 kept frames it sits at index 60 x 24 = 1440
    // and has to be 80 + 61 - 1 = 140, which shows that the end was cut at the right frame as well
    // as the start.
    QCOMPARE(static_cast<const uint16_t *>(cube->data)[qint64(kept - 1) * 8 * 3], uint16_t(firstKept + kept - 1));
}

void TestRecCorWidget::stopAfterFirstObject_data()
{
    QTest::addColumn<bool>("trim");
    QTest::addColumn<int>("frames");
    QTest::newRow("without trimming: 20 frames") << false << 20;
    QTest::newRow("with trimming: the trim frames") << true << 7;
}

// Counts how many frames still arrive after an object is found in the "stop at object" mode.
// Frames are fed until the panel stops the camera, with a limit of 200 so that a stop that does
// not come fails the test instead of hanging it.
void TestRecCorWidget::stopAfterFirstObject()
{
    QFETCH(bool, trim);
    QFETCH(int, frames);
    Rig rig;
    rig.references();
    rig.panel.setScanModeEnabled(true);
    rig.w<QRadioButton>("rbEndObject")->setChecked(true);
    rig.w<QCheckBox>("cbTrimScan")->setChecked(trim);
    // Set in both rows, so the row without trimming also shows that this value is ignored there
    // and 20 frames are used instead.
    rig.w<QSpinBox>("spinTrimFrames")->setValue(7);
    rig.w<QPushButton>("btScan")->click();
    int i = 0;
    for (; i < 200 && rig.camera.recording; ++i) {
        if (i == 30)
            emit rig.camera.objectFound(1, 1, 50, 2, 28, 3, 3, QVector<float>());
        rig.camera.frame(uint16_t(i));
    }
    // The object's frame, then the countdown, then the frame at which it reaches 0.
    QCOMPARE(i, 30 + frames + 1);
    QCOMPARE(rig.messages.last(), QStringLiteral("<b>Stopped scan because an object was detected</b>"));
    QVERIFY(rig.camera.stopImmediately);
}

// A snapshot is a single frame, so one press has to do the whole job: the scan is announced as
// available and the recording is over without any call of frame().
void TestRecCorWidget::snapshotToMemory()
{
    Rig rig(true);
    rig.references();
    QCOMPARE(rig.camera.correction->kind, int(VexaCorrectionArea));
    rig.camera.acquisitionType = 7;
    rig.panel.setScanModeEnabled(true);
    QCOMPARE(rig.memory.maxFrames, 1);
    QSignalSpy available(&rig.panel, &VexaRecCorWidget::scanInMemoryAvailable);
    rig.w<QPushButton>("btScan")->click();
    QCOMPARE(available.count(), 1);
    QVERIFY(!rig.camera.recording);
    QCOMPARE(rig.w<VexaSizeWidget>("sizeWidget")->totalSize(), size_t(8 * 4 * 3 * 2));
    // A camera type the panel cannot write says so.
    rig.camera.acquisitionType = 99;
    // Type 99 only has to be a value the panel does not know; the message carries the number so
    // that the user can report it.
    rig.w<QPushButton>("btScan")->click();
    QCOMPARE(rig.messages.last(), QStringLiteral("wrong acquisition type: 99"));
}

// A snapshot the disk refuses leaves nothing open: the press that ends the recording removes the data file and says
// that no frame was recorded, and the next snapshot, with room again, is written.
void TestRecCorWidget::snapshotOntoAFullDisk()
{
    Rig rig(true);
    rig.references();
    rig.camera.acquisitionType = 7;
    rig.w<QCheckBox>("cbTimestamp")->setChecked(false);
    rig.w<QCheckBox>("cbIndex")->setChecked(false);
    rig.name(QStringLiteral("leaf"));
    QDir dir(rig.dir.path());
    const QString part = dir.filePath(QStringLiteral("leaf.vnf.part"));
    // On Linux every write to /dev/full fails with "no space left" although it opens normally. The
    // recorder finds the link under the name of its data file and so meets a full disk without one
    // being filled.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), part));
    QPushButton *save = rig.w<QPushButton>("btScanSave");
    const QString refused =
        QStringLiteral("Recorder error: -6102: Error writing full frame. (No space left on device)");
    save->click();
    QCOMPARE(rig.messages.last(), refused);
    // The failed write does not end the recording by itself, so the next press of the button is a
    // stop and not a new attempt.
    QVERIFY(rig.camera.recording);
    save->click();
    QVERIFY(!rig.camera.recording);
    QCOMPARE(rig.messages.last(), refused + QStringLiteral("; no frame was recorded"));
    QVERIFY(!rig.file.dataFile);
    // Nothing is left of it, the empty data file included.
    QCOMPARE(dir.entryList({QStringLiteral("leaf*")}, QDir::Files | QDir::System), QStringList());
    // The link went with the failed recording, so this press creates an ordinary file and the full
    // 192 bytes of the snapshot can be written.
    save->click();
    QCOMPARE(rig.messages.last(), QStringLiteral("Spectral cube written to 'leaf'"));
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("leaf.vnf"))).size(), qint64(8 * 4 * 3 * 2));
    QVERIFY(dir.exists(QStringLiteral("leaf.hdr")));
}

// Supplies main() with a QApplication, which the widgets need. The generated file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRecCorWidget)
#include "tst_reccorwidget.moc"
