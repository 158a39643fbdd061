#pragma once
// What the tests of the fused multiply-add kernels share: seeded uniform inputs, a bit-for-bit comparison that
// names the path and the first differing value, and a run of a check on every path with those kernels.

#include "compute/VexaProjection.h"
#include "compute/VexaSimd.h"

#include <QString>
#include <QtTest>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

inline std::vector<float> uniformFloats(int64_t n, float low, float high, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(low, high);
    std::vector<float> v(static_cast<size_t>(n));
    for (float &x : v)
        x = u(rng);
    return v;
}

inline void requireSameFloats(const std::vector<float> &got, const std::vector<float> &want, const char *what)
{
    QCOMPARE(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0)
            QFAIL(qPrintable(QStringLiteral("%1 on path %2 differs at %3: %4 against %5")
                                 .arg(QLatin1String(what), QLatin1String(vx::simdPathName(vx::simdPath())))
                                 .arg(i)
                                 .arg(double(got[i]), 0, 'g', 9)
                                 .arg(double(want[i]), 0, 'g', 9)));
}

// The paths with fused kernels this processor offers, each selected while f runs; false when there is none.
template <typename F> bool onFusedPaths(const F &f)
{
    const vx::SimdPath before = vx::simdPath();
    bool any = false;
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        if (!vx::projectionKernels())
            continue;
        any = true;
        f();
    }
    vx::setSimdPath(before);
    return any;
}
