#pragma once
// Runs a peer script of bench/peers once: it prints the seconds of each timed repetition, one number a line.
// VEXA_PYTHON names another interpreter (default /usr/bin/python3), VEXA_BENCH_PEERS another folder of scripts.

#include "compute/VexaSimd.h"
#include "vexa_paths.h"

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

// The OpenBLAS core type of the processors a vector path stands for, null for OpenBLAS's own choice (AVX-512), and
// the numpy loops a peer of that path leaves out (its dispatched features wider than the path, as far as this
// processor has them; NPY_DISABLE_CPU_FEATURES refuses to disable what it lacks).
inline const char *benchBlasCoreType(vx::SimdPath path)
{
    return path == vx::SimdPath::avx2 ? "Haswell" : path == vx::SimdPath::generic ? "Nehalem" : nullptr;
}
inline std::string benchNumpyFeaturesBeyond(vx::SimdPath path)
{
    if (path == vx::SimdPath::avx512)
        return std::string();
    const char *python = std::getenv("VEXA_PYTHON");
    const std::string wider = path == vx::SimdPath::avx2 ? "'AVX512'" : "'AVX', 'F16C', 'FMA3', 'AVX2', 'AVX512'";
    const std::string command =
        std::string(python && *python ? python : "/usr/bin/python3") +
        " -c \"from numpy.core._multiarray_umath import __cpu_features__ as f, __cpu_dispatch__ as d; "
        "print(' '.join(x for x in d if f.get(x) and x.startswith((" +
        wider + ",))))\" 2>/dev/null";
    std::string names;
    if (FILE *p = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p))
            names += line;
        pclose(p);
    }
    while (!names.empty() && (names.back() == '\n' || names.back() == ' '))
        names.pop_back();
    return names;
}

// Without OPENBLAS_NUM_THREADS the program starts itself again with 1, so that it and its peers run on one thread.
// It also starts again with OpenBLAS and numpy given the kernels of the vector path being measured (VEXA_SIMD), for
// itself and the peers alike, unless VEXA_BENCH_KERNELS was set (it says which were given; "keep" keeps the
// environment's): on AVX-512 OpenBLAS's own choice, without the OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE some
// machines set for older OpenBLAS builds (a Haswell core type halves numpy's float product on an AVX-512
// processor); on AVX2 the Haswell kernels and no AVX-512 loops in numpy; on the generic path the kernels of a
// processor without AVX (Nehalem) and numpy's SSE loops.
inline void benchOneBlasThread(char **argv)
{
    bool again = false;
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        again = true;
    }
    if (!std::getenv("VEXA_BENCH_KERNELS")) {
        const vx::SimdPath path = vx::simdPath();
        const char *core = benchBlasCoreType(path);
        unsetenv("OPENBLAS_L2_SIZE");
        if (core)
            setenv("OPENBLAS_CORETYPE", core, 1);
        else
            unsetenv("OPENBLAS_CORETYPE");
        const std::string beyond = benchNumpyFeaturesBeyond(path);
        if (!beyond.empty())
            setenv("NPY_DISABLE_CPU_FEATURES", beyond.c_str(), 1);
        else
            unsetenv("NPY_DISABLE_CPU_FEATURES");
        setenv("VEXA_BENCH_KERNELS",
               (std::string("BLAS ") + (core ? core : "own") + ", numpy without " +
                (beyond.empty() ? std::string("none") : beyond))
                   .c_str(),
               1);
        again = true;
    }
    if (again) {
        execv("/proc/self/exe", argv);
        std::perror("cannot start the benchmark again with its kernels");
        std::exit(1);
    }
}

// The main of a program whose rows run peers: one thread and the path's kernels as benchOneBlasThread gives them.
inline int benchMainWithPeers(int argc, char **argv)
{
    benchOneBlasThread(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The row's label: the vector path, and the kernels the peers were given.
inline std::string benchPathLabel()
{
    const char *kernels = std::getenv("VEXA_BENCH_KERNELS");
    return std::string(vx::simdPathName(vx::simdPath())) + (kernels && *kernels ? std::string("; ") + kernels : "");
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
    state.SetLabel(benchPathLabel());
}

// The same with ours timed here.
inline void benchPairs(benchmark::State &state, int pairCount, const std::function<void()> &ours,
                       const std::string &script, const std::string &arguments, size_t peerNumbers,
                       std::vector<double> *extra = nullptr)
{
    benchTimedPairs(
        state, pairCount, [&] { return benchSecondsOf(ours); }, script, arguments, peerNumbers, extra);
}
