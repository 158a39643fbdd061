#pragma once
// Runs a peer script of bench/peers once: it prints the seconds of each timed repetition, one number a line.
// VEXA_PYTHON names another interpreter (default /usr/bin/python3), VEXA_BENCH_PEERS another folder of scripts.

#include "compute/VexaSimd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

// The times printed by the script, or none with *error saying why when it failed or printed another count.
inline std::vector<double> benchPeerTimes(const std::string &script, const std::string &arguments, size_t expected,
                                          std::string *error)
{
    std::string folder;
    if (const char *f = std::getenv("VEXA_BENCH_PEERS"); f && *f) {
        folder = f;
    } else {
        // Not __FILE__: a compiler cache that shares objects between checkouts makes it relative to the build.
        folder = std::string(VEXA_SOURCE_DIR) + "/bench/peers";
    }
    const char *python = std::getenv("VEXA_PYTHON");
    const std::string command =
        std::string(python && *python ? python : "/usr/bin/python3") + " '" + folder + "/" + script + "' " + arguments;
    std::vector<double> times;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        *error = "cannot start " + command;
        return times;
    }
    double s = 0;
    while (std::fscanf(p, "%lf", &s) == 1)
        times.push_back(s);
    if (pclose(p) != 0 || times.size() != expected) {
        times.clear();
        *error = "the peer failed: " + command;
    }
    return times;
}

// Without OPENBLAS_NUM_THREADS the program starts itself again with 1, so that it and its peers run on one thread.
inline void benchOneBlasThread(char **argv)
{
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
}

inline double benchMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double benchSecondsOf(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// pairCount pairs of (ours once, the peer script once), so that a load that comes and goes meets both alike; ours
// returns the seconds it took (a child process reports its own), the peer's first printed number is its time, the
// rest go to *extra. Counters: our median time, the peer's, and the median of the per-pair ratios ours / peer (below
// 1: faster than the peer); the label names the vector path.
inline void benchTimedPairs(benchmark::State &state, int pairCount, const std::function<double()> &ours,
                            const std::string &script, const std::string &arguments, size_t peerNumbers,
                            std::vector<double> *extra = nullptr)
{
    std::vector<double> mine, theirs, ratios;
    for (auto _ : state) {
        for (int i = 0; i < pairCount; ++i) {
            mine.push_back(ours());
            std::string error;
            const std::vector<double> peer = benchPeerTimes(script, arguments, peerNumbers, &error);
            if (peer.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
            theirs.push_back(peer[0]);
            ratios.push_back(mine.back() / peer[0]);
            if (extra)
                extra->assign(peer.begin() + 1, peer.end());
        }
    }
    state.counters["ours_ms"] = 1e3 * benchMedian(mine);
    state.counters["peer_ms"] = 1e3 * benchMedian(theirs);
    state.counters["ratio"] = benchMedian(ratios);
    state.SetLabel(vx::simdPathName(vx::simdPath()));
}

// The same with ours timed here.
inline void benchPairs(benchmark::State &state, int pairCount, const std::function<void()> &ours,
                       const std::string &script, const std::string &arguments, size_t peerNumbers,
                       std::vector<double> *extra = nullptr)
{
    benchTimedPairs(
        state, pairCount, [&] { return benchSecondsOf(ours); }, script, arguments, peerNumbers, extra);
}
