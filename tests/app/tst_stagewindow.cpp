// A stage scan in the real window, offscreen: our file-reader camera plays a cube while a simulated stage (the
// moving small-kit controller on a pseudo-terminal pair, and the CAN stage behind the simulated adapter) is
// connected, moved and swept from the stage panel; the recording panel records the white reference and the
// scan, whose header carries the stage's lines and which GDAL opens; a python client then reads and moves the stage
// over the command server; disconnecting writes the stage settings.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaWindow.h"
#include "images/VexaCorrection.h"
#include "live/VexaCommandServer.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "stagecan/stagecan.h"
#include "stagecan/support/CanStageSim.h"
#include "stagecan/thread.h"
#include "stages/VexaStageBase.h"
#include "stages/VexaStageBaseSerial.h"
#include "stages/testkit/SerialFake.h"
#include "stages/testkit/StageSettingsFile.h"
#include "stages/ui/VexaStageWidget.h"
#include "support/LiveCameraHome.h"
#include "vexa_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>
#include <qtadvanceddocking/DockWidget.h>

#include <ctime>
#include <memory>

namespace {

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs an oracle script with its arguments.
QString python(const QString &script, const QStringList &arguments, bool *ok)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
    *ok = py.waitForFinished(60000) && py.exitCode() == 0;
    return QString::fromUtf8(py.readAllStandardOutput()) + QString::fromUtf8(py.readAllStandardError());
}

// The reply lines the command server gives a python client for commands, each sent in its own write; the window's
// event loop keeps serving meanwhile.
QStringList remoteReplies(quint16 port, const QStringList &commands, QString *failure)
{
    QProcess py;
    qRegisterMetaType<QProcess::ExitStatus>();
    QSignalSpy finished(&py, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(commands)).toJson(QJsonDocument::Compact);
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/oracle/command_client.py"),
                                                  QString::number(port), QString::fromUtf8(list)});
    if (!finished.wait(60000) && finished.isEmpty()) {
        py.kill();
        py.waitForFinished();
    }
    if (py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        *failure = QString::fromUtf8(py.readAllStandardError());
        return {};
    }
    QStringList texts;
    for (const QJsonValue &v : QJsonDocument::fromJson(py.readAllStandardOutput()).array())
        texts << v.toString();
    return texts;
}

// What the panel and the stage did, each with the monotonic time it happened, in the order of time.
using Timeline = QList<QPair<double, QString>>;

QStringList ordered(Timeline events)
{
    std::stable_sort(events.begin(), events.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList labels;
    for (const auto &event : events)
        if (labels.isEmpty() || labels.last() != event.second) // a watchdog may send a move again
            labels << event.second;
    return labels;
}

} // namespace

class TestStageWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_home.prepare()); }
    void cleanup()
    {
        VexaStageBaseSerial::setPortLister(nullptr);
        stage_disconnect();
    }
    void scanWithTheStage_data();
    void scanWithTheStage();

private:
    VexaLiveCameraHome m_home;
};

void TestStageWindow::scanWithTheStage_data()
{
    QTest::addColumn<QString>("stageType");
    QTest::addColumn<QString>("settingsKey");
    QTest::addColumn<QString>("stageLine");
    QTest::newRow("serial kit") << QStringLiteral("Small Scanning Kit (Moco)") << QStringLiteral("smallScanningKit")
                                << QStringLiteral(";Stage Type = Small Scanning Kit, version 2.05");
    QTest::newRow("CAN stage") << QStringLiteral("Vantelor Stage") << QStringLiteral("Vantelor")
                               << QStringLiteral(";Stage Type = Vantelor Stage vxs007, version 1013");
}

void TestStageWindow::scanWithTheStage()
{
    QFETCH(QString, stageType);
    QFETCH(QString, settingsKey);
    QFETCH(QString, stageLine);
    const bool can = settingsKey == QLatin1String("Vantelor");
    const QString folder = m_home.dir->path();
    bool ok = false;
    QString out = python(QStringLiteral(VEXA_SOURCE_DIR "/tests/live/oracle/record_scene.py"),
                         {QStringLiteral("write"), folder}, &ok);
    if (out.contains(QLatin1String("No module named")))
        QSKIP("GDAL's Python module is missing");
    QVERIFY2(ok, qPrintable(out));

    // The simulated stage, started before the window so that connecting finds it.
    SerialFake kit;
    CanStageSim sim({"--homing-ms", "200"});
    Timeline timeline;
    if (can) {
        QVERIFY(sim.start());
    } else {
        QVERIFY(kit.start({}, "\r", QStringLiteral(VEXA_SOURCE_DIR "/tests/stages/testkit/moco_sim.py")));
        const QString port = kit.stagePort();
        VexaStageBaseSerial::setPortLister([port] { return QList<VexaSerialPortEntry>{{"kit", port, "", ""}}; });
    }

    QVERIFY(m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                             QStringLiteral("vexaacq_filereader_player.so")));
    // The command server on a free loopback port, for the stage's remote commands.
    auto window = m_home.window(14, {{QStringLiteral("acqImageHeight"), 100},
                                     {QStringLiteral("startCommandServer"), true},
                                     {QStringLiteral("commandServer/port"), 0},
                                     {QStringLiteral("commandServer/bindAddress"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("objectDetectionServer/port"), 0},
                                     {QStringLiteral("objectDetectionServer/bindAddress"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("workerServer/port"), 0}});
    QVERIFY(window);
    m_home.answers.files = QStringList{folder + QStringLiteral("/play.hdr")};
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    QVERIFY(camera);
    camera->refFrameCount = 5;

    VexaRecCorWidget *recording = window->recordingWidget;
    VexaStageWidget *panel = window->stageWidget;
    recording->setDataDirectory(folder);
    recording->findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
    recording->findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
    recording->findChild<VexaSegmentedLineEdit *>(QStringLiteral("edScan"))->setPlainText(QStringLiteral("stagescan"));
    // The file reader has no shutter, so the stage panel records no dark reference: the user takes it first.
    recording->on_btDark1_clicked();
    QVERIFY(camera->correction->darkReference);
    QVERIFY(!panel->findChild<QCheckBox *>(QStringLiteral("recordDarkCheck"))->isEnabled());

    auto *box = panel->findChild<QComboBox *>(QStringLiteral("stageCombo"));
    box->setCurrentText(stageType);
    auto *connectButton = panel->findChild<QPushButton *>(QStringLiteral("connectButton"));
    QSignalSpy connected(panel, &VexaStageWidget::stageConnected);
    if (can) {
        QVERIFY(sim.connectPatiently([&] {
            QTest::mouseClick(connectButton, Qt::LeftButton);
            return panel->isConnected() ? QString() : panel->stageByName()->errorText();
        }));
    } else {
        QTest::mouseClick(connectButton, Qt::LeftButton);
    }
    QCOMPARE(connected.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(panel->isReady(), 60000);
    QVERIFY(panel->findChild<QCheckBox *>(QStringLiteral("recordWhiteCheck"))->isChecked());
    panel->setWhitePosition(0, 10);
    panel->setScanPosition(10, 30);

    auto mark = [&timeline](const QString &label) { timeline << qMakePair(monotonicSeconds(), label); };
    connect(panel, &VexaStageWidget::recordWhite, this, [&]() { mark(QStringLiteral("white")); });
    connect(panel, &VexaStageWidget::recordDark, this, [&]() { mark(QStringLiteral("dark")); });
    // The window starts the camera inside the panel's request, and the scan's recording inside that start: the
    // mark of the request goes ahead of the window's own connection.
    QVERIFY(
        disconnect(panel, &VexaStageWidget::acquisitionStart, window.get(), &VexaWindow::on_actionAcqStart_triggered));
    connect(panel, &VexaStageWidget::acquisitionStart, this, [&]() { mark(QStringLiteral("start")); });
    connect(panel, &VexaStageWidget::acquisitionStart, window.get(), &VexaWindow::on_actionAcqStart_triggered);
    connect(panel, &VexaStageWidget::recordScan, this, [&]() { mark(QStringLiteral("record")); });
    connect(panel, &VexaStageWidget::recordStop, this, [&]() { mark(QStringLiteral("stop")); });
    const double begun = monotonicSeconds();
    panel->startScan();
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isScanning() && panel->isReady() && panel->position() == 0, 90000);
    QCOMPARE(window->liveActions()->acquisitionState, 1);

    // The stage's own record of its targets, in mm, from the moment the scan began.
    if (can) {
        for (const SimLine &line : sim.lines())
            if (line.t >= begun && !line.sdo.isEmpty() && line.sdo.at(0).toInt() == 0x23 &&
                line.sdo.at(1).toInt() == 0x3790)
                timeline << qMakePair(line.t, QStringLiteral("move %1").arg(line.sdo.at(3).toInt() / 8));
    } else {
        for (const auto &command : kit.received())
            if (command.first >= begun && command.second.startsWith("ma"))
                timeline << qMakePair(command.first,
                                      QStringLiteral("move %1").arg(command.second.mid(2).toInt() / 2000));
    }
    // The sweep to the scan end and the recording are asked for together, so only their place between the start
    // and the stop is fixed.
    QStringList order = ordered(timeline);
    const int sweep = order.indexOf(QStringLiteral("move 30"));
    QVERIFY2(sweep > order.indexOf(QStringLiteral("start")) && sweep < order.indexOf(QStringLiteral("stop")),
             qPrintable(order.join(QLatin1String(", "))));
    order.removeAt(sweep);
    QCOMPARE(order, (QStringList{"move 5", "white", "move 10", "start", "record", "stop", "move 0"}));

    out = python(QStringLiteral(VEXA_TEST_DIR "/oracle/stage_scan.py"), {folder, QStringLiteral("stagescan")}, &ok);
    QVERIFY2(ok, qPrintable(out));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(0).startsWith(QLatin1String("16 x ")) && lines.at(0).endsWith(QLatin1String(" x 4")),
             qPrintable(lines.at(0)));
    QVERIFY(lines.at(0).section(QLatin1Char(' '), 2, 2).toInt() > 0);
    QCOMPARE(lines.at(1), stageLine);
    const int speed = can ? 40 : 42;
    QCOMPARE(lines.at(2), QStringLiteral(";Stage = 10 mm - 30 mm, %1 mm/s").arg(speed));
    // After the scan only the type line stays with the camera.
    QCOMPARE(camera->headerComment, stageLine + QLatin1Char('\n'));

    // Another program reads the panel's areas and speed (the kit's in 0.1 mm/s) and moves the stage over the command
    // server.
    VexaCommandServer *server = window->liveActions()->commandServer();
    QVERIFY(server);
    const quint16 port = server->server()->serverPort();
    QString failure;
    // The kit's slider stands at "Fast", whose positions are whole mm/s: a speed set there reads back in 0.1 mm/s,
    // so the panel answers with what it now holds.
    const QString slow = can ? QStringLiteral("10") : QStringLiteral("5");
    const QString slowReply =
        can ? QStringLiteral("ok;stage speed;set\n") : QStringLiteral("error;stage speed;out of range, set to 50\n");
    const QString chosen = can ? QStringLiteral("40") : QStringLiteral("42");
    const QString chosenReply =
        can ? QStringLiteral("ok;stage speed;set\n") : QStringLiteral("error;stage speed;out of range, set to 420\n");
    // The reply to a move tells what the panel showed within about 400 ms. The kit reports its motion only with
    // its next status poll (some 300 ms on), and on a loaded machine the CAN stage's report, which passes the
    // simulator's process and the adapter's thread, can come later too: either reply is right here (the command
    // tests pin each one), and the stage's arrival below shows that the move was made.
    const auto motion = [](const QString &field, const QString &reply) {
        return reply == "ok;" + field + ";moving\n" || reply == "error;" + field + ";not moving\n";
    };
    QStringList got = remoteReplies(port,
                                    {"stage speed\n", "stage scan\n", "stage white\n", "stage position\n",
                                     "stage bogus\n", "stage speed " + slow + "\n", "stage position 12\n"},
                                    &failure);
    QVERIFY2(got.size() == 7, qPrintable(failure));
    const QString moved = got.takeLast();
    QVERIFY2(motion(QStringLiteral("stage position"), moved), qPrintable(moved));
    QCOMPARE(got, (QStringList{QStringLiteral("ok;stage speed;%1\n").arg(can ? 40 : 420), "ok;stage scan;10 30\n",
                               "ok;stage white;0 10\n", "ok;stage position;0\n", "error;stage;unknown command bogus\n",
                               slowReply}));
    QTRY_VERIFY_WITH_TIMEOUT(panel->isReady() && panel->position() == 12, 60000);
    got = remoteReplies(port, {"stage position\n", "stage left\n", "stage speed " + chosen + "\n"}, &failure);
    QVERIFY2(got.size() == 3, qPrintable(failure));
    QVERIFY2(motion(QStringLiteral("stage left"), got.at(1)), qPrintable(got.at(1)));
    QCOMPARE(got.at(0), QStringLiteral("ok;stage position;12\n"));
    QCOMPARE(got.at(2), chosenReply);
    QTRY_VERIFY_WITH_TIMEOUT(panel->isReady() && panel->position() == panel->leftPosition(), 60000);

    // The panel as the user sees it once the stage is home again.
    window->stageDock->setAsCurrentTab();
    QTest::qWait(50);
    const QString shots = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    QVERIFY(panel->grab().save(shots + QStringLiteral("/stage_window_%1.png").arg(settingsKey)));

    QSignalSpy disconnected(panel, &VexaStageWidget::stageDisconnected);
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QCOMPARE(disconnected.count(), 1);
    const QString windowSettings = qApp->property("iniPath").toString();
    StageSettingsFile reader;
    reader.path = windowSettings;
    QCOMPARE(reader.parsed(QStringLiteral("stage"), QStringLiteral("type")), stageType);
    QCOMPARE(reader.parsed(QStringLiteral("stage"), QStringLiteral("actionA")), QStringLiteral("0"));
    QCOMPARE(reader.parsed(QStringLiteral("stage.") + settingsKey, QStringLiteral("scanEnd")), QStringLiteral("30"));
    QCOMPARE(reader.parsed(QStringLiteral("stage.") + settingsKey, QStringLiteral("whiteEnd")), QStringLiteral("10"));
    QCOMPARE(reader.parsed(QStringLiteral("stage.") + settingsKey, QStringLiteral("speed")),
             QString::number(can ? 40 : 42));
}

QTEST_MAIN(TestStageWindow)
#include "tst_stagewindow.moc"
