// The command server's stage family over a loopback socket, driven by a python client: every reply byte for
// byte, with a stand-in stage whose moves the panel starts and stops.

#include "live/VexaStageCommands.h"
#include "stages/ui/support/PanelHome.h"
#include "vexa_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// A stage that starts moving on every accepted target and comes to rest when stopped.
class MovingStage : public StandInStage {
public:
    using StandInStage::StandInStage;
    int moveToPosition(int position) override
    {
        const int result = StandInStage::moveToPosition(position);
        if (result == 0)
            enter(VexaStageState::Moving);
        return result;
    }
    int halt(bool first) override
    {
        if (!stuck)
            enter(VexaStageState::Ready);
        return StandInStage::halt(first);
    }
    bool stuck = false; // a stop leaves the stage moving
};

// Serves one client: each read is one command, answered by the stage family.
class CommandServer {
public:
    explicit CommandServer(VexaStageCommands &commands) : m_commands(commands)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
                socket->write(m_commands.execute(QString::fromUtf8(socket->readAll())));
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    VexaStageCommands &m_commands;
    QTcpServer m_server;
};

} // namespace

class TestStageCommands : public QObject {
    Q_OBJECT

private slots:
    void pythonClientGetsTheExactReplies()
    {
        PanelSettings settings;
        PanelHost host;
        MovingStage stage(standInDescriptor(CapReportsSpeed), 0, 101, 5, 50);
        host.panel->setStageType(&stage);
        VexaStageCommands commands(host.panel);
        CommandServer server(commands);

        // Command, then its reply; "stage  connect" has two spaces.
        const QList<QPair<QString, QString>> table{
            {"stage", "error;stage;no command\n"},
            {"stage position", "error;stage position;not connected\n"},
            {"stage speed", "ok;stage speed;27\n"},
            {"stage  connect", "ok;stage connect;connected\n"},
            {"stage connect", "error;stage connect;already connected\n"},
            {"stage Connect", "error;stage;unknown command Connect\n"},
            {"stage position", "ok;stage position;0\n"},
            {"stage speed 30", "ok;stage speed;set\n"},
            {"stage speed 99", "error;stage speed;out of range, set to 50\n"},
            {"stage speed fast", "error;stage speed;could not parse fast\n"},
            {"stage scan 10 60", "ok;stage scan;set\n"},
            {"stage scan", "ok;stage scan;10 60\n"},
            {"stage scan 10 x", "error;stage scan;could not parse x\n"},
            {"stage scan y 10", "error;stage scan;could not parse y\n"},
            {"stage scan 10 500", "error;stage scan;out of range, set to 10 101\n"},
            {"stage scan middle", "error;stage scan;unknown command middle\n"},
            {"stage white 0 20", "ok;stage white;set\n"},
            {"stage white", "ok;stage white;0 20\n"},
            {"stage center", "ok;stage center;moving\n"},
            {"stage stop", "ok;stage stop;stopped\n"},
            {"stage down", "ok;stage left;moving\n"},
            {"stage stop", "ok;stage stop;stopped\n"},
            {"stage up", "ok;stage right;moving\n"},
            {"stage stop", "ok;stage stop;stopped\n"},
            {"stage position 500", "error;stage position;not moving\n"},
            {"stage position 7x", "error;stage position;could not parse 7x\n"},
            {"stage position 70", "ok;stage position;moving\n"},
            {"stage stop", "ok;stage stop;stopped\n"},
            {"stage white end", "ok;stage white end;moving\n"},
            {"stage stop", "ok;stage stop;stopped\n"},
            {"stage cycle", "ok;stage cycle;moving\n"},
            {"stage stop", "ok;stage stop;stopped\n"},
            {"stage disconnect", "ok;stage disconnect;disconnected\n"},
            {"stage disconnect", "error;stage disconnect;already disconnected\n"},
            {"stage scan end", "error;stage scan end;not connected\n"},
            {"stage left", "error;stage left;not connected\n"},
            {"stage cycle", "error;stage cycle;not connected\n"},
            {"stage nonsense", "error;stage;unknown command nonsense\n"},
        };
        QStringList lines;
        for (const auto &row : table)
            lines << row.first;
        QProcess client;
        client.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
                     {QStringLiteral(VEXA_TEST_DIR "/oracle/stage_client.py"), QString::number(server.port())});
        QVERIFY(client.waitForStarted(5000));
        client.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        client.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 60000);
        QCOMPARE(client.exitCode(), 0);
        const QJsonArray replies = QJsonDocument::fromJson(client.readAllStandardOutput()).array();
        QCOMPARE(replies.size(), table.size());
        for (int i = 0; i < table.size(); ++i)
            QCOMPARE(replies.at(i).toString(), table.at(i).second);
        // The moves went through the panel: the middle, both ends, a position, the white end, then the cycle's
        // upper end of the scan area as the panel clamped it.
        QCOMPARE(stage.moves, (QList<int>{50, 0, 101, 70, 20, 101}));
    }

    void centreOfANegativeRangeTruncatesTowardZero()
    {
        PanelSettings settings;
        PanelHost host;
        MovingStage stage(standInDescriptor(CapReportsSpeed), -101, 0, 5, 50);
        host.panel->setStageType(&stage);
        host.panel->connectStage();
        VexaStageCommands commands(host.panel);
        commands.pause = [] {};
        QCOMPARE(commands.execute(QStringLiteral("stage center")), QByteArray("ok;stage center;moving\n"));
        QCOMPARE(stage.moves, QList<int>{-50});
        // A move the stage does not start answers "not moving" after the waits.
        stage.enter(VexaStageState::Ready);
        QCOMPARE(commands.execute(QStringLiteral("stage position 5")), QByteArray("error;stage position;not moving\n"));
        // A stop that never comes to rest is "not stopped".
        stage.enter(VexaStageState::Moving);
        stage.stuck = true;
        QCOMPARE(commands.execute(QStringLiteral("stage stop")), QByteArray("error;stage stop;not stopped\n"));
    }
};

QTEST_MAIN(TestStageCommands)
#include "tst_stagecommands.moc"
