// The process-wide default random engine: std::mt19937_64, whose output sequence the C++ standard fixes, so a
// seed gives the same stream on every platform and build. Seed 0 is the default, as if setSeed(0) had run.

#include "compute/VexaArrayOps.h"
#include "compute/VexaDispatch.h"

#include <cmath>
#include <mutex>
#include <random>

namespace vx {

namespace {

std::mutex g_mutex;
uint64_t g_seed = 0;
std::mt19937_64 g_engine(0);

// Uniform [0, 1) from the top bits: 24 for f32 and 53 for f64, so 1.0 can never appear after rounding.
template <typename T> inline T uniform(uint64_t x)
{
    if constexpr (std::is_same_v<T, float>)
        return float(x >> 40) * (1.0f / 16777216.0f);
    else
        return double(x >> 11) * (1.0 / 9007199254740992.0);
}

} // namespace

void setSeed(uint64_t seed)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seed = seed;
    g_engine.seed(seed);
}

uint64_t getSeed()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_seed;
}

Array randu(const Dims &dims, DType type)
{
    Array out(dims, type);
    const int64_t n = out.elements();
    detail::dispatchFloat(type, "randu", [&](auto tag) {
        using T = decltype(tag);
        T *p = out.data<T>();
        std::lock_guard<std::mutex> lock(g_mutex);
        for (int64_t i = 0; i < n; ++i)
            p[i] = uniform<T>(g_engine());
    });
    return out;
}

// Box-Muller on pairs of draws (rather than std::normal_distribution, whose algorithm the standard leaves open).
Array randn(const Dims &dims, DType type)
{
    Array out(dims, type);
    const int64_t n = out.elements();
    detail::dispatchFloat(type, "randn", [&](auto tag) {
        using T = decltype(tag);
        T *p = out.data<T>();
        std::lock_guard<std::mutex> lock(g_mutex);
        for (int64_t i = 0; i < n; i += 2) {
            const double u1 = (double(g_engine() >> 11) + 1.0) * (1.0 / 9007199254740992.0); // (0, 1]
            const double u2 = double(g_engine() >> 11) * (1.0 / 9007199254740992.0);
            const double r = std::sqrt(-2.0 * std::log(u1));
            const double th = 6.283185307179586476925 * u2;
            p[i] = T(r * std::cos(th));
            if (i + 1 < n)
                p[i + 1] = T(r * std::sin(th));
        }
    });
    return out;
}

} // namespace vx
