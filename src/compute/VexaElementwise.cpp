// Element-wise arithmetic, comparisons and functions of VexaArrayOps.h. Every operation picks the element type
// once and then runs a plain loop over the whole buffer that the compiler vectorises; broadcasting uses stride-0
// operands instead of tiled copies.

#include "compute/VexaArrayOps.h"
#include "compute/VexaDispatch.h"

#include <algorithm>
#include <cmath>

namespace vx {

using detail::convertValue;
using detail::dispatch;
using detail::mapLoop;
using detail::zipLoop;

namespace {

// Works out the result shape one dimension at a time: equal sizes pass, and a size of 1 gives way
// to the other side. For example 4x3 with 1x3 gives 4x3, while 4x3 with 2x3 throws. Size 0 against
// 1 gives 0, so an empty operand makes the result empty. The op text only serves the error
// message.
Dims broadcastDims(const char *op, const Dims &a, const Dims &b)
{
    Dims out;
    for (int i = 0; i < 4; ++i) {
        if (a[i] == b[i] || b[i] == 1)
            out[i] = a[i];
        else if (a[i] == 1)
            out[i] = b[i];
        else
            throw Exception(std::string(op) + ": dimensions " + a.toString() + " and " + b.toString() +
                            " do not match");
    }
    return out;
}

// Element strides of an operand inside the broadcast result: 0 along its dimensions of size 1.
void broadcastStrides(const Dims &d, const Dims &out, int64_t s[4])
{
    // The running stride grows by the operand's own sizes, not the result's, because it walks the
    // operand's buffer. An operand of 1x3 in a result of 4x3 gets strides 0, 1, 3, 3: each value
    // is reused along dim0, and the next column is one element further.
    int64_t stride = 1;
    for (int i = 0; i < 4; ++i) {
        s[i] = (d[i] == 1 && out[i] != 1) ? 0 : stride;
        stride *= d[i];
    }
}

// o = op(a, b) over the broadcast of a's and b's dims; the fast paths are equal shapes and a scalar side.
template <typename T, typename R, typename Op>
void binaryLoop(const T *a, const Dims &da, const T *b, const Dims &db, R *o, const Dims &dout, Op op)
{
    // An empty operand always gives an empty result, so this return also guards the reads of a[0],
    // b[0] and the row starts below.
    const int64_t n = dout.elements();
    if (n == 0)
        return;
    if (da == db) {
        zipLoop(a, b, o, n, op);
        return;
    }
    // A one-element side has size 1 in every dimension, so the result has exactly the other side's
    // shape and n counts that side's elements. The value is copied into the lambda to keep it out
    // of the loop's memory reads, and the operand order is preserved for operations such as minus.
    if (da.elements() == 1) {
        const T av = a[0];
        mapLoop(b, o, n, [av, op](T x) { return op(av, x); });
        return;
    }
    if (db.elements() == 1) {
        const T bv = b[0];
        mapLoop(a, o, n, [bv, op](T x) { return op(x, bv); });
        return;
    }
    // The general case walks dims 1 to 3 here and hands each run along dim0 to an inner loop, so
    // the choice between the loops is made once per run and not per element.
    int64_t sa[4], sb[4];
    broadcastStrides(da, dout, sa);
    broadcastStrides(db, dout, sb);
    const int64_t n0 = dout[0];
    for (int64_t i3 = 0; i3 < dout[3]; ++i3)
        for (int64_t i2 = 0; i2 < dout[2]; ++i2)
            for (int64_t i1 = 0; i1 < dout[1]; ++i1) {
                const T *pa = a + i1 * sa[1] + i2 * sa[2] + i3 * sa[3];
                const T *pb = b + i1 * sb[1] + i2 * sb[2] + i3 * sb[3];
                // The result is dense, so its offset needs no strides. In a result of 4x3x2, i1 =
                // 1 and i2 = 1 start at (1 * 3 + 1) * 4 = 16.
                R *po = o + ((i3 * dout[2] + i2) * dout[1] + i1) * n0;
                // A non-zero stride along dim0 is always 1, since the stride count starts there,
                // so the operand can be read as a contiguous run. A zero stride means one value
                // serves the whole run.
                if (sa[0] && sb[0]) {
                    zipLoop(pa, pb, po, n0, op);
                } else if (sb[0]) {
                    const T av = pa[0];
                    mapLoop(pb, po, n0, [av, op](T x) { return op(av, x); });
                } else if (sa[0]) {
                    const T bv = pb[0];
                    mapLoop(pa, po, n0, [bv, op](T x) { return op(x, bv); });
                } else {
                    const R v = op(pa[0], pb[0]);
                    for (int64_t i = 0; i < n0; ++i)
                        po[i] = v;
                }
            }
}

// Floating types compute in their own precision; integer and b8 types compute in double and convert back with
// the saturating cast, which also keeps integer division by zero defined.
struct AddOp {
    // Every integer type here has at most 32 bits and fits a double exactly, so only the final
    // conversion can change the sum. For u8, 200 + 100 = 300 becomes 255; for b8, true + true = 2
    // becomes true.
    template <typename T> T operator()(T a, T b) const
    {
        if constexpr (std::is_floating_point_v<T>)
            return a + b;
        else
            return convertValue<T>(double(a) + double(b));
    }
};
struct SubOp {
    // Unsigned results stop at zero instead of wrapping: u8 3 - 5 = -2 becomes 0. For b8, false -
    // true = -1 is non-zero and so becomes true.
    template <typename T> T operator()(T a, T b) const
    {
        if constexpr (std::is_floating_point_v<T>)
            return a - b;
        else
            return convertValue<T>(double(a) - double(b));
    }
};
struct MulOp {
    // A product too large for the type saturates: s32 100000 * 100000 = 1e10 becomes 2147483647.
    // Products that fit the type are exact in double.
    template <typename T> T operator()(T a, T b) const
    {
        if constexpr (std::is_floating_point_v<T>)
            return a * b;
        else
            return convertValue<T>(double(a) * double(b));
    }
};
struct DivOp {
    // Integer quotients lose their fraction, so 7 / 2 gives 3 and -7 / 2 gives -3. Division by
    // zero goes through infinity or NaN: in s32, 7 / 0 gives the largest value, -7 / 0 the lowest
    // and 0 / 0 gives 0.
    template <typename T> T operator()(T a, T b) const
    {
        if constexpr (std::is_floating_point_v<T>)
            return a / b;
        else
            return convertValue<T>(double(a) / double(b));
    }
};
// A comparison with NaN is false, so the first operand is returned whenever either one is NaN. The
// result then depends on operand order: (NaN, 1) gives NaN, but (1, NaN) gives 1. MaxOp behaves
// the same way.
struct MinOp {
    template <typename T> T operator()(T a, T b) const { return b < a ? b : a; }
};
struct MaxOp {
    template <typename T> T operator()(T a, T b) const { return a < b ? b : a; }
};

// This and the next five structs follow IEEE rules for floating types: with a NaN operand each of
// them gives false, except NeOp, which gives true.
struct LtOp {
    template <typename T> bool operator()(T a, T b) const { return a < b; }
};
struct LeOp {
    template <typename T> bool operator()(T a, T b) const { return a <= b; }
};
struct GtOp {
    template <typename T> bool operator()(T a, T b) const { return a > b; }
};
struct GeOp {
    template <typename T> bool operator()(T a, T b) const { return a >= b; }
};
struct EqOp {
    template <typename T> bool operator()(T a, T b) const { return a == b; }
};
struct NeOp {
    template <typename T> bool operator()(T a, T b) const { return a != b; }
};
// Non-zero counts as true, so negative numbers and NaN do too. Both operands are complete arrays
// by the time this runs; the short circuit only concerns two loaded values.
struct AndOp {
    template <typename T> bool operator()(T a, T b) const { return a != T(0) && b != T(0); }
};
struct OrOp {
    template <typename T> bool operator()(T a, T b) const { return a != T(0) || b != T(0); }
};

// Arithmetic: the result has the promoted type.
template <typename Op> Array arith(const char *name, const Array &a, const Array &b, Op op)
{
    // The shape check comes first, so operands that do not match throw before any conversion or
    // result allocation.
    const Dims od = broadcastDims(name, a.dims(), b.dims());
    const DType t = detail::promote(a.type(), b.type());
    // Both sides are brought to one element type because binaryLoop takes a single T for its
    // inputs. A u8 array plus an f32 array is therefore computed, and returned, in f32.
    const Array ca = a.as(t), cb = b.as(t);
    Array out(od, t);
    dispatch(t, [&](auto tag) {
        using T = decltype(tag);
        binaryLoop(ca.constData<T>(), ca.dims(), cb.constData<T>(), cb.dims(), out.data<T>(), od, op);
    });
    return out;
}

// Comparisons and logical operations: compared in the promoted type, the result is b8.
template <typename Op> Array compare(const char *name, const Array &a, const Array &b, Op op)
{
    const Dims od = broadcastDims(name, a.dims(), b.dims());
    const DType t = detail::promote(a.type(), b.type());
    const Array ca = a.as(t), cb = b.as(t);
    // Only the inputs are dispatched on t; the output type is fixed, which is why binaryLoop has a
    // separate result type R.
    Array out(od, DType::b8);
    dispatch(t, [&](auto tag) {
        using T = decltype(tag);
        binaryLoop(ca.constData<T>(), ca.dims(), cb.constData<T>(), cb.dims(), out.data<bool>(), od, op);
    });
    return out;
}

// Array with a scalar: the array's type is kept; an integer array takes the scalar rounded toward zero.
template <typename Op> Array arithScalar(const Array &a, double s, bool scalarLeft, Op op)
{
    Array out(a.dims(), a.type());
    const int64_t n = a.elements();
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *pa = a.constData<T>();
        T *po = out.data<T>();
        // Floating arrays narrow the scalar to their own type first, so an f32 array is computed
        // wholly in f32.
        if constexpr (std::is_floating_point_v<T>) {
            const T sv = T(s);
            if (scalarLeft)
                mapLoop(pa, po, n, [sv, op](T x) { return op(sv, x); });
            else
                mapLoop(pa, po, n, [sv, op](T x) { return op(x, sv); });
        } else {
            // The scalar stays a double and is not clamped to the element type, so saturation
            // happens once, on the final result. For u8, 300 - 100 gives 200; clamping 300 to 255
            // first would give 155. Truncation also means that multiplying an integer array by 0.5
            // multiplies it by 0.
            const double sv = std::trunc(s);
            if (scalarLeft)
                mapLoop(pa, po, n, [sv, op](T x) { return convertValue<T>(op(sv, double(x))); });
            else
                mapLoop(pa, po, n, [sv, op](T x) { return convertValue<T>(op(double(x), sv)); });
        }
    });
    return out;
}

// Comparison with a scalar: floating arrays compare against the scalar in their own precision (as a scalar
// array of the same type would), integer arrays compare exactly in double.
template <typename Op> Array compareScalar(const Array &a, double s, Op op)
{
    Array out(a.dims(), DType::b8);
    const int64_t n = a.elements();
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *pa = a.constData<T>();
        bool *po = out.data<bool>();
        if constexpr (std::is_floating_point_v<T>) {
            // Narrowing lets an f32 element stored from 0.1 equal the scalar 0.1; in double the
            // two would differ.
            const T sv = T(s);
            mapLoop(pa, po, n, [sv, op](T x) { return op(x, sv); });
        } else {
            // Unlike arithScalar, the scalar keeps its fraction here: the integer 3 is less than
            // 3.5, and no integer element equals 3.5.
            mapLoop(pa, po, n, [s, op](T x) { return op(double(x), s); });
        }
    });
    return out;
}

// Unary map; R is chosen from T by the caller's Result template.
template <typename F> Array mapSame(const Array &a, F f)
{
    Array out(a.dims(), a.type());
    const int64_t n = a.elements();
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        // The callable is instantiated for all seven element types, so it must compile for each
        // and return a value that fits T. Callers branch with if constexpr for this reason.
        mapLoop(a.constData<T>(), out.data<T>(), n, f);
    });
    return out;
}

// Maps of transcendental functions: floating arrays keep their type, integer arrays give f32.
template <typename F> Array mapFloat(const Array &a, F f)
{
    const DType rt = dtypeIsFloat(a.type()) ? a.type() : DType::f32;
    // Integers pass through f32, which holds whole numbers exactly only up to 2^24, so large s32
    // and u32 values may be rounded before f sees them.
    const Array ca = a.as(rt);
    Array out(a.dims(), rt);
    const int64_t n = a.elements();
    // rt is f32 or f64 at this point, so the refusal cannot trigger. This dispatch, unlike the
    // general one, instantiates f for float and double only.
    detail::dispatchFloat(rt, "function", [&](auto tag) {
        using T = decltype(tag);
        mapLoop(ca.constData<T>(), out.data<T>(), n, f);
    });
    return out;
}

template <typename F> Array mapBool(const Array &a, F f)
{
    Array out(a.dims(), DType::b8);
    const int64_t n = a.elements();
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        mapLoop(a.constData<T>(), out.data<bool>(), n, f);
    });
    return out;
}

} // namespace

Array operator+(const Array &a, const Array &b)
{
    return arith("+", a, b, AddOp());
}
Array operator-(const Array &a, const Array &b)
{
    return arith("-", a, b, SubOp());
}
Array operator*(const Array &a, const Array &b)
{
    return arith("*", a, b, MulOp());
}
Array operator/(const Array &a, const Array &b)
{
    return arith("/", a, b, DivOp());
}
Array operator+(const Array &a, double s)
{
    return arithScalar(a, s, false, AddOp());
}
Array operator-(const Array &a, double s)
{
    return arithScalar(a, s, false, SubOp());
}
Array operator*(const Array &a, double s)
{
    return arithScalar(a, s, false, MulOp());
}
Array operator/(const Array &a, double s)
{
    return arithScalar(a, s, false, DivOp());
}
Array operator+(double s, const Array &a)
{
    return arithScalar(a, s, true, AddOp());
}
Array operator-(double s, const Array &a)
{
    return arithScalar(a, s, true, SubOp());
}
Array operator*(double s, const Array &a)
{
    return arithScalar(a, s, true, MulOp());
}
Array operator/(double s, const Array &a)
{
    return arithScalar(a, s, true, DivOp());
}
// Integer negation saturates as well: unsigned values become 0, and the lowest s32 becomes
// 2147483647. A b8 true becomes -1 and converts back to true, so use operator! to invert a mask.
Array operator-(const Array &a)
{
    return mapSame(a, [](auto v) {
        using T = decltype(v);
        if constexpr (std::is_floating_point_v<T>)
            return -v;
        else
            return convertValue<T>(-double(v));
    });
}

Array operator<(const Array &a, const Array &b)
{
    return compare("<", a, b, LtOp());
}
Array operator<=(const Array &a, const Array &b)
{
    return compare("<=", a, b, LeOp());
}
Array operator>(const Array &a, const Array &b)
{
    return compare(">", a, b, GtOp());
}
Array operator>=(const Array &a, const Array &b)
{
    return compare(">=", a, b, GeOp());
}
Array operator==(const Array &a, const Array &b)
{
    return compare("==", a, b, EqOp());
}
Array operator!=(const Array &a, const Array &b)
{
    return compare("!=", a, b, NeOp());
}
Array operator<(const Array &a, double s)
{
    return compareScalar(a, s, LtOp());
}
Array operator<=(const Array &a, double s)
{
    return compareScalar(a, s, LeOp());
}
Array operator>(const Array &a, double s)
{
    return compareScalar(a, s, GtOp());
}
Array operator>=(const Array &a, double s)
{
    return compareScalar(a, s, GeOp());
}
Array operator==(const Array &a, double s)
{
    return compareScalar(a, s, EqOp());
}
Array operator!=(const Array &a, double s)
{
    return compareScalar(a, s, NeOp());
}
Array operator&&(const Array &a, const Array &b)
{
    return compare("&&", a, b, AndOp());
}
Array operator||(const Array &a, const Array &b)
{
    return compare("||", a, b, OrOp());
}
// True exactly where the element equals zero; NaN is not equal to zero and gives false.
Array operator!(const Array &a)
{
    return mapBool(a, [](auto v) { return v == decltype(v)(0); });
}

Array abs(const Array &a)
{
    // The lowest s32 has no positive counterpart, so the negation runs in int64_t and saturates:
    // -2147483648 gives 2147483647.
    return mapSame(a, [](auto v) {
        using T = decltype(v);
        if constexpr (std::is_unsigned_v<T> || std::is_same_v<T, bool>)
            return v;
        else if constexpr (std::is_floating_point_v<T>)
            return std::fabs(v);
        else
            return v < 0 ? convertValue<T>(-int64_t(v)) : v;
    });
}

Array sqrt(const Array &a)
{
    return mapFloat(a, [](auto v) { return std::sqrt(v); });
}

Array exp(const Array &a)
{
    return mapFloat(a, [](auto v) { return std::exp(v); });
}

Array log(const Array &a)
{
    return mapFloat(a, [](auto v) { return std::log(v); });
}

Array pow(const Array &a, double p)
{
    // Squaring is a plain multiplication instead of a std::pow call. It still goes through
    // mapFloat, so integer arrays give f32 for this exponent as for any other.
    if (p == 2.0)
        return mapFloat(a, [](auto v) { return v * v; });
    return mapFloat(a, [p](auto v) {
        using T = decltype(v);
        // The exponent is narrowed to the element type so that f32 arrays call the float overload.
        return T(std::pow(v, T(p)));
    });
}

Array floor(const Array &a)
{
    return mapSame(a, [](auto v) {
        if constexpr (std::is_floating_point_v<decltype(v)>)
            return std::floor(v);
        else
            return v;
    });
}

Array ceil(const Array &a)
{
    return mapSame(a, [](auto v) {
        if constexpr (std::is_floating_point_v<decltype(v)>)
            return std::ceil(v);
        else
            return v;
    });
}

Array round(const Array &a)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Integer elements are copied
    // unchanged.
    return mapSame(a, [](auto v) {
        if constexpr (std::is_floating_point_v<decltype(v)>)
            return std::round(v);
        else
            return v;
    });
}

Array isNaN(const Array &a)
{
    return mapBool(a, [](auto v) { return detail::isNanValue(v); });
}

Array isInf(const Array &a)
{
    return mapBool(a, [](auto v) {
        if constexpr (std::is_floating_point_v<decltype(v)>)
            return std::isinf(v);
        else
            return false;
    });
}

Array minOf(const Array &a, const Array &b)
{
    return arith("minOf", a, b, MinOp());
}
Array maxOf(const Array &a, const Array &b)
{
    return arith("maxOf", a, b, MaxOp());
}

// Takes a where cond is non-zero, NaN included, and b elsewhere. The shapes of a and b are
// combined first and then with cond, so cond may be the largest: a one-element a, a b of 4 and a
// cond of 4x3 give 4x3.
Array select(const Array &cond, const Array &a, const Array &b)
{
    const Dims dab = broadcastDims("select", a.dims(), b.dims());
    const Dims od = broadcastDims("select", cond.dims(), dab);
    const DType t = detail::promote(a.type(), b.type());
    // Broadcast each operand to the result first; select is rare enough that the copies do not matter.
    const Array c = (cond != 0.0) + zeros(od, DType::b8);
    // Adding zeros of the result's shape and the same type makes arith do the broadcasting. The
    // values survive, except that a floating -0.0 becomes 0.0.
    const Array ca = a.as(t) + zeros(od, t), cb = b.as(t) + zeros(od, t);
    Array out(od, t);
    const int64_t n = od.elements();
    dispatch(t, [&](auto tag) {
        using T = decltype(tag);
        const bool *pc = c.constData<bool>();
        const T *pa = ca.constData<T>();
        const T *pb = cb.constData<T>();
        T *po = out.data<T>();
        for (int64_t i = 0; i < n; ++i)
            po[i] = pc[i] ? pa[i] : pb[i];
    });
    return out;
}

Array select(const Array &cond, const Array &a, double b)
{
    // The scalar becomes a one-element array of a's type, so promotion leaves the result in that
    // type and broadcasting spreads the value.
    return select(cond, a, constant(b, Dims(1), a.type()));
}

// Writes in place and keeps the array's type. The mask must have exactly the array's shape,
// because nothing is broadcast here; its element type is free, as it is converted to b8.
void assignWhere(Array &a, const Array &mask, double value)
{
    if (mask.dims() != a.dims())
        throw Exception("assignWhere: mask of " + mask.dims().toString() + " does not match the array of " +
                        a.dims().toString());
    const Array m = mask.as(DType::b8);
    const int64_t n = a.elements();
    if (n == 0)
        return;
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        // The value is converted once with the saturating rules: 300 written to a u8 array stores
        // 255, and NaN written to an integer array stores 0.
        const T v = convertValue<T>(value);
        const bool *pm = m.constData<bool>();
        T *pa = a.data<T>();
        for (int64_t i = 0; i < n; ++i)
            if (pm[i])
                pa[i] = v;
    });
}

} // namespace vx
