// The Test menu's scan-and-record test through the window, offscreen: the project trains on the scan our
// file-reader camera plays, a simulated stage sweeps twice, and the results and stage files are read back with
// Python's csv module.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaWindow.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "project/VexaProject.h"
#include "stages/VexaStageBaseSerial.h"
#include "stages/testkit/SerialFake.h"
#include "stages/ui/VexaStageWidget.h"
#include "support/LiveCameraHome.h"
#include "support/LiveScanProject.h"
#include "vexa_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// Runs the script to its end before returning. A run over 60 seconds or a nonzero exit code sets
// ok to false. Standard error is appended to standard output, so callers can search the text for
// import errors and show it on failure; for a script that prints JSON, stray error text would
// therefore spoil the parse.
QString python(const QStringList &arguments, bool *ok)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), arguments);
    *ok = py.waitForFinished(60000) && py.exitCode() == 0;
    return QString::fromUtf8(py.readAllStandardOutput()) + QString::fromUtf8(py.readAllStandardError());
}

// Answers the next options dialog: two runs from where the stage is, the speed drawn when asked.
void answerOptions(bool randomSpeed, bool saveStage, bool *seen)
{
    // Must be called before the action is triggered: the modal dialog holds up the caller, and
    // this zero timer fires from the event loop that runs meanwhile. The pointer is captured by
    // value, so the bool behind it has to outlive the timer. With no modal dialog up, it stays
    // false and the caller's check fails.
    QTimer::singleShot(0, qApp, [=] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *seen = dialog->windowTitle() == QLatin1String("Scan and record options");
        // The lookups go by object name, so renaming one of these widgets in the dialog has to be
        // followed here.
        dialog->findChild<QSpinBox *>(QStringLiteral("spRuns"))->setValue(2);
        dialog->findChild<QCheckBox *>(QStringLiteral("cbRandomPosition"))->setChecked(false);
        dialog->findChild<QCheckBox *>(QStringLiteral("cbRandomSpeed"))->setChecked(randomSpeed);
        dialog->findChild<QCheckBox *>(QStringLiteral("cbSaveStage"))->setChecked(saveStage);
        dialog->accept();
    });
}

} // namespace

class TestScanRecord : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and again for each data row, so each row
    // prepares the home anew.
    void init() { QVERIFY(m_home.prepare()); }
    // The lister is static and would otherwise carry over into the next row, still naming the port
    // of a simulator that has gone.
    void cleanup() { VexaStageBaseSerial::setPortLister(nullptr); }
    void twoRunsWriteObjectsAndStage_data();
    void twoRunsWriteObjectsAndStage();
    void preconditionsStopBeforeAnything();

private:
    VexaLiveCameraHome m_home;
};

void TestScanRecord::twoRunsWriteObjectsAndStage_data()
{
    // The flags reach the test through QFETCH by these names. Random speed adds two columns to the
    // results, saved stage positions add one file per run, and a full disk ends the test at the
    // error messages.
    QTest::addColumn<bool>("randomSpeed");
    QTest::addColumn<bool>("saveStage");
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("objects as found, stage files") << false << true << false;
    QTest::newRow("random speed, positions after the run") << true << false << false;
    // The results file and the first run's stage file on a disk that takes nothing.
    QTest::newRow("onto a full disk") << false << true << true;
}

void TestScanRecord::twoRunsWriteObjectsAndStage()
{
    QFETCH(bool, randomSpeed);
    QFETCH(bool, saveStage);
    QFETCH(bool, fullDisk);
    const QString folder = m_home.dir->path();
    bool ok = false;
    // The script gets the folder first because the training and the camera's scan.vnf below both
    // use it. The missing module is looked for ahead of the exit status, so that a machine without
    // it skips the test instead of failing it.
    QString out = python({QStringLiteral(VEXA_TEST_DIR "/oracle/live_scan.py"), folder}, &ok);
    if (out.contains(QLatin1String("No module named")))
        QSKIP("GDAL's Python module is missing");
    QVERIFY2(ok, qPrintable(out));

    SerialFake kit;
    QVERIFY(kit.start({}, "\r", QStringLiteral(VEXA_SOURCE_DIR "/tests/stages/testkit/moco_sim.py")));
    const QString port = kit.stagePort();
    // Replaces the port list with the simulator's port alone, so the panel cannot pick up real
    // hardware. The lambda keeps its own copy of the port name.
    VexaStageBaseSerial::setPortLister([port] { return QList<VexaSerialPortEntry>{{"kit", port, "", ""}}; });

    QVERIFY(m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                             QStringLiteral("vexaacq_filereader_player.so")));
    auto window = m_home.window(14, {{QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    // Needed before the scan action, which otherwise stops with the missing classifier and
    // segmenter message that the second test expects.
    QVERIFY(vexaTrainOnLiveScan(*window, folder));
    QVERIFY(project->segmenter);
    m_home.answers.files = QStringList{folder + QStringLiteral("/scan.vnf")};
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    QVERIFY(camera);
    QCOMPARE(camera->setCorrection(project->images.first(), folder), 0);

    VexaRecCorWidget *recording = window->recordingWidget;
    VexaStageWidget *panel = window->stageWidget;
    recording->setDataDirectory(folder);
    // With timestamp and index off, the output names are fixed, and the checks below can look for
    // objects.txt and objects_stage_1.txt.
    recording->findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
    recording->findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
    panel->findChild<QComboBox *>(QStringLiteral("stageCombo"))
        ->setCurrentText(QStringLiteral("Small Scanning Kit (Moco)"));
    QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("connectButton")), Qt::LeftButton);
    // Connecting goes on over the serial line while this macro keeps the event loop running, for
    // up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(panel->isReady(), 20000);
    panel->findChild<QCheckBox *>(QStringLiteral("recordWhiteCheck"))->setChecked(false);
    panel->setWhitePosition(0, 10);
    // The range 10 to 30 comes back three times below: in the Stage block, in the position formula
    // as a length of 20 plus an offset of 10, and in the limits on the recorded positions.
    panel->setScanPosition(10, 30);

    // The frames of each run's recording, as the camera counted them when it stopped.
    QList<int> framesAtStop;
    connect(camera, &VexaAcquisition::acquisitionStopped, this, [&] { framesAtStop << camera->frameCounter; });
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QList<int> runStops;
    // Notes how many acquisitions had stopped when each marker appeared. Run r's recording is the
    // last stop before the marker that follows it, hence the index runStops.at(r) - 1. If one stop
    // came before Run 1 and each run added one, the list would be 1, 2, 3, and run 1 would read
    // framesAtStop.at(1).
    connect(window->workbench(), &VexaWorkbench::messageDisplayed, this, [&](const QString &text) {
        if (text.startsWith(QLatin1String("Run ")) || text.startsWith(QLatin1String("Results are in ")))
            runStops << framesAtStop.size();
    });
    // Read before the scan, because the Stage block is expected to name the speed chosen here even
    // when the runs draw their own.
    const int chosenSpeed = panel->selectedSpeed();
    // /dev/full opens normally but fails each write with no space left, so the errors arise while
    // writing. The second run's stage file is left unlinked to show that one failed file does not
    // stop the next.
    if (fullDisk)
        for (const QString &name : {QStringLiteral("objects.txt"), QStringLiteral("objects_stage_1.txt")})
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), folder + QLatin1Char('/') + name));
    bool seen = false;
    answerOptions(randomSpeed, saveStage, &seen);
    // Returns only after both runs are over, which is why the messages can be checked straight
    // away without waiting.
    QVERIFY(trigger(*window, "actionTestScanRecord"));
    QVERIFY(seen);
    QStringList shown;
    for (const QList<QVariant> &m : messages)
        shown << m.at(0).toString();
    QVERIFY2(shown.contains(QStringLiteral("Run 1")) && shown.contains(QStringLiteral("Run 2")),
             qPrintable(shown.join('\n')));
    if (fullDisk) {
        const QString red = QStringLiteral("<font color=\"red\"><b>%1</b></font>");
        QVERIFY(!shown.contains(QStringLiteral("Results are in %1/objects.txt").arg(folder)));
        // The order matters: the stage file's error comes before the one for the results, and
        // nothing follows them.
        QCOMPARE(shown.mid(shown.size() - 2),
                 (QStringList{red.arg(QStringLiteral("Stage positions are incomplete: Cannot write "
                                                     "'%1/objects_stage_1.txt': No space left on device")
                                          .arg(folder)),
                              red.arg(QStringLiteral("Results are incomplete: Cannot write '%1/objects.txt': No "
                                                     "space left on device")
                                          .arg(folder))}));
        // The second run's stage file had room.
        QVERIFY(QFileInfo(folder + QStringLiteral("/objects_stage_2.txt")).size() > 0);
        // The linked files hold nothing to read back, so this row ends here.
        return;
    }
    QCOMPARE(shown.last(), QStringLiteral("Results are in %1/objects.txt").arg(folder));
    // One marker for each of the two runs and one for the results; the frame lookup below relies
    // on all three.
    QCOMPARE(runStops.size(), 3);
    // Scans were not to be kept: nothing recorded on disk, not added to the project, the dry run over.
    QVERIFY(QDir(folder).entryList({QStringLiteral("objects*.hdr")}).isEmpty());
    QVERIFY(!recording->findChild<QCheckBox *>(QStringLiteral("cbScanAddToProject"))->isChecked());
    QCOMPARE(camera->displayInterval, 10);

    out = python({QStringLiteral(VEXA_TEST_DIR "/oracle/scan_record.py"), folder, QStringLiteral("objects")}, &ok);
    QVERIFY2(ok, qPrintable(out));
    const QJsonObject read = QJsonDocument::fromJson(out.toUtf8()).object();
    const QJsonObject blocks = read.value(QStringLiteral("blocks")).toObject();
    QCOMPARE(blocks.value("Stage").toObject().value("Scan start").toString(), QStringLiteral("10"));
    QCOMPARE(blocks.value("Stage").toObject().value("Scan end").toString(), QStringLiteral("30"));
    QCOMPARE(blocks.value("Stage").toObject().value("Speed").toString(), QString::number(chosenSpeed));
    // Compares the whole object, so an added or missing parameter fails too. The values are
    // strings, as read from the text file.
    QCOMPARE(blocks.value("Parameters").toObject(), (QJsonObject{{"Runs", "2"},
                                                                 {"Randomize position", "0"},
                                                                 {"Randomize speed", randomSpeed ? "1" : "0"},
                                                                 {"Update frequency", "10"}}));
    QVERIFY(blocks.value("Camera").toObject().contains("Exposure"));
    QStringList columns{"Run", "Object", "Class", "Frame", "X", "Y", "W", "H"};
    if (randomSpeed)
        columns << "Stage Speed"
                << "Position";
    QCOMPARE(read.value("columns").toVariant().toStringList(), columns);

    const QJsonArray rows = read.value("rows").toArray();
    QMap<int, int> perRun;
    for (const QJsonValue &value : rows) {
        const QStringList row = value.toVariant().toStringList();
        QCOMPARE(row.size(), columns.size());
        const int run = row.at(0).toInt();
        QVERIFY(run == 1 || run == 2);
        ++perRun[run];
        // Frames count from the start of the run's own recording.
        const int frames = framesAtStop.at(runStops.at(run) - 1);
        QVERIFY2(row.at(3).toInt() >= 0 && row.at(3).toInt() <= frames, qPrintable(row.join(' ')));
        if (randomSpeed) {
            // y / N x (end - start) + start, in the camera's single precision, written with six digits.
            const double position = double(float(row.at(5).toInt()) / float(frames) * 20.0f + 10.0f);
            // For example, Y = 50 in a recording of 100 frames gives 0.5 x 20 + 10 = 20, written
            // as "20".
            QCOMPARE(row.at(9), QString::number(position, 'g', 6));
            // The speed the stage last reported once the run was over.
            if (run == 2)
                QCOMPARE(row.at(8), QString::number(panel->speed()));
        }
    }
    // Without this, a run that found no objects would pass, since the loop above checks only the
    // rows that exist.
    QVERIFY2(perRun.value(1) > 0 && perRun.value(2) > 0, qPrintable(out));

    const QJsonObject stage = read.value("stage").toObject();
    if (!saveStage) {
        QVERIFY(stage.isEmpty());
        return;
    }
    QCOMPARE(stage.keys(), (QStringList{"1", "2"}));
    for (const QString &run : stage.keys()) {
        const QJsonObject file = stage.value(run).toObject();
        QCOMPARE(file.value("columns").toVariant().toStringList(), (QStringList{"Frame", "Position", "Speed"}));
        const QJsonArray lines = file.value("rows").toArray();
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().toVariant().toStringList().at(0).toInt() <= 1);
        int previous = -1;
        for (const QJsonValue &line : lines) {
            const QStringList cells = line.toVariant().toStringList();
            // Equal frame numbers are allowed, as several positions may be read during one frame.
            // Starting from -1 lets frame 0 pass.
            QVERIFY(cells.at(0).toInt() >= previous);
            previous = cells.at(0).toInt();
            // Leaves 5 units of margin on either side of the 10 to 30 scan range.
            QVERIFY2(cells.at(1).toInt() >= 5 && cells.at(1).toInt() <= 35, qPrintable(cells.join(' ')));
        }
    }
}

// Triggers the action first without a camera, then with one but nothing trained. No answer to the
// options dialog is queued, so each refusal has to come before that dialog would open.
void TestScanRecord::preconditionsStopBeforeAnything()
{
    QVERIFY(m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                             QStringLiteral("vexaacq_filereader_player.so")));
    auto window = m_home.window(14, {});
    QVERIFY(window);
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    // Gives an empty string when nothing was shown, so the comparison fails with a readable
    // message instead of reading from an empty list.
    auto last = [&] { return messages.isEmpty() ? QString() : messages.last().at(0).toString(); };
    QVERIFY(trigger(*window, "actionTestScanRecord"));
    QCOMPARE(last(), QStringLiteral("<font color=\"red\"><b>No camera</b></font>"));
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QVERIFY(trigger(*window, "actionTestScanRecord"));
    QCOMPARE(last(), QStringLiteral("Missing classifier and segmenter"));
    QVERIFY(!QFile::exists(m_home.dir->filePath(QStringLiteral("objects.txt"))));
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestScanRecord)
#include "tst_scanrecord.moc"
