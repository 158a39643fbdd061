// The live road of the README, in its order, in the real window offscreen with our file-reader plug-in playing the
// recorded scan of the live-scan oracle: a new project without a data folder, Initialize with the scan, Start raw,
// the scan added to the project (the data folder chosen on the way), its references set from it, and the belt played
// corrected. The corrected belt must show the scene on the project's display range rather than on the scale of a
// project without images, and the speed the Camera panel shows must be the frames' own, not the time the window
// spent on a dialog or at rest. Screenshots go to build/screenshots.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaWindow.h"
#include "images/VexaCorrection.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "projectui/VexaProjectDialog.h"
#include "support/LiveCameraHome.h"
#include "support/LiveScanProject.h"
#include "support/ProgramMain.h"
#include "vexa_paths.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <qcustomplot.h>
#include <qtadvanceddocking/DockWidget.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Runs the oracle script with the system's python3, which has the packages the install script puts there (a python3
// found first on PATH may lack GDAL and skip the case); the error output when it fails.
QString runPython(const QStringList &arguments)
{
    QProcess python;
    python.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")), arguments);
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString::fromLocal8Bit(python.readAllStandardError()) + python.errorString();
    return QString();
}

// The mean grey level of the rows of a live picture that frames have reached.
double meanOfPlayedRows(const QImage &picture)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *row = picture.constScanLine(y);
        bool played = false;
        for (int x = 0; x < picture.width() && !played; ++x)
            played = row[x] != 0;
        if (!played)
            continue;
        for (int x = 0; x < picture.width(); ++x)
            sum += row[x];
        count += picture.width();
    }
    return count ? sum / count : 0;
}

void saveShot(QWidget &window, const QString &name)
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(window.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/") + name));
}

} // namespace

// window: the shown window of initialisedWindow; the case is skipped without GDAL's Python module and fails without
// the window.
#define VEXA_ROAD_WINDOW(window)                                                                                       \
    QString window##Failure;                                                                                           \
    auto window = initialisedWindow(&window##Failure, cameraType);                                                     \
    if (window##Failure.contains(QLatin1String("No module named")))                                                    \
        QSKIP("GDAL's Python module is missing");                                                                      \
    QVERIFY2(window, qPrintable(window##Failure))

class TestLiveRoad : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readmeRoadShowsTheCorrectedBelt();
    void speedLeavesOutDialogsAndRest();

private:
    // The shown window of a new file-reader project without a data folder, its camera found and initialised on the
    // oracle's scan; null when a step failed (why says which), skipped without GDAL's Python module.
    std::unique_ptr<VexaWindow> initialisedWindow(QString *why, const QString &cameraType);

    VexaLiveCameraHome m_home;
    VexaScriptedPrompts m_prompts;
};

void TestLiveRoad::init()
{
    QVERIFY(m_home.prepare());
    m_prompts = VexaScriptedPrompts();
}

std::unique_ptr<VexaWindow> TestLiveRoad::initialisedWindow(QString *why, const QString &cameraType)
{
    *why = runPython({QStringLiteral(VEXA_TEST_DIR "/oracle/live_scan.py"), m_home.dir->path()});
    if (!why->isEmpty())
        return nullptr;
    if (!m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                          QStringLiteral("vexaacq_filereader_player.so"))) {
        *why = QStringLiteral("no plug-in");
        return nullptr;
    }
    auto window =
        m_home.window(14, {{QStringLiteral("acq_FileReader/timed"), false}, {QStringLiteral("acqImageHeight"), 100}});
    if (!window) {
        *why = QStringLiteral("no window");
        return nullptr;
    }
    window->workbench()->setPrompts(&m_prompts);
    window->workbench()->project()->modified = false;
    // File > New project, camera type "File Reader (Line Scan)" on the "Live acquisition" tab, no data folder: it
    // finds the plug-ins and enables the file reader.
    m_prompts.answerDialog([cameraType](QDialog &d) {
        auto *pages = d.findChild<QTabWidget *>(QStringLiteral("tabProjects"));
        pages->setCurrentWidget(d.findChild<QWidget *>(QStringLiteral("tabAcquisition")));
        auto &dialog = static_cast<VexaProjectDialog &>(d);
        dialog.setAcquisitionType(cameraType);
        dialog.setDataDirectory(QString());
        return int(QDialog::Accepted);
    });
    if (!trigger(*window, "actionFileNewProject") || !m_prompts.allAnswersUsed() ||
        !window->liveActions()->currentAcquisition || !window->workbench()->project()->dataDir.isEmpty()) {
        *why = QStringLiteral("no new project with the file reader and without a data folder");
        return nullptr;
    }
    m_home.answers.files = QStringList{m_home.dir->filePath(QStringLiteral("scan.hdr"))};
    if (!trigger(*window, "actionAcqInitialize") || window->liveActions()->acquisitionState != 1) {
        *why = QStringLiteral("the camera did not initialise");
        return nullptr;
    }
    return window;
}

void TestLiveRoad::readmeRoadShowsTheCorrectedBelt()
{
    const QString cameraType = QStringLiteral("File Reader (Line Scan)");
    VEXA_ROAD_WINDOW(window);
    VexaProject *project = window->workbench()->project();
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    // A project without images: the corrected scale of one.
    QCOMPARE(camera->maxDisplayValue, 2.0f);
    playFrames(*window, 40);

    // Add images to project: the missing data folder is asked for, and the scan right after from there.
    const QString folder = m_home.dir->path();
    m_prompts.answer(folder);
    m_prompts.answer(QStringList{m_home.dir->filePath(QStringLiteral("scan.hdr"))});
    QVERIFY(trigger(*window, "actionFileAddImages"));
    QVERIFY(m_prompts.allAnswersUsed());
    QCOMPARE(project->dataDir, folder);
    QCOMPARE(project->imageNames(), QStringList{QStringLiteral("scan")});

    // Its references from the scan, then the belt corrected.
    auto *recording = window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    QVERIFY(recording);
    recording->findChild<QPushButton *>(QStringLiteral("btSetFromScan"))->click();
    QVERIFY(camera->correction && camera->correction->kind != VexaCorrectionNone);
    action(*window, "actionCameraModeCorrected")->setChecked(true);
    action(*window, "actionAcqApplyCorrection")->setChecked(true);
    playFrames(*window, 80);
    QVERIFY(camera->correctionPrepared && camera->applyCorrection);
    saveShot(*window, QStringLiteral("liveroad_corrected_belt.png"));

    // The scene's reflectances, 0.1 to 0.7, on the project's display range (its stretch of the scan), as a scan
    // added before Initialize gives them; on the 0..2 of a project without images they were 25 to 90 of 255.
    const double belt = meanOfPlayedRows(*camera->rawImage);
    QVERIFY2(belt > 100, qPrintable(QStringLiteral("belt at %1 of 255").arg(belt)));
    QVERIFY2(camera->maxDisplayValue > 0.2f && camera->maxDisplayValue < 1.5f,
             qPrintable(QString::number(double(camera->maxDisplayValue))));
    QCOMPARE(camera->maxDisplayValue, project->displayMax);

    // The range the user gives the project is the live pictures' too: "Set max display value" and the plot's
    // wheel.
    m_prompts.answer(1.25);
    window->viewActions()->on_actionSetMaxDisplayValue_triggered();
    QCOMPARE(camera->maxDisplayValue, 1.25f);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    window->spectralPlot->mouseWheel(&wheel);
    QVERIFY(project->displayMax > 1.25f);
    QCOMPARE(camera->maxDisplayValue, project->displayMax);
    QVERIFY(m_prompts.allAnswersUsed());

    // The data folder chosen since the sources were found is where the file reader asks next.
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    m_home.answers.folders.clear();
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QCOMPARE(m_home.answers.folders, QStringList{folder});
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

void TestLiveRoad::speedLeavesOutDialogsAndRest()
{
    const QString cameraType = QStringLiteral("File Reader (Line Scan)");
    VEXA_ROAD_WINDOW(window);
    auto *panel = window->workbench()->find<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
    QVERIFY(panel);
    auto *plot = panel->findChild<QCustomPlot *>(QStringLiteral("widget"));
    auto *total = panel->findChild<QLabel *>(QStringLiteral("lbTotal2Speed"));
    QVERIFY(plot && total);

    // While the camera runs, a dialog held open for 1.5 s, opened from the window's events as a menu's is; the
    // camera is stopped a while after it closed.
    constexpr int heldMs = 1500;
    bool held = false, shownWhileRunning = false, stopped = false;
    QTimer::singleShot(300, window.get(), [&]() {
        QDialog dialog(window.get());
        QTimer::singleShot(heldMs, &dialog, &QDialog::accept);
        dialog.exec();
        held = true;
    });
    window->cameraDock->toggleView(true);
    window->cameraDock->setAsCurrentTab();
    QTimer::singleShot(300 + heldMs + 700, window.get(), [&]() {
        shownWhileRunning = !total->text().isEmpty();
        saveShot(*window, QStringLiteral("liveroad_speed_after_dialog.png"));
        stopped = trigger(*window, "actionAcqStop");
    });
    QVERIFY(trigger(*window, "actionAcqStart"));
    // The timers run here too should the loop have ended early.
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 20000);
    QVERIFY(held);
    QVERIFY(shownWhileRunning);

    // Each point is a time per frame in ms: a frame of this scan takes far less than a millisecond, and the dialog's
    // hold would have shown as at least a tenth of it.
    double slowest = 0;
    for (int g = 0; g < plot->graphCount(); ++g)
        for (auto it = plot->graph(g)->data()->constBegin(); it != plot->graph(g)->data()->constEnd(); ++it)
            slowest = std::max(slowest, it->value);
    QVERIFY2(slowest < heldMs / 10.0 / 3, qPrintable(QStringLiteral("a point at %1 ms").arg(slowest)));
    // At rest the camera has no speed.
    QTRY_COMPARE(window->liveActions()->acquisitionState, 1);
    QCOMPARE(total->text(), QString());
    saveShot(*window, QStringLiteral("liveroad_speed_at_rest.png"));
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    window->workbench()->project()->modified = false;
}

VEXA_PROGRAM_TEST_MAIN(TestLiveRoad)
#include "tst_liveroad.moc"
