// The serial request loop's round trip against its peer in the same run: one awaited request and its answer, as
// the Mercury kit's status poll sends them back to back ("POS? 1", "TCV? 1", "SRG? 1 1"), against python3-serial
// writing a request and reading its answer over the same kind of pseudo-terminal pair to the same simulated
// controller (peers/serial_roundtrip.py). Both figures are the gaps between consecutive requests on the simulated
// controller's own clock, so neither process start-up nor the 100 ms poll timer counts; the simulated controller's
// own polling adds the same few milliseconds to both. The loop's figure is bound by its fixed windows (after an
// answer it waits 10 ms for more bytes); counter vs_pyserial = our mean gap over the peer's. Needs socat and
// python3-serial; VEXA_PYTHON names another interpreter.

#include <benchmark/benchmark.h>

#include "stages/testkit/SerialFake.h"
#include "vexa_paths.h"

#include "stages/VexaStageSmallScanningKitMercury.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>

#include <vector>

namespace {

constexpr double kPollSeconds = 3.0;
constexpr int kPeerRequests = 200;
double peerGap = 0.0;

// A controller that is referenced at once and then stands still.
QJsonArray controller()
{
    return {
        FakeRule("*IDN?", "Maker,Kit,1,1.0\n"),
        FakeRule("SRG? 1 1", "1 1=0x8000\n"),
        FakeRule("POS? 1", "1=0.0\n"),
        FakeRule("TCV? 1", "1=0.0\n"),
    };
}

// Mean gap between a request and the next, for the pairs of commands given (the first of each pair answered).
double meanGap(const SerialFake &fake, const std::vector<std::pair<QByteArray, QByteArray>> &pairs, int *count)
{
    const auto received = fake.received();
    double sum = 0.0;
    int n = 0;
    for (int i = 1; i < received.size(); ++i)
        for (const auto &pair : pairs)
            if (received.at(i - 1).second == pair.first && received.at(i).second == pair.second) {
                sum += received.at(i).first - received.at(i - 1).first;
                ++n;
            }
    *count = n;
    return n ? sum / n : 0.0;
}

void BM_PySerialRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        SerialFake fake;
        if (!fake.start(controller(), "\n")) {
            state.SkipWithError("the simulated controller did not start");
            return;
        }
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
                   {QStringLiteral(VEXA_SOURCE_DIR "/bench/peers/serial_roundtrip.py"), fake.stagePort(),
                    QStringLiteral("POS? 1"), QStringLiteral("\n"), QString::number(kPeerRequests)});
        if (!peer.waitForFinished(60000) || peer.exitCode() != 0) {
            state.SkipWithError("the python3-serial peer failed");
            return;
        }
        int count = 0;
        peerGap = meanGap(fake, {{"POS? 1", "POS? 1"}}, &count);
        state.SetIterationTime(peerGap);
        state.counters["requests"] = count;
    }
}
BENCHMARK(BM_PySerialRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoopRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        SerialFake fake;
        if (!fake.start(controller(), "\n")) {
            state.SkipWithError("the simulated controller did not start");
            return;
        }
        const QString location = fake.stagePort();
        VexaStageBaseSerial::setPortLister([location] {
            return QList<VexaSerialPortEntry>{{"kit", location, "", ""}};
        });
        VexaStageSmallScanningKitMercury stage;
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        if (stage.connectStage() != 0 || !initialised.wait(10000)) {
            state.SkipWithError("the stage did not start");
            return;
        }
        SerialFake::waitFor([] { return false; }, static_cast<int>(kPollSeconds * 1000));
        stage.disconnectStage();
        VexaStageBaseSerial::setPortLister(nullptr);
        int count = 0;
        const double gap = meanGap(fake, {{"POS? 1", "TCV? 1"}, {"TCV? 1", "SRG? 1 1"}}, &count);
        state.SetIterationTime(gap);
        state.counters["requests"] = count;
        if (peerGap > 0.0)
            state.counters["vs_pyserial"] = gap / peerGap;
    }
}
BENCHMARK(BM_LoopRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The stage's reports arrive through queued connections, so an application runs the events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
