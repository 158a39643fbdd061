// The remote control's parts without the window: the command framing, table and arguments, who may connect, and
// the master's end of the worker link over loopback.

#include "live/VexaCommandServer.h"
#include "live/VexaCommandTable.h"
#include "live/VexaLiveActions.h"
#include "live/VexaMasterWorker.h"
#include "live/VexaObjectStreamServer.h"
#include "live/VexaServerAccess.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class Ending { Close, HalfClose, Reset };

// A command client on a plain socket, so that it can end its side as peers do: close, shut down its sending half
// (as "nc -q0" does), or reset. It runs in the test's thread: while it waits, the server's events are served, and
// only then.
struct PlainClient {
    int fd = -1;
    QByteArray received;

    ~PlainClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A receive buffer given is set before the connection is made, so that the window the server sees is small.
    bool connectTo(quint16 port, int receiveBuffer = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    quint16 localPort() const
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        return ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 ? ntohs(local.sin_port) : 0;
    }
    QByteArray readWhatCame()
    {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            received.append(buffer, int(n));
        return received;
    }
    bool send(const QByteArray &bytes)
    {
        QElapsedTimer waited;
        waited.start();
        for (int sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_DONTWAIT);
            if (n > 0) {
                sent += int(n);
            } else if (errno == EAGAIN && waited.elapsed() < 20000) {
                readWhatCame();
                QCoreApplication::processEvents();
            } else {
                return false;
            }
        }
        return true;
    }
    // Ends the client's side; a half-closed client goes on reading until the server ends the connection.
    void end(Ending ending)
    {
        if (ending == Ending::HalfClose) {
            ::shutdown(fd, SHUT_WR);
            QElapsedTimer waited;
            waited.start();
            char buffer[65536];
            for (ssize_t n = -1; n != 0 && waited.elapsed() < 20000;) {
                n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n > 0)
                    received.append(buffer, int(n));
                else if (n < 0 && errno != EAGAIN)
                    break;
                QCoreApplication::processEvents();
            }
            return;
        }
        if (ending == Ending::Reset) {
            // Once everything sent has arrived, so that the test knows what the server holds; on loopback that is
            // at once unless the server's window is full.
            QElapsedTimer waited;
            waited.start();
            for (int unsent = 1; ::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 && waited.elapsed() < 20000;)
                QCoreApplication::processEvents();
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
        fd = -1;
    }
};

// A command server on loopback whose one command, "c <n>", notes n and answers "ok;c;<n>".
struct CountingServer {
    CountingServer()
    {
        table.add(QStringLiteral("c "), [this](const QString &command, const VexaCommandReply &reply) {
            ran << command.mid(2).toInt();
            reply(QStringLiteral("ok;c;%1\n").arg(command.mid(2)));
        });
        server.log = [this](const QString &html) { log << html; };
    }
    bool open()
    {
        VexaServerAccess access;
        access.bindAddress = QHostAddress(QHostAddress::LocalHost);
        return server.open(access) == 0;
    }
    quint16 port() const { return server.server()->serverPort(); }
    // Waits until n commands ran and nothing else came for a moment.
    bool ranAll(int n)
    {
        (void)QTest::qWaitFor([&]() { return ran.size() >= n; }, 20000);
        QTest::qWait(20);
        return ran.size() == n;
    }
    VexaCommandTable table;
    VexaCommandServer server{table};
    QList<int> ran;
    QStringList log;
};

// True once everything written to a worker has been read by its link: nothing left to send, in the system's
// buffer or in the socket's.
bool readByWorker(QTcpSocket &toWorker, VexaMasterLink &link)
{
    return QTest::qWaitFor(
        [&]() {
            QTcpSocket *socket = link.masterSocket();
            int unread = 0;
            return socket && toWorker.bytesToWrite() == 0 &&
                   ::ioctl(int(socket->socketDescriptor()), FIONREAD, &unread) == 0 && unread == 0 &&
                   socket->bytesAvailable() == 0;
        },
        10000);
}

// True once the client is the server's current one.
bool becomesCurrent(CountingServer &counting, const PlainClient &client)
{
    return QTest::qWaitFor(
        [&]() {
            return counting.server.currentClient() && counting.server.currentClient()->peerPort() == client.localPort();
        },
        5000);
}

// Connects earlier and then newer, which replaces it as the current client.
bool replacedBy(CountingServer &counting, PlainClient &earlier, PlainClient &newer)
{
    return earlier.connectTo(counting.port()) && becomesCurrent(counting, earlier) &&
           newer.connectTo(counting.port()) && becomesCurrent(counting, newer);
}

QByteArray counted(int from, int to)
{
    QByteArray bytes;
    for (int i = from; i <= to; ++i)
        bytes += "c " + QByteArray::number(i) + '\n';
    return bytes;
}

QList<int> numbers(int from, int to)
{
    QList<int> all;
    for (int i = from; i <= to; ++i)
        all << i;
    return all;
}

// Live actions on a workbench without a window, their settings read from a file that holds values.
struct HeadlessLive {
    explicit HeadlessLive(const QVariantMap &values = {})
    {
        QSettings settings(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        actions.readSettings(settings);
    }
    QTemporaryDir dir;
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench{nullptr, &prompts};
    VexaLiveActions actions{workbench};
    QSignalSpy messages{&workbench, &VexaWorkbench::messageDisplayed};
};

} // namespace

class TestRemoteLink : public QObject {
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void arguments();
    void tableOrderAndGroups();
    void access_data();
    void access();
    void workersKeyedBySocket();
    void safeDefaults();
    void lostMasterIsAskedAbout();
    void stalledObjectReaderIsDropped();
    void pipelinedCommandsKeepTheirBounds();
    void workerKeepsUnfinishedCommands();
    void paddedCommandWhateverTheReads();
    void workerWithoutGreetingIsKept();
    void crowdMakesRoomForAWorker_data();
    void crowdMakesRoomForAWorker();
    void connectionLinesAreRationed_data();
    void connectionLinesAreRationed();
    void masterCommandTraceIsRationed();
    void unreadableBindAddressKeepsTheServerShut();
    void endingClientsAreHeardOut_data();
    void endingClientsAreHeardOut();
    void newerConnectionClosesTheEarlier();
    void laterClientWaitsBehindEarlierCommands();
    void replacedBeforeTheirBytesCame();
    void replacedPeerSendingOnWaitsItsTurn();
    void replacedConnectionsReadOnAreBounded();
    void oneShotClientsAllRun();
    void endedConnectionsAreBoundedToo();
    void lastBytesOfAnEndingPeer_data();
    void lastBytesOfAnEndingPeer();
    void closedWhileItsCommandsRun_data();
    void closedWhileItsCommandsRun();
    void sixteenConnectionsStayOpen();
    void alternatingPollersStayWithinTheRations();
    void droppedClientLinesAreRationed();
    void lineWithNulIsUnknown();
};

void TestRemoteLink::framing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("fits");
    QTest::newRow("alone, no delimiter") << QByteArray("acq state") << QStringList{"acq state"} << true;
    QTest::newRow("line feed") << QByteArray("acq start\n") << QStringList{"acq start"} << true;
    QTest::newRow("several in one read") << QByteArray("acq state\r\nview acq raw\n\nacq stop")
                                         << QStringList{"acq state", "view acq raw", "acq stop"} << true;
    QTest::newRow("only line ends") << QByteArray("\n\r\n") << QStringList{} << true;
    QTest::newRow("at the cap") << QByteArray(16, 'x') << QStringList{QString(16, QLatin1Char('x'))} << true;
    QTest::newRow("over the cap") << QByteArray("ok\n") + QByteArray(17, 'x') << QStringList{"ok"} << false;
}

void TestRemoteLink::framing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, commands);
    QFETCH(bool, fits);
    QList<QByteArray> split;
    QCOMPARE(vexaSplitCommands(bytes, 16, split), fits);
    QStringList texts;
    for (const QByteArray &c : split)
        texts << QString::fromUtf8(c);
    QCOMPARE(texts, commands);
}

void TestRemoteLink::arguments()
{
    // The frame count: two spaces query; the fourth word is parsed, trimmed.
    const struct {
        const char *command;
        VexaFrameCountArgument::Kind kind;
        int value;
        const char *word;
    } counts[] = {{"acq darkref frames", VexaFrameCountArgument::Query, 0, ""},
                  {"acq whiteref frames 25", VexaFrameCountArgument::Set, 25, "25"},
                  {"acq darkref frames -3", VexaFrameCountArgument::Set, -3, "-3"},
                  {"acq darkref frames x", VexaFrameCountArgument::Unparsed, 0, "x"},
                  {"acq darkref frames 12 13", VexaFrameCountArgument::Set, 12, "12"},
                  {"acq darkref frames ", VexaFrameCountArgument::Unparsed, 0, ""},
                  {"acq darkref  frames", VexaFrameCountArgument::Unparsed, 0, "frames"}};
    for (const auto &c : counts) {
        const VexaFrameCountArgument a = vexaParseFrameCount(QString::fromLatin1(c.command));
        QVERIFY2(a.kind == c.kind && a.value == c.value && a.word == QLatin1String(c.word), c.command);
    }
    QCOMPARE(vexaCommandWords(QStringLiteral("acq whiteref frames 25"), 3), QStringLiteral("acq whiteref frames"));

    // "view save": a plain name inside the folder, nothing else.
    const QString folder = QStringLiteral("/data/project");
    const struct {
        const char *command;
        const char *target;
    } saves[] = {{"view save shot", "/data/project/shot.png"},
                 {"view save   shot.PNG  ", "/data/project/shot.PNG"},
                 {"view save", ""},
                 {"view save /tmp/x.png", ""},
                 {"view save ../x.png", ""},
                 {"view save a/b.png", ""},
                 {"view save a\\b.png", ""},
                 {"view save x..png", ""},
                 {"view save shot.", ""},
                 {"view save ..", ""},
                 {"view save :/res.png", ""},
                 {"view save a\tb", ""}};
    for (const auto &s : saves)
        QVERIFY2(vexaViewSaveTarget(QString::fromLatin1(s.command), folder) == QLatin1String(s.target), s.command);
    QCOMPARE(vexaViewSaveTarget(QStringLiteral("view save shot"), QString()), QString());

    for (const char *on : {"enable", "on", "true"})
        QVERIFY(vexaToggleArgument(QString::fromLatin1(on)));
    for (const char *off : {"On", "TRUE", "1", "yes", ""})
        QVERIFY(!vexaToggleArgument(QString::fromLatin1(off)));

    // The master's commands: split at "!", trimmed, empty ones skipped; none is reassembled.
    int dropped = 0;
    QCOMPARE(VexaMasterLink::splitCommands("acq stop!scan save!", 64, &dropped),
             (QStringList{"acq stop", "scan save"}));
    QCOMPARE(VexaMasterLink::splitCommands(" scan name a b !!\n!acq st", 64, &dropped),
             (QStringList{"scan name a b", "acq st"}));
    QCOMPARE(dropped, 0);
    QCOMPARE(VexaMasterLink::splitCommands(QByteArray(65, 'x') + "!acq stop!", 64, &dropped), QStringList{"acq stop"});
    QCOMPARE(dropped, 1);
}

void TestRemoteLink::tableOrderAndGroups()
{
    VexaCommandTable table;
    QStringList ran;
    const auto row = [&ran](const char *name) {
        return [&ran, name](const QString &command, const VexaCommandReply &reply) {
            ran << QStringLiteral("%1:%2").arg(QLatin1String(name), command);
            reply(QStringLiteral("ok;%1;1\n").arg(QLatin1String(name)));
        };
    };
    table.add(QStringLiteral("decisions count"), row("count"));
    table.add(QStringLiteral("decisions"), row("names"));
    table.add(QStringLiteral("acq start"), row("start"));
    // A group whose word begins or is begun by an existing prefix would steal that row's commands.
    QVERIFY(!table.addGroup(QStringLiteral("acq"), row("acq")));
    QVERIFY(!table.addGroup(QStringLiteral("decisions count x"), row("x")));
    QVERIFY(table.addGroup(QStringLiteral("stage"), row("stage")));
    QCOMPARE(table.prefixes(), (QStringList{"decisions count", "decisions", "acq start", "stage"}));

    QByteArrayList replies;
    const VexaCommandReply reply([&replies](const QByteArray &bytes) { replies << bytes; });
    for (const char *command : {"decisions count", "decisions", "acq start now", "stage left", "Acq start", "acq"})
        table.dispatch(QString::fromLatin1(command), reply);
    QCOMPARE(ran, (QStringList{"count:decisions count", "names:decisions", "start:acq start now", "stage:stage left"}));
    QCOMPARE(replies, (QByteArrayList{"ok;count;1\n", "ok;names;1\n", "ok;start;1\n", "ok;stage;1\n",
                                      "error;unknown command\n", "error;unknown command\n"}));
}

void TestRemoteLink::access_data()
{
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no list") << QString() << "192.0.2.7" << true;
    QTest::newRow("listed") << "10.1.1.1, 192.0.2.7"
                            << "192.0.2.7" << true;
    QTest::newRow("not listed") << "10.1.1.1"
                                << "192.0.2.7" << false;
    QTest::newRow("subnet") << "192.0.2.0/24"
                            << "192.0.2.200" << true;
    QTest::newRow("outside the subnet") << "192.0.2.0/24"
                                        << "192.0.3.1" << false;
    // A dual-stack server sees an IPv4 peer as a mapped IPv6 address.
    QTest::newRow("mapped IPv4") << "127.0.0.1"
                                 << "::ffff:127.0.0.1" << true;
    QTest::newRow("localhost") << "localhost"
                               << "::1" << true;
    QTest::newRow("garbage entry") << "not-an-address"
                                   << "127.0.0.1" << false;
}

void TestRemoteLink::access()
{
    QFETCH(QString, allowed);
    QFETCH(QString, peer);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
    if (!allowed.isEmpty())
        settings.setValue(QStringLiteral("workerServer/allowedHosts"), allowed);
    const VexaServerAccess access =
        VexaServerAccess::read(settings, QStringLiteral("workerServer"), 51315, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(access.port, 51315);
    QCOMPARE(access.bindAddress, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(access.allows(QHostAddress(peer)), accepted);
}

void TestRemoteLink::workersKeyedBySocket()
{
    VexaWorkerServer master;
    QStringList log;
    master.log = [&log](const QString &html) { log << html; };
    master.scanName = []() { return QStringLiteral("plate_07"); };
    VexaServerAccess access;
    access.bindAddress = QHostAddress(QHostAddress::LocalHost);
    QCOMPARE(master.start(access), 0);
    QCOMPARE(master.start(access), 0);
    QCOMPARE(master.lastErrorMessage, QStringLiteral("0: Worker server already running"));

    // Workers greet their master as they do.
    auto worker = [&master]() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, master.port());
        socket->write("worker!");
        return socket;
    };
    auto a = worker();
    auto b = worker();
    // What a worker has received once it holds as many bytes as expected.
    const auto received = [](QTcpSocket &socket, const QByteArray &expected) {
        (void)QTest::qWaitFor([&]() { return socket.bytesAvailable() >= expected.size(); }, 5000);
        return socket.readAll() == expected;
    };
    QTRY_COMPARE(master.workers().size(), 2);
    // A newcomer is told the current scan name at once.
    QVERIFY(received(*a, "scan name plate_07!"));
    QVERIFY(received(*b, "scan name plate_07!"));
    master.broadcast(QStringLiteral("scan name odd!name"));
    QVERIFY(received(*a, "scan name odd_name!"));
    // The one that leaves takes only its own entry.
    b->disconnectFromHost();
    QTRY_COMPARE(master.workers().size(), 1);
    QCOMPARE(master.workers().first()->peerPort(), a->localPort());
    master.broadcast(QStringLiteral("acq start"));
    QVERIFY(received(*a, "acq start!"));

    // A refused peer is logged and closed before it hears anything.
    VexaWorkerServer guarded;
    guarded.log = master.log;
    VexaServerAccess listed = access;
    listed.allowedHosts = QStringList{QStringLiteral("192.0.2.0/24")};
    QCOMPARE(guarded.start(listed), 0);
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, guarded.port());
    QTRY_COMPARE(refused.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(refused.readAll(), QByteArray());
    QVERIFY(guarded.workers().isEmpty());
    QVERIFY2(log.filter(QStringLiteral("Worker server refused a connection from 127.0.0.1:")).size() == 1,
             qPrintable(log.join(QLatin1Char('\n'))));

    // A second server on a port in use reports the toolkit's reason.
    VexaWorkerServer second;
    VexaServerAccess same = access;
    same.port = master.port();
    QCOMPARE(second.start(same), -1);
    QVERIFY2(second.lastErrorMessage.startsWith(QLatin1String("-1: Failed to start worker server: ")),
             qPrintable(second.lastErrorMessage));
}

void TestRemoteLink::safeDefaults()
{
    HeadlessLive live;
    VexaLiveActions &actions = live.actions;
    QSignalSpy &messages = live.messages;
    // The command and object servers stay off unless switched on; the worker server stays on this machine.
    actions.startComServer();
    QVERIFY(!actions.commandServer() && !actions.objectDetectionServer());
    actions.workerServerPort = 0;
    QCOMPARE(actions.initMasterWorker(), 0);
    QCOMPARE(actions.workerServer()->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));

    // A server that cannot listen says so in red and fails, instead of reporting that it listens.
    messages.clear();
    QCOMPARE(actions.openCommandServer(0, actions.workerServer()->port()), -1);
    QCOMPARE(actions.lastErrorCode, -1);
    const QStringList lines = vexaSpiedMessages(messages);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QLatin1String("<font color=\"red\">Command TCP/IP server cannot listen on ")),
             qPrintable(lines.first()));
    QCOMPARE(actions.openCommandServer(-1, 0), -1);
    QCOMPARE(actions.lastErrorMessage, QStringLiteral("-1: Undefined comm type"));
}

void TestRemoteLink::lostMasterIsAskedAbout()
{
    QTcpServer master;
    QVERIFY(master.listen(QHostAddress::LocalHost));
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    VexaLiveActions actions(workbench);
    QSignalSpy messages(&workbench, &VexaWorkbench::messageDisplayed);
    qApp->setProperty("isWorker", true);
    qApp->setProperty("masterHost", QStringLiteral("127.0.0.1"));
    qApp->setProperty("masterPort", int(master.serverPort()));
    actions.workerServerPort = 0;
    QCOMPARE(actions.connectToMaster(), 0);
    QCOMPARE(actions.connectToMaster(), 0);
    QCOMPARE(actions.lastErrorMessage, QStringLiteral("0: Already connected to master"));
    QTRY_VERIFY(master.hasPendingConnections());
    QTcpSocket *link = master.nextPendingConnection();

    // The master goes; the worker asks and, told to go on, forgets the connection.
    prompts.answer(int(QMessageBox::Yes));
    link->abort();
    QTRY_VERIFY(vexaSpiedMessages(messages).contains(QStringLiteral("Lost connection to master")));
    QCOMPARE(prompts.questions().size(), 1);
    QCOMPARE(prompts.questions().first().title, QStringLiteral("Connection lost"));
    QCOMPARE(prompts.questions().first().text,
             QStringLiteral("Lost connection to the master instance, do you want to continue?"));
    QTRY_COMPARE(actions.masterLink()->masterSocket(), nullptr);

    // The next project connects again; with no master listening that fails with the toolkit's reason.
    master.close();
    QCOMPARE(actions.initMasterWorker(), -1);
    QVERIFY2(vexaSpiedMessages(messages).last().startsWith(
                 QLatin1String("Failed to connect to master: -1: Failed to connect to master: ")),
             qPrintable(vexaSpiedMessages(messages).last()));
    QVERIFY(!actions.workerServer());
    qApp->setProperty("isWorker", false);
}

void TestRemoteLink::stalledObjectReaderIsDropped()
{
    VexaObjectStreamServer server;
    QStringList log;
    server.log = [&log](const QString &html) { log << html; };
    server.maxUnsentBytes = 256 * 1024;
    VexaServerAccess access;
    access.bindAddress = QHostAddress(QHostAddress::LocalHost);
    QCOMPARE(server.open(access), 0);
    // A reader that takes one byte and then no more: the kernel's buffers fill, then the server's.
    QTcpSocket reader;
    reader.setReadBufferSize(1);
    reader.connectToHost(QHostAddress::LocalHost, server.server()->serverPort());
    QTRY_VERIFY(server.currentClient());
    const QString frame = QString(4000, QLatin1Char('o')) + QLatin1Char('\n');
    for (int f = 0; f < 20000 && server.currentClient(); ++f) {
        server.objDet_tcp_objectsDetected(frame);
        QCoreApplication::processEvents();
    }
    QVERIFY(!server.currentClient());
    QVERIFY2(log.filter(QStringLiteral("Dropped the object detection client 127.0.0.1:")).size() == 1,
             qPrintable(log.join(QLatin1Char('\n'))));
    // Texts without a client go nowhere.
    server.objDet_tcp_objectsDetected(frame);
}

void TestRemoteLink::pipelinedCommandsKeepTheirBounds()
{
    // A stand-in for the frame-count pair: the set stores the number, the query reads it back.
    VexaCommandTable table;
    int held = 0;
    table.add(QStringLiteral("acq whiteref frames"), [&held](const QString &command, const VexaCommandReply &reply) {
        held = vexaParseFrameCount(command).value;
        reply(QStringLiteral("ok;acq whiteref frames;set\n"));
    });
    table.add(QStringLiteral("acq darkref frames"), [&held](const QString &, const VexaCommandReply &reply) {
        reply(QStringLiteral("ok;acq darkref frames;%1\n").arg(held));
    });
    VexaCommandServer server(table);
    VexaServerAccess access;
    access.bindAddress = QHostAddress(QHostAddress::LocalHost);
    QCOMPARE(server.open(access), 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.server()->serverPort());
    QVERIFY(client.waitForConnected(5000));
    const auto readLines = [&client](int n) {
        QByteArrayList lines;
        (void)QTest::qWaitFor(
            [&]() {
                while (client.canReadLine())
                    lines << client.readLine();
                return lines.size() >= n;
            },
            20000);
        return lines;
    };

    // Far more than one read of the server holds, in one write: no command may be cut where a read ends.
    constexpr int pairs = 20000;
    QByteArray burst;
    QByteArrayList expected;
    for (int i = 0; i < pairs; ++i) {
        const QByteArray n = QByteArray::number(100000 + i * 7919 % 900000);
        burst += "acq whiteref frames " + n + "\nacq darkref frames\n";
        expected << "ok;acq whiteref frames;set\n"
                 << "ok;acq darkref frames;" + n + "\n";
    }
    QVERIFY(burst.size() > 8 * server.limits.readBufferBytes);
    client.write(burst);
    const QByteArrayList replies = readLines(2 * pairs);
    QCOMPARE(replies.size(), expected.size());
    for (int i = 0; i < replies.size(); ++i)
        QVERIFY2(replies.at(i) == expected.at(i), qPrintable(QStringLiteral("reply %1: %2 instead of %3")
                                                                 .arg(i)
                                                                 .arg(QString::fromLatin1(replies.at(i)))
                                                                 .arg(QString::fromLatin1(expected.at(i)))));

    // A command that comes in two writes close together is one command; sent alone, it needs no line feed.
    client.write("acq whiteref frames 4");
    client.flush();
    QTest::qWait(5);
    client.write("2\nacq darkref frames");
    client.flush();
    QCOMPARE(readLines(2), (QByteArrayList{"ok;acq whiteref frames;set\n", "ok;acq darkref frames;42\n"}));
    QVERIFY(!client.canReadLine());
}

void TestRemoteLink::workerKeepsUnfinishedCommands()
{
    QTcpServer master;
    QVERIFY(master.listen(QHostAddress::LocalHost));
    VexaMasterLink link;
    QStringList received;
    connect(&link, &VexaMasterLink::command, this, [&received](const QString &command) { received << command; });
    QCOMPARE(link.connectToMaster(QStringLiteral("127.0.0.1"), master.serverPort()), 0);
    QTRY_VERIFY(master.hasPendingConnections());
    QTcpSocket *toWorker = master.nextPendingConnection();

    // Long scan names and stops, in one write of several reads: each arrives whole, in order.
    QStringList sent;
    QByteArray burst;
    for (int i = 0; i <= 1000; ++i) {
        const QString command = i % 10 == 9 ? QStringLiteral("acq record stop")
                                            : QStringLiteral("scan name %1_%2").arg(QString(200, QChar(0xe9))).arg(i);
        sent << command;
        burst += command.toUtf8() + '!';
    }
    QVERIFY(burst.size() > 3 * 64 * 1024);
    toWorker->write(burst);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 20000);
    QCOMPARE(received, sent);

    // A command in two writes apart waits for its "!".
    received.clear();
    toWorker->write("acq st");
    toWorker->flush();
    QTest::qWait(20);
    QVERIFY(received.isEmpty());
    toWorker->write("op!");
    QTRY_COMPARE(received, QStringList{"acq stop"});
    // One longer than any command may be is given up before its "!" comes, so that it is not kept in full, and
    // skipped to its end over further reads; the commands after it come through.
    received.clear();
    QStringList log;
    link.log = [&log](const QString &html) { log << html; };
    toWorker->write(QByteArray(5 * link.maxCommandLength, 'x'));
    QTRY_COMPARE(log.filter(QStringLiteral("Ignored 1 command(s) from the master longer than 4096")).size(), 1);
    toWorker->write("xx");
    QVERIFY(readByWorker(*toWorker, link));
    toWorker->write("xx!scan save!");
    QTRY_COMPARE(received, QStringList{"scan save"});
    toWorker->write("acq stop!");
    QTRY_COMPARE(received, (QStringList{"scan save", "acq stop"}));
    QCOMPARE(log.size(), 1);
}

// Blanks around a command are trimmed whether it comes in one read or ends a read inside them; blanks between
// its words count towards its length either way, and what follows the blanks is read the same.
void TestRemoteLink::paddedCommandWhateverTheReads()
{
    QTcpServer master;
    QVERIFY(master.listen(QHostAddress::LocalHost));
    VexaMasterLink link;
    QStringList received, log;
    connect(&link, &VexaMasterLink::command, this, [&received](const QString &command) { received << command; });
    link.log = [&log](const QString &html) { log << html; };
    QCOMPARE(link.connectToMaster(QStringLiteral("127.0.0.1"), master.serverPort()), 0);
    QTRY_VERIFY(master.hasPendingConnections());
    QTcpSocket *toWorker = master.nextPendingConnection();
    const QByteArray blanks = QByteArray(4 * link.maxCommandLength + 4000, ' ');

    const QList<QByteArrayList> pieces{{"acq stop" + blanks + "!"},
                                       {"acq stop" + blanks, blanks + "!"},
                                       {blanks, blanks + "scan save" + blanks, "\t\r\n !"},
                                       {"scan name a", blanks, "b!acq start!"},
                                       // A byte-order mark after the blanks stays, as it does in one read.
                                       {blanks, "\xEF\xBB\xBF"
                                                "acq record stop!"},
                                       {blanks + "\xEF\xBB", "\xBF"
                                                             "acq record stop!"}};
    const QString marked = QChar(0xfeff) + QStringLiteral("acq record stop");
    const QList<QStringList> expected{{"acq stop"}, {"acq stop"}, {"scan save"}, {"acq start"}, {marked}, {marked}};
    for (int i = 0; i < pieces.size(); ++i) {
        received.clear();
        for (const QByteArray &piece : pieces.at(i)) {
            toWorker->write(piece);
            QVERIFY(readByWorker(*toWorker, link));
        }
        QTRY_COMPARE(received, expected.at(i));
    }
    QCOMPARE(log.filter(QStringLiteral("Ignored")),
             QStringList{"<font color=\"orange\">Ignored 1 command(s) from the master longer than 4096 "
                         "characters</font>"});
}

namespace {

// A peer of the worker link on loopback that says what it is given once it has connected, and nothing else.
std::unique_ptr<QTcpSocket> linkPeer(quint16 port, const QByteArray &says)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!says.isEmpty())
        socket->write(says);
    return socket;
}

// The commands a worker that speaks the link has received so far, split at "!".
QStringList commandsOf(QTcpSocket &socket, QByteArray *received)
{
    *received += socket.readAll();
    return QString::fromUtf8(*received).split(QLatin1Char('!'), Qt::SkipEmptyParts);
}

} // namespace

// A worker that speaks the link without a greeting, as workers of earlier releases do, is served like any other for
// as long as there is room, on a server with its defaults.
void TestRemoteLink::workerWithoutGreetingIsKept()
{
    VexaWorkerServer master;
    master.scanName = []() { return QStringLiteral("plate_07"); };
    VexaServerAccess access;
    access.bindAddress = QHostAddress(QHostAddress::LocalHost);
    QCOMPARE(master.start(access), 0);
    const auto peer = linkPeer(master.port(), {});
    QByteArray received;
    QTRY_COMPARE(commandsOf(*peer, &received), QStringList{"scan name plate_07"});
    QElapsedTimer kept;
    kept.start();
    // Well past the few seconds in which a worker that greets has done so.
    (void)QTest::qWaitFor([&]() { return peer->state() != QAbstractSocket::ConnectedState; }, 6000);
    std::fprintf(stderr, "worker server: a worker without greeting %s after %lld ms\n",
                 peer->state() == QAbstractSocket::ConnectedState ? "still connected" : "dropped",
                 static_cast<long long>(kept.elapsed()));
    QCOMPARE(peer->state(), QAbstractSocket::ConnectedState);
    master.broadcast(QStringLiteral("acq stop"));
    QTRY_COMPARE(commandsOf(*peer, &received), (QStringList{"scan name plate_07", "acq stop"}));
    QCOMPARE(master.workers().size(), 1);
}

void TestRemoteLink::crowdMakesRoomForAWorker_data()
{
    QTest::addColumn<QByteArray>("crowdSays");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("nothing") << QByteArray() << true;
    QTest::newRow("one byte") << QByteArray("x") << true;
    QTest::newRow("another greeting") << QByteArray("Worker!") << true;
    QTest::newRow("the greeting and more") << QByteArray("worker!acq stop!") << true;
    QTest::newRow("the greeting") << QByteArray("worker!") << false;
}

// A full table of connections that have not greeted gives its oldest place to a newcomer, and a real worker that
// came so keeps its place while more of them come; connections that did greet are never dropped for one.
void TestRemoteLink::crowdMakesRoomForAWorker()
{
    QFETCH(QByteArray, crowdSays);
    QFETCH(bool, admitted);
    VexaWorkerServer master;
    VexaServerAccess access;
    access.bindAddress = QHostAddress(QHostAddress::LocalHost);
    QCOMPARE(master.start(access), 0);
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    const auto dropped = [&crowd]() {
        return std::count_if(crowd.cbegin(), crowd.cend(),
                             [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
    };
    for (int i = 0; i < master.maxWorkers; ++i)
        crowd.push_back(linkPeer(master.port(), crowdSays));
    QTRY_COMPARE(master.workers().size(), master.maxWorkers);
    // What the crowd said has reached the master before the worker comes.
    QTRY_VERIFY(std::all_of(crowd.cbegin(), crowd.cend(), [](const auto &s) { return s->bytesToWrite() == 0; }));
    QTest::qWait(100);

    VexaMasterLink worker;
    QSignalSpy commands(&worker, &VexaMasterLink::command);
    QSignalSpy lost(&worker, &VexaMasterLink::masterLost);
    QCOMPARE(worker.connectToMaster(QStringLiteral("127.0.0.1"), master.port()), 0);
    // Told the scan name, or refused.
    QVERIFY(QTest::qWaitFor([&]() { return !commands.isEmpty() || !lost.isEmpty(); }, 10000));
    const bool cameIn = lost.isEmpty();
    std::fprintf(stderr, "worker server, %d connections that said \"%s\": a real worker %s\n", master.maxWorkers,
                 crowdSays.constData(), cameIn ? "comes in" : "is refused");
    QCOMPARE(cameIn, admitted);
    if (!admitted) {
        QCOMPARE(master.workers().size(), master.maxWorkers);
        QCOMPARE(dropped(), 0);
        return;
    }
    QTRY_COMPARE(crowd.front()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(dropped(), 1);
    QCOMPARE(master.workers().size(), master.maxWorkers);
    // As many again, each taking the oldest place but the worker's.
    for (int i = 0; i < master.maxWorkers; ++i)
        crowd.push_back(linkPeer(master.port(), crowdSays));
    QTRY_COMPARE(dropped(), 1 + master.maxWorkers);
    QVERIFY(std::all_of(crowd.cend() - master.maxWorkers + 1, crowd.cend(),
                        [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
    master.broadcast(QStringLiteral("acq stop"));
    QTRY_COMPARE(commands.size(), 2);
    QCOMPARE(commands.last().first().toString(), QStringLiteral("acq stop"));
    QCOMPARE(lost.size(), 0);
    QCOMPARE(master.workers().size(), master.maxWorkers);
}

void TestRemoteLink::connectionLinesAreRationed_data()
{
    QTest::addColumn<QString>("allowed");
    QTest::newRow("accepted") << QString();
    QTest::newRow("refused") << QStringLiteral("192.0.2.0/24");
}

void TestRemoteLink::connectionLinesAreRationed()
{
    QFETCH(QString, allowed);
    VexaCommandTable table;
    VexaCommandServer server(table);
    QStringList log;
    server.log = [&log](const QString &html) { log << html; };
    VexaServerAccess access;
    access.bindAddress = QHostAddress(QHostAddress::LocalHost);
    if (!allowed.isEmpty())
        access.allowedHosts = QStringList{allowed};
    // A slow ration, so that a machine too busy to connect faster than the usual one still has lines held back.
    server.limits.logPerSecond = 4;
    QCOMPARE(server.open(access), 0);
    log.clear();
    // Connections one after the other, each taken by the server before the next.
    QSignalSpy accepted(server.server(), &QTcpServer::newConnection);
    const auto connectOnce = [&server, &accepted]() {
        const int before = accepted.size();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.server()->serverPort());
        if (!client.waitForConnected(5000))
            return false;
        client.disconnectFromHost();
        QElapsedTimer waited;
        waited.start();
        while (accepted.size() == before && waited.elapsed() < 5000)
            QCoreApplication::processEvents();
        return accepted.size() > before;
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 500; ++i)
        QVERIFY(connectOnce());
    QTest::qWait(100);
    const double seconds = clock.elapsed() / 1000.0;
    const int shown = log.size();
    // The lines that count those held back are in the ration too.
    QVERIFY2(shown <= server.limits.logBurst + server.limits.logPerSecond * seconds + 1,
             qPrintable(QStringLiteral("%1 lines in %2 s").arg(shown).arg(seconds)));
    QVERIFY2(shown < 500, qPrintable(QStringLiteral("%1 lines in %2 s").arg(shown).arg(seconds)));
    // What was held back is told, with the next line shown, once the ration has room for one again.
    QTest::qWait(1000 / server.limits.logPerSecond + 100);
    QVERIFY(connectOnce());
    QTRY_VERIFY(log.size() > shown);
    QVERIFY2(
        log.mid(shown)
                .filter(QRegularExpression(QStringLiteral("^Command server: \\d+ further connection lines not shown$")))
                .size() == 1,
        qPrintable(log.mid(shown).join(QLatin1Char('\n'))));
}

void TestRemoteLink::masterCommandTraceIsRationed()
{
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    VexaLiveActions actions(workbench);
    static QStringList traced;
    traced.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            if (m.startsWith(QLatin1String("w: ")))
                traced << m;
        });
    for (int i = 0; i < 10000; ++i)
        actions.masterCommand(QStringLiteral("scan save"));
    const int burst = traced.size();
    QTest::qWait(100);
    actions.masterCommand(QStringLiteral("scan save"));
    qInstallMessageHandler(previous);
    QVERIFY2(burst >= 1 && burst <= 60, qPrintable(QString::number(burst)));
    QVERIFY2(traced.filter(QRegularExpression(QStringLiteral("^w: \\d+ further master commands not traced$"))).size() ==
                 1,
             qPrintable(traced.mid(burst).join(QLatin1Char('\n'))));
    QCOMPARE(traced.last(), QStringLiteral("w: master command 'scan save'"));
}

void TestRemoteLink::unreadableBindAddressKeepsTheServerShut()
{
    HeadlessLive live({{QStringLiteral("startCommandServer"), true},
                       {QStringLiteral("commandServer/port"), 0},
                       {QStringLiteral("commandServer/bindAddress"), QStringLiteral("127.0.0.l")},
                       {QStringLiteral("objectDetectionServer/port"), 0},
                       {QStringLiteral("objectDetectionServer/bindAddress"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("workerServer/bindAddress"), QStringLiteral("<::1>")}});
    VexaLiveActions &actions = live.actions;
    actions.workerServerPort = 0;
    // The mistyped server stays shut; the others are not held up by it.
    actions.startComServer();
    QVERIFY(!actions.commandServer()->server()->isListening());
    QCOMPARE(actions.lastErrorMessage, QStringLiteral("-1: commandServer/bindAddress \"127.0.0.l\" is not an address"));
    QVERIFY(actions.objectDetectionServer()->server()->isListening());
    QCOMPARE(actions.initMasterWorker(), -1);
    QVERIFY(!actions.workerServer()->listening());
    // A value with a comma reads as a list, which is no address either.
    QSettings listed(live.dir.filePath(QStringLiteral("listed.ini")), QSettings::IniFormat);
    listed.setValue(QStringLiteral("commandServer/bindAddress"), QStringList{"127.0.0.1", "::1"});
    QCOMPARE(VexaServerAccess::read(listed, QStringLiteral("commandServer"), 0, QHostAddress(QHostAddress::LocalHost))
                 .refusal,
             QStringLiteral("commandServer/bindAddress \"127.0.0.1,::1\" is not an address"));
    const QStringList red = vexaSpiedMessages(live.messages).filter(QStringLiteral("<font color=\"red\">"));
    QCOMPARE(red, (QStringList{"<font color=\"red\">Command TCP/IP server not started: commandServer/bindAddress "
                               "&quot;127.0.0.l&quot; is not an address</font>",
                               "<font color=\"red\">Worker TCP/IP server not started: workerServer/bindAddress "
                               "&quot;&lt;::1&gt;&quot; is not an address</font>"}));
}

void TestRemoteLink::endingClientsAreHeardOut_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("lineFeed");
    const char *const endings[] = {"close", "half-close", "reset"};
    for (int e = 0; e < 3; ++e)
        for (const int count : {1, 2, 100, 5000})
            for (const bool lineFeed : {false, true})
                QTest::addRow("%s, %d, %s", endings[e], count, lineFeed ? "line feed" : "no line feed")
                    << e << count << lineFeed;
}

// Whatever a client sent before its side ended runs, in order, the last command without a line feed too when the
// client ended in order. A reset may have cut that command, and the client's system threw away what it had not sent
// yet: the last command without a line feed does not run and one line says that the rest was lost. Five rounds,
// since how the end and the commands meet in the server's event loop differs from one to the next.
void TestRemoteLink::endingClientsAreHeardOut()
{
    QFETCH(int, ending);
    QFETCH(int, count);
    QFETCH(bool, lineFeed);
    CountingServer counting;
    QVERIFY(counting.open());
    const bool reset = Ending(ending) == Ending::Reset;
    const int whole = reset && !lineFeed ? count - 1 : count;
    for (int round = 0; round < 5; ++round) {
        counting.ran.clear();
        counting.log.clear();
        QByteArray bytes = counted(1, count);
        if (!lineFeed)
            bytes.chop(1);
        PlainClient client;
        QVERIFY(client.connectTo(counting.port()));
        QVERIFY(client.send(bytes));
        client.end(Ending(ending));
        if (reset)
            QTRY_COMPARE_WITH_TIMEOUT(counting.log.filter(QStringLiteral("reset its connection")).size(), 1, 20000);
        QVERIFY2(counting.ranAll(whole), qPrintable(QStringLiteral("round %1: %2 of %3 ran, %4 replies read")
                                                        .arg(round)
                                                        .arg(counting.ran.size())
                                                        .arg(whole)
                                                        .arg(client.received.count('\n'))));
        QCOMPARE(counting.ran, numbers(1, whole));
        const QStringList lost = counting.log.filter(QStringLiteral("reset its connection"));
        QCOMPARE(lost.size(), reset ? 1 : 0);
        if (reset)
            QVERIFY2(
                lost.first().contains(QStringLiteral("reset its connection after %1 command(s): what it sent after "
                                                     "them was lost")
                                          .arg(whole)),
                qPrintable(lost.first()));
    }
}

void TestRemoteLink::newerConnectionClosesTheEarlier()
{
    CountingServer counting;
    QVERIFY(counting.open());
    QTcpSocket earlier;
    earlier.connectToHost(QHostAddress::LocalHost, counting.port());
    QVERIFY(earlier.waitForConnected(5000));
    earlier.write("c 1\n");
    QTRY_VERIFY(earlier.canReadLine());
    QCOMPARE(earlier.readLine(), QByteArray("ok;c;1\n"));
    // Commands still on their way when the newer client comes run too: nothing told the earlier one in time. It is
    // read to its end, which comes in order once it has seen the server's: its last command runs without a line
    // feed, as an ended connection's does.
    earlier.write("c 2\nc 9");
    earlier.flush();
    PlainClient newer;
    QVERIFY(newer.connectTo(counting.port()));
    // The earlier peer sees the end, so that it knows to connect again.
    QTRY_COMPARE(earlier.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(earlier.readAll(), QByteArray());
    QVERIFY(counting.ranAll(1 + 2));
    QVERIFY(newer.send("c 3\n"));
    QTRY_COMPARE(newer.readWhatCame(), QByteArray("ok;c;3\n"));
    QCOMPARE(counting.ran, (QList<int>{1, 2, 9, 3}));
    QVERIFY2(counting.log
                     .filter(QRegularExpression(
                         QStringLiteral("^Command TCP/IP Server closed the connection from 127\\.0\\.0\\.1:\\d+: a "
                                        "newer connection replaced it$")))
                     .size() == 1,
             qPrintable(counting.log.join(QLatin1Char('\n'))));
}

// A client sends a batch far larger than one read of the server and half-closes; a later client's command comes
// while the batch still runs. Commands run in the order the server received them: the later one after the whole
// batch, and its reply comes only then. Five rounds, since where the batch stands when the later client comes
// differs from one to the next.
void TestRemoteLink::laterClientWaitsBehindEarlierCommands()
{
    constexpr int count = 20000;
    QStringList positions;
    for (int round = 0; round < 5; ++round) {
        CountingServer counting;
        QVERIFY(counting.open());
        PlainClient earlier, later;
        QVERIFY(earlier.connectTo(counting.port()));
        QVERIFY(earlier.send(counted(1, count)));
        ::shutdown(earlier.fd, SHUT_WR);
        QTest::qWait(15);
        QVERIFY(later.connectTo(counting.port()));
        QVERIFY(later.send("c 0\n"));
        int ranWhenAnswered = -1;
        QElapsedTimer waited;
        waited.start();
        while (ranWhenAnswered < 0 && waited.elapsed() < 30000) {
            QCoreApplication::processEvents();
            if (later.readWhatCame() == "ok;c;0\n")
                ranWhenAnswered = counting.ran.size();
        }
        QVERIFY(counting.ranAll(count + 1));
        positions << QString::number(counting.ran.indexOf(0) + 1);
        QVERIFY2(counting.ran == numbers(1, count) + QList<int>{0},
                 qPrintable(QStringLiteral("round %1: the later command ran as no. %2 of %3, its reply came after %4")
                                .arg(round)
                                .arg(positions.last())
                                .arg(count + 1)
                                .arg(ranWhenAnswered)));
        QCOMPARE(ranWhenAnswered, count + 1);
    }
    std::fprintf(stderr, "command server: the later client's command ran as no. %s of %d\n",
                 qPrintable(positions.join(QLatin1String(", "))), count + 1);
}

// A client replaced before its bytes came: what it sent until its end still runs, in order, ahead of what the
// newer client sends after it. Then crowds of one-shot clients at once, each in a thread of its own, so that some
// are replaced before their bytes come: every command runs, each client's in order. With a small bound on what
// ended connections leave, what did not run is told, and the line counts the clients that lost commands.
void TestRemoteLink::replacedBeforeTheirBytesCame()
{
    {
        CountingServer counting;
        QVERIFY(counting.open());
        PlainClient earlier, newer;
        QVERIFY(replacedBy(counting, earlier, newer));
        QVERIFY(earlier.send(counted(1, 200)));
        earlier.end(Ending::Close);
        QVERIFY(counting.ranAll(200));
        QVERIFY(newer.send(counted(1001, 1200)));
        QVERIFY(counting.ranAll(400));
        QCOMPARE(counting.ran, numbers(1, 200) + numbers(1001, 1200));
        QCOMPARE(counting.log.filter(QStringLiteral("<font color=")), QStringList());
    }

    constexpr int clients = 32;
    constexpr int each = 200;
    // The commands and the clients that the lines about what did not run count.
    const auto told = [](const QStringList &log) {
        const QRegularExpression line(
            QStringLiteral("^<font color=\"orange\">Command server: (\\d+) commands received from "
                           "((?:127\\.0\\.0\\.1:\\d+(?:, )?)+)(?: and (\\d+) other clients)? did not run"));
        QPair<int, int> counts(0, 0);
        for (const QString &text : log) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch()) {
                counts.first += m.captured(1).toInt();
                counts.second += m.captured(2).count(QLatin1Char(',')) + 1 + m.captured(3).toInt();
            }
        }
        return counts;
    };
    // Each client's commands that ran, in order from its first; empty when one ran out of order.
    const auto crowd = [&told](CountingServer &counting) {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 1; i <= clients; ++i)
            threads.emplace_back([&go, &counting, i]() {
                while (!go)
                    std::this_thread::yield();
                const QByteArray bytes = counted(1000 * i, 1000 * i + each - 1);
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(counting.port());
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
                // Some take a moment between connecting and sending, as a client that makes up its batch does.
                std::this_thread::sleep_for(std::chrono::milliseconds(i % 8));
                if (connected)
                    for (qint64 sent = 0, n = 0; sent < bytes.size() && n >= 0; sent += n)
                        n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), 0);
                ::close(fd);
            });
        go = true;
        (void)QTest::qWaitFor([&]() { return counting.ran.size() + told(counting.log).first >= clients * each; },
                              20000);
        for (std::thread &thread : threads)
            thread.join();
        QTest::qWait(20);
        QVector<int> ran(clients + 1, 0);
        for (const int n : counting.ran) {
            const int i = n / 1000;
            if (i < 1 || i > clients || n != 1000 * i + ran[i]++)
                return QVector<int>();
        }
        return ran.mid(1);
    };
    QStringList counts;
    for (int round = 0; round < 5; ++round) {
        CountingServer counting;
        // The open connections' cap is another bound, not the one looked at here.
        counting.server.limits.maxConnections = 2 * clients;
        QVERIFY(counting.open());
        const QVector<int> ran = crowd(counting);
        counts << QString::number(counting.ran.size());
        QVERIFY2(ran == QVector<int>(clients, each),
                 qPrintable(
                     QStringLiteral("round %1: %2 of %3 ran").arg(round).arg(counting.ran.size()).arg(clients * each)));
        QCOMPARE(counting.log.filter(QStringLiteral("did not run")), QStringList());
    }
    std::fprintf(stderr, "command server: of %d one-shot clients at once, %d commands each, %s commands ran\n", clients,
                 each, qPrintable(counts.join(QLatin1String(", "))));

    CountingServer bounded;
    bounded.server.limits.maxConnections = 2 * clients;
    bounded.server.limits.readBufferBytes = 128;
    QVERIFY(bounded.open());
    const QVector<int> ran = crowd(bounded);
    QVERIFY(!ran.isEmpty());
    const int lostCommands = clients * each - bounded.ran.size();
    QVERIFY2(lostCommands > 0, "the bound stopped no client");
    const QPair<int, int> lost = told(bounded.log);
    QCOMPARE(lost.first, lostCommands);
    QCOMPARE(lost.second, int(std::count_if(ran.begin(), ran.end(), [](int n) { return n < each; })));
}

// A replaced connection that is read on goes on sending, one command per turn of the event loop, after the current
// client's command came while what it sent before still waited: the current command runs right after what came
// before it, and what the replaced peer sent later runs after it, in order, however long that peer goes on.
void TestRemoteLink::replacedPeerSendingOnWaitsItsTurn()
{
    CountingServer counting;
    // One command per turn, so that what still waits is counted in turns of the event loop rather than in time.
    counting.server.limits.sliceNs = 1;
    QVERIFY(counting.open());
    PlainClient replaced, current;
    QVERIFY(replacedBy(counting, replaced, current));
    constexpr int before = 500;
    QVERIFY(replaced.send(counted(1, before)));
    // All of it has reached the server's system before the current client sends.
    QElapsedTimer waited;
    waited.start();
    for (int unsent = 1; ::ioctl(replaced.fd, SIOCOUTQ, &unsent) == 0 && unsent > 0 && waited.elapsed() < 10000;)
        QCoreApplication::processEvents();
    QVERIFY(current.send("c 0\n"));
    // Until the server has read it.
    for (int unread = 1;
         (unread > 0 || counting.server.currentClient()->bytesAvailable() > 0) && waited.elapsed() < 20000;) {
        QCoreApplication::processEvents();
        if (!counting.server.currentClient() ||
            ::ioctl(int(counting.server.currentClient()->socketDescriptor()), FIONREAD, &unread) != 0)
            break;
    }
    QVERIFY(counting.server.currentClient());
    constexpr int limit = before + 3000;
    int sent = before;
    while (!counting.ran.contains(0) && sent < limit && waited.elapsed() < 30000) {
        QVERIFY(replaced.send("c " + QByteArray::number(++sent) + '\n'));
        QCoreApplication::processEvents();
    }
    while (counting.ran.size() < sent + 1 && waited.elapsed() < 30000)
        QCoreApplication::processEvents();
    const int position = int(counting.ran.indexOf(0)) + 1;
    std::fprintf(stderr,
                 "command server: the current client's command ran as no. %d, %d commands of the replaced "
                 "peer before it\n",
                 position, before);
    QVERIFY2(
        counting.ran == numbers(1, before) + QList<int>{0} + numbers(before + 1, sent),
        qPrintable(QStringLiteral("the current command ran as no. %1 of %2").arg(position).arg(counting.ran.size())));
    QCOMPARE(current.readWhatCame(), QByteArray("ok;c;0\n"));
}

// Replaced connections whose peers neither close nor stop sending are read on, and bounded as the open ones are:
// past the cap the oldest is closed with a line, and what the others send still runs.
void TestRemoteLink::replacedConnectionsReadOnAreBounded()
{
    CountingServer counting;
    counting.server.limits.maxConnections = 2;
    QVERIFY(counting.open());
    PlainClient clients[5];
    for (PlainClient &client : clients) {
        QVERIFY(client.connectTo(counting.port()));
        QVERIFY(becomesCurrent(counting, client));
    }
    QTRY_COMPARE(counting.log.filter(QStringLiteral("more than 2 open")).size(), 2);
    for (int i = 0; i < 2; ++i)
        QVERIFY2(counting.log.contains(QStringLiteral("<font color=\"orange\">Command server closed the connection "
                                                      "from 127.0.0.1:%1: more than 2 open</font>")
                                           .arg(clients[i].localPort())),
                 qPrintable(counting.log.join(QLatin1Char('\n'))));
    QVERIFY(clients[3].send("c 3\n"));
    QVERIFY(counting.ranAll(1));
    QVERIFY(clients[2].send("c 2\n"));
    QVERIFY(counting.ranAll(2));
    QCOMPARE(counting.ran, (QList<int>{3, 2}));
}

// A row of clients that each send and leave before the server has looked at any of them: every command they sent
// runs, each client's in order.
void TestRemoteLink::oneShotClientsAllRun()
{
    CountingServer counting;
    QVERIFY(counting.open());
    constexpr int clients = 40;
    for (int i = 1; i <= clients; ++i) {
        PlainClient client;
        QVERIFY(client.connectTo(counting.port()));
        QVERIFY(client.send(counted(1000 * i, 1000 * i + 199)));
        client.end(i % 2 ? Ending::Close : Ending::Reset);
    }
    QVERIFY2(counting.ranAll(clients * 200), qPrintable(QString::number(counting.ran.size())));
    for (int i = 1; i <= clients; ++i) {
        QList<int> own;
        for (const int n : counting.ran)
            if (n / 1000 == i)
                own << n;
        QCOMPARE(own, numbers(1000 * i, 1000 * i + 199));
    }
    QCOMPARE(counting.log.filter(QStringLiteral("did not run")).size(), 0);

    // What ran no longer counts against the bound on what ended connections leave: a row of clients that each leave
    // less than the bound, many times the bound in all, runs whole.
    CountingServer bounded;
    bounded.server.limits.maxConnections = 2;
    bounded.server.limits.readBufferBytes = 4096;
    QVERIFY(bounded.open());
    constexpr int row = 20;
    for (int i = 1; i <= row; ++i) {
        PlainClient client;
        QVERIFY(client.connectTo(bounded.port()));
        QVERIFY(client.send(counted(10000 * i, 10000 * i + 499)));
        client.end(Ending::Close);
        QVERIFY2(bounded.ranAll(500 * i),
                 qPrintable(QStringLiteral("client %1: %2 ran").arg(i).arg(bounded.ran.size())));
    }
    QCOMPARE(bounded.log.filter(QStringLiteral("did not run")), QStringList());
}

// What ended connections leave waiting is bounded in bytes: past the bound, one line that no ration holds back says
// how many commands from whom did not run, and of each client what ran is what it sent first.
void TestRemoteLink::endedConnectionsAreBoundedToo()
{
    CountingServer counting;
    counting.server.limits.maxConnections = 2;
    counting.server.limits.readBufferBytes = 4096;
    // The connection lines are rationed away.
    counting.server.limits.logBurst = 2;
    counting.server.limits.logPerSecond = 1;
    QVERIFY(counting.open());
    const qint64 bound = 2 * 2 * 4096;
    constexpr int clients = 10;
    QByteArrayList sent;
    for (int i = 1; i <= clients; ++i) {
        sent << counted(10000 * i, 10000 * i + 499);
        PlainClient client;
        QVERIFY(client.connectTo(counting.port()));
        QVERIFY(client.send(sent.last()));
        client.end(Ending::Close);
    }
    QVERIFY(sent.join().size() > 2 * bound);
    QTRY_COMPARE_WITH_TIMEOUT(counting.log.filter(QStringLiteral("did not run")).size(), 1, 20000);
    QTest::qWait(1200);
    const QStringList lost = counting.log.filter(QStringLiteral("did not run"));
    QCOMPARE(lost.size(), 1);
    const QRegularExpressionMatch told =
        QRegularExpression(QStringLiteral("^<font color=\"orange\">Command server: (\\d+) commands received from "
                                          "127\\.0\\.0\\.1:\\d+(, 127\\.0\\.0\\.1:\\d+)*( and \\d+ other "
                                          "clients)? did not run: commands from connections no longer read took "
                                          "more than 16384 bytes</font>$"))
            .match(lost.first());
    QVERIFY2(told.hasMatch(), qPrintable(lost.first()));
    QCOMPARE(told.captured(1).toInt(), clients * 500 - counting.ran.size());
    for (int i = 1; i <= clients; ++i) {
        int own = 0;
        for (const int n : counting.ran)
            if (n / 10000 == i)
                QCOMPARE(n, 10000 * i + own++);
    }
    QVERIFY2(counting.ran.size() >= bound / 8 && counting.ran.size() < clients * 500,
             qPrintable(QString::number(counting.ran.size())));

    // Of what a replaced client had sent, the server takes in as much as the bound leaves room for and runs it, in
    // order; the line counts the rest, the command the bound cut among it.
    CountingServer bounded;
    bounded.server.limits.maxConnections = 1;
    bounded.server.limits.readBufferBytes = 4096;
    QVERIFY(bounded.open());
    PlainClient earlier, newer;
    QVERIFY(earlier.connectTo(bounded.port()));
    QVERIFY(earlier.send(counted(1, 7000)));
    QVERIFY(newer.connectTo(bounded.port()));
    QTRY_COMPARE(bounded.log.filter(QStringLiteral("did not run")).size(), 1);
    QTest::qWait(50);
    QVERIFY2(bounded.ran.size() >= 4096 / 8 && bounded.ran.size() <= 8192 / 4,
             qPrintable(QString::number(bounded.ran.size())));
    QCOMPARE(bounded.ran, numbers(1, bounded.ran.size()));
    QVERIFY2(bounded.log.contains(QStringLiteral("<font color=\"orange\">Command server: %1 commands received from "
                                                 "127.0.0.1:%2 did not run: commands from connections no longer read "
                                                 "took more than 8192 bytes</font>")
                                      .arg(7000 - bounded.ran.size())
                                      .arg(earlier.localPort())),
             qPrintable(bounded.log.join(QLatin1Char('\n'))));
}

void TestRemoteLink::lastBytesOfAnEndingPeer_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<bool>("lineFeed");
    QTest::newRow("close, line feed") << int(Ending::Close) << true;
    QTest::newRow("close, no line feed") << int(Ending::Close) << false;
    QTest::newRow("reset, line feed") << int(Ending::Reset) << true;
    QTest::newRow("reset, no line feed") << int(Ending::Reset) << false;
}

// A client sends more than the socket's read buffer holds and ends before the server has read any of it. The
// server's replies then meet its end: the toolkit closes the connection at the first, and what the system still
// held is taken in all the same. A client that closed sent its FIN before the replies reset it: its last command
// runs without a line feed. A reset may have cut it: it does not run, and one line says so.
void TestRemoteLink::lastBytesOfAnEndingPeer()
{
    QFETCH(int, ending);
    QFETCH(bool, lineFeed);
    CountingServer counting;
    counting.server.limits.readBufferBytes = 4096;
    QVERIFY(counting.open());
    constexpr int count = 1500;
    QByteArray bytes = counted(1, count);
    QVERIFY(bytes.size() > 4096 + 4096);
    if (!lineFeed)
        bytes.chop(1);
    PlainClient client;
    QVERIFY(client.connectTo(counting.port()));
    QTRY_VERIFY(counting.server.currentClient());
    QVERIFY(client.send(bytes));
    client.end(Ending(ending));
    const bool reset = Ending(ending) == Ending::Reset;
    const int whole = reset && !lineFeed ? count - 1 : count;
    QVERIFY2(counting.ranAll(whole), qPrintable(QString::number(counting.ran.size())));
    QCOMPARE(counting.ran, numbers(1, whole));
    QCOMPARE(counting.log.filter(QStringLiteral("reset its connection after %1 command(s)").arg(whole)).size(),
             reset ? 1 : 0);
    QCOMPARE(counting.log.filter(QStringLiteral("<font color=")).size(), reset ? 1 : 0);
}

void TestRemoteLink::closedWhileItsCommandsRun_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("halfClose");
    QTest::newRow("3000, closed") << 3000 << false;
    QTest::newRow("20000, closed") << 20000 << false;
    QTest::newRow("20000, half-closed") << 20000 << true;
}

// A client ends while the server still works through what it read. Closed, its replies unread: its FIN comes first
// and the reset after it, and the replies the server writes next meet its closed end. The FIN counts: the last
// command runs without a line feed. Half-closed, it goes on reading: its end comes after the last bytes it sent,
// which the toolkit may still hold while the commands read before them run. With more than the socket's buffer
// holds, part of what it sent is still in the toolkit's buffer when the end is seen, and is taken from there.
void TestRemoteLink::closedWhileItsCommandsRun()
{
    QFETCH(int, count);
    QFETCH(bool, halfClose);
    CountingServer counting;
    QVERIFY(counting.open());
    QByteArray bytes = counted(1, count);
    bytes.chop(1);
    QVERIFY(count < 5000 || bytes.size() > 2 * counting.server.limits.readBufferBytes);
    PlainClient client;
    QVERIFY(client.connectTo(counting.port()));
    QVERIFY(client.send(bytes));
    // One turn of the event loop at a time, so that the end comes between two of the server's slices.
    QElapsedTimer waited;
    waited.start();
    while (counting.ran.isEmpty() && waited.elapsed() < 20000)
        QCoreApplication::processEvents();
    QVERIFY2(!counting.ran.isEmpty() && counting.ran.size() < count, qPrintable(QString::number(counting.ran.size())));
    ::shutdown(client.fd, SHUT_WR);
    client.end(halfClose ? Ending::HalfClose : Ending::Close);
    QVERIFY2(counting.ranAll(count), qPrintable(QString::number(counting.ran.size())));
    QCOMPARE(counting.ran, numbers(1, count));
    QCOMPARE(counting.log.filter(QStringLiteral("<font color=")), QStringList());
}

// With the limits as they come, sixteen connections stay open: the current one and those replaced while replies to
// them were still going out. A seventeenth closes the oldest.
void TestRemoteLink::sixteenConnectionsStayOpen()
{
    CountingServer counting;
    QVERIFY(counting.open());
    std::vector<std::unique_ptr<PlainClient>> clients;
    int ran = 0;
    const auto oneMore = [&]() {
        clients.push_back(std::make_unique<PlainClient>());
        PlainClient &client = *clients.back();
        if (!client.connectTo(counting.port(), 4096))
            return false;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(client.fd, reinterpret_cast<sockaddr *>(&local), &length);
        const auto current = [&]() {
            return counting.server.currentClient() &&
                   counting.server.currentClient()->peerPort() == ntohs(local.sin_port);
        };
        if (!QTest::qWaitFor(current, 5000))
            return false;
        // Replies it never reads fill its small window and the server's send buffer; the rest waits in the socket.
        counting.server.currentClient()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);
        ran += 5000;
        return client.send(counted(100000, 104999)) && counting.ranAll(ran) &&
               counting.server.currentClient()->bytesToWrite() > 0;
    };
    for (int i = 0; i < 16; ++i)
        QVERIFY(oneMore());
    QTest::qWait(50);
    QCOMPARE(counting.log.filter(QStringLiteral("more than 16 open")).size(), 0);
    QVERIFY(oneMore());
    // The oldest goes.
    QTRY_COMPARE(counting.log.filter(QStringLiteral("more than 16 open")).size(), 1);
    QCOMPARE(counting.log.filter(QStringLiteral("<font color=")),
             QStringList{QStringLiteral("<font color=\"orange\">Command server closed the connection from "
                                        "127.0.0.1:%1: more than 16 open</font>")
                             .arg(clients.front()->localPort())});
}

// Two pollers that replace each other for as long as both run: the one current client answers each command it
// reads while it is current, and however fast the connections come and go, the log takes no more lines than its
// rations give, the lines that count those held back included.
void TestRemoteLink::alternatingPollersStayWithinTheRations()
{
    CountingServer counting;
    counting.server.limits.logBurst = 4;
    counting.server.limits.logPerSecond = 10;
    QVERIFY(counting.open());
    counting.log.clear();
    PlainClient pollers[2];
    const auto ended = [](const PlainClient &poller) {
        char byte;
        const ssize_t n = ::recv(poller.fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN);
    };
    QElapsedTimer clock;
    clock.start();
    int answered = 0;
    for (int round = 0; clock.elapsed() < 1500; ++round) {
        const int who = round % 2;
        PlainClient &poller = pollers[who];
        // A poller whose connection the other's replaced connects again, and so replaces the other's.
        if (poller.fd >= 0 && ended(poller)) {
            ::close(poller.fd);
            poller.fd = -1;
        }
        if (poller.fd < 0)
            QVERIFY(poller.connectTo(counting.port()));
        poller.received.clear();
        QVERIFY(poller.send("c " + QByteArray::number(who) + "\n"));
        QElapsedTimer waited;
        waited.start();
        while (!poller.readWhatCame().endsWith('\n') && !ended(poller) && waited.elapsed() < 500)
            QCoreApplication::processEvents();
        if (!poller.received.isEmpty()) {
            QCOMPARE(poller.received, "ok;c;" + QByteArray::number(who) + "\n");
            ++answered;
        }
    }
    QTest::qWait(100);
    const double seconds = clock.elapsed() / 1000.0;
    QVERIFY2(answered > 10, qPrintable(QString::number(answered)));
    const int data = counting.log.filter(QRegularExpression(QStringLiteral("^Data read: "))).size();
    const int others = counting.log.size() - data;
    const double ration = 4 + 10 * seconds + 1;
    QVERIFY2(data <= ration && others <= ration,
             qPrintable(QStringLiteral("%1 data lines and %2 others in %3 s").arg(data).arg(others).arg(seconds)));
    QVERIFY(counting.log.filter(QStringLiteral("further connection lines not shown")).size() >= 1);
}

// A crowd of clients that each send a line too long to be a command: each is dropped, and the lines that say so
// keep to a ration of their own.
void TestRemoteLink::droppedClientLinesAreRationed()
{
    CountingServer counting;
    counting.server.limits.logBurst = 4;
    counting.server.limits.logPerSecond = 10;
    QVERIFY(counting.open());
    QElapsedTimer clock;
    clock.start();
    constexpr int clients = 100;
    const QByteArray tooLong(counting.server.limits.maxLineBytes + 1, 'x');
    for (int i = 0; i < clients; ++i) {
        PlainClient client;
        QVERIFY(client.connectTo(counting.port()));
        QVERIFY(client.send(tooLong));
        QCoreApplication::processEvents();
    }
    QTest::qWait(200);
    const double seconds = clock.elapsed() / 1000.0;
    const QStringList dropped = counting.log.filter(QRegularExpression(
        QStringLiteral("a command longer than 4096 bytes|further lines about dropped clients not shown")));
    QVERIFY2(dropped.size() >= 4 && dropped.size() <= 4 + 10 * seconds + 1,
             qPrintable(QStringLiteral("%1 lines in %2 s").arg(dropped.size()).arg(seconds)));
    QVERIFY(counting.ran.isEmpty());
}

// No command holds a NUL byte: a line with one runs nothing, not the command before the NUL.
void TestRemoteLink::lineWithNulIsUnknown()
{
    CountingServer counting;
    QVERIFY(counting.open());
    PlainClient client;
    QVERIFY(client.connectTo(counting.port()));
    QVERIFY(client.send(QByteArray("c 4\0 5\nc 6\n", 11)));
    QTRY_COMPARE(client.readWhatCame(), QByteArray("error;unknown command\nok;c;6\n"));
    QCOMPARE(counting.ran, QList<int>{6});
    QVERIFY(counting.log.contains(QStringLiteral("Data read: 'c 4\\0 5'")));
}

QTEST_MAIN(TestRemoteLink)
#include "tst_remotelink.moc"
