// The remote control against its peers in the same run. Command round trip: a python client sends "acq state" in
// one write and waits for the reply line, against our command server (its transport and table, logging included)
// and against a python echo server of the peer script answering with a line of the same length; counter
// vs_python_echo = our mean round trip over the echo server's. Object stream: 50 object lines per frame at 300
// frames/s for 3 s to a python reader, from our object-detection server and from a python server writing the same
// bytes to the same reader; counters: the frames the reader got per second, our mean cost of one frame's write
// (including the event-loop turns that send it) and vs_python_send = ours over the python server's socket.sendall.
// Both servers run in a thread of their own with its event loop, as the graphical thread runs them.

#include <benchmark/benchmark.h>

#include "BenchPeer.h"
#include "vexa_paths.h"

#include "live/VexaCommandServer.h"
#include "live/VexaCommandTable.h"
#include "live/VexaObjectStreamServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <future>
#include <memory>

namespace {

constexpr int kFrames = 900;
constexpr double kFps = 300.0;

QString frameText()
{
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("object %1: size: %2, row=%3, col=%4, box=%5:%6,%7:%8 class=%9\n")
                    .arg(i)
                    .arg(40 + i)
                    .arg(100 + i)
                    .arg(20 + i)
                    .arg(95 + i)
                    .arg(105 + i)
                    .arg(15 + i)
                    .arg(25 + i)
                    .arg(i % 3);
    return text;
}

// The servers in a thread with its own event loop.
class Servers : public QThread {
public:
    VexaCommandTable table;
    std::unique_ptr<VexaCommandServer> commands;
    std::unique_ptr<VexaObjectStreamServer> objects;
    std::promise<void> ready;

    Servers()
    {
        table.add(QStringLiteral("acq state"), [](const QString &, const VexaCommandReply &reply) {
            reply(QStringLiteral("ok;acq state;%1\n").arg(-1));
        });
    }

protected:
    void run() override
    {
        commands = std::make_unique<VexaCommandServer>(table);
        commands->log = [](const QString &) {};
        objects = std::make_unique<VexaObjectStreamServer>();
        VexaServerAccess access;
        access.bindAddress = QHostAddress(QHostAddress::LocalHost);
        commands->open(access);
        objects->open(access);
        ready.set_value();
        exec();
        commands.reset();
        objects.reset();
    }
};

Servers *servers = nullptr;
double pythonSend = 0.0;

void BM_CommandRoundTrip(benchmark::State &state)
{
    const std::string port = std::to_string(servers->commands->server()->serverPort());
    for (auto _ : state) {
        std::string error;
        const std::vector<double> t = benchPeerTimes("remote_peer.py", "roundtrip " + port + " 2000", 2, &error);
        if (t.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(t[0]);
        state.counters["ours_us"] = t[0] * 1e6;
        state.counters["python_echo_us"] = t[1] * 1e6;
        state.counters["vs_python_echo"] = t[0] / t[1];
    }
}
BENCHMARK(BM_CommandRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_PythonObjectSend(benchmark::State &state)
{
    for (auto _ : state) {
        std::string error;
        const std::vector<double> t =
            benchPeerTimes("remote_peer.py", "send " + std::to_string(kFrames) + " 300", 3, &error);
        if (t.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        pythonSend = t[0];
        state.SetIterationTime(t[0]);
        state.counters["lines"] = t[1];
        state.counters["reader_fps"] = t[2] > 0 ? kFrames / t[2] : 0.0;
    }
}
BENCHMARK(BM_PythonObjectSend)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

void BM_ObjectStream(benchmark::State &state)
{
    const QString text = frameText();
    const std::string script = std::string(VEXA_SOURCE_DIR) + "/bench/peers/remote_peer.py";
    const char *python = std::getenv("VEXA_PYTHON");
    for (auto _ : state) {
        const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " '" + script +
                                    "' read " + std::to_string(servers->objects->server()->serverPort()) +
                                    " 2>/dev/null";
        FILE *reader = popen(command.c_str(), "r");
        double spent = 0.0;
        bool connected = false;
        // The frames go out from the servers' thread, paced, with the event-loop turns that send them timed too.
        QMetaObject::invokeMethod(
            servers->objects.get(),
            [&]() {
                QElapsedTimer wait;
                wait.start();
                while (!servers->objects->currentClient() && wait.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QTcpSocket *client = servers->objects->currentClient();
                connected = client != nullptr;
                if (!connected)
                    return;
                QElapsedTimer clock;
                clock.start();
                const qint64 period = qint64(1e9 / kFps);
                qint64 next = 0;
                QElapsedTimer write;
                for (int f = 0; f < kFrames; ++f) {
                    while (clock.nsecsElapsed() < next)
                        ;
                    next += period;
                    write.start();
                    servers->objects->objDet_tcp_objectsDetected(text);
                    QCoreApplication::processEvents();
                    spent += double(write.nsecsElapsed()) * 1e-9;
                }
                client->disconnectFromHost();
                while (client->state() != QAbstractSocket::UnconnectedState && wait.elapsed() < 20000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            },
            Qt::BlockingQueuedConnection);
        double lines = 0, seconds = 0;
        const bool read = reader && std::fscanf(reader, "%lf %lf", &lines, &seconds) == 2;
        if (reader)
            pclose(reader);
        if (!connected || !read) {
            state.SkipWithError("the python reader did not connect or report");
            return;
        }
        const double perFrame = spent / kFrames;
        state.SetIterationTime(perFrame);
        state.counters["lines"] = lines;
        state.counters["reader_fps"] = seconds > 0 ? kFrames / seconds : 0.0;
        if (pythonSend > 0)
            state.counters["vs_python_send"] = perFrame / pythonSend;
    }
}
BENCHMARK(BM_ObjectStream)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Servers threadServers;
    servers = &threadServers;
    threadServers.start();
    threadServers.ready.get_future().wait();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    threadServers.quit();
    threadServers.wait();
    return 0;
}
