#pragma once
// Internal to the compute layer: turns a run-time element type into a compile-time one, once per whole-buffer
// operation, and converts values between element types with the layer's saturating rules. Not for other folders.

#include "compute/VexaArray.h"
#include "compute/VexaComputeException.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

namespace vx::detail {

// Calls f(T{}) with T the C++ type of t. Every branch must return the same type.
template <typename F> decltype(auto) dispatch(DType t, F &&f)
{
    switch (t) {
    case DType::f32:
        return f(float{});
    case DType::f64:
        return f(double{});
    case DType::b8:
        return f(bool{});
    case DType::s32:
        return f(int32_t{});
    case DType::u32:
        return f(uint32_t{});
    case DType::u8:
        return f(uint8_t{});
    case DType::u16:
        return f(uint16_t{});
    }
    throw Exception("unknown element type code " + std::to_string(int(t)));
}

// Same, limited to the floating types; others are refused with a text naming the operation.
template <typename F> decltype(auto) dispatchFloat(DType t, const char *op, F &&f)
{
    if (t == DType::f32)
        return f(float{});
    if (t == DType::f64)
        return f(double{});
    throw Exception(std::string(op) + " needs an f32 or f64 array, got " + dtypeName(t));
}

// Value conversion used by casts and by integer arithmetic: floating to integer truncates toward zero and
// saturates at the target's range (NaN becomes 0), integer to integer saturates, anything to b8 tests for non-zero.
template <typename To, typename From> inline To convertValue(From v)
{
    if constexpr (std::is_same_v<To, From>) {
        return v;
    } else if constexpr (std::is_same_v<To, bool>) {
        return v != From(0);
    } else if constexpr (std::is_floating_point_v<To>) {
        return static_cast<To>(v);
    } else if constexpr (std::is_floating_point_v<From>) {
        if (std::isnan(v))
            return To(0);
        if (v <= static_cast<From>(std::numeric_limits<To>::lowest()))
            return std::numeric_limits<To>::lowest();
        if (v >= static_cast<From>(std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
        return static_cast<To>(v);
    } else {
        const int64_t w = static_cast<int64_t>(v);
        if (w < static_cast<int64_t>(std::numeric_limits<To>::lowest()))
            return std::numeric_limits<To>::lowest();
        if (w > static_cast<int64_t>(std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
        return static_cast<To>(w);
    }
}

template <typename T> inline bool isNanValue(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(v);
    else
        return false;
}

// Rank in the promotion order b8 < u8 < u16 < s32 < u32 < f32 < f64.
inline int promotionRank(DType t)
{
    switch (t) {
    case DType::b8:
        return 0;
    case DType::u8:
        return 1;
    case DType::u16:
        return 2;
    case DType::s32:
        return 3;
    case DType::u32:
        return 4;
    case DType::f32:
        return 5;
    case DType::f64:
        return 6;
    }
    return -1;
}

inline DType promote(DType a, DType b)
{
    return promotionRank(a) >= promotionRank(b) ? a : b;
}

// The inner loops of whole-buffer operations. They are functions of their own with restrict pointers (results
// never overlap their inputs), so the compiler keeps pointers and values in registers and vectorises; written
// inline in a capturing lambda the loop reloads its state after every store.
template <typename A, typename R, typename F>
[[gnu::noinline]] void mapLoop(const A *__restrict a, R *__restrict o, int64_t n, F f)
{
    for (int64_t i = 0; i < n; ++i)
        o[i] = f(a[i]);
}

template <typename A, typename B, typename R, typename F>
[[gnu::noinline]] void zipLoop(const A *__restrict a, const B *__restrict b, R *__restrict o, int64_t n, F f)
{
    for (int64_t i = 0; i < n; ++i)
        o[i] = f(a[i], b[i]);
}

} // namespace vx::detail
