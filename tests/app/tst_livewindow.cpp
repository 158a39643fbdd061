// The live road in the real window, offscreen, as a user takes it: camera plug-ins found in the plug-in folder and
// listed under Camera > Source, a source initialised, started, stopped, closed and unloaded from the window's
// actions with the trace lines in vexa.log, and a recorded scan played by our file-reader plug-in whose decisions
// and objects must equal the offline path on the same frames.

#include "acqcontrol/VexaAcqFileReader.h"
#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/VexaRecorderMemory.h"
#include "acquisition/VexaAcqPrompts.h"
#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "data/VexaDataSet.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "images/testkit/VexaCubeAgainstFile.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaCommandTable.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaLiveDisplay.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "support/LiveCameraHome.h"
#include "support/LiveScanProject.h"
#include "support/ProgramMain.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"
#include "tools/VexaBenchmarkWidget.h"
#include "tools/VexaQualityWidget.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <qtadvanceddocking/DockWidget.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

namespace {

QString runPython(const QStringList &arguments, QString *output = nullptr)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), arguments);
    py.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    return py.exitCode() == 0 ? QString() : QString::fromUtf8(py.readAllStandardError());
}

// The window's trace lines of the live road, in the order vexa.log holds them.
QStringList traceLines(const QString &logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    static const QRegularExpression trace(QStringLiteral("\\d (w: (?:finds|initplugin|acin|acst|acstop|accl).*)$"));
    for (const QByteArray &raw : log.readAll().split('\n')) {
        const QRegularExpressionMatch m = trace.match(QString::fromUtf8(raw));
        if (m.hasMatch())
            lines << m.captured(1).trimmed();
    }
    return lines;
}

QString joined(const QSignalSpy &messages)
{
    QStringList texts;
    for (const QList<QVariant> &m : messages)
        texts << m.at(0).toString();
    return texts.join(QLatin1Char('\n'));
}

void save(QWidget *w, const QString &name)
{
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QVERIFY(w->grab().save(folder + QLatin1Char('/') + name));
}

// The recording panel's Recording tab as the window shows it.
void saveRecordingTab(VexaWindow &window, const QString &name)
{
    auto *panel = window.workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    window.recordingDock->toggleView(true);
    window.recordingDock->setAsCurrentTab();
    panel->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(1);
    QCoreApplication::processEvents();
    save(panel, name);
}

using Box = std::tuple<int, int, int, int, int, int>; // top, bottom, left, right, area, decision

Box boxOf(const VexaObjectRecord &r)
{
    return Box(r[VexaObjectRecord::Top], r[VexaObjectRecord::Bottom], r[VexaObjectRecord::Left],
               r[VexaObjectRecord::Right], r[VexaObjectRecord::Area], r[VexaObjectRecord::Decision]);
}

} // namespace

// window: the shown window of scanWindow; the case is skipped without GDAL's Python module and fails without the
// window.
#define VEXA_SCAN_WINDOW(window)                                                                                       \
    QString window##Failure;                                                                                           \
    auto window = scanWindow(&window##Failure);                                                                        \
    if (window##Failure.contains(QLatin1String("No module named")))                                                    \
        QSKIP("GDAL's Python module is missing");                                                                      \
    QVERIFY2(window, qPrintable(window##Failure))

class TestLiveWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void sourceRegistry();
    void programFolderOffersWhatUsersRun_data();
    void programFolderOffersWhatUsersRun();
    void stateMachineThroughTheActions();
    void unloadReleasesLastFirst();
    void newFrameGeometryShownFromTheTop();
    void recordedScanAsOffline();
    void objectsCommandKeepsTheObjectsInProgress();
    void remoteViewCommandsShowInTheToolBar();
    void failingPluginKeepsTheWindowUsable();
    void secondaryDeviceOfTheFileReader();
    void recordToDiskThroughTheWindow();
    void recordOntoAFullDisk();
    void memoryScanTrimmedThroughTheWindow();
    void panelsFollowTheCamera();
    void projectImagesAndTheCamerasBands();
    void benchmarkTimesTheWindowsCamera();
    void benchmarkPlaysTheFileReader();
    void operatorViewFitsTheLayout_data();
    void operatorViewFitsTheLayout();

private:
    // A shown window with a new live-camera project of camera type type; plug-ins named names are copies of the
    // plug-in source in a folder of their own; extra settings go into the settings file first.
    std::unique_ptr<VexaWindow> liveWindow(int type, const QString &source, const QStringList &names,
                                           const QMap<QString, QVariant> &settings = {});
    // A shown window whose file-reader project is trained on the recorded scan the live-scan oracle writes; null,
    // with the reason in *failure, when a step failed.
    std::unique_ptr<VexaWindow> scanWindow(QString *failure);
    // The window with the file-reader camera initialised on the recording oracle's play.hdr in the home folder
    // (ten dark lines, ten white lines, then twenty lines of a scene between them), references of ten frames;
    // null when it does not come up, with why it did not.
    std::unique_ptr<VexaWindow> fileReaderWindow(QString *why);
    // The recording panel with the dark and white references taken from the played lines, set to record "played"
    // and add it to the project; null when a reference is missing.
    static VexaRecCorWidget *prepareRecording(VexaWindow &window);

    VexaLiveCameraHome m_home;
};

void TestLiveWindow::init()
{
    QVERIFY(m_home.prepare());
}

std::unique_ptr<VexaWindow> TestLiveWindow::liveWindow(int type, const QString &source, const QStringList &names,
                                                       const QMap<QString, QVariant> &settings)
{
    for (const QString &name : names)
        if (!m_home.addPlugin(source, name))
            return nullptr;
    // The simulated camera's bands need wavelengths for the recorder; a test's own script keeps its own.
    QFile script(m_home.simScriptPath());
    if (!script.exists() && script.open(QIODevice::WriteOnly))
        script.write(R"({"wavelengths": [400, 410, 420, 430]})");
    script.close();
    QMap<QString, QVariant> all{{QStringLiteral("logMessagesToFile"), true},
                                {QStringLiteral("acq_FileReader/timed"), false}};
    for (auto it = settings.begin(); it != settings.end(); ++it)
        all.insert(it.key(), it.value());
    return m_home.window(type, all);
}

std::unique_ptr<VexaWindow> TestLiveWindow::scanWindow(QString *failure)
{
    *failure = runPython({QStringLiteral(VEXA_TEST_DIR "/oracle/live_scan.py"), m_home.dir->path()});
    if (!failure->isEmpty())
        return nullptr;
    auto window =
        liveWindow(14, QStringLiteral("vexaacq_filereader_player.so"), {QStringLiteral("vexaacq_filereader_player.so")},
                   {{QStringLiteral("acqImageHeight"), 100}});
    if (!window || !vexaTrainOnLiveScan(*window, m_home.dir->path())) {
        *failure = QStringLiteral("the window or its training failed");
        return nullptr;
    }
    return window;
}

std::unique_ptr<VexaWindow> TestLiveWindow::fileReaderWindow(QString *why)
{
    *why = runPython(
        {QStringLiteral(VEXA_TEST_DIR "/../live/oracle/record_scene.py"), QStringLiteral("write"), m_home.dir->path()});
    if (!why->isEmpty())
        return nullptr;
    // Each capture goes on from the line where the last one stopped.
    auto window =
        liveWindow(14, QStringLiteral("vexaacq_filereader_player.so"), {QStringLiteral("vexaacq_filereader_player.so")},
                   {{QStringLiteral("acq_FileReader/resetOnStart"), false}});
    if (!window)
        return nullptr;
    // As the new-project action leaves it: the lists filled and the project announcing the images it gains.
    window->projectActions()->fillFromProject();
    m_home.answers.files = QStringList{m_home.dir->filePath(QStringLiteral("play.hdr"))};
    if (!trigger(*window, "actionAcqFindSources") || !trigger(*window, "actionAcqInitialize") ||
        !window->liveActions()->currentAcquisition)
        return nullptr;
    window->liveActions()->currentAcquisition->refFrameCount = 10;
    return window;
}

VexaRecCorWidget *TestLiveWindow::prepareRecording(VexaWindow &window)
{
    return vexaRecordingWithReferences(window, QStringLiteral("played"), true);
}

void TestLiveWindow::sourceRegistry()
{
    // Only lower-case names with a family word, an underscore and the library suffix are plug-ins; the listing
    // sorts them by name without regard to case.
    const QStringList files{QStringLiteral("vexaacq_ebus_b.so"), QStringLiteral("vexaacq_ebus_a.so"),
                            QStringLiteral("VEXAACQ_EBUS_X.SO"), QStringLiteral("vexaacq_ebus.so"),
                            QStringLiteral("vexaacq_ebus_.so"),  QStringLiteral("vexaacq_Ebus_y.so")};
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), files,
                             {{QStringLiteral("acq_HeadwallMVX/refFrameCount"), 101},
                              {QStringLiteral("acq_HeadwallMVX/refReduceToSingleFrame"), false}});
    QVERIFY(window);
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionAcqFindSources"));

    VexaLiveActions *live = window->liveActions();
    const QStringList names{QStringLiteral("Headwall MVX via Pleora eBUS "),
                            QStringLiteral("Headwall MVX via Pleora eBUS a"),
                            QStringLiteral("Headwall MVX via Pleora eBUS b")};
    QCOMPARE(live->sourceNameList, names);
    QCOMPARE(live->acquisitionList.size(), 3);
    QCOMPARE(live->currentAcquisition, nullptr);
    QCOMPARE(live->acquisitionState, -1);
    auto *menu = window->workbench()->find<QMenu>(QStringLiteral("menuSource"));
    QVERIFY(menu);
    QStringList entries;
    for (QAction *a : menu->actions()) {
        entries << a->text();
        QVERIFY(!a->isChecked());
    }
    const QStringList fixed{action(*window, "actionAcqFindSources")->text(),
                            action(*window, "actionAcqUnloadPlugins")->text()};
    QCOMPARE(entries, names + fixed);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(menu->actions().at(i)->data().toInt(), i);

    // The make's settings: the out-of-range count replaced and reported, every value in force written back.
    int warnings = 0;
    for (const QList<QVariant> &m : messages)
        warnings += m.at(0).toString() ==
                    QLatin1String("acq_HeadwallMVX/refFrameCount out of bounds (0,100), setting default value of 50 "
                                  "frames");
    // The first source finds the value out of range; the others read the value written back.
    QCOMPARE(warnings, 1);
    QCOMPARE(live->acquisitionList.first()->refFrameCount, 50);
    QCOMPARE(live->acquisitionList.first()->refReduceToSingleFrame, false);
    QString read;
    const QString python =
        runPython({QStringLiteral("-c"),
                   QStringLiteral("import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
                                  "print(c['acq_HeadwallMVX']['refFrameCount'], "
                                  "c['acq_HeadwallMVX']['refReduceToSingleFrame'])"),
                   vexaSettingsIni(*m_home.dir)},
                  &read);
    QCOMPARE(python, QString());
    QCOMPARE(read, QStringLiteral("50 false"));

    // Picking a source enables it; picking it again changes nothing.
    menu->actions().at(1)->trigger();
    QCOMPARE(live->currentAcquisition, live->acquisitionList.at(1));
    QCOMPARE(live->acquisitionState, 0);
    QCOMPARE(live->currentSourceIndex, 1);
    messages.clear();
    live->on_pluginTriggered(menu->actions().at(1));
    QVERIFY(messages.isEmpty());
}

void TestLiveWindow::programFolderOffersWhatUsersRun_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("sources");
    QTest::newRow("eBUS") << 8 << QStringList{QStringLiteral("Headwall MVX via Pleora eBUS sim")};
    QTest::newRow("file reader") << 14 << QStringList{QStringLiteral("File Reader via File Reader player")};
}

void TestLiveWindow::programFolderOffersWhatUsersRun()
{
    // A settings file as the program writes it names no plug-in folder, so the program searches its own: our
    // plug-ins are built there, while the plug-ins made to fail and the file reader's simulation live with the
    // tests, so a user finds neither a load error nor a second file reader.
    QFETCH(int, type);
    QFETCH(QStringList, sources);
    auto window = liveWindow(type, QString(), {});
    QVERIFY(window);
    QSettings(vexaSettingsIni(*m_home.dir), QSettings::IniFormat).remove(QStringLiteral("pluginPath"));
    window->liveActions()->applicationFolder = QStringLiteral(VEXA_PROGRAM_DIR);
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY2(!joined(messages).contains(QLatin1String("Error loading")), qPrintable(joined(messages)));
    QVERIFY(joined(messages).contains(QStringLiteral("Searching plugins at: " VEXA_PROGRAM_DIR)));
    QCOMPARE(window->liveActions()->sourceNameList, sources);
}

void TestLiveWindow::stateMachineThroughTheActions()
{
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), {QStringLiteral("vexaacq_ebus_lab.so")},
                             {{QStringLiteral("acqImageHeight"), 60}});
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);

    // The only source is enabled at once.
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QCOMPARE(live->acquisitionState, 0);
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY(camera);
    QCOMPARE(camera->liveLines, 60);
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QVERIFY2(live->acquisitionState == 1, qPrintable(joined(messages)));
    QCOMPARE(live->rawImage->size(), QSize(8, 120));
    auto *acqWidget = window->workbench()->find<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
    QCOMPARE(acqWidget->acquisition(), camera);
    // The recording panel records from the initialised camera, with the recorder the window attached.
    auto *recording = window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    QCOMPARE(recording->acquisition(), camera);
    QVERIFY(camera->recorder == live->fileRecorder);

    playFrames(*window, 25);
    QCOMPARE(camera->frameCounter, 25);
    QCOMPARE(live->acquisitionState, 1);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    QCOMPARE(live->acquisitionState, 0);
    QCOMPARE(recording->acquisition(), nullptr);
    QVERIFY(trigger(*window, "actionAcqUnloadPlugins"));
    QCOMPARE(live->acquisitionState, -1);
    QCOMPARE(live->currentAcquisition, nullptr);
    QVERIFY(live->acquisitionList.isEmpty());

    const QStringList expected{
        QStringLiteral("w: finds 1"),
        QStringLiteral("w: finds 2"),
        QStringLiteral("w: finds path=") + m_home.pluginFolder(),
        QStringLiteral("w: finds 3, plugin=vexaacq_ebus_lab.so"),
        QStringLiteral("w: finds 3b Headwall MVX via Pleora eBUS lab"),
        QStringLiteral("w: initplugin load: 0"),
        QStringLiteral("w: initplugin e"),
        QStringLiteral("w: finds 3c, init 0"),
        QStringLiteral("w: acin 1"),
        QStringLiteral("w: acin 2 0"),
        QStringLiteral("w: acin 3 0"),
        QStringLiteral("w: acin band=%1").arg(window->viewActions()->currentBand),
        QStringLiteral("w: acin 3"),
        QStringLiteral("w: acin 3b 0"),
        QStringLiteral("w: acin 4"),
        QStringLiteral("w: acin 5 maxraw=65534"),
        QStringLiteral("w: acin 6"),
        QStringLiteral("w: acin 7"),
        QStringLiteral("w: acin 8"),
        QStringLiteral("w: acin 9 maxdisp=2"),
        QStringLiteral("w: acin e"),
        QStringLiteral("w: acst 1"),
        QStringLiteral("w: acst 2"),
        QStringLiteral("w: acst 2b -1"), // no references recorded: the correction cannot be prepared
        QStringLiteral("w: acst 7"),
        QStringLiteral("w: acst 8"),
        QStringLiteral("w: acstop 1"),
        // The simulated camera reports the stop from inside the stop request.
        QStringLiteral("w: acstopped 1"),
        QStringLiteral("w: acstopped 2"),
        QStringLiteral("w: acstopped e"),
        QStringLiteral("w: acstop e"),
        QStringLiteral("w: acst e"),
        QStringLiteral("w: accl 1"),
        QStringLiteral("w: accl 2"),
        QStringLiteral("w: accl e"),
    };
    // From the search of this test on: the new project's own search comes before it.
    QStringList traced = traceLines(m_home.settingsFolder() + QStringLiteral("/vexa.log"));
    traced = traced.mid(traced.lastIndexOf(QStringLiteral("w: finds 1")));
    QVERIFY2(traced == expected, qPrintable(traced.join(QLatin1Char('\n'))));
    bool dropped = false;
    for (const QList<QVariant> &m : messages)
        dropped |= m.at(0).toString() == QLatin1String("0 dropped frames");
    QVERIFY(dropped);
}

void TestLiveWindow::newFrameGeometryShownFromTheTop()
{
    // When the camera's frame changes, the view shows the new, empty live picture from its first line instead of
    // the last one drawn at the offset the stream had reached.
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), {QStringLiteral("vexaacq_ebus_lab.so")},
                             {{QStringLiteral("acqImageHeight"), 60}});
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY(camera);
    playFrames(*window, 25);
    auto *view = window->workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    QVERIFY(view->rowOffset != 0);
    QVERIFY(view->imageLayer != *live->rawImage);
    emit camera->frameGeometryChanged();
    QCOMPARE(view->rowOffset, 0);
    QCOMPARE(view->viewSize, QSize(camera->width, 60));
    QCOMPARE(view->imageLayer, *live->rawImage);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
}

void TestLiveWindow::unloadReleasesLastFirst()
{
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"),
                             {QStringLiteral("vexaacq_ebus_a.so"), QStringLiteral("vexaacq_ebus_b.so"),
                              QStringLiteral("vexaacq_ebus_c.so")});
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QCOMPARE(live->acquisitionList.size(), 3);
    // The middle library is held by another loader, so that unloading it fails.
    QLibrary holder(m_home.pluginFolder() + QStringLiteral("/vexaacq_ebus_b.so"));
    QVERIFY(holder.load());
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QList<int> destroyed;
    for (int i = 0; i < 3; ++i)
        connect(live->acquisitionList.at(i), &QObject::destroyed, this, [&destroyed, i]() { destroyed << i; });
    QVERIFY(trigger(*window, "actionAcqUnloadPlugins"));
    QCOMPARE(destroyed, (QList<int>{2, 1, 0}));
    QStringList errors;
    for (const QList<QVariant> &m : messages)
        if (m.at(0).toString().startsWith(QLatin1String("Error unloading plugin")))
            errors << m.at(0).toString();
    QCOMPARE(errors, QStringList{QStringLiteral("Error unloading plugin Headwall MVX via Pleora eBUS b")});
    QVERIFY(live->acquisitionList.isEmpty());
    QCOMPARE(live->acquisitionState, -1);
    holder.unload();
}

void TestLiveWindow::recordedScanAsOffline()
{
    VEXA_SCAN_WINDOW(window);
    constexpr int W = 32, H = 80;
    VexaProject *project = window->workbench()->project();
    VexaClassifier *classifier = project->classifier;
    QVERIFY(classifier);

    m_home.answers.files = QStringList{m_home.dir->filePath(QStringLiteral("scan.vnf"))};
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY(camera);
    QCOMPARE(live->sourceNameList, QStringList{QStringLiteral("File Reader via File Reader player")});
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QCOMPARE(live->acquisitionState, 1);
    // The scan's own references, as the recording panel takes them from a scan of the project.
    QCOMPARE(camera->setCorrection(project->images.first(), m_home.dir->path()), 0);

    // Objects as the camera reports them (the last run's), with the segmenter's record of each.
    QVector<Box> reported;
    QSet<int> ids;
    QObject::connect(camera,
                     qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound), this,
                     [&](int id, int, int, int, int, int, int, QVector<float>) {
                         VexaSegmenter *s = camera->segmenter;
                         for (int i = 0; i < s->objectCount(); ++i)
                             if (s->object(i)->values[VexaObjectRecord::Id] == id) {
                                 reported << boxOf(*s->object(i));
                                 ids << id;
                             }
                     });

    // Decisions first: the correction is prepared by the first start, so the user switches it on himself.
    action(*window, "actionCameraModeDecisions")->setChecked(true);
    action(*window, "actionAcqApplyCorrection")->setChecked(true);
    playFrames(*window, H);
    QVERIFY(camera->correctionPrepared);
    QVERIFY(camera->classifierReady);
    // Objects: segmentation can be switched on once a start has handed the camera the project's segmenter.
    action(*window, "actionCameraModeObjects")->setChecked(true);
    QVERIFY(action(*window, "actionAcqObjectSegmentation")->isChecked());
    QVERIFY(camera->applyCorrection && camera->applyClassifier && camera->objectSegmentationOn);
    playFrames(*window, H);
    QCOMPARE(live->acquisitionState, 1);
    QVERIFY(camera->objectSegmentationAvailable);
    QCOMPARE(camera->frameCounter, H);

    // Offline: the same frames corrected with the camera's prepared arrays, through execute + decide.
    QFile scanFile(m_home.dir->filePath(QStringLiteral("scan.vnf")));
    QVERIFY(scanFile.open(QIODevice::ReadOnly));
    const QByteArray raw = scanFile.readAll();
    const int B = camera->bands;
    QCOMPARE(raw.size(), int(W * H * B * sizeof(uint16_t)));
    const auto *samples = reinterpret_cast<const uint16_t *>(raw.constData());
    const float *dark = camera->darkReference.constData<float>();
    const float *gain = camera->whiteReference.constData<float>();
    std::vector<float> pixels(size_t(W) * H * B);
    for (int n = 0; n < H; ++n)
        for (int b = 0; b < B; ++b)
            for (int x = 0; x < W; ++x)
                pixels[size_t((n * W + x) * B + b)] =
                    (float(samples[(n * B + b) * W + x]) - dark[b * W + x]) * gain[b * W + x];
    const vx::Array scores = classifier->executeMatrix(vx::Array(vx::Dims(B, int64_t(W) * H), pixels.data()), W, H);
    const std::unique_ptr<QImage> offline(classifier->decideMatrix(nullptr, QString(), W, H, scores));
    QVERIFY(offline);
    const QImage &decisions = *live->classImage;
    QSet<int> decided;
    for (int n = 0; n < H; ++n) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(decisions.constScanLine(n)), W),
                 QByteArray(reinterpret_cast<const char *>(offline->constScanLine(n)), W));
        for (int x = 0; x < W; ++x)
            decided << offline->constScanLine(n)[x];
    }
    QCOMPARE(decided.size(), 3);

    // Objects: those of a whole-image segmentation that ended before the stream's last lines, each once.
    VexaSegmenter &whole = *project->segmenter;
    QImage plane(W, H, QImage::Format_Grayscale8);
    for (int n = 0; n < H; ++n)
        std::memcpy(plane.scanLine(n), offline->constScanLine(n), W);
    QCOMPARE(whole.labelImageEachForeground(plane), 0);
    QVector<Box> expected;
    for (int i = 0; i < whole.objectCount(); ++i)
        if (whole.object(i)->values[VexaObjectRecord::Bottom] < H - 1 - VexaSegmenter::finishPeriod)
            expected << boxOf(*whole.object(i));
    QVERIFY(expected.size() >= 3);
    QVector<Box> finished;
    for (const Box &b : reported)
        if (std::get<1>(b) < H - 1 - VexaSegmenter::finishPeriod)
            finished << b;
    std::sort(expected.begin(), expected.end());
    std::sort(finished.begin(), finished.end());
    auto text = [](const QVector<Box> &boxes) {
        QStringList t;
        for (const Box &b : boxes)
            t << QStringLiteral("%1-%2/%3-%4 a%5 d%6")
                     .arg(std::get<0>(b))
                     .arg(std::get<1>(b))
                     .arg(std::get<2>(b))
                     .arg(std::get<3>(b))
                     .arg(std::get<4>(b))
                     .arg(std::get<5>(b));
        return t.join(QLatin1String(", "));
    };
    QVERIFY2(finished == expected, qPrintable(text(finished) + QLatin1String(" | ") + text(expected)));
    QCOMPARE(ids.size(), reported.size());

    // The acquisition panel counted what was played.
    auto *acqWidget = window->workbench()->find<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
    QCOMPARE(acqWidget->droppedFrames(), 0);
    QCOMPARE(acqWidget->findChild<QLabel *>(QStringLiteral("lbDroppedCount"))->text(), QStringLiteral("0"));
    // It measured the speed while the scan played; at rest it shows none.
    QVERIFY(acqWidget->findChild<QCustomPlot *>(QStringLiteral("widget"))->graph(2)->dataCount() > 0);
    QCOMPARE(acqWidget->findChild<QLabel *>(QStringLiteral("lbTotal2Speed"))->text(), QString());

    // Each camera view after a run of its own; the display never grows a buffer once the geometry is set.
    const int kept = live->display()->allocations();
    // The scan is narrow: the view is zoomed so that the screenshots show its objects.
    auto *view = window->workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    view->setScale(4.0);
    window->cameraDock->toggleView(true);
    window->cameraDock->setAsCurrentTab();
    QCoreApplication::processEvents();
    save(window.get(), QStringLiteral("live_objects.png"));
    const struct {
        const char *action;
        const char *shot;
    } views[] = {{"actionCameraModeRaw", "live_raw.png"},
                 {"actionCameraModeCorrected", "live_corrected.png"},
                 {"actionCameraModeDecisions", "live_decisions.png"}};
    for (const auto &view : views) {
        action(*window, view.action)->setChecked(true);
        playFrames(*window, H);
        QCOMPARE(camera->frameCounter, H);
        save(window.get(), QString::fromLatin1(view.shot));
    }
    QCOMPARE(live->display()->allocations(), kept);
    save(acqWidget, QStringLiteral("acquisition_panel.png"));

    // Regression: a regressor trained on spectra whose target is linear in two bands; the live codes and the
    // values of the last line must be those of the offline regressor on the corrected frames.
    auto target = [](const float *s) { return 2.0f + 6.0f * s[3] - 3.0f * s[0]; };
    VexaRegressor *regressor = vexaTrainTestRegressor(*project, B, QStringList{QStringLiteral("moisture")},
                                                      [&](const float *s, float *t) { *t = target(s); });
    QVERIFY(regressor);
    auto *regPanel = window->workbench()->find<QWidget>(QStringLiteral("regressionWidget"));
    QVERIFY(regPanel);
    regPanel->findChild<QDoubleSpinBox *>(QStringLiteral("spinVarMin"))->setValue(1.0);
    regPanel->findChild<QDoubleSpinBox *>(QStringLiteral("spinVarMax"))->setValue(5.0);
    action(*window, "actionCameraModeRegression")->setChecked(true);
    // Per pixel, so that the screenshot shows the values rather than the objects' boxes.
    action(*window, "actionAcqShowRegPerPixel")->setChecked(true);
    QVERIFY(camera->visualizeRegressionOutput && camera->showRegressionPerPixel);
    playFrames(*window, H);
    QCOMPARE(camera->frameCounter, H);
    QVERIFY(camera->hasRegressor);
    QCOMPARE(camera->regressionRange[0], 1.0f);
    QCOMPARE(camera->regressionRange[1], 5.0f);
    const vx::Array X(vx::Dims(B, int64_t(W) * H), pixels.data());
    const vx::Array Y = regressor->predict(X, false).as(vx::DType::f32);
    QCOMPARE(int(Y.dims(1)), W * H);
    const float *predicted = Y.constData<float>();
    const int fg = camera->foregroundDecision;
    int scaled = 0;
    for (int n = 0; n < H; ++n) {
        const uchar *codes = camera->regressionImage->constScanLine(n);
        const uchar *decided = offline->constScanLine(n);
        for (int x = 0; x < W; ++x) {
            const float v = predicted[n * W + x];
            if (decided[x] != fg) {
                QCOMPARE(int(codes[x]), 0);
                continue;
            }
            QVERIFY2(std::fabs(v - target(&pixels[size_t(n * W + x) * B])) < 0.05f, "the regressor fits its target");
            const int expected = v < 1.0f ? 1 : v > 5.0f ? 254 : int(std::ceil(1.0f + (v - 1.0f) / 4.0f * 253.0f));
            QVERIFY2(std::abs(int(codes[x]) - expected) <= 1,
                     qPrintable(QStringLiteral("line %1 x %2: %3 for %4").arg(n).arg(x).arg(codes[x]).arg(v)));
            scaled += expected > 1 && expected < 254;
        }
    }
    QVERIFY(scaled > 20);
    auto *lineScan = qobject_cast<VexaAcqLineScan *>(camera);
    QVERIFY(lineScan && lineScan->regressionOutput.size() >= size_t(W));
    for (int x = 0; x < W; ++x)
        QVERIFY(std::fabs(lineScan->regressionOutput[size_t(x)] - predicted[(H - 1) * W + x]) < 1e-3f);
    save(window.get(), QStringLiteral("live_regression.png"));
    view->setScale(1.0);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

void TestLiveWindow::objectsCommandKeepsTheObjectsInProgress()
{
    // A remote "view acq objects" while objects are shown must not start the segmentation again mid-object: the
    // objects of a run with the command sent every few lines are those of the same run without it.
    VEXA_SCAN_WINDOW(window);
    constexpr int H = 80;
    VexaProject *project = window->workbench()->project();
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = vexaScanReaderShowingObjects(*window, m_home, H);
    QVERIFY(camera);

    QVector<Box> reported;
    QObject::connect(camera,
                     qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound), this,
                     [&](int id, int, int, int, int, int, int, QVector<float>) {
                         VexaSegmenter *s = camera->segmenter;
                         for (int i = 0; i < s->objectCount(); ++i)
                             if (s->object(i)->values[VexaObjectRecord::Id] == id)
                                 reported << boxOf(*s->object(i));
                     });
    playFrames(*window, H);
    const QVector<Box> quiet = reported;
    QVERIFY(quiet.size() >= 3);

    reported.clear();
    QStringList replies;
    const VexaCommandReply reply([&replies](const QByteArray &bytes) { replies << QString::fromLocal8Bit(bytes); });
    const QMetaObject::Connection commands = QObject::connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (camera->frameCounter % 7 == 3)
            live->commandTable().dispatch(QStringLiteral("view acq objects"), reply);
    });
    playFrames(*window, H);
    QObject::disconnect(commands);
    QCOMPARE(replies.size(), H / 7 + 1);
    QCOMPARE(replies.first(), QStringLiteral("ok;view acq objects;1\n"));
    int same = 0;
    for (const Box &b : reported)
        same += quiet.contains(b);
    QVERIFY2(reported == quiet,
             qPrintable(QStringLiteral("%1 objects, %2 of them as without the command, which finds %3")
                            .arg(reported.size())
                            .arg(same)
                            .arg(quiet.size())));
    QVERIFY(camera->objectSegmentationOn);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

void TestLiveWindow::remoteViewCommandsShowInTheToolBar()
{
    // The file reader asks for its scan in the project's data folder, not wherever the program was started. A remote
    // view command switches the camera through the slots; the tool bar's camera mode and the menu's switches show
    // what the camera then does, and a user's click on a mode afterwards still switches it.
    VEXA_SCAN_WINDOW(window);
    VexaProject *project = window->workbench()->project();
    VexaLiveActions *live = window->liveActions();
    m_home.answers.folders.clear();
    VexaAcquisition *camera = vexaScanReaderShowingObjects(*window, m_home, 20);
    QVERIFY(camera);
    QCOMPARE(m_home.answers.folders, QStringList{project->dataDir});

    const QStringList modes{"actionCameraModeRaw", "actionCameraModeCorrected", "actionCameraModeDecisions",
                            "actionCameraModeObjects"};
    const auto shown = [&]() {
        QStringList checked;
        for (const QString &mode : modes)
            if (action(*window, qPrintable(mode))->isChecked())
                checked << mode;
        return checked.join(QLatin1Char(' '));
    };
    const VexaCommandReply reply([](const QByteArray &) {});
    QVERIFY(trigger(*window, "actionCameraModeDecisions"));
    // No command ends the segmentation: after "view acq objects" the belt shows objects again for "view acq
    // decisions", and so does the tool bar.
    const struct {
        const char *command;
        const char *mode;
    } rows[] = {{"view acq raw", "actionCameraModeRaw"},
                {"view acq decisions", "actionCameraModeDecisions"},
                {"view acq corrected", "actionCameraModeCorrected"},
                {"view acq objects", "actionCameraModeObjects"},
                {"view acq raw", "actionCameraModeRaw"},
                {"view acq decisions", "actionCameraModeObjects"}};
    for (const auto &row : rows) {
        live->commandTable().dispatch(QLatin1String(row.command), reply);
        QCOMPARE(shown(), QLatin1String(row.mode));
        QCOMPARE(action(*window, "actionAcqApplyCorrection")->isChecked(), camera->applyCorrection);
        QCOMPARE(action(*window, "actionAcqApplyClassifier")->isChecked(), camera->applyClassifier);
    }
    live->commandTable().dispatch(QStringLiteral("view acq decisions"), reply);
    QVERIFY(camera->applyClassifier);
    QVERIFY(trigger(*window, "actionCameraModeRaw"));
    QCOMPARE(shown(), QStringLiteral("actionCameraModeRaw"));
    QVERIFY(!camera->applyClassifier && !camera->applyCorrection);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

void TestLiveWindow::failingPluginKeepsTheWindowUsable()
{
    // Three frames lost in the middle of the stream, and a camera that refuses to stop with a text that the log
    // panel, which renders HTML, must show as it stands.
    QFile script(m_home.settingsFolder() + QStringLiteral("/vexaacq_sim.json"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(R"({"frames": {"failAt": [10, 11, 12]},
                     "fail": {"StopAcquisition": {"code": -5, "message": "camera <b>refused</b> to stop & <i>"}}})");
    script.close();
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), {QStringLiteral("vexaacq_ebus_lab.so")});
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    playFrames(*window, 30);
    QStringList texts;
    for (const QList<QVariant> &m : messages)
        texts << m.at(0).toString();
    QVERIFY(texts.contains(QStringLiteral("Dropped frames! Frame transfer failed")));
    QVERIFY2(texts.contains(
                 QStringLiteral("Acquisition ERROR: : camera &lt;b&gt;refused&lt;/b&gt; to stop &amp; &lt;i&gt;")),
             qPrintable(texts.join(QLatin1Char('\n'))));
    // The loop has ended although the plug-in never confirmed the stop: the window is idle again.
    QCOMPARE(live->acquisitionState, 1);
    auto *acqWidget = window->workbench()->find<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
    QCOMPARE(acqWidget->droppedFrames(), 3);
    QVERIFY(action(*window, "actionAcqStart")->isEnabled());
    QVERIFY(texts.contains(QStringLiteral("<font color=\"orange\"><b>3</b> dropped frames</font>")));

    // The next start runs again from a reset count.
    playFrames(*window, 20);
    QCOMPARE(live->currentAcquisition->frameCounter, 20);
    QCOMPARE(live->acquisitionState, 1);
    QCOMPARE(acqWidget->droppedFrames(), 0);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
}

void TestLiveWindow::secondaryDeviceOfTheFileReader()
{
    const QString sim = QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_ebus_sim.so");
    for (const char *name : {"vexaacq_ebus_a.so", "vexaacq_ebus_b.so", "vexaacq_ebusx.so"})
        QVERIFY(QFile::copy(sim, m_home.pluginFolder() + QLatin1Char('/') + QLatin1String(name)));
    auto window =
        liveWindow(14, QStringLiteral("vexaacq_filereader_player.so"), {QStringLiteral("vexaacq_filereader_player.so")},
                   {{QStringLiteral("quickStart/acquisition"),
                     QStringList{QStringLiteral("Cubert"), QStringLiteral("Headwall MV.X")}}});
    QVERIFY(window);
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    // Without a file-reader source nothing is asked.
    QVERIFY(trigger(*window, "actionOpenSecondaryDevice"));
    QVERIFY(joined(messages).endsWith(QLatin1String("Secondary device is only supported for File Reader (Line Scan)")));
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    VexaLiveActions *live = window->liveActions();
    auto *reader = qobject_cast<VexaAcqFileReader *>(live->currentAcquisition);
    QVERIFY(reader);
    m_home.answers.asked.clear();

    // The form's File Reader menu is gone from the Camera menu; the Source menu of a file-reader project holds its
    // entry, and the user takes it from there.
    auto *sourceMenu = window->workbench()->find<QMenu>(QStringLiteral("menuSource"));
    QVERIFY(sourceMenu);
    QAction *fromMenu = nullptr;
    for (QAction *entry : sourceMenu->actions())
        if (entry->objectName() == QLatin1String("actionOpenSecondaryDevice"))
            fromMenu = entry;
    QVERIFY(fromMenu && fromMenu->isEnabled() && fromMenu->isVisible());

    // The favourite make is offered first; of its two libraries the last is preselected, ebusx is none of them.
    fromMenu->trigger();
    QCOMPARE(m_home.answers.asked.size(), 2);
    QVERIFY(m_home.answers.asked.at(0).startsWith(QLatin1String("Select secondary device source: Avaldata|")));
    QVERIFY(m_home.answers.asked.at(0).endsWith(QLatin1String("|Specim FX via eBUS [7]")));
    const QString a = QFileInfo(m_home.pluginFolder() + QStringLiteral("/vexaacq_ebus_a.so")).absoluteFilePath();
    const QString b = QFileInfo(m_home.pluginFolder() + QStringLiteral("/vexaacq_ebus_b.so")).absoluteFilePath();
    QCOMPARE(m_home.answers.asked.at(1), QStringLiteral("Select plugin: %1|%2 [1]").arg(a, b));
    QVERIFY(reader->secondaryDevice);
    QCOMPARE(reader->secondaryDevice->acquisitionType, 8);
    QVERIFY(joined(messages).contains(QLatin1String("Secondary plugin initialized: ")));
    // Its messages reach the log panel.
    emit reader->secondaryDevice->displayMessage(QStringLiteral("from the second camera"));
    QVERIFY(joined(messages).endsWith(QLatin1String("from the second camera")));

    // A make without a library attaches nothing and keeps the device attached before.
    VexaAcquisition *attached = reader->secondaryDevice;
    m_home.answers.pick = QStringLiteral("Resonon via Vimba");
    QVERIFY(trigger(*window, "actionOpenSecondaryDevice"));
    QVERIFY(joined(messages).endsWith(QLatin1String("No plugin found for \"Resonon via Vimba\"")));
    QCOMPARE(reader->secondaryDevice, attached);

    // Unloading releases the source together with its secondary device.
    QVERIFY(trigger(*window, "actionAcqUnloadPlugins"));
    QVERIFY(!joined(messages).contains(QLatin1String("Error unloading plugin")));
    QCOMPARE(live->acquisitionList.size(), 0);
}

void TestLiveWindow::operatorViewFitsTheLayout_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("narrowed");
    // Wide: the image view takes the splitter's height and the session panel the rest; narrow: the session
    // panel keeps its least width and the image view is scaled to what is left.
    QTest::newRow("wide") << 1600 << false;
    QTest::newRow("narrow") << 660 << true;
}

void TestLiveWindow::operatorViewFitsTheLayout()
{
    QFETCH(int, windowWidth);
    QFETCH(bool, narrowed);
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), {});
    QVERIFY(window);
    window->resize(windowWidth, 900);
    window->shellActions()->setMode(VexaMode::Operator);
    QCoreApplication::processEvents();
    auto *image = window->workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    auto *session = window->workbench()->find<QWidget>(QStringLiteral("sessionWidget"));
    auto splitterOf = [](QWidget *w) {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (auto *s = qobject_cast<QSplitter *>(p))
                return s;
        return static_cast<QSplitter *>(nullptr);
    };
    QSplitter *imageSplitter = splitterOf(image);
    QSplitter *sessionSplitter = splitterOf(session);
    QVERIFY(imageSplitter && sessionSplitter);
    image->setScale(0.1);
    window->updateOperatorView();
    // Without a camera the blank view is 500 x 1000 (500 lines twice once the view size is known) or 500 x 500.
    QCOMPARE(image->imageLayer.width(), 500);
    QVERIFY(!action(*window, "actionModeCamera")->isChecked());
    QTRY_VERIFY(image->zoom != 0.1);
    QCoreApplication::processEvents();
    QWidget *area = session;
    while (area->parentWidget() != sessionSplitter)
        area = area->parentWidget();
    const int least = std::max(session->minimumSizeHint().width(), area->minimumSizeHint().width());
    QVERIFY(least > 0);
    QList<int> sizes;
    for (int size : sessionSplitter->sizes())
        if (size > 0)
            sizes << size;
    QVERIFY(sizes.size() >= 2);
    if (narrowed) {
        QVERIFY(std::abs(sizes.at(1) - (least + 2)) <= 2);
        QVERIFY(std::abs(image->width() - sizes.at(0)) <= 2);
        QVERIFY(image->zoom < double(imageSplitter->height() - 2) / 500);
    } else {
        QCOMPARE(image->zoom, double(imageSplitter->height() - 2) / 500);
        QVERIFY(sizes.at(1) > least);
        QVERIFY(std::abs(sizes.at(0) - image->width()) <= 2);
    }
    window->workbench()->project()->modified = false;
}

void TestLiveWindow::panelsFollowTheCamera()
{
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), {QStringLiteral("vexaacq_ebus_lab.so")});
    QVERIFY(window);
    QSignalSpy bound(window->liveActions(), &VexaLiveActions::cameraBound);
    auto *quality = window->workbench()->find<VexaQualityWidget>(QStringLiteral("qualityWidget"));
    auto *session = window->workbench()->find<QWidget>(QStringLiteral("sessionWidget"));
    QVERIFY(quality && session);
    auto *darkSteps = session->findChild<QLabel *>(QStringLiteral("darkReferenceLabel"));
    QVERIFY(darkSteps);
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    QCOMPARE(quality->acquisition(), camera);
    QVERIFY(darkSteps->text().contains(QLatin1String("Press the capture button")));
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    QCOMPARE(quality->acquisition(), static_cast<VexaAcquisition *>(nullptr));
    QVERIFY(darkSteps->text().isEmpty());
    // Once at each end.
    QCOMPARE(bound.size(), 2);
}

// A recorded scan of the system's own format as the simulated camera delivers it: 8 pixels, 4 bands.
static bool writeCameraScan(const QString &dir, const QString &name)
{
    QFile header(QDir(dir).filePath(name + QStringLiteral(".hdr")));
    QFile data(QDir(dir).filePath(name + QStringLiteral(".vnf")));
    if (!header.open(QIODevice::WriteOnly) || !data.open(QIODevice::WriteOnly))
        return false;
    header.write("ENVI\nsamples = 8\nlines = 6\nbands = 4\nheader offset = 0\nfile type = ENVI Standard\n"
                 "data type = 12\ninterleave = bil\nbyte order = 0\nwavelength = {400, 410, 420, 430}\n");
    return data.write(QByteArray(8 * 6 * 4 * 2, 7)) > 0;
}

void TestLiveWindow::projectImagesAndTheCamerasBands()
{
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), {QStringLiteral("vexaacq_ebus_lab.so")});
    QVERIFY(window);
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    QCOMPARE(live->acquisitionState, 1);
    QVERIFY(!camera->spectralRoiLocked);
    VexaScriptedPrompts prompts;
    window->workbench()->setPrompts(&prompts);
    VexaProject *project = window->workbench()->project();
    // As a new project's flow leaves it: the image list follows the project.
    window->projectActions()->fillFromProject();
    auto *plot = window->workbench()->find<VexaSpectralPlot>(QStringLiteral("spectralPlot"));
    auto *frame = window->workbench()->find<VexaLineScanFrameWidget>(QStringLiteral("frameWidget"));
    QVERIFY(plot && frame);
    QVERIFY(writeCameraScan(m_home.dir->path(), QStringLiteral("first")));
    QVERIFY(writeCameraScan(m_home.dir->path(), QStringLiteral("second")));

    // Editing the spectral window is given up once the project holds an image, whichever way it came.
    const auto addThrough = [&](const QString &how) {
        plot->switchToROIMode();
        frame->defineROI();
        QVERIFY(plot->roiMode());
        if (how == QLatin1String("add")) {
            prompts.answer(QStringList{m_home.dir->filePath(QStringLiteral("first.hdr"))});
            QVERIFY(trigger(*window, "actionFileAddImages"));
        } else {
            window->projectActions()->dropFiles({QUrl::fromLocalFile(m_home.dir->filePath("second.hdr"))});
        }
        QCOMPARE(project->images.size(), 1);
        QVERIFY2(camera->spectralRoiLocked, qPrintable(how));
        QVERIFY2(!plot->roiMode(), qPrintable(how));
    };
    // With the last image gone the camera sets the bands again, all of them selected, and is shown.
    const auto removeAll = [&]() {
        QListWidget *images = window->imageListWidget->imageList();
        images->selectAll();
        QCOMPARE(window->shellActions()->modeWord, int(VexaMode::Labelling));
        QVERIFY(trigger(*window, "actionFileRemoveImages"));
        QVERIFY(project->images.isEmpty());
        QVERIFY(!camera->spectralRoiLocked);
        QCOMPARE(project->bandCount, camera->bands);
        QVERIFY(project->bandSelection);
        QCOMPARE(*project->bandSelection, QVector<bool>(camera->bands, true));
        QVERIFY(plot->hasBandInfo && plot->wavelengths);
        QCOMPARE(*plot->wavelengths, *camera->wavelengths);
        QCOMPARE(window->shellActions()->modeWord, 289);
    };
    addThrough(QStringLiteral("add"));
    removeAll();
    addThrough(QStringLiteral("drop"));
    removeAll();
    QVERIFY(prompts.allAnswersUsed());
    project->modified = false;
}

void TestLiveWindow::benchmarkTimesTheWindowsCamera()
{
    // The simulated camera delivers a frame every 2 ms after the start of its stream.
    QFile script(m_home.simScriptPath());
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(R"({"wavelengths": [400, 410, 420, 430], "frames": {"periodMs": 2}})");
    script.close();
    auto window = liveWindow(8, QStringLiteral("vexaacq_ebus_sim.so"), {QStringLiteral("vexaacq_ebus_lab.so")});
    QVERIFY(window);
    auto *bench = window->workbench()->find<VexaBenchmarkWidget>(QStringLiteral("benchmarkWidget"));
    QVERIFY(bench);
    QVERIFY(!bench->camera());
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaLiveActions *live = window->liveActions();
    QVERIFY(bench->camera());
    auto *frames = bench->findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"));
    auto *updates = bench->findChild<QSpinBox *>(QStringLiteral("updateFrequencySpinBox"));
    auto *startButton = bench->findChild<QPushButton *>(QStringLiteral("startButton"));
    QVERIFY(startButton->isEnabled());
    QSignalSpy errors(bench, &VexaBenchmarkWidget::displayError);

    // Without display updates the panel pulls the frames itself: the camera's own period is measured.
    frames->setValue(300);
    updates->setValue(0);
    startButton->click();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
    const BenchmarkSeriesData &raw = bench->results().series[VexaBenchmarkResults::Raw];
    QCOMPARE(raw.bandCounts, QVector<int32_t>({4}));
    QCOMPARE(raw.frameTimes.size(), 1);
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({0}));
    QVERIFY2(std::abs(raw.frameTimes[0] - 2.0) <= 0.05 * 2.0, qPrintable(QString::number(raw.frameTimes[0])));

    // With updates the window's own acquisition runs the frames, and stops once they have come. The panel's clock
    // starts when the loop's start reaches it, by which time a loaded machine has queued the first frames, so the
    // period measured may fall short of the camera's by some frames' worth.
    const double shortestPeriod = 2.0 * 0.75;
    frames->setValue(100);
    updates->setValue(10);
    startButton->click();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
    QCOMPARE(raw.frameTimes.size(), 1);
    QVERIFY2(raw.frameTimes[0] >= shortestPeriod && std::isfinite(raw.frameTimes[0]),
             qPrintable(QString::number(raw.frameTimes[0])));
    QCOMPARE(raw.droppedFrames, QVector<int32_t>({0}));
    QCOMPARE(bench->results().subtitle, QStringLiteral("100 frames, update each 10 frames, 8 samples"));
    QCOMPARE(live->acquisitionState, 1);
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY(!camera->acquiring);
    // The loop is the user's again: no frame target, the usual display interval, no benchmark classifier.
    QCOMPARE(camera->captureTarget, -1);
    QCOMPARE(camera->displayInterval, 10);
    QVERIFY(!camera->classifier);
    QVERIFY(!bench->isRunning());
    QVERIFY(startButton->isEnabled());

    // The model pass through the window's loop: the project lends the loop each step's classifier, trained on
    // labelled samples of the camera's four bands, and gets its own (none) back.
    VexaProject *project = window->workbench()->project();
    project->addClass(QStringLiteral("a"), Qt::red);
    project->addClass(QStringLiteral("b"), Qt::green);
    project->bandCount = 4;
    project->bandSelection = new QVector<bool>(4, true);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    for (const QString &name : {QStringLiteral("train"), QStringLiteral("test")}) {
        auto *image = new VexaImage(name, project);
        image->wavelengths = new QVector<double>{400, 410, 420, 430};
        project->images << image;
        project->imageTest << (name == QLatin1String("test"));
        project->imageInvalid << false;
        auto *set = new VexaDataSet(true, 60, 4, 0);
        for (int j = 0; j < 60; ++j) {
            set->labels[j] = uint8_t(j / 30);
            for (int b = 0; b < 4; ++b)
                set->data[j * 4 + b] = (j < 30 ? 200.0f + 100.0f * b : 500.0f - 100.0f * b) + noise(rng);
        }
        set->classes = 2;
        set->classNames = QStringList{QStringLiteral("a"), QStringLiteral("b")};
        set->setSamplesPerClass(new int[2]{30, 30});
        set->classForeground = {true, true};
        project->imageDataSets.insert(name, set);
    }
    // Models run on frames without reference correction, or with one that is ready.
    auto *model = bench->findChild<QCheckBox *>(QStringLiteral("modelCheck"));
    bench->updateControls();
    QVERIFY(!model->isEnabled());
    camera->correction->kind = VexaCorrectionNone;
    bench->updateControls();
    QVERIFY(model->isEnabled() && model->isChecked());
    bench->findChild<QCheckBox *>(QStringLiteral("rawCheck"))->setChecked(false);
    VexaClassifier *looped = nullptr;
    bool classifying = false;
    QMetaObject::Connection seen = connect(camera, &VexaAcquisition::acquisitionStarted, this, [&] {
        looped = camera->classifier;
        classifying = camera->classifierReady && camera->applyClassifier;
    });
    for (int every : {10, 0}) {
        updates->setValue(every);
        startButton->click();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
        const BenchmarkSeriesData &timed = bench->results().series[VexaBenchmarkResults::Model];
        QCOMPARE(timed.bandCounts, QVector<int32_t>({4}));
        QCOMPARE(timed.frameTimes.size(), 1);
        QVERIFY2(timed.frameTimes[0] >= shortestPeriod && std::isfinite(timed.frameTimes[0]),
                 qPrintable(QString::number(timed.frameTimes[0])));
        QVERIFY(bench->modelClassifier(0));
        QCOMPARE(bench->results().models.first().rawBandCount, 4);
        if (every != 0) {
            // The window's loop classified with the step's classifier.
            QCOMPARE(looped, bench->modelClassifier(0));
            QVERIFY(classifying);
            disconnect(seen);
        }
        QVERIFY(!project->classifier);
        QVERIFY(!camera->classifier);
    }

    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    QVERIFY(!bench->camera());
    project->modified = false;
}

void TestLiveWindow::benchmarkPlaysTheFileReader()
{
    // A recording of 8 samples, 40 lines and 6 bands, uint16 BIL.
    QFile raw(m_home.dir->filePath(QStringLiteral("bench.raw")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    std::vector<uint16_t> samples(size_t(8 * 40 * 6));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i % 4096);
    raw.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
    raw.close();
    QFile hdr(m_home.dir->filePath(QStringLiteral("bench.hdr")));
    QVERIFY(hdr.open(QIODevice::WriteOnly));
    hdr.write("ENVI\nsamples = 8\nlines = 40\nbands = 6\nheader offset = 0\ndata type = 12\ninterleave = bil\n"
              "byte order = 0\nwavelength = {450, 520, 590, 660, 730, 800}\n");
    hdr.close();
    auto window = liveWindow(14, QStringLiteral("vexaacq_filereader_player.so"),
                             {QStringLiteral("vexaacq_filereader_player.so")});
    QVERIFY(window);
    m_home.answers.files = QStringList{hdr.fileName()};
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QCOMPARE(window->liveActions()->acquisitionState, 1);
    auto *bench = window->workbench()->find<VexaBenchmarkWidget>(QStringLiteral("benchmarkWidget"));
    QVERIFY(bench && bench->camera());
    bench->findChild<QSpinBox *>(QStringLiteral("frameCountSpinBox"))->setValue(200);
    bench->findChild<QLineEdit *>(QStringLiteral("roiSizesEdit"))->setText(QStringLiteral("2, max"));
    // The player plays the recorded bands only: no resampled pass.
    auto *resample = bench->findChild<QCheckBox *>(QStringLiteral("resampleCheck"));
    if (resample->isChecked())
        resample->click();
    QSignalSpy errors(bench, &VexaBenchmarkWidget::displayError);
    QSignalSpy messages(bench, &VexaBenchmarkWidget::displayMessage);
    bench->start();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
    // The recording is the only region of interest it offers.
    QVERIFY(joined(messages).contains(
        QStringLiteral("-1: Band count 2 (\"2\") is out of range, expected between 6 and 6")));
    const BenchmarkSeriesData &timed = bench->results().series[VexaBenchmarkResults::Raw];
    QCOMPARE(timed.bandCounts, QVector<int32_t>({6}));
    QCOMPARE(timed.frameTimes.size(), 1);
    QVERIFY(timed.frameTimes[0] > 0);
    QCOMPARE(timed.droppedFrames, QVector<int32_t>({0}));
    QCOMPARE(bench->results().subtitle, QStringLiteral("200 frames, no updates, 8 samples"));
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    window->workbench()->project()->modified = false;
}

void TestLiveWindow::recordToDiskThroughTheWindow()
{
    const QString oracle = QStringLiteral(VEXA_TEST_DIR "/../live/oracle/record_scene.py");
    QString out;
    QString failure;
    auto window = fileReaderWindow(&failure);
    if (failure.contains(QLatin1String("No module named")))
        QSKIP("GDAL's Python module is missing");
    QVERIFY2(window, qPrintable(failure));
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    QCOMPARE(window->recordingWidget->dataDirectoryPath(), m_home.dir->path());

    // Without references the window offers no recording.
    QVERIFY(!action(*window, "actionCameraRecordStop")->isEnabled());
    VexaRecCorWidget *panel = prepareRecording(*window);
    QVERIFY(panel);
    QCOMPARE(action(*window, "actionCameraRecordStop")->text(), QStringLiteral("Record"));

    // Record starts the loop; once recording the same action reads Stop, and after twenty lines it stops.
    QString shownWhileRecording;
    int frames = 0;
    QMetaObject::Connection stop = QObject::connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (++frames != 20)
            return;
        shownWhileRecording = action(*window, "actionCameraRecordStop")->text();
        QVERIFY(trigger(*window, "actionCameraRecordStop"));
    });
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QObject::disconnect(stop);
    QCOMPARE(shownWhileRecording, QStringLiteral("Stop"));
    QVERIFY(!camera->recording);
    QCOMPARE(live->acquisitionState, 1);
    QVERIFY2(joined(messages).contains(QLatin1String("Saved scan to")), qPrintable(joined(messages)));

    // The scan and its references open in GDAL and python3-spectral with the recorder's comment lines.
    failure = runPython({oracle, QStringLiteral("check"), m_home.dir->path(), QStringLiteral("played")}, &out);
    QVERIFY2(failure.isEmpty(), qPrintable(failure + out));
    const QStringList comments({QStringLiteral(";version"), QStringLiteral(";Acquired At"),
                                QStringLiteral(";Exposure (ms)"), QStringLiteral(";Frame Rate (fps)"),
                                QStringLiteral(";VexaImageStreamType")});
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), comments);

    // The saved scan joined the project as its current image; its reflectance is numpy's on the same files.
    VexaProject *project = window->workbench()->project();
    QCOMPARE(project->images.size(), 1);
    QCOMPARE(project->imageName(0), QStringLiteral("played"));
    QCOMPARE(project->currentImage, 0);
    // The list shows it once: the project's own announcement of the image is its row.
    QListWidget *rows = window->imageListWidget->imageList();
    QCOMPARE(rows->count(), 1);
    QCOMPARE(rows->item(0)->text(), QStringLiteral("played"));
    std::unique_ptr<VexaSpectralCube> cube(project->images.first()->loadCube(project->dataDir));
    QVERIFY(cube);
    QCOMPARE(cube->dataType, int(VexaTypeFloat32));
    const float worst = vexaWorstDifferenceToFile(*cube, m_home.dir->filePath(QStringLiteral("played_refl.f32")));
    QVERIFY2(worst >= 0.0f && worst < 1e-6f, qPrintable(QString::number(worst)));

    // Saved again under its name, the scan replaces its image instead of adding a second one.
    window->addRecordedScanToProject(QStringLiteral("played"));
    QCOMPARE(project->images.size(), 1);
    QCOMPARE(rows->count(), 1);

    // The camera takes its references from the scan shown, and the panel names it.
    camera->correction->clear();
    QVERIFY(QMetaObject::invokeMethod(window.get(), "acqSetRefFromCurrentScan"));
    QVERIFY(camera->correction->whiteReference && camera->correction->darkReference);
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("lbWhiteInfo"))->text(), QStringLiteral("played"));
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("lbDarkInfo"))->text(), QStringLiteral("played"));
    saveRecordingTab(*window, QStringLiteral("recording_panel_saved.png"));
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

void TestLiveWindow::recordOntoAFullDisk()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    QString failure;
    auto window = fileReaderWindow(&failure);
    if (failure.contains(QLatin1String("No module named")))
        QSKIP("GDAL's Python module is missing");
    QVERIFY2(window, qPrintable(failure));
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY(prepareRecording(*window));

    // The scan's data file lies on a disk with no room left: the first frame ends the recording.
    const QString part = m_home.dir->filePath(QStringLiteral("played.vnf.part"));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), part));
    messages.clear();
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QVERIFY(!camera->recording);
    QVERIFY(!camera->acquiring);
    QCOMPARE(live->acquisitionState, 1);
    const QString cause = QStringLiteral("-6102: Error writing full frame. (%1)").arg(std::strerror(ENOSPC));
    QStringList shown;
    for (const QList<QVariant> &m : messages)
        shown << m.at(0).toString();
    QCOMPARE(shown.filter(QStringLiteral("-6102")),
             QStringList({QStringLiteral("<font color=\"red\">Recording stopped: %1</font>").arg(cause),
                          QStringLiteral("Recorder error: %1; no frame was recorded").arg(cause)}));
    QVERIFY2(!joined(messages).contains(QLatin1String("Saved scan")), qPrintable(joined(messages)));
    VexaProject *project = window->workbench()->project();
    QCOMPARE(project->images.size(), 0);
    QVERIFY(!QFileInfo::exists(m_home.dir->filePath(QStringLiteral("played.hdr"))));

    // The empty data file is gone; with room again the next recording is saved as usual.
    QVERIFY(!QFileInfo(part).isSymLink() && !QFileInfo::exists(part));
    int frames = 0;
    QMetaObject::Connection stop = QObject::connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (++frames == 20)
            QVERIFY(trigger(*window, "actionCameraRecordStop"));
    });
    messages.clear();
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QObject::disconnect(stop);
    QVERIFY2(joined(messages).contains(QLatin1String("Saved scan to")), qPrintable(joined(messages)));
    QCOMPARE(project->images.size(), 1);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

void TestLiveWindow::memoryScanTrimmedThroughTheWindow()
{
    // A belt of 1000 lines, 16 px, 4 bands: background everywhere but one object in lines 100 to 120.
    constexpr int W = 16, B = 4, H = 1000, top = 100, bottom = 120;
    QFile raw(m_home.dir->filePath(QStringLiteral("belt.raw")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    std::vector<uint16_t> line(size_t(W) * B);
    for (int n = 0; n < H; ++n) {
        for (int b = 0; b < B; ++b)
            for (int x = 0; x < W; ++x)
                line[size_t(b * W + x)] =
                    uint16_t((n >= top && n <= bottom && x >= 4 && x < 12 ? 3000 : 1000) + 10 * b + n % 7);
        raw.write(reinterpret_cast<const char *>(line.data()), qint64(line.size() * sizeof(uint16_t)));
    }
    raw.close();
    QFile header(m_home.dir->filePath(QStringLiteral("belt.hdr")));
    QVERIFY(header.open(QIODevice::WriteOnly));
    header.write("ENVI\nsamples = 16\nlines = 1000\nbands = 4\nheader offset = 0\ndata type = 12\n"
                 "interleave = bil\nbyte order = 0\nwavelength = {500, 600, 700, 800}\n");
    header.close();
    auto window =
        liveWindow(14, QStringLiteral("vexaacq_filereader_player.so"), {QStringLiteral("vexaacq_filereader_player.so")},
                   {{QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(window);
    m_home.answers.files = QStringList{header.fileName()};

    // A classifier of raw values that tells the object from the belt.
    VexaProject *project = window->workbench()->project();
    QVERIFY(vexaTrainBeltClassifier(*project, B, 400));

    // The scan view: the panel records into memory, trims 20 frames around the objects and keeps the name.
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    action(*window, "actionAcqScanView")->setChecked(true);
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = live->currentAcquisition;
    auto *panel = window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    panel->setScanModeEnabled(true);
    panel->findChild<QRadioButton *>(QStringLiteral("rbCorNone"))->setChecked(true);
    panel->findChild<QSpinBox *>(QStringLiteral("spinMaxFrames"))->setValue(H);
    panel->findChild<QRadioButton *>(QStringLiteral("rbEndStage"))->setChecked(true);
    panel->findChild<QCheckBox *>(QStringLiteral("cbTrimScan"))->setChecked(true);
    panel->findChild<QSpinBox *>(QStringLiteral("spinTrimFrames"))->setValue(20);
    panel->findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
    panel->findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
    panel->setAddToProject(true);
    panel->findChild<VexaSegmentedLineEdit *>(QStringLiteral("edScan"))->setPlainText(QStringLiteral("trimmed"));
    window->workbench()->updateActions();
    QVERIFY(window->shellActions()->isMode(VexaMode::CameraScanView));
    QCOMPARE(action(*window, "actionCameraPlayPause")->text(), QStringLiteral("Scan"));

    // Scan: the loop runs until the recorder holds its 1000 frames, then the scan stops by itself.
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionCameraPlayPause"));
    QTRY_VERIFY_WITH_TIMEOUT(live->acquisitionState == 1 && !camera->recording, 10000);
    QVERIFY2(joined(messages).contains(QLatin1String("Stopped scan because the maximum amount of frames was reached")),
             qPrintable(joined(messages)));
    QTRY_COMPARE(panel->scanAllowed(), true);
    window->workbench()->updateActions();
    QCOMPARE(action(*window, "actionCameraRecordStop")->text(), QStringLiteral("Save"));
    saveRecordingTab(*window, QStringLiteral("recording_panel_memory_trimmed.png"));

    // Save: the kept frames, 20 before the object to 20 after it, are written and join the project. The scan's
    // object mask would have it saved compressed to the object's pixels: the whole frames are kept without it.
    QVERIFY(action(*window, "actionMaskObjects")->isChecked());
    QVERIFY(panel->isCompressionEnabled());
    action(*window, "actionMaskObjects")->setChecked(false);
    QVERIFY(!panel->isCompressionEnabled());
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    VexaImageVantelor saved(QStringLiteral("trimmed"));
    QCOMPARE(saved.loadMetaData(m_home.dir->path()), 0);
    std::unique_ptr<VexaSpectralCube> cube(saved.loadVantelorCube(m_home.dir->path()));
    QVERIFY(cube);
    QCOMPARE(cube->lines, bottom - top + 1 + 2 * 20);
    // The first kept frame is line 80 of the belt: band 0 of its first pixel.
    QCOMPARE(static_cast<const uint16_t *>(cube->data)[0], uint16_t(1000 + (top - 20) % 7));
    QVERIFY(project->hasImage(QStringLiteral("trimmed")));

    // A foreground that starts a scan held in memory: the view shows the scan from the ring's oldest frame and
    // the raw lines the ring's frames no longer stand for are cleared, whether the ring has wrapped or not.
    auto *memory = qobject_cast<VexaRecorderMemory *>(live->memoryRecorder);
    auto *view = window->workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    QVERIFY(memory && view && live->rawImage->height() >= 60);
    const struct {
        int written, top, firstCleared;
    } rings[] = {{45, 10, 40}, {20, 0, 10}};
    for (const auto &ring : rings) {
        memory->ringCapacity = 30;
        memory->ringNext = 10;
        memory->ringCount = ring.written;
        live->rawImage->fill(200);
        view->viewRect = QRect(0, 0, W, 30);
        window->foregroundDetected();
        QCOMPARE(view->viewRect.top(), ring.top);
        QCOMPARE(view->viewRect.height(), H);
        QCOMPARE(int(live->rawImage->constScanLine(ring.firstCleared - 1)[0]), 200);
        for (int y = ring.firstCleared; y < 60; ++y)
            QCOMPARE(int(live->rawImage->constScanLine(y)[W - 1]), 0);
        QCOMPARE(int(live->rawImage->constScanLine(60)[0]), 200);
    }
    memory->ringCapacity = memory->ringNext = memory->ringCount = 0;
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

VEXA_PROGRAM_TEST_MAIN(TestLiveWindow)
#include "tst_livewindow.moc"
