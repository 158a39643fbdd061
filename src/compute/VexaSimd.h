#pragma once
// Which hand-vectorised path the kernels take: chosen once per process from the processor's features, or forced by
// the environment variable VEXA_SIMD ("generic", "avx2", "avx512"; a path the processor lacks falls back to the
// widest one it has). Every path of a kernel computes each output with the same operations in the same order, so
// the paths differ in speed only; tests and benchmarks switch between them with setSimdPath.
//
// A kernel is written once as an always-inline template over the vector shape (Lanes4, Lanes8, Lanes16) and
// instantiated per path with VEXA_SIMD_KERNEL, which gives each instance the target it needs; callers pick the
// instance with VEXA_SIMD_CALL.

#include <cstdint>
#include <vector>

namespace vx {

enum class SimdPath : int { generic = 0, avx2 = 1, avx512 = 2 };

SimdPath simdPath();
// The path a value of VEXA_SIMD selects on this processor (null or an unknown text: the widest it has).
SimdPath simdPathFromText(const char *text);
bool simdPathAvailable(SimdPath path);
std::vector<SimdPath> availableSimdPaths(); // narrowest first
const char *simdPathName(SimdPath path);
// Selects a path for the whole process (an unavailable one falls back as the variable does) and returns the
// previous one. Meant for tests and benchmarks, between runs of the kernels.
SimdPath setSimdPath(SimdPath path);

namespace simd {

// The vector shape of a path: float and int32 vectors of `lanes` lanes, and how many of them a kernel can keep as
// independent accumulators without spilling (16 registers up to AVX2, 32 with AVX-512).
struct Lanes4 {
    static constexpr int lanes = 4, registers = 16;
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
};
struct Lanes8 {
    static constexpr int lanes = 8, registers = 16;
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
};
struct Lanes16 {
    static constexpr int lanes = 16, registers = 32;
    typedef float F __attribute__((vector_size(64)));
    typedef int32_t I __attribute__((vector_size(64)));
};

template <typename Fn> inline Fn choose(Fn generic, Fn avx2, Fn avx512)
{
    switch (simdPath()) {
    case SimdPath::avx512:
        return avx512;
    case SimdPath::avx2:
        return avx2;
    case SimdPath::generic:
        break;
    }
    return generic;
}

} // namespace simd
} // namespace vx

// Defines name##Generic, name##Avx2 and name##Avx512, each running impl<shape> params with the target its shape
// needs. impl must be always-inline so that it is compiled for that target.
#define VEXA_SIMD_KERNEL(name, impl, params, args)                                                                     \
    [[gnu::noinline]] void name##Generic params                                                                        \
    {                                                                                                                  \
        impl<vx::simd::Lanes4> args;                                                                                   \
    }                                                                                                                  \
    [[gnu::noinline]] __attribute__((target("avx2"))) void name##Avx2 params                                           \
    {                                                                                                                  \
        impl<vx::simd::Lanes8> args;                                                                                   \
    }                                                                                                                  \
    [[gnu::noinline]] __attribute__((target("avx512f"))) void name##Avx512 params                                      \
    {                                                                                                                  \
        impl<vx::simd::Lanes16> args;                                                                                  \
    }

#define VEXA_SIMD_CALL(name) vx::simd::choose(&name##Generic, &name##Avx2, &name##Avx512)
