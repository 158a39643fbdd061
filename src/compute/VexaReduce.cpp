// Reductions and sorting of VexaArrayOps.h. An array reduced along dim is seen as outer x len x inner (inner =
// product of the dims before dim): along dim 0 each column is a contiguous run, along higher dims a row of
// `inner` accumulators is updated per step, so both inner loops are unit-stride and vectorise.

#include "compute/VexaArrayOps.h"
#include "compute/VexaDispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace vx {

using detail::convertValue;
using detail::dispatch;

namespace {

// For a column-major array, element (i, k, o) sits at (o * len + k) * inner + i and contributes to
// result o * inner + i, where out is the input shape with the reduced dimension set to 1.
struct Layout {
    int64_t inner = 1, len = 1, outer = 1;
    Dims out;
};

// Rejects a bad dim before anything is allocated, then splits the dims around it. A 3 x 4 x 5 x 1
// array reduced along dim 1 gives inner 3, len 4, outer 5 and an out of 3 x 1 x 5 x 1.
Layout layoutFor(const char *op, const Array &a, int dim)
{
    if (dim < 0 || dim > 3)
        throw Exception(std::string(op) + ": dimension " + std::to_string(dim) + " is not 0..3");
    Layout l;
    for (int i = 0; i < dim; ++i)
        l.inner *= a.dims(i);
    for (int i = dim + 1; i < 4; ++i)
        l.outer *= a.dims(i);
    l.len = a.dims(dim);
    l.out = a.dims();
    l.out[dim] = 1;
    return l;
}

// Sum of a contiguous run in double; eight partial sums let the loop vectorise without reassociation flags.
template <typename T> [[gnu::noinline]] double runSum(const T *p, int64_t n)
{
    // With n = 19, two blocks put elements 0..15 into the partial sums and the tail loop adds
    // 16..18 to s. The grouping in the return fixes the order of the additions, so another block
    // size or bracketing can change the last bits of a result.
    double acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            acc[j] += double(p[i + j]);
    double s = 0;
    for (; i < n; ++i)
        s += double(p[i]);
    return s + ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// Per-output sums along the dimension, in double, written as out[o * inner + i].
template <typename T> void sumsAlong(const T *p, const Layout &l, double *out)
{
    // inner is 1 for dim 0, and also for a higher dim whose preceding dims are all 1. Either way a
    // line is one contiguous run that runSum can take whole.
    if (l.inner == 1) {
        for (int64_t o = 0; o < l.outer; ++o)
            out[o] = runSum(p + o * l.len, l.len);
        return;
    }
    for (int64_t o = 0; o < l.outer; ++o) {
        double *acc = out + o * l.inner;
        // The loop below only adds, so the row has to be cleared first. When len is 0 this fill
        // alone produces the result, 0.
        std::fill(acc, acc + l.inner, 0.0);
        for (int64_t k = 0; k < l.len; ++k) {
            const T *q = p + (o * l.len + k) * l.inner;
            for (int64_t i = 0; i < l.inner; ++i)
                acc[i] += double(q[i]);
        }
    }
}

// First stage of sum, mean and stdev, with one slot per result element. Staying in double delays
// the rounding to f32 until fromDoubles and keeps u32 input from wrapping.
std::vector<double> sumsOf(const Array &a, const Layout &l)
{
    std::vector<double> s(size_t(l.inner * l.outer));
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        sumsAlong(a.constData<T>(), l, s.data());
    });
    return s;
}

// Last stage of sum, mean and stdev: rounds each value once to the result type. v must hold as
// many values as dims has elements, because the loop runs over v and writes without a check.
Array fromDoubles(const std::vector<double> &v, const Dims &dims, DType t)
{
    Array out(dims, t);
    detail::dispatchFloat(t, "reduction", [&](auto tag) {
        using T = decltype(tag);
        T *p = out.data<T>();
        for (size_t i = 0; i < v.size(); ++i)
            p[i] = T(v[i]);
    });
    return out;
}

// f32 input stays f32 and all other types give f64, so the reductions pass fromDoubles one of the
// two floating types that a double converts to directly.
DType floatResult(DType t)
{
    return t == DType::f32 ? DType::f32 : DType::f64;
}

// Extremum along the dimension. Greater decides "strictly better"; NaN never wins unless every value is NaN;
// the first best keeps its index, so ties go to the lowest index.
template <bool Greater, typename T> inline bool better(T x, T best)
{
    if constexpr (std::is_floating_point_v<T>) {
        // best differs from itself only when it is NaN, and then any real x replaces it. Once best
        // is a number, a NaN x fails the comparison below. For a maximum over NaN, 3, NaN, 5, best
        // goes NaN, 3, 3, 5.
        if (best != best)
            return x == x;
    }
    return Greater ? x > best : x < best;
}

// Start value for a search. An integer line made up only of the type's limit never beats it, but
// then the limit is the right answer and the starting index 0 is the right index.
template <bool Greater, typename T> T initialBest()
{
    if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::quiet_NaN();
    else
        return Greater ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
}

// Common body of the min and max overloads; a null idx means the caller wants values only. val and
// idx are assigned after the last read of a, and a bad dim throws before either is touched.
template <bool Greater> void extremum(Array &val, Array *idx, const Array &a, int dim, const char *op)
{
    const Layout l = layoutFor(op, a, dim);
    // Results are built aside, since val or idx may be the input itself.
    Array rv(l.out, a.type());
    Array ri;
    if (idx)
        ri = Array(l.out, DType::u32);
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        T *pv = rv.data<T>();
        uint32_t *pi = idx ? ri.data<uint32_t>() : nullptr;
        if (l.inner == 1) {
            // Along dim 0 every column is one contiguous run: one register best per column.
            for (int64_t o = 0; o < l.outer; ++o) {
                const T *q = p + o * l.len;
                // Start at the first non-NaN value; after it a NaN never compares better, so the loop needs no
                // NaN test, and selects instead of branches (on noisy data a branch mispredicts half the time).
                int64_t k = 0;
                // An empty or all-NaN column leaves k at len. The value then comes from
                // initialBest, the index is 0 and the loop below does not run.
                while (k < l.len && detail::isNanValue(q[k]))
                    ++k;
                T best = k < l.len ? q[k] : initialBest<Greater, T>();
                uint32_t at = k < l.len ? uint32_t(k) : 0u;
                for (++k; k < l.len; ++k) {
                    // The strict comparison keeps the earliest of equal values: a maximum over 7,
                    // 9, 9 is 9 at index 1.
                    const bool b = Greater ? q[k] > best : q[k] < best;
                    best = b ? q[k] : best;
                    at = b ? uint32_t(k) : at;
                }
                pv[o] = best;
                if (pi)
                    pi[o] = at;
            }
            return;
        }
        // Rows of lines advance together here, so there is no separate place per line to skip
        // leading NaNs. Each line starts at initialBest instead, and better() must cope with a NaN
        // best.
        for (int64_t o = 0; o < l.outer; ++o) {
            T *bv = pv + o * l.inner;
            std::fill(bv, bv + l.inner, initialBest<Greater, T>());
            if (pi)
                std::fill(pi + o * l.inner, pi + (o + 1) * l.inner, 0u);
            for (int64_t k = 0; k < l.len; ++k) {
                const T *q = p + (o * l.len + k) * l.inner;
                // Testing pi outside the element loops leaves the values-only case as a plain
                // select per element.
                if (pi) {
                    uint32_t *bi = pi + o * l.inner;
                    for (int64_t i = 0; i < l.inner; ++i)
                        if (better<Greater>(q[i], bv[i])) {
                            bv[i] = q[i];
                            bi[i] = uint32_t(k);
                        }
                } else {
                    for (int64_t i = 0; i < l.inner; ++i)
                        bv[i] = better<Greater>(q[i], bv[i]) ? q[i] : bv[i];
                }
            }
        }
    });
    val = rv;
    if (idx)
        *idx = ri;
}

} // namespace

// A line of length 0 sums to 0, and a NaN in a line makes its sum NaN. Integer input comes back as
// f64.
Array sum(const Array &a, int dim)
{
    const Layout l = layoutFor("sum", a, dim);
    return fromDoubles(sumsOf(a, l), l.out, floatResult(a.type()));
}

// Divides by the full line length while still in double. A line of length 0 gives 0 / 0, which is
// NaN.
Array mean(const Array &a, int dim)
{
    const Layout l = layoutFor("mean", a, dim);
    std::vector<double> s = sumsOf(a, l);
    for (double &v : s)
        v /= double(l.len);
    return fromDoubles(s, l.out, floatResult(a.type()));
}

// Population deviation in two passes: the means first, then the squared distances from them,
// divided by len and not len - 1. For 1, 2, 3, 4 the mean is 2.5, the squares add up to 5, and
// sqrt(5 / 4) is about 1.118.
Array stdev(const Array &a, int dim)
{
    const Layout l = layoutFor("stdev", a, dim);
    std::vector<double> m = sumsOf(a, l);
    for (double &v : m)
        v /= double(l.len);
    // The row path adds into these slots without clearing them, so they must start at zero.
    std::vector<double> ss(m.size(), 0.0);
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        if (l.inner == 1) {
            for (int64_t o = 0; o < l.outer; ++o) {
                const T *q = p + o * l.len;
                const double mo = m[size_t(o)];
                double acc = 0;
                for (int64_t k = 0; k < l.len; ++k)
                    acc += (double(q[k]) - mo) * (double(q[k]) - mo);
                ss[size_t(o)] = acc;
            }
            return;
        }
        for (int64_t o = 0; o < l.outer; ++o)
            for (int64_t k = 0; k < l.len; ++k) {
                const T *q = p + (o * l.len + k) * l.inner;
                const double *mo = m.data() + o * l.inner;
                double *so = ss.data() + o * l.inner;
                for (int64_t i = 0; i < l.inner; ++i) {
                    const double d = double(q[i]) - mo[i];
                    so[i] += d * d;
                }
            }
    });
    for (double &v : ss)
        v = std::sqrt(v / double(l.len));
    return fromDoubles(ss, l.out, floatResult(a.type()));
}

// Counts the nonzero elements of each line. NaN compares unequal to 0 and is counted; -0.0 is not.
Array count(const Array &a, int dim)
{
    const Layout l = layoutFor("count", a, dim);
    // The row path increments in place and relies on these zeros, while the contiguous path
    // overwrites each slot.
    Array out = zeros(l.out, DType::u32);
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        uint32_t *c = out.data<uint32_t>();
        if (l.inner == 1) {
            for (int64_t o = 0; o < l.outer; ++o) {
                const T *q = p + o * l.len;
                uint32_t n = 0;
                for (int64_t k = 0; k < l.len; ++k)
                    n += q[k] != T(0) ? 1u : 0u;
                c[o] = n;
            }
            return;
        }
        for (int64_t o = 0; o < l.outer; ++o)
            for (int64_t k = 0; k < l.len; ++k) {
                const T *q = p + (o * l.len + k) * l.inner;
                uint32_t *co = c + o * l.inner;
                for (int64_t i = 0; i < l.inner; ++i)
                    co[i] += q[i] != T(0) ? 1u : 0u;
            }
    });
    return out;
}

Array min(const Array &a, int dim)
{
    Array v;
    extremum<false>(v, nullptr, a, dim, "min");
    return v;
}

Array max(const Array &a, int dim)
{
    Array v;
    extremum<true>(v, nullptr, a, dim, "max");
    return v;
}

// The index is the position along dim, not an offset into the whole array. Either output may be
// the same object as a.
void max(Array &val, Array &idx, const Array &a, int dim)
{
    extremum<true>(val, &idx, a, dim, "max");
}
void min(Array &val, Array &idx, const Array &a, int dim)
{
    extremum<false>(val, &idx, a, dim, "min");
}

// Treats the whole array as one run, whatever its shape; an empty array gives 0.
double sumAll(const Array &a)
{
    return dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        return runSum(a.constData<T>(), a.elements());
    });
}

double meanAll(const Array &a)
{
    return a.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : sumAll(a) / double(a.elements());
}

namespace {

// The explicit test makes an empty array give NaN for integer types too, where initialBest would
// return the type's limit. An all-NaN array also gives NaN, because nothing ever replaces the
// start value.
template <bool Greater> double extremumAll(const Array &a)
{
    return dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        const int64_t n = a.elements();
        if (n == 0)
            return std::numeric_limits<double>::quiet_NaN();
        T best = initialBest<Greater, T>();
        for (int64_t i = 0; i < n; ++i)
            best = better<Greater>(p[i], best) ? p[i] : best;
        return double(best);
    });
}

} // namespace

double minAll(const Array &a)
{
    return extremumAll<false>(a);
}
double maxAll(const Array &a)
{
    return extremumAll<true>(a);
}

// Same nonzero rule as count, but totalled in int64_t because it spans the whole array.
int64_t countAll(const Array &a)
{
    return dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        int64_t c = 0;
        for (int64_t i = 0, n = a.elements(); i < n; ++i)
            c += p[i] != T(0);
        return c;
    });
}

// False for an empty array; a NaN element counts as true.
bool anyTrue(const Array &a)
{
    return countAll(a) > 0;
}
// True for an empty array, since 0 of 0 elements are nonzero.
bool allTrue(const Array &a)
{
    return countAll(a) == a.elements();
}

// Euclidean norm over all elements, whatever the shape. Squaring in double keeps f32 values from
// overflowing. For 3, 4 the block loop does not run, the tail puts 9 + 16 in acc[0], and the
// result is 5.
double norm(const Array &a)
{
    return dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        double acc[4] = {0, 0, 0, 0};
        const int64_t n = a.elements();
        int64_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (int j = 0; j < 4; ++j)
                acc[j] += double(p[i + j]) * double(p[i + j]);
        for (; i < n; ++i)
            acc[0] += double(p[i]) * double(p[i]);
        return std::sqrt((acc[0] + acc[1]) + (acc[2] + acc[3]));
    });
}

// ---- sorting

namespace {

// Stable sort of every line along dim; NaN goes last in both directions so that the order stays strict-weak.
void sortLines(Array *out, Array *idx, const Array &a, int dim, bool ascending)
{
    const Layout l = layoutFor("sort", a, dim);
    if (l.len > int64_t(UINT32_MAX))
        throw Exception("sort: " + std::to_string(l.len) + " elements along one dimension exceed u32 indices");
    Array res(a.dims(), a.type());
    Array ix;
    if (idx)
        ix = Array(a.dims(), DType::u32);
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        T *po = res.data<T>();
        uint32_t *pi = idx ? ix.data<uint32_t>() : nullptr;
        // Scratch space for one line, allocated once and reused for every line.
        std::vector<T> keys(size_t(l.len));
        std::vector<uint32_t> order(size_t(l.len));
        // Compares positions through keys, which stays unsorted while order is permuted. Two NaNs
        // compare as equivalent, so they keep their input order at the end.
        auto lessAsc = [&](uint32_t x, uint32_t y) {
            const T kx = keys[x], ky = keys[y];
            return !detail::isNanValue(kx) && (detail::isNanValue(ky) || kx < ky);
        };
        // A separate comparison, not a reversed ascending result, so that equal keys keep their
        // input order here too. Descending, 2, NaN, 5, 2 gives the order 2, 0, 3, 1 and the values
        // 5, 2, 2, NaN.
        auto lessDesc = [&](uint32_t x, uint32_t y) {
            const T kx = keys[x], ky = keys[y];
            return !detail::isNanValue(kx) && (detail::isNanValue(ky) || kx > ky);
        };
        for (int64_t o = 0; o < l.outer; ++o)
            for (int64_t i = 0; i < l.inner; ++i) {
                const int64_t base = o * l.len * l.inner + i;
                for (int64_t k = 0; k < l.len; ++k)
                    keys[size_t(k)] = p[base + k * l.inner];
                // The previous line's sort left order permuted, and stability refers to the
                // starting order, so it must be reset to 0, 1, 2 and so on.
                std::iota(order.begin(), order.end(), 0u);
                if (ascending)
                    std::stable_sort(order.begin(), order.end(), lessAsc);
                else
                    std::stable_sort(order.begin(), order.end(), lessDesc);
                for (int64_t k = 0; k < l.len; ++k) {
                    po[base + k * l.inner] = keys[order[size_t(k)]];
                    if (pi)
                        pi[base + k * l.inner] = order[size_t(k)];
                }
            }
    });
    if (out)
        *out = res;
    if (idx)
        *idx = ix;
}

} // namespace

Array sort(const Array &a, int dim, bool ascending)
{
    Array out;
    sortLines(&out, nullptr, a, dim, ascending);
    return out;
}

// idx receives, for each output position, the position along dim that its value came from.
void sort(Array &out, Array &idx, const Array &a, int dim, bool ascending)
{
    sortLines(&out, &idx, a, dim, ascending);
}

} // namespace vx
