// The stage acceptance-test panel: the test id, the input checks, the run with its dependencies and tries, the
// set-up dialog, and recorded runs whose dump a Python writer made from the format's description.
#include "stages/ui/VexaStageTestDump.h"
#include "stages/ui/VexaStageTestWidget.h"
#include "vexa_paths.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the Python writer and reports whether a dump was written. The arguments go by position
// (folder, version, magic, picture), so an unused one is passed as an empty string and not left
// out. With no magic given the writer uses the one the reader accepts, as the recorded runs show.
bool writeDump(const QString &folder, int version, const QString &magic = QString(), bool picture = false)
{
    QStringList args{QStringLiteral(VEXA_TEST_DIR "/oracle/write_dump.py"), folder, QString::number(version), magic,
                     picture ? QStringLiteral("png") : QString()};
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    // waitForFinished() is also false when the interpreter could not be started, so the exit code
    // is read only after a real end within 30 seconds.
    return py.waitForFinished(30000) && py.exitCode() == 0;
}

// Takes the first argument of each recorded emission, so the spied signal must have one. Comparing
// the whole list checks the number and order of messages as well as their text.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const auto &call : spy)
        out << call.at(0).toString();
    return out;
}

// Fills in every field the input checks ask for. The widgets are found by object name and used
// without a null check, so renaming one in the panel crashes these tests instead of failing a
// comparison.
void fill(VexaStageTestWidget &w, const QString &outputDirectory)
{
    w.findChild<QLineEdit *>(QStringLiteral("outputDirectoryEdit"))->setText(outputDirectory);
    w.findChild<QLineEdit *>(QStringLiteral("initialsEdit"))->setText(QStringLiteral("JD"));
    w.findChild<QSpinBox *>(QStringLiteral("testNumberSpinBox"))->setValue(5);
    w.findChild<QSpinBox *>(QStringLiteral("stageSerialSpinBox"))->setValue(1234);
    w.findChild<QLineEdit *>(QStringLiteral("cameraTypeEdit"))->setText(QStringLiteral("MV.C NIR"));
    // The slash is deliberate: the id also names a folder. "MV.C NIR" and "A/7" become
    // "MVCNIR_A7", without the dot, the blank and the slash.
    w.findChild<QLineEdit *>(QStringLiteral("cameraSerialEdit"))->setText(QStringLiteral("A/7"));
    w.findChild<QLineEdit *>(QStringLiteral("validationFileEdit"))->setText(QStringLiteral("validation.xlsx"));
}

// Builds a step for addStep(). The body returns 0 for a pass and -1 for a failure. The
// dependencies are the values addStep() returned for earlier steps, not step numbers; by default
// there are none, and a failure is not tried again.
VexaStageTestWidget::Step makeStep(int number, const QString &title,
                                   std::function<int(VexaStageTestWidget::Step &)> body, int kind,
                                   const QVector<int> &dependencies = {}, int tries = 1)
{
    VexaStageTestWidget::Step s;
    s.number = number;
    s.title = title;
    s.body = std::move(body);
    s.kind = kind;
    s.dependencies = dependencies;
    s.tries = tries;
    return s;
}

} // namespace

// Slots that need a panel build their own, with its own prompts and temporary folder, so no slot
// depends on what another one left behind.
class TestStageTestWidget : public QObject {
    Q_OBJECT
private slots:
    void tables();
    void inputChecks();
    void runWithDependenciesAndTries();
    void setupDialogSteps();
    void recordedDumps_data();
    void recordedDumps();
    void badDumps_data();
    void badDumps();
};

void TestStageTestWidget::tables()
{
    QCOMPARE(VexaStageTestWidget::testTable().size(), 16);
    // Comparing the vector fixes the order as well as the members: six pairs, the highest pair
    // first and each pair ascending.
    QCOMPARE(VexaStageTestWidget::testTable()[9].steps, (QVector<int>{28, 29, 26, 27, 24, 25, 22, 23, 20, 21, 18, 19}));
    QCOMPARE(VexaStageTestWidget::testTable()[12].steps.size(), 10);
    QCOMPARE(VexaStageTestWidget::tileTable().size(), 10);
    const auto &a6 = VexaStageTestWidget::tileTable().last();
    QVERIFY(a6.label == QLatin1String("A6") && a6.nir && a6.vnir && a6.group == 1);
    QCOMPARE(
        VexaStageTestWidget::testIdFor(5, QStringLiteral("1234"), QStringLiteral("MV.C NIR"), QStringLiteral("A/7")),
        QStringLiteral("SQC5-1234-MVCNIR_A7"));
}

// Works through the refusals of startTesting() in turn. Each start reports one error and ends
// there, so an input has to be supplied before the next check can be reached.
void TestStageTestWidget::inputChecks()
{
    VexaStageTestWidget w;
    QSignalSpy errors(&w, &VexaStageTestWidget::displayError);
    w.findChild<QSpinBox *>(QStringLiteral("testNumberSpinBox"))->setValue(0);
    w.startTesting();
    QCOMPARE(texts(errors), QStringList{QStringLiteral("No output directory provided")});
    QTemporaryDir dir;
    fill(w, dir.path());
    // Clearing one field after fill() makes the camera serial number the only input left to
    // complain about.
    w.findChild<QLineEdit *>(QStringLiteral("cameraSerialEdit"))->clear();
    w.startTesting();
    QCOMPARE(errors.last().at(0).toString(), QStringLiteral("No camera serial number provided"));
    // Fills the serial number in again, so that the missing camera is what stops this start.
    fill(w, dir.path());
    w.startTesting(); // no camera for a run that acquires
    QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Acquisition not initialized"));
    QVERIFY(!w.isRunning());
    // The run's folder exists by the time the camera is refused. value(0) gives an empty string
    // when no folder is found, so the check then fails instead of reading past the list.
    QVERIFY(QDir(dir.path())
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                .value(0)
                .startsWith(QStringLiteral("SQC5-1234-MVCNIR_A7-")));
}

// Test 5.1 runs steps 30 to 39: one fails, the one that depends on it is not run, one that depends only on a
// skipped step runs, and one passes on its third try.
void TestStageTestWidget::runWithDependenciesAndTries()
{
    VexaStageTestWidget w;
    VexaScriptedPrompts prompts;
    w.setPrompts(&prompts);
    QTemporaryDir dir;
    fill(w, dir.path());
    w.findChild<QRadioButton *>(QStringLiteral("test5_1"))->setChecked(true);
    // Has to come before startTesting(); without a camera the start ends with "Acquisition not
    // initialized", as inputChecks() shows.
    w.setCamera(true, 10);
    int triesOf33 = 0;
    // Makes a step body with a fixed result. It sets the error text even when it returns 0, so a
    // label reading "Done" proves that the text is shown for failures only. The result is captured
    // by value because the parameter is gone when the step runs.
    auto body = [&](int result) {
        return [&w, result](VexaStageTestWidget::Step &) {
            w.setErrorText(QStringLiteral("too dark"));
            return result;
        };
    };
    // Number 3 lies outside the chosen test's steps, so this one is never run. Its handle still
    // serves as a dependency below.
    const int skipped =
        w.addStep(makeStep(3, QStringLiteral("Square pixels"), body(0), VexaStageTestWidget::NeedsCamera));
    const int failing = w.addStep(makeStep(30, QStringLiteral("Tile A1"), body(-1), VexaStageTestWidget::NeedsCamera));
    w.addStep(makeStep(31, QStringLiteral("Tile B1"), body(0), VexaStageTestWidget::NeedsCamera, {failing}));
    // A ProcessingOnly step is run in a testing run too; here its label ends as "Done".
    w.addStep(makeStep(32, QStringLiteral("Tile C1"), body(0), VexaStageTestWidget::ProcessingOnly, {skipped}));
    w.addStep(makeStep(
        33, QStringLiteral("Tile D1"),
        [&](VexaStageTestWidget::Step &) {
            w.setErrorText(QStringLiteral("noisy"));
            // Counts 1, 2, 3 give -1, -1, 0: the pass comes on the last of the three tries
            // allowed.
            return ++triesOf33 < 3 ? -1 : 0;
        },
        VexaStageTestWidget::NeedsCamera, {}, 3));
    QSignalSpy messages(&w, &VexaStageTestWidget::displayMessage);
    QSignalSpy camera(&w, &VexaStageTestWidget::switchToCameraMode);
    // Starts at -1 so that the 0 expected later can only come from a real call to move the stage.
    int moved = -1;
    w.moveStage = [&](int target, int, int) { return moved = target; };
    w.stageMaximumSpeed = [] { return 100; };
    w.startTesting();
    QVERIFY(w.isRunning());
    QCOMPARE(camera.count(), 1);
    QCOMPARE(moved, 0);
    // Result labels are named after the step number, not after the step's place in the list.
    auto result = [&](int n) { return w.findChild<QLabel *>(QStringLiteral("step%1Result").arg(n))->text(); };
    QCOMPARE(result(30), QStringLiteral("too dark"));
    QCOMPARE(result(31), QStringLiteral("Cannot start because \"Tile A1\" failed"));
    QCOMPARE(result(32), QStringLiteral("Done"));
    QCOMPARE(result(33), QStringLiteral("Done"));
    QCOMPARE(triesOf33, 3);
    // isHidden() and not isVisible(): the panel is never shown here, so isVisible() would be false
    // for the boxes of steps that ran as well.
    QVERIFY(w.findChild<QGroupBox *>(QStringLiteral("step3Box"))->isHidden());
    const QStringList log = texts(messages);
    // Only failed tries are logged with their number; the third one, which passes, adds no such
    // line.
    QCOMPARE(log.filter(QStringLiteral("Tile D1, try ")),
             (QStringList{QStringLiteral("Tile D1, try 1: noisy"), QStringLiteral("Tile D1, try 2: noisy")}));
    QVERIFY(log.contains(QStringLiteral("Running: Tile A1")));
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("step33Box"))->title(), QStringLiteral("Tile D1"));
    // The entries are places in the order of addStep(): 0 is step 3, 3 is step 32 and 4 is step
    // 33. Place 1 failed and place 2 was blocked by it.
    QCOMPARE(w.passedSteps(), (QVector<int>{0, 3, 4})); // the skipped step counts, the blocked one not

    // Stop leaves the run page; a second start of the same test asks before it overwrites.
    w.startTesting();
    QVERIFY(!w.isRunning());
    // An empty file under the dump's name is enough to stand for an earlier recording in this
    // run's folder.
    QFile marker(QDir(w.outputDirectory()).filePath(QStringLiteral("recording.dat")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    // Answers are queued before the call that asks, because the question is put and answered
    // inside startTesting().
    prompts.answer(int(QMessageBox::No));
    w.startTesting();
    QVERIFY(!w.isRunning());
    QCOMPARE(prompts.questions().last().title, QStringLiteral("Test already exists"));
    // Only the beginning is compared, since the id in the message goes on after the last dash.
    QVERIFY(prompts.questions().last().text.startsWith(QStringLiteral("A test identified as \"SQC5-1234-MVCNIR_A7-")));
}

void TestStageTestWidget::setupDialogSteps()
{
    VexaStageTestWidget w;
    VexaScriptedPrompts prompts;
    w.setPrompts(&prompts);
    QStringList seen;
    // The function plays the user. It reads the labels of the page on show and then clicks OK,
    // which turns from the first page to the second and on the second ends the dialog. Had the
    // first click not turned the page, the first page's texts would appear twice in the list.
    prompts.answerDialog([&](QDialog &dialog) {
        auto *tabs = dialog.findChild<QTabWidget *>();
        auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        for (int i = 0; i < 2; ++i) {
            for (QLabel *l : tabs->currentWidget()->findChildren<QLabel *>())
                seen << l->text();
            ok->click();
        }
        return dialog.result();
    });
    w.showSetupDialog();
    QCOMPARE(seen, (QStringList{QStringLiteral("1. Place the camera at 66 cm"),
                                QStringLiteral("2. Place the lights at 25 cm"),
                                QStringLiteral("1. Place the white reference at far end"),
                                QStringLiteral("2. Place the pattern 1 cm before the white reference"),
                                QStringLiteral("3. Place the tile holder directly before the pattern")}));
}

void TestStageTestWidget::recordedDumps_data()
{
    QTest::addColumn<int>("version");
    for (int v = 1; v <= 4; ++v)
        QTest::newRow(qPrintable(QStringLiteral("version %1").arg(v))) << v;
}

// Each version read; one without the camera (before 3) asks which camera was used, and processing runs the
// processing steps only.
void TestStageTestWidget::recordedDumps()
{
    QFETCH(int, version);
    QTemporaryDir dir;
    // The picture is asked for in version 4 only, and the image size checked below follows from
    // that.
    QVERIFY(writeDump(dir.path(), version, QString(), version == 4));
    VexaStageTestWidget w;
    VexaScriptedPrompts prompts;
    w.setPrompts(&prompts);
    fill(w, dir.path());
    int processed = 0;
    w.addStep(makeStep(
        40, QStringLiteral("Dynamic range"),
        [&](VexaStageTestWidget::Step &) {
            ++processed;
            return 0;
        },
        VexaStageTestWidget::ProcessingOnly));
    w.findChild<QRadioButton *>(QStringLiteral("test4_2"))->setChecked(true);
    QSignalSpy errors(&w, &VexaStageTestWidget::displayError);
    // Answers are taken in the order they are queued: first the dump's folder, then, for versions
    // 1 and 2, the camera.
    prompts.answer(dir.path());
    if (version < 3)
        prompts.answer(QStringLiteral("Headwall MV.C VNIR"));
    w.startProcessing();
    QVERIFY2(errors.isEmpty(), qPrintable(texts(errors).join('\n')));
    const VexaStageTestDump &d = w.dump();
    // The cast is needed because QCOMPARE wants the same type on both sides.
    QCOMPARE(d.version, quint16(version));
    QCOMPARE(d.testNumber, 5);
    QCOMPARE(d.stageSerialNumber, QStringLiteral("1234"));
    QCOMPARE(d.cameraType, QStringLiteral("MV.C NIR"));
    QCOMPARE(d.cameraSerialNumber, QStringLiteral("A/7"));
    QCOMPARE(d.fourthText, QStringLiteral("night shift"));
    // The dump keeps -1 when the file holds no camera type, while the panel takes the type picked
    // in the prompt. Version 2 gives -1 and 9, version 3 gives 10 and 10.
    QCOMPARE(d.cameraTypeId, version >= 3 ? 10 : -1);
    QCOMPARE(w.cameraTypeId(), version >= 3 ? 10 : 9);
    // value() returns a default for an absent key, so 0.0 here, and the invalid QVariant on the
    // next line, stand for entries that older versions do not carry.
    QCOMPARE(d.parameters.value(QStringLiteral("speed")), version >= 3 ? 40.0 : 0.0);
    QCOMPARE(d.values.value(QStringLiteral("runs")), version >= 4 ? QVariant(3) : QVariant());
    QCOMPARE(d.images[0].image.size(), version == 4 ? QSize(3, 2) : QSize(0, 0));
    QCOMPARE(d.images[1].numbers[3], 13);
    QCOMPARE(d.images[1].value, 1.5);
    QCOMPARE(d.levelCount, 7);
    QCOMPARE(d.results[0].value(9), QStringLiteral("speed"));
    QCOMPARE(d.passedSteps, version >= 2 ? (QVector<qint32>{3, 9, 11}) : QVector<qint32>());
    QCOMPARE(w.values().value(QStringLiteral("ProcessingOnly")).toBool(), true);
    QCOMPARE(processed, 1);
    QVERIFY(w.isRunning());
}

// Each row has one defect. The magic row keeps the valid version 4, and versions 0 and 5 lie just
// outside the accepted range of 1 to 4.
void TestStageTestWidget::badDumps_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("magic");
    QTest::addColumn<QString>("error");
    QTest::newRow("magic") << 4 << QStringLiteral("8B6B09CC") << QStringLiteral("Invalid header magic");
    QTest::newRow("version 0") << 0 << QString() << QStringLiteral("Invalid header version");
    QTest::newRow("version 5") << 5 << QString() << QStringLiteral("Invalid header version");
}

void TestStageTestWidget::badDumps()
{
    QFETCH(int, version);
    QFETCH(QString, magic);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(writeDump(dir.path(), version, magic));
    VexaStageTestWidget w;
    VexaScriptedPrompts prompts;
    w.setPrompts(&prompts);
    fill(w, dir.path());
    QSignalSpy errors(&w, &VexaStageTestWidget::displayError);
    prompts.answer(dir.path());
    w.startProcessing();
    QCOMPARE(texts(errors), QStringList{error});
    QVERIFY(!w.isRunning());

    // Cut short anywhere after the header, a dump is refused as truncated.
    QFile file(dir.filePath(QStringLiteral("recording.dat")));
    // The cuts do not depend on the row, so they are tried in one row only. They need a valid
    // dump, so the file with the wrong magic is first written again with the accepted one.
    if (error.contains(QLatin1String("magic"))) {
        QVERIFY(writeDump(dir.path(), 4));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        // The last length lacks a single byte, which shows that the end of the dump is checked
        // too.
        for (int cut : {6, 20, whole.size() / 2, whole.size() - 1}) {
            QBuffer part;
            part.setData(whole.left(cut));
            part.open(QIODevice::ReadOnly);
            VexaStageTestDump d;
            QString why;
            QCOMPARE(readStageTestDump(part, d, &why), -1);
            QCOMPARE(why, QStringLiteral("Truncated dump file"));
        }
    }
    // A missing dump names the file's error.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("recording.dat"))));
    // The first answer was used up by the earlier start, so the folder has to be queued again.
    prompts.answer(dir.path());
    w.startProcessing();
    QVERIFY(errors.last().at(0).toString().startsWith(QStringLiteral("Failed to open dump file: ")));
}

// QTEST_MAIN supplies main() with the QApplication that widgets need. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestStageTestWidget)
#include "tst_stagetestwidget.moc"
