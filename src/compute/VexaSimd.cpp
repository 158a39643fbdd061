/*
 * Keeps the process-wide choice of vector path in one atomic int. The first call that reaches
 * currentPath initialises it from VEXA_SIMD; later simdPath calls just load it. The variable and
 * setSimdPath both go through widestAtMost, so the stored path is one that cpuHas accepted, or
 * generic.
 */
#include "compute/VexaSimd.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vx {

namespace {

bool cpuHas(SimdPath path)
{
#if defined(__x86_64__) || defined(__i386__)
    switch (path) {
    case SimdPath::avx512:
        return __builtin_cpu_supports("avx512f");
    case SimdPath::avx2:
        return __builtin_cpu_supports("avx2");
    case SimdPath::generic:
        return true;
    }
    return false;
#else
    return path == SimdPath::generic;
#endif
}

SimdPath widestAtMost(SimdPath wanted)
{
    // Steps down through the enumerators' numeric values, so they must stay ordered from narrow to
    // wide. Asking for avx512 on a processor that stops at AVX2 tries 2, then 1, and returns avx2.
    for (int p = int(wanted); p > 0; --p)
        if (cpuHas(SimdPath(p)))
            return SimdPath(p);
    return SimdPath::generic;
}

std::atomic<int> &currentPath()
{
    static std::atomic<int> path{int(simdPathFromText(std::getenv("VEXA_SIMD")))};
    return path;
}

} // namespace

SimdPath simdPathFromText(const char *text)
{
    SimdPath wanted = SimdPath::avx512;
    if (text && std::strcmp(text, "generic") == 0)
        wanted = SimdPath::generic;
    else if (text && std::strcmp(text, "avx2") == 0)
        wanted = SimdPath::avx2;
    return widestAtMost(wanted);
}

SimdPath simdPath()
{
    return SimdPath(currentPath().load(std::memory_order_relaxed));
}

bool simdPathAvailable(SimdPath path)
{
    return cpuHas(path);
}

std::vector<SimdPath> availableSimdPaths()
{
    std::vector<SimdPath> paths;
    for (SimdPath p : {SimdPath::generic, SimdPath::avx2, SimdPath::avx512})
        if (cpuHas(p))
            paths.push_back(p);
    return paths;
}

const char *simdPathName(SimdPath path)
{
    switch (path) {
    case SimdPath::avx512:
        return "avx512";
    case SimdPath::avx2:
        return "avx2";
    case SimdPath::generic:
        break;
    }
    return "generic";
}

SimdPath setSimdPath(SimdPath path)
{
    return SimdPath(currentPath().exchange(int(widestAtMost(path)), std::memory_order_relaxed));
}

} // namespace vx
