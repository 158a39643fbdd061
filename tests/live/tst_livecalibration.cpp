// The window's sensor side of the current camera: bringing it to the project's wavelengths (which wavelengths
// count as covered, the spectral window with the camera's step, the commands in order as the simulated plug-in
// received them), the spectral window from the plot, the lock, and the calibration actions' messages.

#include "acqcontrol/VexaAcqMakes.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaImage.h"
#include "live/VexaLiveActions.h"
#include "project/VexaProject.h"
#include "vexa_paths.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Drives the live actions' sensor side against a simulated camera plug-in and checks return codes,
// displayed messages, scripted prompts and the plug-in's log. Each test builds a Bench around the
// wavelengths its project wants; bind() then writes a JSON script, loads the plug-in with it and
// makes the camera current. Tests that compare the log clear it after bind() and before the
// action, so that only the action's own commands are seen.
constexpr int ebusNir = 10, specimFx = 6;

// The last value is first + step * (n - 1), so grid(400, 10, 61) ends at 1000. Multiplying instead
// of adding up keeps rounding errors from growing along the grid.
QVector<double> grid(double first, double step, int n)
{
    QVector<double> out;
    for (int i = 0; i < n; ++i)
        out << first + step * i;
    return out;
}

struct Bench {
    // The project's single image carries the wavelengths that the camera is later matched to.
    explicit Bench(const QVector<double> &projectWavelengths) : bench(nullptr, &prompts), actions(bench)
    {
        auto *project = new VexaProject(19);
        auto *image = new VexaImage(QStringLiteral("first"));
        image->wavelengths = new QVector<double>(projectWavelengths);
        project->images.append(image);
        bench.replaceProject(project);
    }
    // A camera of type bound to the simulation of its family with the wavelengths; null when it cannot be bound.
    VexaAcquisition *bind(int type, const QVector<double> &wavelengths, const QJsonObject &commands = {})
    {
        camera.reset(vexaCreateAcquisition(type));
        QJsonArray list;
        for (double w : wavelengths)
            list << w;
        QJsonObject all = commands;
        // Inserted after the caller's commands, so these two replies replace entries the caller
        // gave under the same keys.
        all.insert(QStringLiteral("Headwall MV.C NIR:Get ROI.SpatialRequirements"),
                   QJsonObject{{"ints", QJsonArray{8, 8, 640}}});
        // The 4 is the spectral step that the window's first band and band count are fitted to;
        // the last number follows the camera, for example 1, 4, 224 for 224 bands.
        all.insert(QStringLiteral("Headwall MV.C NIR:Get ROI.SpectralRequirements"),
                   QJsonObject{{"ints", QJsonArray{1, 4, int(wavelengths.size())}}});
        const QJsonObject script{{"width", 640},
                                 {"bands", int(wavelengths.size())},
                                 {"wavelengths", list},
                                 {"commands", all},
                                 {"acceptCommands", true}};
        QFile f(dir.filePath(QStringLiteral("vexaacq_sim.json")));
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(script).toJson()) < 0)
            return nullptr;
        // QFile buffers its writes, so the script must be closed before loadPlugin; otherwise the
        // plug-in could meet an incomplete file.
        f.close();
        // Both types used in these tests take the ebus simulation; another type leaves the family
        // empty and gives the path vexaacq__sim.so.
        const QString family = type == ebusNir || type == specimFx ? QStringLiteral("ebus") : QString();
        if (camera->loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_%1_sim.so").arg(family), dir.path()) != 0)
            return nullptr;
        // Filled with the same numbers as the script, so that the camera object and the simulation
        // agree on bands, width and wavelengths.
        camera->bands = wavelengths.size();
        camera->width = 640;
        camera->wavelengths = new QVector<double>(wavelengths);
        // The actions get a plain pointer; the camera stays owned by the Bench.
        actions.currentAcquisition = camera.get();
        return camera.get();
    }
    // Returns the logged commands of three kinds in the order they arrived. A log that cannot be
    // opened gives an empty list, the same result as a log without such commands.
    QStringList calls() const
    {
        QFile f(dir.filePath(QStringLiteral("vexaacq_sim.log")));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        // The space ending each prefix keeps "SetResampling " from matching the WavelengthCount
        // lines, which have a test of their own. Indented detail lines such as "  args " match
        // none of the three and are dropped.
        for (const QString &line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("ExecuteCommand ")) || line.startsWith(QLatin1String("SetResampling ")) ||
                line.startsWith(QLatin1String("SetResamplingWavelengthCount ")))
                out << line.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + line.section(QLatin1Char(' '), 1);
        return out;
    }
    // Opening with WriteOnly cuts the file to zero length; the temporary QFile closes it again at
    // the end of the statement.
    void clearCalls() { QFile(dir.filePath(QStringLiteral("vexaacq_sim.log"))).open(QIODevice::WriteOnly); }
    // The body runs before the members are destroyed, so the plug-in is released while the camera
    // object and the script directory still exist. The camera is null if bind() was never called.
    ~Bench()
    {
        if (camera)
            camera->releasePlugin();
    }
    // The order of the members matters: prompts is passed to bench and bench to actions, so each
    // must be built before and destroyed after its user. The directory comes first and is
    // therefore removed last.
    QTemporaryDir dir;
    VexaScriptedPrompts prompts;
    VexaWorkbench bench;
    VexaLiveActions actions;
    std::unique_ptr<VexaAcquisition> camera;
};

} // namespace

// Every test makes its own Bench, so no camera, log or prompt answer is carried over, not even
// between the rows of coverage().
class TestLiveCalibration : public QObject {
    Q_OBJECT
private slots:
    void coverage_data();
    void coverage();
    void matchingCommandsInOrder();
    void roiFromThePlot();
    void calibrationActions();
};

void TestLiveCalibration::coverage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVector<double>>("project");
    QTest::addColumn<QVector<double>>("camera");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("message");
    // A step of 602.5 / 99, about 6.086, puts band 99 at 1001, so the camera reaches past 400 and
    // 1000 at both ends.
    const QVector<double> camera = grid(398.5, (1001.0 - 398.5) / 99, 100);
    QTest::newRow("camera wider") << ebusNir << grid(400, 10, 61) << camera << true << "-2: Canceled";
    // The camera starts 0.0005 above the project, yet it counts as covering because both starts
    // are 400.000 when cut to thousandths. Its last band, 1000.0009, lies beyond 1000.
    QTest::newRow("equal in thousandths")
        << ebusNir << (QVector<double>{400.0004, 500, 1000}) << grid(400.0009, 6, 101) << true << "-2: Canceled";
    // Only the lower end fails here: the camera runs from 401 to 1001.
    QTest::newRow("starts above the project") << ebusNir << grid(400, 10, 61) << grid(401, 6, 101) << false
                                              << "-1: Camera cannot provide matching wavelengths";
    // Only the upper end fails here: 390 + 6 * 99 is 984, short of 1000.
    QTest::newRow("ends below the project") << ebusNir << grid(400, 10, 61) << grid(390, 6, 100) << false
                                            << "-1: Camera cannot provide matching wavelengths";
    // Same wavelengths as the first row, so the camera type alone makes the difference, and the
    // call stops before any question.
    QTest::newRow("no resampling") << specimFx << grid(400, 10, 61) << camera << false << "-1: Cannot set resampling";
}

void TestLiveCalibration::coverage()
{
    QFETCH(int, type);
    QFETCH(QVector<double>, project);
    QFETCH(QVector<double>, camera);
    QFETCH(bool, asked);
    QFETCH(QString, message);
    Bench b(project);
    QVERIFY(b.bind(type, camera));
    // Queued for every row, but used only where the question is asked; there No leads to the -2
    // result.
    b.prompts.answer(int(QMessageBox::No));
    b.clearCalls();
    // The expected code is read off the message text: "-2: Canceled" gives -2, the other messages
    // give -1.
    QCOMPARE(b.actions.matchCameraWavelengths(), message.startsWith(QLatin1String("-2")) ? -2 : -1);
    QCOMPARE(b.actions.lastErrorMessage, message);
    QCOMPARE(b.prompts.questions().size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(b.prompts.questions().first().title,
                 QStringLiteral("Setting camera wavelengths to project wavelengths"));
        QVERIFY(b.prompts.questions().first().text.contains(QLatin1String("by setting ROI and resampling.")));
    }
    // Nothing reaches the camera before the answer.
    QCOMPARE(b.calls(), QStringList());
}

void TestLiveCalibration::matchingCommandsInOrder()
{
    // Camera bands 380 + 10 i, project 480 .. 950: s = 10, e = 57, with a spectral step of 4 the window starts at
    // band 8 and holds 52 bands.
    Bench b(grid(480, 10, 48));
    VexaAcquisition *camera = b.bind(ebusNir, grid(380, 10, 224));
    QVERIFY(camera);
    // Yes carries the call past the question at which coverage() stops.
    b.prompts.answer(int(QMessageBox::Yes));
    QSignalSpy messages(&b.bench, &VexaWorkbench::messageDisplayed);
    b.clearCalls();
    QCOMPARE(b.actions.matchCameraWavelengths(), 0);
    const QStringList shown = vexaSpiedMessages(messages);
    // The message counts bands from one: start 8 is shown as 9 and e = 57 as 58. The start went
    // from 10 down to 8, a multiple of 4, and the 50 bands from 8 to 57 were rounded up to 52.
    QVERIFY2(shown.contains(QStringLiteral("Setting spectral ROI from band 9 to band 58 (52 bands)")),
             qPrintable(shown.join('\n')));
    QVERIFY(shown.contains(QStringLiteral("Setting resampling to project wavelengths")));
    const QString origin = QStringLiteral("ExecuteCommand Headwall MV.C NIR:Set ROI.Origin");
    const QString size = QStringLiteral("ExecuteCommand Headwall MV.C NIR:Set ROI.Size");
    // Resampling goes off before the window is changed and on again only after the new wavelength
    // count, 48 as in the project, is set. Only command names are compared here; the arguments are
    // on log lines that calls() drops.
    QCOMPARE(b.calls(),
             (QStringList{"SetResampling 0", "ExecuteCommand Headwall MV.C NIR:Get ROI.SpatialRequirements",
                          "ExecuteCommand Headwall MV.C NIR:Get ROI.SpectralRequirements", origin, size, origin, origin,
                          size, origin, "SetResamplingWavelengthCount 48", "SetResampling 1"}));
    QCOMPARE(camera->resamplingEnabled, true);
}

void TestLiveCalibration::roiFromThePlot()
{
    Bench b(grid(400, 10, 10));
    // The simulated camera reports a current window of 640 pixels by 20 bands at origin 0, 0,
    // which is its full range.
    VexaAcquisition *camera =
        b.bind(ebusNir, grid(400, 10, 20),
               QJsonObject{{"Headwall MV.C NIR:Get ROI.Size", QJsonObject{{"ints", QJsonArray{640, 20}}}},
                           {"Headwall MV.C NIR:Get ROI.Origin", QJsonObject{{"ints", QJsonArray{0, 0}}}},
                           {"Headwall MV.C NIR:Set ROI.Origin", QJsonObject{{"args", QJsonArray{"int", "int"}}}},
                           {"Headwall MV.C NIR:Set ROI.Size", QJsonObject{{"args", QJsonArray{"int", "int"}}}}});
    QVERIFY(camera);
    QWidget root;
    auto *plot = new VexaSpectralPlot(&root);
    // Nothing is handed the plot directly; the actions can reach it only as a child of root, under
    // this name.
    plot->setObjectName(QStringLiteral("spectralPlot"));
    // The Bench's own workbench has no root widget, so the plot needs a second workbench and
    // second actions. The Bench still supplies the camera, the prompts and the log.
    VexaWorkbench bench(&root, &b.prompts);
    VexaLiveActions actions(bench);
    actions.currentAcquisition = camera;
    plot->setBandInfo(20, camera->wavelengths);
    // Bands 3 .. 12 selected: the marker lines stand at 430 and 520 nm.
    QVector<bool> selected(20, false);
    for (int i = 3; i <= 12; ++i)
        selected[i] = true;
    plot->setBandSelection(&selected);
    plot->switchToROIMode();
    QVERIFY(plot->roiMode());
    QSignalSpy messages(&bench, &VexaWorkbench::messageDisplayed);
    b.clearCalls();
    actions.on_actionApplyROIFromSpectralWidget_triggered();
    const QStringList shown = vexaSpiedMessages(messages);
    // Checked for emptiness first, since first() must not be called on an empty list; on failure
    // all messages are printed.
    QVERIFY2(!shown.isEmpty() && shown.first().startsWith(QLatin1String("Setting ROI from ")),
             qPrintable(shown.join('\n')));
    QCOMPARE(shown.first(), QStringLiteral("Setting ROI from 3 (430 nm) to 12 (520 nm)"));
    // Collects the argument lines that calls() leaves out; mid(7) cuts off the seven characters of
    // "  args ".
    const QStringList args = [&] {
        QFile f(b.dir.filePath(QStringLiteral("vexaacq_sim.log")));
        f.open(QIODevice::ReadOnly);
        QStringList out;
        for (const QString &l : QString::fromLatin1(f.readAll()).split('\n'))
            if (l.startsWith(QLatin1String("  args ")))
                out << l.mid(7);
        return out;
    }();
    // The last entry keeps the pixel origin 0 and sets the first selected band, 3.
    QCOMPARE(args, (QStringList{"-1 -1 -", "640 9 -", "0 3 -"}));
}

void TestLiveCalibration::calibrationActions()
{
    Bench b(grid(400, 10, 10));
    // The scripted true must come out as 1 in the status message, and the failing command's code
    // -31 and text "busy" must both appear in the error message.
    VexaAcquisition *camera =
        b.bind(ebusNir, grid(400, 10, 20),
               QJsonObject{{"Headwall MV.C NIR:Get Camera.ContainsCalibration", QJsonObject{{"bool", true}}},
                           {"Headwall MV.C NIR:ClearCalibration", QJsonObject{{"code", -31}, {"message", "busy"}}}});
    QVERIFY(camera);
    QSignalSpy messages(&b.bench, &VexaWorkbench::messageDisplayed);
    b.actions.on_actionGetCalibrationStatus_triggered();
    b.actions.on_actionClearCalibration_triggered();
    b.actions.on_actionUploadCalibration_triggered(); // the dialog is cancelled: only the calibrate command
    QCOMPARE(vexaSpiedMessages(messages),
             (QStringList{"Camera contains calibration: 1", "Failed to clear calibration: -31: busy",
                          "Uploaded and recalibrated"}));
}

QTEST_MAIN(TestLiveCalibration)
#include "tst_livecalibration.moc"
